// Writing through StoreSession: what each write pass of the program stores,
// the values a column refuses, two sessions of one process, and the lock
// between two processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

#include "create_database.h"
#include "file_lock.h"
#include "query.h"
#include "row_selection.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::Customer;

// Whole-day base for every date in these tests; a fraction added to it is a time of day, so kDay +
// 0.25 is 06:00 on that day.
constexpr double kDay = 41640.0;  // 2014-01-01

// Builds a Customer from a wang and an optional bs, with fixed wang2, time1 and time2, so each
// test varies only the two arguments.
Customer customer(const std::string& wang, const std::string& bs = "") {
    Customer c;
    c.wang = wang;
    c.wang2 = "清风茶舍:小雅";
    // 0.25 of a day is 6 hours, and 3.5 is three days and 12 hours after kDay.
    c.time1 = kDay + 0.25;
    c.time2 = kDay + 3.5;
    c.bs = bs;
    return c;
}

// Each test starts on a newly created database file in its own scratch directory.
class StoreWriteTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body on a file that was never
    // created.
    void SetUp() override { ASSERT_TRUE(createDatabaseFile(path_)); }

    // The stored value of one column of customer `id`, as our engine decodes it.
    Value stored(std::int32_t id, const std::string& column, const std::string& table = "tbcust") {
        Value out;
        // Opens a Database of its own instead of going through a StoreSession, so the check sees
        // the bytes as stored rather than as a session reports them.
        auto db = Database::open(path_, kDatabasePassword);
        EXPECT_TRUE(db);
        // On a failed step the EXPECT has already recorded the failure, and a default Value is
        // returned so the caller's comparison fails too instead of dereferencing an empty result.
        if (!db) return out;
        auto def = (*db)->tableDef(table);
        auto selection = selectRows(**db, *parseQuery(table + " where id=" + std::to_string(id)));
        // Exactly one row must match the id. Zero or several would make the value ambiguous, and
        // the message names the table and id.
        EXPECT_TRUE(selection && selection->rows.size() == 1) << table << " id " << id;
        if (!selection || selection->rows.size() != 1) return out;
        auto row = (*db)->readRow(*def, selection->rows[0]);
        auto view = RowView::parse((**row).bytes, *def);
        // Decodes with the engine's own decoder, so a test can tell a null from an empty text;
        // readText cannot.
        EXPECT_TRUE((*db)->decode(*view, *def->findColumn(column), out));
        return out;
    }

    // Reads through a fresh StoreSession. A failed connect returns a marker string that no
    // expected text equals, so the comparison fails visibly.
    std::string readText(std::int32_t id, const std::string& column) {
        StoreSession s;
        if (!s.connect(path_, kDatabasePassword)) return "<no connection>";
        s.openRows("tbcust where id=" + std::to_string(id));
        return s.readText(column);
    }

    // The constructor argument is true. path_ depends on dir_ and is built after it, because
    // members are initialised in declaration order.
    testing::ScratchDir dir_{true};
    const std::string path_ = dir_.file("tbcust.db");
    StoreSession session_;
};

TEST_F(StoreWriteTest, NewCustomerGetsTheNextIdNoTradeAndListsFirst) {
    std::int32_t first = 0, second = 0, third = 0;
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice"), &first));
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("bob"), &second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // A new customer has no time3 and a yn of 0.
    EXPECT_TRUE(stored(2, "time3").isNull());
    EXPECT_EQ(stored(2, "yn").integer, 0);

    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    // Ordering by id descending puts the newest customer first, so the current row is id 2.
    ASSERT_TRUE(session_.openRows("tbcust where yn=false order by id desc"));
    EXPECT_EQ(session_.rowCount(), 2);
    EXPECT_EQ(session_.readInteger("id"), 2);
    // readDate reports the null time3 as 0.0.
    EXPECT_EQ(session_.readDate("time3"), 0.0);
    session_.disconnect();

    // The number of a deleted row is never given out again.
    ASSERT_TRUE(testing::deleteCustomer(session_, path_, 2));
    // If the freed number 2 had been reused, third would be 2, not 3.
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("carol"), &third));
    EXPECT_EQ(third, 3);
    // checkProblems must report nothing about the file after adds and a delete.
    EXPECT_EQ(testing::checkProblems(path_), "");
}

TEST_F(StoreWriteTest, EmptyTextsStoreNoValue) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice", "")));
    // An empty bs is stored as null but reads back as "" through a session.
    EXPECT_TRUE(stored(1, "bs").isNull());
    EXPECT_EQ(readText(1, "bs"), "");

    // The CRLF inside the setting must survive the round trip unchanged.
    ASSERT_TRUE(testing::saveSetting(session_, path_, 1, "ww_one\r\nww_two"));
    EXPECT_EQ(testing::readSetting(session_, path_, 1), "ww_one\r\nww_two");
    ASSERT_TRUE(testing::saveSetting(session_, path_, 1, ""));
    // Saving "" clears the ww column of the qilu_ww row to null rather than storing an empty text.
    EXPECT_TRUE(stored(1, "ww", "qilu_ww").isNull());
    EXPECT_EQ(testing::readSetting(session_, path_, 1), "");
    // Setting 3 was never saved in this test, yet it reads as "2".
    EXPECT_EQ(testing::readSetting(session_, path_, 3), "2");
}

TEST_F(StoreWriteTest, TradeRevertTradeKeepsThenReplacesTheTradeDate) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    // 10.75 and 20.5 days after kDay are 18:00 on day 10 and 12:00 on day 20, so a kept date and a
    // replaced date differ by value.
    const double firstTrade = kDay + 10.75, secondTrade = kDay + 20.5;
    struct Step {
        const char* what;
        bool trade;
        double date;
        std::int64_t yn;
        double time3;
    } steps[] = {
        {"trade", true, firstTrade, 1, firstTrade},
        {"revert", false, 0, 0, firstTrade},  // the date stays while untraded
        {"trade again", true, secondTrade, 1, secondTrade},
    };
    // The steps run in order on one customer, and each expectation depends on the state the step
    // before it left.
    for (const auto& step : steps) {
        ASSERT_TRUE(step.trade ? testing::registerTrade(session_, path_, 1, step.date)
                               : testing::revertTrade(session_, path_, 1))
            << step.what;
        EXPECT_EQ(stored(1, "yn").integer, step.yn) << step.what;
        // Exact equality: the stored real must be the very double that was written.
        EXPECT_EQ(stored(1, "time3").real, step.time3) << step.what;
    }
}

TEST_F(StoreWriteTest, DatesKeepTheirTimeOfDayExactly) {
    Customer c = customer("alice");
    c.time1 = 41640.123456789;  // 2014-01-01 02:57:46.6...
    c.time2 = -1.25;            // 1899-12-29 06:00
    ASSERT_TRUE(testing::addCustomer(session_, path_, c));
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    ASSERT_TRUE(session_.openRows("tbcust where id=1"));
    // Checked with EXPECT_EQ, not a tolerance, so any rounding of the fraction on the way to the
    // file and back fails. The negative time2 covers a date before day zero.
    EXPECT_EQ(session_.readDate("time1"), c.time1);
    EXPECT_EQ(session_.readDate("time2"), c.time2);
}

// Text 50 holds 50 characters as UTF-16 counts them; a longer text is
// refused by the write itself and nothing of it is stored.
TEST_F(StoreWriteTest, OverlongTextIsRefusedAndNothingBeyondTheSizeIsStored) {
    // Each of these characters is three UTF-8 bytes but one UTF-16 unit, so the 150-byte string
    // counts as 50.
    const std::string chinese50 = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "客";
        return s;
    }();
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {std::string(50, 'a'), true},
        {std::string(51, 'a'), false},
        {chinese50, true},
        {chinese50 + "户", false},
        {std::string(49, 'a') + "\xF0\x9F\x98\x80", false},  // an emoji takes two UTF-16 units: 51
        {std::string(48, 'a') + "\xF0\x9F\x98\x80", true},
    };
    // Each case adds a new row, and the stored wang is then read back by the id the store gave
    // that row.
    for (const auto& c : cases) {
        ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
        // No row has id 0, because ids start at 1, so this opens an empty row set to add to.
        ASSERT_TRUE(session_.openRows("tbcust where id=0"));
        ASSERT_TRUE(session_.addRow());
        // A refused writeText returns false, but the row itself is still stored with wang2.
        EXPECT_EQ(session_.writeText("wang", c.text), c.accepted) << c.text;
        EXPECT_TRUE(session_.writeText("wang2", "shop"));
        ASSERT_TRUE(session_.updateRow());
        const std::int32_t id = session_.readInteger("id");
        session_.disconnect();
        // A refused text must leave the column empty, not cut down to its first 50 units.
        EXPECT_EQ(readText(id, "wang"), c.accepted ? c.text : "") << c.text;
    }
    EXPECT_EQ(testing::checkProblems(path_), "");
}

TEST_F(StoreWriteTest, ApostropheInATextLiteralIsDoubled) {
    Customer c = customer("o'neil");
    std::int32_t id = 0;
    ASSERT_TRUE(testing::addCustomer(session_, path_, c, &id));
    // The second add is refused only if the duplicate search matched the stored name, apostrophe
    // included.
    EXPECT_FALSE(testing::addCustomer(session_, path_, c)) << "the duplicate check must find the first one";
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    // A single quote inside a quoted literal is written as two quotes.
    ASSERT_TRUE(session_.openRows("tbcust where wang='o''neil'"));
    EXPECT_EQ(session_.rowCount(), 1);
    EXPECT_FALSE(session_.openRows("tbcust where wang='o'neil'"))
        << "an undoubled apostrophe is not a literal";
    // After a failed openRows, rowCount is -1 rather than 0, which sets apart "no row set" from
    // "no rows".
    EXPECT_EQ(session_.rowCount(), -1);
}

TEST_F(StoreWriteTest, WritesWithoutACurrentRowOrToTheWrongColumnAreRefused) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    // Snapshot of the file's bytes. Every refused call below must leave them identical.
    const Bytes before = testing::readFileBytes(path_);
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    // addRow needs an open row set; a connection alone is not enough.
    EXPECT_FALSE(session_.addRow()) << "no row set";
    EXPECT_FALSE(session_.writeText("wang", "x"));

    ASSERT_TRUE(session_.openRows("tbcust where id=99"));  // the customer was deleted meanwhile
    // An empty row set has no current row, so every write and the update are refused.
    EXPECT_FALSE(session_.writeText("wang", "x"));
    EXPECT_FALSE(session_.writeFlag("yn", true));
    EXPECT_FALSE(session_.writeDate("time3", kDay));
    EXPECT_FALSE(session_.updateRow());

    ASSERT_TRUE(session_.openRows("tbcust where id=1"));
    // The refusals go by column: an unknown name, the AutoNumber id, a flag into text, text into a
    // flag, a NaN date, and a date into text.
    EXPECT_FALSE(session_.writeText("nosuchcolumn", "x"));
    EXPECT_FALSE(session_.writeText("id", "7")) << "the AutoNumber is the store's";
    EXPECT_FALSE(session_.writeFlag("wang", true));
    EXPECT_FALSE(session_.writeText("yn", "1"));
    EXPECT_FALSE(session_.writeDate("time1", std::nan("")));
    EXPECT_FALSE(session_.writeDate("bs", kDay));
    EXPECT_TRUE(session_.updateRow()) << "nothing pending on an existing row: nothing to store";
    session_.disconnect();
    EXPECT_EQ(testing::readFileBytes(path_), before);

    // After disconnect, both openRows and executeStatement fail.
    ASSERT_FALSE(session_.openRows("tbcust")) << "not connected";
    EXPECT_FALSE(session_.executeStatement("delete * from tbcust where id=1"));
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    // The refused deletes are one with no where clause, an unknown table, an unknown column, and
    // one on MSysObjects.
    for (const char* bad :
         {"delete * from tbcust", "delete * from nosuchtable where id=1",
          "delete * from tbcust where nosuchcolumn=1", "delete * from MSysObjects where Id=2"})
        EXPECT_FALSE(session_.executeStatement(bad)) << bad;
    EXPECT_EQ(testing::readFileBytes(path_), before);
}

TEST_F(StoreWriteTest, DeletingARowThatIsGoneChangesNothing) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    ASSERT_TRUE(testing::deleteCustomer(session_, path_, 1));
    const Bytes before = testing::readFileBytes(path_);
    // A repeat delete of id 1 and a delete of an id never used both report success.
    EXPECT_TRUE(testing::deleteCustomer(session_, path_, 1));
    EXPECT_TRUE(testing::deleteCustomer(session_, path_, 12345));
    EXPECT_EQ(testing::readFileBytes(path_), before);
    // No -journal file may be left next to the database by these no-op deletes.
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
}

// Memo values in the row, in one LVAL row and in chains of LVAL rows, growing
// and shrinking in place on the same customer; replaced values give their
// space back, so the file stops growing.
TEST_F(StoreWriteTest, MemoValuesOfEveryLengthRoundTrip) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    // Adjacent pairs such as 32/33 and 2038/2039 probe neighbouring lengths. The 0 between the two
    // 20000s, followed by 5, makes the value shrink and grow again on the same row.
    const std::size_t lengths[] = {1, 32, 33, 2038, 2039, 4000, 20000, 0, 20000, 5, 12000};
    std::uintmax_t sizeAfterFirstRound = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t n : lengths) {
            std::string memo;
            for (std::size_t i = 0; i < n; ++i)
                memo += (i % 3 == 0) ? "备" : std::string(1, static_cast<char>('a' + i % 26));
            ASSERT_TRUE(testing::modifyCustomer(session_, path_, 1, customer("alice", memo))) << n;
            ASSERT_EQ(readText(1, "bs"), memo) << "length " << n;
        }
        // The size is taken after round 0. Rounds 1 and 2 repeat the same lengths, so any space
        // that was not reused would show as growth.
        if (round == 0) sizeAfterFirstRound = fs::file_size(path_);
    }
    EXPECT_EQ(fs::file_size(path_), sizeAfterFirstRound) << "replaced long values must give their space back";
    EXPECT_EQ(testing::checkProblems(path_), "");
}

// One window keeps a connection, even a row set, open while another window
// of the same program writes: the write is not held up by the first window's
// lock, and both see the latest data afterwards.
TEST_F(StoreWriteTest, TwoSessionsOfOneProcessSeeTheLatestData) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    StoreSession editor, accounts;
    // A short lock timeout makes any wait on the other session's lock fail fast instead of
    // stalling the test.
    editor.setLockTimeout(std::chrono::milliseconds(200));
    accounts.setLockTimeout(std::chrono::milliseconds(200));

    // editor stays connected while accounts adds bob.
    ASSERT_TRUE(editor.connect(path_, kDatabasePassword));
    ASSERT_TRUE(testing::addCustomer(accounts, path_, customer("bob")));
    ASSERT_TRUE(editor.openRows("tbcust order by id desc"));
    // A row set opened after the add sees both customers, newest first.
    EXPECT_EQ(editor.rowCount(), 2);
    EXPECT_EQ(editor.readText("wang"), "bob");

    // The editor's row set stays open (a duplicate message returned early).
    ASSERT_TRUE(editor.openRows("tbcust where id=1"));
    EXPECT_EQ(editor.readText("wang"), "alice");
    ASSERT_TRUE(testing::saveSetting(accounts, path_, 1, "shop_a"));
    ASSERT_TRUE(testing::modifyCustomer(accounts, path_, 1, customer("alice2")));
    // The row set was opened before the modify, yet the read returns the new wang.
    EXPECT_EQ(editor.readText("wang"), "alice2") << "a read after another session's write sees it";
    EXPECT_EQ(testing::readSetting(editor, path_, 1), "shop_a");
}

// Two seats that both found the customer missing: the one that stores
// second is refused, since the search is made again under the write lock.
TEST_F(StoreWriteTest, ACustomerAddedMeanwhileForTheSameAccountIsNotAddedTwice) {
    StoreSession other;
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    ASSERT_TRUE(session_.openRows("tbcust where wang='alice'"));
    ASSERT_EQ(session_.rowCount(), 0);
    // Another session adds alice between this session's search and its add.
    ASSERT_TRUE(testing::addCustomer(other, path_, customer("alice")));
    const auto addAlice = [&](const std::string& account) {
        return session_.addRow() && session_.writeText("wang", "ALICE") && session_.writeText("wang2", account) &&
               session_.updateRow();
    };
    // Refused as Duplicate: "ALICE" with the same wang2 matches the stored "alice" despite the
    // case difference.
    EXPECT_FALSE(addAlice("清风茶舍:小雅"));
    EXPECT_EQ(session_.lastFailureCause(), FailureCause::Duplicate) << session_.lastFailureDetail();
    // The same wang with a different wang2 is accepted as a separate customer.
    EXPECT_TRUE(addAlice("清风茶舍:售后")) << "another account of ours is another customer";
    session_.disconnect();
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    ASSERT_TRUE(session_.openRows("tbcust where wang='alice'"));
    // Both rows match wang='alice', so this where comparison also ignores case.
    EXPECT_EQ(session_.rowCount(), 2);
}

TEST_F(StoreWriteTest, RowChangedOrDeletedByAnotherSessionIsNotOverwritten) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    StoreSession other;
    // Two rounds on the same row: the other session first modifies it, then deletes it.
    for (const bool deleteIt : {false, true}) {
        ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
        ASSERT_TRUE(session_.openRows("tbcust where id=1"));
        ASSERT_TRUE(session_.writeText("bs", "mine"));  // the edit begins here
        if (deleteIt) {
            ASSERT_TRUE(testing::deleteCustomer(other, path_, 1));
        } else {
            ASSERT_TRUE(testing::modifyCustomer(other, path_, 1, customer("alice", "theirs")));
        }
        // The update is refused because the row no longer matches what this session read.
        EXPECT_FALSE(session_.updateRow());
        EXPECT_EQ(session_.lastFailureCause(), deleteIt ? FailureCause::Missing : FailureCause::Changed)
            << session_.lastFailureDetail();
        session_.disconnect();
        if (!deleteIt) {
            // The other session's bs stays; nothing of "mine" was written.
            EXPECT_EQ(readText(1, "bs"), "theirs");
        }
    }
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    ASSERT_TRUE(session_.openRows("tbcust"));
    EXPECT_EQ(session_.rowCount(), 0) << "a deleted row must not come back";
}

// A pass reads a customer, checks it and deletes it by id: a change another
// session stored in between stops the delete, as it stops an update; a
// delete of rows not just read, or of the row read and left alone, is done.
TEST_F(StoreWriteTest, DeletingTheRowJustReadDeletesItOnlyAsRead) {
    StoreSession other;
    enum class Meanwhile { Nothing, Changed, Grown, Deleted };
    const struct {
        Meanwhile meanwhile;
        bool deleted;
        FailureCause cause;
    } cases[] = {
        {Meanwhile::Nothing, true, FailureCause::None},
        {Meanwhile::Changed, false, FailureCause::Changed},
        {Meanwhile::Grown, false, FailureCause::Changed},
        {Meanwhile::Deleted, false, FailureCause::Missing},
    };
    // Every case adds one customer, so case k works on id k+1. Rows that a refused delete leaves
    // behind still use up their numbers.
    std::int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.meanwhile));
        const std::string name = "buyer" + std::to_string(static_cast<int>(c.meanwhile));
        ASSERT_TRUE(testing::addCustomer(session_, path_, customer(name)));
        ++id;
        ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
        ASSERT_TRUE(session_.openRows("tbcust where id=" + std::to_string(id)));
        ASSERT_EQ(session_.readText("wang"), name);
        // Closing the row set does not drop the read: the delete below is still checked against
        // the row as it was read.
        session_.closeRows();
        switch (c.meanwhile) {
            case Meanwhile::Nothing:
                break;
            case Meanwhile::Changed:
                ASSERT_TRUE(testing::modifyCustomer(other, path_, id, customer(name, "theirs")));
                break;
            case Meanwhile::Grown:
                // Grown replaces bs with 3000 characters, which changes the row's length as well
                // as its content.
                ASSERT_TRUE(
                    testing::modifyCustomer(other, path_, id, customer(name, std::string(3000, 'x'))));
                break;
            case Meanwhile::Deleted:
                ASSERT_TRUE(testing::deleteCustomer(other, path_, id));
                break;
        }
        EXPECT_EQ(session_.executeStatement("delete * from tbcust where id=" + std::to_string(id)),
                  c.deleted);
        EXPECT_EQ(session_.lastFailureCause(), c.cause) << session_.lastFailureDetail();
        // Deleting what is gone stays harmless.
        if (c.deleted) {
            EXPECT_TRUE(session_.executeStatement("delete * from tbcust where id=" + std::to_string(id)));
        }
        ASSERT_TRUE(session_.openRows("tbcust where id=" + std::to_string(id)));
        // Only a refused Changed case leaves the row in place. Nothing and Deleted both end with
        // no row.
        EXPECT_EQ(session_.rowCount(), c.cause == FailureCause::Changed ? 1 : 0);
        session_.disconnect();
    }
    // Rows not just read go as asked, changed or not.
    ASSERT_TRUE(session_.connect(path_, kDatabasePassword));
    // The row read is id 3, buyer2. The other session then changes id 2, whose wang is already
    // buyer1, by giving it a bs of "again".
    ASSERT_TRUE(session_.openRows("tbcust where id=3"));
    ASSERT_EQ(session_.readText("wang"), "buyer2");
    ASSERT_TRUE(testing::modifyCustomer(other, path_, 2, customer("buyer1", "again")));
    session_.closeRows();
    // The delete targets id 2, not the row just read, so it goes ahead despite the change.
    EXPECT_TRUE(session_.executeStatement("delete * from tbcust where wang='buyer1'"))
        << session_.lastFailureDetail();
    ASSERT_TRUE(session_.openRows("tbcust where wang='buyer1'"));
    EXPECT_EQ(session_.rowCount(), 0);
}

#ifndef _WIN32
// Another program holds the lock: a pass waits at most the lock timeout,
// then fails without touching the file; afterwards it goes through.
TEST_F(StoreWriteTest, AnotherProcessHoldingTheLockMakesPassesFail) {
    ASSERT_TRUE(testing::addCustomer(session_, path_, customer("alice")));
    for (const LockMode held : {LockMode::Shared, LockMode::Exclusive}) {
        // The pipe lets the child report whether it got the lock, so the parent tests only against
        // a lock that is really held.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto lock = openOsFileLock(path_);
            // The child takes the lock in this round's mode and writes 'y' or 'n' to the pipe.
            const bool locked = lock && (*lock)->set(held, std::chrono::milliseconds(1000));
            const char byte = locked ? 'y' : 'n';
            (void)!write(ready[1], &byte, 1);
            std::this_thread::sleep_for(std::chrono::seconds(30));  // until killed
            // _exit ends the child without running gtest's teardown or the parent's atexit
            // handlers.
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(byte, 'y');
        const Bytes before = testing::readFileBytes(path_);
        session_.setLockTimeout(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        // With a 300 ms timeout the pass must fail, and well within the 3 s bound checked next.
        EXPECT_FALSE(testing::modifyCustomer(session_, path_, 1, customer("blocked")));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_FALSE(testing::deleteCustomer(session_, path_, 1));
        // Only while the lock is held exclusively is reading expected to fail too, either at
        // connect or at openRows.
        if (held == LockMode::Exclusive) {
            ASSERT_TRUE(session_.connect(path_, kDatabasePassword) == false || !session_.openRows("tbcust"))
                << "reading waits for a writer too";
            session_.disconnect();
        }
        // Every failed pass left the file byte for byte as it was.
        EXPECT_EQ(testing::readFileBytes(path_), before);
        // Killing the child ends its hold on the lock, and waitpid reaps it before the next round.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        // Once the holder is gone, the same kind of pass goes through.
        EXPECT_TRUE(testing::modifyCustomer(session_, path_, 1, customer("free again")));
    }
}
#endif

}  // namespace
}  // namespace jet
