// Index keys: the byte strings that index entries sort by (unsigned,
// byte by byte). One segment per index column, concatenated:
//
//                   ascending              descending
//   value present   7F, value bytes        80, value bytes with every bit inverted
//   NULL            00                     FF
//
// Value bytes (before any inversion for descending order):
//   Long, Integer, Currency   big-endian two's complement, top bit inverted (1 -> 80 00 00 01)
//   Double, Single, Date/Time big-endian IEEE; sign 0: top bit inverted, sign 1: every bit inverted
//   Byte                      the byte as it is
//   Yes/No                    00 for Yes, FF for No
//   Binary (at most 8 bytes)  the bytes padded with zeros to 8, then the count of bytes used
//   Text                      "General legacy" sort (LCID 0x0409, version 0): one code per
//                             character (letters ignore case), 01, 00; trailing spaces dropped,
//                             only the first 255 characters count
//
// Unsupported (the function says so instead of guessing): text with
// characters outside printable ASCII or with ' or - (they need the
// accent/"unprintable" sections of the sort), the empty text, other sort
// orders, Binary longer than 8 bytes, Decimal, Replication ID, Memo and OLE.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "table_def.h"
#include "value.h"

namespace jet {

namespace indexkey {
inline constexpr std::uint8_t kAscendingValue = 0x7F;
inline constexpr std::uint8_t kDescendingValue = 0x80;
inline constexpr std::uint8_t kAscendingNull = 0x00;
inline constexpr std::uint8_t kDescendingNull = 0xFF;
inline constexpr std::uint32_t kGeneralSortOrder = 0x0409;  // LCID 0x0409, sort version 0
inline constexpr std::size_t kMaxTextCharacters = 255;
}  // namespace indexkey

// Appends the segment of one column value. `value` must be of the kind the
// column type reads as (value.h); InvalidArgument otherwise, Unsupported for
// what is listed above.
Status appendKeySegment(Bytes& key, const ColumnDef& column, const Value& value, bool ascending);

// The whole key of `index` for a row given as values by column number
// (`valuesByNumber[c]` is the value of the column numbered c; a number past
// the end counts as NULL). InvalidArgument when an index column is not in `table`.
Result<Bytes> makeIndexKey(const TableDef& table, const RealIndexDef& index,
                           std::span<const Value> valuesByNumber);

// The General-legacy text key bytes of `text` (without the 7F flag).
Result<Bytes> generalLegacyTextKey(std::u16string_view text);

// True when every column of the key is NULL (such keys are exempt from the
// unique check, and ignore-nulls indexes leave them out).
bool isAllNullKey(const TableDef& table, const RealIndexDef& index, std::span<const Value> valuesByNumber);

}  // namespace jet
