// The two file operations the C++ standard library lacks: flushing a file to
// stable storage and cutting it to a length. This pair, in os_file.cpp, is the
// only code of the engine that calls the operating system directly.
#pragma once

#include <cstdint>
#include <cstdio>

namespace jet {

// fflush + fdatasync on Linux, fsync on other POSIX systems, FlushFileBuffers
// on Windows. False on failure.
bool syncFile(std::FILE* file);
// Sets the file's length; the stream must be open for writing. False on failure.
bool truncateFile(std::FILE* file, std::uint64_t length);

}  // namespace jet
