/*
 * Simulates files in memory for fault and crash tests. Each path maps to a shared Entry that holds
 * what the program sees, what would survive a power cut, and the unsynced changes between the two.
 * Page files opened on a path share that Entry, so their writes show at once in currentFile and in
 * later opens. Each mutating step first counts itself through write() or sync() against the fault
 * plan, and an injected failure stops the call at that step. crash() then rebuilds current from
 * durable, replaying a random subset of pending page changes or picking the fate of an unsynced
 * whole-file change.
 */
#include "faulty_file_system.h"

#include <algorithm>

namespace jet {

// Shared between files_ and every SimulatedPageFile opened on the path.
struct FaultyFileSystem::Entry {
    std::optional<Bytes> current;  // nullopt: removed
    // nullopt durable with a present current is a whole file written but not yet synced.
    std::optional<Bytes> durable;  // nullopt: gone after a power cut
    // Page writes and truncations since the last sync of a page file, in order.
    struct Pending {
        // For a truncation, offset and bytes are unused and truncateTo holds the new length; for a
        // page write, truncateTo is nullopt.
        std::uint64_t offset = 0;
        Bytes bytes;
        std::optional<std::uint64_t> truncateTo;
    };
    // crash() replays these in order, keeping or dropping each one on its own. A page-file sync
    // clears them.
    std::vector<Pending> pending;
    // A whole-file write or removal not yet synced: how it may look after a crash.
    bool wholeFilePending = false;
};

namespace {

// A snapshot of a file's content as it was when opened.
class SimulatedReadableFile final : public ReadableFile {
public:
    // Copies the content at open time, so later writes to the path do not change what this reader
    // sees.
    explicit SimulatedReadableFile(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
        // Written as size > size - offset so that offset + size cannot overflow. With 10 bytes,
        // offset 8 and size 3: 3 > 2, so it is rejected.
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

    Status readPage(std::uint32_t page, Bytes& out) override {
        // Reads current on each call. After a removal, the static empty buffer makes every page
        // read past the end.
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
        // page == pageCount() appends one page; anything beyond would leave a gap. With 3 pages,
        // page 3 grows the file to 4 pages and page 4 is refused.
        if (page > pageCount()) return Status::invalidArgument("page write would leave a gap in the file");
        // The fault check comes before any change, so a failed write leaves current and pending as
        // they were.
        if (Status s = fs_.write(); !s) return s;
        Bytes& bytes = *entry_->current;
        const std::uint64_t offset = static_cast<std::uint64_t>(page) * kPageSize;
        if (offset + kPageSize > bytes.size()) bytes.resize(offset + kPageSize);
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        // A full copy of the page goes to pending so crash() can replay it onto durable.
        entry_->pending.push_back({offset, Bytes(data.begin(), data.end()), std::nullopt});
        return Status::ok();
    }
    Status sync() override {
        // A read-only handle has nothing to make durable and does not count as a sync.
        if (!writable_) return Status::ok();
        if (Status s = fs_.sync(); !s) return s;
        // Copies the whole current content, including changes made through other handles on the
        // same path, since they share the entry.
        entry_->durable = entry_->current;
        entry_->pending.clear();
        return Status::ok();
    }
    std::uint32_t pageCount() const override {
        // A trailing partial page is not counted.
        return static_cast<std::uint32_t>(content().size() / kPageSize);
    }
    std::uint64_t sizeInBytes() const override { return content().size(); }
    Status truncate(std::uint32_t pages) override {
        if (!writable_) return Status::ioError("file is open read-only");
        if (Status s = fs_.write(); !s) return s;
        const std::uint64_t length = static_cast<std::uint64_t>(pages) * kPageSize;
        entry_->current->resize(length);
        // Kept in pending beside the page writes, so crash() applies it in its place in the order.
        entry_->pending.push_back({0, {}, length});
        return Status::ok();
    }

private:
    const Bytes& content() const {
        // The static empty buffer gives a stable reference while the file is removed.
        static const Bytes empty;
        return entry_->current ? *entry_->current : empty;
    }

    FaultyFileSystem& fs_;
    std::shared_ptr<FaultyFileSystem::Entry> entry_;
    bool writable_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem() {
    // Each instance gets its own lock prefix, so two simulated file systems using the same path do
    // not share process-local locks.
    static int instances = 0;
    lockPrefix_ = "faulty-fs-" + std::to_string(++instances) + ":";
}

FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::putFile(const std::string& path, Bytes bytes) {
    auto entry = std::make_shared<Entry>();
    // Both copies are set and nothing is pending, so a crash leaves this content as it is.
    entry->current = bytes;
    entry->durable = std::move(bytes);
    files_[path] = std::move(entry);
}

std::optional<Bytes> FaultyFileSystem::currentFile(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second->current;
}

void FaultyFileSystem::setFaultPlan(FileFaultPlan plan) {
    // Resets the counters, so failWrite and failSync count from the next operation onward.
    plan_ = plan;
    writes_ = syncs_ = 0;
    faultHit_ = false;
}

Status FaultyFileSystem::write() {
    ++writes_;
    // haltAfter is compared after this operation is counted. With haltAfter 2, the third operation
    // fails and so does every later one. failWrite matches only the exact Nth write.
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

// Makes pending removals permanent: durable is dropped where current is already gone. A pending
// write whose current is present is left for its own syncs.
void FaultyFileSystem::directorySynced() {
    for (auto& [path, entry] : files_) {
        if (entry->wholeFilePending && !entry->current) {
            entry->durable.reset();
            entry->wholeFilePending = false;
        }
    }
}

void FaultyFileSystem::crash(std::uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& [path, entry] : files_) {
        // Outcome 0 keeps durable as it was before the unsynced change. Outcome 1 keeps a prefix
        // of random() % size bytes, which is never the whole file. Outcome 2 takes current as it
        // stands, which for a removal means the file is gone.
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
                // Each pending change survives with a chance of one half, independently, applied
                // in the recorded order.
                if (random() % 2 == 0) continue;
                Bytes& bytes = *entry->durable;
                if (p.truncateTo) {
                    bytes.resize(*p.truncateTo);
                    continue;
                }
                if (p.offset + p.bytes.size() > bytes.size()) bytes.resize(p.offset + p.bytes.size());
                std::copy(p.bytes.begin(), p.bytes.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(p.offset));
            }
        }
        // What the program sees becomes whatever durable now holds. Pending state is dropped so
        // the next crash starts from here.
        entry->current = entry->durable;
        entry->pending.clear();
        entry->wholeFilePending = false;
    }
    // Clearing the plan also zeroes the counters and faultHit.
    setFaultPlan({});
}

Result<std::unique_ptr<PageFile>> FaultyFileSystem::openPageFile(const std::string& path, bool writable) {
    auto it = files_.find(path);
    // A removed path counts as missing.
    if (it == files_.end() || !it->second->current) return Status::notFound("no file " + path);
    return std::unique_ptr<PageFile>(std::make_unique<SimulatedPageFile>(*this, it->second, writable));
}

Result<std::unique_ptr<ReadableFile>> FaultyFileSystem::openReadable(const std::string& path) {
    auto it = files_.find(path);
    // A missing file is success with a null pointer, unlike openPageFile, which reports NotFound.
    if (it == files_.end() || !it->second->current) return std::unique_ptr<ReadableFile>();
    return std::unique_ptr<ReadableFile>(std::make_unique<SimulatedReadableFile>(*it->second->current));
}

Result<std::string> FaultyFileSystem::moveAside(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end() || !it->second->current) return Status::notFound("no file " + path);
    // Takes the first n whose name has no current file.
    for (int n = 1;; ++n) {
        const std::string aside = path + ".foreign-" + std::to_string(n);
        if (currentFile(aside)) continue;
        // One write and one sync stand for the rename and the directory sync. The move happens
        // only after both succeed, so an injected fault leaves the file where it was.
        if (Status s = write(); !s) return s;
        if (Status s = sync(); !s) return s;  // the directory
        // The aside copy is durable at once and the original is durably gone, as after a synced
        // rename.
        putFile(aside, *it->second->current);
        it->second->current.reset();
        it->second->durable.reset();
        return aside;
    }
}

Status FaultyFileSystem::writeFileDurably(const std::string& path, ByteView bytes) {
    auto& entry = files_[path];
    if (!entry) entry = std::make_shared<Entry>();
    // An existing file is refused as in the way. A removed entry (no current) may be written
    // again.
    if (entry->current) return Status::notRegularFile(path + " is in the way");
    if (Status s = write(); !s) return s;
    entry->current = Bytes(bytes.begin(), bytes.end());
    // Marked pending between the write and the syncs, so a sync fault or crash here leaves the
    // file gone, torn or whole.
    entry->wholeFilePending = true;
    if (Status s = sync(); !s) return s;  // the file
    if (Status s = sync(); !s) return s;  // its directory
    entry->durable = entry->current;
    entry->wholeFilePending = false;
    // The directory sync also makes other pending removals durable.
    directorySynced();
    return Status::ok();
}

Status FaultyFileSystem::removeFile(const std::string& path) {
    auto it = files_.find(path);
    // Removing a missing file is not an error and counts no write.
    if (it == files_.end() || !it->second->current) return Status::ok();
    if (Status s = write(); !s) return s;
    it->second->current.reset();
    // Only current goes. durable keeps the old content, so a crash before a directory sync may
    // bring the file back.
    it->second->wholeFilePending = true;  // until the directory is synced
    return Status::ok();
}

Status FaultyFileSystem::removeFileDurably(const std::string& path) {
    auto it = files_.find(path);
    // Still proceeds when current is gone but the removal is pending, so that removal gets its
    // directory sync.
    if (it == files_.end() || (!it->second->current && !it->second->wholeFilePending)) return Status::ok();
    if (Status s = write(); !s) return s;
    it->second->current.reset();
    it->second->wholeFilePending = true;
    if (Status s = sync(); !s) return s;  // the directory
    it->second->durable.reset();
    it->second->wholeFilePending = false;
    directorySynced();
    return Status::ok();
}

Result<std::unique_ptr<FileLock>> FaultyFileSystem::openLock(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end() || !it->second->current) return Status::notFound("no file " + path);
    // Locks are taken only on existing files and are keyed by this instance's prefix plus the
    // path.
    return makeProcessLocalLock(lockPrefix_ + path);
}

}  // namespace jet
