/*
 * Walks a table's data pages in the order of its owned-pages map and hands each live row to a
 * visitor. In strict mode the scan stops at the first page, slot or moved row it cannot read. In
 * salvaging mode it counts each such problem in a ScanDamage and carries on. Both public entry
 * points call the one scan function and differ only in whether damage is null. Overflow header
 * slots are followed with readTableRow, so the visitor gets the moved bytes under the header's id.
 * ScanDamage::describe joins the counts into one readable sentence.
 */
#include "table_scan.h"

#include "usage_map_reader.h"

namespace jet {

namespace {

// A table definition's type byte for a user table; the row counts of system
// tables may be stale.
constexpr std::uint8_t kUserTableType = 0x4E;

// Prefixes a message with its page, e.g. page 40 and "bad slot" give "page 40: bad slot".
std::string onPage(std::uint32_t pageNumber, const Status& status) {
    return "page " + std::to_string(pageNumber) + ": " + status.message();
}

// One scan for both kinds: with `damage`, what cannot be read is noted there
// and passed over; without it, it ends the scan.
Status scan(PageCache& pages, const TableDef& table, const RowVisitor& visit, ScanDamage* damage) {
    // Counts one problem and keeps only the first message. It dereferences damage, so it is called
    // only in salvaging mode.
    auto note = [&](std::uint32_t& counter, const std::string& problem) {
        ++counter;
        if (damage->firstProblem.empty()) damage->firstProblem = problem;
    };
    std::uint32_t pastEnd = 0;
    // Strict mode fails on any map error through tableDataPages. Salvaging mode reads the map with
    // pastEnd and counts pages past the file's end instead of failing on them.
    auto dataPages = damage == nullptr ? tableDataPages(pages, table)
                                       : readUsageMap(pages, table.ownedPagesMap, true, &pastEnd);
    if (damage != nullptr) {
        // Only a user table's row count becomes the target. For any other table expectedRows stays
        // 0, so a short row count never marks it incomplete.
        if (table.tableType == kUserTableType) damage->expectedRows = table.rowCount;
        if (pastEnd > 0) {
            damage->unreadPages += pastEnd;
            if (damage->firstProblem.empty())
                damage->firstProblem =
                    std::to_string(pastEnd) + " of the table's pages lie past the end of the file";
        }
        if (!dataPages) {
            damage->mapUnread = true;
            if (damage->firstProblem.empty())
                damage->firstProblem =
                    "the table's page map could not be read (" + dataPages.status().message() + ")";
            // With no page list there is nothing to scan. The damage record carries the failure,
            // and the call still returns ok.
            return Status::ok();
        }
    }
    if (!dataPages) return dataPages.status();
    for (const std::uint32_t pageNumber : *dataPages) {
        auto page = pages.read(pageNumber);
        // pageStatus and count chain together: a failed read or a failed page check skips the slot
        // count, and count then holds that failure.
        Status pageStatus =
            page ? checkDataPage(ByteView(**page), pageNumber, table.firstPage) : page.status();
        Result<std::uint16_t> count =
            pageStatus ? dataPageSlotCount(ByteView(**page)) : Result<std::uint16_t>(pageStatus);
        if (!count) {
            // If the page itself was fine, only the slot count failed, so that error is wrapped as
            // corruption with the page number. Otherwise the read or check status passes on
            // unchanged.
            const Status s = pageStatus ? Status::corruption(onPage(pageNumber, count.status())) : pageStatus;
            if (damage == nullptr) return s;
            note(damage->unreadPages, s.message());
            continue;
        }
        const ByteView view(**page);
        for (std::uint16_t slot = 0; slot < *count; ++slot) {
            auto info = dataPageSlot(view, slot);
            if (!info) {
                if (damage == nullptr) return Status::corruption(onPage(pageNumber, info.status()));
                note(damage->unreadRows, onPage(pageNumber, info.status()));
                continue;
            }
            if (info->isDeleted()) continue;
            // The header slot's id is used for plain and moved rows alike, so a moved row is
            // reported where it was first stored.
            const RowId id{pageNumber, static_cast<std::uint8_t>(slot)};
            if (!info->isOverflow()) {
                if (damage != nullptr) ++damage->rowsVisited;
                // A visitor's failure ends the scan in both modes and is never counted as damage.
                if (Status s = visit(id, view.subspan(info->start, info->length())); !s) return s;
                continue;
            }
            auto moved = readTableRow(pages, id, table.firstPage);
            if (!moved) {
                if (damage == nullptr) return moved.status();
                note(damage->unreadRows, moved.status().message());
                continue;
            }
            // readTableRow may succeed with no row; such a slot is skipped and counted neither as
            // visited nor as damage.
            if (!*moved) continue;
            if (damage != nullptr) ++damage->rowsVisited;
            if (Status s = visit(id, (*moved)->bytes); !s) return s;
        }
    }
    return Status::ok();
}

// E.g. counted(1, "row", "rows") gives "1 row", and counted(3, ...) gives "3 rows".
std::string counted(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string ScanDamage::describe() const {
    if (!incomplete()) return {};
    std::string text;
    auto add = [&](const std::string& part) {
        if (!text.empty()) text += "; ";
        text += part;
    };
    if (mapUnread) add("the table's page map could not be read, so none of its pages were found");
    if (unreadPages > 0) add(counted(unreadPages, "page", "pages") + " of the table could not be read");
    if (unreadRows > 0) add(counted(unreadRows, "row", "rows") + " could not be read");
    // E.g. 5 expected and 1 visited adds "the table definition counts 5 rows, 1 was found".
    if (rowsVisited < expectedRows)
        add("the table definition counts " + counted(expectedRows, "row", "rows") + ", " +
            std::to_string(rowsVisited) + (rowsVisited == 1 ? " was" : " were") + " found");
    // The first problem goes after all the parts, in parentheses and without a "; " separator.
    if (!firstProblem.empty()) text += " (first: " + firstProblem + ")";
    return text;
}

// A map failure becomes corruption, naming the table by its definition page.
Result<std::vector<std::uint32_t>> tableDataPages(PageCache& pages, const TableDef& table) {
    auto owned = readUsageMap(pages, table.ownedPagesMap);
    if (!owned)
        return Status::corruption("owned-pages map of table " + std::to_string(table.firstPage) + ": " +
                                  owned.status().message());
    return owned;
}

Status scanTable(PageCache& pages, const TableDef& table, const RowVisitor& visit) {
    return scan(pages, table, visit, nullptr);
}

Status scanTableSalvaging(PageCache& pages, const TableDef& table, const RowVisitor& visit,
                          ScanDamage& damage) {
    return scan(pages, table, visit, &damage);
}

}  // namespace jet
