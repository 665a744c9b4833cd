/*
 * Writes, checks and replays the rollback journal kept beside a database while a change is made.
 * The journal holds a 56-byte header, the old image of each page the change overwrites, and
 * per-sector hashes of the pages it writes, with a CRC-64 over everything but the checksum field.
 * readJournalIndex turns a journal into a JournalIndex of page numbers and offsets. judgeJournal
 * compares that index with the file to tell whether the journal's change never touched it, was cut
 * off midway or completed, and applyJournal writes the old images back. recoverDatabase runs these
 * for a writer, then rolls back, removes or sets a journal aside; openCommittedState runs them
 * read-only and, for an interrupted change, reads the file through the journal instead.
 */
#include "journal.h"

#include <algorithm>
#include <cstring>

#include "crc64.h"

namespace jet {

namespace {

constexpr char kMagic[8] = {'J', 'e', 't', 'R', 'b', 'J', 'n', '4'};
// What every format of our journal begins with.
constexpr std::size_t kFamilyLength = 7;
// Header layout as encodeJournal writes it: magic at 0, page size at 8, original page count at 12,
// number of old images at 16, new page count at 20, checksum at 24, number of hash records at 32,
// original size at 40, hash of the original page 0 at 48.
constexpr std::size_t kHeaderSize = 56;
constexpr std::size_t kChecksumOffset = 24;
// A record is a 4-byte page number followed by the page's old image: 4100 bytes.
constexpr std::size_t kRecordSize = 4 + kPageSize;
constexpr std::size_t kHashRecordSize = 4 + 8 * kSectorsPerPage;
// More pages than one change can add (a Memo text is at most 64 MB).
constexpr std::uint64_t kMaxAddedPages = std::uint64_t{1} << 16;
constexpr std::size_t kReadChunk = std::size_t{1} << 16;

ByteView sectorOf(ByteView page, std::size_t sector) {
    return page.subspan(sector * kSectorSize, kSectorSize);
}

bool allZero(ByteView page) {
    return std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0; });
}

// Journals in memory, for tests and for the checksum of one being written.
class MemoryReadable final : public ReadableFile {
public:
    // Holds only a view, so the bytes must outlive the object.
    explicit MemoryReadable(ByteView bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
        // Written as a subtraction so that offset + size cannot overflow.
        if (offset > bytes_.size() || size > bytes_.size() - offset) return Status::corruption("short read");
        std::memcpy(out, bytes_.data() + offset, size);
        return Status::ok();
    }

private:
    ByteView bytes_;
};

// The checksum over the whole journal, read in chunks.
Result<std::uint64_t> checksumOf(ReadableFile& journal) {
    Bytes chunk(kReadChunk);
    // Hashes bytes 0 to 23, skips the 8 checksum bytes, and goes on from byte 32 to the end, so
    // the stored checksum is not part of what it covers; a file shorter than 24 bytes fails this
    // first read.
    if (Status s = journal.readAt(0, chunk.data(), kChecksumOffset); !s) return s;
    std::uint64_t hash = crc64(ByteView(chunk).first(kChecksumOffset));
    for (std::uint64_t at = kChecksumOffset + 8; at < journal.size();) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, journal.size() - at));
        if (Status s = journal.readAt(at, chunk.data(), n); !s) return s;
        hash = crc64(hash, ByteView(chunk).first(n));
        at += n;
    }
    return hash;
}

std::uint64_t checksumOf(ByteView journal) {
    MemoryReadable readable(journal);
    auto sum = checksumOf(readable);
    // Zero on a failed read; encodeJournal, its caller in this file, always passes a buffer of at
    // least 56 bytes.
    return sum ? *sum : 0;
}

const SectorHashes* newHashOf(const JournalIndex& index, std::uint32_t page) {
    // Binary search, relying on newPages being in ascending order as readJournalIndex demands.
    auto it = std::lower_bound(index.newPages.begin(), index.newPages.end(), page,
                               [](const auto& entry, std::uint32_t p) { return entry.first < p; });
    return it != index.newPages.end() && it->first == page ? &it->second : nullptr;
}

// The database read through a journal: the old images of the pages the
// interrupted change touched, the old length.
class JournalOverlay final : public PageFile {
public:
    JournalOverlay(std::unique_ptr<PageFile> base, std::unique_ptr<ReadableFile> journal, JournalIndex index)
        : base_(std::move(base)), journal_(std::move(journal)), index_(std::move(index)) {}

    Status readPage(std::uint32_t page, Bytes& out) override {
        // Pages the change added lie at or past the old count and are hidden.
        if (page >= index_.originalPageCount)
            return Status::corruption("page " + std::to_string(page) + " is past the end of the file");
        auto it = std::lower_bound(index_.oldPages.begin(), index_.oldPages.end(), page,
                                   [](const auto& entry, std::uint32_t p) { return entry.first < p; });
        // Pages the change did not touch come from the file as it is; a journaled page is read
        // from its old image at the stored offset.
        if (it == index_.oldPages.end() || it->first != page) return base_->readPage(page, out);
        out.resize(kPageSize);
        return journal_->readAt(it->second, out.data(), kPageSize);
    }
    Status writePage(std::uint32_t, ByteView) override {
        return Status::readOnlyFile("the file is read through its journal");
    }
    Status sync() override { return Status::ok(); }
    std::uint32_t pageCount() const override { return index_.originalPageCount; }
    std::uint64_t sizeInBytes() const override { return index_.originalSize; }
    Status truncate(std::uint32_t) override {
        return Status::readOnlyFile("the file is read through its journal");
    }

private:
    std::unique_ptr<PageFile> base_;
    std::unique_ptr<ReadableFile> journal_;
    JournalIndex index_;
};

}  // namespace

std::string journalPathFor(const std::string& databasePath) {
    return databasePath + "-journal";
}

std::string damagedJournalPathFor(const std::string& databasePath) {
    return journalPathFor(databasePath) + ".damaged";
}

std::uint64_t pageHash(ByteView page) {
    return crc64(page);
}

SectorHashes sectorHashes(ByteView page) {
    SectorHashes hashes{};
    // A page shorter than a whole sector leaves the remaining hashes zero.
    for (std::size_t i = 0; i < kSectorsPerPage && (i + 1) * kSectorSize <= page.size(); ++i)
        hashes[i] = crc64(sectorOf(page, i));
    return hashes;
}

std::uint64_t journalSizeLimit(std::uint64_t databaseSize) {
    // One page more than the whole pages, to cover a damaged partial page. Each old page may
    // appear once as an image and once as a hash record, and the change may add up to
    // kMaxAddedPages pages with a hash record each; a 10000-byte file gives 3 pages here.
    const std::uint64_t pages = databaseSize / kPageSize + 1;
    return kHeaderSize + pages * (kRecordSize + kHashRecordSize) + kMaxAddedPages * kHashRecordSize;
}

Bytes encodeJournal(const JournalImage& image) {
    // Sorted copies, so the records come out in ascending order; each page must appear at most
    // once, since readJournalIndex refuses a repeated number.
    auto pages = image.pages;
    auto newPages = image.newPages;
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(newPages.begin(), newPages.end());
    // Zero-filled, so the unused bytes 36 to 39 and the tail of any page image shorter than
    // kPageSize stay zero.
    Bytes out(kHeaderSize + pages.size() * kRecordSize + newPages.size() * kHashRecordSize, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    putLe32(out.data() + 8, static_cast<std::uint32_t>(kPageSize));
    putLe32(out.data() + 12, image.originalPageCount);
    putLe32(out.data() + 16, static_cast<std::uint32_t>(pages.size()));
    putLe32(out.data() + 20, image.newPageCount);
    putLe32(out.data() + 32, static_cast<std::uint32_t>(newPages.size()));
    putLe64(out.data() + 40, image.originalSize);
    putLe64(out.data() + 48, image.originalPage0Hash);
    std::size_t at = kHeaderSize;
    for (const auto& [page, content] : pages) {
        putLe32(out.data() + at, page);
        std::memcpy(out.data() + at + 4, content.data(), std::min(content.size(), kPageSize));
        at += kRecordSize;
    }
    for (const auto& [page, hashes] : newPages) {
        putLe32(out.data() + at, page);
        for (std::size_t i = 0; i < kSectorsPerPage; ++i) putLe64(out.data() + at + 4 + 8 * i, hashes[i]);
        at += kHashRecordSize;
    }
    // Written last, after every other byte is in place; checksumOf skips this field in any case.
    putLe64(out.data() + kChecksumOffset, checksumOf(out));
    return out;
}

Result<JournalIndex> readJournalIndex(ReadableFile& journal) {
    std::uint8_t header[kHeaderSize];
    // Checks go from cheapest to dearest: length and magic, then page size, then a length that
    // matches the counts, and only then the checksum, which reads the whole file.
    if (journal.size() < kHeaderSize || !journal.readAt(0, header, kHeaderSize) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return Status::corruption("journal header is missing or torn");
    if (le32(header + 8) != kPageSize) return Status::corruption("journal was written for another page size");
    const std::uint64_t count = le32(header + 16);
    const std::uint64_t hashes = le32(header + 32);
    // The counts are 64-bit, so the product cannot overflow; with 2 old images and 1 hash record,
    // the file must be exactly 56 + 2 * 4100 bytes plus one hash record long.
    if (journal.size() != kHeaderSize + count * kRecordSize + hashes * kHashRecordSize)
        return Status::corruption("journal is torn");
    auto sum = checksumOf(journal);
    if (!sum) return sum.status();
    if (le64(header + kChecksumOffset) != *sum) return Status::corruption("journal checksum fails");
    JournalIndex index;
    index.originalPageCount = le32(header + 12);
    index.newPageCount = le32(header + 20);
    index.originalSize = le64(header + 40);
    index.originalPage0Hash = le64(header + 48);
    // The original file must have had at least one page, and a whole number of them.
    if (index.originalSize != std::uint64_t{index.originalPageCount} * kPageSize ||
        index.originalPageCount == 0)
        return Status::corruption("journal gives an original size that is no whole number of pages");
    // A change cannot journal more distinct pages than existed, nor hash more pages than it ends
    // with.
    if (count > index.originalPageCount || hashes > index.newPageCount)
        return Status::corruption("journal holds more pages than the file");
    index.oldPages.reserve(count);
    std::uint64_t at = kHeaderSize;
    std::uint8_t number[kHashRecordSize];
    for (std::uint64_t i = 0; i < count; ++i, at += kRecordSize) {
        if (Status s = journal.readAt(at, number, 4); !s) return s;
        const std::uint32_t page = le32(number);
        if (page >= index.originalPageCount)
            return Status::corruption("journal names a page past the old end");
        // Numbers must rise strictly, which rules out duplicates and lets lookups use binary
        // search.
        if (!index.oldPages.empty() && page <= index.oldPages.back().first)
            return Status::corruption("journal pages are out of order");
        // Stores the offset of the image itself, 4 bytes past the start of the record.
        index.oldPages.emplace_back(page, at + 4);
    }
    index.newPages.reserve(hashes);
    for (std::uint64_t i = 0; i < hashes; ++i, at += kHashRecordSize) {
        if (Status s = journal.readAt(at, number, kHashRecordSize); !s) return s;
        const std::uint32_t page = le32(number);
        if (page >= index.newPageCount) return Status::corruption("journal names a page past the new end");
        if (!index.newPages.empty() && page <= index.newPages.back().first)
            return Status::corruption("journal pages are out of order");
        SectorHashes after{};
        for (std::size_t k = 0; k < kSectorsPerPage; ++k) after[k] = le64(number + 4 + 8 * k);
        index.newPages.emplace_back(page, after);
    }
    return index;
}

Result<JournalIndex> readJournalIndex(ByteView journal) {
    MemoryReadable readable(journal);
    return readJournalIndex(readable);
}

namespace {

// How a page of the file stands to the journal: every sector its old content
// (`old`, when the journal has it), its new content (`after`) or, past the
// old end, zeros. Sets `isNew` when every sector is new.
bool sectorsFit(ByteView page, const Bytes* old, const SectorHashes* after, bool& isNew) {
    // A page without new hashes cannot be new.
    isNew = after != nullptr;
    for (std::size_t i = 0; i < kSectorsPerPage; ++i) {
        const ByteView sector = sectorOf(page, i);
        // Without an old image the page lies past the old end, where the file held nothing, so
        // zeros stand for the old content.
        const bool isOld = old != nullptr ? std::equal(sector.begin(), sector.end(), sectorOf(*old, i).begin())
                                          : allZero(sector);
        const bool newHere = after != nullptr && crc64(sector) == (*after)[i];
        // Checked sector by sector, so a page whose write was cut off midway, part new and part
        // old, still fits: a first sector matching its new hash with the rest equal to the old
        // image fits, with isNew false.
        if (!isOld && !newHere) return false;
        isNew = isNew && newHere;
    }
    return true;
}

}  // namespace

Result<JournalFit> judgeJournal(PageFile& database, ReadableFile& journal, const JournalIndex& index,
                                std::string* why) {
    // Every mismatch goes through here, which fills in `why` when the caller asks for it.
    const auto foreign = [&](std::string reason) -> Result<JournalFit> {
        if (why != nullptr) *why = std::move(reason);
        return JournalFit::Foreign;
    };
    const std::uint64_t size = database.sizeInBytes();
    const std::uint32_t pages = database.pageCount();
    const std::uint64_t longest =
        std::uint64_t{std::max(index.originalPageCount, index.newPageCount)} * kPageSize;
    // The file's size must lie between its size before the change and the larger of the old and
    // new sizes.
    if (size < index.originalSize) return foreign("the file is shorter than before the change");
    if (size > longest) return foreign("the file is longer than the change would make it");
    // A page added by the change and cut short by a power cut leaves a size
    // that is no whole number of pages; it is cut off by the rollback.
    if (size % kPageSize != 0 && size <= index.originalSize)
        return foreign("the file is no whole number of pages");

    Bytes page;
    Bytes old(kPageSize);
    if (Status s = database.readPage(0, page); !s) return s;
    // Page 0 as it was, or (checked sector by sector below) part of the change.
    if (pageHash(page) != index.originalPage0Hash &&
        (index.oldPages.empty() || index.oldPages.front().first != 0))
        return foreign("page 0 is not the one the journal was written for");

    // Complete only when the file has exactly the new length, the journal holds hash records, and
    // every page checked below is wholly new. A journaled page without a hash record is never new,
    // so in that case the result is Interrupted.
    bool complete = size == std::uint64_t{index.newPageCount} * kPageSize && !index.newPages.empty();
    bool isNew = false;
    // Every page with an old image must hold, sector by sector, either its old content or its new
    // content.
    for (const auto& [number, offset] : index.oldPages) {
        if (Status s = database.readPage(number, page); !s) return s;
        if (Status s = journal.readAt(offset, old.data(), kPageSize); !s) return s;
        if (!sectorsFit(page, &old, newHashOf(index, number), isNew))
            return foreign("page " + std::to_string(number) + " holds neither its old nor its new content");
        complete = complete && isNew;
    }
    // Pages from the old end up to the last whole page must be zeros or what the change wrote; a
    // trailing partial page is not read here.
    for (std::uint32_t number = index.originalPageCount; number < pages; ++number) {
        if (Status s = database.readPage(number, page); !s) return s;
        if (!sectorsFit(page, nullptr, newHashOf(index, number), isNew))
            return foreign("added page " + std::to_string(number) + " is not the one the change wrote");
        complete = complete && isNew;
    }
    return complete ? JournalFit::Complete : JournalFit::Interrupted;
}

Status applyJournal(PageFile& database, ReadableFile& journal, const JournalIndex& index) {
    // Writing the images back cannot restore pages the file has lost, so a shorter file is refused
    // before anything is written.
    if (database.pageCount() < index.originalPageCount)
        return Status::corruption("database is shorter than before the interrupted change");
    Bytes old(kPageSize);
    // Writes the same images whatever the file holds, so repeating this after a second
    // interruption gives the same result.
    for (const auto& [page, offset] : index.oldPages) {
        if (Status s = journal.readAt(offset, old.data(), kPageSize); !s) return s;
        if (Status s = database.writePage(page, old); !s) return s;
    }
    // Truncating also removes a partial page added past the old end.
    if (database.sizeInBytes() > index.originalSize)
        if (Status s = database.truncate(index.originalPageCount); !s) return s;
    // Synced before returning, so that recoverDatabase removes the journal only after the rollback
    // is durable.
    return database.sync();
}

// The same rollback from an image held in memory, with no journal file to read.
Status applyJournal(PageFile& database, const JournalImage& image) {
    if (database.pageCount() < image.originalPageCount)
        return Status::corruption("database is shorter than before the interrupted change");
    for (const auto& [page, content] : image.pages)
        if (Status s = database.writePage(page, content); !s) return s;
    if (database.sizeInBytes() > std::uint64_t{image.originalPageCount} * kPageSize)
        if (Status s = database.truncate(image.originalPageCount); !s) return s;
    return database.sync();
}

std::unique_ptr<PageFile> overlayJournal(std::unique_ptr<PageFile> database,
                                         std::unique_ptr<ReadableFile> journal, JournalIndex index) {
    return std::make_unique<JournalOverlay>(std::move(database), std::move(journal), std::move(index));
}

namespace {

// Our journals of every format begin with the same seven bytes; a file cut
// to fewer begins with some of them or with nothing.
bool startsLikeOurJournal(ReadableFile& journal) {
    std::uint8_t start[kFamilyLength];
    // Compares only as many bytes as the file has: a 3-byte file is judged on its first 3 bytes,
    // and an empty one compares nothing.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(journal.size(), kFamilyLength));
    if (!journal.readAt(0, start, n)) return false;
    return std::memcmp(start, kMagic, n) == 0;
}

// Whether it is of this format (or too short to tell): an older one is set
// aside like any journal that is not ours.
bool startsLikeThisFormat(ReadableFile& journal) {
    if (!startsLikeOurJournal(journal)) return false;
    // Up to 7 bytes the family already matched, and the eighth byte, which tells the formats
    // apart, is not there yet.
    if (journal.size() < sizeof kMagic) return true;
    std::uint8_t start[sizeof kMagic];
    return journal.readAt(0, start, sizeof kMagic) && std::memcmp(start, kMagic, sizeof kMagic) == 0;
}

// Renames the journal aside and says so; the database is left alone.
Status setAside(FileSystem& fs, const std::string& path, const std::string& why) {
    // Ends in Corruption whether or not the rename worked, so the open stops and the database
    // stays as it is.
    auto aside = fs.moveAside(path);
    if (!aside)
        return Status::corruption("a rollback journal that does not fit the file (" + why +
                                  ") could not be set aside: " + aside.status().message());
    return Status::corruption("a rollback journal that does not fit the file (" + why +
                              ") was set aside as " + *aside + "; the file was not changed");
}

std::string whatToDoAboutDamage(const std::string& aside) {
    return "the file may hold part of a change that was cut off. Restore a backup of it; or, to go on "
           "with the file as it is, check it with \"jetdb check\" and then remove " +
           aside;
}

// Renames a journal that cannot be read in full to damagedJournalPathFor:
// it may be all that is left of the file's old content, so it is kept.
Status setAsideDamaged(FileSystem& fs, const std::string& databasePath, const std::string& why) {
    const std::string path = journalPathFor(databasePath);
    const std::string damaged = damagedJournalPathFor(databasePath);
    // A fixed name, so checkNoDamagedJournal finds it on every later open until it is removed.
    if (Status s = fs.renameFile(path, damaged); !s)
        return Status::corruption("the rollback journal " + path + " is damaged (" + why +
                                  ") and could not be set aside: " + s.message() +
                                  "; the file may hold part of a change that was cut off");
    return Status::corruption("the rollback journal of an interrupted change is damaged (" + why +
                              "), so the change could not be undone; it was set aside as " + damaged +
                              ": " + whatToDoAboutDamage(damaged));
}

}  // namespace

Status checkNoDamagedJournal(FileSystem& fs, const std::string& databasePath) {
    const std::string damaged = damagedJournalPathFor(databasePath);
    auto found = fs.openReadable(damaged);
    // Passes only when the lookup works and finds nothing; an error while looking also stops the
    // open.
    if (found && !*found) return Status::ok();
    return Status::corruption("an interrupted change of the file could not be undone: its rollback journal "
                              "was damaged and lies set aside as " +
                              damaged + "; " + whatToDoAboutDamage(damaged));
}

Result<Recovery> recoverDatabase(FileSystem& fs, const std::string& databasePath) {
    // A damaged journal set aside earlier blocks every open until it is removed.
    if (Status s = checkNoDamagedJournal(fs, databasePath); !s) return s;
    const std::string path = journalPathFor(databasePath);
    // A journal that never got its name: the database was not touched yet.
    if (auto part = fs.openReadable(partialPathFor(path)); !part || *part) {
        if (part) part->reset();
        (void)fs.removeFile(partialPathFor(path));
    }
    auto journal = fs.openReadable(path);
    if (!journal) {
        // Anything other than a regular file at the journal's name is set aside, not read.
        if (journal.status().kind() == Status::Kind::NotRegularFile)
            return setAside(fs, path, "it is not a regular file");
        return journal.status();
    }
    if (!*journal) return Recovery::NoJournal;
    auto database = fs.openPageFile(databasePath, true);
    if (!database) return database.status();
    // Checked before reading, so an oversized file is set aside without being read through.
    if ((*journal)->size() > journalSizeLimit((*database)->sizeInBytes())) {
        // Each handle is closed before the file it holds is renamed or removed.
        journal->reset();
        return setAside(fs, path, "it is larger than any journal of this file can be");
    }
    auto index = readJournalIndex(**journal);
    if (!index) {
        // Not ours at all (another program's file, an older format): not
        // ours to delete either.
        if (!startsLikeThisFormat(**journal)) {
            journal->reset();
            return setAside(fs, path, "it is not a rollback journal of this version of the program");
        }
        // Ours, whole when it got its name, and no longer: damaged since.
        journal->reset();
        // The database handle is dropped as well before the damaged journal is renamed.
        database->reset();
        return setAsideDamaged(fs, databasePath, index.status().message());
    }
    std::string why;
    auto fit = judgeJournal(**database, **journal, *index, &why);
    // A read failure while judging leaves the journal where it is.
    if (!fit) return fit.status();
    switch (*fit) {
        case JournalFit::Foreign:
            journal->reset();
            return setAside(fs, path, why);
        case JournalFit::Complete:
            // The change reached the disk; only the journal's removal did not.
            // Should the removal fail, the next pass judges it complete again.
            journal->reset();
            (void)fs.removeFileDurably(path);
            return Recovery::DroppedCompletedJournal;
        case JournalFit::Interrupted:
            break;
    }
    // The rollback is applied and synced before the journal goes. Should the removal fail, the
    // next pass finds the file in its old state, judges it Interrupted and writes the same images
    // again.
    if (Status s = applyJournal(**database, **journal, *index); !s) return s;
    journal->reset();
    if (Status s = fs.removeFileDurably(path); !s) return s;
    return Recovery::RolledBack;
}

namespace {

// A journal beside another name of the file belongs to it as well, but no
// pass through this name would find it.
Status checkOtherNames(FileSystem& fs, const std::string& databasePath) {
    // Only a file with more than one hard link needs the search.
    const std::uint64_t names = fs.linkCount(databasePath);
    if (names <= 1) return Status::ok();
    for (const std::string& other : fs.otherNamesInFolder(databasePath)) {
        auto journal = fs.openReadable(journalPathFor(other));
        // No journal beside that name; any other answer, a failed lookup included, stops the open.
        if (journal && !*journal) continue;
        return Status::unsupported("the file has " + std::to_string(names) +
                                   " names: open it by one name (the journal of an interrupted change "
                                   "lies beside " +
                                   other + ")");
    }
    return Status::ok();
}

}  // namespace

Result<std::unique_ptr<PageFile>> openCommittedState(FileSystem& fs, const std::string& databasePath) {
    // Read-only: nothing here renames, removes or writes, unlike recoverDatabase.
    if (Status s = checkNoDamagedJournal(fs, databasePath); !s) return s;
    if (Status s = checkOtherNames(fs, databasePath); !s) return s;
    auto database = fs.openPageFile(databasePath, false);
    if (!database) return database.status();
    auto journal = fs.openReadable(journalPathFor(databasePath));
    // No journal, or one that is not ours to read (set aside by the next writer).
    if (!journal || !*journal) return database;
    // An oversized journal is ignored here and left for the next writer to set aside.
    if ((*journal)->size() > journalSizeLimit((*database)->sizeInBytes())) return database;
    auto index = readJournalIndex(**journal);
    if (!index) {
        if (!startsLikeThisFormat(**journal)) return database;  // not ours
        return Status::corruption("the rollback journal of an interrupted change is damaged (" +
                                  index.status().message() + "), so the change could not be undone: " +
                                  whatToDoAboutDamage(journalPathFor(databasePath)));
    }
    auto fit = judgeJournal(**database, **journal, *index);
    if (!fit) return fit.status();
    // Foreign and Complete journals leave the file to be read as it is.
    if (*fit != JournalFit::Interrupted) return database;
    // An interrupted change is hidden by reading the old images through the journal.
    return overlayJournal(std::move(*database), std::move(*journal), std::move(*index));
}

}  // namespace jet
