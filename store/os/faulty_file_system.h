// A FileSystem held in memory, for testing that every change of the database
// is all-or-nothing whatever goes wrong:
//
//   - a fault plan fails the Nth write or the Nth sync (counted over all
//     files: page writes, truncations, whole-file writes and removals count
//     as writes; page-file syncs, file syncs and directory syncs as syncs), or
//     halts everything after the Nth operation, as if the program died there;
//   - crash() is a power cut: every file goes back to what was synced. Page
//     writes made since the last sync each survive or not, at random, as a
//     disk may have written any of them (with torn pages, also only their
//     first 512-byte sectors: a page, or a page added at the end, written in
//     part); a whole file written but not synced is gone, torn or whole; a
//     removal or rename not followed by a sync of the directory (every file
//     of a test lives in one) may be undone.
//
// Files are entries that names point to, as on a disk: a second name
// (link()) shares the entry, and putFile() over an existing name gives it a
// new entry, as a rename over it does; locks and open files stay with the
// entry they were opened on.
//
// Each file has the content the program sees ("current") and the content
// that would survive a power cut ("durable").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "file_system.h"

namespace jet {

struct FileFaultPlan {
    int failWrite = 0;   // 1-based over all writes; 0 = never
    int failSync = 0;    // 1-based over all syncs; 0 = never
    int haltAfter = -1;  // every operation after this many fails; -1 = never
};

class FaultyFileSystem final : public FileSystem {
public:
    FaultyFileSystem();
    ~FaultyFileSystem() override;

    // Puts a file in place, durable at once.
    void putFile(const std::string& path, Bytes bytes);
    // What the program would read now; nullopt when there is no such file.
    std::optional<Bytes> currentFile(const std::string& path) const;

    // Starts counting afresh under a new plan.
    void setFaultPlan(FileFaultPlan plan);
    int writes() const { return writes_; }
    int syncs() const { return syncs_; }
    int operations() const { return writes_ + syncs_; }
    // True once the plan made an operation fail.
    bool faultHit() const { return faultHit_; }

    // A power cut, with `seed` choosing what unsynced writes survive, and
    // with `tornPages` also parts of pages. The plan is cleared.
    void crash(std::uint32_t seed, bool tornPages = false);

    // Gives the file at `from` the second name `to`.
    void link(const std::string& from, const std::string& to);
    // Runs `hook` once, just before the next lock is asked for in the
    // exclusive mode (another program acting while a writer waits).
    void beforeNextExclusiveLock(std::function<void()> hook);

    Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) override;
    Result<std::unique_ptr<ReadableFile>> openReadable(const std::string& path) override;
    Result<std::string> moveAside(const std::string& path) override;
    Status writeFileDurably(const std::string& path, ByteView bytes) override;
    Status removeFileDurably(const std::string& path) override;
    Status removeFile(const std::string& path) override;
    Status writeFileAtomically(const std::string& path, ByteView bytes) override;
    Status renameFile(const std::string& from, const std::string& to) override;
    Result<std::unique_ptr<FileLock>> openLock(const std::string& path) override;
    std::string identityOf(const std::string& path) override;
    std::uint64_t linkCount(const std::string& path) override;
    std::vector<std::string> otherNamesInFolder(const std::string& path) override;

    struct Entry;
    // Counts one operation; an injected failure when the plan says so.
    Status write();
    Status sync();

    // Runs and clears the hook of beforeNextExclusiveLock.
    void runExclusiveLockHook();

private:
    void directorySynced();
    std::shared_ptr<Entry> entryAt(const std::string& path) const;

    struct PendingRename {
        std::string from, to;
        std::shared_ptr<Entry> entry;
    };

    std::map<std::string, std::shared_ptr<Entry>> files_;
    std::vector<PendingRename> renames_;
    std::function<void()> exclusiveLockHook_;
    int nextEntryId_ = 1;
    FileFaultPlan plan_;
    int writes_ = 0;
    int syncs_ = 0;
    bool faultHit_ = false;
    std::string lockPrefix_;
};

}  // namespace jet
