/*
 * Drives StoreSession from the caller's side. connect takes a path and password, openRows takes a
 * table name with an optional where condition and builds a row set, reads take column names and
 * give values from the current row, and nextRow moves on. connect answers only true or false, so
 * Database::open is called on the same file to check the Status kind. The tests cover refused
 * files staying untouched, defaults whenever nothing is open or no row is current, and the rules
 * for replacing and reopening row sets and connections.
 */
#include "store_session.h"

#include <gtest/gtest.h>

#include "database.h"
#include "date_time.h"
#include "header.h"
#include "page_file.h"
#include "reader_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

#define REQUIRE_FIXTURE(path) \
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir()

TEST(StoreSessionConnect, AcceptsTheRightPasswordOrNone) {
    REQUIRE_FIXTURE(fixture("tbcust-password.db"));
    struct Case {
        const char* file;
        const char* password;
        bool opens;
        Status::Kind kind;
    } cases[] = {
        {"tbcust-password.db", kDatabasePassword, true, Status::Kind::Ok},
        {"tbcust-small.db", kDatabasePassword, true, Status::Kind::Ok},  // no password set: any opens it
        {"tbcust-small.db", "", true, Status::Kind::Ok},
        {"tbcust-password.db", "zyx.qrvt.ulK", false, Status::Kind::WrongPassword},
        {"tbcust-password.db", "", false, Status::Kind::WrongPassword},
        {"jet4/password-ucanaccess.mdb", kDatabasePassword, false, Status::Kind::WrongPassword},
        {"jet4/password-ucanaccess.mdb", "ucanaccess", true, Status::Kind::Ok},
        {"jet4/encrypted/db-enc.mdb", kDatabasePassword, false, Status::Kind::NotDatabase},
        {"no-such-file.db", kDatabasePassword, false, Status::Kind::NotFound},
    };
    for (const auto& c : cases) {
        StoreSession session;
        EXPECT_EQ(session.connect(fixture(c.file).string(), c.password), c.opens)
            << c.file << " / " << c.password;
        EXPECT_EQ(Database::open(fixture(c.file).string(), c.password).status().kind(), c.kind) << c.file;
    }
}

TEST(StoreSessionConnect, RefusedFilesAreLeftByteForByte) {
    REQUIRE_FIXTURE(fixture("tbcust-small.db"));
    testing::TempDir tmp;
    const Bytes small = testing::readFileBytes(fixture("tbcust-small.db"));
    // Each call copies the file and overwrites only the header's version byte. Both 0 and 2 are
    // refused as NotDatabase.
    const auto withVersion = [&](std::uint8_t version) {
        Bytes b = small;
        b[header::kVersionOffset] = version;
        return b;
    };
    // Both kinds of cut count as Corruption: one ends on a page boundary after three pages, the
    // other ends 100 bytes short. The empty file and the text file count as NotDatabase.
    Bytes truncatedToPages(small.begin(), small.begin() + 3 * static_cast<std::ptrdiff_t>(kPageSize));
    Bytes truncatedMidPage(small.begin(), small.end() - 100);
    Bytes notADatabase(5000, 'x');
    struct Case {
        const char* name;
        Bytes bytes;
        const char* password;
        Status::Kind kind;
    } cases[] = {
        {"jet3.db", withVersion(0), kDatabasePassword, Status::Kind::NotDatabase},
        {"accdb.db", withVersion(2), kDatabasePassword, Status::Kind::NotDatabase},
        {"text.db", notADatabase, kDatabasePassword, Status::Kind::NotDatabase},
        {"empty.db", {}, kDatabasePassword, Status::Kind::NotDatabase},
        {"pages.db", truncatedToPages, kDatabasePassword, Status::Kind::Corruption},
        {"cut.db", truncatedMidPage, kDatabasePassword, Status::Kind::Corruption},
        {"encrypted.db", testing::readFileBytes(fixture("jet4/encrypted/db-enc.mdb")), kDatabasePassword,
         Status::Kind::NotDatabase},
        {"other-password.db", testing::readFileBytes(fixture("jet4/password-ucanaccess.mdb")),
         kDatabasePassword, Status::Kind::WrongPassword},
    };
    for (const auto& c : cases) {
        const fs::path path = tmp / c.name;
        testing::writeFileBytes(path, c.bytes);
        // The time is recorded before connect. The later check then catches even a rewrite of
        // identical bytes.
        const auto modified = fs::last_write_time(path);
        StoreSession session;
        EXPECT_FALSE(session.connect(path.string(), c.password)) << c.name;
        EXPECT_FALSE(session.openRows("tbcust")) << c.name;
        // rowCount gives -1 when no set is open, unlike 0 for an open empty set.
        EXPECT_EQ(session.rowCount(), -1);
        EXPECT_EQ(Database::open(path.string(), c.password).status().kind(), c.kind) << c.name;
        EXPECT_EQ(testing::readFileBytes(path), c.bytes) << c.name;
        EXPECT_EQ(fs::last_write_time(path), modified) << c.name;
    }
}

TEST(StoreSessionRead, ReadsValuesAndDefaults) {
    REQUIRE_FIXTURE(fixture("tbcust-small.db"));
    StoreSession s;
    // Nothing open: every read gives its default.
    EXPECT_EQ(s.rowCount(), -1);
    EXPECT_FALSE(s.openRows("tbcust"));
    EXPECT_EQ(s.readText("wang"), "");
    EXPECT_EQ(s.readInteger("id"), 0);
    EXPECT_EQ(s.readDate("time1"), 0.0);
    EXPECT_FALSE(s.nextRow());

    ASSERT_TRUE(s.connect(fixture("tbcust-small.db").string(), kDatabasePassword));
    EXPECT_EQ(s.rowCount(), -1);
    // An empty source text is refused.
    EXPECT_FALSE(s.openRows(""));
    ASSERT_TRUE(s.openRows("tbcust where id=37"));
    EXPECT_EQ(s.rowCount(), 1);
    EXPECT_EQ(s.readInteger("id"), 37);
    EXPECT_EQ(s.readText("wang"), "猫咪momo899");
    EXPECT_EQ(s.readText("WANG2"), "清风茶舍:小雅");  // column names ignore case
    EXPECT_EQ(s.readDate("time1"), *civilToOle(2016, 2, 29));
    // time2 is the last second of the day: 86399/86400 ≈ 0.9999884 of a day past midnight. That
    // fraction is not exact in binary, so the check uses a tolerance.
    EXPECT_NEAR(s.readDate("time2"), *civilToOle(2016, 2, 29) + (86400.0 - 1) / 86400, 1e-9);
    EXPECT_EQ(s.readText("bs"), "");      // NULL text
    EXPECT_EQ(s.readDate("time3"), 0.0);  // NULL date
    EXPECT_EQ(s.readText("nosuch"), "");
    EXPECT_EQ(s.readInteger("nosuch"), 0);
    // A text column read as an integer gives 0; nothing is converted.
    EXPECT_EQ(s.readInteger("wang"), 0);
    // Past the last row: defaults, and no further move.
    EXPECT_TRUE(s.nextRow());
    // With one row, the first nextRow returns true as it steps past the end. Only the second
    // returns false.
    EXPECT_FALSE(s.nextRow());
    EXPECT_EQ(s.readInteger("id"), 0);
    EXPECT_EQ(s.readText("wang"), "");

    // Texts with line ends, tabs and quotes come back unchanged; memos from long-value pages too.
    ASSERT_TRUE(s.openRows("tbcust where id=36"));
    EXPECT_EQ(s.readText("bs"), "客户说\"一定要正品\"\t比较后再定");
    ASSERT_TRUE(s.openRows("tbcust where id=2"));
    EXPECT_EQ(s.readText("bs"), "line1\nline2 (bare LF)\rline3 (bare CR)");
    ASSERT_TRUE(s.openRows("tbcust where id=3"));
    EXPECT_GT(s.readText("bs").size(), 1000u);
    ASSERT_TRUE(s.openRows("qilu_ww where id=1"));
    // CR LF pairs inside a memo come back as stored.
    EXPECT_EQ(s.readText("ww"), "清风茶舍\r\n清风茶舍:小雅\r\n清风茶舍:阿明\r\nqf_tea_shop\r\n");
    ASSERT_TRUE(s.openRows("qilu_ww where id=3"));
    EXPECT_EQ(s.readText("ww"), "2");

    // A condition that matches nothing: an open, empty set.
    ASSERT_TRUE(s.openRows("tbcust where id=1000"));
    // 0 here, against -1 when closed, tells an open empty set from no set.
    EXPECT_EQ(s.rowCount(), 0);
    EXPECT_EQ(s.readText("wang"), "");
    EXPECT_FALSE(s.nextRow());
}

TEST(StoreSessionState, OpenCloseRulesHold) {
    REQUIRE_FIXTURE(fixture("tbcust-small.db"));
    StoreSession s;
    s.closeRows();  // closed: nothing happens
    s.disconnect();
    ASSERT_TRUE(s.connect(fixture("tbcust-small.db").string(), kDatabasePassword));
    ASSERT_TRUE(s.openRows("tbcust where yn=true"));
    EXPECT_EQ(s.rowCount(), 13);
    // openRows while open replaces the set; a failed one leaves it closed.
    ASSERT_TRUE(s.openRows("tbcust where yn=false"));
    // The 13 rows with yn=true and the 22 with yn=false make up the table's 35 rows.
    EXPECT_EQ(s.rowCount(), 22);
    // 'it's' leaves an unmatched quote and is refused. The failure also closes the yn=false set
    // that was open.
    EXPECT_FALSE(s.openRows("tbcust where wang='it's'"));
    EXPECT_EQ(s.rowCount(), -1);
    EXPECT_EQ(s.readInteger("id"), 0);
    // connect while open reopens (here another file); the old row set is gone.
    ASSERT_TRUE(s.openRows("tbcust"));
    // Connecting to another file while connected drops the open row set, and rowCount falls back
    // to -1.
    ASSERT_TRUE(s.connect(fixture("tbcust-empty.db").string(), kDatabasePassword));
    EXPECT_EQ(s.rowCount(), -1);
    ASSERT_TRUE(s.openRows("tbcust"));
    EXPECT_EQ(s.rowCount(), 0);
    // A failed connect leaves the session closed.
    EXPECT_FALSE(s.connect(fixture("no-such.db").string(), kDatabasePassword));
    // The failed connect also closed the earlier connection, so openRows has nothing to read.
    EXPECT_FALSE(s.openRows("tbcust"));
    // disconnect closes the row set too; both can be opened again.
    ASSERT_TRUE(s.connect(fixture("tbcust-small.db").string(), kDatabasePassword));
    ASSERT_TRUE(s.openRows("qilu_ww"));
    s.disconnect();
    EXPECT_EQ(s.rowCount(), -1);
    // A second disconnect and a closeRows on a closed session do nothing.
    s.disconnect();
    s.closeRows();
    ASSERT_TRUE(s.connect(fixture("tbcust-small.db").string(), kDatabasePassword));
    ASSERT_TRUE(s.openRows("qilu_ww"));
    EXPECT_EQ(s.rowCount(), 2);
}

// Two sessions hold the same file at once, each with its own row set. After both disconnect, the
// file is overwritten with the empty fixture, and a new connect reads 0 rows.
TEST(StoreSessionState, SeveralSessionsShareOneFileAndSeeItsLatestContent) {
    REQUIRE_FIXTURE(fixture("tbcust-small.db"));
    testing::TempDir tmp;
    const fs::path path = tmp / "tbcust.db";
    fs::copy_file(fixture("tbcust-small.db"), path);
    StoreSession editor;
    StoreSession accounts;
    ASSERT_TRUE(editor.connect(path.string(), kDatabasePassword));
    ASSERT_TRUE(editor.openRows("tbcust where id=1"));
    ASSERT_TRUE(accounts.connect(path.string(), kDatabasePassword));
    ASSERT_TRUE(accounts.openRows("qilu_ww where id=3"));
    EXPECT_EQ(editor.readText("wang"), "xy");
    EXPECT_EQ(accounts.readText("ww"), "2");
    editor.disconnect();
    accounts.disconnect();

    // Nothing is kept between connects: a changed file is read afresh.
    fs::copy_file(fixture("tbcust-empty.db"), path, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(editor.connect(path.string(), kDatabasePassword));
    ASSERT_TRUE(editor.openRows("tbcust"));
    EXPECT_EQ(editor.rowCount(), 0);
}

}  // namespace
}  // namespace jet
