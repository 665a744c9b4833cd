// A full consistency walk of a database, for `jetdb check` and the tests.
#pragma once

#include <string>
#include <vector>

#include "database.h"

namespace jet {

// Every inconsistency found, one line each; empty when the file is sound.
std::vector<std::string> checkDatabase(Database& db);

}  // namespace jet
