// Adding a user table to an existing database, inside one write pass:
//
//   1. four new pages at the end of the file (AppendingPageAllocator, so the
//      global map on page 1 learns of them): the TDEF, the holder page of
//      the table's usage-map rows, the roots of its two indexes;
//   2. those pages written: an empty table (no data pages), each index an
//      empty leaf recorded in its own usage map;
//   3. the table's row in MSysObjects (Id = its TDEF page, parent the Tables
//      container, owned by the owner of MSysDb, as Access does), inserted
//      with TableWriter so that MSysObjects' indexes, row count and maps stay
//      in step;
//   4. its ACEs in MSysACEs, derived from the Tables container's
//      (newTableAces), the same way.
//
// Everything goes through `file`, the pass's PageTransaction: the change is
// committed through the rollback journal with whatever else the pass writes,
// so a crash leaves the file as it was or with the table whole.
#pragma once

#include <functional>
#include <string>

#include "database.h"
#include "program_table_defs.h"

namespace jet {

// The definition of the table to add, at the pages handed out.
using TableShape = std::function<TableDef(const UserTablePages&)>;

// Adds table `name` (at most 64 characters) shaped by `shape` to the
// database `db` reads through `file`; `now` (an OLE date) becomes its
// creation time. Returns the new table's definition as read back from the
// pages. InvalidArgument when a table of that name exists; Corruption when
// the system tables cannot be written safely (nothing the pass wrote is then
// to be committed: the caller discards the transaction, as a failed pass does).
Result<TableDef> addUserTable(Database& db, PageFile& file, const std::string& name, const TableShape& shape,
                              double now);

}  // namespace jet
