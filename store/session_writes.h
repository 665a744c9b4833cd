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

// Stores the edit in the table whose first TDEF page is `tablePage` (a user
// table: the caller has checked that in the catalog): inserts the new row or
// changes the existing one, in one durable pass. Returns the row's id. Busy
// when another program changed the row since the edit began, NotFound when it
// deleted it; otherwise the errors of runPageWritePass and TableWriter.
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

Result<RowId> storeRowEdit(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                           std::uint32_t tablePage, const RowEdit& edit,
                           std::chrono::milliseconds lockTimeout);

// Deletes every row the statement's condition selects, in one durable pass.
// No matching row, or a program table the file lacks (optionalProgramTable):
// Ok, and the file is not touched.
Status runDeleteStatement(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                          const DeleteStatement& statement, std::chrono::milliseconds lockTimeout);

}  // namespace jet
