/*
 * Creates a user table in an open database through the pass's page file. addUserTable refuses a
 * name already in the catalog, finds the owner of MSysDb, and appends four pages. The caller's
 * shape builds the definition on those pages; then come empty index roots, the holder page of
 * usage-map rows and the one-page definition. The MSysObjects row and the ACEs are inserted
 * through TableWriter, with the connection's page cache cleared around each insert. The definition
 * is finally read back through a fresh cache.
 */
#include "add_table.h"

#include <map>
#include <optional>
#include <vector>

#include "index_builder.h"
#include "row_encoder.h"
#include "system_catalog.h"
#include "table_writer.h"
#include "tdef_reader.h"
#include "tdef_writer.h"
#include "usage_map_writer.h"
#include "write_checks.h"

namespace jet {

namespace {

// An inline map's range starts on a multiple of 8 at or below its first page,
// so that pages appended later (always above) fall inside it or slide it.
std::uint32_t mapStartFor(std::uint32_t page) {
    // Clears the low three bits: page 21 gives 16, page 24 stays 24.
    return page & ~std::uint32_t{7};
}

Status writeHolderPage(PageFile& file, const TableDef& def) {
    // std::map keeps the rows sorted by number and merges any rows the definition shares. Every
    // map starts empty except an index's usage map, which lists its root page.
    std::map<std::uint8_t, std::vector<std::uint32_t>> rows;  // map row -> pages in it
    rows[def.ownedPagesMap.row] = {};
    rows[def.freeSpaceMap.row] = {};
    for (const LongValueMaps& m : def.longValueMaps) {
        rows[m.ownedMap.row] = {};
        rows[m.freeMap.row] = {};
    }
    for (const RealIndexDef& r : def.realIndexes) rows[r.usageMap.row] = {r.rootPage};
    Bytes page = makeEmptyDataPage(0);
    std::uint8_t expected = 0;
    for (const auto& [rowNo, pages] : rows) {
        // Rows are appended in key order, so the keys must run 0, 1, 2, … with no gap; keys {0, 1,
        // 3} fail at 3.
        if (rowNo != expected++)
            return Status::invalidArgument("usage map rows of a holder page are not contiguous");
        auto map = makeInlineUsageMap(mapStartFor(def.firstPage), pages);
        if (!map) return map.status();
        if (auto slot = appendRowToDataPage(page, *map); !slot) return slot.status();
    }
    // The holder page goes wherever the definition's owned-pages map points, so the shape decides
    // which allocated page holds it.
    return file.writePage(def.ownedPagesMap.page, page);
}

Status writeDefinition(PageFile& file, const TableDef& def) {
    auto logical = encodeTableDef(def);
    if (!logical) return logical.status();
    // Only a definition that fits one page is written; a larger one is refused, not spread over
    // more pages.
    if (tableDefPageCount(logical->size()) != 1)
        return Status::invalidArgument("the new table's definition needs more than one page");
    const std::uint32_t page = def.firstPage;
    auto pages = tableDefPages(*logical, std::span<const std::uint32_t>(&page, 1));
    if (!pages) return pages.status();
    return file.writePage(page, pages->front());
}

// Every row of a system table, each as values by column name.
using NamedRow = std::map<std::string, Value>;

Result<std::vector<NamedRow>> readRows(Database& db, const TableDef& def,
                                       const std::vector<std::string>& columns) {
    std::vector<const ColumnDef*> wanted;
    for (const std::string& name : columns) {
        const ColumnDef* c = def.findColumn(name);
        if (c == nullptr) return Status::corruption("system table has no column " + name);
        wanted.push_back(c);
    }
    std::vector<NamedRow> rows;
    // Every row of the table is decoded and kept in memory.
    Status scanned = db.scanRows(def, [&](RowId, ByteView bytes) -> Status {
        auto view = RowView::parse(bytes, def);
        if (!view) return view.status();
        NamedRow row;
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (Status s = db.decode(*view, *wanted[i], row[columns[i]]); !s) return s;
        rows.push_back(std::move(row));
        return Status::ok();
    });
    if (!scanned) return scanned;
    return rows;
}

// `values` by column number of `model` (our own definition of the system
// table), moved onto the columns of the same names in `actual` (the file's).
Result<std::vector<ColumnValue>> valuesByName(const TableDef& model, const TableDef& actual,
                                              const std::vector<Value>& values) {
    std::vector<ColumnValue> out;
    for (const ColumnDef& c : model.columns) {
        // Column numbers beyond `values`, and NULL values, are left out, so those columns are not
        // set in the inserted row.
        if (c.number >= values.size() || values[c.number].isNull()) continue;
        const ColumnDef* target = actual.findColumn(c.name);
        // Matched by name and type, because the file's column numbers may differ from those of our
        // model definition.
        if (target == nullptr || target->type != c.type)
            return Status::corruption("system table column " + c.name + " is missing or of another type");
        out.push_back({target->number, values[c.number]});
    }
    return out;
}

Status insertCatalogRow(Database& db, PageFile& file, const CatalogObject& object) {
    auto def = db.tableDefAt(catalog::kMSysObjectsPage);
    if (!def) return def.status();
    if (Status s = checkTableForWriting(db.pages(), *def); !s) return s;
    auto values = valuesByName(msysObjectsDef(), *def, objectRowValues(object));
    if (!values) return values.status();
    // The definition is moved into the writer; valuesByName later reads it back through
    // writer.table().
    TableWriter writer(file, std::move(*def));
    auto row = writer.insert(*values);
    return row ? Status::ok() : row.status();
}

Status insertAces(Database& db, PageFile& file, std::int32_t tableId) {
    auto def = db.tableDefAt(catalog::kMSysAcesPage);
    if (!def) return def.status();
    if (Status s = checkTableForWriting(db.pages(), *def); !s) return s;
    // The existing ACEs are read before any insert, so newTableAces derives the new rows from the
    // file's current entries.
    auto rows = readRows(db, *def, {"ObjectId", "SID", "ACM", "FInheritable"});
    if (!rows) return rows.status();
    std::vector<AccessControlEntry> aces;
    for (NamedRow& r : *rows)
        aces.push_back({static_cast<std::int32_t>(r["ObjectId"].integer), r["SID"].bytes,
                        static_cast<std::int32_t>(r["ACM"].integer), r["FInheritable"].integer != 0});
    const TableDef model = msysAcesDef();
    TableWriter writer(file, std::move(*def));
    for (const AccessControlEntry& ace : newTableAces(tableId, aces)) {
        auto values = valuesByName(model, writer.table(), aceRowValues(ace));
        if (!values) return values.status();
        if (auto row = writer.insert(*values); !row) return row.status();
    }
    return Status::ok();
}

// The owner Access gives a new table: the owner of MSysDb; none when the
// file has no such row.
Result<Bytes> newTableOwner(Database& db) {
    auto def = db.tableDefAt(catalog::kMSysObjectsPage);
    if (!def) return def.status();
    auto rows = readRows(db, *def, {"Id", "Owner"});
    if (!rows) return rows.status();
    for (NamedRow& r : *rows)
        if (r["Id"].integer == catalog::kMSysDbId) return r["Owner"].bytes;
    // An empty owner is returned when no row has the MSysDb id; it is not an error.
    return Bytes{};
}

}  // namespace

Result<TableDef> addUserTable(Database& db, PageFile& file, const std::string& name, const TableShape& shape,
                              double now) {
    if (db.findTable(name) != nullptr) return Status::invalidArgument("a table named " + name + " exists");
    auto owner = newTableOwner(db);
    if (!owner) return owner.status();

    // The four pages are appended before the shape is called, so the definition is built on real
    // page numbers.
    AppendingPageAllocator allocator(file);
    std::uint32_t pages[4] = {};
    for (std::uint32_t& p : pages) {
        auto page = allocator.allocate();
        if (!page) return page.status();
        p = *page;
    }
    const TableDef def = shape(UserTablePages{pages[0], pages[1], pages[2], pages[3]});
    for (const RealIndexDef& index : def.realIndexes)
        if (Status s = file.writePage(index.rootPage, makeEmptyIndexRoot(def.firstPage)); !s) return s;
    if (Status s = writeHolderPage(file, def); !s) return s;
    if (Status s = writeDefinition(file, def); !s) return s;

    CatalogObject object;
    object.id = static_cast<std::int32_t>(def.firstPage);
    object.parentId = catalog::kTablesContainer;
    object.name = name;
    object.type = catalog::kTypeTable;
    object.created = object.updated = now;
    object.owner = *owner;
    // The connection's cache holds pages as they were before this pass wrote.
    db.pages().clear();
    if (Status s = insertCatalogRow(db, file, object); !s) return s;
    db.pages().clear();
    if (Status s = insertAces(db, file, object.id); !s) return s;
    db.pages().clear();

    // A cache of 8 pages over `file` returns what was just written, independent of the
    // connection's cache.
    PageCache fresh(file, 8);
    return readTableDef(fresh, def.firstPage);
}

}  // namespace jet
