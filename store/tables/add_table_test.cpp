// Adding a table to an existing file: qilu_plan written into Jet-made copies
// (which lack it) and into our own new files, read back by our engine,
// `jetdb check`, mdbtools and mdb-reader; reading and deleting never write a
// file that lacks it; and the pass that adds it, failed or cut at every file
// operation, leaves the file as it was or with the table whole.
#include "add_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "create_database.h"
#include "faulty_file_system.h"
#include "system_catalog.h"
#include "writer_test_support.h"

namespace jet {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// OLE date doubles: the fraction is the time of day, so .625 × 24 = 15:00 and .375 × 24 = 09:00.
constexpr double kFriday = 46003.625;  // 2025-12-12 15:00
constexpr double kMonday = 46006.375;  // 2025-12-15 09:00

// One full pass per call. The filter names a customer; the row is added and stored, and the &&
// chain stops at the first failure. disconnect runs whether or not the steps succeeded. The custid
// is written as text.
bool addPlan(StoreSession& s, const std::string& path, int customerId, double when) {
    if (!s.connect(path, kDatabasePassword)) return false;
    bool ok = s.openRows("qilu_plan where custid=" + std::to_string(customerId));
    ok = ok && s.addRow();
    ok = ok && s.writeText("custid", std::to_string(customerId));
    ok = ok && s.writeDate("plantime", when);
    ok = ok && s.updateRow();
    s.disconnect();
    return ok;
}

// Reads rowCount rows, calling nextRow after each. Failures come back in angle brackets, so they
// never equal a real listing.
std::string planRows(StoreSession& s, const std::string& path, const std::string& source) {
    if (!s.connect(path, kDatabasePassword)) return "<no connection>";
    if (!s.openRows(source)) return "<" + s.lastFailureDetail() + ">";
    std::string out;
    for (int i = s.rowCount(); i > 0; --i, s.nextRow())
        out += std::to_string(s.readInteger("id")) + " " + std::to_string(s.readInteger("custid")) + " " +
               formatOleDate(s.readDate("plantime")) + "\n";
    s.disconnect();
    return out;
}

// Returns stdout only when the exit code is 0; otherwise a marked failure text that makes the
// comparison fail and show the error.
std::string run(const std::string& command, const TempDir& dir) {
    auto r = testing::runCommand(command, dir);
    return r.exitCode == 0 ? r.out : "<failed: " + r.err + ">";
}

struct FileCase {
    const char* name;
    std::function<Bytes()> bytes;  // empty when the file is not at hand
};

// Fixtures are read lazily; empty bytes mean a file not at hand, and the loop skips that case.
std::vector<FileCase> fileCases() {
    auto fixture = [](const char* name) {
        return [name] {
            const auto p = testing::fixture(name);
            return fs::exists(p) ? testing::readFileBytes(p) : Bytes{};
        };
    };
    return {
        {"tbcust-small.db", fixture("tbcust-small.db")},
        {"tbcust-password.db", fixture("tbcust-password.db")},
        {"tbcust-empty.db", fixture("tbcust-empty.db")},
        {"a new file of ours (the table made with it)",
         [] {
             // If building the new file fails, its bytes are empty and the case is skipped like a
             // missing fixture.
             auto b = buildNewDatabase(defaultNewDatabaseOptions());
             return b ? *b : Bytes{};
         }},
    };
}

TEST(AddTable, PlansAreWrittenIntoFilesWithAndWithoutTheTableAndEveryReaderReadsThem) {
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.name);
        const Bytes original = c.bytes();
        if (original.empty()) {
            std::cout << "[ note ] " << c.name << " not at hand (fixtures folder missing): skipped\n";
            continue;
        }
        TempDir dir;
        const std::string path = (dir / "tbcust.db").string();
        testing::writeFileBytes(path, original);
        // The other tables are dumped before any write, to show later that adding and deleting
        // plans left them unchanged.
        const std::string customers = testing::engineDump(path, "tbcust");
        const std::string settings = testing::engineDump(path, "qilu_ww");

        // Reading and deleting from a missing table: no rows, file untouched.
        StoreSession s;
        // A missing table reads as no rows, and deleting from it succeeds; the byte comparison
        // after disconnect shows neither wrote the file.
        EXPECT_EQ(planRows(s, path, "qilu_plan"), "");
        ASSERT_TRUE(s.connect(path, kDatabasePassword));
        EXPECT_TRUE(s.executeStatement("delete * from qilu_plan where custid=3")) << s.lastFailureDetail();
        s.disconnect();
        EXPECT_EQ(testing::readFileBytes(path), original) << "reading or deleting wrote the file";

        // Three plans get ids 1, 2 and 3; deleting custid 17 removes id 2. kMonday + 0.5 adds
        // twelve hours, 09:00 to 21:00, giving the line "3 5 … 21:00:00".
        ASSERT_TRUE(addPlan(s, path, 3, kFriday)) << s.lastFailureDetail();
        ASSERT_TRUE(addPlan(s, path, 17, kMonday)) << s.lastFailureDetail();
        ASSERT_TRUE(addPlan(s, path, 5, kMonday + 0.5)) << s.lastFailureDetail();
        ASSERT_TRUE(s.connect(path, kDatabasePassword));
        EXPECT_TRUE(s.executeStatement("delete * from qilu_plan where custid=17")) << s.lastFailureDetail();
        s.disconnect();
        EXPECT_EQ(planRows(s, path, "qilu_plan where custid=5"), "3 5 2025-12-15 21:00:00\n");

        EXPECT_EQ(testing::checkProblems(path), "");
        EXPECT_EQ(testing::engineDump(path, "tbcust"), customers) << "the customers changed";
        EXPECT_EQ(testing::engineDump(path, "qilu_ww"), settings) << "the settings changed";
        // The dump lists rows in id order because dumpTable sorts by the primary key.
        const std::string expected =
            "id\tcustid\tplantime\n"
            "1\t3\t2025-12-12 15:00:00\n"
            "3\t5\t2025-12-15 21:00:00\n";
        EXPECT_EQ(testing::engineDump(path, "qilu_plan"), expected);
        // The same file goes through the external check command, whose path comes from QILU_JETDB;
        // only a zero exit code passes.
        auto jetdb =
            testing::runCommand(testing::shellQuote(QILU_JETDB) + " check " + testing::shellQuote(path), dir);
        EXPECT_EQ(jetdb.exitCode, 0) << jetdb.out << jetdb.err;

        // The external readers are compared only when installed, so the test still runs without
        // them.
        if (testing::haveMdbExport()) {
            EXPECT_EQ(testing::mdbExportDump(path, "qilu_plan", dir), expected);
            EXPECT_EQ(testing::mdbExportDump(path, "tbcust", dir), customers);
            const std::string tables = run("mdb-tables -1 " + testing::shellQuote(path), dir);
            EXPECT_NE(tables.find("qilu_plan\n"), std::string::npos) << tables;
            EXPECT_NE(tables.find("tbcust\n"), std::string::npos) << tables;
            const std::string schema =
                run("mdb-schema --indexes -T qilu_plan " + testing::shellQuote(path) + " postgres", dir);
            // The schema must show id as an auto-increment primary key and the two other columns
            // with their types.
            for (const char* line :
                 {"\"id\"\t\t\tSERIAL", "\"custid\"\t\t\tINTEGER",
                  "\"plantime\"\t\t\tTIMESTAMP WITHOUT TIME ZONE",
                  "ALTER TABLE \"qilu_plan\" ADD CONSTRAINT \"qilu_plan_pkey\" PRIMARY KEY (\"id\");"})
                EXPECT_NE(schema.find(line), std::string::npos) << line << "\nin:\n" << schema;
        } else {
            std::cout << "[ note ] mdbtools not installed: not compared\n";
        }
        if (!testing::mdbReaderModules().empty()) {
            EXPECT_EQ(testing::mdbReaderDump(path, "qilu_plan", dir), expected);
            EXPECT_EQ(testing::mdbReaderDump(path, "tbcust", dir), customers);
        } else {
            std::cout << "[ note ] QILU_NODE_MODULES does not hold mdb-reader: not compared\n";
        }
    }
}

// A batch cannot be the first write of a missing table: it is refused, and
// the file stays as it was.
TEST(AddTable, ABatchIntoAMissingTableIsRefused) {
    const auto source = testing::fixture("tbcust-small.db");
    if (!fs::exists(source)) GTEST_SKIP() << "fixtures folder missing: " << source;
    TempDir dir;
    const std::string path = (dir / "tbcust.db").string();
    const Bytes original = testing::readFileBytes(source);
    testing::writeFileBytes(path, original);
    StoreSession s;
    // The batch's add and update succeed; only the commit is refused, with cause Refused, and the
    // file's bytes must stay as they were.
    ASSERT_TRUE(s.connect(path, kDatabasePassword));
    ASSERT_TRUE(s.openRows("qilu_plan"));
    s.beginBatch();
    ASSERT_TRUE(s.addRow() && s.writeText("custid", "3") && s.updateRow());
    EXPECT_FALSE(s.commitBatch());
    EXPECT_EQ(s.lastFailureCause(), FailureCause::Refused);
    s.disconnect();
    EXPECT_EQ(testing::readFileBytes(path), original);
}

// The engine call itself, on our own file: the table is added once, under
// the Tables container with ACEs derived from it, and MSysObjects' indexes
// stay whole (`jetdb check` walks them).
TEST(AddTable, AddsOneTableToTheCatalogAndRefusesASecondOfTheSameName) {
    auto bytes = buildNewDatabase(defaultNewDatabaseOptions());
    ASSERT_TRUE(bytes);
    auto memory = makeMemoryPageFile(*bytes);
    // A raw pointer is kept because the page file's ownership moves into the Database.
    PageFile* file = memory.get();
    auto db = Database::open(std::move(memory), kDatabasePassword);
    ASSERT_TRUE(db) << db.status().toString();
    const std::uint32_t pagesBefore = file->pageCount();
    auto added = addUserTable(**db, *file, "qilu_extra", &planTableDef, 46000.0);
    ASSERT_TRUE(added) << added.status().toString();
    // The new table's TDEF is the first appended page, whose number was the old page count.
    EXPECT_EQ(added->firstPage, pagesBefore);
    EXPECT_EQ(file->pageCount(), pagesBefore + 4);
    // Adding again under a name differing only in case must be refused as InvalidArgument.
    EXPECT_EQ(addUserTable(**db, *file, "QILU_PLAN", &planTableDef, 46000.0).status().kind(),
              Status::Kind::InvalidArgument);

    // The catalog is reloaded before the new name is looked up.
    ASSERT_TRUE((*db)->reloadCatalog());
    const CatalogEntry* entry = (*db)->findTable("qilu_extra");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->tdefPage(), added->firstPage);
    EXPECT_TRUE(entry->isUserTable());
    for (const auto& p : checkDatabase(**db)) ADD_FAILURE() << p;

    auto aces = (*db)->tableDef("MSysACEs");
    ASSERT_TRUE(aces);
    int acesOfTable = 0, acesOfPlan = 0;
    // Counts the ACE rows whose ObjectId is the new table's id and those whose ObjectId is 25; the
    // two counts must match.
    ASSERT_TRUE((*db)->scanRows(*aces, [&](RowId, ByteView row) {
        auto view = RowView::parse(row, *aces);
        if (!view) return view.status();
        Value id;
        if (Status s = (*db)->decode(*view, *aces->findColumn("ObjectId"), id); !s) return s;
        acesOfTable += id.integer == static_cast<std::int64_t>(added->firstPage);
        acesOfPlan += id.integer == 25;
        return Status::ok();
    }));
    EXPECT_GT(acesOfTable, 0);
    EXPECT_EQ(acesOfTable, acesOfPlan) << "a table added later has the ACEs of one made with the file";
}

// What the engine and the check see in the file the faulty file system holds.
std::string stateOf(FaultyFileSystem& fs, const std::string& path) {
    {
        // The no-op deleter lets the session use a file system it does not own. The session is
        // closed at the end of its scope, before the file's bytes are read.
        StoreSession recovering(std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {}));
        if (!recovering.connect(path, kDatabasePassword)) return "<connect fails>";
    }
    auto bytes = fs.currentFile(path);
    if (!bytes) return "<no file>";
    auto db = Database::open(makeMemoryPageFile(*bytes), kDatabasePassword);
    if (!db) return "<" + db.status().toString() + ">";
    std::string out;
    // The state is the check's problems, then a dump of each table or "no <table>", so whole
    // strings compare states.
    for (const auto& problem : checkDatabase(**db)) out += "problem: " + problem + "\n";
    for (const char* table : {"tbcust", "qilu_ww", "qilu_plan"}) {
        auto def = (*db)->tableDef(table);
        if (!def) {
            out += std::string("no ") + table + "\n";
            continue;
        }
        std::ostringstream dump;
        if (Status s = dumpTable(**db, *def, dump); !s) return "<" + s.toString() + ">";
        out += dump.str();
    }
    return out;
}

TEST(AddTable, TheFirstPlanFailedOrCutAtAnyOperationLeavesTheFileAsItWasOrWithTheTableWhole) {
    const auto source = testing::fixture("tbcust-small.db");
    if (!fs::exists(source)) GTEST_SKIP() << "fixtures folder missing: " << source;
    const Bytes base = testing::readFileBytes(source);
    const std::string path = "/sim/tbcust.db";
    auto borrowed = [](FaultyFileSystem& fs) { return std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {}); };

    std::string before, after;
    {
        FaultyFileSystem fs;
        fs.putFile(path, base);
        // `before` lacks qilu_plan; `after` has the one plan and no problems. Every later run must
        // match one of these two.
        before = stateOf(fs, path);
        StoreSession s(borrowed(fs));
        ASSERT_TRUE(addPlan(s, path, 3, kFriday)) << s.lastFailureDetail();
        after = stateOf(fs, path);
    }
    ASSERT_NE(before.find("no qilu_plan"), std::string::npos);
    ASSERT_NE(after.find("1\t3\t2025-12-12 15:00:00"), std::string::npos) << after;
    ASSERT_EQ(after.find("problem:"), std::string::npos) << after;

    // The n-th write or the n-th sync fails. A pass that reported failure must leave `before`,
    // while a success or a fault never reached must leave `after`. n grows until the fault is
    // never hit.
    for (const bool failSync : {false, true}) {
        for (int n = 1;; ++n) {
            const std::string what = std::string(failSync ? "sync " : "write ") + std::to_string(n);
            FaultyFileSystem fs;
            fs.putFile(path, base);
            fs.setFaultPlan(failSync ? FileFaultPlan{0, n, -1} : FileFaultPlan{n, 0, -1});
            StoreSession s(borrowed(fs));
            const bool reported = addPlan(s, path, 3, kFriday);
            const bool hit = fs.faultHit();
            fs.setFaultPlan({});
            const std::string state = stateOf(fs, path);
            EXPECT_EQ(state, reported || !hit ? after : before) << what;
            if (!hit) break;
            // Bounds the loop in case the fault keeps being hit.
            ASSERT_LT(n, 200) << what;
        }
    }
    int sawOld = 0, sawNew = 0;
    // The file system halts after `halt` operations, then crashes; seeds 3 and 4 also tear writes.
    // A plan reported stored must survive, and otherwise either state is allowed.
    for (int halt = 0;; ++halt) {
        bool completed = false;
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const bool torn = seed > 2;
            const std::string what = "halt after " + std::to_string(halt) + ", seed " + std::to_string(seed);
            FaultyFileSystem fs;
            fs.putFile(path, base);
            fs.setFaultPlan({0, 0, halt});
            bool reported = false;
            {
                StoreSession s(borrowed(fs));
                reported = addPlan(s, path, 3, kFriday);
            }
            // When the halt is never reached the whole pass fit within it, and the sweep ends
            // after that round.
            completed = !fs.faultHit();
            fs.crash(seed, torn);
            const std::string state = stateOf(fs, path);
            if (reported) {
                EXPECT_EQ(state, after) << what << ": a plan reported stored was lost";
            } else {
                EXPECT_TRUE(state == before || state == after) << what << ":\n" << state;
            }
            (state == before ? sawOld : sawNew)++;
        }
        if (completed) break;
        ASSERT_LT(halt, 300);
    }
    // Both outcomes must occur across the sweep, so the cut points really land on both sides of
    // the commit.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace jet
