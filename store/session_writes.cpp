/*
 * Implements the per-column checks of RowEdit and the two durable write paths that store an edit
 * or delete rows. RowEdit keeps its values in a map keyed by column number, accepting each only
 * after the column's type and limits are checked. storeRowEdit runs one write pass whose `store`
 * step hands those values to a TableWriter. That pass is a full catalog-reading pass when a new
 * row must first be checked against existing ones, and a page-only pass otherwise.
 * runDeleteStatement counts the live rows, then matches and removes them in one full pass.
 */
#include "session_writes.h"

#include <cmath>

#include "row_selection.h"
#include "tdef_reader.h"
#include "text_codec.h"
#include "write_checks.h"
#include "write_pass.h"

namespace jet {

// Every setter goes through this check, so no setter ever records a value for an AutoNumber
// column.
bool RowEdit::writable(const ColumnDef& column) const {
    return !column.isAutoNumber();
}

bool RowEdit::setText(const ColumnDef& column, const std::string& utf8) {
    if (!writable(column)) return false;
    Value v;
    if (column.type == ColumnType::Text) {
        // Text columns limit bytes, not characters: "héllo" is 5 UTF-16 units, or 10 bytes, so it
        // fits a column of length 10 but not one of length 8. A surrogate pair counts as two
        // units.
        if (utf8ToUtf16(utf8).size() * 2 > column.length) return false;
    } else if (column.type == ColumnType::Memo) {
        if (utf8.size() > kMaxMemoTextBytes) return false;
    } else {
        return false;
    }
    // The empty text leaves `v` default-constructed, yet it is still recorded, so it overrides an
    // earlier write to the same column.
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
    // Stored as 1 or 0 in the integer field.
    v.integer = value ? 1 : 0;
    values_[column.number] = std::move(v);
    return true;
}

bool RowEdit::setDate(const ColumnDef& column, double value) {
    // NaN and infinities are refused here, so a recorded date is always finite.
    if (!writable(column) || column.type != ColumnType::DateTime || !std::isfinite(value)) return false;
    Value v;
    v.kind = ValueKind::DateTime;
    v.real = value;
    values_[column.number] = std::move(v);
    return true;
}

// Uses find rather than operator[], so a lookup never inserts an empty value.
const Value* RowEdit::pendingValue(std::uint16_t columnNumber) const {
    auto it = values_.find(columnNumber);
    return it == values_.end() ? nullptr : &it->second;
}

std::vector<ColumnValue> RowEdit::changes() const {
    std::vector<ColumnValue> out;
    // The map is ordered, so the changes come out in ascending column number.
    for (const auto& [number, value] : values_) out.push_back({number, value});
    return out;
}

namespace {

// The first catalog table entry whose TDEF page matches decides the result.
Status requireUserTable(const Database& db, std::uint32_t tablePage) {
    for (const CatalogEntry& e : db.catalog())
        if (e.isTable() && e.tdefPage() == tablePage) {
            if (!e.isUserTable()) return Status::unsupported("system tables are not written");
            return Status::ok();
        }
    return Status::notFound("the table is gone");
}

}  // namespace

Result<RowId> storeRowEdit(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                           std::uint32_t tablePage, const RowEdit& edit,
                           std::chrono::milliseconds lockTimeout, RowEditChecks* checks) {
    RowId stored;
    // Shared by both passes. `stored` is set only when the insert or update succeeds.
    const auto store = [&](TableWriter& writer) -> Status {
        if (edit.isNew()) {
            auto id = writer.insert(edit.changes());
            if (!id) return id.status();
            stored = *id;
            return Status::ok();
        }
        // Optimistic check: the row's bytes, read now under the exclusive lock, must equal those
        // captured when the edit began. Any difference means another writer got there first.
        auto now = writer.rowBytes(edit.row());
        if (!now) return now.status();
        if (*now != edit.originalBytes()) {
            if (checks != nullptr) checks->rowChanged = true;
            return Status::busy("the row was changed by another program");
        }
        stored = edit.row();
        return writer.update(edit.row(), edit.changes());
    };
    // The full pass is needed only when a new row must be refused if it matches existing rows.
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
                // With a read mark of letGo 3 and changes 7, a lock still at 3 and 7 means nothing
                // can have been written, so the search is skipped. At changes 8 the whole table is
                // searched.
                const bool unchanged = checks->readMark && lock.timesLetGo() == checks->readMark->letGo &&
                                       lock.changeCount() == checks->readMark->changes;
                // Starts empty, so a skipped search reads as "no match".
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
            // The table definition is read through a PageCache over the transaction's file, not
            // through a Database, so no catalog is read.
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
                          const DeleteStatement& statement, std::chrono::milliseconds lockTimeout) {
    return runWritePass(
               fs, lock, path, password,
               [&](Database& db, PageFile& file) -> Status {
                   const CatalogEntry* entry = db.findTable(statement.table);
                   if (entry == nullptr) return Status::notFound("no table named " + statement.table);
                   // Refuses system tables before anything is read or written.
                   if (Status s = requireUserTable(db, entry->tdefPage()); !s) return s;
                   auto def = db.tableDefAt(entry->tdefPage());
                   if (!def) return def.status();
                   if (Status s = checkTableForWriting(db.pages(), *def); !s) return s;
                   // Rows a damaged page hides from the scan would outlive
                   // the delete, and the count would drop below them.
                   std::uint64_t live = 0;
                   // Counts every row the scan can see, to check against the definition's count.
                   if (Status s = db.scanRows(*def,
                                              [&](RowId, ByteView) {
                                                  ++live;
                                                  return Status::ok();
                                              });
                       !s)
                       return s;
                   if (Status s = checkRowCountForWriting(*def, live); !s) return s;
                   auto rows = matchingRows(db, *def, statement.terms);
                   if (!rows) return rows.status();
                   TableWriter writer(file, std::move(*def));
                   // The first failing remove fails the whole pass, so none of the removals reach
                   // the file.
                   for (const RowId id : *rows)
                       if (Status s = writer.remove(id); !s) return s;
                   // When no row matches, this returns Ok with nothing removed.
                   return Status::ok();
               },
               lockTimeout)
        .status;
}

}  // namespace jet
