// An open Jet 4 database: the header checked, the catalog read, pages served
// through a per-connection cache. Nothing outlives the Database object, so
// every open sees the file as it is now.
//
// Typical use:
//   auto db = Database::open(path, password);            // Result<unique_ptr<Database>>
//   auto def = (*db)->tableDef("tbcust");                  // Result<TableDef>
//   (*db)->scanRows(*def, [&](RowId id, ByteView row) {    // every live row
//       auto view = RowView::parse(row, *def);             // then decodeValue(...)
//       ...
//   });
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "data_page.h"
#include "header.h"
#include "page_cache.h"
#include "row_view.h"
#include "table_scan.h"
#include "value.h"

namespace jet {

class Database {
public:
    enum class Access { ReadOnly, ReadWrite };

    // Opens the file at `path`. Fails with NotFound / IOError (file), Unsupported
    // (not a Jet 4 file, or encrypted pages), WrongPassword, Corruption
    // (truncated, damaged catalog). A read-only open never writes the file.
    static Result<std::unique_ptr<Database>> open(const std::string& path, std::string_view password,
                                                  Access access = Access::ReadOnly);
    // The same over any PageFile (memory files in tests and the fuzzer).
    static Result<std::unique_ptr<Database>> open(std::unique_ptr<PageFile> file, std::string_view password);

    const HeaderInfo& header() const { return header_; }
    PageCache& pages() { return *pages_; }
    PageFile& file() { return *file_; }

    // MSysObjects rows as read at open (or at the last reloadCatalog()).
    const std::vector<CatalogEntry>& catalog() const { return catalog_; }
    std::vector<CatalogEntry> userTables() const;
    // A local table by name, ignoring letter case; nullptr when there is none.
    const CatalogEntry* findTable(std::string_view name) const;
    // Re-reads MSysObjects (after tables were added through this connection).
    Status reloadCatalog();

    // NotFound when no table has that name.
    Result<TableDef> tableDef(std::string_view name);
    Result<TableDef> tableDefAt(std::uint32_t firstPage);

    // Every live row (see table_scan.h).
    Status scanRows(const TableDef& table, const RowVisitor& visit);
    // One row by id, following overflow pointers; nullopt when deleted.
    Result<std::optional<RowBytes>> readRow(const TableDef& table, RowId id);
    // One column of a row's bytes.
    Status decode(const RowView& row, const ColumnDef& column, Value& out);

private:
    Database() = default;

    std::unique_ptr<PageFile> file_;
    std::unique_ptr<PageCache> pages_;
    HeaderInfo header_;
    std::vector<CatalogEntry> catalog_;
};

}  // namespace jet
