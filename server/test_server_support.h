// The server the tests run against, and a fresh database on it per test.
//
// tools/with-test-server.sh starts a throw-away server and names it in
// QILU_TEST_PG. Without it the server tests skip with a message, unless
// QILU_TEST_PG_REQUIRED or CI is set (the test command sets the first): then
// they fail, so that a server that could not be started is never mistaken
// for a passing run. A server that is named but cannot be reached always
// fails.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <string>

#include "pg_connection.h"
#include "test_server_address.h"

namespace pgstore::testing {

// A fixture whose tests each get an empty database of their own, dropped
// afterwards.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* server = testServerAddress();
        if (server == nullptr) {
            if (testServerRequired()) FAIL() << "QILU_TEST_PG names no server, but the server tests must run";
            GTEST_SKIP() << "no test server: run under tools/with-test-server.sh (QILU_TEST_PG unset)";
        }
        base_ = server;
        static std::atomic<int> counter{0};
        name_ = "qilu_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        const std::string error = runOnServer(base_, "create database " + name_);
        ASSERT_EQ(error, "") << "the test server " << addressForDisplay(base_) << " cannot be used";
        address_ = addressWithDatabase(base_, name_);
    }
    void TearDown() override {
        if (!name_.empty()) runOnServer(base_, "drop database if exists " + name_ + " with (force)");
    }
    const std::string& address() const { return address_; }
    const std::string& serverAddress() const { return base_; }
    std::string sql(const std::string& text) const { return runOnServer(address_, text); }

private:
    std::string base_, name_, address_;
};

}  // namespace pgstore::testing
