// The cause StoreSession gives for each kind of failure, and that a success
// clears it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "reader_test_support.h"
#include "store_session.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

#define REQUIRE_FIXTURE(path) \
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir()

// Each test gets its own copy of tbcust-small.db in a temporary folder, so writes, locks and
// permission changes never reach the shared fixture. The test is skipped when the fixtures are
// absent.
class StoreSessionFailure : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fixture("tbcust-small.db"))) GTEST_SKIP() << "fixtures not found";
        path_ = (tmp_ / "tbcust.db").string();
        fs::copy_file(fixture("tbcust-small.db"), path_);
        // copy_file carries over the fixture's attributes, so a read-only fixture would leave the
        // copy read-only and make every write fail as ReadOnlyFile. Adding owner_write prevents
        // that.
        fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
    }

    testing::TempDir tmp_;
    std::string path_;
};

TEST_F(StoreSessionFailure, ConnectNamesWhyTheFileCannotBeOpened) {
    // These are the unopenable files: 5000 bytes of text, the copy cut 100 bytes short, a
    // directory, and a symlink to the text file. The symlink case expects NotDatabase, not
    // NotRegularFile, so connect follows the link and judges its target.
    testing::writeFileBytes(tmp_ / "text.db", Bytes(5000, 'x'));
    Bytes cut = testing::readFileBytes(path_);
    cut.resize(cut.size() - 100);
    testing::writeFileBytes(tmp_ / "cut.db", cut);
    fs::create_directory(tmp_ / "folder.db");
    fs::create_symlink(tmp_ / "text.db", tmp_ / "link-to-text.db");
    struct Case {
        std::string file;
        std::string password;
        FailureCause cause;
    } cases[] = {
        {"tbcust.db", kDatabasePassword, FailureCause::None},
        {"no-such.db", kDatabasePassword, FailureCause::Missing},
        {"folder.db", kDatabasePassword, FailureCause::NotRegularFile},
        {"text.db", kDatabasePassword, FailureCause::NotDatabase},
        {"link-to-text.db", kDatabasePassword, FailureCause::NotDatabase},
        {"cut.db", kDatabasePassword, FailureCause::Damaged},
        {fixture("tbcust-password.db").string(), "wrong", FailureCause::WrongPassword},
        {fixture("jet4/encrypted/db-enc.mdb").string(), kDatabasePassword, FailureCause::NotDatabase},
    };
    for (const auto& c : cases) {
        // Plain names are resolved in the temporary folder. Fixture paths are absolute and are
        // used as they stand.
        const std::string path = fs::path(c.file).is_absolute() ? c.file : (tmp_ / c.file).string();
        StoreSession s;
        // connect must return true exactly when the case expects cause None. The detail must be
        // empty exactly then too, so every failure carries a detail.
        EXPECT_EQ(s.connect(path, c.password), c.cause == FailureCause::None) << c.file;
        EXPECT_EQ(s.lastFailureCause(), c.cause) << c.file << ": " << s.lastFailureDetail();
        EXPECT_EQ(s.lastFailureDetail().empty(), c.cause == FailureCause::None) << c.file;
    }
}

// Seven refusals run on one session, each leaving Refused and a detail. openRows before any
// connect is refused as well.
TEST_F(StoreSessionFailure, RefusedTextsAndValuesAndASuccessClearsTheCause) {
    StoreSession s;
    EXPECT_FALSE(s.openRows("tbcust"));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::Refused);
    ASSERT_TRUE(s.connect(path_, kDatabasePassword));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::None);
    struct Case {
        const char* what;
        bool (*run)(StoreSession&);
    } cases[] = {
        {"source text outside the language", [](StoreSession& s) { return s.openRows("tbcust where id>1"); }},
        {"unknown table", [](StoreSession& s) { return s.openRows("nosuch"); }},
        {"statement outside the language",
         [](StoreSession& s) { return s.executeStatement("drop table tbcust"); }},
        {"over-long text",
         [](StoreSession& s) {
             // A 51-character text is refused for wang as over-long.
             return s.openRows("tbcust where id=1") && s.writeText("wang", std::string(51, 'x'));
         }},
        {"no such column",
         [](StoreSession& s) { return s.openRows("tbcust where id=1") && s.writeText("nosuch", "x"); }},
        {"AutoNumber column",
         [](StoreSession& s) { return s.openRows("tbcust where id=1") && s.writeText("id", "5"); }},
        {"no current row",
         [](StoreSession& s) { return s.openRows("tbcust where id=-1") && s.writeText("wang", "x"); }},
    };
    // Reopening id=1 after each case does two things: it shows that a success clears both cause
    // and detail, and it gives the next case a fresh current row. That way no case depends on what
    // the one before left behind.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.run(s)) << c.what;
        EXPECT_EQ(s.lastFailureCause(), FailureCause::Refused) << c.what;
        EXPECT_NE(s.lastFailureDetail(), "") << c.what;
        ASSERT_TRUE(s.openRows("tbcust where id=1"));
        EXPECT_EQ(s.lastFailureCause(), FailureCause::None) << c.what;
        EXPECT_EQ(s.lastFailureDetail(), "") << c.what;
    }
    // After all the refusals the session still writes and stores a row.
    ASSERT_TRUE(s.writeText("bs", "fine"));
    ASSERT_TRUE(s.updateRow());
    EXPECT_EQ(s.lastFailureCause(), FailureCause::None);
}

#ifndef _WIN32
// Another program's lock: an open file description of its own holding the
// lock byte the engine uses.
class ForeignLock {
public:
    // F_OFD_SETLK places an open-file-description lock. Such a lock conflicts with other
    // descriptions even inside this same process, so the session sees it as another program's
    // lock; a per-process F_SETLK lock would not conflict. The call never waits. locked_ stays
    // false if either the open or the lock fails.
    ForeignLock(const std::string& path, short type) : fd_(::open(path.c_str(), O_RDWR)) {
        struct flock request {};
        request.l_type = type;
        request.l_whence = SEEK_SET;
        request.l_start = 0x80000000;
        request.l_len = 1;
        locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &request) == 0;
    }
    // Closing the descriptor releases its lock.
    ~ForeignLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// A foreign write lock makes connect fail as InUse, and its detail names the read lock it wanted.
// A foreign read lock still lets connect and writeText succeed, but updateRow and
// executeStatement, which need the write lock, fail as InUse and leave the file unchanged.
TEST_F(StoreSessionFailure, ALockHeldByAnotherProgramIsInUse) {
    {
        ForeignLock writer(path_, F_WRLCK);
        ASSERT_TRUE(writer.locked());
        StoreSession s;
        // The short timeout keeps the wait for the held lock brief before connect gives up.
        s.setLockTimeout(std::chrono::milliseconds(50));
        EXPECT_FALSE(s.connect(path_, kDatabasePassword));
        EXPECT_EQ(s.lastFailureCause(), FailureCause::InUse);
        EXPECT_NE(s.lastFailureDetail().find("read lock"), std::string::npos) << s.lastFailureDetail();
    }
    StoreSession s;
    s.setLockTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(s.connect(path_, kDatabasePassword));
    ASSERT_TRUE(s.openRows("tbcust where id=1"));
    const Bytes before = testing::readFileBytes(path_);
    ForeignLock reader(path_, F_RDLCK);
    ASSERT_TRUE(reader.locked());
    ASSERT_TRUE(s.writeText("bs", "changed"));
    EXPECT_FALSE(s.updateRow());
    EXPECT_EQ(s.lastFailureCause(), FailureCause::InUse);
    EXPECT_NE(s.lastFailureDetail().find("write lock"), std::string::npos) << s.lastFailureDetail();
    EXPECT_FALSE(s.executeStatement("delete * from tbcust where id=1"));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::InUse);
    EXPECT_EQ(testing::readFileBytes(path_), before);
}

TEST_F(StoreSessionFailure, AFifoIsRefusedWithoutWaiting) {
    const std::string fifo = (tmp_ / "fifo.db").string();
    // No writer ever opens this FIFO. The test passes only if connect refuses it by its type
    // instead of blocking on an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StoreSession s;
    EXPECT_FALSE(s.connect(fifo, kDatabasePassword));
    EXPECT_EQ(s.lastFailureCause(), FailureCause::NotRegularFile);
}

// Permissions do not bind the superuser: these run only for other users.
TEST_F(StoreSessionFailure, ReadOnlyFileAndReadOnlyFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: file permissions are not enforced";
    const Bytes before = testing::readFileBytes(path_);
    // IOError serves as a marker when a step before updateRow fails. It matches neither expected
    // cause, so such a failure shows up as a mismatch.
    auto tryWrite = [&] {
        StoreSession s;
        if (!s.connect(path_, kDatabasePassword) || !s.openRows("tbcust where id=1") ||
            !s.writeText("bs", "changed"))
            return FailureCause::IOError;
        EXPECT_FALSE(s.updateRow());
        return s.lastFailureCause();
    };
    fs::permissions(path_, fs::perms::owner_read);
    EXPECT_EQ(tryWrite(), FailureCause::ReadOnlyFile);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    // The file is writable again but its folder is not. updateRow still fails, as ReadOnlyFolder,
    // because a write needs the folder too; the crash test shows a -journal file beside the
    // database.
    fs::permissions(tmp_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(tryWrite(), FailureCause::ReadOnlyFolder);
    // Restoring the folder's permissions lets TempDir remove it. This line runs even when an
    // EXPECT above fails.
    fs::permissions(tmp_.path(), fs::perms::owner_all);
    EXPECT_EQ(testing::readFileBytes(path_), before);
}
#endif

}  // namespace
}  // namespace jet
