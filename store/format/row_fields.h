// A row as the stored bytes of each of its columns, for changing some
// columns of a row while every other column keeps its bytes exactly (values
// of types we do not write, long-value fields that point at existing LVAL
// rows, Access's own encodings). The row layout is drawn in row_encoder.h.
#pragma once

#include <optional>
#include <vector>

#include "row_encoder.h"
#include "row_view.h"
#include "table_def.h"
#include "value.h"

namespace jet {

// Stored bytes by column number; nullopt = NULL. A Yes/No column holds an
// empty byte string for Yes and nullopt for No.
struct RowFields {
    std::vector<std::optional<Bytes>> byNumber;
    bool operator==(const RowFields&) const = default;
};

// The fields of a parsed row. Corruption when a column's bytes lie outside it.
Result<RowFields> splitRow(const RowView& row, const TableDef& table);

// The row bytes, laid out as encodeRow lays out a new row (all column slots,
// all variable slots). InvalidArgument when a fixed field is longer than its
// column or the row exceeds rowformat::kMaxRowSize.
Result<Bytes> joinRow(const TableDef& table, const RowFields& fields);

// The stored bytes of one value, encoded as encodeRow encodes it (long values
// that leave the row go to `store`). nullopt for NULL and for a Yes/No "No".
Result<std::optional<Bytes>> encodeField(const TableDef& table, const ColumnDef& column, const Value& value,
                                         const LongValueStore* store);

}  // namespace jet
