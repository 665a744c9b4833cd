// Running a parsed query against a table: which rows satisfy the condition,
// in which order. Terms are resolved against the table first (unknown column,
// or a literal the column's type cannot be compared with: InvalidArgument).
//
// Comparison rules, as Jet applies them:
//   - a term on a NULL value is false, whatever the operator;
//   - Yes/No is never NULL; true and false compare as -1 and 0;
//   - numbers and dates compare by value (a date literal is that day 00:00);
//   - texts compare ignoring letter case (text_fold.h).
// Rows come in ascending "id" (scan order when the table has no id column);
// " order by id desc" gives descending id.
#pragma once

#include <vector>

#include "database.h"
#include "query.h"
#include "table_scan.h"

namespace jet {

struct Selection {
    TableDef table;
    std::vector<RowId> rows;
    // What the table scan could not read: rows of the table may be missing
    // from `rows` when damage.incomplete().
    ScanDamage damage;
};

// NotFound for an unknown table; InvalidArgument for terms that do not fit the
// table; Corruption when the table's definition cannot be read. A row whose
// bytes or whose condition columns cannot be decoded is kept in the selection
// (as if its id were NULL): the reader meets it, and finds it damaged, rather
// than losing it without a word. Pages and rows that cannot be read at all are
// passed over and noted in Selection::damage, so that the reader gets every
// row that can be read and knows that it is not all.
Result<Selection> selectRows(Database& db, const Query& query);
// The rows of `table` that satisfy every term, in scan order; Corruption when
// any row cannot be decoded (a write must not act on a guess).
Result<std::vector<RowId>> matchingRows(Database& db, const TableDef& table, const std::vector<Term>& terms);

}  // namespace jet
