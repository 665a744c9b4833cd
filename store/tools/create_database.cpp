/*
 * Builds a complete new database image in memory, page by page, then copies it into an empty page
 * file or onto disk under a new name. buildNewDatabase fills seven table plans: four catalog
 * tables and the three program tables. For each plan it places the rows on one data page, fills
 * the index roots from those rows and writes the one-page table definition. The holder pages,
 * global map page and header page come last, because the holder pages list the data pages and
 * index roots recorded in all the plans. createDatabaseFile writes the image to a randomly named
 * temporary file beside the target and then links or renames it into place, first removing stale
 * temporaries of earlier creates.
 */
#include "create_database.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "date_time.h"
#include "header_writer.h"
#include "index_builder.h"
#include "index_key.h"
#include "page_cache.h"
#include "program_table_defs.h"
#include "row_encoder.h"
#include "store_session.h"
#include "system_catalog.h"
#include "tdef_writer.h"
#include "text_codec.h"
#include "usage_map_writer.h"

namespace jet {

namespace {

// These match the page layout in create_database.h: each program table's usage maps and two index
// roots sit on the three pages after its TDEF page.
constexpr std::uint32_t kTbcustPage = 16;
constexpr std::uint32_t kQiluPage = 20;
constexpr std::uint32_t kQiluDataPage = 24;
constexpr std::uint32_t kPlanPage = 25;
// Pages 0 through 28, so the global usage map marks exactly those in use and the image is 29 *
// kPageSize bytes.
constexpr std::uint32_t kPageCount = 29;

// One table to be written: its definition, its rows (values by column
// number) and the one data page they go on (0 when there are none).
struct TablePlan {
    TableDef def;
    std::vector<std::vector<Value>> rows;
    // Set by buildNewDatabase before placeRows runs; placeRows returns before using it when rows
    // is empty, so 0 is never written to.
    std::uint32_t dataPage = 0;
    // One RowId per entry of rows, in the same order, filled by placeRows; buildIndexes pairs
    // rowIds[i] with rows[i], so it must run after placeRows.
    std::vector<RowId> rowIds;
};

// Index pages of a new database never split: asking for a page is a bug.
class NoNewPages : public PageAllocator {
public:
    // IndexTree::insert receives this allocator, so any request for a page fails the whole build
    // with Unsupported instead of growing the index; each index's keys must fit in its root page.
    Result<std::uint32_t> allocate() override {
        return Status::unsupported("new database index overflowed its root");
    }
    Status release(std::uint32_t) override { return Status::unsupported("new database index page released"); }
};

// Builds a two-column row: the id as an integer, and ww as text when given. Otherwise ww stays a
// default-constructed Value, which the tests read back as null for row (1, NULL).
std::vector<Value> settingsRow(std::int32_t id, const char* ww) {
    std::vector<Value> row(2);
    row[0].kind = ValueKind::Integer;
    row[0].integer = id;
    if (ww != nullptr) {
        row[1].kind = ValueKind::Text;
        row[1].text = ww;
    }
    return row;
}

// Encodes every row onto one fresh data page owned by the table's TDEF page and records each row's
// slot as its RowId. The plan has exactly one data page, so a failed append fails the build.
// rowCount is set here so the writeTableDef call that follows stores it.
Status placeRows(PageFile& file, TablePlan& plan) {
    // A table without rows gets no data page and keeps the rowCount its definition started with.
    if (plan.rows.empty()) return Status::ok();
    Bytes page = makeEmptyDataPage(plan.def.firstPage);
    for (const auto& values : plan.rows) {
        auto row = encodeRow(plan.def, values);
        if (!row) return row.status();
        auto slot = appendRowToDataPage(page, *row);
        if (!slot) return slot.status();
        plan.rowIds.push_back({plan.dataPage, *slot});
    }
    // Example: qilu_ww's two rows give rowCount 2.
    plan.def.rowCount = static_cast<std::uint32_t>(plan.rows.size());
    return file.writePage(plan.dataPage, page);
}

// For each real index, writes an empty root page, then inserts one key per row through an
// IndexTree over the file and counts the distinct keys for the TDEF. Rows whose key columns are
// all null are skipped when the index ignores nulls. Any insert that is not accepted is reported
// as a duplicate.
Status buildIndexes(PageFile& file, TablePlan& plan) {
    NoNewPages noPages;
    for (RealIndexDef& index : plan.def.realIndexes) {
        // The root is written even for tables without rows, so every index page exists and names
        // its owner TDEF page.
        if (Status s = file.writePage(index.rootPage, makeEmptyIndexRoot(plan.def.firstPage)); !s) return s;
        IndexTree tree(file, noPages, index.rootPage);
        // Counted from zero for each build. Example: MSysACEs gets 19 entries but only 11 distinct
        // keys, so 11 is stored.
        index.uniqueEntryCount = 0;
        for (std::size_t i = 0; i < plan.rows.size(); ++i) {
            auto key = makeIndexKey(plan.def, index, plan.rows[i]);
            if (!key) return key.status();
            const bool allNull = isAllNullKey(plan.def, index, plan.rows[i]);
            if (allNull && index.ignoresNulls()) continue;
            auto outcome = tree.insert(*key, plan.rowIds[i], index.isUnique(), allNull);
            if (!outcome) return outcome.status();
            if (!outcome->inserted)
                return Status::invalidArgument("duplicate key in a unique index of a new table");
            if (outcome->keyWasNew) ++index.uniqueEntryCount;
        }
    }
    return Status::ok();
}

// Serializes the definition, including the rowCount and uniqueEntryCount just set, and writes it
// to firstPage. The layout reserves one page per TDEF, so a definition that needs more pages is
// refused rather than spilling onto the next table's pages.
Status writeTableDef(PageFile& file, const TableDef& def) {
    auto logical = encodeTableDef(def);
    if (!logical) return logical.status();
    if (tableDefPageCount(logical->size()) != 1)
        return Status::invalidArgument("new table definition needs more pages");
    const std::uint32_t page = def.firstPage;
    auto pages = tableDefPages(*logical, std::span<const std::uint32_t>(&page, 1));
    if (!pages) return pages.status();
    return file.writePage(page, pages->front());
}

// Holder pages: every map row of every table, in row order, each 69 bytes.
Status writeHolderPages(PageFile& file, const std::vector<TablePlan>& plans) {
    // Keyed by holder page, then by row number. Ordered maps yield rows in ascending number, so
    // each page's rows are appended in slot order.
    std::map<std::uint32_t, std::map<std::uint8_t, std::vector<std::uint32_t>>> holders;
    for (const TablePlan& p : plans) {
        std::vector<std::uint32_t> data;
        // A table's owned-pages and free-space maps list its data page, or nothing for a table
        // without rows. Long-value maps start empty, and each index usage map lists its root page.
        if (p.dataPage != 0) data.push_back(p.dataPage);
        holders[p.def.ownedPagesMap.page][p.def.ownedPagesMap.row] = data;
        holders[p.def.freeSpaceMap.page][p.def.freeSpaceMap.row] = data;
        for (const LongValueMaps& m : p.def.longValueMaps) {
            holders[m.ownedMap.page][m.ownedMap.row] = {};
            holders[m.freeMap.page][m.freeMap.row] = {};
        }
        for (const RealIndexDef& r : p.def.realIndexes)
            holders[r.usageMap.page][r.usageMap.row] = {r.rootPage};
    }
    for (const auto& [pageNo, rows] : holders) {
        Bytes page = makeEmptyDataPage(0);
        std::uint8_t expected = 0;
        for (const auto& [rowNo, pages] : rows) {
            // A row's number is its slot on the page, so rows must run 0, 1, 2… without gaps; a
            // gap would put a later map into an earlier slot.
            if (rowNo != expected++)
                return Status::invalidArgument("usage map rows of a holder page are not contiguous");
            auto map = makeInlineUsageMap(0, pages);
            if (!map) return map.status();
            auto slot = appendRowToDataPage(page, *map);
            if (!slot) return slot.status();
        }
        if (Status s = file.writePage(pageNo, page); !s) return s;
    }
    return Status::ok();
}

Status writeGlobalMapPage(PageFile& file, std::uint32_t pageCount) {
    // The page's owner argument is 1, the page it is written to.
    Bytes page = makeEmptyDataPage(1);
    const Bytes global = makeGlobalUsageMap(pageCount);
    const Bytes second(usagemap::kRowSize, 0);  // always present, purpose unknown
    if (auto s = appendRowToDataPage(page, global); !s) return s.status();
    if (auto s = appendRowToDataPage(page, second); !s) return s.status();
    return file.writePage(usagemap::kGlobalMap.page, page);
}

// Uses a fresh std::random_device on each call, both for the SID base (cut to 16 bits) and for
// temporary file suffixes.
std::uint32_t randomNumber() {
    std::random_device device;
    return device();
}

// The error_code overload swallows every failure, including a file that is already gone.
void removeQuietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

}  // namespace

NewDatabaseOptions defaultNewDatabaseOptions() {
    NewDatabaseOptions o;
    o.creationDate = currentOleDate();
    o.sidBase = static_cast<std::uint16_t>(randomNumber());
    o.password = utf8ToUtf16(kDatabasePassword);
    return o;
}

// All catalog SIDs derive from one base, so the same options give byte-identical images; the tests
// compare two builds byte for byte.
Result<Bytes> buildNewDatabase(const NewDatabaseOptions& options) {
    const double now = options.creationDate;
    const CatalogSids sids = CatalogSids::fromBase(options.sidBase);

    // Plans are written in this order. The references below stay valid because the vector is never
    // resized.
    std::vector<TablePlan> plans(7);
    TablePlan& objects = plans[0];
    TablePlan& aces = plans[1];
    plans[2].def = msysQueriesDef();
    plans[3].def = msysRelationshipsDef();
    TablePlan& tbcust = plans[4];
    TablePlan& qilu = plans[5];
    TablePlan& plan = plans[6];
    objects.def = msysObjectsDef();
    aces.def = msysAcesDef();
    tbcust.def = tbcustTableDef(UserTablePages::consecutive(kTbcustPage));
    qilu.def = settingsTableDef(UserTablePages::consecutive(kQiluPage));
    plan.def = planTableDef(UserTablePages::consecutive(kPlanPage));

    // Jet's own objects plus one object per program table, keyed by its TDEF page; the tests
    // expect 11 catalog rows in all.
    std::vector<CatalogObject> catalogObjects = jetBaseObjects(now, sids);
    catalogObjects.push_back(newTableObject(kTbcustPage, "tbcust", now, sids));
    catalogObjects.push_back(newTableObject(kQiluPage, "qilu_ww", now, sids));
    catalogObjects.push_back(newTableObject(kPlanPage, kPlanTableName, now, sids));
    std::vector<AccessControlEntry> entries = jetBaseAces(sids);
    // Copied before any entry is appended, so each table inherits only the base entries and none
    // of those added for tables earlier in the loop.
    const std::vector<AccessControlEntry> containerAces = entries;
    for (std::uint32_t table : {kTbcustPage, kQiluPage, kPlanPage})
        for (const auto& e : newTableAces(static_cast<std::int32_t>(table), containerAces))
            entries.push_back(e);
    for (const auto& o : catalogObjects) objects.rows.push_back(objectRowValues(o));
    for (const auto& e : entries) aces.rows.push_back(aceRowValues(e));
    objects.dataPage = catalog::kMSysObjectsDataPage;
    aces.dataPage = catalog::kMSysAcesDataPage;

    // Ids 1 and 3 with lastAutoNumber 3, so the next autonumber is 4.
    qilu.rows = {settingsRow(1, nullptr), settingsRow(3, "2")};
    qilu.dataPage = kQiluDataPage;
    qilu.def.lastAutoNumber = 3;

    // Zero-filled to all 29 pages; any page not written below stays zero.
    auto file = makeMemoryPageFile(Bytes(std::size_t{kPageCount} * kPageSize, 0));
    // placeRows and buildIndexes must precede writeTableDef, because they set the rowCount, RowIds
    // and uniqueEntryCount that the definition stores.
    for (TablePlan& plan : plans) {
        if (Status s = placeRows(*file, plan); !s) return s;
        if (Status s = buildIndexes(*file, plan); !s) return s;
        if (Status s = writeTableDef(*file, plan.def); !s) return s;
    }
    // Runs after every plan because the holder pages collect maps from all tables.
    if (Status s = writeHolderPages(*file, plans); !s) return s;
    if (Status s = writeGlobalMapPage(*file, kPageCount); !s) return s;
    NewHeader header;
    header.creationDate = now;
    header.password = options.password;
    auto page0 = buildHeaderPage(header);
    if (!page0) return page0.status();
    if (Status s = file->writePage(0, *page0); !s) return s;
    return *memoryPageFileBytes(*file);
}

Status createDatabase(PageFile& file) {
    return createDatabase(file, defaultNewDatabaseOptions());
}

Status createDatabase(PageFile& file, const NewDatabaseOptions& options) {
    // Any non-empty file is refused, so an existing database is never overwritten page by page.
    if (file.sizeInBytes() != 0) return Status::invalidArgument("a new database needs an empty file");
    auto bytes = buildNewDatabase(options);
    if (!bytes) return bytes.status();
    // Example: 29 * kPageSize bytes give pages 0 through 28.
    const std::uint32_t pages = static_cast<std::uint32_t>(bytes->size() / kPageSize);
    for (std::uint32_t p = 0; p < pages; ++p) {
        if (Status s = file.writePage(p, ByteView(bytes->data() + std::size_t{p} * kPageSize, kPageSize)); !s)
            return s;
    }
    // Reached only when every page was written; the first failed write returns before sync.
    return file.sync();
}

namespace {

// "NAME.tmp-" followed by eight hex digits: the temporary files of our own
// creates of `target`.
bool isOurTemporary(const std::filesystem::path& file, const std::filesystem::path& target) {
    // Example: for target "n.db" the prefix is "n.db.tmp-". "n.db.tmp-0badf00d" matches, while
    // "n.db.tmp-0badf00d0" (nine digits) and "n.db.tmp-notmine1" (not hex) do not.
    const std::string name = file.filename().string();
    const std::string prefix = target.filename().string() + ".tmp-";
    if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void removeCreateLeftovers(const std::string& path, std::chrono::seconds olderThan) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    // A bare file name is searched in the current directory.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    // A directory error ends the loop instead of throwing; an error on a single entry only skips
    // that entry.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // Only regular files that are not symlinks are removed, even when the name matches.
        if (!isOurTemporary(it->path(), target) || !it->is_regular_file(entryError) ||
            it->is_symlink(entryError))
            continue;
        // One being written right now by another create is young.
        const auto written = fs::last_write_time(it->path(), entryError);
        // A file whose time cannot be read is kept. With the default of 60 s, a file written
        // within the last minute is kept too.
        if (entryError || now - written < olderThan) continue;
        removeQuietly(it->path());
    }
}

Status createDatabaseFile(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    // An error during the check is treated like an existing file, so nothing is touched.
    if (fs::exists(target, ec) || ec) return Status::ioError(path + " already exists or cannot be checked");
    removeCreateLeftovers(path);

    std::unique_ptr<PageFile> file;
    fs::path temporary;
    // A failed createPageFile just tries a new suffix; after 8 failures the create gives up.
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        char suffix[16];
        // %08x always yields eight hex digits, the pattern that isOurTemporary and
        // removeCreateLeftovers look for.
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(randomNumber()));
        temporary = fs::path(path + suffix);
        auto created = createPageFile(temporary.string());
        if (created) file = std::move(*created);
    }
    if (!file) return Status::ioError("cannot create a temporary file beside " + path);

    Status written = createDatabase(*file);
    // Closed before the file is linked, renamed or removed.
    file.reset();  // closes it
    if (!written) {
        removeQuietly(temporary);
        return written;
    }
    // A hard link never replaces an existing file; where links are not
    // supported, rename after a last check.
    fs::create_hard_link(temporary, target, ec);
    if (!ec) {
        removeQuietly(temporary);
        return Status::ok();
    }
    // The link failed. If the target exists now, another process made it, so it is left alone.
    if (fs::exists(target)) {
        removeQuietly(temporary);
        return Status::ioError(path + " appeared while the new database was written");
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        removeQuietly(temporary);
        return Status::ioError("cannot move the new database to " + path + ": " + ec.message());
    }
    // After a rename the temporary name no longer exists, so there is nothing to remove.
    return Status::ok();
}

int jetdbCreate(const std::string& path) {
    std::error_code ec;
    // Checked here to print a clear message; createDatabaseFile repeats the check and also rejects
    // a path it cannot check.
    if (std::filesystem::exists(path, ec)) {
        std::cerr << "jetdb create: " << path << " already exists; not overwritten\n";
        return 1;
    }
    const Status s = createDatabaseFile(path);
    if (!s) {
        std::cerr << "jetdb create: " << s.toString() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace jet
