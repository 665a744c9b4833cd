// The program's tables on a server database: made on first connect to an
// empty database, checked on every other, never altered when they are not
// ours.
//
//   tbcust      the customers: the file's columns with the same meanings
//               (id kept as given, numbered from an identity when not;
//               date-times to the second without time zone; yn boolean),
//               plus row_version, raised by every change, which the back end
//               compares to refuse a change to a row someone else changed.
//   qilu_ww     the settings rows, as in the file (rows 1 and 3 to start).
//   qilu_plan   the planned next follow-ups (id, custid, plantime), as in
//               the file; added by version 2.
//   qilu_schema the schema's version, in a table of its own so that copies
//               of qilu_ww in and out leave it alone.
//
// A database of version 1 (without qilu_plan) or 2 (whose news named only the
// table) is upgraded on connect, in one transaction under the same lock as
// the first creation.
//
// A change to any of the tables notifies the channel kChangeChannel at commit,
// for seats that listen (version 3): "tbcust:12,15,40" names the customers
// (by id) one statement added, changed or deleted, "qilu_plan:7,9" the
// customers (by custid) whose plans it changed; the table's bare name
// ("tbcust", "qilu_plan", "qilu_ww") when it does not say which: more than
// 200 rows, a TRUNCATE, a plan of no customer, or the settings. A statement
// that changed no row says nothing.
#pragma once

#include <string>

#include <libpq-fe.h>

#include "failure_cause.h"

namespace pgstore {

inline constexpr int kSchemaVersion = 3;
inline constexpr const char* kChangeChannel = "qilu_changes";

// Makes the tables in an empty database, or checks that the database holds
// ours. False with NotDatabase when it holds other tables of those names or
// a newer schema; Unreachable or Refused (no right to create tables) when the
// work could not be done.
bool ensureSchema(PGconn* conn, jet::FailureCause& cause, std::string& detail);

// True when the database holds none of the program's tables (an empty
// database the program may fill, or offer to copy a file into). Older: ours,
// of a version the next ensureSchema upgrades.
enum class SchemaState { Empty, Ours, Older, Foreign, Newer };
SchemaState schemaState(PGconn* conn, bool& ok);

}  // namespace pgstore
