#include "usage_map_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "page_cache.h"
#include "row_encoder.h"
#include "usage_map_reader.h"

namespace jet {
namespace {

// Page 0 unused, page 1 the global map (pages 0-3 in use), page 2 a holder
// page with one 69-byte table map at row 0, page 3 free for tests.
class UsageMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes global = makeEmptyDataPage(1);
        ASSERT_TRUE(appendRowToDataPage(global, makeGlobalUsageMap(4)));
        ASSERT_TRUE(file_->writePage(1, global));
        Bytes holder = makeEmptyDataPage(0);
        ASSERT_TRUE(appendRowToDataPage(holder, *makeInlineUsageMap(0, {})));
        ASSERT_TRUE(file_->writePage(2, holder));
    }

    Bytes mapRow(std::uint32_t page) {
        Bytes bytes;
        EXPECT_TRUE(file_->readPage(page, bytes));
        auto row = mapRowInPage(bytes, 0);
        return row ? Bytes(row->begin(), row->end()) : Bytes{};
    }

    // Set bits of a map row, inline or reference (pages past the end of the
    // file included, unlike the reader, which drops or refuses them).
    std::vector<std::uint32_t> pagesOf(const Bytes& row) {
        std::vector<std::uint32_t> out;
        auto scan = [&](const std::uint8_t* bits, std::size_t bytes, std::uint32_t first) {
            for (std::size_t i = 0; i < bytes * 8; ++i)
                if ((bits[i / 8] >> (i % 8)) & 1) out.push_back(static_cast<std::uint32_t>(first + i));
        };
        if (row[0] == usagemap::kInline) {
            scan(row.data() + 5, row.size() - 5, le32(row.data() + 1));
            return out;
        }
        for (std::size_t j = 0; 1 + 4 * j + 4 <= row.size(); ++j) {
            const std::uint32_t bitmapPage = le32(row.data() + 1 + 4 * j);
            if (bitmapPage == 0) continue;
            Bytes bitmap;
            EXPECT_TRUE(file_->readPage(bitmapPage, bitmap));
            EXPECT_EQ(bitmap[0], 0x05);
            scan(bitmap.data() + 4, kPageSize - 4, static_cast<std::uint32_t>(j * usagemap::kBitmapPageBits));
        }
        return out;
    }

    // The same through the reader, which must agree for pages inside the file.
    std::vector<std::uint32_t> readerPagesOf(const Bytes& row) {
        PageCache cache(*file_);
        auto pages = decodeUsageMap(cache, row, true);
        EXPECT_TRUE(pages) << pages.status().toString();
        return pages ? *pages : std::vector<std::uint32_t>{};
    }

    bool contains(const std::vector<std::uint32_t>& pages, std::uint32_t p) {
        return std::find(pages.begin(), pages.end(), p) != pages.end();
    }

    std::unique_ptr<PageFile> file_ = makeMemoryPageFile(Bytes(4 * kPageSize, 0));
    AppendingPageAllocator allocator_{*file_};
};

TEST_F(UsageMapTest, NewMapsHoldExactlyTheirPages) {
    auto row = makeInlineUsageMap(0, std::vector<std::uint32_t>{7, 8, 14, 511});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size(), 69u);
    EXPECT_EQ(pagesOf(*row), (std::vector<std::uint32_t>{7, 8, 14, 511}));
    EXPECT_FALSE(makeInlineUsageMap(0, std::vector<std::uint32_t>{512}));
    EXPECT_FALSE(makeInlineUsageMap(16, std::vector<std::uint32_t>{15}));

    // Global: 1 = free. Pages 0-24 in use, the rest of the range free.
    const Bytes global = makeGlobalUsageMap(25);
    EXPECT_EQ(global[5 + 3], 0xFE);
    EXPECT_EQ(global[5 + 2], 0x00);
    EXPECT_EQ(global.back(), 0xFF);
}

TEST_F(UsageMapTest, InlineMapSetsClearsAndSlidesItsStart) {
    Bytes row = *makeInlineUsageMap(0, std::vector<std::uint32_t>{188});
    ASSERT_TRUE(setUsageMapPage(row, 300, true, *file_, nullptr));
    ASSERT_TRUE(setUsageMapPage(row, 188, false, *file_, nullptr));
    EXPECT_EQ(pagesOf(row), (std::vector<std::uint32_t>{300}));
    // Past the range: the start moves to a multiple of 8 that keeps 300.
    ASSERT_TRUE(setUsageMapPage(row, 700, true, *file_, nullptr));
    EXPECT_EQ(le32(row.data() + 1), 296u);
    EXPECT_EQ(pagesOf(row), (std::vector<std::uint32_t>{300, 700}));
    // Clearing a page the map cannot hold is nothing to do.
    ASSERT_TRUE(setUsageMapPage(row, 5, false, *file_, nullptr));
    EXPECT_EQ(pagesOf(row), (std::vector<std::uint32_t>{300, 700}));
}

TEST_F(UsageMapTest, InlineMapBecomesAReferenceMapWhenPagesSpreadTooFar) {
    Bytes row = *makeInlineUsageMap(0, std::vector<std::uint32_t>{3});
    EXPECT_EQ(setUsageMapPage(row, 40000, true, *file_, nullptr).kind(), Status::Kind::Unsupported);
    ASSERT_TRUE(setUsageMapPage(row, 40000, true, *file_, &allocator_));
    EXPECT_EQ(row[0], usagemap::kReference);
    EXPECT_EQ(row.size(), 69u);
    // Pages 0-32735 on one bitmap page, 40000 on a second.
    EXPECT_NE(le32(row.data() + 1), 0u);
    EXPECT_NE(le32(row.data() + 5), 0u);
    EXPECT_EQ(pagesOf(row), (std::vector<std::uint32_t>{3, 40000}));
    ASSERT_TRUE(setUsageMapPage(row, 3, false, *file_, &allocator_));
    ASSERT_TRUE(setUsageMapPage(row, 33000, true, *file_, &allocator_));
    EXPECT_EQ(pagesOf(row), (std::vector<std::uint32_t>{33000, 40000}));
    // The bitmap pages were allocated: in use in the global map.
    const auto freePages = pagesOf(mapRow(1));
    for (std::uint32_t p : {le32(row.data() + 1), le32(row.data() + 5)}) EXPECT_FALSE(contains(freePages, p));
    // The reader sees the same for the pages it can check.
    ASSERT_TRUE(setUsageMapPage(row, 2, true, *file_, &allocator_));
    EXPECT_EQ(readerPagesOf(row), (std::vector<std::uint32_t>{2}));
}

TEST_F(UsageMapTest, AllocatorAppendsAndMarksTheGlobalMap) {
    auto page = allocator_.allocate();
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, 4u);
    EXPECT_EQ(file_->pageCount(), 5u);
    EXPECT_EQ(pagesOf(mapRow(1)).front(), 5u);
    ASSERT_TRUE(allocator_.release(4));
    EXPECT_EQ(pagesOf(mapRow(1)).front(), 4u);
    Bytes released;
    ASSERT_TRUE(file_->readPage(4, released));
    EXPECT_EQ(le32(released.data()), 0u);
    EXPECT_EQ(allocator_.release(1).kind(), Status::Kind::InvalidArgument);

    // A table's own allocator also records the page in its map (page 2, row 0).
    MappedPageAllocator mapped(*file_, allocator_, {2, 0});
    auto owned = mapped.allocate();
    ASSERT_TRUE(owned);
    EXPECT_EQ(pagesOf(mapRow(2)), (std::vector<std::uint32_t>{*owned}));
    ASSERT_TRUE(mapped.release(*owned));
    EXPECT_TRUE(pagesOf(mapRow(2)).empty());
}

TEST_F(UsageMapTest, GlobalMapSlidesForwardPastItsRange) {
    Bytes row = makeGlobalUsageMap(4);
    // Page 600 lies past pages 0-511: the start moves to 96; pages 96-511
    // keep their bits, the newly covered ones past the file's end are free.
    ASSERT_TRUE(setGlobalMapPage(row, 600, true, *file_, nullptr));
    EXPECT_EQ(le32(row.data() + 1), 96u);
    const auto freePages = pagesOf(row);
    EXPECT_EQ(freePages.front(), 96u);
    EXPECT_FALSE(contains(freePages, 600));
    EXPECT_EQ(freePages.back(), 96u + 511);
    // Below the start everything counts as in use; freeing there is a no-op.
    ASSERT_TRUE(setGlobalMapPage(row, 10, false, *file_, nullptr));
    EXPECT_EQ(pagesOf(row).front(), 96u);
}

TEST_F(UsageMapTest, RefusesDamagedRows) {
    Bytes shortRow = {0x00, 0x00};
    EXPECT_EQ(setUsageMapPage(shortRow, 1, true, *file_, nullptr).kind(), Status::Kind::Corruption);
    Bytes oddType(69, 0);
    oddType[0] = 7;
    EXPECT_EQ(setUsageMapPage(oddType, 1, true, *file_, nullptr).kind(), Status::Kind::Corruption);
    Bytes pointsAtData(69, 0);
    pointsAtData[0] = usagemap::kReference;
    putLe32(pointsAtData.data() + 1, 2);  // page 2 is a data page
    EXPECT_EQ(setUsageMapPage(pointsAtData, 1, true, *file_, nullptr).kind(), Status::Kind::Corruption);
}

}  // namespace
}  // namespace jet
