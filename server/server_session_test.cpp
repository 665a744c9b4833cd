/*
 * Runs the same customer and plan calls against a file-backed StoreSession and a server-backed
 * ServerSession and expects the same answers from both, then tests server-only behaviour on
 * ServerSession alone. BothBackEnds pairs a fresh file with the test server's address, and each of
 * its tests loops over the two places: it connects, adds customers through addCustomer, then reads
 * them back through openRows and the read calls. The ServerTest cases put two sessions on one
 * address to show that a change stored by one session stops a stale update or delete by the other.
 * They also show that concurrent adds of one customer store it once, that older schemas are
 * upgraded and foreign tables refused, and that failure details leave out the password.
 */
#include "server_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

#include "change_listener.h"
#include "create_database.h"
#include "schema.h"
#include "store_session.h"
#include "test_server_support.h"

namespace pgstore {
namespace {

using testing::ServerTest;
namespace fs = std::filesystem;

// One place that keeps customers, of either kind, made empty for a test.
struct Place {
    // Only labels the SCOPED_TRACE output, so a failure names the back end it happened on.
    std::string kind;
    // Passed to connect as given: a file path for the file place, the server address for the
    // server place.
    std::string location;
    // Called once per test, so each loop pass gets its own unconnected session.
    std::function<std::unique_ptr<jet::Session>()> session;
};

class BothBackEnds : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Returning here leaves dir_ empty, so TearDown's check removes nothing for a skipped
        // test.
        if (IsSkipped() || HasFatalFailure()) return;
        // The process id in the directory name keeps test processes that run at the same time from
        // sharing one file.
        dir_ = fs::temp_directory_path() / ("qilu-backends-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        const std::string file = (dir_ / "tbcust.db").string();
        // Removes a file that an earlier run did not clean up, so createDatabaseFile starts with
        // no file.
        fs::remove(file);
        ASSERT_TRUE(jet::createDatabaseFile(file).isOk());
        places_ = {{"file", file, [] { return std::make_unique<jet::StoreSession>(); }},
                   {"server", address(), [] { return std::make_unique<ServerSession>(); }}};
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
        ServerTest::TearDown();
    }
    std::vector<Place> places_;

private:
    fs::path dir_;
};

// Opens tbcust where id=0 only to have a row set to add to. It writes the id, the account, time1
// and time2 (time2 is time1 plus 1.5 days) and the remark, then stores them. The && chain stops at
// the first false step, so lastFailureCause describes that step.
bool addCustomer(jet::Session& s, const std::string& id, const std::string& account, double time1,
                 const std::string& remark) {
    return s.openRows("tbcust where id=0") && s.addRow() && s.writeText("wang", id) && s.writeText("wang2", account) &&
           s.writeDate("time1", time1) && s.writeDate("time2", time1 + 1.5) && s.writeText("bs", remark) &&
           s.updateRow();
}

TEST_F(BothBackEnds, StoreAndReadCustomersAlike) {
    for (const Place& place : places_) {
        SCOPED_TRACE(place.kind);
        auto s = place.session();
        ASSERT_TRUE(s->connect(place.location, jet::kDatabasePassword)) << s->lastFailureDetail();
        // 13*3600 + 5*60 + 7 = 47107 seconds, and 47107/86400 ≈ 0.54522, so day ≈ 45000.54522.
        // EXPECT_DOUBLE_EQ below then shows both back ends keep the time of day to the second.
        const double day = 45000.0 + (13 * 3600 + 5 * 60 + 7) / 86400.0;  // to the second
        ASSERT_TRUE(addCustomer(*s, "Buyer01", "店名:售前01", day, "it's 远方"));
        ASSERT_TRUE(addCustomer(*s, "o'neil", "店名:小周", 45010.0, ""));
        // The id is SQL-looking text with quotes and a comment marker, and the remark holds CR LF.
        // Both must come back unchanged, which the cases below check.
        ASSERT_TRUE(addCustomer(*s, "x'); drop table tbcust; --", "店名:售后", 45020.25, "line1\r\nline2"));

        ASSERT_TRUE(s->openRows("tbcust where id=1"));
        EXPECT_EQ(s->rowCount(), 1);
        EXPECT_EQ(s->readText("wang"), "Buyer01");
        EXPECT_EQ(s->readText("wang2"), "店名:售前01");
        EXPECT_EQ(s->readText("bs"), "it's 远方");
        EXPECT_DOUBLE_EQ(s->readDate("time1"), day);
        EXPECT_DOUBLE_EQ(s->readDate("time2"), day + 1.5);
        // A column never written reads as 0.0 or 0, and an unknown column reads as empty text
        // rather than failing the read.
        EXPECT_DOUBLE_EQ(s->readDate("time3"), 0.0);  // no value
        EXPECT_EQ(s->readInteger("yn"), 0);
        EXPECT_EQ(s->readText("nosuchcolumn"), "");

        // A source text, the rows it must give, and the id that readInteger returns for the first
        // row. With no rows that id is 0.
        struct Case {
            const char* source;
            int rows;
            int firstId;
        } cases[] = {
            {"tbcust where yn=false order by id desc", 3, 3},
            {"tbcust where yn=true", 0, 0},
            {"tbcust where wang='BUYER01' and wang2='店名:售前01'", 1, 1},  // letter case does not matter
            {"tbcust where wang='o''neil' and wang2='店名:小周'", 1, 2},
            {"tbcust where wang='o''neil' and wang2='店名:小周' and id<>2", 0, 0},
            {"tbcust where wang='x''); drop table tbcust; --'", 1, 3},
            {"tbcust where yn=false and time1>=#2023-3-16# and time1<=#2023-3-25#", 1, 2},
            {"tbcust where bs='LINE1\r\nline2'", 1, 3},
            {"qilu_ww where id=3", 1, 3},
        };
        // Each openRows replaces the previous row set. No nextRow is called, so readInteger reads
        // the first row.
        for (const Case& c : cases) {
            ASSERT_TRUE(s->openRows(c.source)) << c.source << ": " << s->lastFailureDetail();
            EXPECT_EQ(s->rowCount(), c.rows) << c.source;
            EXPECT_EQ(s->readInteger("id"), c.firstId) << c.source;
        }
        // Reads the row set the last case left open, qilu_ww where id=3.
        EXPECT_EQ(s->readText("ww"), "2");
        ASSERT_TRUE(s->openRows("qilu_ww where id=1"));
        EXPECT_EQ(s->readText("ww"), "");

        // Texts outside the language or the tables are refused and leave no row set.
        for (const char* bad : {"tbcust where wang='o'neil'", "tbcust where nosuch=1", "tbcust where yn=1",
                                "nosuchtable", "tbcust where wang=1", ""}) {
            // A refused text must also drop the previous row set, so rowCount falls to -1 instead
            // of keeping the old count.
            EXPECT_FALSE(s->openRows(bad)) << bad;
            EXPECT_EQ(s->rowCount(), -1) << bad;
            EXPECT_EQ(s->lastFailureCause(), jet::FailureCause::Refused) << bad;
        }
        s->disconnect();
    }
}

TEST_F(BothBackEnds, WritesTakeWhatTheColumnTakes) {
    for (const Place& place : places_) {
        SCOPED_TRACE(place.kind);
        auto s = place.session();
        ASSERT_TRUE(s->connect(place.location, jet::kDatabasePassword));
        ASSERT_TRUE(addCustomer(*s, "a", "b", 45000, "remark"));
        ASSERT_TRUE(s->openRows("tbcust where id=1"));
        // Fifty characters are taken and fifty-one refused, so wang holds at most 50 characters on
        // both back ends. Writes to id, and flag writes to a text column, are refused.
        const std::string fifty(50, 'x');
        EXPECT_TRUE(s->writeText("wang", std::string(50, 'x')));
        EXPECT_FALSE(s->writeText("wang", fifty + "y"));
        EXPECT_FALSE(s->writeText("id", "5"));
        EXPECT_FALSE(s->writeFlag("wang", true));
        EXPECT_TRUE(s->writeText("bs", ""));  // the empty text stores no value
        EXPECT_TRUE(s->writeFlag("yn", true));
        EXPECT_TRUE(s->writeDate("time3", 45100.5));
        ASSERT_TRUE(s->updateRow()) << s->lastFailureDetail();
        ASSERT_TRUE(s->openRows("tbcust where yn=true"));
        EXPECT_EQ(s->rowCount(), 1);
        EXPECT_EQ(s->readText("wang"), fifty);
        EXPECT_EQ(s->readText("bs"), "");
        // A flag stored as true reads as -1 through readInteger; false reads as 0.
        EXPECT_EQ(s->readInteger("yn"), -1);
        EXPECT_DOUBLE_EQ(s->readDate("time3"), 45100.5);

        // Deleted ids are not given again; the newest comes first.
        ASSERT_TRUE(addCustomer(*s, "c", "d", 45000, ""));
        // Ids so far: a=1, c=2. Deleting 2 and then adding e gives e the id 3, not 2, so the
        // descending read below starts at 3.
        ASSERT_TRUE(s->executeStatement("delete * from tbcust where id=2"));
        ASSERT_TRUE(s->executeStatement("delete * from tbcust where id=99"));  // matches nothing, still runs
        // The unbalanced quote puts the statement outside the language, so it is refused.
        EXPECT_FALSE(s->executeStatement("delete * from tbcust where wang='a'b'"));
        ASSERT_TRUE(addCustomer(*s, "e", "f", 45000, ""));
        ASSERT_TRUE(s->openRows("tbcust where yn=false order by id desc"));
        EXPECT_EQ(s->readInteger("id"), 3);
    }
}

TEST_F(ServerTest, ChangesMadeMeanwhileAreNotOverwritten) {
    ServerSession first, second;
    // Two sessions on one database, each with its own row set over the same row.
    ASSERT_TRUE(first.connect(address(), ""));
    ASSERT_TRUE(second.connect(address(), ""));
    ASSERT_TRUE(addCustomer(first, "buyer", "shop", 45000, "old"));
    ASSERT_TRUE(first.openRows("tbcust where id=1"));
    ASSERT_TRUE(second.openRows("tbcust where id=1"));
    // first's stored change moves the row past the version second read, so second's update is
    // refused as Changed.
    ASSERT_TRUE(first.writeText("bs", "first") && first.updateRow());
    EXPECT_FALSE(second.writeText("bs", "second") && second.updateRow());
    EXPECT_EQ(second.lastFailureCause(), jet::FailureCause::Changed);
    // The row set that stored the change may change it again.
    EXPECT_TRUE(first.writeText("bs", "first again") && first.updateRow());

    ASSERT_TRUE(second.openRows("tbcust where id=1"));
    EXPECT_EQ(second.readText("bs"), "first again");
    // Once the row is gone, second's stale row set is refused as Missing, not Changed.
    ASSERT_TRUE(first.executeStatement("delete * from tbcust where id=1"));
    EXPECT_FALSE(second.writeFlag("yn", true) && second.updateRow());
    EXPECT_EQ(second.lastFailureCause(), jet::FailureCause::Missing);
}

// A pass reads a customer, checks it and deletes it by id: a change another
// seat stored in between stops the delete, as it stops an update.
TEST_F(ServerTest, DeletingTheRowJustReadDeletesItOnlyAsRead) {
    // seat reads and deletes; other acts in between as a second seat would.
    ServerSession seat, other;
    ASSERT_TRUE(seat.connect(address(), ""));
    ASSERT_TRUE(other.connect(address(), ""));

    struct Case {
        const char* what;
        std::function<bool(const std::string& id)> meanwhile;  // by the other seat
        bool deleted;
        jet::FailureCause cause;
    };
    const std::vector<Case> cases = {
        {"changed meanwhile",
         [&](const std::string& id) {
             return other.openRows("tbcust where id=" + id) && other.writeText("bs", "new") &&
                    other.updateRow();
         },
         false, jet::FailureCause::Changed},
        {"deleted meanwhile",
         [&](const std::string& id) { return other.executeStatement("delete * from tbcust where id=" + id); },
         false, jet::FailureCause::Missing},
        {"untouched", [](const std::string&) { return true; }, true, jet::FailureCause::None},
        {"changed by this seat first",
         [&](const std::string&) { return seat.writeText("bs", "mine") && seat.updateRow(); }, true,
         jet::FailureCause::None},
    };
    // Each case adds a fresh customer and takes the highest id from a descending read. It reads
    // that one row, lets the case act, and then deletes by id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(addCustomer(seat, c.what, "shop", 45000, ""));
        ASSERT_TRUE(seat.openRows("tbcust order by id desc"));
        const std::string id = std::to_string(seat.readInteger("id"));
        ASSERT_TRUE(seat.openRows("tbcust where id=" + id));
        ASSERT_TRUE(c.meanwhile(id)) << other.lastFailureDetail() << seat.lastFailureDetail();
        // The closed row set still makes the delete compare the row with the version openRows
        // read, as the Changed and Missing cases show.
        seat.closeRows();
        EXPECT_EQ(seat.executeStatement("delete * from tbcust where id=" + id), c.deleted);
        // On success the cause is None, so a success also clears the cause of an earlier failure.
        EXPECT_EQ(seat.lastFailureCause(), c.cause);
        // Deleting what is gone stays harmless.
        if (c.deleted) {
            EXPECT_TRUE(seat.executeStatement("delete * from tbcust where id=" + id));
        }
        ASSERT_TRUE(seat.openRows("tbcust where id=" + id));
        // Only the Changed case keeps the row; a row deleted by either seat reads as 0 rows.
        EXPECT_EQ(seat.rowCount(), c.cause == jet::FailureCause::Changed ? 1 : 0);
    }
    // A delete of rows not just read is as asked, whatever their versions.
    ASSERT_TRUE(addCustomer(seat, "a", "shop", 45000, ""));
    ASSERT_TRUE(addCustomer(seat, "b", "shop", 45000, ""));
    // other changes b while seat's open row set holds only a, so the delete of b runs regardless
    // of b's version.
    ASSERT_TRUE(other.openRows("tbcust where wang='b'") && other.writeText("bs", "x") && other.updateRow());
    ASSERT_TRUE(seat.openRows("tbcust where wang='a'"));
    EXPECT_TRUE(seat.executeStatement("delete * from tbcust where wang='b'"));
    ASSERT_TRUE(seat.openRows("tbcust where wang='b'"));
    EXPECT_EQ(seat.rowCount(), 0);
}

TEST_F(ServerTest, SeatsAddingOneCustomerAtOnceStoreItOnce) {
    constexpr int kSeats = 6;
    // Counted across threads, hence atomic.
    std::atomic<int> stored{0}, duplicates{0};
    std::vector<std::thread> seats;
    for (int i = 0; i < kSeats; ++i)
        seats.emplace_back([&, i] {
            ServerSession s;
            if (!s.connect(address(), "")) {
                ADD_FAILURE() << s.lastFailureDetail();
                return;
            }
            // Letter case does not make another customer.
            if (addCustomer(s, i % 2 ? "Buyer" : "buyer", "店名:售后", 45000, ""))
                ++stored;
            else if (s.lastFailureCause() == jet::FailureCause::Duplicate)
                ++duplicates;
            else
                ADD_FAILURE() << s.lastFailureDetail();
        });
    for (auto& t : seats) t.join();
    // Exactly one of the six adds is stored, and the other five get Duplicate. Any other failure
    // cause fails the test in its thread.
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(duplicates, kSeats - 1);
}

// The planned follow-ups: the same table and the same calls on both back
// ends (the file's table is made with the file; older files: add_table_test).
TEST_F(BothBackEnds, PlansAreStoredReadAndDeletedAlike) {
    const double friday = 46003.625;  // 2025-12-12 15:00
    for (const Place& place : places_) {
        SCOPED_TRACE(place.kind);
        auto s = place.session();
        ASSERT_TRUE(s->connect(place.location, jet::kDatabasePassword)) << s->lastFailureDetail();
        // A fresh place has no plans, so the first one added gets id 1 on both back ends.
        ASSERT_TRUE(s->openRows("qilu_plan where custid=5"));
        EXPECT_EQ(s->rowCount(), 0);
        ASSERT_TRUE(s->addRow());
        // custid takes only integer text: "five" is refused, and so is 2147483648, which is one
        // past the largest 32-bit value. id is refused because the table gives it.
        EXPECT_FALSE(s->writeText("custid", "five"));
        EXPECT_FALSE(s->writeText("custid", "2147483648"));
        EXPECT_FALSE(s->writeText("id", "7"));
        ASSERT_TRUE(s->writeText("custid", "5")) << s->lastFailureDetail();
        ASSERT_TRUE(s->writeDate("plantime", friday));
        ASSERT_TRUE(s->updateRow()) << s->lastFailureDetail();
        ASSERT_TRUE(s->openRows("qilu_plan where custid=5"));
        ASSERT_EQ(s->rowCount(), 1);
        EXPECT_EQ(s->readInteger("id"), 1);
        EXPECT_EQ(s->readInteger("custid"), 5);
        EXPECT_DOUBLE_EQ(s->readDate("plantime"), friday);
        // The stored plan is changed through the same row set that read it, so no Changed refusal
        // applies.
        ASSERT_TRUE(s->writeDate("plantime", friday + 1));
        ASSERT_TRUE(s->updateRow()) << s->lastFailureDetail();
        // Closing first mirrors a pass: the delete then runs as a statement on its own.
        s->closeRows();
        ASSERT_TRUE(s->executeStatement("delete * from qilu_plan where custid=5")) << s->lastFailureDetail();
        ASSERT_TRUE(s->openRows("qilu_plan"));
        EXPECT_EQ(s->rowCount(), 0);
        s->disconnect();
    }
}

// Turns a database of this version back into one that version 1 (no
// qilu_plan) or 2 made: their triggers told only the table's name.
std::string olderSchema(int version) {
    // The drop with cascade removes the current notify function and its triggers. Per-statement
    // triggers then send only the table name. client_min_messages = warning keeps notices out of
    // the output.
    std::string sql =
        "set client_min_messages = warning; drop function qilu_notify_rows() cascade; "
        "create function qilu_notify_change() returns trigger language plpgsql as $$ begin "
        "perform pg_notify('qilu_changes', tg_table_name); return null; end; $$; "
        "create trigger tbcust_changed after insert or update or delete or truncate on tbcust "
        "for each statement execute function qilu_notify_change(); "
        "create trigger qilu_ww_changed after insert or update or delete or truncate on qilu_ww "
        "for each statement execute function qilu_notify_change(); ";
    // Version 1 drops qilu_plan entirely; version 2 keeps it and gives it an old-style trigger
    // too.
    sql += version == 1 ? "drop table qilu_plan; "
                        : "create trigger qilu_plan_changed after insert or update or delete or truncate "
                          "on qilu_plan for each statement execute function qilu_notify_change(); ";
    return sql + "update qilu_schema set version = " + std::to_string(version);
}

// The first answer of `watch` within `span` that says anything.
jet::ListChanges firstAnswer(jet::ChangeWatch& watch, std::chrono::milliseconds span) {
    // Polls every 10 ms until the deadline, returning an empty ListChanges when nothing arrives
    // within span.
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        const jet::ListChanges changes = watch.poll();
        if (changes.any()) return changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// A database an older version made is upgraded at the next check of its
// schema, keeping its rows, quietly (no server notice on the terminal); its
// news then names the customers. A qilu_plan that is not ours stops the
// upgrade from version 1. (A process checks an address once: each check
// here runs on a connection of its own, as a seat started afresh would.)
TEST_F(ServerTest, SchemaOfAnOlderVersionIsUpgraded) {
    {
        ServerSession s;
        ASSERT_TRUE(s.connect(address(), "")) << s.lastFailureDetail();
        ASSERT_TRUE(addCustomer(s, "buyer", "shop", 45000.5, "kept"));
    }
    // One plan per customer, so after the version 2 upgrade qilu_plan still holds one row; version
    // 1 dropped the table.
    ASSERT_EQ(sql("insert into qilu_plan (custid, plantime) select id, now() from tbcust"), "");
    // The customer id is read straight through libpq as text and compared with the news later
    // through stoi.
    const std::string customer = [&] {
        PgConnection conn(PQconnectdb(address().c_str()));
        PgResult r(PQexec(conn.get(), "select id from tbcust"));
        return std::string(PQgetvalue(r.get(), 0, 0));
    }();
    // ensureSchema fills cause and detail; only detail is kept for the messages.
    const auto check = [this](std::string& detail) {
        PgConnection conn(PQconnectdb(address().c_str()));
        jet::FailureCause cause = jet::FailureCause::None;
        return ensureSchema(conn.get(), cause, detail);
    };
    // Version 2 runs first; each round starts from the version-3 database the previous round left.
    for (const int version : {2, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        ASSERT_EQ(sql(olderSchema(version)), "");
        {
            PgConnection conn(PQconnectdb(address().c_str()));
            bool ok = false;
            // Before the check, a fresh connection must see the schema as Older and read it
            // without error.
            EXPECT_EQ(schemaState(conn.get(), ok), SchemaState::Older);
            EXPECT_TRUE(ok);
        }
        std::string detail;
        ::testing::internal::CaptureStderr();
        const bool upgraded = check(detail);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(upgraded) << detail;
        // The DO block raises unless the version is 3 and neither the old function nor any trigger
        // named like *_changed remains. In LIKE, \\_ matches a literal underscore.
        EXPECT_EQ(
            sql("do $$ begin if (select version from qilu_schema) <> 3 then raise 'not upgraded'; end if; "
                "if exists (select from pg_proc where proname = 'qilu_notify_change') "
                "or exists (select from pg_trigger where tgname like '%\\_changed') "
                "then raise 'the old news is still sent'; end if; end $$"),
            "");
        ServerSession s;
        ASSERT_TRUE(s.connect(address(), "")) << s.lastFailureDetail();
        ASSERT_TRUE(s.openRows("qilu_plan")) << s.lastFailureDetail();
        EXPECT_EQ(s.rowCount(), version == 1 ? 0 : 1);
        ASSERT_TRUE(s.openRows("tbcust"));
        EXPECT_EQ(s.rowCount(), 1);
        s.disconnect();

        ServerChangeWatch watch(address());
        // Waits up to 500 polls of 10 ms, about 5 s, for the watch to start listening before any
        // change is made.
        for (int i = 0; i < 500 && !watch.listening(); ++i) {
            watch.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(watch.listening());
        // One update of tbcust and one plan insert for that customer must come back as news naming
        // just that customer id, not everything.
        ASSERT_EQ(sql("update tbcust set bs = 'seen'; insert into qilu_plan (custid) select id from tbcust"),
                  "");
        const jet::ListChanges changes = firstAnswer(watch, std::chrono::seconds(2));
        EXPECT_FALSE(changes.everything);
        EXPECT_EQ(changes.customers, std::vector<std::int32_t>{std::stoi(customer)});
    }

    // Puts a qilu_plan of another shape under a version-1 schema, so the upgrade meets a table
    // that is not ours.
    ASSERT_EQ(
        sql("drop table qilu_plan; create table qilu_plan (note text); update qilu_schema set version = 1"),
        "");
    std::string detail;
    EXPECT_FALSE(check(detail));
    EXPECT_NE(detail.find("upgraded"), std::string::npos) << detail;
    // The foreign table must survive unchanged, and the version must stay 1.
    EXPECT_EQ(sql("select note from qilu_plan"), "");  // left as it was
    EXPECT_EQ(
        sql("do $$ begin if (select version from qilu_schema) <> 1 then raise 'changed'; end if; end $$"),
        "");
}

TEST_F(ServerTest, TablesNotOursAreRefusedAndLeftAlone) {
    // A tbcust of another shape makes connect refuse with NotDatabase, and the existing row stays.
    ASSERT_EQ(sql("create table tbcust (name text); insert into tbcust values ('keep')"), "");
    ServerSession s;
    EXPECT_FALSE(s.connect(address(), ""));
    EXPECT_EQ(s.lastFailureCause(), jet::FailureCause::NotDatabase);
    EXPECT_NE(s.lastFailureDetail().find("did not make"), std::string::npos);
    EXPECT_EQ(sql("select name from tbcust where name = 'keep'"), "");
    EXPECT_NE(sql("select 1 from qilu_ww"), "");  // nothing was made beside it
}

TEST_F(ServerTest, UnreachableServerIsSaidWithoutThePassword) {
    // The socket directory does not exist, so connect fails as Unreachable. The detail keeps user
    // and host but drops the password.
    const std::string nowhere = "postgresql://qilu:secret123@/qilu?host=/nonexistent-socket-dir";
    ServerSession s;
    EXPECT_FALSE(s.connect(nowhere, ""));
    EXPECT_EQ(s.lastFailureCause(), jet::FailureCause::Unreachable);
    EXPECT_EQ(s.lastFailureDetail().find("secret123"), std::string::npos) << s.lastFailureDetail();
    EXPECT_NE(s.lastFailureDetail().find("qilu@/nonexistent-socket-dir"), std::string::npos)
        << s.lastFailureDetail();
    // addressForDisplay drops the password the same way.
    EXPECT_EQ(addressForDisplay(nowhere).find("secret123"), std::string::npos);

    ServerSession noDatabase;
    // A reachable server without the named database reports Missing, not Unreachable.
    EXPECT_FALSE(noDatabase.connect(testing::addressWithDatabase(serverAddress(), "no_such_db"), ""));
    EXPECT_EQ(noDatabase.lastFailureCause(), jet::FailureCause::Missing);
    // s never connected, so openRows is refused and rowCount stays -1.
    EXPECT_EQ(s.openRows("tbcust"), false);
    EXPECT_EQ(s.rowCount(), -1);
}

}  // namespace
}  // namespace pgstore
