/*
 * Edits usage-map rows in place inside their holder page and supplies two page allocators.
 * setUsageMapPage and setGlobalMapPage change one page's bit either in an inline row or, for a
 * reference row, in a bitmap page that they write back through PageFile at once; the row itself
 * changes only in the caller's buffer, so the caller must write the holder page afterwards, as
 * updateGlobalMap and updateMap do around mapRowInPage. AppendingPageAllocator grows the file and
 * keeps the global map current; MappedPageAllocator draws pages from a base allocator and also
 * records them in one map row.
 */
#include "usage_map_writer.h"

#include <algorithm>

#include "data_page.h"

namespace jet {

namespace {

using usagemap::kBitmapPageBits;
using usagemap::kInlineHeader;

bool testBit(std::span<const std::uint8_t> bits, std::size_t i) {
    return (bits[i / 8] >> (i % 8)) & 1;
}

void putBit(std::span<std::uint8_t> bits, std::size_t i, bool value) {
    const auto mask = static_cast<std::uint8_t>(1u << (i % 8));
    if (value)
        bits[i / 8] |= mask;
    else
        bits[i / 8] &= static_cast<std::uint8_t>(~mask);
}

// Bits after the 5-byte header; the default 69-byte row covers 64 * 8 = 512 pages.
std::uint64_t inlineBitCount(std::span<const std::uint8_t> row) {
    return (row.size() - kInlineHeader) * 8;
}

std::vector<std::uint32_t> inlineSetPages(std::span<const std::uint8_t> row) {
    const std::uint32_t start = le32(row.data() + 1);
    const auto bits = row.subspan(kInlineHeader);
    std::vector<std::uint32_t> pages;
    for (std::size_t i = 0; i < bits.size() * 8; ++i)
        if (testBit(bits, i)) pages.push_back(static_cast<std::uint32_t>(start + i));
    return pages;
}

Status checkRow(std::span<const std::uint8_t> row) {
    if (row.size() < kInlineHeader) return Status::corruption("usage map row is too short");
    if (row[0] != usagemap::kInline && row[0] != usagemap::kReference)
        return Status::corruption("usage map row of unknown type " + std::to_string(row[0]));
    return Status::ok();
}

// Sets the bit of `page` to `value` in a reference row. A bitmap page not yet
// made stands for all zeros; it is made when a bit must become 1.
Status setReferenceBit(std::span<std::uint8_t> row, std::uint32_t page, bool value, PageFile& file,
                       PageAllocator* allocator) {
    // Pointers after the type byte: a 69-byte row has 17, reaching 17 * 32736 = 556512 pages. E.g.
    // page 40000 goes to pointer 1, bit 40000 - 32736 = 7264.
    const std::size_t slots = (row.size() - 1) / 4;
    const std::size_t j = page / kBitmapPageBits;
    if (j >= slots) {
        // A page beyond every pointer can never have been set, so clearing it is a no-op.
        if (!value) return Status::ok();
        return Status::unsupported("page " + std::to_string(page) + " lies beyond the reach of a usage map");
    }
    std::uint8_t* pointer = row.data() + 1 + 4 * j;
    std::uint32_t bitmapPage = le32(pointer);
    Bytes bitmap;
    // A zero pointer means no bitmap page yet; clearing a bit in it changes nothing. The new page
    // gets the 05 01 00 00 header and its number goes into the row buffer before its bit is set.
    if (bitmapPage == 0) {
        if (!value) return Status::ok();
        if (allocator == nullptr) return Status::unsupported("usage map needs a new bitmap page");
        auto fresh = allocator->allocate();
        if (!fresh) return fresh.status();
        bitmapPage = *fresh;
        bitmap.assign(kPageSize, 0);
        bitmap[0] = usagemap::kBitmapPageKind;
        bitmap[1] = 0x01;
        putLe32(pointer, bitmapPage);
    } else {
        if (Status s = file.readPage(bitmapPage, bitmap); !s) return s;
        if (bitmap[0] != usagemap::kBitmapPageKind)
            return Status::corruption("usage map points at page " + std::to_string(bitmapPage) +
                                      ", which is not a bitmap page");
    }
    // The bitmap starts after the 4-byte header of the bitmap page.
    putBit(std::span<std::uint8_t>(bitmap).subspan(4), page - j * kBitmapPageBits, value);
    return file.writePage(bitmapPage, bitmap);
}

Status convertToReference(std::span<std::uint8_t> row, const std::vector<std::uint32_t>& pages,
                          PageFile& file, PageAllocator* allocator) {
    if (allocator == nullptr) return Status::unsupported("usage map must become a reference map");
    // Zeroing leaves every pointer empty, so each page re-added makes or reuses a bitmap page; the
    // row keeps its length.
    std::fill(row.begin(), row.end(), 0);
    row[0] = usagemap::kReference;
    for (std::uint32_t p : pages)
        if (Status s = setReferenceBit(row, p, true, file, allocator); !s) return s;
    return Status::ok();
}

}  // namespace

Result<Bytes> makeInlineUsageMap(std::uint32_t start, std::span<const std::uint32_t> pages,
                                 std::size_t rowSize) {
    if (rowSize <= kInlineHeader) return Status::invalidArgument("usage map row too short");
    Bytes row(rowSize, 0);
    row[0] = usagemap::kInline;
    putLe32(row.data() + 1, start);
    const std::span<std::uint8_t> bits(row.data() + kInlineHeader, rowSize - kInlineHeader);
    for (std::uint32_t p : pages) {
        // Pages below start or at least 8 * (rowSize - 5) past it do not fit.
        if (p < start || p - start >= bits.size() * 8)
            return Status::invalidArgument("page " + std::to_string(p) + " outside the inline usage map");
        putBit(bits, p - start, true);
    }
    return row;
}

Bytes makeGlobalUsageMap(std::uint32_t pageCount, std::size_t rowSize) {
    // A zeroed row is already type 0 with start 0. E.g. pageCount 3, rowSize 69: bits 3..511 are
    // set (free). A pageCount at or past the bit count leaves nothing set.
    Bytes row(rowSize, 0);
    const std::span<std::uint8_t> bits(row.data() + kInlineHeader, rowSize - kInlineHeader);
    for (std::size_t i = pageCount; i < bits.size() * 8; ++i) putBit(bits, i, true);
    return row;
}

Status setUsageMapPage(std::span<std::uint8_t> row, std::uint32_t page, bool owned, PageFile& file,
                       PageAllocator* allocator) {
    if (Status s = checkRow(row); !s) return s;
    if (row[0] == usagemap::kReference) return setReferenceBit(row, page, owned, file, allocator);

    const std::uint32_t start = le32(row.data() + 1);
    const std::uint64_t count = inlineBitCount(row);
    const auto bits = row.subspan(kInlineHeader);
    if (page >= start && page - start < count) {
        putBit(bits, page - start, owned);
        return Status::ok();
    }
    // Clearing a page outside the inline range is a no-op, as it cannot be set there.
    if (!owned) return Status::ok();

    std::vector<std::uint32_t> pages = inlineSetPages(row);
    // The list always holds the new page, so minmax_element has at least one element.
    pages.push_back(page);
    const auto [lo, hi] = std::minmax_element(pages.begin(), pages.end());
    // The start may move down as well as up. E.g. count 512, set page 300, new page 700: newStart
    // 296 and 700 - 296 = 404 < 512, so the row slides; with pages 10 and 600 instead, 600 - 8 =
    // 592 does not fit and the row converts.
    const std::uint32_t newStart = *lo & ~7u;
    if (std::uint64_t{*hi} - newStart < count) {
        std::fill(bits.begin(), bits.end(), 0);
        putLe32(row.data() + 1, newStart);
        for (std::uint32_t p : pages) putBit(bits, p - newStart, true);
        return Status::ok();
    }
    return convertToReference(row, pages, file, allocator);
}

Status setGlobalMapPage(std::span<std::uint8_t> row, std::uint32_t page, bool inUse, PageFile& file,
                        PageAllocator* allocator) {
    if (Status s = checkRow(row); !s) return s;
    // A missing bitmap page of a reference global map stands for pages in use.
    if (row[0] == usagemap::kReference) return setReferenceBit(row, page, !inUse, file, allocator);

    const std::uint32_t start = le32(row.data() + 1);
    const std::uint64_t count = inlineBitCount(row);
    const auto bits = row.subspan(kInlineHeader);
    if (page < start) return Status::ok();  // below the start everything counts as in use
    if (page - start >= count) {
        // Freeing a page beyond the range is dropped, so that page stays counted as in use.
        if (!inUse) return Status::ok();
        // Slide forward just far enough; pages that drop below the new start
        // count as in use, pages newly covered are in use when they exist.
        const std::uint64_t newStart = ((std::uint64_t{page} - count + 1) + 7) & ~std::uint64_t{7};
        // A copy, because bits are rewritten in place while old values are still read.
        Bytes old(bits.begin(), bits.end());
        const std::uint32_t fileEnd = file.pageCount();
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t p = newStart + i;
            bool free;
            if (p < std::uint64_t{start} + count)
                free = testBit(old, static_cast<std::size_t>(p - start));
            else
                free = p >= fileEnd;
            putBit(bits, static_cast<std::size_t>(i), free);
        }
        putLe32(row.data() + 1, static_cast<std::uint32_t>(newStart));
        // Cleared after the loop, since allocate marks the page at the file's end, which the loop
        // has just set free.
        putBit(bits, static_cast<std::size_t>(page - newStart), false);
        return Status::ok();
    }
    putBit(bits, page - start, !inUse);
    return Status::ok();
}

// The span points into pageBytes and stays valid only while that buffer is not resized or freed.
Result<std::span<std::uint8_t>> mapRowInPage(Bytes& pageBytes, std::uint8_t row) {
    if (pageBytes.size() != kPageSize || pageBytes[0] != pagekind::kData)
        return Status::corruption("usage map holder is not a data page");
    auto slot = dataPageSlot(pageBytes, row);
    if (!slot) return slot.status();
    if (slot->isDeleted() || slot->isOverflow())
        return Status::corruption("usage map row is deleted or moved");
    return std::span<std::uint8_t>(pageBytes.data() + slot->start, slot->length());
}

Status AppendingPageAllocator::updateGlobalMap(std::uint32_t page, bool inUse) {
    Bytes holder;
    // Read-modify-write of the holder page; the row span edited below points into holder.
    if (Status s = file_.readPage(usagemap::kGlobalMap.page, holder); !s) return s;
    auto row = mapRowInPage(holder, usagemap::kGlobalMap.row);
    if (!row) return row.status();
    // No allocator for bitmap pages here: a global map that needs one would
    // have to allocate through itself.
    if (Status s = setGlobalMapPage(*row, page, inUse, file_, nullptr); !s) return s;
    return file_.writePage(usagemap::kGlobalMap.page, holder);
}

Result<std::uint32_t> AppendingPageAllocator::allocate() {
    // The new page's number is the current page count, so pages are only ever appended.
    const std::uint32_t page = file_.pageCount();
    // 1 << 19 pages of 4096 bytes is 2^31 bytes.
    if (page >= (1u << 19)) return Status::unsupported("database would exceed 2 GB");
    // Marking first: a bit for a page past the end is harmless if the append fails.
    if (Status s = updateGlobalMap(page, true); !s) return s;
    const Bytes blank(kPageSize, 0);
    // allocate's contract requires the page to exist zeroed on success, hence the blank write.
    if (Status s = file_.writePage(page, blank); !s) return s;
    return page;
}

Status AppendingPageAllocator::release(std::uint32_t page) {
    // Pages 0 to 2 and any page at or past the file's end are refused.
    if (page < 3 || page >= file_.pageCount())
        return Status::invalidArgument("cannot release page " + std::to_string(page));
    Bytes bytes;
    if (Status s = file_.readPage(page, bytes); !s) return s;
    std::fill_n(bytes.begin(), 4, 0);
    // The zeroed header is written before the global bit turns free.
    if (Status s = file_.writePage(page, bytes); !s) return s;
    return updateGlobalMap(page, false);
}

Status MappedPageAllocator::updateMap(std::uint32_t page, bool owned) {
    Bytes holder;
    if (Status s = file_.readPage(mapRow_.page, holder); !s) return s;
    auto row = mapRowInPage(holder, mapRow_.row);
    if (!row) return row.status();
    // base_ supplies any bitmap page this row needs, so such pages are not recorded in this map.
    if (Status s = setUsageMapPage(*row, page, owned, file_, &base_); !s) return s;
    return file_.writePage(mapRow_.page, holder);
}

Result<std::uint32_t> MappedPageAllocator::allocate() {
    auto page = base_.allocate();
    if (!page) return page;
    // The base allocator's page exists before this map row records it.
    if (Status s = updateMap(*page, true); !s) return s;
    return page;
}

Status MappedPageAllocator::release(std::uint32_t page) {
    // The reverse order of allocate: this map forgets the page before the base frees it.
    if (Status s = updateMap(page, false); !s) return s;
    return base_.release(page);
}

}  // namespace jet
