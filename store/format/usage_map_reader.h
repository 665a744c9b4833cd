// Reading usage maps: which pages a table, an index or a long-value column owns.
// A usage map is a row on a data page (the table's "holder" page), in one of
// two forms (all integers LE):
//
//   Type 0, inline                     Type 1, reference
//   0  1  0x00                         0  1      0x01
//   1  4  first page covered           1  4 * m  pages of 0x05 bitmap pages (0 = none)
//   5  n  bitmap, LSB first:           Bitmap page: 0 0x05, 1 0x01, 2-3 0, bitmap from 4;
//         bit b of byte i = page          pointer j covers pages j*32736 .. (j+1)*32736-1
//         start + 8i + b
//
// A set bit means "owned" in table, index and long-value maps, but "free" in
// the global map on page 1.
#pragma once

#include <cstdint>
#include <vector>

#include "page_cache.h"
#include "table_def.h"

namespace jet {

inline constexpr std::uint32_t kPagesPerBitmapPage = (kPageSize - 4) * 8;  // 32736

// The pages whose bit is set, ascending. Pages at or past the end of the file
// are left out when `dropPastEnd` is true (the global map marks them);
// otherwise they are Corruption. Corruption also for a map row that is too
// short, of an unknown type, or that names a page that is not a bitmap page.
// With `pastEnd`, the pages left out are added to *pastEnd (a reader that
// goes on past damage says how many pages it could not reach).
Result<std::vector<std::uint32_t>> readUsageMap(PageCache& pages, RowId mapRow, bool dropPastEnd = false,
                                                std::uint32_t* pastEnd = nullptr);

// The same for a map row already in hand.
Result<std::vector<std::uint32_t>> decodeUsageMap(PageCache& pages, ByteView mapRow, bool dropPastEnd,
                                                  std::uint32_t* pastEnd = nullptr);

}  // namespace jet
