// Reading a table definition (TDEF, page kind 0x02) into a TableDef.
//
// Page header (every TDEF page, first or continuation):
//   0  1  0x02      1  1  0x01      2  2  free space      4  4  next TDEF page (0 = last)
// A definition longer than one page continues on further TDEF pages; the
// logical definition is the first page whole followed by each continuation
// page from offset 8 on. Offsets below are logical (all LE):
//
//   Offset  Size    Content
//   8       4       definition length, through the final FF FF
//   16      4       live row count (stale in some Jet system tables)
//   20      4       last AutoNumber value handed out
//   40      1       table type: 0x4E user, 0x53 system
//   41      2       column slots (highest column number + 1)
//   43      2       variable-column slots (highest var index + 1)
//   45      2       column count C
//   47      4       logical index count L
//   51      4       real index count R
//   55      4       row pointer to the owned-pages usage map
//   59      4       row pointer to the free-space usage map
//   63      12 * R  real-index counters (+4: unique entry count)
//           25 * C  column descriptors:
//                     0 type, 5 column number (u16), 7 var index (u16),
//                     9 running index, 11 sort order / precision+scale (4),
//                     15 flags, 16 extra flags, 21 fixed offset, 23 length
//           ...     C names: u16 byte length + UTF-16LE
//           52 * R  real indexes: 4 marker, 10 x (u16 column, u8 order),
//                     34 usage map pointer, 38 root page, 46 flags
//           28 * L  logical indexes: 4 number, 8 real index, 12 FK side,
//                     13 other index, 17 other table, 21/22 cascades, 23 kind
//           ...     L names
//           10 * K  long-value column maps: u16 column, owned map, free map
//   end-2   2       FF FF
//
// Descriptor order is not column order (MSysObjects lists its columns by
// name): use ColumnDef::number for anything positional.
#pragma once

#include "page_cache.h"
#include "table_def.h"

namespace jet {

// Reads the definition whose first page is `firstPage`. Corruption when a page
// is not a TDEF page, the continuation chain loops or is too long, or a count
// or length runs past the definition.
Result<TableDef> readTableDef(PageCache& pages, std::uint32_t firstPage);

// Parses an already concatenated logical definition (exposed for tests).
Result<TableDef> parseTableDef(ByteView logical, std::uint32_t firstPage);

}  // namespace jet
