// Visiting the live rows of a table: every data page in the table's
// owned-pages usage map, ascending, and on each page every slot in order.
// Deleted slots (0x8000 set) are skipped, which also skips the moved data of
// overflow rows; those are reached through their 0x4000 header slot instead,
// so each row is visited once, under the id that index entries use.
#pragma once

#include <functional>
#include <string>

#include "data_page.h"

namespace jet {

// Called once per live row with its id and bytes. Returning a non-ok Status
// stops the scan and becomes its result.
using RowVisitor = std::function<Status(RowId id, ByteView row)>;

// Corruption when the usage map names a page that is not a data page of this
// table, a slot lies outside its page, or an overflow chain is broken.
Status scanTable(PageCache& pages, const TableDef& table, const RowVisitor& visit);

// What a salvaging scan could not read. A reader shows what it could read
// and says that it is not everything; it never passes a partial table off as
// a whole one.
struct ScanDamage {
    std::uint32_t rowsVisited = 0;
    std::uint32_t unreadPages = 0;   // pages of the table that are missing or not its data pages
    std::uint32_t unreadRows = 0;    // slots, moved rows or (for a dump) rows that could not be read
    bool mapUnread = false;          // the owned-pages map itself could not be read: no page was found
    std::uint32_t expectedRows = 0;  // the definition's row count (user tables)
    std::string firstProblem;        // the first thing found, in plain English

    // Rows of the table may be missing from what was visited.
    bool incomplete() const {
        return mapUnread || unreadPages > 0 || unreadRows > 0 || rowsVisited < expectedRows;
    }
    // "2 pages of the table could not be read (page 40 is past the end of the
    // file); the table definition counts 30 rows, 21 were found". Empty when
    // nothing is missing.
    std::string describe() const;
};

// Like scanTable, but a page, slot or moved row that cannot be read is noted
// in `damage` and passed over, and the rows found are counted against the
// row count of a user table's definition. Only the visitor's own failure
// stops it.
Status scanTableSalvaging(PageCache& pages, const TableDef& table, const RowVisitor& visit,
                          ScanDamage& damage);

// The table's data pages, ascending (the owned-pages usage map).
Result<std::vector<std::uint32_t>> tableDataPages(PageCache& pages, const TableDef& table);

}  // namespace jet
