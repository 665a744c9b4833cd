/*
 * Encodes, validates and replays the rollback journal kept beside a database file. encodeJournal
 * lays out the header, the old-page records and the new-page hashes, and seals them with a
 * checksum. decodeJournal checks that checksum before it trusts any record. recoverDatabase ties
 * the steps together: it does nothing without a journal and removes a journal that fails to
 * decode. It also removes one whose hashes match the database as already complete; otherwise
 * applyJournal restores the old pages and length, and then the journal is removed.
 */
#include "journal.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

constexpr char kMagic[8] = {'J', 'e', 't', 'R', 'b', 'J', 'n', '2'};
constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kChecksumOffset = 24;
// Each old-page record is a 4-byte page number followed by one whole page.
constexpr std::size_t kRecordSize = 4 + kPageSize;
constexpr std::size_t kHashRecordSize = 12;

// FNV-1a over 64-bit words (then the odd tail bytes): it only has to tell a
// journal cut off or overwritten in part from one written whole, and a page
// written whole from one that was not.
void fnvAdd(std::uint64_t& hash, ByteView bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        // Each step XORs in one little-endian word or tail byte and multiplies by the 64-bit FNV
        // prime.
        hash ^= le64(bytes.data() + i);
        hash *= 0x100000001B3ull;
    }
    for (; i < bytes.size(); ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
}

constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ull;

// Leaves out bytes 24-31, the checksum field itself. The same function can then seal the journal
// in encodeJournal and verify it in decodeJournal.
std::uint64_t checksumOf(ByteView journal) {
    std::uint64_t hash = kFnvStart;
    fnvAdd(hash, journal.subspan(0, kChecksumOffset));
    fnvAdd(hash, journal.subspan(kChecksumOffset + 8));
    return hash;
}

}  // namespace

std::string journalPathFor(const std::string& databasePath) {
    return databasePath + "-journal";
}

std::uint64_t pageHash(ByteView page) {
    std::uint64_t hash = kFnvStart;
    fnvAdd(hash, page);
    return hash;
}

Bytes encodeJournal(const JournalImage& image) {
    // The buffer starts zeroed, so bytes 36-39 and the checksum stay zero until written. Content
    // shorter than a page is padded with zeros; longer content is cut to one page.
    Bytes out(kHeaderSize + image.pages.size() * kRecordSize + image.newPages.size() * kHashRecordSize, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    putLe32(out.data() + 8, static_cast<std::uint32_t>(kPageSize));
    putLe32(out.data() + 12, image.originalPageCount);
    putLe32(out.data() + 16, static_cast<std::uint32_t>(image.pages.size()));
    putLe32(out.data() + 20, image.newPageCount);
    putLe32(out.data() + 32, static_cast<std::uint32_t>(image.newPages.size()));
    std::size_t at = kHeaderSize;
    for (const auto& [page, content] : image.pages) {
        putLe32(out.data() + at, page);
        std::memcpy(out.data() + at + 4, content.data(), std::min(content.size(), kPageSize));
        at += kRecordSize;
    }
    for (const auto& [page, hash] : image.newPages) {
        putLe32(out.data() + at, page);
        putLe64(out.data() + at + 4, hash);
        at += kHashRecordSize;
    }
    // The checksum is computed last, over every field already in place.
    putLe64(out.data() + kChecksumOffset, checksumOf(out));
    return out;
}

Result<JournalImage> decodeJournal(ByteView bytes) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return Status::corruption("journal header is missing or torn");
    if (le32(bytes.data() + 8) != kPageSize)
        return Status::corruption("journal was written for another page size");
    // Widened to 64 bits so that the expected size below cannot overflow, even for counts near
    // 2^32.
    const std::uint64_t count = le32(bytes.data() + 16);
    const std::uint64_t hashes = le32(bytes.data() + 32);
    // The size must match exactly, so a journal with missing or extra trailing bytes is rejected
    // before its checksum is computed.
    if (bytes.size() != kHeaderSize + count * kRecordSize + hashes * kHashRecordSize)
        return Status::corruption("journal is torn");
    if (le64(bytes.data() + kChecksumOffset) != checksumOf(bytes))
        return Status::corruption("journal checksum fails");
    JournalImage image;
    image.originalPageCount = le32(bytes.data() + 12);
    image.newPageCount = le32(bytes.data() + 20);
    image.pages.reserve(count);
    const std::uint8_t* at = bytes.data() + kHeaderSize;
    for (std::size_t i = 0; i < count; ++i, at += kRecordSize) {
        const std::uint32_t page = le32(at);
        // applyJournal relies on this bound: every page it writes back lies below the length it
        // truncates to.
        if (page >= image.originalPageCount)
            return Status::corruption("journal names a page past the old end");
        image.pages.emplace_back(page, Bytes(at + 4, at + kRecordSize));
    }
    for (std::size_t i = 0; i < hashes; ++i, at += kHashRecordSize) {
        const std::uint32_t page = le32(at);
        if (page >= image.newPageCount) return Status::corruption("journal names a page past the new end");
        image.newPages.emplace_back(page, le64(at + 4));
    }
    return image;
}

Result<bool> changeIsComplete(PageFile& database, const JournalImage& image) {
    // A journal without new-page hashes never counts as complete, so it is always rolled back.
    if (database.pageCount() != image.newPageCount || image.newPages.empty()) return false;
    Bytes page;
    for (const auto& [number, hash] : image.newPages) {
        // A read error is returned as is rather than treated as incomplete, so recovery stops
        // without touching anything.
        if (Status s = database.readPage(number, page); !s) return s;
        if (pageHash(page) != hash) return false;
    }
    return true;
}

Status applyJournal(PageFile& database, const JournalImage& image) {
    // Pages beyond the current end cannot be restored by writing alone, so a database shorter than
    // before the change is reported rather than patched.
    if (database.pageCount() < image.originalPageCount)
        return Status::corruption("database is shorter than before the interrupted change");
    for (const auto& [page, content] : image.pages)
        if (Status s = database.writePage(page, content); !s) return s;
    // Truncation comes after the writes. Every restored page lies below originalPageCount, so it
    // survives the truncation.
    if (database.pageCount() > image.originalPageCount)
        if (Status s = database.truncate(image.originalPageCount); !s) return s;
    return database.sync();
}

Result<Recovery> recoverDatabase(FileSystem& fs, const std::string& databasePath) {
    const std::string path = journalPathFor(databasePath);
    auto bytes = fs.readFile(path);
    if (!bytes) return bytes.status();
    // A missing journal file is the normal case: no change was interrupted.
    if (!*bytes) return Recovery::NoJournal;
    auto image = decodeJournal(**bytes);
    if (!image) {
        // Torn while it was being written: the database was not touched yet.
        if (Status s = fs.removeFileDurably(path); !s) return s;
        return Recovery::DroppedTornJournal;
    }
    auto database = fs.openPageFile(databasePath, true);
    if (!database) return database.status();
    auto complete = changeIsComplete(**database, *image);
    if (!complete) return complete.status();
    if (*complete) {
        // The change reached the disk; only the journal's removal did not.
        if (Status s = fs.removeFileDurably(path); !s) return s;
        return Recovery::DroppedCompletedJournal;
    }
    // On failure the journal is kept, so a later recovery can try the rollback again. applyJournal
    // syncs the database before the journal is removed.
    if (Status s = applyJournal(**database, *image); !s) return s;
    if (Status s = fs.removeFileDurably(path); !s) return s;
    return Recovery::RolledBack;
}

}  // namespace jet
