/*
 * Checks a table before a write pass changes it, and each function returns the first problem it
 * finds as a Corruption status whose text names what is wrong. checkTableForWriting runs
 * checkTableDefForWriting first, then reads each usage map the definition points to, so map pages
 * are only followed from a definition that has already passed. checkDataPageForWriting works on
 * one page's bytes without a page cache, and checkRowCountForWriting compares against a count the
 * caller got from its own scan. None of these functions writes anything.
 */
#include "write_checks.h"

#include <optional>
#include <set>

#include "data_page.h"
#include "usage_map_reader.h"

namespace jet {

namespace {

// The stored size of a fixed column of each type; nullopt for variable types.
std::optional<std::uint16_t> fixedSizeOf(ColumnType type) {
    // Any type not listed here falls to default and is treated as variable, so a fixed column of
    // such a type reaches only the length-0 check below.
    switch (type) {
        case ColumnType::Boolean:
            return 0;
        case ColumnType::Byte:
            return 1;
        case ColumnType::Integer:
            return 2;
        case ColumnType::Long:
        case ColumnType::Single:
            return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return 8;
        case ColumnType::Guid:
            return 16;
        case ColumnType::Decimal:
            return 17;
        default:
            return std::nullopt;
    }
}

// The largest row a data page can hold.
constexpr std::uint32_t kMaxRowBytes = 4096 - 14 - 2;
// Jet keeps at most 255 columns in a table.
constexpr std::uint16_t kMaxColumns = 255;

// Every definition message carries the TDEF's first page, e.g. firstPage 24 and "no columns" give
// "table definition on page 24: no columns".
Status damaged(const TableDef& table, const std::string& what) {
    return Status::corruption("table definition on page " + std::to_string(table.firstPage) + ": " + what);
}

}  // namespace

Status checkTableDefForWriting(const TableDef& table) {
    if (table.columns.empty()) return damaged(table, "no columns");
    // The slot count must be between 1 and 255 and at least the number of columns, e.g. 7 slots
    // for 8 columns is refused.
    if (table.columnSlots == 0 || table.columnSlots > kMaxColumns || table.columns.size() > table.columnSlots)
        return damaged(table, "column slot count " + std::to_string(table.columnSlots) +
                                  " does not fit its " + std::to_string(table.columns.size()) + " columns");
    // numbers collects every column number, fixed or variable, so the index loop below can test
    // membership; varIndexes holds only variable columns.
    std::set<std::uint16_t> numbers, varIndexes;
    for (const ColumnDef& c : table.columns) {
        const std::string name = "column " + c.name + ": ";
        // This keeps every column number usable as a position below columnSlots.
        if (c.number >= table.columnSlots)
            return damaged(table, name + "number " + std::to_string(c.number) + " is past the " +
                                      std::to_string(table.columnSlots) + " column slots");
        // std::set::insert reports false in .second when the number is already present.
        if (!numbers.insert(c.number).second)
            return damaged(table, name + "number " + std::to_string(c.number) + " is used twice");
        const auto size = fixedSizeOf(c.type);
        // The fixed branch ends in continue, so the variable-index checks below never apply to
        // fixed columns.
        if (c.isFixed()) {
            // Access marks some binary columns of its own tables fixed: they
            // keep `length` bytes in the fixed area.
            if (!size && c.length == 0) return damaged(table, name + "a fixed column of length 0");
            // A Yes/No value lives in the null mask; its descriptor says 0 or 1.
            const bool flagLength = c.type == ColumnType::Boolean && c.length <= 1;
            // A Date/Time column with length 0 gives size 8, length 0 and no flag exemption, so it
            // fails as "length 0 where its type has 8". A Boolean passes with length 0 or 1, but
            // length 4 fails.
            if (size && c.length != *size && !flagLength)
                return damaged(table, name + "length " + std::to_string(c.length) + " where its type has " +
                                          std::to_string(*size));
            // The sum is taken in 32 bits. kMaxRowBytes is 4080, so an offset of 4070 with a
            // 16-byte Guid reaches 4086 and is refused.
            if (std::uint32_t{c.fixedOffset} + c.length > kMaxRowBytes)
                return damaged(table, name + "lies outside any row");
            continue;
        }
        if (c.varIndex >= table.varColumnSlots)
            return damaged(table, name + "variable index " + std::to_string(c.varIndex) + " is past the " +
                                      std::to_string(table.varColumnSlots) + " variable slots");
        if (!varIndexes.insert(c.varIndex).second)
            return damaged(table, name + "variable index " + std::to_string(c.varIndex) + " is used twice");
        // Only Text and Binary are length-checked (1 through 510); other variable types pass with
        // any length.
        if ((c.type == ColumnType::Text || c.type == ColumnType::Binary) && (c.length == 0 || c.length > 510))
            return damaged(table, name + "length " + std::to_string(c.length) + " does not fit its type");
    }
    // Indexes are checked after every column, so numbers already holds the full set of column
    // numbers.
    for (const RealIndexDef& index : table.realIndexes) {
        if (index.columns.empty()) return damaged(table, "an index without columns");
        for (const IndexColumn& ic : index.columns)
            if (numbers.count(ic.columnNumber) == 0)
                return damaged(table, "an index names column number " + std::to_string(ic.columnNumber) +
                                          ", which does not exist");
    }
    return Status::ok();
}

// The definition is checked before any map is read, so a definition that fails never leads to page
// reads.
Status checkTableForWriting(PageCache& pages, const TableDef& table) {
    if (Status s = checkTableDefForWriting(table); !s) return s;
    const auto check = [&](RowId map, const std::string& what) -> Status {
        // A map whose page is 0 is treated as absent and is not read.
        if (map.page == 0) return Status::ok();
        // Only whether the read succeeds matters; the map's contents are discarded.
        auto owned = readUsageMap(pages, map);
        if (!owned) return Status::corruption("the usage map of " + what + ": " + owned.status().message());
        return Status::ok();
    };
    // Maps are checked in a fixed order: owned pages, free space, each index, then each long-value
    // pair. The first failure is returned.
    if (Status s = check(table.ownedPagesMap, "the table's pages"); !s) return s;
    if (Status s = check(table.freeSpaceMap, "the table's free space"); !s) return s;
    for (const RealIndexDef& index : table.realIndexes)
        if (Status s = check(index.usageMap, "an index"); !s) return s;
    for (const LongValueMaps& maps : table.longValueMaps) {
        if (Status s = check(maps.ownedMap, "long values"); !s) return s;
        if (Status s = check(maps.freeMap, "free long-value space"); !s) return s;
    }
    return Status::ok();
}

Status checkDataPageForWriting(ByteView page, std::uint32_t pageNumber, std::uint32_t ownerPage) {
    const std::string where = "data page " + std::to_string(pageNumber) + ": ";
    if (Status s = checkDataPage(page, pageNumber, ownerPage); !s) return s;
    auto count = dataPageSlotCount(page);
    if (!count) return Status::corruption(where + count.status().message());
    // A count above kMaxSlots is refused before the loop, so the loop never reads more slot
    // entries than a page can have.
    if (*count > datapage::kMaxSlots)
        return Status::corruption(where + std::to_string(*count) + " slots, more than a page can have");
    // Starting at kPageSize means a page with no slots expects every byte after the slot table to
    // be free.
    std::size_t lowest = kPageSize;
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto slot = dataPageSlot(page, i);
        if (!slot) return Status::corruption(where + "slot " + std::to_string(i) + ": " + slot.status().message());
        // Every slot entry is included, deleted ones too, after its flag bits are masked off, so
        // the lowest row start marks where the row area begins.
        lowest = std::min<std::size_t>(
            lowest, le16(page.data() + datapage::kSlotTableOffset + 2u * i) & datapage::kOffsetMask);
    }
    const std::size_t tableEnd = datapage::kSlotTableOffset + 2u * *count;
    // Free space is the gap between the end of the slot table and the lowest row. std::min turns
    // an overlap into 0 instead of an unsigned wrap, so such a page then fails unless its field
    // says 0.
    const std::size_t expected = lowest - std::min(lowest, tableEnd);
    const std::uint16_t free = le16(page.data() + datapage::kFreeSpaceOffset);
    if (free != expected)
        return Status::corruption(where + "says " + std::to_string(free) + " bytes free, its rows leave " +
                                  std::to_string(expected));
    return Status::ok();
}

// The counts must match exactly, and a stored count that is too high or too low both fail.
Status checkRowCountForWriting(const TableDef& table, std::uint64_t rowsSeen) {
    if (table.rowCount == rowsSeen) return Status::ok();
    return Status::corruption("the table definition on page " + std::to_string(table.firstPage) + " counts " +
                              std::to_string(table.rowCount) + " rows, but " + std::to_string(rowsSeen) +
                              " can be read");
}

}  // namespace jet
