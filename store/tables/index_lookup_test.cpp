#include "index_lookup.h"

#include <gtest/gtest.h>

#include <map>

#include "database.h"
#include "index_builder.h"
#include "query.h"
#include "reader_test_support.h"
#include "row_encoder.h"
#include "row_selection.h"
#include "value_decoder.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTdef = 2;
constexpr std::uint32_t kRoot = 3;

Bytes longKey(std::int32_t v) {
    Bytes k(5);
    k[0] = 0x7F;
    putBe32(k.data() + 1, static_cast<std::uint32_t>(v) ^ 0x80000000u);
    return k;
}

// A tree of several leaves under a node, with runs of equal keys that cross
// from one leaf into the next: every key gives exactly its rows, in order.
TEST(IndexLookup, FindsEveryRowOfAKeyAcrossLeaves) {
    auto file = makeMemoryPageFile(Bytes(4 * kPageSize, 0));
    Bytes globalPage = makeEmptyDataPage(1);
    ASSERT_TRUE(appendRowToDataPage(globalPage, makeGlobalUsageMap(4)));
    ASSERT_TRUE(file->writePage(1, globalPage));
    ASSERT_TRUE(file->writePage(kRoot, makeEmptyIndexRoot(kTdef)));
    AppendingPageAllocator allocator(*file);
    IndexTree tree(*file, allocator, kRoot);
    std::multimap<std::int32_t, RowId> expected;
    std::uint32_t serial = 0;
    for (std::int32_t v = -1000; v < 3000; v += 2) {
        const int copies = v % 49 == 0 ? 150 : 1;
        for (int c = 0; c < copies; ++c, ++serial) {
            const RowId row{100 + serial / 200, static_cast<std::uint8_t>(serial % 200)};
            ASSERT_TRUE(tree.insert(longKey(v), row, false));
            expected.emplace(v, row);
        }
    }
    PageCache cache(*file);
    for (std::int32_t v = -1002; v <= 3002; ++v) {
        std::vector<RowId> want;
        for (auto [it, end] = expected.equal_range(v); it != end; ++it) want.push_back(it->second);
        std::sort(want.begin(), want.end(), [](RowId a, RowId b) { return a.packed() < b.packed(); });
        auto got = lookupIndexKey(cache, kRoot, longKey(v));
        ASSERT_TRUE(got) << v << ": " << got.status().toString();
        EXPECT_EQ(*got, want) << "key " << v;
    }
}

// Conditions on an indexed integer column find the rows through the index:
// the same rows a full read of the table finds, in files of other tools too
// (a descending index with an intermediate page and a tail, "PrimaryKey" and
// "id" on one column, an index with NULL keys).
TEST(IndexLookup, ConditionsOnIndexedColumnsSelectWhatAScanSelects) {
    struct Case {
        const char* file;
        const char* table;
        const char* column;
    } cases[] = {
        {"jet4/compIndexTestV2000.mdb", "Table1", "CD_AGENTE"},
        {"jet4/indexTestV2000.mdb", "Table1", "id"},
        {"jet4/indexTestV2000.mdb", "Table1", "otherfk1"},  // a foreign-key index with repeated values
        {"jet4/indexTestV2003.mdb", "Table3", "id"},
        {"jet4/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", "data2"},
        {"tbcust-small.db", "tbcust", "id"},
    };
    if (!fs::exists(testing::fixturesDir()))
        GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    for (const Case& c : cases) {
        auto db = Database::open(testing::fixture(c.file).string(), "");
        ASSERT_TRUE(db) << c.file;
        auto def = (*db)->tableDef(c.table);
        ASSERT_TRUE(def) << c.file;
        const ColumnDef* column = def->findColumn(c.column);
        ASSERT_NE(column, nullptr) << c.file << " / " << c.column;
        // Every value the column holds, plus one it does not.
        std::multimap<std::int64_t, RowId> scanned;
        ASSERT_TRUE((*db)->scanRows(*def, [&](RowId id, ByteView bytes) {
            auto view = RowView::parse(bytes, *def);
            Value v;
            if (!view || !(*db)->decode(*view, *column, v)) return Status::corruption("unreadable row");
            if (!v.isNull()) scanned.emplace(v.integer, id);
            return Status::ok();
        }));
        std::vector<std::int64_t> probes{-5, 999999};
        for (const auto& [value, id] : scanned) probes.push_back(value);
        for (std::int64_t value : probes) {
            auto query =
                parseQuery(std::string(c.table) + " where " + c.column + "=" + std::to_string(value));
            ASSERT_TRUE(query);
            auto rows = matchingRows(**db, *def, query->terms);
            ASSERT_TRUE(rows) << c.file << " " << value;
            std::vector<std::uint32_t> got, want;
            for (RowId id : *rows) got.push_back(id.packed());
            for (auto [it, end] = scanned.equal_range(value); it != end; ++it)
                want.push_back(it->second.packed());
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << c.file << " / " << c.table << " where " << c.column << "=" << value;
        }
    }
}

}  // namespace
}  // namespace jet
