/*
 * Simulates a file system in memory: each path maps to a shared Entry holding the content the
 * program sees and the content a power cut would leave, and page files opened on a path read and
 * write that Entry directly. Every changing call first goes through write() or sync(), which count
 * operations and inject failures by the fault plan, so a failure returns before that step changes
 * anything. Unsynced page writes queue in pending, whole-file writes and removals set
 * wholeFilePending, and unsynced renames go into renames_. A page-file sync or directorySynced()
 * makes these permanent, while crash() replays or drops them at random from a seed and then resets
 * current to durable.
 */
#include "faulty_file_system.h"

#include <algorithm>

namespace jet {

// Several names in files_, and any open page file, may hold the same Entry through shared_ptr, so
// a change made through one is seen through all of them.
struct FaultyFileSystem::Entry {
    std::optional<Bytes> current;  // nullopt: removed
    std::optional<Bytes> durable;  // nullopt: gone after a power cut
    // Page writes and truncations since the last sync of a page file, in order.
    struct Pending {
        std::uint64_t offset = 0;
        Bytes bytes;
        // When set, this item is a truncation to that byte length, and offset and bytes are
        // unused.
        std::optional<std::uint64_t> truncateTo;
    };
    std::vector<Pending> pending;
    // A whole-file write or removal not yet synced: how it may look after a crash.
    bool wholeFilePending = false;
    int id = 0;  // the "inode": what locks and identityOf go by
};

namespace {

// A snapshot of a file's content as it was when opened.
class SimulatedReadableFile final : public ReadableFile {
public:
    explicit SimulatedReadableFile(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
        // The check is written as size > size - offset so that offset + size cannot overflow.
        // Example: with 100 bytes, offset 90 and size 20 fail because 20 > 10, while offset 100
        // with size 0 succeeds.
        if (offset > bytes_.size() || size > bytes_.size() - offset) return Status::corruption("short read");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, out);
        return Status::ok();
    }

private:
    Bytes bytes_;
};

class SimulatedPageFile final : public PageFile {
public:
    SimulatedPageFile(FaultyFileSystem& fs, std::shared_ptr<FaultyFileSystem::Entry> entry, bool writable)
        : fs_(fs), entry_(std::move(entry)), writable_(writable) {}

    // A removed entry reads as the empty content, so every page of it is past the end.
    Status readPage(std::uint32_t page, Bytes& out) override {
        const Bytes& bytes = content();
        const std::uint64_t offset = static_cast<std::uint64_t>(page) * kPageSize;
        if (offset + kPageSize > bytes.size())
            return Status::corruption("page " + std::to_string(page) + " is past the end");
        out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + kPageSize));
        return Status::ok();
    }
    Status writePage(std::uint32_t page, ByteView data) override {
        if (!writable_) return Status::ioError("file is open read-only");
        if (data.size() != kPageSize) return Status::invalidArgument("a page write must be exactly one page");
        // Page may equal pageCount(), which appends one page. With a file of 3 pages, page 3 grows
        // the file and page 4 is rejected.
        if (page > pageCount()) return Status::invalidArgument("page write would leave a gap in the file");
        // The write is counted and may fail before the content changes, so an injected failure
        // leaves current and pending as they were.
        if (Status s = fs_.write(); !s) return s;
        Bytes& bytes = *entry_->current;
        const std::uint64_t offset = static_cast<std::uint64_t>(page) * kPageSize;
        if (offset + kPageSize > bytes.size()) bytes.resize(offset + kPageSize);
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        // A copy of the page is queued so that crash() can replay it onto the durable content in
        // the same order.
        entry_->pending.push_back({offset, Bytes(data.begin(), data.end()), std::nullopt});
        return Status::ok();
    }
    Status sync() override {
        if (!writable_) return Status::ok();
        if (Status s = fs_.sync(); !s) return s;
        // The whole current content becomes durable, including writes made through other handles
        // or names of the same entry.
        entry_->durable = entry_->current;
        entry_->pending.clear();
        return Status::ok();
    }
    std::uint32_t pageCount() const override {
        return static_cast<std::uint32_t>(content().size() / kPageSize);
    }
    std::uint64_t sizeInBytes() const override { return content().size(); }
    // The current content is resized to pages * kPageSize, either cut or lengthened. The pending
    // item records only the new length.
    Status truncate(std::uint32_t pages) override {
        if (!writable_) return Status::ioError("file is open read-only");
        if (Status s = fs_.write(); !s) return s;
        const std::uint64_t length = static_cast<std::uint64_t>(pages) * kPageSize;
        entry_->current->resize(length);
        entry_->pending.push_back({0, {}, length});
        return Status::ok();
    }

private:
    // The static empty buffer lets a removed entry read as zero length.
    const Bytes& content() const {
        static const Bytes empty;
        return entry_->current ? *entry_->current : empty;
    }

    FaultyFileSystem& fs_;
    std::shared_ptr<FaultyFileSystem::Entry> entry_;
    bool writable_;
};

// A lock that lets the file system run a hook before it is first taken for
// writing, as another program may act while a writer waits.
class HookedLock final : public FileLock {
public:
    HookedLock(FaultyFileSystem& fs, std::unique_ptr<FileLock> inner) : fs_(fs), inner_(std::move(inner)) {}
    Status set(LockMode mode, std::chrono::milliseconds timeout) override {
        if (mode == LockMode::Exclusive) {
            // What the hook does happens as if the lock had been let go.
            ++hookRuns_;
            fs_.runExclusiveLockHook();
        }
        return inner_->set(mode, timeout);
    }
    LockMode mode() const override { return inner_->mode(); }
    std::uint64_t changeCount() const override { return inner_->changeCount(); }
    void noteChange() override { inner_->noteChange(); }
    // Each hook run counts as a let-go, so a caller comparing this count before and after taking
    // the lock sees that another program may have changed the file.
    std::uint64_t timesLetGo() const override { return inner_->timesLetGo() + hookRuns_; }
    std::string identity() const override { return inner_->identity(); }

private:
    FaultyFileSystem& fs_;
    std::unique_ptr<FileLock> inner_;
    std::uint64_t hookRuns_ = 0;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem() {
    // Each instance gets a distinct prefix, so process-local locks of two file systems whose
    // entries share an id never share state in the lock registry.
    static int instances = 0;
    lockPrefix_ = "faulty-fs-" + std::to_string(++instances) + ":";
}

FaultyFileSystem::~FaultyFileSystem() = default;

// A fresh Entry replaces the slot, so other names linked to the previous entry, and any files
// opened on it, keep the old content.
void FaultyFileSystem::putFile(const std::string& path, Bytes bytes) {
    auto entry = std::make_shared<Entry>();
    entry->id = nextEntryId_++;
    entry->current = bytes;
    entry->durable = std::move(bytes);
    files_[path] = std::move(entry);
}

std::optional<Bytes> FaultyFileSystem::currentFile(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second->current;
}

// Both counters restart here, so failWrite, failSync and haltAfter count from this call.
void FaultyFileSystem::setFaultPlan(FileFaultPlan plan) {
    plan_ = plan;
    writes_ = syncs_ = 0;
    faultHit_ = false;
}

Status FaultyFileSystem::write() {
    ++writes_;
    // The counter rises before the check, so failed operations count too. Example: with haltAfter
    // 3, the fourth operation makes operations() 4, which is more than 3, so it fails and so does
    // every later one. With failWrite 2, only the second write fails.
    if ((plan_.haltAfter >= 0 && operations() > plan_.haltAfter) || writes_ == plan_.failWrite) {
        faultHit_ = true;
        return Status::ioError("injected write failure");
    }
    return Status::ok();
}

Status FaultyFileSystem::sync() {
    ++syncs_;
    if ((plan_.haltAfter >= 0 && operations() > plan_.haltAfter) || syncs_ == plan_.failSync) {
        faultHit_ = true;
        return Status::ioError("injected sync failure");
    }
    return Status::ok();
}

// Unsynced renames become permanent, and a pending removal (no current content) becomes a durable
// deletion. A pending whole-file write that still has content is left for crash() to decide.
void FaultyFileSystem::directorySynced() {
    renames_.clear();
    std::vector<Entry*> done;  // an entry with two names loses its writes once
    for (auto& [path, entry] : files_) {
        if (std::find(done.begin(), done.end(), entry.get()) != done.end()) continue;
        done.push_back(entry.get());
        if (entry->wholeFilePending && !entry->current) {
            entry->durable.reset();
            entry->wholeFilePending = false;
        }
    }
}

// Renames are undone newest first, each with one chance in two. An undone rename puts the entry
// back under its old name and leaves a fresh empty entry under the new name.
void FaultyFileSystem::crash(std::uint32_t seed, bool tornPages) {
    std::mt19937 random(seed);
    // A rename whose directory was not synced may not have happened.
    for (auto it = renames_.rbegin(); it != renames_.rend(); ++it) {
        if (random() % 2 == 0) continue;
        files_[it->from] = it->entry;
        auto gone = std::make_shared<Entry>();
        gone->id = nextEntryId_++;
        files_[it->to] = gone;
    }
    renames_.clear();
    std::vector<Entry*> done;  // an entry with two names loses its writes once
    for (auto& [path, entry] : files_) {
        if (std::find(done.begin(), done.end(), entry.get()) != done.end()) continue;
        done.push_back(entry.get());
        // Outcome 0 keeps the old durable content, so an unsynced new file stays absent and an
        // unsynced removal is undone. Outcome 1 keeps a random shorter prefix: of 10 bytes, 0 to 9
        // survive. Outcome 2 takes current, which for a removal is nullopt. Outcome 1 on empty or
        // missing content acts like 0.
        if (entry->wholeFilePending) {
            // Gone, torn or whole: whatever the disk got to.
            const int outcome = static_cast<int>(random() % 3);
            if (outcome == 1 && entry->current && !entry->current->empty()) {
                Bytes torn = *entry->current;
                torn.resize(random() % torn.size());
                entry->durable = std::move(torn);
            } else if (outcome == 2) {
                entry->durable = entry->current;
            }
        } else if (entry->durable) {
            for (const auto& p : entry->pending) {
                if (random() % 2 == 0) continue;
                Bytes& bytes = *entry->durable;
                if (p.truncateTo) {
                    bytes.resize(*p.truncateTo);
                    continue;
                }
                // Torn: the disk got only the first sectors of the page.
                std::size_t length = p.bytes.size();
                // A torn write keeps 512 to 3584 bytes (1 to 7 sectors), capped at the page
                // length. Example: a draw of 3 keeps 2048 bytes.
                if (tornPages && random() % 2 == 0) length = 512 * (1 + random() % 7);
                length = std::min(length, p.bytes.size());
                // A page beyond the durable end grows the durable copy to reach it, for instance
                // when an earlier append was dropped.
                if (p.offset + length > bytes.size()) bytes.resize(p.offset + length);
                std::copy_n(p.bytes.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(p.offset));
            }
        }
        entry->current = entry->durable;
        entry->pending.clear();
        entry->wholeFilePending = false;
    }
    setFaultPlan({});
}

Result<std::unique_ptr<PageFile>> FaultyFileSystem::openPageFile(const std::string& path, bool writable) {
    auto it = files_.find(path);
    if (it == files_.end() || !it->second->current) return Status::notFound("no file " + path);
    return std::unique_ptr<PageFile>(std::make_unique<SimulatedPageFile>(*this, it->second, writable));
}

Result<std::unique_ptr<ReadableFile>> FaultyFileSystem::openReadable(const std::string& path) {
    auto it = files_.find(path);
    // A missing file is not an error here: the result holds a null pointer.
    if (it == files_.end() || !it->second->current) return std::unique_ptr<ReadableFile>();
    return std::unique_ptr<ReadableFile>(std::make_unique<SimulatedReadableFile>(*it->second->current));
}

Result<std::string> FaultyFileSystem::moveAside(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end() || !it->second->current) return Status::notFound("no file " + path);
    // The first free suffix is taken: with path.foreign-1 present, it uses .foreign-2. The write
    // and directory sync are counted before the names change, so a fault leaves the file in place.
    // The moved entry keeps its id, so locks follow it, and the old name gets a new entry.
    for (int n = 1;; ++n) {
        const std::string aside = path + ".foreign-" + std::to_string(n);
        if (currentFile(aside)) continue;
        if (Status s = write(); !s) return s;
        if (Status s = sync(); !s) return s;  // the directory
        files_[aside] = it->second;
        auto gone = std::make_shared<Entry>();
        gone->id = nextEntryId_++;
        it->second = gone;
        return aside;
    }
}

Status FaultyFileSystem::writeFileDurably(const std::string& path, ByteView bytes) {
    auto& entry = files_[path];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->id = nextEntryId_++;
    }
    // Only creation is allowed; an existing file under the path is refused. A slot created just
    // above stays as an empty entry if this returns early.
    if (entry->current) return Status::notRegularFile(path + " is in the way");
    if (Status s = write(); !s) return s;
    entry->current = Bytes(bytes.begin(), bytes.end());
    entry->wholeFilePending = true;
    // If either sync fails, wholeFilePending stays set, so a later crash() picks gone, torn or
    // whole.
    if (Status s = sync(); !s) return s;  // the file
    if (Status s = sync(); !s) return s;  // its directory
    entry->durable = entry->current;
    entry->wholeFilePending = false;
    directorySynced();
    return Status::ok();
}

Status FaultyFileSystem::removeFile(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end() || !it->second->current) return Status::ok();
    if (Status s = write(); !s) return s;
    // When another name shares the entry, only this name is detached. The content stays under the
    // other names, and nothing is left pending.
    if (linkCount(path) > 1) {  // only this name goes
        auto gone = std::make_shared<Entry>();
        gone->id = nextEntryId_++;
        it->second = gone;
        return Status::ok();
    }
    it->second->current.reset();
    it->second->wholeFilePending = true;  // until the directory is synced
    return Status::ok();
}

Status FaultyFileSystem::removeFileDurably(const std::string& path) {
    auto it = files_.find(path);
    // This also goes on for a removal still pending from removeFile, and makes it durable. In that
    // case linkCount() returns 1 for the removed name.
    if (it == files_.end() || (!it->second->current && !it->second->wholeFilePending)) return Status::ok();
    if (Status s = write(); !s) return s;
    if (linkCount(path) > 1) {  // only this name goes
        auto gone = std::make_shared<Entry>();
        gone->id = nextEntryId_++;
        it->second = gone;
        return Status::ok();
    }
    it->second->current.reset();
    it->second->wholeFilePending = true;
    if (Status s = sync(); !s) return s;  // the directory
    it->second->durable.reset();
    it->second->wholeFilePending = false;
    directorySynced();
    return Status::ok();
}

Status FaultyFileSystem::writeFileAtomically(const std::string& path, ByteView bytes) {
    const std::string part = partialPathFor(path);
    // A partial file left by an earlier attempt is removed first, without a sync.
    if (auto it = files_.find(part); it != files_.end() && it->second->current)
        if (Status s = removeFile(part); !s) return s;
    if (entryAt(path)) return Status::busy("another program is changing the file: " + path + " is there");
    auto entry = std::make_shared<Entry>();
    entry->id = nextEntryId_++;
    files_[part] = entry;
    if (Status s = write(); !s) return s;
    entry->current = Bytes(bytes.begin(), bytes.end());
    entry->wholeFilePending = true;
    if (Status s = sync(); !s) return s;  // the file
    entry->durable = entry->current;
    entry->wholeFilePending = false;
    // Once the file itself is durable, the rename moves the entry to path and leaves part a fresh
    // entry. The rename is recorded so that crash() can undo it until the directory is synced.
    if (Status s = write(); !s) return s;  // the rename
    files_[path] = entry;
    auto gone = std::make_shared<Entry>();
    gone->id = nextEntryId_++;
    files_[part] = gone;
    renames_.push_back({part, path, entry});
    if (Status s = sync(); !s) return s;  // the directory
    directorySynced();
    return Status::ok();
}

// The directory sync comes before the names change, so this rename is never recorded in renames_
// and crash() never undoes it.
Status FaultyFileSystem::renameFile(const std::string& from, const std::string& to) {
    auto entry = entryAt(from);
    if (!entry) return Status::notFound("no file " + from);
    if (entryAt(to)) return Status::notRegularFile(to + " is in the way");
    if (Status s = write(); !s) return s;
    if (Status s = sync(); !s) return s;  // the directory
    files_[to] = entry;
    auto gone = std::make_shared<Entry>();
    gone->id = nextEntryId_++;
    files_[from] = gone;
    return Status::ok();
}

// A name whose entry has no current content counts as absent.
std::shared_ptr<FaultyFileSystem::Entry> FaultyFileSystem::entryAt(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end() || !it->second->current) return nullptr;
    return it->second;
}

Result<std::unique_ptr<FileLock>> FaultyFileSystem::openLock(const std::string& path) {
    auto entry = entryAt(path);
    if (!entry) return Status::notFound("no file " + path);
    // The lock key comes from the entry id. Linked names therefore share one lock, and a name that
    // gets a new entry gets a different lock.
    const std::string id = std::to_string(entry->id);
    return std::unique_ptr<FileLock>(
        std::make_unique<HookedLock>(*this, makeProcessLocalLock(lockPrefix_ + id, id)));
}

std::string FaultyFileSystem::identityOf(const std::string& path) {
    auto entry = entryAt(path);
    return entry ? std::to_string(entry->id) : std::string();
}

// A missing path reports 1.
std::uint64_t FaultyFileSystem::linkCount(const std::string& path) {
    auto entry = entryAt(path);
    if (!entry) return 1;
    std::uint64_t count = 0;
    for (const auto& [name, other] : files_) count += other == entry ? 1 : 0;
    return count;
}

std::vector<std::string> FaultyFileSystem::otherNamesInFolder(const std::string& path) {
    std::vector<std::string> names;
    auto entry = entryAt(path);
    for (const auto& [name, other] : files_)
        if (entry && other == entry && name != path) names.push_back(name);
    return names;
}

void FaultyFileSystem::link(const std::string& from, const std::string& to) {
    // at() throws std::out_of_range when from has no slot.
    files_[to] = files_.at(from);
}

void FaultyFileSystem::beforeNextExclusiveLock(std::function<void()> hook) {
    exclusiveLockHook_ = std::move(hook);
}

// The hook is moved out and cleared before it runs, so it can take an exclusive lock itself or set
// a new hook without running again.
void FaultyFileSystem::runExclusiveLockHook() {
    if (!exclusiveLockHook_) return;
    auto hook = std::move(exclusiveLockHook_);
    exclusiveLockHook_ = nullptr;
    hook();
}

}  // namespace jet
