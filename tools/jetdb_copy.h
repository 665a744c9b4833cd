// "jetdb copy [--replace] SOURCE TARGET": both program tables between a
// database file and a server database (a postgresql:// address), either way.
#pragma once

#include <string>

// 0 on success; on failure one line on stderr and 1. `password` is the file's.
int jetdbCopy(const std::string& source, const std::string& target, bool replace, const std::string& password);
