/*
 * Turns a usage-map row into the ascending page numbers whose bits are set. readUsageMap fetches
 * the row with readRawRow and passes its bytes to decodeUsageMap, which branches on the type byte:
 * an inline row's bitmap is scanned from the start page stored in the row, while a reference row
 * reads each nonzero pointer's bitmap page through the cache and scans it from that pointer's
 * base. addBits does all scanning and either rejects pages past the file's end or stops and counts
 * them.
 */
#include "usage_map_reader.h"

#include <bit>
#include <set>

#include "data_page.h"

namespace jet {

namespace {

// The set bits of `bitmap` from bit `b` of byte `i` on.
std::uint32_t bitsFrom(ByteView bitmap, std::size_t i, int b) {
    std::uint32_t n = 0;
    // Counts bit b and every higher bit of byte i, then whole later bytes by popcount; e.g. byte
    // 0xF0 from bit 5 adds 3.
    for (; b < 8; ++b) n += (bitmap[i] >> b) & 1u;
    for (++i; i < bitmap.size(); ++i) n += static_cast<std::uint32_t>(std::popcount(bitmap[i]));
    return n;
}

Status addBits(ByteView bitmap, std::uint64_t firstPage, std::uint32_t pageCount, bool dropPastEnd,
               std::uint32_t* pastEnd, std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        if (bitmap[i] == 0) continue;
        for (int b = 0; b < 8; ++b) {
            if ((bitmap[i] & (1u << b)) == 0) continue;
            // Worked in 64 bits so a start near 2^32 plus 8i cannot wrap; e.g. start 100, byte 2,
            // bit 3 gives page 119.
            const std::uint64_t page = firstPage + 8 * i + static_cast<std::uint64_t>(b);
            if (page >= pageCount) {
                if (dropPastEnd) {
                    // Bits ascend: all further ones are past the end too.
                    if (pastEnd != nullptr) *pastEnd += bitsFrom(bitmap, i, b);
                    return Status::ok();
                }
                return Status::corruption("usage map names page " + std::to_string(page) +
                                          " past the end of the file");
            }
            out.push_back(static_cast<std::uint32_t>(page));
        }
    }
    return Status::ok();
}

}  // namespace

Result<std::vector<std::uint32_t>> decodeUsageMap(PageCache& pages, ByteView row, bool dropPastEnd,
                                                  std::uint32_t* pastEnd) {
    // Type byte plus 4-byte start; a row of exactly 5 bytes has an empty bitmap and yields no
    // pages.
    if (row.size() < 5) return Status::corruption("usage map row is too short");
    std::vector<std::uint32_t> out;
    const std::uint32_t pageCount = pages.pageCount();
    if (row[0] == 0x00) {
        const std::uint32_t start = le32(row.data() + 1);
        if (Status s = addBits(row.subspan(5), start, pageCount, dropPastEnd, pastEnd, out); !s) return s;
        return out;
    }
    if (row[0] != 0x01) return Status::corruption("usage map row has unknown type " + std::to_string(row[0]));
    std::set<std::uint32_t> seen;
    // Only whole 4-byte pointers are read; a trailing partial pointer is ignored.
    for (std::size_t j = 0; 1 + 4 * j + 4 <= row.size(); ++j) {
        const std::uint32_t bitmapPage = le32(row.data() + 1 + 4 * j);
        if (bitmapPage == 0) continue;
        // A repeated bitmap page would otherwise report its pages twice, under two different
        // bases.
        if (!seen.insert(bitmapPage).second) return Status::corruption("usage map names a bitmap page twice");
        auto page = pages.read(bitmapPage);
        if (!page) return page.status();
        const Bytes& bytes = **page;
        if (bytes[0] != pagekind::kUsageBitmap)
            return Status::corruption("page " + std::to_string(bitmapPage) + " is not a usage bitmap page");
        // Pointer j covers from j * 32736 regardless of which earlier pointers were zero, so a
        // zero pointer leaves a gap rather than shifting later ranges.
        const std::uint64_t first = static_cast<std::uint64_t>(j) * kPagesPerBitmapPage;
        if (Status s = addBits(ByteView(bytes).subspan(4), first, pageCount, dropPastEnd, pastEnd, out); !s) return s;
    }
    return out;
}

Result<std::vector<std::uint32_t>> readUsageMap(PageCache& pages, RowId mapRow, bool dropPastEnd,
                                                std::uint32_t* pastEnd) {
    auto row = readRawRow(pages, mapRow);
    if (!row) return row.status();
    return decodeUsageMap(pages, row->bytes, dropPastEnd, pastEnd);
}

}  // namespace jet
