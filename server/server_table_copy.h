// The program's tables of a server database read whole, and written whole
// in one transaction, for copies between a file and a server (jetdb copy).
#pragma once

#include <functional>
#include <string>

#include "failure_cause.h"
#include "program_tables.h"

namespace pgstore {

struct CopyFailure {
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
};

// Reads both tables in one read-only transaction. The tables are made first
// when the database is empty (a copy out of it then holds the new database's
// settings and no customers).
bool readServerTables(const std::string& location, const std::string& password, jet::ProgramTables& tables,
                      CopyFailure& failure);

// Counts the customers the database holds (making the tables when it is
// empty); -1 on failure.
long long countServerCustomers(const std::string& location, const std::string& password, CopyFailure& failure);

// Replaces both tables' rows with `tables` in one transaction: ids kept, the
// id sequences set past lastCustomerId and lastSettingId. Refused (cause
// Refused) when the database already holds customers and `replace` is false;
// then, as after any failure, the database is as it was. `progress` is told
// the number of customers sent so far, every thousand and at the last; when
// it answers false the copy stops (cause Refused, detail "cancelled") and
// nothing is stored.
bool writeServerTables(const std::string& location, const std::string& password,
                       const jet::ProgramTables& tables, bool replace,
                       const std::function<bool(std::size_t)>& progress, CopyFailure& failure);

}  // namespace pgstore
