// Writing checked against a plain model and against other readers: a long
// random run of the program's write passes on a new file, mirrored in a
// std::map; and changes to files that other tools made. Afterwards our
// engine, mdb-export and mdb-reader must all read exactly what the model
// holds, and the consistency walk of `jetdb check` must find nothing.
#include <gtest/gtest.h>

#include <random>

#include "create_database.h"
#include "index_page_reader.h"
#include "page_transaction.h"
#include "row_selection.h"
#include "table_writer.h"
#include "write_pass.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::Customer;
using testing::CustomerModel;

// Random content of the kinds the program stores: Latin and Chinese IDs,
// remarks from empty to 20,000 characters with line breaks and tabs, dates
// with a time of day.
class CustomerGenerator {
public:
    explicit CustomerGenerator(std::uint32_t seed) : random_(seed) {}

    Customer next() {
        Customer c;
        c.wang = id() + std::to_string(serial_++);
        c.wang2 = pick({"清风茶舍", "清风茶舍:小雅", "sunbaby_shop", "阳光宝贝母婴店:客服1"});
        c.time1 = date();
        c.time2 = c.time1 + static_cast<double>(uniform(0, 30 * 86400)) / 86400.0;
        c.bs = remark();
        return c;
    }

    std::string remark() {
        switch (uniform(0, 5)) {
            case 0:
                return "";
            case 1:
                return text(uniform(1, 30));  // stays in the row
            case 2:
                return text(uniform(31, 2000));  // one LVAL row
            case 3:
                return text(uniform(2001, 20000));  // a chain of LVAL rows
            default:
                return pick({"拍下未付款", "问有没有赠品", "line1\r\nline2\ttab", "要黑色L码，等补货"});
        }
    }

    // A remark of exactly `n` characters.
    std::string text(std::size_t n) {
        static const char* const pieces[] = {"好", "的", "a", "b", "Z", "7", " ", "\n", "\\", "货"};
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += pieces[uniform(0, 9)];
        return out;
    }

    double date() { return 41275.0 + uniform(0, 700) + static_cast<double>(uniform(0, 86399)) / 86400.0; }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    std::mt19937& engine() { return random_; }

private:
    std::string id() { return pick({"kiki", "兔子", "coco_", "tb3862", "妈咪tina"}); }
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + uniform(0, static_cast<int>(options.size()) - 1));
    }

    std::mt19937 random_;
    int serial_ = 0;
};

void expectAllReadersAgree(const std::string& path, const std::string& expected, const std::string& what) {
    EXPECT_EQ(testing::firstDifference(testing::engineDump(path, "tbcust"), expected), "")
        << what << ": our engine";
    EXPECT_EQ(testing::checkProblems(path), "") << what;
    testing::TempDir tmp;
    if (testing::haveMdbExport()) {
        EXPECT_EQ(testing::firstDifference(testing::mdbExportDump(path, "tbcust", tmp), expected), "")
            << what << ": mdb-export";
    } else {
        std::cout << "[ note ] mdb-export not installed (Debian package mdbtools): not compared\n";
    }
    if (!testing::mdbReaderModules().empty()) {
        EXPECT_EQ(testing::firstDifference(testing::mdbReaderDump(path, "tbcust", tmp), expected), "")
            << what << ": mdb-reader";
    } else {
        std::cout << "[ note ] QILU_NODE_MODULES does not hold mdb-reader: not compared\n";
    }
}

TEST(StoreWriteModel, LongRandomRunMatchesTheModelInEveryReader) {
    testing::ScratchDir dir(true);
    const std::string path = dir.file("tbcust.db");
    ASSERT_TRUE(createDatabaseFile(path));
    CustomerGenerator gen(20240611);
    CustomerModel model;
    std::int32_t nextId = 1;
    StoreSession session;

    // One customer's remark grows from empty to 20,000 characters and back.
    std::int32_t growing = 0;
    std::size_t growStep = 0;
    const std::size_t growLengths[] = {0,    10,    32,    33,   200, 2038, 2039, 4100,
                                       8200, 20000, 12000, 3000, 64,  1,    0};

    constexpr int kOperations = 3000;
    for (int op = 0; op < kOperations; ++op) {
        const int kind = model.size() < 20 ? 0 : gen.uniform(0, 99);
        auto anyId = [&] {
            auto it = model.begin();
            std::advance(it, gen.uniform(0, static_cast<int>(model.size()) - 1));
            return it->first;
        };
        std::string what = "op " + std::to_string(op);
        if (kind < 35) {
            Customer c = gen.next();
            std::int32_t id = 0;
            ASSERT_TRUE(testing::addCustomer(session, path, c, &id)) << what << " add";
            ASSERT_EQ(id, nextId) << what;
            model[nextId++] = c;
            if (growing == 0) growing = id;
        } else if (kind < 55) {
            const std::int32_t id = anyId();
            Customer c = model[id];
            Customer changed = gen.next();
            c.wang = changed.wang;
            c.time2 = changed.time2;
            c.bs = gen.remark();
            ASSERT_TRUE(testing::modifyCustomer(session, path, id, c)) << what << " modify " << id;
            model[id] = c;
        } else if (kind < 70) {
            const std::int32_t id = anyId();
            const double date = gen.date();
            ASSERT_TRUE(testing::registerTrade(session, path, id, date)) << what << " trade " << id;
            model[id].yn = true;
            model[id].time3 = date;
        } else if (kind < 80) {
            const std::int32_t id = anyId();
            ASSERT_TRUE(testing::revertTrade(session, path, id)) << what << " revert " << id;
            model[id].yn = false;
        } else if (kind < 92) {
            // Now and then a customer that is gone already: nothing changes.
            const std::int32_t id = gen.uniform(0, 9) == 0 ? nextId + 5 : anyId();
            ASSERT_TRUE(testing::deleteCustomer(session, path, id)) << what << " delete " << id;
            model.erase(id);
            if (id == growing) growing = 0;
        } else if (growing != 0) {
            Customer c = model[growing];
            c.bs = gen.text(growLengths[growStep++ % std::size(growLengths)]);
            ASSERT_TRUE(testing::modifyCustomer(session, path, growing, c)) << what << " grow " << growing;
            model[growing] = c;
        }
        if (op % 500 == 499) {
            ASSERT_EQ(
                testing::firstDifference(testing::engineDump(path, "tbcust"), testing::modelDump(model)), "")
                << what;
            ASSERT_EQ(testing::checkProblems(path), "") << what;
        }
    }
    expectAllReadersAgree(path, testing::modelDump(model), "after the run");
    EXPECT_FALSE(fs::exists(path + "-journal"));
}

// The same passes, run the way `jetdb import` and the benchmark run them,
// until the table needs more than 512 pages: the global usage map on page 1
// and the table's maps must outgrow their first range, and the indexes grow
// intermediate levels.
TEST(StoreWriteModel, GrowingPastTheFirstUsageMapRangeStaysReadable) {
    testing::ScratchDir dir(true);
    const std::string path = dir.file("tbcust.db");
    ASSERT_TRUE(createDatabaseFile(path));
    CustomerGenerator gen(7);
    CustomerModel model;
    StoreSession session;
    for (std::int32_t id = 1; fs::file_size(path) < 600 * kPageSize; ++id) {
        Customer c = gen.next();
        c.bs = gen.text(static_cast<std::size_t>(gen.uniform(0, 400)));
        ASSERT_TRUE(testing::addCustomer(session, path, c, nullptr, false)) << id;
        model[id] = c;
    }
    expectAllReadersAgree(path, testing::modelDump(model), std::to_string(model.size()) + " customers");
}

// A table of more than 100,000 rows, built in one transaction in memory:
// leaves split, the root becomes an intermediate node over them (a third
// level follows past about 200,000 rows), every entry stays in order and the
// consistency walk agrees with the rows.
TEST(StoreWriteModel, IndexesGrowLevelsPastOneHundredThousandRows) {
    auto bytes = buildNewDatabase(defaultNewDatabaseOptions());
    ASSERT_TRUE(bytes);
    auto owned = std::make_unique<PageTransaction>(makeMemoryPageFile(*bytes));
    PageTransaction& transaction = *owned;
    auto db = Database::open(std::move(owned), kDatabasePassword);
    ASSERT_TRUE(db);
    auto def = (*db)->tableDef("tbcust");
    ASSERT_TRUE(def);
    TableWriter writer(transaction, *def);
#if defined(__SANITIZE_ADDRESS__)
    // Ten times slower under the sanitizers: enough rows for leaf splits and a
    // root that becomes a node; the full size runs in the plain build.
    constexpr int kRows = 20000;
#else
    constexpr int kRows = 105000;
#endif
    for (int i = 0; i < kRows; ++i) {
        Value wang;
        wang.kind = ValueKind::Text;
        wang.text = "c" + std::to_string(i);
        auto id = writer.insert({{1, wang}});
        ASSERT_TRUE(id) << i << ": " << id.status().toString();
    }
    (*db)->pages().clear();
    auto problems = checkDatabase(**db);
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (const RealIndexDef& index : writer.table().realIndexes) {
        Bytes root;
        ASSERT_TRUE(transaction.readPage(index.rootPage, root));
        auto parsed = parseIndexPage(root);
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(parsed->isLeaf()) << "index at page " << index.rootPage;
        EXPECT_GT(parsed->entries.size(), kRows / 1000u) << "one root entry per leaf but the tail";
        EXPECT_NE(parsed->tail, 0u);
    }
    EXPECT_EQ(writer.table().rowCount, static_cast<std::uint32_t>(kRows));
    EXPECT_EQ(writer.table().lastAutoNumber, static_cast<std::uint32_t>(kRows));
}

// --- files made by other tools ---------------------------------------------

struct ForeignCase {
    const char* file;
    const char* table;
    bool changes;           // false: the change must be refused and the file left as it was
    bool compareMdbExport;  // false where mdb-export cannot print the file's dates
};

std::vector<std::string> sortedLines(const std::string& dump) {
    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// New values for every column our engine writes: numbers far from the file's
// own, ASCII text, a long memo, a date with a time of day.
std::vector<ColumnValue> newRowValues(const TableDef& table) {
    std::vector<ColumnValue> values;
    for (const ColumnDef& c : table.columns) {
        if (c.isAutoNumber()) continue;
        Value v;
        switch (c.type) {
            case ColumnType::Long:
                v.kind = ValueKind::Integer;
                v.integer = 900000 + c.number;
                break;
            case ColumnType::Text:
                v.kind = ValueKind::Text;
                v.text = std::string("added row").substr(0, c.length / 2);
                break;
            case ColumnType::Memo:
                v.kind = ValueKind::Text;
                v.text = "added row " + std::string(5000, 'm') + "尾";
                break;
            case ColumnType::DateTime:
                v.kind = ValueKind::DateTime;
                v.real = 41000.25;
                break;
            case ColumnType::Boolean:
                v.kind = ValueKind::Boolean;
                v.integer = 1;
                break;
            default:
                continue;
        }
        values.push_back({c.number, v});
    }
    return values;
}

TEST(StoreWriteForeignFiles, AddModifyDeleteKeepOtherToolsFilesReadable) {
    const ForeignCase cases[] = {
        {"tbcust-small.db", "tbcust", true, true},
        {"tbcust-password.db", "tbcust", true, true},
        {"tbcust-small.db", "qilu_ww", true, true},
        {"jet4/indexTestV2000.mdb", "Table3", true, true},  // "PrimaryKey" + "id" on a Long, as ours
        {"jet4/indexTestV2003.mdb", "Table2", true, true},
        {"jet4/testV2000.mdb", "Table3", true, true},           // AutoNumber with both indexes, empty
        {"jet4/compIndexTestV2000.mdb", "Table1", true, true},  // descending index with a node page
        {"jet4/overflowTestV2000.mdb", "Table1", true, true},   // rows moved by Access
        {"jet4/delTestV2003.mdb", "Table", true, true},         // a reclaimed deleted row
        {"jet4/test2V2000.mdb", "MSP_PROJECTS", true, true},    // 74 columns, memos in chains
        {"jet4/testIndexPropertiesV2000.mdb", "TableUnique1_temp", true, true},
        {"jet4/DateTestDatabase.mdb", "DateTest", true, false},
        // Rows whose text keys this engine cannot build (non-ASCII in an index):
        // refused whole rather than leaving an index that disagrees.
        {"jet4/testUnicodeCompV2003.mdb", "Table", false, true},
    };
    if (!fs::exists(testing::fixturesDir()))
        GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    testing::TempDir tmp;
    for (const ForeignCase& c : cases) {
        const std::string what = std::string(c.file) + " / " + c.table;
        const std::string path = (tmp / "copy.mdb").string();
        fs::copy_file(testing::fixture(c.file), path, fs::copy_options::overwrite_existing);
        const Bytes original = testing::readFileBytes(path);
        const std::string password = std::string(c.file) == "tbcust-password.db" ? kDatabasePassword : "";
        const auto before = sortedLines(testing::engineDump(path, c.table, password));

        auto lock = osFileSystem()->openLock(path);
        ASSERT_TRUE(lock);
        std::size_t rowsBefore = 0;
        const auto result =
            runWritePass(*osFileSystem(), **lock, path, password, [&](Database& db, PageFile& file) {
                auto def = db.tableDef(c.table);
                if (!def) return def.status();
                auto rows = matchingRows(db, *def, {});
                if (!rows) return rows.status();
                rowsBefore = rows->size();
                TableWriter writer(file, *def);
                if (auto id = writer.insert(newRowValues(*def)); !id) return id.status();
                if (rows->size() >= 2) {
                    // The first row's texts grow to their full size (moving it
                    // when its page is full); the last row goes.
                    std::vector<ColumnValue> changes;
                    for (const ColumnDef& col : def->columns)
                        if (col.type == ColumnType::Text && !col.isFixed() && col.length >= 2)
                            changes.push_back(
                                {col.number,
                                 Value{ValueKind::Text, 0, 0.0, std::string(col.length / 2, 'Z'), {}}});
                    if (Status s = writer.update(rows->front(), changes); !s) return s;
                    if (Status s = writer.remove(rows->back()); !s) return s;
                }
                return Status::ok();
            });
        lock->reset();
        if (!c.changes) {
            EXPECT_FALSE(result.status) << what;
            EXPECT_EQ(testing::readFileBytes(path), original) << what;
            continue;
        }
        ASSERT_TRUE(result.status) << what << ": " << result.status.toString();
        EXPECT_EQ(testing::checkProblems(path, password), "") << what;
        const std::string after = testing::engineDump(path, c.table, password);
        const auto afterLines = sortedLines(after);
        EXPECT_EQ(afterLines.size(), before.size() + 1 - (rowsBefore >= 2 ? 1 : 0)) << what;
        EXPECT_NE(after.find("added row"), std::string::npos) << what;
        std::size_t kept = 0;
        for (const auto& line : before)
            kept += std::binary_search(afterLines.begin(), afterLines.end(), line);
        EXPECT_GE(kept + (rowsBefore >= 2 ? 2 : 0), before.size())
            << what << ": rows not changed must stay as they were";
        if (c.compareMdbExport && testing::haveMdbExport()) {
            auto r = testing::runCommand("mdb-export -d '\t' -Q -e -b hex -T '%Y-%m-%d %H:%M:%S' " +
                                             testing::shellQuote(path) + " " + testing::shellQuote(c.table),
                                         tmp);
            EXPECT_TRUE(sortedLines(r.out) == afterLines) << what << ": mdb-export reads otherwise";
        }
    }
}

}  // namespace
}  // namespace jet
