// Running a program installed beside this one in place of this process.
#pragma once

#include <string>
#include <vector>

// Replaces this process with `name` from the folder this program was started
// from (or, failing that, from the search path), given `args` after its name.
// Returns only when that could not be done, with the reason.
std::string runSiblingProgram(const char* argv0, const std::string& name, const std::vector<std::string>& args);
