/*
 * Checks encodeRow three ways: against one byte-exact row, against the reader (RowView::parse plus
 * decodeValue) for many mixes of values, and against its compression and refusal rules. It then
 * checks the data-page writer's slot table and free-space arithmetic. Small helpers build
 * ColumnDef, TableDef and Value objects, so each case lists only the values it cares about. Cases
 * are tables of structs run in a loop, and each case's name goes into every failure message.
 */
#include "row_encoder.h"

#include <gtest/gtest.h>

#include "data_page.h"
#include "page_cache.h"
#include "row_view.h"
#include "tdef_writer.h"
#include "value_decoder.h"

namespace jet {
namespace {

// Every test column gets the same sortOrder, and the caller picks flags and extraFlags. In these
// tests, the Text column with extraFlags 0x01 is the one whose values are stored compressed.
ColumnDef column(const char* name, ColumnType type, std::uint16_t length, std::uint8_t flags,
                 std::uint8_t extra = 0) {
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.flags = flags;
    c.extraFlags = extra;
    c.sortOrder = 0x0409;
    return c;
}

// Runs assignColumnLayout on the list, so the table carries the layout fields that encodeRow and
// RowView::parse read.
TableDef tableOf(std::vector<ColumnDef> columns) {
    TableDef t;
    t.columns = std::move(columns);
    assignColumnLayout(t);
    return t;
}

Value integer(std::int64_t v, ValueKind kind = ValueKind::Integer) {
    Value out;
    out.kind = kind;
    out.integer = v;
    return out;
}
Value real(double v, ValueKind kind) {
    Value out;
    out.kind = kind;
    out.real = v;
    return out;
}
Value text(const std::string& s) {
    Value out;
    out.kind = ValueKind::Text;
    out.text = s;
    return out;
}
Value binary(Bytes b) {
    Value out;
    out.kind = ValueKind::Binary;
    out.bytes = std::move(b);
    return out;
}
Value flag(bool b) {
    return integer(b ? 1 : 0, ValueKind::Boolean);
}

// The example row of the format notes (testUnicodeCompV2003): an AutoNumber
// ID and a compressed text.
TEST(RowEncoder, WritesTheKnownCompressedTextRow) {
    // The expected bytes trace the layout: 02 00 for two column slots; 01 00 00 00 for ID in the
    // fixed area; FF FE and 16 one-byte characters for Data, starting at offset 6; EOD 0x18 = 2 +
    // 4 + 18 = 24; Data's offset 06 00; V = 01 00; and mask 0x03 with bits 0 and 1 set.
    const TableDef t =
        tableOf({column("ID", ColumnType::Long, 4, 0x07), column("Data", ColumnType::Text, 510, 0x02, 0x01)});
    const std::vector<Value> values = {integer(1), text("only ascii chars")};
    auto row = encodeRow(t, values);
    ASSERT_TRUE(row) << row.status().toString();
    Bytes expected = {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFE};
    for (char c : std::string("only ascii chars")) expected.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : {0x18, 0x00, 0x06, 0x00, 0x01, 0x00, 0x03}) expected.push_back(b);
    EXPECT_EQ(*row, expected);
}

// Everything we write reads back through the reader's row parser and decoder.
TEST(RowEncoder, ValuesRoundTripThroughTheReader) {
    const TableDef t =
        tableOf({column("id", ColumnType::Long, 4, 0x07), column("wang", ColumnType::Text, 100, 0x02, 0x01),
                 column("time1", ColumnType::DateTime, 8, 0x03), column("bs", ColumnType::Memo, 0, 0x02),
                 column("yn", ColumnType::Boolean, 1, 0x03), column("b", ColumnType::Byte, 1, 0x03),
                 column("i", ColumnType::Integer, 2, 0x03), column("money", ColumnType::Currency, 8, 0x03),
                 column("d", ColumnType::Double, 8, 0x03), column("raw", ColumnType::Binary, 16, 0x02),
                 column("ole", ColumnType::Ole, 0, 0x02)});
    struct Case {
        const char* what;
        std::vector<Value> values;
    };
    // Fifty copies of a CJK character fill the 100-byte Text column exactly, as fifty UTF-16
    // units. Because they lie above U+00FF, they cannot be compressed.
    const std::string fiftyChinese = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "客";
        return s;
    }();
    // Each list gives values by column number, and {} is NULL. A list shorter than the table
    // leaves its later columns NULL. "ab" has only two characters, so it stays UTF-16. The 64-byte
    // OLE value and the 32-character memo (64 bytes as UTF-16) sit exactly at kMaxInlineLongValue,
    // so no store is needed.
    const std::vector<Case> cases = {
        {"all NULL", {}},
        {"typical customer",
         {integer(7), text("tb_buyer01"), real(41640.75, ValueKind::DateTime), text("回头客，周末联系"),
          flag(true)}},
        {"Chinese text at the column's limit", {integer(8), text(fiftyChinese)}},
        {"short texts stay plain", {integer(9), text("ab"), {}, text("x")}},
        {"empty texts", {integer(10), text(""), {}, text("")}},
        {"numbers at their limits",
         {integer(INT32_MIN),
          {},
          real(-1.25, ValueKind::DateTime),
          {},
          flag(false),
          integer(255),
          integer(-32768),
          integer(-123456789, ValueKind::Currency),
          real(-0.5, ValueKind::Double),
          binary({1, 2, 3}),
          binary(Bytes(64, 0xAB))}},
        {"memo of 64 bytes stays inline", {integer(11), {}, {}, text(std::string(32, 'm'))}},
    };
    // decodeValue reads through a PageCache, so one zeroed in-memory page backs it. Every Memo and
    // OLE value in these cases stays in the row.
    auto file = makeMemoryPageFile(Bytes(kPageSize, 0));
    PageCache pages(*file);
    for (const Case& c : cases) {
        auto row = encodeRow(t, c.values);
        ASSERT_TRUE(row) << c.what << ": " << row.status().toString();
        auto view = RowView::parse(*row, t);
        ASSERT_TRUE(view) << c.what;
        // Even the all-NULL row, built from an empty span, holds every column slot.
        EXPECT_EQ(view->columnCount(), t.columnSlots);
        for (const ColumnDef& col : t.columns) {
            Value got;
            ASSERT_TRUE(decodeValue(pages, *view, col, got)) << c.what << " " << col.name;
            const Value want = col.number < c.values.size() ? c.values[col.number] : Value{};
            // A Yes/No value lives in its mask bit and reads back as 0 or 1, never NULL. So a NULL
            // sent in is expected back as 0.
            if (col.type == ColumnType::Boolean) {
                EXPECT_EQ(got.integer, want.isNull() ? 0 : want.integer) << c.what;
                continue;
            }
            ASSERT_EQ(got.kind == ValueKind::Null, want.isNull()) << c.what << " " << col.name;
            if (want.isNull()) continue;
            EXPECT_EQ(got.integer, want.integer) << c.what << " " << col.name;
            EXPECT_EQ(got.real, want.real) << c.what << " " << col.name;
            EXPECT_EQ(got.text, want.text) << c.what << " " << col.name;
            EXPECT_EQ(got.bytes, want.bytes) << c.what << " " << col.name;
        }
    }
}

TEST(RowEncoder, CompressesOnlyWhereAccessDoes) {
    const TableDef t = tableOf(
        {column("id", ColumnType::Long, 4, 0x07), column("compressible", ColumnType::Text, 100, 0x02, 0x01),
         column("plain", ColumnType::Text, 100, 0x02, 0x00), column("memo", ColumnType::Memo, 0, 0x02)});
    // "abc" has three characters, one more than the compression threshold, so only the column that
    // allows compression gets FF FE. The memo "abcd" is 8 bytes as UTF-16, within the inline
    // limit, so its inline form is compressed.
    auto row = encodeRow(t, std::vector<Value>{integer(1), text("abc"), text("abc"), text("abcd")});
    ASSERT_TRUE(row);
    auto view = RowView::parse(*row, t);
    ASSERT_TRUE(view);
    // Unwraps both the Result and the optional, so it is used only on columns known to hold a
    // value.
    auto stored = [&](std::size_t i) {
        return Bytes((*view->field(t.columns[i]))->begin(), (*view->field(t.columns[i]))->end());
    };
    EXPECT_EQ(stored(1), (Bytes{0xFF, 0xFE, 'a', 'b', 'c'}));
    EXPECT_EQ(stored(2), (Bytes{'a', 0, 'b', 0, 'c', 0}));
    // Inline memo: 12-byte header (length 6, kind 0x80), then the compressed value.
    EXPECT_EQ(stored(3), (Bytes{6, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 'a', 'b', 'c', 'd'}));
}

TEST(RowEncoder, RefusesValuesTheColumnCannotHold) {
    const TableDef t =
        tableOf({column("id", ColumnType::Long, 4, 0x07), column("wang", ColumnType::Text, 100, 0x02, 0x01),
                 column("bs", ColumnType::Memo, 0, 0x02), column("i", ColumnType::Integer, 2, 0x03),
                 column("dec", ColumnType::Decimal, 17, 0x03)});
    struct Case {
        const char* what;
        std::size_t column;
        Value value;
        Status::Kind kind;
    };
    // Text 100 holds 50 UTF-16 characters. 1 << 31 is one past the largest Long, and 40000 is past
    // the largest Integer. 33 'm' make 66 bytes as UTF-16, over the 64-byte inline limit, and no
    // store is passed.
    const std::vector<Case> cases = {
        {"51 characters in Text 50", 1, text(std::string(51, 'x')), Status::Kind::InvalidArgument},
        {"text into a Long", 0, text("1"), Status::Kind::InvalidArgument},
        {"Long out of range", 0, integer(std::int64_t{1} << 31), Status::Kind::InvalidArgument},
        {"Integer out of range", 3, integer(40000), Status::Kind::InvalidArgument},
        {"long memo without a store", 2, text(std::string(33, 'm')), Status::Kind::Unsupported},
        {"Decimal", 4, text("1.5"), Status::Kind::Unsupported},
    };
    for (const Case& c : cases) {
        // All five values are NULL except the one under test, so each case fails for one reason
        // only.
        std::vector<Value> values(5);
        values[c.column] = c.value;
        EXPECT_EQ(encodeRow(t, values).status().kind(), c.kind) << c.what;
    }
}

TEST(RowEncoder, HandsLongValuesToTheStore) {
    const TableDef t =
        tableOf({column("id", ColumnType::Long, 4, 0x07), column("bs", ColumnType::Memo, 0, 0x02)});
    Bytes seen;
    // The store records what it is handed and returns a 12-byte field of 0x55 bytes for the row.
    LongValueStore store = [&](const ColumnDef& c, ByteView data) -> Result<Bytes> {
        EXPECT_EQ(c.name, "bs");
        seen.assign(data.begin(), data.end());
        return Bytes(12, 0x55);
    };
    auto row = encodeRow(t, std::vector<Value>{integer(1), text(std::string(33, 'm'))}, &store);
    ASSERT_TRUE(row);
    EXPECT_EQ(seen.size(), 66u);  // plain UTF-16: Access compresses only values kept in the row
    // Byte 1 is the high byte of the first UTF-16 unit of 'm', so a zero there shows the value
    // reached the store uncompressed.
    EXPECT_EQ(seen[1], 0);
}

TEST(DataPageWriting, RowsPackDownwardsAndKeepTheFreeSpaceExact) {
    // A fresh page's free space is 4082, which is 4096 less a 14-byte header, and the owner page
    // is stored at +4.
    Bytes page = makeEmptyDataPage(20);
    EXPECT_EQ(le16(page.data() + 2), 4082);
    EXPECT_EQ(le32(page.data() + 4), 20u);
    const Bytes a(13, 0xAA), b(27, 0xBB);
    auto s0 = appendRowToDataPage(page, a);
    auto s1 = appendRowToDataPage(page, b);
    ASSERT_TRUE(s0 && s1);
    EXPECT_EQ(*s0, 0);
    EXPECT_EQ(*s1, 1);
    // The slot count sits at +12, and the slot entries from +14 hold each row's start. The first
    // row takes the top 13 bytes, and the second takes the 27 below it. Free space drops by both
    // rows and two 2-byte slot entries: 4096 - 40 - 18 = 4038.
    EXPECT_EQ(le16(page.data() + 12), 2);
    EXPECT_EQ(le16(page.data() + 14), 4096 - 13);
    EXPECT_EQ(le16(page.data() + 16), 4096 - 13 - 27);
    EXPECT_EQ(le16(page.data() + 2), 4096 - 13 - 27 - (14 + 4));
    auto slot = dataPageSlot(page, 1);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->length(), 27u);

    // A row exactly as long as the room left fits; one byte more does not.
    Bytes full = makeEmptyDataPage(20);
    // Room is 4082 less one 2-byte slot entry. A row of exactly 4080 bytes leaves free space 0,
    // and after it there is no room at all.
    const std::size_t room = dataPageRoomForRow(full);
    EXPECT_EQ(room, 4080u);
    EXPECT_FALSE(appendRowToDataPage(full, Bytes(room + 1, 1)));
    EXPECT_TRUE(appendRowToDataPage(full, Bytes(room, 1)));
    EXPECT_EQ(le16(full.data() + 2), 0);
    EXPECT_EQ(dataPageRoomForRow(full), 0u);
}

TEST(DataPageWriting, StopsAt255Rows) {
    Bytes page = makeEmptyDataPage(20);
    // 255 three-byte rows use only 255 * 5 = 1275 bytes. So room 0 and the refused 256th row come
    // from the kMaxRowsPerDataPage slot limit, not from space.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(appendRowToDataPage(page, Bytes(3, 1))) << i;
    EXPECT_EQ(dataPageRoomForRow(page), 0u);
    EXPECT_FALSE(appendRowToDataPage(page, Bytes(3, 1)));
}

}  // namespace
}  // namespace jet
