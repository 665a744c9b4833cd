// Tables as tab-separated text, in the format mdb-export prints with
// "-d TAB -Q -e -b hex -T '%Y-%m-%d %H:%M:%S'":
//
//   value kind   printed as
//   NULL         empty field
//   Yes/No       0 or 1
//   integers     decimal
//   Currency     decimal with four places ("3.5000")
//   Single/Double shortest decimal that reads back the same value
//   Date/Time    YYYY-MM-DD HH:MM:SS, rounded to the second
//   Text/Memo    the text with \\ \t \r \n escapes
//   Binary/OLE   bytes in upper-case hexadecimal
//   Repl. ID     {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
//
// A header line holds the column names in column-number order; each line ends
// with LF.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "database.h"

namespace jet {

// Appends one value in the dump format.
void appendDumpField(const Value& value, std::string& out);
// Columns of a table in column-number order.
std::vector<const ColumnDef*> columnsInOrder(const TableDef& table);
// The header line (with its LF).
std::string dumpHeader(const TableDef& table);

// Writes the header and every row, sorted by the primary key when the table
// has one (scan order otherwise). Stops at the first damaged row.
Status dumpTable(Database& db, const TableDef& table, std::ostream& out);
// Writes the header and the given rows in the given order.
Status dumpRows(Database& db, const TableDef& table, const std::vector<RowId>& rows, std::ostream& out);

// Appends `text` with the dump's escapes: \\ \t \r \n, \0 for NUL and \xHH for
// every other control character (U+0001..U+001F, U+007F).
void appendTsvEscaped(const std::string& text, std::string& out);

}  // namespace jet
