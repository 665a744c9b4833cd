// jetdb copy between the small fixture file and a server database, both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server_session.h"
#include "store_session.h"
#include "test_server_support.h"

namespace pgstore {
namespace {

namespace fs = std::filesystem;
using testing::ServerTest;

// The outcome of one program run: the exit status from std::system, with stdout and stderr read
// back from files.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Reads the whole file as bytes; a missing file gives an empty string.
    s << in.rdbuf();
    return s.str();
}

std::string quoted(const std::string& text) {
    std::string q = "'";
    // Shell single quoting: every ' becomes '\'' so the text is one argument, e.g. it's becomes
    // 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class JetdbCopy : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The fixture database file with 35 customers; the tests copy it and never write to it.
        small_ = fs::path(QILU_FIXTURES_DIR) / "tbcust-small.db";
        if (!fs::exists(small_)) GTEST_SKIP() << "fixtures not found at " << QILU_FIXTURES_DIR;
        // The process id in the name keeps test processes that run at the same time in separate
        // directories.
        dir_ = fs::temp_directory_path() / ("qilu-copy-" + std::to_string(getpid()));
        // A directory left over from an earlier run with the same process id is removed before
        // starting.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // `dir_` stays empty when the setup skipped early, so nothing is removed then.
        if (!dir_.empty()) fs::remove_all(dir_);
        ServerTest::TearDown();
    }
    CommandRun run(const std::string& arguments) const {
        const fs::path out = dir_ / "out", err = dir_ / "err";
        CommandRun r;
        // stdout and stderr go to fixed files in `dir_`, overwritten by every run, so each
        // CommandRun holds only its own run's output.
        const std::string command = std::string(QILU_JETDB) + " " + arguments + " >" + out.string() + " 2>" +
                                    err.string();
        r.status = std::system(command.c_str());
        r.out = readAll(out);
        r.err = readAll(err);
        return r;
    }
    std::string dump(const fs::path& file, const char* table) const {
        // Only stdout is kept; the comparisons are between dump texts.
        return run("dump " + quoted(file.string()) + " " + table).out;
    }
    std::string mdbExport(const fs::path& file) const {
        const fs::path out = dir_ / "export";
        // A second reader of the file, separate from the program; stderr is discarded so only the
        // exported rows get compared.
        std::system(("mdb-export " + quoted(file.string()) + " tbcust >" + out.string() + " 2>/dev/null").c_str());
        return readAll(out);
    }
    fs::path small_, dir_;
};

TEST_F(JetdbCopy, FileToServerAndBackKeepsEveryRow) {
    const CommandRun in = run("copy " + quoted(small_.string()) + " " + quoted(address()));
    ASSERT_EQ(in.status, 0) << in.err;
    // The copy's report goes to stderr, and that is where the count of 35 is checked.
    EXPECT_NE(in.err.find("copied 35 customers"), std::string::npos) << in.err;

    // What the program reads from the server is what it reads from the file.
    ServerSession s;
    ASSERT_TRUE(s.connect(address(), ""));
    // Reading through ServerSession with a where clause and an order shows that the copied rows
    // answer the program's own queries.
    ASSERT_TRUE(s.openRows("tbcust where yn=false order by id desc"));
    EXPECT_GT(s.rowCount(), 0);

    // A target that holds customers is kept unless --replace.
    const CommandRun again = run("copy " + quoted(small_.string()) + " " + quoted(address()));
    // A second copy into a server that already holds customers must fail, and the message must
    // name --replace as the way to overwrite.
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("--replace"), std::string::npos) << again.err;
    EXPECT_EQ(run("copy --replace " + quoted(small_.string()) + " " + quoted(address())).status, 0);

    const fs::path back = dir_ / "back.db";
    const CommandRun out = run("copy " + quoted(address()) + " " + quoted(back.string()));
    ASSERT_EQ(out.status, 0) << out.err;
    // A round trip must give back the same rows in both tables the fixture holds, compared as dump
    // text.
    for (const char* table : {"tbcust", "qilu_ww"}) EXPECT_EQ(dump(back, table), dump(small_, table)) << table;
    EXPECT_EQ(run("check " + quoted(back.string())).out, "ok\n");
    EXPECT_EQ(mdbExport(back), mdbExport(small_));
    // New customers get ids above every copied one, in the file and on the server.
    const std::string info = run("info " + quoted(back.string())).out;
    // The largest copied id is below 41; the file's next auto-number must be 41 after the round
    // trip.
    EXPECT_NE(info.find("table tbcust: 35 rows, next auto-number 41"), std::string::npos) << info;
    ASSERT_TRUE(s.openRows("tbcust where id=0") && s.addRow() && s.writeText("wang", "new") &&
                s.writeText("wang2", "shop") && s.updateRow());
    // The server's sequence has been advanced the same way, so the first row added there also gets
    // 41.
    EXPECT_EQ(s.readInteger("id"), 41);
}

// The planned follow-ups go with the customers, both ways; a file made
// before them (the fixture) copies with none.
TEST_F(JetdbCopy, PlansTravelWithTheCustomers) {
    const fs::path planned = dir_ / "planned.db";
    fs::copy_file(small_, planned);
    // Owner read and write are set explicitly so the copy can be written even when the fixture's
    // permissions forbid it.
    fs::permissions(planned, fs::perms::owner_read | fs::perms::owner_write);
    jet::StoreSession file;
    ASSERT_TRUE(file.connect(planned.string(), jet::kDatabasePassword));
    for (const char* customer : {"7", "37"}) {
        ASSERT_TRUE(file.openRows("qilu_plan where custid=0") && file.addRow() &&
                    file.writeText("custid", customer) && file.writeDate("plantime", 46003.625) &&
                    file.updateRow())
            << file.lastFailureDetail();
    }
    // The file is closed before the program opens it in a separate process.
    file.disconnect();
    ASSERT_EQ(run("copy " + quoted(planned.string()) + " " + quoted(address())).status, 0);
    const fs::path back = dir_ / "back.db";
    const CommandRun out = run("copy " + quoted(address()) + " " + quoted(back.string()));
    ASSERT_EQ(out.status, 0) << out.err;
    // Ids are renumbered from 1 in insertion order on the way back; both plans keep their customer
    // and time.
    EXPECT_EQ(dump(back, "qilu_plan"),
              "id\tcustid\tplantime\n1\t7\t2025-12-12 15:00:00\n2\t37\t2025-12-12 15:00:00\n");
    EXPECT_EQ(run("check " + quoted(back.string())).out, "ok\n");

    // The fixture has no plans, so replacing the server's contents with it must leave no plan rows
    // behind.
    ASSERT_EQ(run("copy --replace " + quoted(small_.string()) + " " + quoted(address())).status, 0);
    ServerSession s;
    ASSERT_TRUE(s.connect(address(), ""));
    ASSERT_TRUE(s.openRows("qilu_plan"));
    EXPECT_EQ(s.rowCount(), 0);
}

TEST_F(JetdbCopy, TargetsNotOursOrHoldingCustomersAreLeftAlone) {
    const fs::path notDatabase = dir_ / "notes.db";
    // A file that is not a database; it must survive copies into it byte for byte.
    std::ofstream(notDatabase) << "not a database";
    ASSERT_EQ(run("copy " + quoted(small_.string()) + " " + quoted(address())).status, 0);
    for (const char* option : {"", "--replace "}) {
        // Neither a plain copy nor --replace may overwrite a file the program did not make.
        const CommandRun r = run(std::string("copy ") + option + quoted(address()) + " " + quoted(notDatabase.string()));
        EXPECT_NE(r.status, 0) << option;
        EXPECT_EQ(readAll(notDatabase), "not a database") << option;
    }
    const fs::path copy = dir_ / "copy.db";
    fs::copy_file(small_, copy);
    const std::string before = readAll(copy);
    // A database file that already holds customers is refused as a target without --replace and
    // stays unchanged.
    EXPECT_NE(run("copy " + quoted(address()) + " " + quoted(copy.string())).status, 0);
    EXPECT_EQ(readAll(copy), before);

    // Tables that are not ours on the server are refused, not filled.
    ServerTest::sql("drop table tbcust cascade");
    ASSERT_EQ(ServerTest::sql("create table tbcust (name text)"), "");
    const CommandRun r = run("copy --replace " + quoted(small_.string()) + " " + quoted(address()));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("did not make"), std::string::npos) << r.err;
    EXPECT_NE(run("copy a.db b.db").status, 0);  // one side must be a server
}

}  // namespace
}  // namespace pgstore
