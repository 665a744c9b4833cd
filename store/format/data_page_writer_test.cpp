#include "data_page_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "data_page.h"
#include "row_encoder.h"

namespace jet {
namespace {

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A data page holding rows "AAAA", "BBBBBB" and "CC" in slots 0-2.
Bytes threeRowPage() {
    Bytes page = makeEmptyDataPage(16);
    for (const char* row : {"AAAA", "BBBBBB", "CC"}) EXPECT_TRUE(appendRowToDataPage(page, bytesOf(row)));
    return page;
}

std::string rowAt(ByteView page, std::uint16_t slot) {
    auto s = dataPageSlot(page, slot);
    if (!s) return "<" + s.status().message() + ">";
    return std::string(page.begin() + s->start, page.begin() + s->end);
}

std::uint16_t flagsAt(ByteView page, std::uint16_t slot) {
    return le16(page.data() + datapage::kSlotTableOffset + 2u * slot) & 0xC000;
}

std::uint16_t freeField(ByteView page) {
    return le16(page.data() + datapage::kFreeSpaceOffset);
}

TEST(DataPageWriter, RowsGrowAndShrinkInPlaceKeepingTheOthers) {
    const std::size_t freeBefore = dataPageFreeBytes(threeRowPage());
    struct Case {
        std::uint16_t slot;
        std::string row;
        std::uint16_t flags;
        std::string expected[3];
    } cases[] = {
        {1, "bbbbbbbbbb", 0, {"AAAA", "bbbbbbbbbb", "CC"}},
        {1, "b", 0, {"AAAA", "b", "CC"}},
        {0, "aaaaaaaaaaaa", 0, {"aaaaaaaaaaaa", "BBBBBB", "CC"}},
        {2, "", datapage::kDeletedFlag | datapage::kOverflowFlag, {"AAAA", "BBBBBB", ""}},
        {1, "PPPP", datapage::kOverflowFlag, {"AAAA", "PPPP", "CC"}},
    };
    for (const auto& c : cases) {
        Bytes page = threeRowPage();
        const std::size_t oldLength = rowAt(page, c.slot).size();
        ASSERT_TRUE(replaceRowOnPage(page, c.slot, bytesOf(c.row), c.flags)) << c.row;
        for (std::uint16_t i = 0; i < 3; ++i)
            EXPECT_EQ(rowAt(page, i), c.expected[i]) << c.row << " slot " << i;
        EXPECT_EQ(flagsAt(page, c.slot), c.flags);
        EXPECT_TRUE(rowsArePacked(page));
        EXPECT_EQ(dataPageFreeBytes(page), freeBefore + oldLength - c.row.size());
        EXPECT_EQ(freeField(page), dataPageFreeBytes(page)) << "free-space field out of step";
    }
}

TEST(DataPageWriter, DeleteGivesTheBytesBack) {
    Bytes page = threeRowPage();
    const std::size_t freeBefore = dataPageFreeBytes(page);
    ASSERT_TRUE(deleteRowOnPage(page, 1));
    EXPECT_EQ(flagsAt(page, 1), 0xC000);
    EXPECT_EQ(rowAt(page, 0), "AAAA");
    EXPECT_EQ(rowAt(page, 2), "CC");
    EXPECT_EQ(dataPageFreeBytes(page), freeBefore + 6);
    EXPECT_EQ(le16(page.data() + datapage::kSlotCountOffset), 3) << "slots are never removed";
}

TEST(DataPageWriter, RefusesWhatDoesNotFitAndLeavesThePage) {
    Bytes page = threeRowPage();
    const Bytes before = page;
    const Bytes huge(dataPageFreeBytes(page) + 7, 'x');  // grows slot 1 by one byte too many
    EXPECT_EQ(replaceRowOnPage(page, 1, huge, 0).kind(), Status::Kind::InvalidArgument);
    EXPECT_EQ(page, before);
    EXPECT_EQ(replaceRowOnPage(page, 3, bytesOf("x"), 0).kind(), Status::Kind::Corruption);
    EXPECT_EQ(page, before);
}

// Rows that are not packed in slot order (another tool's page): only a row of
// the same length can replace one, and deleted rows keep their bytes.
TEST(DataPageWriter, PagesOfOtherLayoutsAreOnlyChangedInPlace) {
    Bytes page = makeEmptyDataPage(16);
    ASSERT_TRUE(appendRowToDataPage(page, bytesOf("AAAA")));
    ASSERT_TRUE(appendRowToDataPage(page, bytesOf("BBBB")));
    // Swap the two offsets: slot 0 now lies below slot 1.
    const std::uint16_t s0 = le16(page.data() + 14), s1 = le16(page.data() + 16);
    putLe16(page.data() + 14, s1);
    putLe16(page.data() + 16, s0);
    ASSERT_FALSE(rowsArePacked(page));
    const Bytes before = page;
    EXPECT_EQ(replaceRowOnPage(page, 1, bytesOf("xx"), 0).kind(), Status::Kind::InvalidArgument);
    EXPECT_EQ(page, before);
    ASSERT_TRUE(deleteRowOnPage(page, 0));
    EXPECT_EQ(flagsAt(page, 0), 0xC000);
    EXPECT_EQ(dataPageFreeBytes(page), dataPageFreeBytes(before));
}

}  // namespace
}  // namespace jet
