/*
 * Makes a file's directory entry durable on POSIX by fsyncing its parent directory; Windows needs
 * no step.
 */
#include "os_directory.h"

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace jet {

bool syncDirectoryOf(const std::string& filePath) {
#ifdef _WIN32
    (void)filePath;
    return true;
#else
    std::filesystem::path dir = std::filesystem::path(filePath).parent_path();
    // A bare file name has no parent, so the current directory is used.
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

}  // namespace jet
