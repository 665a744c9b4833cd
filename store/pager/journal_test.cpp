#include "journal.h"

#include <gtest/gtest.h>

#include "faulty_file_system.h"
#include "page_transaction.h"

namespace jet {
namespace {

const std::string kDb = "/sim/tbcust.db";

Bytes page(std::uint8_t fill) {
    return Bytes(kPageSize, fill);
}

// A file of `pages` pages, page i filled with the byte i.
Bytes fileOf(std::uint32_t pages, std::uint8_t offset = 0) {
    Bytes bytes;
    for (std::uint32_t i = 0; i < pages; ++i) {
        const Bytes p = page(static_cast<std::uint8_t>(i + offset));
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

// A change of a 5-page file: pages 1 and 4 rewritten (to 0x81 and 0x84 bytes)
// and pages 5 and 6 added (0x85, 0x86), as fileOf(7, 0x80) holds them.
JournalImage sampleImage() {
    JournalImage image;
    image.originalPageCount = 5;
    image.originalSize = 5 * kPageSize;
    image.originalPage0Hash = pageHash(page(0x80));
    image.pages = {{1, page(0x11)}, {4, page(0x44)}};
    image.newPageCount = 7;
    for (std::uint32_t p : {1u, 4u, 5u, 6u})
        image.newPages.emplace_back(p, sectorHashes(page(static_cast<std::uint8_t>(0x80 + p))));
    return image;
}

TEST(JournalFormat, RoundTrips) {
    const Bytes journal = encodeJournal(sampleImage());
    auto decoded = readJournalIndex(journal);
    ASSERT_TRUE(decoded) << decoded.status().toString();
    EXPECT_EQ(decoded->originalPageCount, 5u);
    EXPECT_EQ(decoded->originalSize, 5 * kPageSize);
    EXPECT_EQ(decoded->originalPage0Hash, pageHash(page(0x80)));
    ASSERT_EQ(decoded->oldPages.size(), 2u);
    EXPECT_EQ(decoded->oldPages[1].first, 4u);
    const std::uint64_t at = decoded->oldPages[1].second;
    EXPECT_EQ(Bytes(journal.begin() + static_cast<std::ptrdiff_t>(at),
                    journal.begin() + static_cast<std::ptrdiff_t>(at + kPageSize)),
              page(0x44));
    EXPECT_EQ(decoded->newPageCount, 7u);
    EXPECT_EQ(decoded->newPages, sampleImage().newPages);
}

// A journal cut off or damaged anywhere must read as never written, so that
// recovery leaves the database alone instead of writing garbage into it.
TEST(JournalFormat, TornOrDamagedJournalIsRefused) {
    const Bytes good = encodeJournal(sampleImage());
    for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{31}, std::size_t{32},
                               std::size_t{4000}, good.size() - kPageSize, good.size() - 1}) {
        const Bytes torn(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(readJournalIndex(torn).status().kind(), Status::Kind::Corruption) << "cut at " << length;
    }
    for (std::size_t at : {std::size_t{0}, std::size_t{12}, std::size_t{24}, std::size_t{33},
                           std::size_t{5000}, good.size() - 1}) {
        Bytes flipped = good;
        flipped[at] ^= 0x20;
        EXPECT_EQ(readJournalIndex(flipped).status().kind(), Status::Kind::Corruption) << "byte " << at;
    }
    JournalImage beyond = sampleImage();
    beyond.pages.push_back({5, page(0x55)});  // page 5 did not exist before the change
    EXPECT_EQ(readJournalIndex(encodeJournal(beyond)).status().kind(), Status::Kind::Corruption);
    JournalImage pastNewEnd = sampleImage();
    pastNewEnd.newPages.push_back({7, SectorHashes{}});
    EXPECT_EQ(readJournalIndex(encodeJournal(pastNewEnd)).status().kind(), Status::Kind::Corruption);
}

TEST(JournalRecovery, RestoresDropsOrLeavesAlone) {
    // The database after the change of sampleImage(), in full or cut off
    // after page 1 (pages 4-6 still as before, the file not yet longer).
    const Bytes complete = fileOf(7, 0x80);
    const Bytes original = [] {
        Bytes b = fileOf(5, 0x80);
        std::fill_n(b.begin() + 1 * kPageSize, kPageSize, 0x11);
        std::fill_n(b.begin() + 4 * kPageSize, kPageSize, 0x44);
        return b;
    }();
    const Bytes cutOff = [&] {
        Bytes b = original;
        std::fill_n(b.begin() + 1 * kPageSize, kPageSize, 0x81);
        return b;
    }();
    const Bytes journal = encodeJournal(sampleImage());
    // A power cut tears pages sector by sector: page 4 with only its first
    // 512 bytes new; the added page 6 cut short after 512 bytes.
    const Bytes tornPage = [&] {
        Bytes b = cutOff;
        std::fill_n(b.begin() + 4 * kPageSize, 512, 0x84);
        return b;
    }();
    const Bytes tornExtension = [&] {
        Bytes b = complete;
        b.resize(6 * kPageSize + 512);
        return b;
    }();
    // Our journal, whole when it got its name (journal.h), damaged since.
    const auto cutBy = [&](std::size_t n) { return Bytes(journal.begin(), journal.end() - static_cast<std::ptrdiff_t>(n)); };
    const Bytes flipped = [&] {
        Bytes b = journal;
        b[5000] ^= 0x01;
        return b;
    }();
    // The previous format: set aside as not ours, like any foreign file.
    const Bytes olderFormat = [&] {
        Bytes b = journal;
        b[7] = '3';
        return b;
    }();
    // Journals that do not belong to the file beside them.
    const Bytes otherFile = [] {
        JournalImage image = sampleImage();
        image.originalPage0Hash = pageHash(page(0x70));  // written for a file with another page 0
        return encodeJournal(image);
    }();
    const Bytes olderState = [&] {
        Bytes b = cutOff;
        std::fill_n(b.begin() + 4 * kPageSize, kPageSize, 0x99);  // changed again since
        return b;
    }();
    const Bytes crafted = [] {
        JournalImage image;  // "the file had one page": would cut it down to page 0
        image.originalPageCount = 1;
        image.originalSize = kPageSize;
        image.originalPage0Hash = pageHash(page(0x80));
        image.newPageCount = 7;
        image.newPages = {{1, SectorHashes{}}};
        return encodeJournal(image);
    }();
    const Bytes longer = fileOf(8, 0x80);
    struct Case {
        const char* name;
        Bytes before;
        std::optional<Bytes> journal;
        std::optional<Recovery> expected;  // nullopt: the journal is set aside, the file left as it is
        Bytes after;
        std::string asideAs = ".foreign-1";  // where a journal set aside goes
    } cases[] = {
        {"journal of another file", cutOff, otherFile, std::nullopt, cutOff},
        {"journal of an older state", olderState, journal, std::nullopt, olderState},
        {"crafted journal with a valid checksum", complete, crafted, std::nullopt, complete},
        {"file longer than the change makes it", longer, journal, std::nullopt, longer},
        {"no journal", complete, std::nullopt, Recovery::NoJournal, complete},
        {"older journal format", cutOff, olderFormat, std::nullopt, cutOff},
        {"journal cut by 1 byte", cutOff, cutBy(1), std::nullopt, cutOff, ".damaged"},
        {"journal cut by 4100 bytes", cutOff, cutBy(4100), std::nullopt, cutOff, ".damaged"},
        {"journal with a byte flipped", cutOff, flipped, std::nullopt, cutOff, ".damaged"},
        {"journal emptied", cutOff, Bytes{}, std::nullopt, cutOff, ".damaged"},
        {"torn page", tornPage, journal, Recovery::RolledBack, original},
        {"torn extension", tornExtension, journal, Recovery::RolledBack, original},
        {"change cut off", cutOff, journal, Recovery::RolledBack, original},
        {"change written, all but the length",
         [&] {
             Bytes b = complete;
             b.resize(6 * kPageSize);
             return b;
         }(),
         journal, Recovery::RolledBack, original},
        {"change complete, journal not yet gone", complete, journal, Recovery::DroppedCompletedJournal,
         complete},
    };
    for (const auto& c : cases) {
        FaultyFileSystem fs;
        fs.putFile(kDb, c.before);
        if (c.journal) fs.putFile(journalPathFor(kDb), *c.journal);
        auto result = recoverDatabase(fs, kDb);
        if (c.expected) {
            ASSERT_TRUE(result) << c.name << ": " << result.status().toString();
            EXPECT_EQ(*result, *c.expected) << c.name;
        } else {
            EXPECT_EQ(result.status().kind(), Status::Kind::Corruption) << c.name;
            EXPECT_NE(result.status().message().find("set aside as " + journalPathFor(kDb) + c.asideAs),
                      std::string::npos)
                << c.name << ": " << result.status().message();
            EXPECT_EQ(fs.currentFile(journalPathFor(kDb) + c.asideAs), c.journal) << c.name;
        }
        // A damaged journal keeps the file reported damaged, to readers as
        // well, until the user removes it.
        if (c.asideAs == ".damaged") {
            auto again = recoverDatabase(fs, kDb);
            EXPECT_EQ(again.status().kind(), Status::Kind::Corruption) << c.name;
            EXPECT_NE(again.status().message().find("Restore a backup"), std::string::npos) << c.name;
            EXPECT_EQ(openCommittedState(fs, kDb).status().kind(), Status::Kind::Corruption) << c.name;
            EXPECT_EQ(*fs.currentFile(kDb), c.after) << c.name;
            ASSERT_TRUE(fs.removeFile(damagedJournalPathFor(kDb)));
            EXPECT_TRUE(recoverDatabase(fs, kDb)) << c.name;
        }
        EXPECT_EQ(*fs.currentFile(kDb), c.after) << c.name;
        EXPECT_FALSE(fs.currentFile(journalPathFor(kDb))) << c.name << ": journal left behind";
        // A reader that cannot write sees the state before the change.
        if (c.expected && *c.expected == Recovery::RolledBack) {
            FaultyFileSystem reader;
            reader.putFile(kDb, c.before);
            reader.putFile(journalPathFor(kDb), *c.journal);
            auto state = openCommittedState(reader, kDb);
            ASSERT_TRUE(state) << c.name;
            Bytes seen, pageBytes;
            EXPECT_EQ((*state)->sizeInBytes(), original.size()) << c.name;
            for (std::uint32_t p = 0; p < (*state)->pageCount(); ++p) {
                ASSERT_TRUE((*state)->readPage(p, pageBytes));
                seen.insert(seen.end(), pageBytes.begin(), pageBytes.end());
            }
            EXPECT_EQ(seen, original) << c.name << ": read through the journal";
        }
    }
}

// A journal that never got its name is what a writer that died while
// writing it leaves: the database was not touched, and the piece goes.
TEST(JournalRecovery, RemovesAJournalThatNeverGotItsName) {
    FaultyFileSystem fs;
    fs.putFile(kDb, fileOf(5));
    fs.putFile(partialPathFor(journalPathFor(kDb)), Bytes(300, 'J'));
    auto result = recoverDatabase(fs, kDb);
    ASSERT_TRUE(result) << result.status().toString();
    EXPECT_EQ(*result, Recovery::NoJournal);
    EXPECT_FALSE(fs.currentFile(partialPathFor(journalPathFor(kDb))));
    EXPECT_EQ(*fs.currentFile(kDb), fileOf(5));
}

// The page hash tells apart pages that differ only in the top bits of two
// bytes, which a hash folded over 64-bit words does not.
TEST(JournalFormat, PageHashSeesEveryBit) {
    Bytes a(kPageSize, 0), b(kPageSize, 0);
    b[7] = 0x80;
    b[15] = 0x80;
    EXPECT_NE(pageHash(a), pageHash(b));
    EXPECT_NE(sectorHashes(a), sectorHashes(b));
    const std::string check = "123456789";  // the CRC-64/XZ check value
    EXPECT_EQ(pageHash(ByteView(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0x995DC9BBDF1939FAull);
}

// A file system whose database cannot be opened for writing.
class ReadOnlyDatabase final : public FileSystem {
public:
    explicit ReadOnlyDatabase(FaultyFileSystem& inner) : inner_(inner) {}
    Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) override {
        if (writable) return Status::ioError("read-only");
        return inner_.openPageFile(path, false);
    }
    Result<std::unique_ptr<ReadableFile>> openReadable(const std::string& path) override {
        return inner_.openReadable(path);
    }
    Result<std::string> moveAside(const std::string&) override { return Status::ioError("read-only"); }
    Status writeFileDurably(const std::string&, ByteView) override { return Status::ioError("read-only"); }
    Status removeFileDurably(const std::string&) override { return Status::ioError("read-only"); }
    Status removeFile(const std::string&) override { return Status::ioError("read-only"); }
    Result<std::unique_ptr<FileLock>> openLock(const std::string& path) override {
        return inner_.openLock(path);
    }

private:
    FaultyFileSystem& inner_;
};

TEST(JournalRecovery, FailsWithoutTouchingAnythingWhenTheDatabaseIsReadOnly) {
    FaultyFileSystem inner;
    const Bytes changed = fileOf(6, 0x80);  // cut off: not the complete change
    const Bytes journal = encodeJournal(sampleImage());
    inner.putFile(kDb, changed);
    inner.putFile(journalPathFor(kDb), journal);
    ReadOnlyDatabase fs(inner);
    EXPECT_FALSE(recoverDatabase(fs, kDb));
    EXPECT_EQ(*inner.currentFile(kDb), changed);
    EXPECT_EQ(*inner.currentFile(journalPathFor(kDb)), journal);
}

// --- the commit protocol of PageTransaction -------------------------------

// Changes pages 1 and 3 of a 4-page file and appends two pages.
Status makeChange(PageTransaction& t) {
    for (auto [p, fill] : {std::pair{1u, 0xA1}, {3u, 0xA3}, {4u, 0xA4}, {5u, 0xA5}})
        if (Status s = t.writePage(p, page(static_cast<std::uint8_t>(fill))); !s) return s;
    return t.writePage(2, page(2));  // written back unchanged: not part of the change
}

Bytes changedFile() {
    Bytes b = fileOf(4);
    std::fill_n(b.begin() + 1 * kPageSize, kPageSize, 0xA1);
    std::fill_n(b.begin() + 3 * kPageSize, kPageSize, 0xA3);
    const Bytes tail = [] {
        Bytes t(kPageSize, 0xA4);
        t.insert(t.end(), kPageSize, 0xA5);
        return t;
    }();
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

Status commitOnce(FaultyFileSystem& fs) {
    auto base = fs.openPageFile(kDb, true);
    if (!base) return base.status();
    PageTransaction t(std::move(*base));
    if (Status s = makeChange(t); !s) return s;
    EXPECT_EQ(t.changedPageCount(), 4u);
    return t.commit(fs, journalPathFor(kDb));
}

TEST(PageTransaction, ReadsItsOwnWritesAndTouchesNothingBeforeCommit) {
    FaultyFileSystem fs;
    fs.putFile(kDb, fileOf(4));
    auto base = fs.openPageFile(kDb, true);
    ASSERT_TRUE(base);
    PageTransaction t(std::move(*base));
    ASSERT_TRUE(makeChange(t));
    Bytes read;
    ASSERT_TRUE(t.readPage(3, read));
    EXPECT_EQ(read, page(0xA3));
    EXPECT_EQ(t.pageCount(), 6u);
    EXPECT_EQ(*fs.currentFile(kDb), fileOf(4));
    ASSERT_TRUE(t.commit(fs, journalPathFor(kDb)));
    EXPECT_EQ(*fs.currentFile(kDb), changedFile());
    EXPECT_FALSE(fs.currentFile(journalPathFor(kDb)));
}

// Fail every write and every sync of a commit in turn: the file reads as
// before when the commit reports failure, and as after when it reports
// success, at once or after the recovery that the next open runs.
TEST(PageTransaction, EveryFailedWriteOrSyncLeavesTheOldFile) {
    for (int kind = 0; kind < 2; ++kind) {
        for (int n = 1;; ++n) {
            FaultyFileSystem fs;
            fs.putFile(kDb, fileOf(4));
            fs.setFaultPlan(kind == 0 ? FileFaultPlan{n, 0, -1} : FileFaultPlan{0, n, -1});
            const Status committed = commitOnce(fs);
            const bool hit = fs.faultHit();
            fs.setFaultPlan({});
            ASSERT_TRUE(recoverDatabase(fs, kDb));
            if (!hit) {
                EXPECT_TRUE(committed);
                EXPECT_EQ(*fs.currentFile(kDb), changedFile());
                break;
            }
            EXPECT_EQ(*fs.currentFile(kDb), committed ? changedFile() : fileOf(4))
                << (kind == 0 ? "write " : "sync ") << n
                << (committed ? ", reported success" : ", reported failure");
        }
    }
}

// The program dies after any number of file operations and the power goes
// off: whatever the disk kept, recovery yields the old file or the new one.
// With torn pages, the power cut also leaves pages written in part.
TEST(PageTransaction, CrashAtAnyPointGivesOldOrNew) {
    int sawOld = 0, sawNew = 0;
    for (int halt = 0; halt < 40; ++halt) {
        for (std::uint32_t seed = 1; seed <= 16; ++seed) {
            FaultyFileSystem fs;
            fs.putFile(kDb, fileOf(4));
            fs.setFaultPlan({0, 0, halt});
            const Status committed = commitOnce(fs);
            fs.crash(seed, seed > 8);
            ASSERT_TRUE(recoverDatabase(fs, kDb)) << "halt " << halt << " seed " << seed;
            const Bytes after = *fs.currentFile(kDb);
            if (committed) {
                EXPECT_EQ(after, changedFile()) << "a commit that reported success was lost";
            } else {
                EXPECT_TRUE(after == fileOf(4) || after == changedFile())
                    << "halt " << halt << " seed " << seed;
            }
            (after == fileOf(4) ? sawOld : sawNew)++;
        }
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace jet
