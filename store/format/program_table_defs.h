// The definitions of the program's own tables, shared by the creation of a
// new file (create_database.h) and the addition of a table to an existing
// one (add_table.h):
//
//   tbcust:    id Long AutoNumber, wang Text 50, wang2 Text 50, time1 Date/Time,
//              time2 Date/Time, bs Memo, yn Yes/No, time3 Date/Time
//   qilu_ww:   id Long AutoNumber, ww Memo
//   qilu_plan: id Long AutoNumber, custid Long (the tbcust id of the customer),
//              plantime Date/Time (when the customer is next to be followed
//              up, local time); at most one row per customer by the program's
//              own rule, not by an index
//
// Every table has "PrimaryKey" (unique, required) and "id" (duplicates
// allowed) on id, laid out as Access lays out a CREATE TABLE whose first
// column is an AutoNumber "id".
//
// qilu_plan came after the first files: older copies of the program never
// open it, so a file that has it stays theirs. A file without it is complete
// too: it is added by the first plan written (see optionalProgramTable).
#pragma once

#include <cstdint>
#include <string_view>

#include "table_def.h"

namespace jet {

inline constexpr const char* kPlanTableName = "qilu_plan";

// Where a user table's pages are: its TDEF, the holder page of its usage-map
// rows, and the roots of its "id" and "PrimaryKey" indexes.
struct UserTablePages {
    std::uint32_t tdef = 0;
    std::uint32_t holder = 0;
    std::uint32_t idRoot = 0;
    std::uint32_t primaryKeyRoot = 0;
    // tdef, then the next three pages in order.
    static UserTablePages consecutive(std::uint32_t first) {
        return {first, first + 1, first + 2, first + 3};
    }
};

// Definitions at the given pages; row counts and AutoNumbers are zero.
// Map rows on the holder page: owned pages, free space, a pair per Memo
// column, then one per index. The usage maps themselves are the caller's.
TableDef tbcustTableDef(const UserTablePages& pages);
TableDef settingsTableDef(const UserTablePages& pages);
TableDef planTableDef(const UserTablePages& pages);

using TableShapeFunction = TableDef (*)(const UserTablePages&);

// The definition of a program table a file may lack (today qilu_plan, found
// by name ignoring letter case); nullptr for every other name. Reading such
// a table from a file without it gives no rows; the first row written adds it.
TableShapeFunction optionalProgramTable(std::string_view name);

}  // namespace jet
