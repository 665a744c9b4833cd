// The writing operations of a StoreSession, apart from the session's state:
//
//   - RowEdit: what a row set collects between addRow (or the first write to
//     its current row) and updateRow, checked column by column as it comes;
//   - storeRowEdit: updateRow's durable pass, with the optimistic check that
//     the row still holds the bytes it held when the edit began;
//   - runDeleteStatement: executeStatement's durable pass.
//
// Both write user tables only: the Jet system tables are not ours to change.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "database.h"
#include "file_lock.h"
#include "file_system.h"
#include "query.h"
#include "table_writer.h"

namespace jet {

// The largest Memo text a write accepts (UTF-8 bytes): far beyond any remark,
// far below what would strain memory or the 1 GB long-value limit.
inline constexpr std::size_t kMaxMemoTextBytes = std::size_t{64} << 20;

class RowEdit {
public:
    static RowEdit newRow() { return RowEdit(true, RowId{}, {}); }
    // An edit of the row `row` whose stored bytes are `original` now.
    static RowEdit existingRow(RowId row, Bytes original) { return RowEdit(false, row, std::move(original)); }

    // Each records the value and returns true, or returns false and records
    // nothing when the column does not take it: the wrong type, an AutoNumber,
    // a text for a Byte, Integer or Long column that is not a decimal number
    // in the column's range (such columns take their value as text),
    // a text longer than a Text column (its size counts UTF-16 units), a Memo
    // text over kMaxMemoTextBytes, a date that is not a finite number. The
    // empty text is recorded as no value.
    bool setText(const ColumnDef& column, const std::string& utf8);
    bool setFlag(const ColumnDef& column, bool value);
    bool setDate(const ColumnDef& column, double value);

    bool isNew() const { return isNew_; }
    RowId row() const { return row_; }
    const Bytes& originalBytes() const { return original_; }
    // The value written to a column so far; nullptr when none was.
    const Value* pendingValue(std::uint16_t columnNumber) const;
    std::vector<ColumnValue> changes() const;

private:
    RowEdit(bool isNew, RowId row, Bytes original)
        : isNew_(isNew), row_(row), original_(std::move(original)) {}
    bool writable(const ColumnDef& column) const;

    bool isNew_;
    RowId row_;
    Bytes original_;
    std::map<std::uint16_t, Value> values_;  // by column number; the last write wins
};

// What storeRowEdit checks inside its pass, under the write lock, beyond the
// row itself, and what it found.
struct RowEditChecks {
    // A new row is not stored while any row of the table satisfies all of
    // these (none: no such check).
    std::vector<Term> refuseWhenMatched;
    // The lock's counts (changeCount, timesLetGo) when the caller read the
    // rows it decided on, under the lock it holds since. While both stay,
    // nobody can have stored a row meanwhile, and the table (which the
    // caller searched as it pleased) is not searched again. None: search.
    struct ReadMark {
        std::uint64_t changes = 0;
        std::uint64_t letGo = 0;
    };
    std::optional<ReadMark> readMark;
    bool rowChanged = false;  // the existing row was changed since the edit began
    bool matched = false;     // rows satisfied refuseWhenMatched
};

// Stores the edit in the table whose first TDEF page is `tablePage` (a user
// table: the caller has checked that in the catalog): inserts the new row or
// changes the existing one, in one durable pass. Returns the row's id. Busy
// when another program changed the row since the edit began (and then
// checks->rowChanged is set), NotFound when it deleted it, InvalidArgument
// when rows matched checks->refuseWhenMatched (checks->matched set);
// otherwise the errors of runWritePass and TableWriter.
Result<RowId> storeRowEdit(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                           std::uint32_t tablePage, const RowEdit& edit,
                           std::chrono::milliseconds lockTimeout, RowEditChecks* checks = nullptr);

// A new row for a program table the file may lack (optionalProgramTable):
// when the file has no table `name`, the pass adds it (add_table.h) and then
// stores the row, all in one durable pass; when it has one, the row goes
// there, each value to the column of its name. Returns the table's
// definition and the new row's id. Errors as for storeRowEdit and addUserTable.
struct StoredRow {
    TableDef table;
    RowId row;
};
Result<StoredRow> storeRowAddingTable(FileSystem& fs, FileLock& lock, const std::string& path,
                                      std::string_view password, const std::string& name,
                                      const TableDef& shape, const RowEdit& edit,
                                      std::chrono::milliseconds lockTimeout);

// Deletes every row the statement's condition selects, in one durable pass.
// No matching row, or a program table the file lacks (optionalProgramTable):
// Ok, and the file is not touched.
//
// With `asRead`, the statement deletes the one row the caller read a moment
// ago (a check, then the delete): under the write lock, the statement must
// match exactly that row, still holding the bytes read. Else nothing is
// deleted, and `asRead` says whether the row was changed meanwhile (moved or
// rewritten) or is gone.
struct DeleteAsRead {
    std::uint32_t tablePage = 0;
    RowId row;
    Bytes bytes;
    bool rowChanged = false;  // out
    bool rowGone = false;     // out
};
Status runDeleteStatement(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                          const DeleteStatement& statement, std::chrono::milliseconds lockTimeout,
                          DeleteAsRead* asRead = nullptr);

}  // namespace jet
