/*
 * Tests the change watch against a live server: each test builds a ServerChangeWatch on the test
 * database, makes changes through separate SQL commits, and polls the watch the way a window's
 * timer would. Answers are read through three polling helpers: a count of answers within a span,
 * the first answer, and a wait for listening that also checks the first LISTEN reports nothing.
 * The cases cover merging a burst into one answer, naming customers versus asking for the whole
 * list, recovery after the backend is ended, and an unreachable address that must never block.
 */
#include "change_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "server_session.h"
#include "test_server_support.h"

namespace pgstore {
namespace {

using namespace std::chrono_literals;
using testing::ServerTest;

// Each test starts from tables and triggers that ServerSession's first connect creates, so
// notifications come from the same triggers the program uses.
class ChangeListenerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skipped or failed base setup leaves no server to connect to, so the session step is
        // not attempted.
        if (IsSkipped() || HasFatalFailure()) return;
        // The first connect makes the tables and their triggers.
        ServerSession s;
        ASSERT_TRUE(s.connect(address(), {})) << s.lastFailureDetail();
        s.disconnect();
    }

    // Polls as a window's timer would; how many polls answered something
    // within `span`, stopping at the first when `untilFirst`.
    static int reloadsWithin(jet::ChangeWatch& watch, std::chrono::milliseconds span,
                             bool untilFirst = false) {
        // A poll that returns nothing does not count; with `untilFirst` the result is at most 1.
        int reloads = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            if (watch.poll().any()) {
                ++reloads;
                if (untilFirst) break;
            }
            // A 10 ms pause between polls lets notifications arrive; a 300 ms span therefore makes
            // about 30 polls.
            std::this_thread::sleep_for(10ms);
        }
        return reloads;
    }
    // The first answer within `span` (none: nothing changed).
    static jet::ListChanges firstAnswer(jet::ChangeWatch& watch, std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            jet::ListChanges changes = watch.poll();
            if (changes.any()) return changes;
            std::this_thread::sleep_for(10ms);
        }
        // A default ListChanges means nothing was reported before the deadline.
        return {};
    }
    static bool waitListening(jet::ChangeWatch& watch, std::chrono::milliseconds span = 5s) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (!watch.listening() && std::chrono::steady_clock::now() < end) {
            // The watch was just made, and its first LISTEN must report nothing, so any answer
            // while waiting fails the test.
            EXPECT_FALSE(watch.poll().any()) << "the first LISTEN has nothing to catch up on";
            std::this_thread::sleep_for(10ms);
        }
        return watch.listening();
    }
};

std::vector<std::int32_t> sorted(std::vector<std::int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::int32_t> idsFrom(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> ids;
    for (std::int32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

TEST_F(ChangeListenerTest, CommittedChangesAnswerOnceForABurst) {
    ServerChangeWatch watch(address());
    ASSERT_TRUE(waitListening(watch));
    EXPECT_GE(watch.socket(), 0);
    // With nothing committed, about 30 polls over 300 ms must all come back empty.
    EXPECT_EQ(reloadsWithin(watch, 300ms), 0) << "nothing changed yet";

    // An uncommitted change says nothing; its commit does.
    ASSERT_EQ(sql("begin; insert into tbcust (id, wang, wang2) values (5, 'buyer', 'shop'); "
                  "select pg_sleep(0.3); commit"),
              "");
    // The transaction sleeps 0.3 s before commit; the watch reports customer 5 only after that
    // commit, well within 1 s.
    const jet::ListChanges added = firstAnswer(watch, 1s);
    EXPECT_FALSE(added.everything);
    EXPECT_EQ(added.customers, std::vector<std::int32_t>{5});

    // Fifty commits read in one poll are one answer, naming the customer once.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(sql("update tbcust set bs = '" + std::to_string(i) + "'"), "");
    // The 200 ms pause lets all fifty notifications reach the socket, so the single poll that
    // follows reads every one of them.
    std::this_thread::sleep_for(200ms);
    const jet::ListChanges burst = watch.poll();
    EXPECT_FALSE(burst.everything);
    // Each update has no where clause but only customer 5 exists, so fifty notifications all
    // naming 5 reduce to one id.
    EXPECT_EQ(burst.customers, std::vector<std::int32_t>{5});
    // Nothing is left over after the merged answer; a stray second answer would mean the burst was
    // split across polls.
    EXPECT_EQ(reloadsWithin(watch, 300ms), 0);

    // A rolled-back change is never announced.
    ASSERT_EQ(sql("begin; delete from tbcust; rollback"), "");
    EXPECT_EQ(reloadsWithin(watch, 300ms), 0);
}

// What each kind of change tells a listening seat: the customers it names,
// the whole list, or nothing. The cases run in order on one database that
// starts with customers 1 to 5 and 1001 to 1300, and plans for 1 and 2.
TEST_F(ChangeListenerTest, ChangesNameTheirCustomersOrTheWholeList) {
    ASSERT_EQ(sql("insert into tbcust (id, wang, wang2) select g, 'buyer' || g, 'shop' "
                  "from generate_series(1, 5) g union all select g, 'many' || g, 'shop' "
                  "from generate_series(1001, 1300) g; "
                  "insert into qilu_plan (custid, plantime) values (1, now()), (2, now())"),
              "");
    // One case is a set of commits and the answer they should produce: everything set, or exactly
    // the listed customer ids.
    struct Case {
        const char* what;
        std::vector<std::string> commits;  // each its own transaction
        bool everything;
        std::vector<std::int32_t> customers;
    };
    // Order matters: later cases see earlier changes, e.g. customer 4 is now 8 and customer 1's
    // plan now belongs to 2. The triggers name up to 200 ids in one notification; 201 or more
    // become the whole list.
    const std::vector<Case> cases = {
        {"insert one customer",
         {"insert into tbcust (id, wang, wang2) values (7, 'new', 'shop')"},
         false,
         {7}},
        {"update one customer", {"update tbcust set bs = 'x' where id = 2"}, false, {2}},
        {"delete one customer", {"delete from tbcust where id = 3"}, false, {3}},
        {"a customer's id changed", {"update tbcust set id = 8 where id = 4"}, false, {4, 8}},
        {"insert a plan", {"insert into qilu_plan (custid, plantime) values (5, now())"}, false, {5}},
        {"a plan moved to another customer",
         {"update qilu_plan set custid = 2 where custid = 1"},
         false,
         {1, 2}},
        {"delete a plan", {"delete from qilu_plan where custid = 5"}, false, {5}},
        {"a plan of no customer", {"insert into qilu_plan (custid) values (null)"}, true, {}},
        {"200 customers in one statement",
         {"update tbcust set bs = '200' where id between 1001 and 1200"},
         false,
         idsFrom(1001, 1200)},
        {"201 customers in one statement",
         {"update tbcust set bs = '201' where id between 1001 and 1201"},
         true,
         {}},
        {"300 deleted in one statement", {"delete from tbcust where id > 1000"}, true, {}},
        {"the settings", {"update qilu_ww set ww = '5' where id = 3"}, true, {}},
        {"an update matching no customer", {"update tbcust set bs = 'none' where id = -5"}, false, {}},
        {"a delete matching no plan", {"delete from qilu_plan where custid = -5"}, false, {}},
        {"an update matching no settings row", {"update qilu_ww set ww = 'x' where id = -5"}, false, {}},
        {"two commits read in one poll",
         {"insert into tbcust (id, wang, wang2) values (9, 'late', 'shop')",
          "update tbcust set bs = 'y' where id = 1"},
         false,
         {1, 9}},
        {"one commit of several statements",
         {"begin; update tbcust set bs = 'z' where id = 1; delete from qilu_plan where custid = 2; commit"},
         false,
         {1, 2}},
        {"plans truncated", {"truncate qilu_plan"}, true, {}},
        {"customers truncated", {"truncate tbcust"}, true, {}},
        // What no trigger of this version sends is read as "the whole list".
        {"ids of a customer named twice",
         {"select pg_notify('qilu_changes', 'qilu_plan:-4,2147483647,-4')"},
         false,
         {-4, 2147483647}},
        {"a bare table", {"select pg_notify('qilu_changes', 'tbcust')"}, true, {}},
        {"an id out of range", {"select pg_notify('qilu_changes', 'tbcust:1,2147483648')"}, true, {}},
        {"no ids", {"select pg_notify('qilu_changes', 'tbcust:')"}, true, {}},
        {"an empty id", {"select pg_notify('qilu_changes', 'tbcust:1,,2')"}, true, {}},
        {"an id not a number", {"select pg_notify('qilu_changes', 'tbcust:1,2x')"}, true, {}},
        {"another table", {"select pg_notify('qilu_changes', 'orders:1')"}, true, {}},
    };
    ServerChangeWatch watch(address());
    ASSERT_TRUE(waitListening(watch));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each string goes to `sql` on its own, so every element of `commits` is a separate
        // transaction and a separate notification.
        for (const std::string& commit : c.commits) ASSERT_EQ(sql(commit), "");
        // Every commit is in before the first poll that answers.
        std::this_thread::sleep_for(100ms);
        const jet::ListChanges changes =
            firstAnswer(watch, c.everything || !c.customers.empty() ? 2s : 300ms);
        EXPECT_EQ(changes.everything, c.everything);
        EXPECT_EQ(sorted(changes.customers), sorted(c.customers));
        // A 100 ms quiet period after each answer proves the case produced a single answer and did
        // not leak into the next case.
        EXPECT_EQ(reloadsWithin(watch, 100ms), 0) << "one answer for the case";
    }
}

TEST_F(ChangeListenerTest, EndedConnectionListensAgainAndReloadsOnce) {
    ServerChangeWatch watch(address());
    ASSERT_TRUE(waitListening(watch));
    // The listening backend's process id; the test ends exactly that backend to force a lost
    // connection.
    const int pid = watch.serverProcessId();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(
        testing::runOnServer(serverAddress(), "select pg_terminate_backend(" + std::to_string(pid) + ")"),
        "");
    // A change made while nobody listens is lost to the watch: the reload
    // after listening again covers it.
    ASSERT_EQ(sql("insert into tbcust (wang, wang2) values ('meanwhile', 'shop')"), "");
    // The insert made while no one listens sends no notification to the watch; the reconnect's
    // first LISTEN must still answer with the whole list, within 4 s (retries every kRetryEvery).
    const jet::ListChanges again = firstAnswer(watch, 4s);
    EXPECT_TRUE(again.everything);
    EXPECT_TRUE(again.customers.empty());
    EXPECT_TRUE(watch.listening());
    EXPECT_NE(watch.serverProcessId(), pid);
    // Exactly one loss counted: ending the backend must not be seen as several losses.
    EXPECT_EQ(watch.lossCount(), 1);
    // Only one whole-list answer after reconnecting, even if reconnect attempts repeated before it
    // succeeded.
    EXPECT_EQ(reloadsWithin(watch, 500ms), 0) << "one reload, not one per retry";

    ASSERT_EQ(sql("delete from tbcust"), "");
    // After the reconnect, ordinary notifications work again: the delete produces an answer, and
    // the loop stops at the first.
    EXPECT_EQ(reloadsWithin(watch, 1s, true), 1);
}

TEST_F(ChangeListenerTest, UnreachableServerNeverBlocksAndKeepsTrying) {
    // A port nobody listens on: each poll returns at once.
    ServerChangeWatch watch("postgresql://qilu@127.0.0.1:1/qilu");
    // About 150 polls over 1.5 s; if any connect attempt blocked, the elapsed time would exceed
    // the 2 s limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reloadsWithin(watch, 1500ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(watch.listening());
    // With no connection made, the socket reports -1.
    EXPECT_EQ(watch.socket(), -1);
}

}  // namespace
}  // namespace pgstore
