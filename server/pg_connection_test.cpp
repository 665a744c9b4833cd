// The server address and its password: how an address is shown (never with
// its password), a password the server asks for that neither the address nor
// ~/.pgpass gives, a password typed for this run, and the address's sslmode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pg_connection.h"
#include "server_session.h"
#include "test_server_support.h"

namespace pgstore {
namespace {

TEST(AddressForDisplay, NeverShowsThePassword) {
    struct Case {
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://qilu:s3cret-pw@shop-server/qilu", "qilu@shop-server/qilu"},
        {"postgresql://qilu:s3cret-pw@shop-server:5433/qilu?sslmode=require", "qilu@shop-server:5433/qilu"},
        {"postgresql://shop-server/qilu?user=qilu&password=s3cret-pw", "qilu@shop-server/qilu"},
        {"postgresql:///qilu?host=/run/pg&password=s3cret-pw", "/run/pg/qilu"},
        {"postgresql://qilu:s3cret%2Dpw@[::1]/qilu", "qilu@::1/qilu"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addressForDisplay(c.address), c.shown) << c.address;
        EXPECT_TRUE(addressHasPassword(c.address)) << c.address;
    }
    EXPECT_FALSE(addressHasPassword("postgresql://qilu@shop-server/qilu"));
}

TEST(ConnectFailure, ABadSslModeIsSaidAsABadAddress) {
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
    PgConnection conn =
        openConnection("postgresql://qilu:s3cret-pw@shop-server/qilu?sslmode=bogus", "", cause, detail);
    EXPECT_FALSE(conn);
    EXPECT_EQ(cause, jet::FailureCause::Refused);
    EXPECT_NE(detail.find("the address is not valid"), std::string::npos) << detail;
    EXPECT_NE(detail.find("sslmode"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("s3cret"), std::string::npos) << detail;
}

using testing::ServerTest;

TEST_F(ServerTest, IdleConnectionsAreReusedResetAndCheckedFirst) {
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
    PGconn* first = nullptr;
    {
        PgConnection conn = openConnection(address(), "", cause, detail);
        ASSERT_TRUE(conn) << detail;
        first = conn.get();
        ASSERT_TRUE(succeeded(execute(conn.get(), "set lock_timeout = '1234ms'").get()));
    }
    {
        // The same connection again, its settings reset.
        PgConnection conn = openConnection(address(), "", cause, detail);
        ASSERT_TRUE(conn) << detail;
        EXPECT_EQ(conn.get(), first);
        PgResult r = execute(conn.get(), "show lock_timeout");
        ASSERT_TRUE(succeeded(r.get()));
        EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "0");
        // Let go inside a transaction: closed, and what it began rolled back.
        ASSERT_TRUE(succeeded(execute(conn.get(), "begin").get()));
        ASSERT_TRUE(succeeded(execute(conn.get(), "create table left_behind (x int)").get()));
    }
    PgConnection conn = openConnection(address(), "", cause, detail);
    ASSERT_TRUE(conn) << detail;
    PgResult r = execute(conn.get(), "select count(*) from pg_tables where tablename = 'left_behind'");
    ASSERT_TRUE(succeeded(r.get()));
    EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "0");
    conn.reset();

    // A kept connection the server has ended is found dead and replaced.
    EXPECT_EQ(sql("select pg_terminate_backend(pid) from pg_stat_activity "
                  "where datname = current_database() and pid <> pg_backend_pid()"),
              "");
    PgConnection again = openConnection(address(), "", cause, detail);
    ASSERT_TRUE(again) << detail;
    EXPECT_TRUE(succeeded(execute(again.get(), "select 1").get()));
}

TEST_F(ServerTest, TheAddressSslModeReachesTheConnection) {
    for (const char* mode : {"disable", "prefer", "require"}) {
        jet::FailureCause cause = jet::FailureCause::None;
        std::string detail;
        PgConnection conn = openConnection(address() + "&sslmode=" + mode, "", cause, detail);
        ASSERT_TRUE(conn) << detail;
        std::string used;
        PQconninfoOption* options = PQconninfo(conn.get());
        for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
            if (std::string(o->keyword) == "sslmode" && o->val != nullptr) used = o->val;
        PQconninfoFree(options);
        EXPECT_EQ(used, mode);
    }
}

// A role of the test server that must give its password; ~/.pgpass is
// replaced by a file of the test's own.
class PasswordServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* address = std::getenv("QILU_TEST_PG_PASSWORD_ADDRESS");
        const char* password = std::getenv("QILU_TEST_PG_PASSWORD");
        if (address == nullptr || password == nullptr) {
            if (testing::testServerRequired())
                FAIL() << "QILU_TEST_PG_PASSWORD_ADDRESS names no role with a password, but the server tests "
                          "must run";
            GTEST_SKIP() << "no test server: run under tools/with-test-server.sh";
        }
        address_ = address;
        password_ = password;
        passFile_ = std::filesystem::temp_directory_path() / ("qilu-pgpass-" + std::to_string(getpid()));
        writePassFile("");
        setenv("PGPASSFILE", passFile_.c_str(), 1);
        unsetenv("PGPASSWORD");
    }
    void TearDown() override {
        forgetPasswordForRun(address_);
        closeIdleConnections();
        unsetenv("PGPASSFILE");
        std::error_code ignored;
        std::filesystem::remove(passFile_, ignored);
    }
    void writePassFile(const std::string& text) {
        std::ofstream(passFile_) << text;
        std::filesystem::permissions(
            passFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    bool connects(jet::FailureCause& cause, std::string& detail) {
        ServerSession session;
        const bool ok = session.connect(address_, "");
        cause = session.lastFailureCause();
        detail = session.lastFailureDetail();
        return ok;
    }

    std::string address_, password_;
    std::filesystem::path passFile_;
};

TEST_F(PasswordServerTest, NeedsAPasswordUntilOneIsTypedForThisRun) {
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
    EXPECT_TRUE(connectionNeedsPassword(address_));
    EXPECT_FALSE(connects(cause, detail));
    EXPECT_EQ(cause, jet::FailureCause::WrongPassword);

    rememberPasswordForRun(address_, password_);
    EXPECT_TRUE(connects(cause, detail)) << detail;
    // The same server, user and database under another spelling of the address.
    {
        ServerSession other;
        EXPECT_TRUE(other.connect(address_ + "&application_name=other", "")) << other.lastFailureDetail();
    }

    forgetPasswordForRun(address_);
    EXPECT_FALSE(connects(cause, detail));
}

TEST_F(PasswordServerTest, AWrongTypedPasswordIsSaidWithoutIt) {
    const std::string wrong = "wrong-" + password_;
    rememberPasswordForRun(address_, wrong);
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
    EXPECT_FALSE(connects(cause, detail));
    EXPECT_EQ(cause, jet::FailureCause::WrongPassword);
    EXPECT_NE(detail.find("authentication failed"), std::string::npos) << detail;
    EXPECT_EQ(detail.find(wrong), std::string::npos) << detail;
}

TEST_F(PasswordServerTest, PgpassGivesThePasswordSoNoneIsAsked) {
    writePassFile("*:*:*:qilu_pw:" + password_ + "\n");
    EXPECT_FALSE(connectionNeedsPassword(address_));
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
    EXPECT_TRUE(connects(cause, detail)) << detail;

    // A wrong password from ~/.pgpass is not a moment to ask: it is said.
    writePassFile("*:*:*:qilu_pw:wrong\n");
    closeIdleConnections();
    EXPECT_FALSE(connectionNeedsPassword(address_));
    EXPECT_FALSE(connects(cause, detail));
    EXPECT_EQ(cause, jet::FailureCause::WrongPassword);
}

}  // namespace
}  // namespace pgstore
