// One row's bytes, split into its parts (Jet 4, all integers LE):
//
//   +0              2      column count N of this row
//   +2              F      fixed-length area: each fixed column at 2 + fixedOffset
//   ...                    variable-length data, in var-index order
//   ...                    optional padding
//   end-M-4-2V      2      EOD: offset just after the last variable data
//   end-M-2-2V      2 * V  variable offsets, reversed: index V-1 first, index 0 last
//   end-M-2         2      V = number of variable offsets in this row
//   end-M           M      null mask, M = (N + 7) / 8, bit = column number, LSB first
//
// A table whose variable-column slot count (TDEF offset 43) is 0 has no
// trailer; only the null mask follows the fixed area. A row may hold fewer
// columns (N) and variable offsets (V) than the table: the missing ones are NULL.
// A Yes/No column keeps its value in its null-mask bit and is never NULL.
#pragma once

#include <optional>

#include "table_def.h"

namespace jet {

class RowView {
public:
    // Checks the row's frame (count, null mask, variable trailer) against its
    // length; Corruption when any part lies outside the row.
    static Result<RowView> parse(ByteView row, const TableDef& table);

    std::uint16_t columnCount() const { return columnCount_; }
    // The null-mask bit of a column number (false when the row has no such column).
    bool hasValue(std::uint16_t columnNumber) const;
    // Yes/No: the bit itself.
    bool flag(const ColumnDef& column) const { return hasValue(column.number); }
    // The stored bytes of a fixed or variable column; nullopt when NULL.
    // Corruption when the column's bytes lie outside the row.
    Result<std::optional<ByteView>> field(const ColumnDef& column) const;
    ByteView bytes() const { return row_; }

private:
    ByteView row_;
    std::uint16_t columnCount_ = 0;
    std::size_t maskPos_ = 0;
    bool hasTrailer_ = false;
    std::uint16_t varCount_ = 0;
    std::size_t dataEnd_ = 0;  // fixed and variable data lie in [2, dataEnd_)
};

}  // namespace jet
