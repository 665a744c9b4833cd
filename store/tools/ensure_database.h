// Where the program's database lives, and making a new one when there is
// none. An existing file is never opened for writing here.
#pragma once

#include <string>

namespace jet {

// Makes sure a database exists for the program and returns its full path.
// Uses `programDir`/tbcust.db when a file exists there or a new one can be
// written there; otherwise `fallbackDir`/tbcust.db (created with its parent
// directories when missing). An existing file is never changed. Returns the
// path chosen even when writing failed (every later connect then fails).
std::string ensureDatabaseFile(const std::string& programDir, const std::string& fallbackDir);

}  // namespace jet
