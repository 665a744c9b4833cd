// Changing rows that are already on a data page (layout in data_page.h).
//
// Jet packs the rows of a page from its end downwards in slot order, so slot
// i spans [offset(i), offset(i-1)). A row that grows or shrinks in place
// moves the rows of the later slots (which lie below it) by the difference,
// as Access does when it reclaims the bytes of a deleted row; slot numbers
// never change, because index entries and row pointers name (page, slot).
//
//   before:  | slots | free |  row 2  | row 1 |   row 0   |
//   row 1 grows by d:
//   after:   | slots |free-d|  row 2  |  row 1 + d  | row 0 |
//
// Pages whose rows are not packed that way (possible in files of other
// tools) are left as they are: rows there can only be replaced by rows of the
// same length, and deleted rows keep their bytes.
#pragma once

#include <cstdint>
#include <span>

#include "bytes.h"
#include "status.h"

namespace jet {

// True when every slot lies inside the row area and the rows are packed
// from the end of the page in slot order.
bool rowsArePacked(ByteView page);

// Free bytes between the slot table and the lowest row.
std::size_t dataPageFreeBytes(ByteView page);

// Replaces the bytes of `slot` with `row` (any length, even 0) and gives the
// slot the flag bits `flags` (datapage::kOverflowFlag, kDeletedFlag). The free
// space field follows. InvalidArgument when the page lacks the room or its
// rows are not packed and the length differs; Corruption for a damaged page.
// The page is unchanged on failure.
Status replaceRowOnPage(std::span<std::uint8_t> page, std::uint16_t slot, ByteView row, std::uint16_t flags);

// Marks `slot` deleted (0x8000 | 0x4000, as Access and Jackcess do) and gives
// its bytes back to the page when the rows are packed.
Status deleteRowOnPage(std::span<std::uint8_t> page, std::uint16_t slot);

// Sets the flag bits of `slot`, keeping its offset. Corruption when the slot
// is not on the page.
Status setSlotFlags(std::span<std::uint8_t> page, std::uint16_t slot, std::uint16_t flags);

}  // namespace jet
