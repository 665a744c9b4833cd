// Visiting the live rows of a table: every data page in the table's
// owned-pages usage map, ascending, and on each page every slot in order.
// Deleted slots (0x8000 set) are skipped, which also skips the moved data of
// overflow rows; those are reached through their 0x4000 header slot instead,
// so each row is visited once, under the id that index entries use.
#pragma once

#include <functional>

#include "data_page.h"

namespace jet {

// Called once per live row with its id and bytes. Returning a non-ok Status
// stops the scan and becomes its result.
using RowVisitor = std::function<Status(RowId id, ByteView row)>;

// Corruption when the usage map names a page that is not a data page of this
// table, a slot lies outside its page, or an overflow chain is broken.
Status scanTable(PageCache& pages, const TableDef& table, const RowVisitor& visit);

// The table's data pages, ascending (the owned-pages usage map).
Result<std::vector<std::uint32_t>> tableDataPages(PageCache& pages, const TableDef& table);

}  // namespace jet
