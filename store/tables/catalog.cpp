/*
 * Reads the system catalog through the same table-definition and row-scan path used for ordinary
 * tables, and sorts its entries into tables and user tables. readCatalog loads the catalog's
 * definition from its fixed page and finds its columns by name. It then decodes each scanned row
 * into a CatalogEntry. isUserTable filters those entries by type, flag bits and name prefix.
 */
#include "catalog.h"

#include "row_view.h"
#include "table_scan.h"
#include "tdef_reader.h"
#include "value_decoder.h"

namespace jet {

namespace {
// One mask tests both system bits from the header's table at once. A flags value of 0xA is caught
// too, because 0xA & 0x2 is 2.
constexpr std::uint32_t kSystemFlags = 0x80000000u | 0x00000002u;
}

bool CatalogEntry::isUserTable() const {
    // Each of the four letters is compared in either case, so "msysX" and "MSYSX" are both
    // excluded. A name shorter than four characters is never excluded by this test.
    if (!isTable() || (flags & kSystemFlags) != 0) return false;
    return !(name.size() >= 4 && (name[0] == 'M' || name[0] == 'm') && (name[1] == 'S' || name[1] == 's') &&
             (name[2] == 'y' || name[2] == 'Y') && (name[3] == 's' || name[3] == 'S'));
}

Result<std::vector<CatalogEntry>> readCatalog(PageCache& pages) {
    auto def = readTableDef(pages, kCatalogTdefPage);
    if (!def) return Status::corruption("system catalog: " + def.status().message());
    const ColumnDef* idColumn = def->findColumn("Id");
    const ColumnDef* parentColumn = def->findColumn("ParentId");
    const ColumnDef* nameColumn = def->findColumn("Name");
    const ColumnDef* typeColumn = def->findColumn("Type");
    const ColumnDef* flagsColumn = def->findColumn("Flags");
    // ParentId may be missing. Its entries then keep parentId 0.
    if (!idColumn || !nameColumn || !typeColumn || !flagsColumn)
        return Status::corruption("system catalog lacks one of its columns Id, Name, Type, Flags");

    std::vector<CatalogEntry> entries;
    // One Value is reused for every column of every row. Each decode overwrites it before its
    // field is read, and the name text is moved out rather than copied.
    Value value;
    Status s = scanTable(pages, *def, [&](RowId, ByteView bytes) -> Status {
        auto row = RowView::parse(bytes, *def);
        if (!row) return row.status();
        CatalogEntry e;
        if (Status d = decodeValue(pages, *row, *idColumn, value); !d) return d;
        // The integer is narrowed to 32 bits. For a local table this Id is also its first TDEF
        // page (see tdefPage()).
        e.id = static_cast<std::int32_t>(value.integer);
        if (parentColumn) {
            if (Status d = decodeValue(pages, *row, *parentColumn, value); !d) return d;
            e.parentId = static_cast<std::int32_t>(value.integer);
        }
        if (Status d = decodeValue(pages, *row, *nameColumn, value); !d) return d;
        e.name = std::move(value.text);
        if (Status d = decodeValue(pages, *row, *typeColumn, value); !d) return d;
        e.type = static_cast<int>(value.integer);
        if (Status d = decodeValue(pages, *row, *flagsColumn, value); !d) return d;
        e.flags = static_cast<std::uint32_t>(value.integer);
        entries.push_back(std::move(e));
        return Status::ok();
    });
    // A failure in any row stops the scan. It comes back as corruption carrying the inner message,
    // and no partial list is returned.
    if (!s) return Status::corruption("system catalog: " + s.message());
    return entries;
}

}  // namespace jet
