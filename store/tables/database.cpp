/*
 * Opens a database by checking file size, header, page encryption and password, in that order,
 * before reading the catalog. After that it serves table lookups, row scans, row reads and column
 * decoding through one PageCache. The path overload opens the file and hands it to the PageFile
 * overload. The remaining methods forward to the shared table, scan and decode helpers with this
 * connection's cache.
 */
#include "database.h"

#include "tdef_reader.h"
#include "text_codec.h"
#include "text_fold.h"
#include "value_decoder.h"

namespace jet {

Result<std::unique_ptr<Database>> Database::open(const std::string& path, std::string_view password,
                                                 Access access) {
    auto file = openPageFile(path, access == Access::ReadWrite);
    if (!file) return file.status();
    return open(std::move(*file), password);
}

Result<std::unique_ptr<Database>> Database::open(std::unique_ptr<PageFile> file, std::string_view password) {
    const std::uint64_t size = file->sizeInBytes();
    // This check comes first so that page 0 can always be read. The whole-page check waits until
    // after the header, so a file that is not a database fails on its header rather than being
    // reported as truncated.
    if (size < kPageSize) return Status::notDatabase("not a Jet database: shorter than one page");
    Bytes page0;
    if (Status s = file->readPage(0, page0); !s) return s;
    auto info = readHeader(page0);
    if (!info) return info.status();
    if (size % kPageSize != 0)
        return Status::corruption("file size is not a whole number of pages (truncated?)");
    // A nonzero databaseKey marks encrypted pages, which are refused before the password is
    // checked.
    if (info->databaseKey != 0) return Status::notDatabase("its pages are RC4-encrypted");
    // The UTF-8 password is converted to UTF-16 before it is compared against the header.
    if (!passwordAccepted(*info, utf8ToUtf16(password)))
        return Status::wrongPassword("wrong database password");

    // The constructor is private, so the object is created with new here rather than make_unique.
    std::unique_ptr<Database> db(new Database());
    db->file_ = std::move(file);
    // The cache is built over *file_. file_ is declared before pages_, so it is destroyed after
    // it.
    db->pages_ = std::make_unique<PageCache>(*db->file_);
    db->header_ = std::move(*info);
    // If the catalog cannot be read, the whole open fails and the half-built Database is
    // destroyed.
    if (Status s = db->reloadCatalog(); !s) return s;
    return db;
}

Status Database::reloadCatalog() {
    auto entries = readCatalog(*pages_);
    if (!entries) return entries.status();
    // catalog_ is replaced only on success. If the reload fails, the previous list stays in place.
    catalog_ = std::move(*entries);
    return Status::ok();
}

std::vector<CatalogEntry> Database::userTables() const {
    std::vector<CatalogEntry> out;
    for (const auto& e : catalog_) {
        if (e.isUserTable()) out.push_back(e);
    }
    return out;
}

const CatalogEntry* Database::findTable(std::string_view name) const {
    for (const auto& e : catalog_) {
        // The first matching row wins when names repeat. Unlike userTables, this search also finds
        // system tables.
        if (e.isTable() && equalsIgnoreCase(e.name, name)) return &e;
    }
    return nullptr;
}

Result<TableDef> Database::tableDef(std::string_view name) {
    const CatalogEntry* entry = findTable(name);
    if (entry == nullptr) return Status::notFound("no table named " + std::string(name));
    return tableDefAt(entry->tdefPage());
}

Result<TableDef> Database::tableDefAt(std::uint32_t firstPage) {
    return readTableDef(*pages_, firstPage);
}

Status Database::scanRows(const TableDef& table, const RowVisitor& visit) {
    return scanTable(*pages_, table, visit);
}

// Only table.firstPage is used to locate the row.
Result<std::optional<RowBytes>> Database::readRow(const TableDef& table, RowId id) {
    return readTableRow(*pages_, id, table.firstPage);
}

Status Database::decode(const RowView& row, const ColumnDef& column, Value& out) {
    return decodeValue(*pages_, row, column, out);
}

}  // namespace jet
