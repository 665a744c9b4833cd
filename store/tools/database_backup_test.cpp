// Whole-file copies: the copy holds the committed state and opens; failures
// leave neither a target nor a stray temporary file; a backup that fails the
// full check gets the damaged name; a restore replaces the file only with a
// backup that opens and never under a pending journal, and the piece of one
// killed midway is removed later unless a restore is running.
#include "database_backup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "create_database.h"
#include "database.h"
#include "journal.h"
#include "os_lock.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::Customer;
using testing::TempDir;

// Reads the whole file into a string so tests can compare files byte for byte. A file that cannot
// be opened reads as an empty string.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file so that it holds exactly `bytes`. The temporary stream flushes and
// closes at the end of the statement.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class DatabaseBackupTest : public ::testing::Test {
protected:
    // Each test starts from a fresh database holding three customers; the counts of 3, and of 4
    // after one more add, depend on this.
    void SetUp() override {
        ASSERT_TRUE(createDatabaseFile(db_.string()));
        StoreSession s;
        for (const char* wang : {"lily19990527", "tb_buyer", "小雅"})
            ASSERT_TRUE(testing::addCustomer(
                s, db_.string(), Customer{wang, "清风茶舍", "remark", 41000.5, 41001.0, false, {}}));
    }

    // Nothing but `expected` in the folder.
    void expectFolderHolds(std::vector<std::string> expected) {
        // Sorting both lists makes the comparison ignore directory order. Any leftover, such as a
        // .part piece or a journal, shows up as an extra name.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    // The file with its tbcust definition claiming one row more than it
    // holds: it opens and lists its customers, and only the full check sees it.
    std::string withWrongRowCount() {
        // The bytes are taken before the database is opened, and only this string is edited, so
        // db_ itself is never changed.
        std::string bytes = fileBytes(db_);
        auto db = Database::open(db_.string(), kDatabasePassword);
        EXPECT_TRUE(db);
        auto def = (*db)->tableDef("tbcust");
        EXPECT_TRUE(def);
        // Picks a byte at a fixed offset inside the table's first page. Going through uint8_t
        // makes the increment wrap 255 to 0 instead of depending on the sign of char.
        const std::size_t at = std::size_t(def->firstPage) * kPageSize + 16;
        bytes[at] = char(std::uint8_t(bytes[at]) + 1);
        return bytes;
    }

    // dir_ is declared before db_, so it is constructed first and db_'s initializer can use it.
    TempDir dir_;
    fs::path db_ = dir_ / "tbcust.db";
};

TEST_F(DatabaseBackupTest, CopyHoldsTheFileAndCountsItsCustomers) {
    const fs::path target = dir_ / "copy.db";
    Status copied = copyDatabaseConsistently(db_.string(), target.string(), kDatabasePassword);
    ASSERT_TRUE(copied) << copied.toString();
    EXPECT_EQ(*countCustomers(target.string(), kDatabasePassword), 3);
    EXPECT_EQ(fileBytes(target), fileBytes(db_));
    expectFolderHolds({"tbcust.db", "copy.db"});
}

// The existing target is refused with InvalidArgument before the source is read, and its content
// is untouched.
TEST_F(DatabaseBackupTest, CopyNeverReplacesAnExistingFile) {
    const fs::path target = dir_ / "copy.db";
    writeBytes(target, "an older backup");
    EXPECT_EQ(copyDatabaseConsistently(db_.string(), target.string(), kDatabasePassword).kind(),
              Status::Kind::InvalidArgument);
    EXPECT_EQ(fileBytes(target), "an older backup");
}

// Each case runs in its own folder, so the fixture's database never takes part.
TEST_F(DatabaseBackupTest, SourcesThatDoNotOpenLeaveNoCopy) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: no source file at all
        const char* password;
    };
    const std::string good = fileBytes(db_);
    const std::vector<Case> cases = {
        {"missing", "", kDatabasePassword},
        {"not a database", std::string(8192, 'x'), kDatabasePassword},
        {"truncated", good.substr(0, 4096 + 100), kDatabasePassword},
        {"another password", good, "wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / "tbcust.db";
        // Empty bytes mean the source file is never written, so the copy fails at the existence
        // check with NotFound.
        if (!c.bytes.empty()) writeBytes(source, c.bytes);
        const fs::path target = dir / "copy.db";
        // Only failure is checked, whatever its kind. Each case must also leave no target, no
        // piece and an unchanged source.
        EXPECT_FALSE(copyDatabaseConsistently(source.string(), target.string(), c.password));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
        if (!c.bytes.empty()) {
            EXPECT_EQ(fileBytes(source), c.bytes);
        }
    }
}

// Writing the .part file fails because its folder does not exist. The copy reports failure instead
// of creating the folder.
TEST_F(DatabaseBackupTest, CopyFailsCleanlyWhenTheFolderCannotBeWritten) {
    const fs::path target = dir_ / "no such folder" / "copy.db";
    EXPECT_FALSE(copyDatabaseConsistently(db_.string(), target.string(), kDatabasePassword));
    EXPECT_FALSE(fs::exists(target));
}

// Another program in the middle of a write holds the exclusive lock: the copy
// waits for it, then gives up rather than copy a half-written change.
TEST_F(DatabaseBackupTest, CopyWaitsForAWriterAndGivesUp) {
    // Locks belong to a process, so a forked child stands in for another program. The pipe makes
    // the parent wait until the child really holds the exclusive lock before it tries to copy.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        auto handle = oslock::open(db_.string());
        const bool locked =
            handle && oslock::tryLock(*handle, LockMode::Exclusive) == oslock::LockResult::Locked;
        const char answer = locked ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // The child keeps the lock until the parent kills it. _exit skips the test framework's
        // teardown, which the child inherited from the parent.
        sleep(10);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    const fs::path target = dir_ / "copy.db";
    const Status copied = copyDatabaseConsistently(db_.string(), target.string(), kDatabasePassword);
    // The child is killed and reaped right after the copy returns, so its lock is released before
    // the retry below.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(copied.kind(), Status::Kind::Busy) << copied.toString();
    EXPECT_FALSE(fs::exists(target));
    // Once the writer is gone the copy is made.
    EXPECT_TRUE(copyDatabaseConsistently(db_.string(), target.string(), kDatabasePassword));
}

TEST_F(DatabaseBackupTest, CheckedCopyOfADamagedFileGetsTheDamagedName) {
    struct Case {
        const char* name;
        bool damaged;
    };
    for (const Case& c : {Case{"sound", false}, Case{"row count wrong", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / "tbcust.db";
        // withWrongRowCount reads db_, not this source, so both cases start from the same
        // three-customer file.
        const std::string bytes = c.damaged ? withWrongRowCount() : fileBytes(db_);
        writeBytes(source, bytes);
        const fs::path good = dir / "good.db";
        const fs::path damaged = dir / "damaged.db";
        auto copy = copyAndCheckDatabase(source.string(), good.string(), damaged.string(), kDatabasePassword);
        ASSERT_TRUE(copy) << copy.status().toString();
        EXPECT_EQ(copy->sound, !c.damaged);
        EXPECT_EQ(copy->problems.empty(), !c.damaged);
        const fs::path kept = c.damaged ? damaged : good;
        EXPECT_EQ(fileBytes(kept), bytes);
        EXPECT_FALSE(fs::exists(c.damaged ? good : damaged));
        // The piece is always named after the good target, whichever name the copy ends under, so
        // this one check covers both outcomes.
        EXPECT_FALSE(fs::exists(good.string() + ".part"));
        EXPECT_EQ(fileBytes(source), bytes);
    }
}

TEST_F(DatabaseBackupTest, CheckedCopyReplacesNeitherName) {
    const fs::path good = dir_ / "good.db";
    const fs::path damaged = dir_ / "damaged.db";
    // Each name is taken in turn and removed afterwards, so each round has exactly one name
    // already in use.
    for (const fs::path& taken : {good, damaged}) {
        SCOPED_TRACE(taken.filename().string());
        writeBytes(taken, "an older copy");
        auto copy = copyAndCheckDatabase(db_.string(), good.string(), damaged.string(), kDatabasePassword);
        EXPECT_EQ(copy.status().kind(), Status::Kind::InvalidArgument);
        EXPECT_EQ(fileBytes(taken), "an older copy");
        fs::remove(taken);
    }
    expectFolderHolds({"tbcust.db"});
}

TEST_F(DatabaseBackupTest, PieceOfAKilledRestoreIsRemovedUnlessARestoreRuns) {
    const std::string before = fileBytes(db_);
    // The piece sits beside an existing target. This makes removeInterruptedReplacement go down
    // its path that takes the lock, rather than deleting the piece at once.
    const fs::path part = partialCopyPathFor(db_.string());
    writeBytes(part, "half of a backup");
    {
        SCOPED_TRACE("another program is restoring");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t restorer = fork();
        ASSERT_GE(restorer, 0);
        if (restorer == 0) {
            auto handle = oslock::open(db_.string());
            const bool locked =
                handle && oslock::tryLock(*handle, LockMode::Exclusive) == oslock::LockResult::Locked;
            const char answer = locked ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            sleep(10);
            _exit(0);
        }
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        // The child holds the exclusive lock, so the 200 ms attempt fails, Busy is returned and
        // the piece stays.
        const Status removed = removeInterruptedReplacement(db_.string());
        kill(restorer, SIGKILL);
        waitpid(restorer, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        // Checked only after the child is reaped, so a failed assertion cannot leave it holding
        // the lock.
        ASSERT_EQ(answer, 'y');
        EXPECT_EQ(removed.kind(), Status::Kind::Busy) << removed.toString();
        EXPECT_EQ(fileBytes(part), "half of a backup");
    }
    // With the lock free, the piece is removed under the exclusive lock. A second call finds no
    // piece and returns Ok.
    EXPECT_TRUE(removeInterruptedReplacement(db_.string()));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(removeInterruptedReplacement(db_.string()));  // nothing left: fine
    EXPECT_EQ(fileBytes(db_), before);
    expectFolderHolds({"tbcust.db"});
}

TEST_F(DatabaseBackupTest, RestorePutsTheBackupInPlace) {
    const fs::path backup = dir_ / "backup.db";
    ASSERT_TRUE(copyDatabaseConsistently(db_.string(), backup.string(), kDatabasePassword));
    StoreSession s;
    ASSERT_TRUE(testing::addCustomer(s, db_.string(),
                                     Customer{"later", "清风茶舍", "", 41002.0, 41002.0, false, {}}));
    // Ensures the restore has something to undo; the later customer is in db_ but not in the
    // backup.
    ASSERT_NE(fileBytes(db_), fileBytes(backup));

    Status restored = replaceDatabase(backup.string(), db_.string(), kDatabasePassword);
    ASSERT_TRUE(restored) << restored.toString();
    EXPECT_EQ(fileBytes(db_), fileBytes(backup));
    // The fourth customer added after the backup is gone again.
    EXPECT_EQ(*countCustomers(db_.string(), kDatabasePassword), 3);
    // The restored file takes writes like any other.
    EXPECT_TRUE(testing::addCustomer(s, db_.string(),
                                     Customer{"after", "清风茶舍", "", 41003.0, 41003.0, false, {}}));
    EXPECT_EQ(*countCustomers(db_.string(), kDatabasePassword), 4);
    expectFolderHolds({"tbcust.db", "backup.db"});
}

TEST_F(DatabaseBackupTest, RestoreRefusesAndLeavesTheFileAlone) {
    const std::string before = fileBytes(db_);
    {
        SCOPED_TRACE("a backup that does not open");
        const fs::path backup = dir_ / "damaged.db";
        writeBytes(backup, std::string(8192, 'x'));
        // The backup fails to open before the target's lock is even requested, so db_ is never
        // touched.
        EXPECT_FALSE(replaceDatabase(backup.string(), db_.string(), kDatabasePassword));
        EXPECT_EQ(fileBytes(db_), before);
        fs::remove(backup);
    }
    {
        SCOPED_TRACE("a journal still waiting for its rollback");
        const fs::path backup = dir_ / "backup.db";
        ASSERT_TRUE(copyDatabaseConsistently(db_.string(), backup.string(), kDatabasePassword));
        // Any file at the journal path that opens for reading counts as pending, whatever it
        // holds. The restore then answers Busy under the lock without writing a .part piece.
        writeBytes(journalPathFor(db_.string()), "journal of an interrupted change");
        EXPECT_EQ(replaceDatabase(backup.string(), db_.string(), kDatabasePassword).kind(),
                  Status::Kind::Busy);
        EXPECT_EQ(fileBytes(db_), before);
        // Removed so that the folder check sees only the database.
        fs::remove(journalPathFor(db_.string()));
        fs::remove(backup);
    }
    expectFolderHolds({"tbcust.db"});
}

}  // namespace
}  // namespace jet
