/*
 * Keeps the edits a session makes to one row and stores them or deletes rows, each in one durable
 * pass under the write lock. A RowEdit checks each value as it is set and keeps it in a map by
 * column number, so changes() hands TableWriter one value per column in ascending column order.
 * storeRowEdit, storeRowAddingTable and runDeleteStatement each run a lambda inside runWritePass
 * or runPageWritePass. The lambda reads the table definition, checks that the table may be
 * written, and only then acts through a TableWriter. An edit of an existing row is stored only
 * while the row still holds the bytes kept in the edit.
 */
#include "session_writes.h"

#include <cmath>
#include <optional>
#include <utility>

#include "add_table.h"
#include "date_time.h"
#include "program_table_defs.h"
#include "row_selection.h"
#include "tdef_reader.h"
#include "text_codec.h"
#include "write_checks.h"
#include "write_pass.h"

namespace jet {

// Only AutoNumber columns are refused here. Every setter calls this first, so nothing is ever
// recorded for such a column.
bool RowEdit::writable(const ColumnDef& column) const {
    return !column.isAutoNumber();
}

namespace {

// A whole decimal number ("-12", "345") within [low, high].
std::optional<std::int64_t> decimalInRange(const std::string& text, std::int64_t low, std::int64_t high) {
    // A minus sign is skipped only when more characters follow, so "-" alone fails the digit check
    // and "" fails at once. The limit of 11 characters fits "-2147483648" and keeps the magnitude
    // far from int64 overflow.
    std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() > 11) return std::nullopt;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
    }
    // Example: "-12" gives i = 1 and magnitude 12, so n = -12. "007" is taken as 7.
    const std::int64_t n = text[0] == '-' ? -magnitude : magnitude;
    if (n < low || n > high) return std::nullopt;
    return n;
}

// Only Byte, Integer and Long take their value as decimal text. Any other type returns nullopt,
// and setText then treats the column as text.
std::optional<std::pair<std::int64_t, std::int64_t>> integerRange(ColumnType type) {
    switch (type) {
        case ColumnType::Byte:
            return std::pair<std::int64_t, std::int64_t>{0, 255};
        case ColumnType::Integer:
            return std::pair<std::int64_t, std::int64_t>{-32768, 32767};
        case ColumnType::Long:
            return std::pair<std::int64_t, std::int64_t>{-2147483648LL, 2147483647LL};
        default:
            return std::nullopt;
    }
}

}  // namespace

bool RowEdit::setText(const ColumnDef& column, const std::string& utf8) {
    if (!writable(column)) return false;
    Value v;
    // For an integer column, the empty text records a default Value, which is no value. Any other
    // text must parse within range. For example, "300" for a Byte column is outside 0..255, so the
    // call returns false and records nothing.
    if (const auto range = integerRange(column.type)) {
        if (!utf8.empty()) {
            const auto n = decimalInRange(utf8, range->first, range->second);
            if (!n) return false;
            v.kind = ValueKind::Integer;
            v.integer = *n;
        }
        values_[column.number] = std::move(v);
        return true;
    }
    if (column.type == ColumnType::Text) {
        // The column's length is compared with twice the UTF-16 unit count. A column of length 20
        // therefore takes at most 10 units, whatever their UTF-8 size.
        if (utf8ToUtf16(utf8).size() * 2 > column.length) return false;
    } else if (column.type == ColumnType::Memo) {
        if (utf8.size() > kMaxMemoTextBytes) return false;
    } else {
        // Types other than Text and Memo, such as Currency or Double, take no text at all.
        return false;
    }
    // Empty text leaves v at its default. It is still stored, so it replaces any earlier write to
    // the column.
    if (!utf8.empty()) {
        v.kind = ValueKind::Text;
        v.text = utf8;
    }
    values_[column.number] = std::move(v);
    return true;
}

bool RowEdit::setFlag(const ColumnDef& column, bool value) {
    if (!writable(column) || column.type != ColumnType::Boolean) return false;
    Value v;
    v.kind = ValueKind::Boolean;
    // True is kept as 1 and false as 0.
    v.integer = value ? 1 : 0;
    values_[column.number] = std::move(v);
    return true;
}

bool RowEdit::setDate(const ColumnDef& column, double value) {
    // NaN and infinities are refused. Any finite number is taken without a range check.
    if (!writable(column) || column.type != ColumnType::DateTime || !std::isfinite(value)) return false;
    Value v;
    v.kind = ValueKind::DateTime;
    v.real = value;
    values_[column.number] = std::move(v);
    return true;
}

const Value* RowEdit::pendingValue(std::uint16_t columnNumber) const {
    auto it = values_.find(columnNumber);
    // The pointer points into values_. A later write to the same column replaces the value it
    // shows.
    return it == values_.end() ? nullptr : &it->second;
}

std::vector<ColumnValue> RowEdit::changes() const {
    std::vector<ColumnValue> out;
    // The map keeps its keys in order, so the values come out by ascending column number, one per
    // column.
    for (const auto& [number, value] : values_) out.push_back({number, value});
    return out;
}

namespace {

Status requireUserTable(const Database& db, std::uint32_t tablePage) {
    // The first table entry with this TDEF page decides the result. When no entry has the page,
    // the table was removed and the result is NotFound.
    for (const CatalogEntry& e : db.catalog())
        if (e.isTable() && e.tdefPage() == tablePage) {
            if (!e.isUserTable()) return Status::unsupported("system tables are not written");
            return Status::ok();
        }
    return Status::notFound("the table is gone");
}

}  // namespace

Result<StoredRow> storeRowAddingTable(FileSystem& fs, FileLock& lock, const std::string& path,
                                      std::string_view password, const std::string& name,
                                      const TableDef& shape, const RowEdit& edit,
                                      std::chrono::milliseconds lockTimeout) {
    const TableShapeFunction shapeOf = optionalProgramTable(name);
    // An edit of an existing row is refused too, because the table may not be in the file for it
    // to belong to.
    if (shapeOf == nullptr || !edit.isNew()) return Status::invalidArgument("no table named " + name);
    StoredRow stored;
    const auto result = runWritePass(
        fs, lock, path, password,
        [&](Database& db, PageFile& file) -> Status {
            TableDef def;
            // An existing table goes through the same user-table and writability checks as any
            // write. Otherwise the table is added inside this same pass, before the row is stored.
            if (const CatalogEntry* entry = db.findTable(name)) {
                if (Status s = requireUserTable(db, entry->tdefPage()); !s) return s;
                auto found = db.tableDefAt(entry->tdefPage());
                if (!found) return found.status();
                if (Status s = checkTableForWriting(db.pages(), *found); !s) return s;
                def = std::move(*found);
            } else {
                auto added = addUserTable(db, file, name, shapeOf, currentOleDate());
                if (!added) return added.status();
                def = std::move(*added);
            }
            // The edit numbers its columns as `shape` does; the table may
            // number them otherwise.
            std::vector<ColumnValue> values;
            // Each change is mapped by name. The column number in the shape gives a name, and the
            // table's column of that name must have the same type. For example, if the shape
            // numbers a column 3 and the file's table numbers it 5, the value goes to 5. Any
            // mismatch fails the pass before the insert.
            for (ColumnValue& v : edit.changes()) {
                const ColumnDef* from = nullptr;
                for (const ColumnDef& c : shape.columns)
                    if (c.number == v.columnNumber) from = &c;
                const ColumnDef* to = from == nullptr ? nullptr : def.findColumn(from->name);
                if (to == nullptr || to->type != from->type)
                    return Status::invalidArgument("table " + name + " has no column like the one written");
                values.push_back({to->number, std::move(v.value)});
            }
            TableWriter writer(file, std::move(def));
            auto id = writer.insert(values);
            if (!id) return id.status();
            stored.row = *id;
            // The caller gets the definition as the writer holds it after the insert.
            stored.table = writer.table();
            return Status::ok();
        },
        lockTimeout);
    if (!result.status) return result.status;
    return stored;
}

Result<RowId> storeRowEdit(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                           std::uint32_t tablePage, const RowEdit& edit,
                           std::chrono::milliseconds lockTimeout, RowEditChecks* checks) {
    RowId stored;
    // One store step serves both passes. It inserts a new row, or updates an existing row after
    // the byte comparison.
    const auto store = [&](TableWriter& writer) -> Status {
        if (edit.isNew()) {
            auto id = writer.insert(edit.changes());
            if (!id) return id.status();
            stored = *id;
            return Status::ok();
        }
        // The row is read again under the write lock. If its bytes differ in any way from those
        // kept when the edit began, the result is Busy with rowChanged set, and nothing is
        // written.
        auto now = writer.rowBytes(edit.row());
        if (!now) return now.status();
        if (*now != edit.originalBytes()) {
            if (checks != nullptr) checks->rowChanged = true;
            return Status::busy("the row was changed by another program");
        }
        // stored is only returned to the caller when the update succeeds.
        stored = edit.row();
        return writer.update(edit.row(), edit.changes());
    };
    // Only a new row with terms to refuse needs the full Database pass. Every other edit takes the
    // page pass, which reads nothing but the definition.
    if (edit.isNew() && checks != nullptr && !checks->refuseWhenMatched.empty()) {
        // The search and the insert under one write lock: two programs
        // storing the same row at once cannot both find it missing. The
        // search reads the whole table, so it is left out when nobody can
        // have written since the caller's own search.
        const auto result = runWritePass(
            fs, lock, path, password,
            [&](Database& db, PageFile& file) -> Status {
                auto def = db.tableDefAt(tablePage);
                if (!def) return def.status();
                if (Status s = checkTableForWriting(db.pages(), *def); !s) return s;
                // The search is skipped only when a read mark exists and both counts are
                // unchanged. For example, a mark of {changes 4, letGo 1} against lock counts of 4
                // and 1 skips it.
                const bool unchanged = checks->readMark && lock.timesLetGo() == checks->readMark->letGo &&
                                       lock.changeCount() == checks->readMark->changes;
                // Starting from an empty list means a skipped search counts as no match.
                Result<std::vector<RowId>> same = std::vector<RowId>{};
                if (!unchanged) same = matchingRows(db, *def, checks->refuseWhenMatched);
                if (!same) return same.status();
                if (!same->empty()) {
                    checks->matched = true;
                    return Status::invalidArgument("the table already holds such a row");
                }
                TableWriter writer(file, std::move(*def));
                return store(writer);
            },
            lockTimeout);
        if (!result.status) return result.status;
        return stored;
    }
    const auto result = runPageWritePass(
        fs, lock, path, password,
        [&](PageFile& file) -> Status {
            // A small page cache serves only for reading and checking the table definition.
            PageCache pages(file, 8);
            auto def = readTableDef(pages, tablePage);
            if (!def) return def.status();
            if (Status s = checkTableForWriting(pages, *def); !s) return s;
            TableWriter writer(file, std::move(*def));
            return store(writer);
        },
        lockTimeout);
    if (!result.status) return result.status;
    return stored;
}

Status runDeleteStatement(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                          const DeleteStatement& statement, std::chrono::milliseconds lockTimeout,
                          DeleteAsRead* asRead) {
    return runWritePass(
               fs, lock, path, password,
               [&](Database& db, PageFile& file) -> Status {
                   const CatalogEntry* entry = db.findTable(statement.table);
                   // A program table the file lacks holds no row to delete.
                   if (entry == nullptr && optionalProgramTable(statement.table) != nullptr)
                       return Status::ok();
                   // The checks run in this order: the table exists, it is a user table, its
                   // definition reads, and it may be written.
                   if (entry == nullptr) return Status::notFound("no table named " + statement.table);
                   if (Status s = requireUserTable(db, entry->tdefPage()); !s) return s;
                   auto def = db.tableDefAt(entry->tdefPage());
                   if (!def) return def.status();
                   if (Status s = checkTableForWriting(db.pages(), *def); !s) return s;
                   // Rows a damaged page hides from the scan would outlive
                   // the delete, and the count would drop below them.
                   std::uint64_t live = 0;
                   if (Status s = db.scanRows(*def,
                                              [&](RowId, ByteView) {
                                                  ++live;
                                                  return Status::ok();
                                              });
                       !s)
                       return s;
                   // The scanned count is checked before any row is matched or removed.
                   if (Status s = checkRowCountForWriting(*def, live); !s) return s;
                   auto rows = matchingRows(db, *def, statement.terms);
                   if (!rows) return rows.status();
                   TableWriter writer(file, std::move(*def));
                   // The read-row check applies only when the statement names the table the row
                   // was read from.
                   if (asRead != nullptr && asRead->tablePage == entry->tdefPage()) {
                       // No match means the row that was read is gone. The result is Busy, rowGone
                       // is set, and nothing is deleted.
                       if (rows->empty()) {
                           asRead->rowGone = true;
                           return Status::busy("the row was deleted by another program");
                       }
                       // A row rewritten elsewhere (grown) or under other bytes was changed.
                       bool same = rows->size() == 1 && (*rows)[0] == asRead->row;
                       if (same) {
                           // The single match must be the same row id and must still hold exactly
                           // the bytes that were read.
                           auto now = writer.rowBytes(asRead->row);
                           if (!now) return now.status();
                           same = *now == asRead->bytes;
                       }
                       if (!same) {
                           asRead->rowChanged = true;
                           return Status::busy("the row was changed by another program");
                       }
                   }
                   // Rows are removed in scan order, and the first failure returns its status at
                   // once.
                   for (const RowId id : *rows)
                       if (Status s = writer.remove(id); !s) return s;
                   return Status::ok();
               },
               lockTimeout)
        .status;
}

}  // namespace jet
