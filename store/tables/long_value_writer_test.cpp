/*
 * Tests that LongValueWriter writes long values into an in-memory database and that each one reads
 * back byte for byte. The fixture builds a new database, loads the table definition on page 16 and
 * gives each test a page file and an appending allocator. readBack and mapPages each open their
 * own PageCache, so they always see pages written after setup. The first test writes values
 * directly and checks field headers, page sharing, the column's owned usage map and the size of a
 * chain piece. The second passes a long memo through encodeRow, using the store from
 * longValueStoreFor, and decodes it again.
 */
#include "long_value_writer.h"

#include <gtest/gtest.h>

#include "create_database.h"
#include "data_page.h"
#include "long_value.h"
#include "page_cache.h"
#include "row_view.h"
#include "store_session.h"
#include "tdef_reader.h"
#include "text_codec.h"
#include "usage_map_reader.h"
#include "value_decoder.h"

namespace jet {
namespace {

// A new database in memory; tbcust (TDEF page 16) has the Memo column bs.
class LongValueWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        NewDatabaseOptions options;
        options.creationDate = 46000.0;
        options.password = utf8ToUtf16(kDatabasePassword);
        auto bytes = buildNewDatabase(options);
        ASSERT_TRUE(bytes);
        file_ = makeMemoryPageFile(*bytes);
        allocator_ = std::make_unique<AppendingPageAllocator>(*file_);
        // The cache only lives long enough to read the definition; each later read opens a new
        // one.
        PageCache cache(*file_);
        auto def = readTableDef(cache, 16);
        ASSERT_TRUE(def);
        table_ = *def;
        // Both tests index longValueMaps[0], so exactly one long-value map must exist.
        ASSERT_EQ(table_.longValueMaps.size(), 1u);
    }

    Bytes readBack(ByteView field) {
        PageCache cache(*file_);
        Bytes out;
        const Status s = readLongValue(cache, field, out);
        EXPECT_TRUE(s) << s.toString();
        return out;
    }

    std::vector<std::uint32_t> mapPages(RowId map) {
        PageCache cache(*file_);
        auto pages = readUsageMap(cache, map);
        EXPECT_TRUE(pages) << pages.status().toString();
        return pages ? *pages : std::vector<std::uint32_t>{};
    }

    std::unique_ptr<PageFile> file_;
    std::unique_ptr<AppendingPageAllocator> allocator_;
    TableDef table_;
};

TEST_F(LongValueWriterTest, SingleRowsShareAPageAndChainsSpanPages) {
    LongValueWriter writer(*file_, *allocator_, table_.longValueMaps[0]);
    const Bytes small(100, 0x41);
    Bytes large(9000);
    // The bytes follow i * 7, wrapping at 256, so a piece read back out of order or at the wrong
    // offset would not match.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);

    auto a = writer.write(small);
    auto b = writer.write(Bytes(300, 0x42));
    auto c = writer.write(large);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ((*a)[3], 0x40);  // one LVAL row
    EXPECT_EQ((*c)[3], 0x00);  // a chain
    // The low 30 bits of the field's first four bytes carry the value's length: 100 here and 9000
    // for the chain.
    EXPECT_EQ(le32(a->data()) & 0x3FFFFFFF, 100u);
    EXPECT_EQ(le32(c->data()) & 0x3FFFFFFF, 9000u);
    // Bytes 4 to 7 of a field hold a packed RowId; both small values must name the same page.
    EXPECT_EQ(RowId::fromPacked(le32(a->data() + 4)).page, RowId::fromPacked(le32(b->data() + 4)).page);

    EXPECT_EQ(readBack(*a), small);
    EXPECT_EQ(readBack(*b), Bytes(300, 0x42));
    EXPECT_EQ(readBack(*c), large);

    // Every LVAL page is the column's, marked "LVAL" and in its owned map.
    const auto owned = mapPages(table_.longValueMaps[0].ownedMap);
    EXPECT_GE(owned.size(), 3u);
    for (std::uint32_t p : owned) {
        Bytes bytes;
        ASSERT_TRUE(file_->readPage(p, bytes));
        EXPECT_EQ(le32(bytes.data() + 4), datapage::kLvalMarker) << p;
    }
    // A full chain piece fills its page but for 4 bytes, as Access writes it.
    const RowId first = RowId::fromPacked(le32(c->data() + 4));
    Bytes chainPage;
    ASSERT_TRUE(file_->readPage(first.page, chainPage));
    auto slot = dataPageSlot(chainPage, first.row);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->length(), 4076u);
}

TEST_F(LongValueWriterTest, RowEncoderStoresLongMemosThroughIt) {
    const LongValueStore store = longValueStoreFor(*file_, *allocator_, table_);
    std::string memo;
    // 400 repeats of mixed CJK and ASCII text make a memo long enough to go through the long-value
    // store.
    for (int i = 0; i < 400; ++i) memo += "备注 remark ";
    // Values are indexed by column number; only the id in column 0 and the memo in column 5 are
    // set.
    std::vector<Value> values(8);
    values[0].kind = ValueKind::Integer;
    values[0].integer = 1;
    values[5].kind = ValueKind::Text;
    values[5].text = memo;
    auto row = encodeRow(table_, values, &store);
    ASSERT_TRUE(row) << row.status().toString();
    auto view = RowView::parse(*row, table_);
    ASSERT_TRUE(view);
    PageCache cache(*file_);
    Value got;
    ASSERT_TRUE(decodeValue(cache, *view, table_.columns[5], got));
    EXPECT_EQ(got.text, memo);
}

}  // namespace
}  // namespace jet
