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
#include <libpq-fe.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "pg_connection.h"

namespace pgstore::testing {

inline const char* testServerAddress() {
    const char* address = std::getenv("QILU_TEST_PG");
    return address != nullptr && *address != '\0' ? address : nullptr;
}

inline bool testServerRequired() {
    return std::getenv("QILU_TEST_PG_REQUIRED") != nullptr || std::getenv("CI") != nullptr;
}

// The address with another database name, kept as a URI.
inline std::string addressWithDatabase(const std::string& address, const std::string& dbname) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return address;
    }
    const auto encoded = [](const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string uri = "postgresql:///" + encoded(dbname);
    char separator = '?';
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr || std::string(o->keyword) == "dbname") continue;
        uri += separator;
        uri += std::string(o->keyword) + "=" + encoded(o->val);
        separator = '&';
    }
    PQconninfoFree(options);
    return uri;
}

// Runs one SQL text on the test server's own database; empty on success,
// else the error.
inline std::string runOnServer(const std::string& address, const std::string& sql) {
    PgConnection conn(PQconnectdb(address.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK) return PQerrorMessage(conn.get());
    PgResult r(PQexec(conn.get(), sql.c_str()));
    return succeeded(r.get()) ? std::string() : std::string(PQresultErrorMessage(r.get()));
}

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
