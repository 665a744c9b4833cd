// Building Jet 4 rows from column values, and placing them on data pages.
// The row layout (see row_view.h for the reader's side), all integers LE:
//
//   +0        2      N = the table's column slots (every row we write holds all columns)
//   +2        F      fixed area: each fixed column at 2 + fixedOffset; a NULL keeps its space (zeros)
//   ...              variable data in var-index order
//   ...       2      EOD: offset just after the last variable data
//   ...       2 * V  variable offsets, reversed (index V-1 first); V = the table's var slots;
//                    a NULL or deleted slot starts where the next data would
//   ...       2      V
//   end-M     M      null mask, bit = column number: 1 value, 0 NULL; Yes/No keeps its value here
//
// A table with no variable slots has no trailer (no EOD, offsets or V).
//
// Values follow value.h. Text is stored as Access stores it: compressed
// (FF FE, one byte per character) when the column allows compression, the
// value has more than 2 characters and all of them lie in U+0001..U+00FF;
// otherwise UTF-16LE. Memo and OLE values of up to 64 bytes (UTF-16 size for
// Memo) stay in the row after a 12-byte header (Memo compressed when it can
// be, as Access does inline); longer ones go to a LongValueStore.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "table_def.h"
#include "value.h"

namespace jet {

namespace rowformat {
inline constexpr std::size_t kMaxRowSize = 4060;        // the largest row we write
inline constexpr std::size_t kMaxInlineLongValue = 64;  // longer Memo/OLE values leave the row
inline constexpr std::uint32_t kInlineLongValue = 0x80000000;
inline constexpr std::uint32_t kSingleLongValue = 0x40000000;
inline constexpr std::size_t kLongValueFieldSize = 12;
}  // namespace rowformat

// Writes a Memo/OLE value outside the row and returns the 12-byte field that
// points to it (long_value_writer.h provides one).
using LongValueStore = std::function<Result<Bytes>(const ColumnDef& column, ByteView data)>;

// The row bytes for `valuesByNumber[c]` = value of the column numbered c (a
// number past the end of the span counts as NULL; an AutoNumber column takes
// the value given, the caller assigns it). Errors, nothing written anywhere:
//   InvalidArgument  a value of the wrong kind for its column, a number out of
//                    range, a text longer than the column, a row over kMaxRowSize
//   Unsupported      Decimal values; a long value that needs `store` when none is given
// Errors of `store` are passed on (long values it already wrote stay behind).
Result<Bytes> encodeRow(const TableDef& table, std::span<const Value> valuesByNumber,
                        const LongValueStore* store = nullptr);

// The 12-byte header of a long value kept in the row, followed by the value.
Bytes makeInlineLongValueField(ByteView data);

// --- data pages (layout in data_page.h) ---

inline constexpr std::size_t kMaxRowsPerDataPage = 255;

// An empty data page owned by `ownerPage` (a table's first TDEF page; 0 for a
// usage-map holder page; datapage::kLvalMarker for long-value pages).
Bytes makeEmptyDataPage(std::uint32_t ownerPage);
// How long a row the page can still take (its free space less one slot
// entry); 0 when the page has no free slot. Trusts the page's free-space field
// only as far as the slot table allows.
std::size_t dataPageRoomForRow(ByteView page);
// Adds `row` as a new last slot, packed below the lowest row, and updates the
// free space and slot count. Returns the slot number. InvalidArgument when the
// row does not fit (see dataPageRoomForRow); Corruption for a damaged slot table.
Result<std::uint8_t> appendRowToDataPage(std::span<std::uint8_t> page, ByteView row);

}  // namespace jet
