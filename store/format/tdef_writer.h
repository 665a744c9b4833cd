// Writing table definitions (TDEF, page kind 0x02): TableDef -> logical bytes
// -> pages. The logical layout is drawn in tdef_reader.h; what this side adds:
//
//   - the header constants we write: 0x659 at 12, 0x01 at 24, zeros at 25-39;
//     column descriptors carry 0x659 at 1 and zeros at 17-20, real index
//     descriptors 0x783 at 0, unused column slots FF FF 00, zeros at 42-45 and
//     47-51; logical index descriptors 0x659 at 0 and zeros at 24-27;
//   - paging: the first page holds logical bytes 0..4095 (its own 8-byte page
//     header included); each continuation page has the same 8-byte header and
//     the next 4088 logical bytes. Page header free space: one page
//     4096 - 8 - length; on a full first page 0; on a continuation page
//     4096 - 16 - the definition bytes on it (what Access writes), at least 0.
//
// Descriptors, names and index descriptors are written in the order of the
// TableDef's vectors: callers that want Access's order (logical indexes
// sorted by name, system columns sorted by name) arrange the vectors so.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "table_def.h"

namespace jet {

namespace tdef {
inline constexpr std::size_t kPageHeader = 8;
inline constexpr std::size_t kLengthOffset = 8;
inline constexpr std::size_t kRowCountOffset = 16;
inline constexpr std::size_t kAutoNumberOffset = 20;
inline constexpr std::size_t kRealIndexCountersOffset = 63;
inline constexpr std::size_t kRealIndexCounterSize = 12;
inline constexpr std::size_t kColumnDescriptorSize = 25;
inline constexpr std::size_t kRealIndexDescriptorSize = 52;
inline constexpr std::size_t kLogicalIndexDescriptorSize = 28;
inline constexpr std::uint32_t kMagic = 0x659;
inline constexpr std::uint32_t kRealIndexMagic = 0x783;
inline constexpr std::uint8_t kUserTable = 0x4E;
inline constexpr std::uint8_t kSystemTable = 0x53;
inline constexpr std::size_t kMaxIndexColumns = 10;
}  // namespace tdef

// Numbers the columns in the order given (0, 1, ...) and lays them out as
// Access does: fixed columns take consecutive fixed offsets in column order
// (Yes/No takes none: offset 0), variable columns consecutive var indexes; a
// fixed column's var index is the count of variable columns before it. Sets
// the table's column and var slot counts. Column order in `table.columns` is
// column-number order on entry; callers may reorder the descriptors afterwards.
void assignColumnLayout(TableDef& table);

// The logical definition. InvalidArgument for an index with more than 10
// columns or no column, a name longer than 64 characters, or a definition
// longer than 16 pages.
Result<Bytes> encodeTableDef(const TableDef& table);

// How many pages a logical definition of `length` bytes takes.
std::size_t tableDefPageCount(std::size_t length);

// Cuts a logical definition into pages; `pageNumbers[i]` is where page i goes
// (the first is the table's id) and links each page to the next.
// InvalidArgument when the count of page numbers is not tableDefPageCount().
Result<std::vector<Bytes>> tableDefPages(ByteView logical, std::span<const std::uint32_t> pageNumbers);

// In-place updates of a table's first TDEF page (read, change, write back),
// which leave every byte we do not understand as it was. The counters sit on
// the first page for any table with fewer than 335 real indexes; a counter
// that would not is Unsupported.
void setTableRowCount(std::span<std::uint8_t> firstPage, std::uint32_t rows);
void setTableLastAutoNumber(std::span<std::uint8_t> firstPage, std::uint32_t value);
Status setRealIndexUniqueCount(std::span<std::uint8_t> firstPage, std::size_t realIndex, std::uint32_t count);

}  // namespace jet
