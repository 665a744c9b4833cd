// What a write pass checks before it changes anything in a table: that the
// structures it relies on are sound. A table definition read from a damaged
// file could otherwise send the row encoder past its buffers (a column number
// beyond the column slots, a Date/Time column of length 0), and a cut-off file
// would hand out page numbers that existing rows still point to.
//
// Every failure is Corruption naming what is wrong; the pass then writes
// nothing, so the file stays byte for byte as it was.
#pragma once

#include "page_cache.h"
#include "table_def.h"

namespace jet {

// The definition alone: column numbers below the column slots and unique,
// variable-column indexes below the variable slots and unique, every fixed
// column of the size its type has and inside the row, Text lengths that fit
// a row, index columns that exist.
Status checkTableDefForWriting(const TableDef& table);

// The definition, and every usage map of the table (its pages, its free
// space, its indexes, its long values) naming only pages inside the file.
Status checkTableForWriting(PageCache& pages, const TableDef& table);

// A data page of the table whose TDEF starts at `ownerPage`, about to be
// changed: the slot table inside the page, every live row inside the row
// area, and the free-space field equal to what the rows leave (the rule
// `jetdb check` holds pages to). A row added to or deleted from a page that
// fails would be lost to every reader, or take others with it.
Status checkDataPageForWriting(ByteView page, std::uint32_t pageNumber, std::uint32_t ownerPage);

// The table's stored row count against the live rows a pass counted in a
// full scan: a count that disagrees means rows the scan could not see.
Status checkRowCountForWriting(const TableDef& table, std::uint64_t rowsSeen);

}  // namespace jet
