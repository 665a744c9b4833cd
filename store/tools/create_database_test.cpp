/*
 * Tests the new-database builder from several sides. Our own reader opens the built image only
 * with the right password and sees the three tables, their columns, indexes and rows. Pages are
 * compared field by field with a database the Jet engine made, and mdbtools and mdb-reader read
 * the written file when installed. createDatabaseFile is checked for never replacing files,
 * cleaning up stale temporaries and passing file errors through. Most tests share one image built
 * from fixed options, so every build is byte-identical, and tests that need outside tools or
 * fixtures skip when they are missing.
 */
#include "create_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "data_page.h"
#include "database.h"
#include "database_check.h"
#include "index_page_reader.h"
#include "store_session.h"
#include "system_catalog.h"
#include "text_codec.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

// Supplied by the build as a macro naming the fixtures directory.
const std::string kFixtures = QILU_FIXTURES_DIR;
// The testdata folder two levels above this source file, holding the mdb-reader script.
const fs::path kTestData = fs::path(__FILE__).parent_path().parent_path() / "testing" / "testdata";
constexpr double kCreated = 46000.5;  // 2025-12-09 12:00

// A fixed date and SID base make every build with these options produce the same bytes.
NewDatabaseOptions fixedOptions() {
    NewDatabaseOptions o;
    o.creationDate = kCreated;
    o.sidBase = 0x2345;
    o.password = utf8ToUtf16(kDatabasePassword);
    return o;
}

// Built once per test process through a function-local static. A failed build records a test
// failure and leaves empty bytes.
const Bytes& newDatabase() {
    static const Bytes bytes = [] {
        auto built = buildNewDatabase(fixedOptions());
        EXPECT_TRUE(built) << built.status().toString();
        return built ? *built : Bytes{};
    }();
    return bytes;
}

// Records a failure and returns null when opening fails, so callers assert on the result.
std::unique_ptr<Database> openNew(const std::string& password = kDatabasePassword) {
    auto db = Database::open(makeMemoryPageFile(newDatabase()), password);
    EXPECT_TRUE(db) << db.status().toString();
    return db ? std::move(*db) : nullptr;
}

// Example: page 1 is the kPageSize bytes that start at offset kPageSize.
ByteView page(const Bytes& file, std::uint32_t n) {
    return ByteView(file).subspan(std::size_t{n} * kPageSize, kPageSize);
}

// A file that cannot be opened reads as empty bytes, which the Jet comparison test treats as a
// missing fixture.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of its own under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // A random name keeps concurrent test runs from sharing a directory.
        path_ = fs::temp_directory_path() / ("qilu-create-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool haveCommand(const std::string& name) {
    // Uses the POSIX shell's `command -v`; a zero exit means the tool is on PATH.
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command (stderr dropped).
std::string run(const std::string& command) {
    std::string out;
    // If popen fails the output stays empty, so comparisons against it fail instead of crashing.
    if (std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// --- our own reader ---

TEST(CreateDatabase, OurReaderSeesTheTablesTheirRowsAndThePassword) {
    // One image is checked from header fields through schema and rows to a full consistency check.
    auto db = openNew();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->header().creationDate, kCreated);
    EXPECT_EQ(db->header().codePage, 1252);
    EXPECT_EQ(db->header().password, utf8ToUtf16(kDatabasePassword));
    const auto tables = db->userTables();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].name, "tbcust");
    EXPECT_EQ(tables[1].name, "qilu_ww");
    EXPECT_EQ(tables[2].name, "qilu_plan");

    auto tbcust = db->tableDef("tbcust");
    ASSERT_TRUE(tbcust);
    const std::vector<std::pair<std::string, ColumnType>> columns = {
        {"id", ColumnType::Long},        {"wang", ColumnType::Text},      {"wang2", ColumnType::Text},
        {"time1", ColumnType::DateTime}, {"time2", ColumnType::DateTime}, {"bs", ColumnType::Memo},
        {"yn", ColumnType::Boolean},     {"time3", ColumnType::DateTime}};
    ASSERT_EQ(tbcust->columns.size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(tbcust->columns[i].name, columns[i].first);
        EXPECT_EQ(tbcust->columns[i].type, columns[i].second);
        EXPECT_EQ(tbcust->columns[i].number, i);
    }
    EXPECT_EQ(tbcust->columns[0].flags, 0x07);
    // The text column's length is 100 here, while mdb-schema reports the same column as VARCHAR
    // (50).
    EXPECT_EQ(tbcust->columns[1].length, 100);
    EXPECT_EQ(tbcust->columns[1].extraFlags, 0x01);
    EXPECT_EQ(tbcust->rowCount, 0u);
    EXPECT_EQ(tbcust->lastAutoNumber, 0u);
    ASSERT_EQ(tbcust->logicalIndexes.size(), 2u);
    // Both logical indexes cover column 0 only; PrimaryKey and id are told apart by name,
    // real-index flags and kind.
    for (const auto& l : tbcust->logicalIndexes) {
        const RealIndexDef& r = tbcust->realIndexes[l.realIndex];
        ASSERT_EQ(r.columns.size(), 1u);
        EXPECT_EQ(r.columns[0].columnNumber, 0);
        if (l.name == "PrimaryKey") {
            EXPECT_EQ(r.flags, 0x89);
            EXPECT_EQ(l.kind, 1);
        } else {
            EXPECT_EQ(l.name, "id");
            EXPECT_EQ(r.flags, 0x80);
            EXPECT_EQ(l.kind, 0);
        }
    }

    auto qilu = db->tableDef("qilu_ww");
    ASSERT_TRUE(qilu);
    EXPECT_EQ(qilu->rowCount, 2u);
    EXPECT_EQ(qilu->lastAutoNumber, 3u);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    // Rows are visited in slot order, so qilu_ww gives (1, NULL) and then (3, "2").
    ASSERT_TRUE(db->scanRows(*qilu, [&](RowId, ByteView bytes) {
        auto row = RowView::parse(bytes, *qilu);
        if (!row) return row.status();
        Value id, ww;
        if (Status s = db->decode(*row, qilu->columns[0], id); !s) return s;
        if (Status s = db->decode(*row, qilu->columns[1], ww); !s) return s;
        rows.emplace_back(id.integer, ww.isNull() ? "<null>" : ww.text);
        return Status::ok();
    }));
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{{1, "<null>"}, {3, "2"}}));

    // checkDatabase lists the problems it finds; an empty list means none were found.
    EXPECT_EQ(checkDatabase(*db), std::vector<std::string>{});
}

// Both a wrong password and an empty one are rejected with WrongPassword, not some other error.
TEST(CreateDatabase, OnlyTheRightPasswordOpensIt) {
    EXPECT_EQ(Database::open(makeMemoryPageFile(newDatabase()), "zyx.qrvt.ul").status().kind(),
              Status::Kind::WrongPassword);
    EXPECT_EQ(Database::open(makeMemoryPageFile(newDatabase()), "").status().kind(),
              Status::Kind::WrongPassword);
    EXPECT_TRUE(openNew());
}

// The catalog's indexes hold one entry per row, keyed as Jet keys them.
TEST(CreateDatabase, CatalogIndexesCoverEveryObject) {
    auto db = openNew();
    ASSERT_TRUE(db);
    auto objects = db->tableDefAt(catalog::kMSysObjectsPage);
    ASSERT_TRUE(objects);
    // 11 rows: the eight system objects listed in the mdbtools test plus the three program tables.
    EXPECT_EQ(objects->rowCount, 11u);
    // Every MSysObjects index holds one entry per row and no repeated key.
    for (const RealIndexDef& r : objects->realIndexes) {
        auto walk = walkIndex(db->pages(), r.rootPage, catalog::kMSysObjectsPage);
        ASSERT_TRUE(walk);
        EXPECT_TRUE(walk->problems.empty());
        EXPECT_EQ(walk->entries.size(), 11u);
        EXPECT_EQ(r.uniqueEntryCount, 11u);
    }
    auto aces = db->tableDefAt(catalog::kMSysAcesPage);
    ASSERT_TRUE(aces);
    EXPECT_EQ(aces->rowCount, 19u);
    auto walk = walkIndex(db->pages(), aces->realIndexes[0].rootPage, catalog::kMSysAcesPage);
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->entries.size(), 19u);
    // 19 ACE rows but only 11 distinct keys in the single index, so several entries share a key.
    EXPECT_EQ(aces->realIndexes[0].uniqueEntryCount, 11u);
}

// --- against the file the Jet engine made ---

std::vector<std::uint32_t> setBits(ByteView mapRow) {
    // Reads an inline usage map row: byte 0 is ignored, bytes 1-4 give the first page, and each
    // following bit stands for one page. Example: start 0 with bit 3 of byte 5 set yields page 3.
    std::vector<std::uint32_t> out;
    const std::uint32_t start = le32(mapRow.data() + 1);
    for (std::size_t i = 0; i < (mapRow.size() - 5) * 8; ++i)
        if ((mapRow[5 + i / 8] >> (i % 8)) & 1) out.push_back(static_cast<std::uint32_t>(start + i));
    return out;
}

// Copies each slot's bytes in slot order; if the slot count cannot be read, the result is empty.
std::vector<Bytes> rowsOf(ByteView p) {
    std::vector<Bytes> rows;
    auto count = dataPageSlotCount(p);
    for (std::uint16_t i = 0; count && i < *count; ++i) {
        auto slot = dataPageSlot(p, i);
        rows.emplace_back(p.begin() + slot->start, p.begin() + slot->end);
    }
    return rows;
}

TEST(CreateDatabase, PagesAreLaidOutLikeTheJetMadeFile) {
    // The fixture is checked only where both files share the same page meaning.
    const Bytes jet = readFile(kFixtures + "/jet4/jet-only/adox_jet4.mdb");
    if (jet.empty()) GTEST_SKIP() << "fixture adox_jet4.mdb not available";
    const Bytes& ours = newDatabase();
    ASSERT_EQ(ours.size(), 29 * kPageSize);

    // Pages 0-15 exist in both files; pages 16 and up hold our own tables.
    for (std::uint32_t n = 0; n < 16; ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        const ByteView a = page(ours, n), b = page(jet, n);
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        switch (b[0]) {
            case 0x01: {  // data pages: owner, unknown field, slots and their lengths
                EXPECT_EQ(le32(a.data() + 4), le32(b.data() + 4));
                EXPECT_EQ(le32(a.data() + 8), le32(b.data() + 8));
                const auto ra = rowsOf(a), rb = rowsOf(b);
                // Ours may hold more rows than Jet's, such as the catalog rows of our three
                // tables.
                ASSERT_GE(ra.size(), rb.size());
                for (std::size_t i = 0; i < rb.size(); ++i)
                    EXPECT_EQ(ra[i].size(), rb[i].size()) << "row " << i;
                // Free space must equal the gap between the lowest row and the header plus slot
                // table (14 bytes plus 2 per slot). Example: two 100-byte rows give kPageSize -
                // 200 - 14 - 4.
                const std::size_t lowest = kPageSize - [&] {
                    std::size_t total = 0;
                    for (const auto& r : ra) total += r.size();
                    return total;
                }();
                EXPECT_EQ(le16(a.data() + 2), lowest - 14 - 2 * ra.size());
                if (n == 6) {  // usage maps: the same pages in every map
                    ASSERT_EQ(ra.size(), rb.size());
                    for (std::size_t i = 0; i < rb.size(); ++i)
                        EXPECT_EQ(setBits(ra[i]), setBits(rb[i])) << "map " << i;
                }
                break;
            }
            case 0x02:  // TDEF: same free space and length; counts differ by our three tables
                EXPECT_EQ(le16(a.data() + 2), le16(b.data() + 2));
                EXPECT_EQ(le32(a.data() + 8), le32(b.data() + 8));
                EXPECT_TRUE(std::equal(a.begin() + 24, a.begin() + 63, b.begin() + 24));
                break;
            case 0x04: {  // index roots: same links; Jet's entries plus ours
                auto pa = parseIndexPage(a), pb = parseIndexPage(b);
                ASSERT_TRUE(pa && pb);
                EXPECT_EQ(pa->tdefPage, pb->tdefPage);
                EXPECT_EQ(pa->prev, pb->prev);
                EXPECT_EQ(pa->next, pb->next);
                EXPECT_EQ(pa->tail, pb->tail);
                const std::set<Bytes> mine(pa->entries.begin(), pa->entries.end());
                for (const Bytes& e : pb->entries) EXPECT_TRUE(mine.count(e)) << "a Jet entry is missing";
                // Index roots up to page 9 gain one entry for each of our three tables; later
                // roots hold the same number of entries as Jet's.
                EXPECT_EQ(pa->entries.size(), pb->entries.size() + (n <= 9 ? 3 : 0));
                break;
            }
            default:
                break;
        }
    }
    // Page 1: the global map says pages 0-28 are in use, the rest free; its
    // second row is as in every file.
    const auto globalRows = rowsOf(page(ours, 1));
    ASSERT_EQ(globalRows.size(), 2u);
    const auto freePages = setBits(globalRows[0]);
    // Set bits are the free pages: a map covering 512 pages with 0-28 clear has 483 set bits, the
    // first at 29.
    EXPECT_EQ(freePages.front(), 29u);
    EXPECT_EQ(freePages.size(), 512u - 29u);
    // The second row must equal Jet's byte for byte.
    EXPECT_EQ(globalRows[1], rowsOf(page(jet, 1))[1]);
}

// --- other tools ---

class CreatedFile : public ::testing::Test {
protected:
    // Each test writes the shared image to its own temporary directory.
    void SetUp() override {
        file_ = dir_.path() / "tbcust.db";
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(newDatabase().data()),
                   static_cast<std::streamsize>(newDatabase().size()));
    }
    TempDir dir_;
    fs::path file_;
};

TEST_F(CreatedFile, MdbtoolsReadTablesColumnsIndexesAndRows) {
    if (!haveCommand("mdb-export") || !haveCommand("mdb-schema") || !haveCommand("mdb-tables"))
        GTEST_SKIP() << "mdbtools (mdb-tables, mdb-schema, mdb-export) not installed";
    // `-1` prints one table name per line, in catalog order.
    EXPECT_EQ(run("mdb-tables -1 " + quoted(file_)), "tbcust\nqilu_ww\nqilu_plan\n");
    // The NULL ww of row 1 is exported as an empty field.
    EXPECT_EQ(run("mdb-export -d '\t' -Q -e -T '%Y-%m-%d %H:%M:%S' " + quoted(file_) + " qilu_ww"),
              "id\tww\n1\t\n3\t2\n");
    // tbcust has no rows, so only the header line is printed.
    EXPECT_EQ(run("mdb-export -d '\t' -Q " + quoted(file_) + " tbcust"),
              "id\twang\twang2\ttime1\ttime2\tbs\tyn\ttime3\n");

    const std::string schema = run("mdb-schema --indexes " + quoted(file_) + " postgres");
    for (const char* line : {"\"wang\"\t\t\tVARCHAR (50)", "\"time3\"\t\t\tTIMESTAMP WITHOUT TIME ZONE",
                             "\"bs\"\t\t\tTEXT", "\"yn\"\t\t\tBOOLEAN NOT NULL", "\"ww\"\t\t\tTEXT",
                             "CREATE INDEX \"tbcust_id_idx\" ON \"tbcust\" (\"id\");",
                             "ALTER TABLE \"tbcust\" ADD CONSTRAINT \"tbcust_pkey\" PRIMARY KEY (\"id\");",
                             "CREATE INDEX \"qilu_ww_id_idx\" ON \"qilu_ww\" (\"id\");",
                             "ALTER TABLE \"qilu_ww\" ADD CONSTRAINT \"qilu_ww_pkey\" PRIMARY KEY (\"id\");"})
        EXPECT_NE(schema.find(line), std::string::npos) << line << "\nin:\n" << schema;
    // The autonumber id column appears as SERIAL.
    EXPECT_NE(schema.find("\"id\"\t\t\tSERIAL"), std::string::npos) << schema;

    // The system objects Jet itself creates are all in the catalog.
    const std::string objects = run("mdb-export -d '\t' -Q " + quoted(file_) + " MSysObjects");
    // These are the same 11 objects counted as MSysObjects rows above.
    for (const char* name : {"Tables", "Databases", "Relationships", "MSysDb", "MSysObjects", "MSysACEs",
                             "MSysQueries", "MSysRelationships", "tbcust", "qilu_ww", "qilu_plan"})
        EXPECT_NE(objects.find(std::string("\t") + name + "\t"), std::string::npos) << name;
}

TEST_F(CreatedFile, MdbReaderReadsTheSameTablesAndThePassword) {
    // Points at a node_modules folder that holds mdb-reader.
    const char* modules = std::getenv("QILU_NODE_MODULES");
    if (modules == nullptr || !*modules)
        GTEST_SKIP() << "QILU_NODE_MODULES is not set (a node_modules folder holding mdb-reader)";
    if (!haveCommand("node")) GTEST_SKIP() << "node not installed";
    // The script prints the password, tables, columns and rows; the whole output is compared at
    // once.
    const std::string out = run("node " + quoted(kTestData / "read_with_mdb_reader.mjs") + " " +
                                quoted(modules) + " " + quoted(file_));
    EXPECT_EQ(out,
              "password zyx.qrvt.ulk\n"
              "tables tbcust qilu_ww qilu_plan\n"
              "system tables MSysObjects MSysACEs MSysQueries MSysRelationships\n"
              "table tbcust rows 0\n"
              "column id long 4 auto\n"
              "column wang text 100\n"
              "column wang2 text 100\n"
              "column time1 datetime 8\n"
              "column time2 datetime 8\n"
              "column bs memo 0\n"
              "column yn boolean 0\n"
              "column time3 datetime 8\n"
              "table qilu_ww rows 2\n"
              "column id long 4 auto\n"
              "column ww memo 0\n"
              "row 1 null\n"
              "row 3 \"2\"\n"
              "table qilu_plan rows 0\n"
              "column id long 4 auto\n"
              "column custid long 4\n"
              "column plantime datetime 8\n");
}

// --- writing the file ---

TEST(CreateDatabaseFile, WritesANewFileAndNeverReplacesOne) {
    TempDir dir;
    const fs::path target = dir.path() / "tbcust.db";
    ASSERT_TRUE(createDatabaseFile(target.string()));
    // Exactly 29 pages, and the only entry in the directory is the target.
    EXPECT_EQ(fs::file_size(target), 29 * kPageSize);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "a temporary file was left";
    auto db = Database::open(target.string(), kDatabasePassword);
    ASSERT_TRUE(db) << db.status().toString();

    const fs::path other = dir.path() / "other.db";
    std::ofstream(other) << "not a database";
    // An existing file gives IOError and keeps its 14 bytes of content.
    EXPECT_EQ(createDatabaseFile(other.string()).kind(), Status::Kind::IOError);
    EXPECT_EQ(readFile(other), (Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'a', 't', 'a', 'b', 'a', 's', 'e'}));
    // jetdbCreate refuses both a foreign file and a database it made itself.
    EXPECT_EQ(jetdbCreate(other.string()), 1);
    EXPECT_EQ(jetdbCreate(target.string()), 1);
    EXPECT_EQ(jetdbCreate((dir.path() / "third.db").string()), 0);
    // A missing directory fails before any temporary file can be made there.
    EXPECT_FALSE(createDatabaseFile((dir.path() / "no-such-dir" / "x.db").string()));
    // Three files remain: tbcust.db, other.db and third.db, with no temporaries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 3);
}

// A create killed midway leaves its temporary file; the next create of the
// same name removes it, but not one being written now, nor other files.
TEST(CreateDatabaseFile, LeftoversOfAKilledCreateAreRemovedByTheNext) {
    TempDir dir;
    const fs::path target = dir.path() / "n.db";
    // old and young both match the pattern for n.db; the others differ in target, use non-hex
    // digits, or have nine digits.
    const fs::path old = dir.path() / "n.db.tmp-0badf00d";
    const fs::path young = dir.path() / "n.db.tmp-12345678";
    const fs::path others[] = {dir.path() / "m.db.tmp-0badf00d", dir.path() / "n.db.tmp-notmine1",
                               dir.path() / "n.db.tmp-0badf00d0"};
    for (const fs::path& p : {old, young, others[0], others[1], others[2]}) {
        std::ofstream(p) << "half a database";
        // Every file is backdated ten minutes, past the 60 s default; young is then reset to now,
        // so only old qualifies for removal.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(10));
    }
    fs::last_write_time(young, fs::file_time_type::clock::now());
    EXPECT_EQ(jetdbCreate(target.string()), 0);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young));
    for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(CreateDatabaseFile, FailuresOfTheFileAreReported) {
    auto nonEmpty = makeMemoryPageFile(Bytes(kPageSize, 0));
    EXPECT_EQ(createDatabase(*nonEmpty).kind(), Status::Kind::InvalidArgument);
    // Each of these fault plans must surface as IOError from createDatabase.
    for (FaultPlan plan : {FaultPlan{0, 1, 0}, FaultPlan{0, 29, 0}, FaultPlan{0, 0, 1}}) {
        auto file = makeFaultyPageFile(makeMemoryPageFile(), plan);
        EXPECT_EQ(createDatabase(*file, fixedOptions()).kind(), Status::Kind::IOError);
    }
    auto good = makeMemoryPageFile();
    ASSERT_TRUE(createDatabase(*good, fixedOptions()));
    // With the same options, createDatabase writes exactly the bytes of buildNewDatabase.
    EXPECT_EQ(*memoryPageFileBytes(*good), newDatabase());
}

}  // namespace
}  // namespace jet
