// Writing usage maps: setting and clearing the bit of one page in a map row.
// (Layouts in usage_map_reader.h; all integers LE.)
//
//   Type 0, inline:     00 | start page (4) | bitmap, LSB first, bit i = page start + i
//   Type 1, reference:  01 | m x page of a 0x05 bitmap page (0 = not created yet)
//   Bitmap page:        05 01 00 00 | bitmap of 32736 pages: pointer j covers j*32736 ..
//
// A map row never changes length: it sits on a holder page among other rows.
// An inline row whose range cannot take a page first tries to slide its start
// (rounded down to a multiple of 8) so that every set bit and the new page
// fit; failing that it becomes a reference row of the same length and every
// page it held is re-added through bitmap pages.
//
// The global map (page 1, row 0) is the one map where a set bit means "free".
// Pages below an inline global map's start count as in use, so sliding it
// forward only ever leaks free pages, never hands out a used one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "page_file.h"
#include "table_def.h"

namespace jet {

namespace usagemap {
inline constexpr std::uint8_t kInline = 0x00;
inline constexpr std::uint8_t kReference = 0x01;
inline constexpr std::size_t kRowSize = 69;                            // what Access writes: 64 bitmap bytes
inline constexpr std::size_t kInlineHeader = 5;                        // type + start page
inline constexpr std::uint32_t kBitmapPageBits = (kPageSize - 4) * 8;  // 32736
inline constexpr std::uint8_t kBitmapPageKind = 0x05;
inline constexpr RowId kGlobalMap{1, 0};
}  // namespace usagemap

// Hands out new pages. Implementations decide where the page comes from and
// which maps learn about it; the page they return exists in the file (zeroed)
// when allocate() succeeds.
class PageAllocator {
public:
    virtual ~PageAllocator() = default;
    virtual Result<std::uint32_t> allocate() = 0;
    // Gives a page back (its first 4 bytes are zeroed by the caller or here).
    virtual Status release(std::uint32_t page) = 0;
};

// An inline map row of `rowSize` bytes covering pages [start, start + 8 * (rowSize - 5))
// with the given pages set. InvalidArgument when a page lies outside that range.
Result<Bytes> makeInlineUsageMap(std::uint32_t start, std::span<const std::uint32_t> pages,
                                 std::size_t rowSize = usagemap::kRowSize);

// The global map row of a new file of `pageCount` pages: pages below it in use
// (bit 0), every page from `pageCount` to the end of the row's range free (1).
Bytes makeGlobalUsageMap(std::uint32_t pageCount, std::size_t rowSize = usagemap::kRowSize);

// Sets (`owned` true) or clears the bit of `page` in a table, index or
// long-value map row, changing `row` in place. Reference rows read and write
// their bitmap pages through `file`; a missing bitmap page is made with
// `allocator` (nullptr: Unsupported). Clearing a page the map cannot hold is
// a no-op. Corruption for a row that is too short or of an unknown type, or a
// bitmap pointer that names no bitmap page.
Status setUsageMapPage(std::span<std::uint8_t> row, std::uint32_t page, bool owned, PageFile& file,
                       PageAllocator* allocator);

// Marks `page` in use (`inUse` true) or free in the global map row. An inline
// row slides its start forward when the page lies beyond its range (pages
// that fall below the new start count as in use). A reference row is edited
// through its bitmap pages like any other.
Status setGlobalMapPage(std::span<std::uint8_t> row, std::uint32_t page, bool inUse, PageFile& file,
                        PageAllocator* allocator);

// Allocates by appending a page at the end of the file and clearing its bit
// in the global map on page 1, row 0; released pages get their first four
// bytes zeroed and their global bit set again. Free pages inside the file are
// never reused (the map may be stale in files made by other tools).
class AppendingPageAllocator : public PageAllocator {
public:
    explicit AppendingPageAllocator(PageFile& file) : file_(file) {}
    Result<std::uint32_t> allocate() override;
    Status release(std::uint32_t page) override;

private:
    Status updateGlobalMap(std::uint32_t page, bool inUse);
    PageFile& file_;
};

// An allocator that also records every page it hands out in one map row
// (an index's pages) and clears it again on release. `mapRow` names the row
// (holder page, row number); pages come from `base`.
class MappedPageAllocator : public PageAllocator {
public:
    MappedPageAllocator(PageFile& file, PageAllocator& base, RowId mapRow)
        : file_(file), base_(base), mapRow_(mapRow) {}
    Result<std::uint32_t> allocate() override;
    Status release(std::uint32_t page) override;

private:
    Status updateMap(std::uint32_t page, bool owned);
    PageFile& file_;
    PageAllocator& base_;
    RowId mapRow_;
};

// The bytes of row `row` of data page `page` as a writable span into `pageBytes`
// (read by the caller). Corruption when the slot is out of range.
Result<std::span<std::uint8_t>> mapRowInPage(Bytes& pageBytes, std::uint8_t row);

}  // namespace jet
