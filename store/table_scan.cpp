/*
 * Visits a table's live rows. tableDataPages returns the pages listed in the table's owned-pages
 * usage map. scanTable reads each page, checks that it is a data page belonging to this table, and
 * walks its slots in order. Ordinary rows go to the visitor as a subspan of the page. Overflow
 * rows are followed through readTableRow, and any non-ok status from the visitor ends the scan.
 */
#include "table_scan.h"

#include "usage_map_reader.h"

namespace jet {

Result<std::vector<std::uint32_t>> tableDataPages(PageCache& pages, const TableDef& table) {
    auto owned = readUsageMap(pages, table.ownedPagesMap);
    // The usage-map error is prefixed with the table's TDEF page number, so the message says which
    // table's map failed.
    if (!owned)
        return Status::corruption("owned-pages map of table " + std::to_string(table.firstPage) + ": " +
                                  owned.status().message());
    return owned;
}

Status scanTable(PageCache& pages, const TableDef& table, const RowVisitor& visit) {
    auto dataPages = tableDataPages(pages, table);
    if (!dataPages) return dataPages.status();
    for (const std::uint32_t pageNumber : *dataPages) {
        auto page = pages.read(pageNumber);
        if (!page) return page.status();
        const ByteView view(**page);
        if (Status s = checkDataPage(view, pageNumber, table.firstPage); !s) return s;
        auto count = dataPageSlotCount(view);
        if (!count)
            return Status::corruption("page " + std::to_string(pageNumber) + ": " + count.status().message());
        for (std::uint16_t slot = 0; slot < *count; ++slot) {
            auto info = dataPageSlot(view, slot);
            if (!info)
                return Status::corruption("page " + std::to_string(pageNumber) + ": " +
                                          info.status().message());
            if (info->isDeleted()) continue;
            // The id is the page number plus the slot index, the same slot whose header flags were
            // just read.
            const RowId id{pageNumber, static_cast<std::uint8_t>(slot)};
            if (!info->isOverflow()) {
                if (Status s = visit(id, view.subspan(info->start, info->length())); !s) return s;
                continue;
            }
            // Follows the overflow slot to the moved row's bytes; a read that yields no row is
            // skipped without a visit.
            auto moved = readTableRow(pages, id, table.firstPage);
            if (!moved) return moved.status();
            if (!*moved) continue;
            if (Status s = visit(id, (*moved)->bytes); !s) return s;
        }
    }
    return Status::ok();
}

}  // namespace jet
