/*
 * Builds the definitions of the program's tables from a column list and a set of pages. userColumn
 * fills in one column with the default sort order. userTable lets assignColumnLayout place the
 * columns, hands out usage-map rows on the holder page in a fixed order, and adds two real and two
 * logical indexes on column 0. The public functions only choose the column lists, and
 * optionalProgramTable maps a table name to one of them.
 */
#include "program_table_defs.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "tdef_writer.h"

namespace jet {

namespace {

constexpr std::uint32_t kGeneralSort = 0x0409;
constexpr std::uint8_t kCascadeNotForeignKey = 0x04;
// Column flags Access gives user columns.
constexpr std::uint8_t kFlagsAutoNumber =
    columnflag::kFixed | columnflag::kUpdatable | columnflag::kAutoNumber;
constexpr std::uint8_t kFlagsFixed = columnflag::kFixed | columnflag::kUpdatable;
constexpr std::uint8_t kFlagsVariable = columnflag::kUpdatable;
constexpr std::uint8_t kCompressedUnicode = 0x01;

ColumnDef userColumn(const char* name, ColumnType type, std::uint16_t length, std::uint8_t flags,
                     std::uint8_t extraFlags = 0) {
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.flags = flags;
    c.extraFlags = extraFlags;
    c.sortOrder = kGeneralSort;  // Access writes it on every column
    return c;
}

TableDef userTable(const UserTablePages& pages, std::vector<ColumnDef> columns) {
    TableDef t;
    t.firstPage = pages.tdef;
    t.tableType = tdef::kUserTable;
    t.columns = std::move(columns);
    assignColumnLayout(t);
    for (ColumnDef& c : t.columns) c.runningIndex = c.number;
    const std::uint32_t holder = pages.holder;
    // Holder-page row numbers come from the post-increments of row, so their order is fixed: owned
    // pages 0, free space 1, a pair per long-value column, then one per real index. For tbcust,
    // whose only long-value column is bs, that gives 2 and 3 for bs, 4 for id and 5 for
    // PrimaryKey. The qilu_plan table has no long-value column, so its indexes take 2 and 3.
    std::uint8_t row = 0;
    t.ownedPagesMap = {holder, row++};
    t.freeSpaceMap = {holder, row++};
    for (const ColumnDef& c : t.columns) {
        if (!c.isLongValue()) continue;
        const RowId owned{holder, row++};
        t.longValueMaps.push_back({c.number, owned, RowId{holder, row++}});
    }
    // Access makes "id" first (its automatic index on a field named id), then
    // the primary key; flags differ, so the two do not share a real index.
    RealIndexDef byId;
    byId.columns = {{0, true}};
    byId.flags = 0x80;
    byId.usageMap = {holder, row++};
    byId.rootPage = pages.idRoot;
    // primary starts as a copy of byId, so both index the same column; only the flags, the
    // usage-map row and the root page are replaced.
    RealIndexDef primary = byId;
    primary.flags = 0x89;
    primary.usageMap = {holder, row++};
    primary.rootPage = pages.primaryKeyRoot;
    t.realIndexes = {byId, primary};
    LogicalIndexDef idIndex;
    idIndex.name = "id";
    idIndex.number = 0;
    idIndex.realIndex = 0;
    idIndex.cascadeUpdates = idIndex.cascadeDeletes = kCascadeNotForeignKey;
    // PrimaryKey is copied from idIndex, so it keeps the same cascade values; kind is set on this
    // index only.
    LogicalIndexDef primaryKey = idIndex;
    primaryKey.name = "PrimaryKey";
    primaryKey.number = 1;
    primaryKey.realIndex = 1;
    primaryKey.kind = 1;
    t.logicalIndexes = {idIndex, primaryKey};  // sorted by name, as Access stores them
    return t;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // Both characters pass through unsigned char before std::tolower, because passing a negative
    // char to it is undefined behaviour.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

TableDef tbcustTableDef(const UserTablePages& pages) {
    // Text lengths are in bytes, so 100 allows 50 characters, since encodeVariable compares twice
    // the UTF-16 length against it. The Boolean length is not used for storage, because encodeRow
    // keeps Yes/No values only in the null mask.
    return userTable(pages, {userColumn("id", ColumnType::Long, 4, kFlagsAutoNumber),
                             userColumn("wang", ColumnType::Text, 100, kFlagsVariable, kCompressedUnicode),
                             userColumn("wang2", ColumnType::Text, 100, kFlagsVariable, kCompressedUnicode),
                             userColumn("time1", ColumnType::DateTime, 8, kFlagsFixed),
                             userColumn("time2", ColumnType::DateTime, 8, kFlagsFixed),
                             userColumn("bs", ColumnType::Memo, 0, kFlagsVariable),
                             userColumn("yn", ColumnType::Boolean, 1, kFlagsFixed),
                             userColumn("time3", ColumnType::DateTime, 8, kFlagsFixed)});
}

TableDef settingsTableDef(const UserTablePages& pages) {
    return userTable(pages, {userColumn("id", ColumnType::Long, 4, kFlagsAutoNumber),
                             userColumn("ww", ColumnType::Memo, 0, kFlagsVariable)});
}

TableDef planTableDef(const UserTablePages& pages) {
    return userTable(pages, {userColumn("id", ColumnType::Long, 4, kFlagsAutoNumber),
                             userColumn("custid", ColumnType::Long, 4, kFlagsFixed),
                             userColumn("plantime", ColumnType::DateTime, 8, kFlagsFixed)});
}

TableShapeFunction optionalProgramTable(std::string_view name) {
    return sameNameIgnoringCase(name, kPlanTableName) ? &planTableDef : nullptr;
}

}  // namespace jet
