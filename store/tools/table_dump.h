// Tables as tab-separated text, in the format mdb-export prints with
// "-d TAB -Q -e -b hex -T '%Y-%m-%d %H:%M:%S'" (each value as value_text.h
// writes it). A header line holds the column names in column-number order;
// each line ends with LF.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "database.h"
#include "table_scan.h"
#include "value_text.h"

namespace jet {

// Columns of a table in column-number order.
std::vector<const ColumnDef*> columnsInOrder(const TableDef& table);
// The header line (with its LF).
std::string dumpHeader(const TableDef& table);

// Writes the header and every row, sorted by the primary key when the table
// has one (scan order otherwise). Rows are written as they are read, through
// one buffer: the table is read once for the keys and once more in key order,
// and only the keys are held. Stops at the first page or row that cannot be
// read (what was written before it stays written).
Status dumpTable(Database& db, const TableDef& table, std::ostream& out);
// The same, but a page or row that cannot be read is passed over and noted in
// `damage`; the output holds every row that could be read.
Status dumpTableSalvaging(Database& db, const TableDef& table, std::ostream& out, ScanDamage& damage);
// Writes the header and the given rows in the given order.
Status dumpRows(Database& db, const TableDef& table, const std::vector<RowId>& rows, std::ostream& out);
// The same, noting rows that cannot be read in `damage` and going on.
Status dumpRowsSalvaging(Database& db, const TableDef& table, const std::vector<RowId>& rows, std::ostream& out,
                         ScanDamage& damage);

}  // namespace jet
