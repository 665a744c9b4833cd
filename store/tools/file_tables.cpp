/*
 * Copies the program's three tables between a database file and plain text fields. readFileTables
 * reads customers, settings and, when present, plans into ProgramTables as optional strings, in
 * the column order of the name lists and sorted by id, and records the highest id.
 * writeNewDatabaseFile builds a new database in memory and replaces each table's rows with those
 * fields. It raises each auto-number counter past the source ids, then writes the bytes to a
 * temporary file that is renamed onto the target path.
 */
#include "file_tables.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>

#include "create_database.h"
#include "date_time.h"
#include "file_system.h"
#include "page_file.h"
#include "program_table_defs.h"
#include "read_pass.h"
#include "store_session.h"
#include "table_writer.h"
#include "tdef_writer.h"
#include "tsv_import.h"

namespace jet {

namespace {

// The first name in each list must be the id column, since rows are sorted on field 0 and lastId
// is taken from it.
const std::vector<std::string> kCustomerNames{"id", "wang", "wang2", "time1", "time2", "bs", "yn", "time3"};
const std::vector<std::string> kSettingNames{"id", "ww"};
const std::vector<std::string> kPlanNames{"id", "custid", "plantime"};

// Null and any kind not listed become an absent field. Booleans become "1" or "0", and dates go
// through formatOleDate.
std::optional<std::string> fieldOf(const Value& v) {
    switch (v.kind) {
        case ValueKind::Null:
            return std::nullopt;
        case ValueKind::Boolean:
            return std::string(v.integer != 0 ? "1" : "0");
        case ValueKind::Integer:
            return std::to_string(v.integer);
        case ValueKind::DateTime:
            return formatOleDate(v.real);
        case ValueKind::Text:
            return v.text;
        default:
            return std::nullopt;
    }
}

// The columns of `table` in the order of `names`; InvalidArgument when one
// is missing (not the program's table).
Result<std::vector<const ColumnDef*>> programColumns(const TableDef& table, const std::vector<std::string>& names) {
    std::vector<const ColumnDef*> columns;
    for (const std::string& name : names) {
        const ColumnDef* c = table.findColumn(name);
        if (c == nullptr) return Status::invalidArgument("the table has no column " + name);
        columns.push_back(c);
    }
    return columns;
}

Status readTable(Database& db, const std::string& name, const std::vector<std::string>& names,
                 std::vector<RowFields>& rows, std::int64_t& lastId) {
    auto def = db.tableDef(name);
    if (!def) return def.status();
    auto columns = programColumns(*def, names);
    if (!columns) return columns.status();
    Value value;
    Status s = db.scanRows(*def, [&](RowId, ByteView bytes) -> Status {
        auto row = RowView::parse(bytes, *def);
        if (!row) return row.status();
        RowFields fields;
        for (const ColumnDef* c : *columns) {
            if (Status d = db.decode(*row, *c, value); !d) return d;
            fields.push_back(fieldOf(value));
        }
        rows.push_back(std::move(fields));
        return Status::ok();
    });
    if (!s) return s;
    // Sorts numerically on the id field, with a null id sorted as 0.
    std::sort(rows.begin(), rows.end(), [](const RowFields& a, const RowFields& b) {
        return std::stoll(a[0].value_or("0")) < std::stoll(b[0].value_or("0"));
    });
    lastId = def->lastAutoNumber;
    // lastId is the larger of the stored counter and the highest id read, so a counter that lags
    // behind the rows still ends past them.
    if (!rows.empty()) lastId = std::max<std::int64_t>(lastId, std::stoll(rows.back()[0].value_or("0")));
    return Status::ok();
}

// An absent field gives a null Value. For a Boolean, any field other than "1" is false, and types
// not listed keep the text as it is.
Result<Value> valueOf(const ColumnDef& column, const std::optional<std::string>& field) {
    Value v;
    if (!field) return v;
    switch (column.type) {
        case ColumnType::Long:
        case ColumnType::Integer:
        case ColumnType::Byte:
            v.kind = ValueKind::Integer;
            try {
                v.integer = std::stoll(*field);
            } catch (...) {
                return Status::invalidArgument("not a number in column " + column.name + ": " + *field);
            }
            return v;
        case ColumnType::Boolean:
            v.kind = ValueKind::Boolean;
            v.integer = *field == "1" ? 1 : 0;
            return v;
        case ColumnType::DateTime: {
            const auto date = parseDumpDate(*field);
            if (!date) return Status::invalidArgument("not a date in column " + column.name + ": " + *field);
            v.kind = ValueKind::DateTime;
            v.real = *date;
            return v;
        }
        default:
            v.kind = ValueKind::Text;
            v.text = *field;
            return v;
    }
}

Status writeTable(Database& db, const std::string& name, const std::vector<std::string>& names,
                  const std::vector<RowFields>& rows, std::int64_t lastId,
                  const std::function<void(std::size_t)>& progress) {
    auto def = db.tableDef(name);
    if (!def) return def.status();
    auto columns = programColumns(*def, names);
    if (!columns) return columns.status();
    {
        // The writer lives in this block, so it is gone before the definition page is read back
        // below.
        TableWriter writer(db.file(), *def);
        // The new database's own rows (the settings of a new file) make way.
        std::vector<RowId> existing;
        // Every id is gathered in one full scan before any row is removed.
        if (Status s = db.scanRows(*def, [&](RowId id, ByteView) {
                existing.push_back(id);
                return Status::ok();
            });
            !s)
            return s;
        for (RowId id : existing)
            if (Status s = writer.remove(id); !s) return s;
        std::size_t written = 0;
        for (const RowFields& fields : rows) {
            std::vector<ColumnValue> values;
            for (std::size_t i = 0; i < columns->size() && i < fields.size(); ++i) {
                auto value = valueOf(*(*columns)[i], fields[i]);
                if (!value) return value.status();
                // Null fields are left out of the insert.
                if (value->isNull()) continue;
                values.push_back({(*columns)[i]->number, std::move(*value)});
            }
            auto inserted = writer.insert(values);
            if (!inserted) return inserted.status();
            // progress gets the running count after every 1000 rows: 1000, 2000, and so on.
            if (progress && ++written % 1000 == 0) progress(written);
        }
    }
    // The counter goes past every id the source gave out.
    Bytes page;
    if (Status s = db.file().readPage(def->firstPage, page); !s) return s;
    auto reread = db.tableDefAt(def->firstPage);
    // The counter is the larger of the source's last id and what the writer left; if the
    // definition cannot be reread, the writer's side counts as 0. It must fit in 32 bits before it
    // is patched into the page and written back.
    const std::int64_t counter = std::max<std::int64_t>(lastId, reread ? reread->lastAutoNumber : 0);
    if (counter < 0 || counter > INT32_MAX) return Status::invalidArgument("ids beyond the range of the file");
    setTableLastAutoNumber(page, static_cast<std::uint32_t>(counter));
    return db.file().writePage(def->firstPage, page);
}

}  // namespace

Result<ProgramTables> readFileTables(const std::string& path, const std::string& password) {
    auto pass = ReadPass::begin(*osFileSystem(), path, password);
    if (!pass) return pass.status();
    ProgramTables tables;
    if (Status s = readTable((*pass)->database(), "tbcust", kCustomerNames, tables.customers, tables.lastCustomerId);
        !s)
        return s;
    if (Status s = readTable((*pass)->database(), "qilu_ww", kSettingNames, tables.settings, tables.lastSettingId);
        !s)
        return s;
    // Files made before the plans have no such table: no plans.
    if ((*pass)->database().findTable(kPlanTableName) != nullptr)
        if (Status s =
                readTable((*pass)->database(), kPlanTableName, kPlanNames, tables.plans, tables.lastPlanId);
            !s)
            return s;
    return tables;
}

Status writeNewDatabaseFile(const std::string& path, const ProgramTables& tables,
                            const std::function<void(std::size_t)>& progress) {
    std::unique_ptr<PageFile> memory = makeMemoryPageFile();
    if (Status s = createDatabase(*memory); !s) return s;
    // The raw pointer is taken before the file moves into the Database, so its bytes can still be
    // read after all tables are written.
    const PageFile* memoryFile = memory.get();
    auto db = Database::open(std::move(memory), kDatabasePassword);
    if (!db) return db.status();
    if (Status s = writeTable(**db, "qilu_ww", kSettingNames, tables.settings, tables.lastSettingId, nullptr); !s)
        return s;
    if (Status s = writeTable(**db, "tbcust", kCustomerNames, tables.customers, tables.lastCustomerId, progress);
        !s)
        return s;
    if (Status s = writeTable(**db, kPlanTableName, kPlanNames, tables.plans, tables.lastPlanId, nullptr); !s)
        return s;
    const Bytes* bytes = memoryPageFileBytes(*memoryFile);
    if (bytes == nullptr) return Status::ioError("the new database was not built in memory");

    std::random_device random;
    // The bytes go durably to a sibling file with a random suffix, and a rename then puts them at
    // path. If the rename fails, the temporary file is removed and an error is returned.
    const std::string temporary = path + ".copy-" + std::to_string(random() % 100000000);
    auto fs = osFileSystem();
    if (Status s = fs->writeFileDurably(temporary, *bytes); !s) return s;
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        fs->removeFile(temporary);
        return Status::ioError("cannot put the new database at " + path + ": " + ec.message());
    }
    return Status::ok();
}

}  // namespace jet
