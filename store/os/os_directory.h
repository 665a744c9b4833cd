// Making a change to a directory durable: after a file was created, renamed
// or removed, its directory entry reaches the disk only when the directory
// itself is synced (POSIX). One OS-specific function, kept apart like
// os_file.cpp and os_lock.cpp.
#pragma once

#include <string>

namespace jet {

// Syncs the directory that holds `filePath`. True on success; always true
// where the platform keeps directory entries durable by itself (Windows).
bool syncDirectoryOf(const std::string& filePath);

}  // namespace jet
