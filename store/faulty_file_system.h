// A FileSystem held in memory, for testing that every change of the database
// is all-or-nothing whatever goes wrong:
//
//   - a fault plan fails the Nth write or the Nth sync (counted over all
//     files: page writes, truncations, whole-file writes and removals count
//     as writes; page-file syncs, file syncs and directory syncs as syncs), or
//     halts everything after the Nth operation, as if the program died there;
//   - crash() is a power cut: every file goes back to what was synced. Page
//     writes made since the last sync each survive or not, at random, as a
//     disk may have written any of them; a whole file written but not synced
//     is gone, torn or whole; a removal not followed by a sync of the
//     directory (every file of a test lives in one) may be undone.
//
// Each file has the content the program sees ("current") and the content
// that would survive a power cut ("durable").
#pragma once

#include <cstdint>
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

    // A power cut, with `seed` choosing what unsynced writes survive. The
    // plan is cleared.
    void crash(std::uint32_t seed);

    Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) override;
    Result<std::unique_ptr<ReadableFile>> openReadable(const std::string& path) override;
    Result<std::string> moveAside(const std::string& path) override;
    Status writeFileDurably(const std::string& path, ByteView bytes) override;
    Status removeFileDurably(const std::string& path) override;
    Status removeFile(const std::string& path) override;
    Result<std::unique_ptr<FileLock>> openLock(const std::string& path) override;

    struct Entry;
    // Counts one operation; an injected failure when the plan says so.
    Status write();
    Status sync();

private:
    void directorySynced();

    std::map<std::string, std::shared_ptr<Entry>> files_;
    FileFaultPlan plan_;
    int writes_ = 0;
    int syncs_ = 0;
    bool faultHit_ = false;
    std::string lockPrefix_;
};

}  // namespace jet
