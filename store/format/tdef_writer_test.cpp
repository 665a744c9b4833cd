/*
 * Checks the table definition writer by round trip: a TableDef is laid out, encoded and cut into
 * pages, then parsed back with the reader and compared field by field. Byte-level checks of
 * lengths, free space and page links sit alongside. customerLikeTable supplies the shared fixture,
 * and expectSameDefinition compares one-page and multi-page reads alike. Further tests cover
 * counter patches on a page and the inputs the encoder refuses.
 */
#include "tdef_writer.h"

#include <gtest/gtest.h>

#include "page_cache.h"
#include "tdef_reader.h"

namespace jet {
namespace {

// Builds a column with a shared non-zero sort order; number, var index and fixed offset stay at
// their defaults until assignColumnLayout runs.
ColumnDef column(std::string name, ColumnType type, std::uint16_t length, std::uint8_t flags,
                 std::uint8_t extra = 0) {
    ColumnDef c;
    c.name = std::move(name);
    c.type = type;
    c.length = length;
    c.flags = flags;
    c.extraFlags = extra;
    c.sortOrder = 0x0409;
    return c;
}

// Compares every field the writer encodes except RealIndexDef::counterUnknown; firstPage is not
// compared either, and each per-column failure names its column.
void expectSameDefinition(const TableDef& a, const TableDef& b) {
    EXPECT_EQ(a.rowCount, b.rowCount);
    EXPECT_EQ(a.lastAutoNumber, b.lastAutoNumber);
    EXPECT_EQ(a.tableType, b.tableType);
    EXPECT_EQ(a.columnSlots, b.columnSlots);
    EXPECT_EQ(a.varColumnSlots, b.varColumnSlots);
    EXPECT_EQ(a.ownedPagesMap, b.ownedPagesMap);
    EXPECT_EQ(a.freeSpaceMap, b.freeSpaceMap);
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        const ColumnDef &x = a.columns[i], &y = b.columns[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type) << x.name;
        EXPECT_EQ(x.number, y.number) << x.name;
        EXPECT_EQ(x.varIndex, y.varIndex) << x.name;
        EXPECT_EQ(x.runningIndex, y.runningIndex) << x.name;
        EXPECT_EQ(x.sortOrder, y.sortOrder) << x.name;
        EXPECT_EQ(x.flags, y.flags) << x.name;
        EXPECT_EQ(x.extraFlags, y.extraFlags) << x.name;
        EXPECT_EQ(x.fixedOffset, y.fixedOffset) << x.name;
        EXPECT_EQ(x.length, y.length) << x.name;
    }
    ASSERT_EQ(a.realIndexes.size(), b.realIndexes.size());
    for (std::size_t i = 0; i < a.realIndexes.size(); ++i) {
        const RealIndexDef &x = a.realIndexes[i], &y = b.realIndexes[i];
        EXPECT_EQ(x.uniqueEntryCount, y.uniqueEntryCount);
        ASSERT_EQ(x.columns.size(), y.columns.size());
        for (std::size_t k = 0; k < x.columns.size(); ++k) {
            EXPECT_EQ(x.columns[k].columnNumber, y.columns[k].columnNumber);
            EXPECT_EQ(x.columns[k].ascending, y.columns[k].ascending);
        }
        EXPECT_EQ(x.usageMap, y.usageMap);
        EXPECT_EQ(x.rootPage, y.rootPage);
        EXPECT_EQ(x.flags, y.flags);
    }
    ASSERT_EQ(a.logicalIndexes.size(), b.logicalIndexes.size());
    for (std::size_t i = 0; i < a.logicalIndexes.size(); ++i) {
        const LogicalIndexDef &x = a.logicalIndexes[i], &y = b.logicalIndexes[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.number, y.number);
        EXPECT_EQ(x.realIndex, y.realIndex);
        EXPECT_EQ(x.foreignKeySide, y.foreignKeySide);
        EXPECT_EQ(x.otherIndex, y.otherIndex);
        EXPECT_EQ(x.otherTable, y.otherTable);
        EXPECT_EQ(x.cascadeUpdates, y.cascadeUpdates);
        EXPECT_EQ(x.cascadeDeletes, y.cascadeDeletes);
        EXPECT_EQ(x.kind, y.kind);
    }
    ASSERT_EQ(a.longValueMaps.size(), b.longValueMaps.size());
    for (std::size_t i = 0; i < a.longValueMaps.size(); ++i) {
        EXPECT_EQ(a.longValueMaps[i].columnNumber, b.longValueMaps[i].columnNumber);
        EXPECT_EQ(a.longValueMaps[i].ownedMap, b.longValueMaps[i].ownedMap);
        EXPECT_EQ(a.longValueMaps[i].freeMap, b.longValueMaps[i].freeMap);
    }
}

// Eight columns mix fixed, variable and Yes/No types, with one long value map for the Memo column
// bs (number 5). Two real indexes over column 0 differ in flags, usage map and root page. The
// PrimaryKey logical index takes number and real index 1.
TableDef customerLikeTable() {
    TableDef t;
    t.firstPage = 16;
    t.rowCount = 12;
    t.lastAutoNumber = 15;
    t.columns = {
        column("id", ColumnType::Long, 4, 0x07),         column("wang", ColumnType::Text, 100, 0x02, 1),
        column("wang2", ColumnType::Text, 100, 0x02, 1), column("time1", ColumnType::DateTime, 8, 0x03),
        column("time2", ColumnType::DateTime, 8, 0x03),  column("bs", ColumnType::Memo, 0, 0x02),
        column("yn", ColumnType::Boolean, 1, 0x03),      column("time3", ColumnType::DateTime, 8, 0x03)};
    assignColumnLayout(t);
    // Every usage map in the fixture is a distinct pair, so a map written into another's slot
    // fails the comparison.
    t.ownedPagesMap = {17, 0};
    t.freeSpaceMap = {17, 1};
    t.longValueMaps = {{5, {17, 2}, {17, 3}}};
    RealIndexDef r;
    r.columns = {{0, true}};
    r.flags = 0x80;
    r.usageMap = {17, 4};
    r.rootPage = 18;
    r.uniqueEntryCount = 12;
    RealIndexDef pk = r;
    pk.flags = 0x89;
    pk.usageMap = {17, 5};
    pk.rootPage = 19;
    t.realIndexes = {r, pk};
    LogicalIndexDef l;
    l.name = "id";
    l.cascadeUpdates = l.cascadeDeletes = 4;
    LogicalIndexDef p = l;
    p.name = "PrimaryKey";
    p.number = p.realIndex = 1;
    p.kind = 1;
    t.logicalIndexes = {l, p};
    return t;
}

// Offsets follow the running counter: Long takes 0, the three DateTimes take 4, 12 and 20, and
// variable columns and Yes/No take 0. Var indexes count the variable columns wang, wang2 and bs
// seen so far.
TEST(TdefWriter, LaysOutColumnsAsAccessDoes) {
    const TableDef t = customerLikeTable();
    struct Expect {
        std::uint16_t number, varIndex, fixedOffset;
    };
    const Expect expected[] = {{0, 0, 0},  {1, 0, 0}, {2, 1, 0}, {3, 2, 4},
                               {4, 2, 12}, {5, 2, 0}, {6, 3, 0}, {7, 3, 20}};
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        EXPECT_EQ(t.columns[i].number, expected[i].number) << t.columns[i].name;
        EXPECT_EQ(t.columns[i].varIndex, expected[i].varIndex) << t.columns[i].name;
        EXPECT_EQ(t.columns[i].fixedOffset, expected[i].fixedOffset) << t.columns[i].name;
    }
    EXPECT_EQ(t.columnSlots, 8);
    EXPECT_EQ(t.varColumnSlots, 3);
}

// parseTableDef reads the logical image directly, so encoding is checked apart from paging. The
// single page built from it reports free space 4096 - 8 - length and a next-page link of 0.
TEST(TdefWriter, OnePageDefinitionReadsBackWhole) {
    const TableDef t = customerLikeTable();
    auto logical = encodeTableDef(t);
    ASSERT_TRUE(logical) << logical.status().toString();
    EXPECT_EQ(le32(logical->data() + 8), logical->size());
    const std::uint32_t page = 16;
    auto pages = tableDefPages(*logical, std::span<const std::uint32_t>(&page, 1));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ(le16(pages->front().data() + 2), kPageSize - 8 - logical->size());
    EXPECT_EQ(le32(pages->front().data() + 4), 0u);
    auto parsed = parseTableDef(*logical, 16);
    ASSERT_TRUE(parsed) << parsed.status().toString();
    expectSameDefinition(*parsed, t);
}

// A definition the size of the format notes' check: two Text columns, no index.
TEST(TdefWriter, LengthAndFreeSpaceOfASmallTable) {
    TableDef t;
    t.columns = {column("a", ColumnType::Text, 100, 0x02, 1), column("b", ColumnType::Text, 100, 0x02, 1)};
    assignColumnLayout(t);
    auto logical = encodeTableDef(t);
    ASSERT_TRUE(logical);
    // 123 = 63 header bytes + 2 × 25 descriptor bytes + 2 × 4 name bytes + 2 terminator bytes; the
    // free space is then 4096 - 8 - 123 = 3965.
    EXPECT_EQ(logical->size(), 123u);
    const std::uint32_t page = 9;
    auto pages = tableDefPages(*logical, std::span<const std::uint32_t>(&page, 1));
    ASSERT_TRUE(pages);
    EXPECT_EQ(le16(pages->front().data() + 2), 3965);
}

TEST(TdefWriter, LongDefinitionContinuesOnLinkedPages) {
    TableDef t;
    t.firstPage = 3;
    // 320 Long columns give 63 + 8000 descriptor bytes, plus 3620 name bytes and the terminator,
    // 11685 in all. That is more than one page plus one continuation, so three pages.
    for (int i = 0; i < 320; ++i)
        t.columns.push_back(column("c_" + std::to_string(i), ColumnType::Long, 4, 0x03));
    assignColumnLayout(t);
    auto logical = encodeTableDef(t);
    ASSERT_TRUE(logical);
    const std::size_t count = tableDefPageCount(logical->size());
    ASSERT_EQ(count, 3u);
    // Page numbers out of ascending order show that the links follow the given list: 3 links to 5,
    // 5 to 4, and 4 to 0.
    const std::vector<std::uint32_t> numbers = {3, 5, 4};
    auto pages = tableDefPages(*logical, numbers);
    ASSERT_TRUE(pages);
    EXPECT_EQ(le32((*pages)[0].data() + 4), 5u);
    EXPECT_EQ(le32((*pages)[1].data() + 4), 4u);
    EXPECT_EQ(le32((*pages)[2].data() + 4), 0u);
    // The first two pages are full and report 0; the last holds 11685 - 4096 - 4088 = 3501 bytes,
    // so it reports 579.
    EXPECT_EQ(le16((*pages)[0].data() + 2), 0);
    EXPECT_EQ(le16((*pages)[1].data() + 2), 0);
    EXPECT_EQ(le16((*pages)[2].data() + 2), 4096 - 16 - (logical->size() - 4096 - 4088));
    EXPECT_EQ((*pages)[2][0], 0x02);

    // Six pages make page numbers 3 to 5 exist; readTableDef then follows the links from page 3
    // and must rebuild the same definition.
    auto file = makeMemoryPageFile(Bytes(6 * kPageSize, 0));
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(file->writePage(numbers[i], (*pages)[i]));
    PageCache cache(*file);
    auto read = readTableDef(cache, 3);
    ASSERT_TRUE(read) << read.status().toString();
    expectSameDefinition(*read, t);

    EXPECT_FALSE(tableDefPages(*logical, std::vector<std::uint32_t>{3, 5}));
}

TEST(TdefWriter, PatchesCountsInPlace) {
    TableDef t = customerLikeTable();
    auto logical = encodeTableDef(t);
    ASSERT_TRUE(logical);
    // Padded to kPageSize, so the patch functions see a buffer the size of a page read from the
    // file.
    Bytes page = *logical;
    page.resize(kPageSize, 0);
    setTableRowCount(page, 40);
    setTableLastAutoNumber(page, 41);
    ASSERT_TRUE(setRealIndexUniqueCount(page, 1, 39));
    // Index 400 needs bytes beyond the 4096-byte buffer (63 + 4800 + 4), so the call is refused
    // and nothing is written.
    EXPECT_EQ(setRealIndexUniqueCount(page, 400, 1).kind(), Status::Kind::Unsupported);
    auto parsed = parseTableDef(ByteView(page).first(logical->size()), 16);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->rowCount, 40u);
    EXPECT_EQ(parsed->lastAutoNumber, 41u);
    EXPECT_EQ(parsed->realIndexes[0].uniqueEntryCount, 12u);
    EXPECT_EQ(parsed->realIndexes[1].uniqueEntryCount, 39u);
}

TEST(TdefWriter, RefusesWhatATdefCannotHold) {
    TableDef t = customerLikeTable();
    // Each case breaks one limit alone: 11 columns in an index, a 65-unit name, and a logical
    // index pointing at real index 5 when only two exist.
    t.realIndexes[0].columns.assign(11, {0, true});
    EXPECT_EQ(encodeTableDef(t).status().kind(), Status::Kind::InvalidArgument);
    t = customerLikeTable();
    t.columns[0].name = std::string(65, 'x');
    EXPECT_EQ(encodeTableDef(t).status().kind(), Status::Kind::InvalidArgument);
    t = customerLikeTable();
    t.logicalIndexes[1].realIndex = 5;
    EXPECT_EQ(encodeTableDef(t).status().kind(), Status::Kind::InvalidArgument);
}

}  // namespace
}  // namespace jet
