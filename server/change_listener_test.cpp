#include "change_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server_session.h"
#include "test_server_support.h"

namespace pgstore {
namespace {

using namespace std::chrono_literals;
using testing::ServerTest;

class ChangeListenerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The first connect makes the tables and their triggers.
        ServerSession s;
        ASSERT_TRUE(s.connect(address(), {})) << s.lastFailureDetail();
        s.disconnect();
    }

    // Polls as a window's timer would; how many polls answered true within
    // `span`, stopping at the first when `untilFirst`.
    static int reloadsWithin(jet::ChangeWatch& watch, std::chrono::milliseconds span,
                             bool untilFirst = false) {
        int reloads = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            if (watch.poll()) {
                ++reloads;
                if (untilFirst) break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return reloads;
    }
    static bool waitListening(jet::ChangeWatch& watch, std::chrono::milliseconds span = 5s) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (!watch.listening() && std::chrono::steady_clock::now() < end) {
            EXPECT_FALSE(watch.poll()) << "the first LISTEN has nothing to catch up on";
            std::this_thread::sleep_for(10ms);
        }
        return watch.listening();
    }
};

TEST_F(ChangeListenerTest, CommittedChangesAnswerOnceForABurst) {
    ServerChangeWatch watch(address());
    ASSERT_TRUE(waitListening(watch));
    EXPECT_GE(watch.socket(), 0);
    EXPECT_EQ(reloadsWithin(watch, 300ms), 0) << "nothing changed yet";

    // An uncommitted change says nothing; its commit does.
    ASSERT_EQ(sql("begin; insert into tbcust (wang, wang2) values ('buyer', 'shop'); "
                  "select pg_sleep(0.3); commit"),
              "");
    EXPECT_EQ(reloadsWithin(watch, 1s, true), 1);

    // Fifty commits read in one poll are one reload.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(sql("update tbcust set bs = '" + std::to_string(i) + "'"), "");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(watch.poll());
    EXPECT_EQ(reloadsWithin(watch, 300ms), 0);

    // A rolled-back change is never announced.
    ASSERT_EQ(sql("begin; delete from tbcust; rollback"), "");
    EXPECT_EQ(reloadsWithin(watch, 300ms), 0);
}

TEST_F(ChangeListenerTest, EndedConnectionListensAgainAndReloadsOnce) {
    ServerChangeWatch watch(address());
    ASSERT_TRUE(waitListening(watch));
    const int pid = watch.serverProcessId();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(
        testing::runOnServer(serverAddress(), "select pg_terminate_backend(" + std::to_string(pid) + ")"),
        "");
    // A change made while nobody listens is lost to the watch: the reload
    // after listening again covers it.
    ASSERT_EQ(sql("insert into tbcust (wang, wang2) values ('meanwhile', 'shop')"), "");
    EXPECT_EQ(reloadsWithin(watch, 4s, true), 1);
    EXPECT_TRUE(watch.listening());
    EXPECT_NE(watch.serverProcessId(), pid);
    EXPECT_EQ(watch.lossCount(), 1);
    EXPECT_EQ(reloadsWithin(watch, 500ms), 0) << "one reload, not one per retry";

    ASSERT_EQ(sql("delete from tbcust"), "");
    EXPECT_EQ(reloadsWithin(watch, 1s, true), 1);
}

TEST_F(ChangeListenerTest, UnreachableServerNeverBlocksAndKeepsTrying) {
    // A port nobody listens on: each poll returns at once.
    ServerChangeWatch watch("postgresql://qilu@127.0.0.1:1/qilu");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reloadsWithin(watch, 1500ms), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(watch.listening());
    EXPECT_EQ(watch.socket(), -1);
}

}  // namespace
}  // namespace pgstore
