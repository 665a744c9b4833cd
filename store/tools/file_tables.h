// The program's tables of a database file read whole, and a new database
// file written from such tables (program_tables.h), for copies between
// the file and a server.
#pragma once

#include <functional>
#include <string>

#include "program_tables.h"
#include "status.h"

namespace jet {

// Reads both tables in one read pass (the shared lock held throughout).
Result<ProgramTables> readFileTables(const std::string& path, const std::string& password);

// Writes a new database holding exactly `tables` (ids as given, the
// AutoNumber counters past lastCustomerId and lastSettingId) and puts it at
// `path` only when it is complete: built in memory, written durably beside
// the target under a temporary name and renamed over it. A failure leaves
// `path` as it was. `progress` is told the number of customers written so far.
Status writeNewDatabaseFile(const std::string& path, const ProgramTables& tables,
                            const std::function<void(std::size_t)>& progress);

}  // namespace jet
