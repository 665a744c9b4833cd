// What can happen to a file between two passes, or while a writer waits: a
// backup renamed over it, a power cut that tears a page or the end of the
// file, a journal damaged after the file was changed, a second name, a data
// page whose slot table is damaged, a row count that disagrees with the rows.
// Each case is built in the simulated file system (faulty_file_system.h) from
// a small file made here, and checks the file byte for byte afterwards and
// the cause the pass reported.
#include <gtest/gtest.h>

#include <functional>

#include "create_database.h"
#include "data_page.h"
#include "faulty_file_system.h"
#include "journal.h"
#include "read_pass.h"
#include "writer_test_support.h"

namespace jet {
namespace {

using testing::Customer;

const std::string kPath = "/sim/tbcust.db";
const std::string kOtherName = "/sim/b.db";

std::shared_ptr<FileSystem> borrowed(FaultyFileSystem& fs) {
    return std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {});
}

Customer customer(int n, std::size_t remark) {
    Customer c;
    c.wang = "buyer" + std::to_string(n);
    c.wang2 = "清风茶舍";
    c.time1 = 41640.25 + n;
    c.time2 = 41650.5 + n;
    c.bs.assign(remark, 'r');
    return c;
}

Bytes pageOf(const Bytes& file, std::uint32_t page) {
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(std::size_t{page} * kPageSize);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(kPageSize));
}

// A pass as the program makes it: true when it reported success.
using Pass = std::function<bool(StoreSession&, const std::string& path)>;

bool addPass(StoreSession& s, const std::string& path) {
    return testing::addCustomer(s, path, customer(100, 12000), nullptr, false);
}
bool deletePass(StoreSession& s, const std::string& path) {
    return testing::deleteCustomer(s, path, 3);
}

class StoreWriteHazard : public ::testing::Test {
protected:
    // Twelve customers, a few with remarks in LVAL rows.
    static void SetUpTestSuite() {
        NewDatabaseOptions options = defaultNewDatabaseOptions();
        options.creationDate = 45000.5;
        auto bytes = buildNewDatabase(options);
        ASSERT_TRUE(bytes);
        FaultyFileSystem fs;
        fs.putFile(kPath, *bytes);
        StoreSession s(borrowed(fs));
        for (int n = 1; n <= 12; ++n) ASSERT_TRUE(testing::addCustomer(s, kPath, customer(n, n % 4 ? 30 : 3000)));
        base_ = new Bytes(*fs.currentFile(kPath));
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    // The file after `pass` wrote every page but before it synced them, and
    // the journal it wrote: what a kill at that moment leaves.
    static std::pair<Bytes, Bytes> cutOffAfterWriting(const Pass& pass) {
        FaultyFileSystem whole;
        whole.putFile(kPath, *base_);
        {
            StoreSession s(borrowed(whole));
            EXPECT_TRUE(pass(s, kPath));
        }
        const Bytes after = *whole.currentFile(kPath);
        for (int halt = 1; halt < 400; ++halt) {
            FaultyFileSystem fs;
            fs.putFile(kPath, *base_);
            fs.setFaultPlan({0, 0, halt});
            {
                StoreSession s(borrowed(fs));
                pass(s, kPath);
            }
            auto journal = fs.currentFile(journalPathFor(kPath));
            if (journal && *fs.currentFile(kPath) == after) return {after, *journal};
        }
        ADD_FAILURE() << "no kill point left every page written and the journal in place";
        return {};
    }

    // The first page the change rewrote (not one it added).
    static std::uint32_t firstChangedPage(const Bytes& after) {
        const std::uint32_t pages = static_cast<std::uint32_t>(base_->size() / kPageSize);
        for (std::uint32_t p = 0; p < pages; ++p)
            if (pageOf(after, p) != pageOf(*base_, p)) return p;
        ADD_FAILURE() << "the change rewrote no page";
        return 0;
    }

    // The first data page of tbcust.
    static std::uint32_t firstDataPage(const Bytes& file) {
        auto db = Database::open(makeMemoryPageFile(file), kDatabasePassword);
        EXPECT_TRUE(db);
        auto def = (*db)->tableDef("tbcust");
        EXPECT_TRUE(def);
        for (std::uint32_t p = 1; p < file.size() / kPageSize; ++p) {
            const Bytes page = pageOf(file, p);
            if (page[0] == 0x01 && le32(page.data() + datapage::kOwnerOffset) == def->firstPage) return p;
        }
        ADD_FAILURE() << "no data page";
        return 0;
    }

    static Bytes* base_;
};

Bytes* StoreWriteHazard::base_ = nullptr;

// A backup renamed over the file while a writer waited for its lock: the
// writer must not write into the new file through the old file's lock (nor
// into the old file, which no longer has the name) and say it saved.
TEST_F(StoreWriteHazard, AFileReplacedWhileTheWriterWaitsIsNotWritten) {
    Bytes backup = *base_;
    backup[kPageSize - 1] ^= 0x01;  // tell the two apart
    for (const auto& [name, pass] : {std::pair<const char*, Pass>{"add", addPass}, {"delete", deletePass}}) {
        SCOPED_TRACE(name);
        FaultyFileSystem fs;
        fs.putFile(kPath, *base_);
        fs.beforeNextExclusiveLock([&] { fs.putFile(kPath, backup); });
        StoreSession s(borrowed(fs));
        EXPECT_FALSE(pass(s, kPath));
        EXPECT_EQ(s.lastFailureCause(), FailureCause::InUse);
        EXPECT_NE(s.lastFailureDetail().find("replaced"), std::string::npos) << s.lastFailureDetail();
        EXPECT_EQ(*fs.currentFile(kPath), backup);
        // The next pass opens the new file and saves into it.
        EXPECT_TRUE(pass(s, kPath)) << s.lastFailureDetail();
        EXPECT_NE(*fs.currentFile(kPath), backup);
    }
}

// A change cut off by a power cut, in the states a disk can leave, the
// journal of the change beside it: the next pass restores the file exactly
// as it was before the change, or, when the journal is damaged, leaves file
// and journal alone and says the file is damaged until the user acts.
TEST_F(StoreWriteHazard, ACutOffChangeIsUndoneOrReported) {
    const auto [deleted, deleteJournal] = cutOffAfterWriting(deletePass);
    const auto [added, addJournal] = cutOffAfterWriting(addPass);
    ASSERT_GT(added.size(), base_->size()) << "the add must grow the file";
    const Bytes tornPage = [&, &deleted = deleted] {
        const std::uint32_t p = firstChangedPage(deleted);
        Bytes b = *base_;
        std::copy_n(deleted.begin() + static_cast<std::ptrdiff_t>(std::size_t{p} * kPageSize), 512,
                    b.begin() + static_cast<std::ptrdiff_t>(std::size_t{p} * kPageSize));
        return b;
    }();
    const Bytes tornExtension = [&, &added = added] {
        Bytes b = added;
        b.resize(b.size() - kPageSize + 512);
        return b;
    }();
    const auto cut = [](const Bytes& j, std::size_t n) {
        return Bytes(j.begin(), j.end() - static_cast<std::ptrdiff_t>(n));
    };
    const Bytes flipped = [&, &j = deleteJournal] {
        Bytes b = j;
        b[b.size() / 2] ^= 0x01;
        return b;
    }();

    struct Case {
        const char* name;
        Bytes file;
        Bytes journal;
        bool undone;  // false: reported damaged, nothing touched
    } cases[] = {
        {"a page holding only its first 512 bytes of new content", tornPage, deleteJournal, true},
        {"the last added page cut short", tornExtension, addJournal, true},
        {"journal cut by 1 byte", deleted, cut(deleteJournal, 1), false},
        {"journal cut by 4100 bytes", deleted, cut(deleteJournal, 4100), false},
        {"journal with one byte flipped", deleted, flipped, false},
        {"journal emptied", deleted, Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem fs;
        fs.putFile(kPath, c.file);
        fs.putFile(journalPathFor(kPath), c.journal);
        StoreSession s(borrowed(fs));
        const bool connected = s.connect(kPath, kDatabasePassword);
        s.disconnect();
        if (c.undone) {
            EXPECT_TRUE(connected) << s.lastFailureDetail();
            EXPECT_EQ(*fs.currentFile(kPath), *base_);
            EXPECT_FALSE(fs.currentFile(journalPathFor(kPath)));
            continue;
        }
        EXPECT_FALSE(connected);
        EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
        EXPECT_EQ(*fs.currentFile(kPath), c.file);
        EXPECT_EQ(fs.currentFile(damagedJournalPathFor(kPath)), c.journal);
        // Every later pass, reading or writing, says the same and touches nothing.
        EXPECT_FALSE(addPass(s, kPath));
        EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged);
        auto pass = ReadPass::begin(fs, kPath, kDatabasePassword);
        ASSERT_FALSE(pass);
        EXPECT_NE(pass.status().message().find("Restore a backup"), std::string::npos)
            << pass.status().message();
        EXPECT_NE(pass.status().message().find(damagedJournalPathFor(kPath)), std::string::npos);
        EXPECT_EQ(*fs.currentFile(kPath), c.file);
        // Until the user sets the journal aside for good.
        ASSERT_TRUE(fs.removeFile(damagedJournalPathFor(kPath)));
        EXPECT_TRUE(s.connect(kPath, kDatabasePassword)) << s.lastFailureDetail();
        s.disconnect();
    }
}

// A file with a second name: a pass through one name would never find the
// journal of a pass cut off through the other.
TEST_F(StoreWriteHazard, AFileWithTwoNamesIsNotWrittenAndAJournalBesideTheOtherNameIsReported) {
    {
        FaultyFileSystem fs;
        fs.putFile(kPath, *base_);
        fs.link(kPath, kOtherName);
        StoreSession s(borrowed(fs));
        for (const Pass& pass : {Pass(addPass), Pass(deletePass)}) {
            EXPECT_FALSE(pass(s, kPath));
            EXPECT_EQ(s.lastFailureCause(), FailureCause::Refused);
            EXPECT_NE(s.lastFailureDetail().find("the file has 2 names: open it by one name"), std::string::npos)
                << s.lastFailureDetail();
            EXPECT_EQ(*fs.currentFile(kPath), *base_);
        }
    }
    const auto [deleted, journal] = cutOffAfterWriting(deletePass);
    FaultyFileSystem fs;
    fs.putFile(kPath, deleted);
    fs.link(kPath, kOtherName);
    fs.putFile(journalPathFor(kOtherName), journal);
    StoreSession s(borrowed(fs));
    EXPECT_FALSE(s.connect(kPath, kDatabasePassword));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::Refused);
    EXPECT_NE(s.lastFailureDetail().find("the file has 2 names"), std::string::npos) << s.lastFailureDetail();
    EXPECT_NE(s.lastFailureDetail().find(kOtherName), std::string::npos) << s.lastFailureDetail();
    EXPECT_EQ(*fs.currentFile(kPath), deleted);
}

// Structures a pass would write into, damaged: the pass is refused as
// damaged and the file stays byte for byte.
TEST_F(StoreWriteHazard, DamageWhereThePassWouldWriteIsRefused) {
    const std::uint32_t dataPage = firstDataPage(*base_);
    const Bytes slotInHeader = [&] {
        Bytes b = *base_;
        // Slot 1 points into the page header: its row, and the rows after
        // it, are lost to readers.
        putLe16(b.data() + std::size_t{dataPage} * kPageSize + datapage::kSlotTableOffset + 2, 10);
        return b;
    }();
    const Bytes freeSpaceWrong = [&] {
        Bytes b = *base_;
        const std::size_t at = std::size_t{dataPage} * kPageSize + datapage::kFreeSpaceOffset;
        putLe16(b.data() + at, static_cast<std::uint16_t>(le16(b.data() + at) + 300));
        return b;
    }();
    const Bytes countTooHigh = [&] {
        Bytes b = *base_;
        auto db = Database::open(makeMemoryPageFile(b), kDatabasePassword);
        const std::uint32_t tdef = (*(*db)->tableDef("tbcust")).firstPage;
        const std::size_t at = std::size_t{tdef} * kPageSize + 16;
        putLe32(b.data() + at, le32(b.data() + at) + 5);
        return b;
    }();
    struct Case {
        const char* name;
        Bytes file;
        Pass pass;
    } cases[] = {
        {"add into a page whose slot points into its header", slotInHeader, addPass},
        {"delete from a page whose slot points into its header", slotInHeader, deletePass},
        {"add into a page whose free space disagrees with its rows", freeSpaceWrong, addPass},
        {"delete with a row count above the rows there are", countTooHigh, deletePass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem fs;
        fs.putFile(kPath, c.file);
        StoreSession s(borrowed(fs));
        EXPECT_FALSE(c.pass(s, kPath));
        EXPECT_EQ(s.lastFailureCause(), FailureCause::Damaged) << s.lastFailureDetail();
        EXPECT_EQ(*fs.currentFile(kPath), c.file);
        EXPECT_FALSE(fs.currentFile(journalPathFor(kPath)));
    }
}

#ifndef _WIN32
// `jetdb check` beside a journal set aside as damaged: what happened, what
// to do, and the walk of the file as it is, with a failing exit status.
TEST(JetdbCheck, SaysWhatHappenedAndWhatToDoAboutADamagedJournal) {
    testing::TempDir dir;
    const std::string path = (dir / "a.db").string();
    ASSERT_TRUE(createDatabaseFile(path));
    const Bytes before = testing::readFileBytes(path);
    testing::writeFileBytes(path + "-journal", Bytes{'J', 'e', 't', 'R', 'b', 'J', 'n', '4', 0, 1});
    const std::string jetdb = testing::shellQuote(QILU_JETDB);
    for (int run = 0; run < 2; ++run) {
        auto r = testing::runCommand(jetdb + " check " + testing::shellQuote(path), dir);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("set aside as " + path + "-journal.damaged"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Restore a backup"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the file as it is now: no inconsistency found"), std::string::npos) << r.out;
    }
    EXPECT_EQ(testing::readFileBytes(path), before);
    EXPECT_EQ(testing::readFileBytes(path + "-journal.damaged"),
              (Bytes{'J', 'e', 't', 'R', 'b', 'J', 'n', '4', 0, 1}));
}
#endif

}  // namespace
}  // namespace jet
