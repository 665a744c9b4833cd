// Data pages (kind 0x01): table rows, usage-map rows and long values (LVAL).
//
//   Offset  Size   Content
//   0       1      0x01
//   1       1      0x01
//   2       2      free space in bytes
//   4       4      first TDEF page of the owning table; "LVAL" on long-value
//                  pages; 0 on usage-map holder pages
//   8       4      unknown
//   12      2      number of row slots n
//   14      2 * n  row offset table, one u16 per slot:
//                    0x1FFF offset of the row's first byte in the page
//                    0x4000 overflow: the row is a 4-byte pointer to the data
//                    0x8000 deleted (alone: the moved data of an overflow row)
//
//   +--------+-------------+----------- free -----------+--------+-------+
//   | header | slot table  |                            | row 1  | row 0 |
//   +--------+-------------+----------------------------+--------+-------+
//   0        14          14+2n                                        4096
//
// Rows grow from the end of the page downwards in slot order: slot i spans
// [offset(i), offset(i-1)) with offset(-1) = 4096. Slots are never renumbered
// because index entries and pointers name (page, slot). All integers LE.
#pragma once

#include <cstdint>
#include <optional>

#include "page_cache.h"
#include "table_def.h"

namespace jet {

namespace datapage {
inline constexpr std::size_t kFreeSpaceOffset = 2;
inline constexpr std::size_t kOwnerOffset = 4;
inline constexpr std::size_t kSlotCountOffset = 12;
inline constexpr std::size_t kSlotTableOffset = 14;
inline constexpr std::uint16_t kOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kOverflowFlag = 0x4000;
inline constexpr std::uint16_t kDeletedFlag = 0x8000;
inline constexpr std::uint32_t kMaxSlots = 256;           // the row number of a pointer is one byte
inline constexpr std::uint32_t kLvalMarker = 0x4C41564C;  // "LVAL" read as LE u32
}  // namespace datapage

struct RowSlot {
    std::uint16_t start = 0;  // offset of the first byte in the page
    std::uint16_t end = 0;    // one past the last byte
    std::uint16_t flags = 0;  // kOverflowFlag | kDeletedFlag bits
    bool inBounds = true;     // false only for a deleted slot whose offsets made no sense
    bool isDeleted() const { return (flags & datapage::kDeletedFlag) != 0; }
    bool isOverflow() const { return (flags & datapage::kOverflowFlag) != 0; }
    std::size_t length() const { return static_cast<std::size_t>(end - start); }
};

// Slot count of a data page; Corruption when the slot table would not fit.
Result<std::uint16_t> dataPageSlotCount(ByteView page);
// Bounds and flags of one slot; Corruption when a live slot's bytes are not
// inside the page's row area. A deleted slot with senseless offsets comes back
// empty with inBounds false (the moved data of an overflow row is flagged
// deleted too; readers of such data must check inBounds).
Result<RowSlot> dataPageSlot(ByteView page, std::uint16_t slot);
// Checks that `page` is a data page whose owner field is `ownerPage`.
Status checkDataPage(ByteView page, std::uint32_t pageNumber, std::uint32_t ownerPage);

// The bytes of a live row. `location` is where the bytes are (differs from
// the row's id when the row was moved); `page` keeps them alive.
struct RowBytes {
    PageRef page;
    ByteView bytes;
    RowId location;
};

// Reads the row with id `id` of the table whose TDEF starts at `ownerPage`,
// following overflow pointers. nullopt when the slot is deleted; Corruption for
// anything out of bounds or a pointer chain that loops or runs too long.
Result<std::optional<RowBytes>> readTableRow(PageCache& pages, RowId id, std::uint32_t ownerPage);

// Bytes of one slot of any data page (usage-map rows, LVAL rows); the caller
// checks the page kind. Overflow pointers are not followed.
Result<RowBytes> readRawRow(PageCache& pages, RowId id);

}  // namespace jet
