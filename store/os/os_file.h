// The file operations the C++ standard library lacks: opening only regular
// files (never blocking on a FIFO or a device, never following a symlink
// where that matters), telling why an open failed, flushing a file to stable
// storage and cutting it to a length. These, in os_file.cpp, are the only
// code of the engine besides os_directory.cpp and os_lock.cpp that calls the
// operating system directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "status.h"

namespace jet {

enum class OpenFailure {
    None,
    Missing,         // nothing at the path (or a folder on the way is missing)
    NotRegular,      // a directory, FIFO, device, socket, or a symlink where none is followed
    ReadOnly,        // the file exists but may not be written
    Unreadable,      // the file exists but may not be read
    ReadOnlyFolder,  // a new file may not be created in the folder
    Exists,          // creating: something already has that name
    Other,
};

struct OpenedFile {
    std::FILE* file = nullptr;  // owned by the caller (fclose); null on failure
    OpenFailure failure = OpenFailure::None;
};

// Opens an existing regular file, read-only or for reading and writing.
// The open itself never blocks (a FIFO is refused, not waited on). With
// `followSymlink` false a symlink at `path` is refused as NotRegular.
OpenedFile openRegularFile(const std::string& path, bool writable, bool followSymlink);
// The Status for a failed open of `path` (what = "open", "create", ...).
Status statusOfOpenFailure(OpenFailure failure, const std::string& path);

// Creates a new, empty regular file for reading and writing. Fails with
// Exists when any entry has that name, a dangling symlink included: a symlink
// is never followed.
OpenedFile createNewFile(const std::string& path);

// fflush + fdatasync on Linux, fsync on other POSIX systems, FlushFileBuffers
// on Windows. False on failure.
bool syncFile(std::FILE* file);
// Sets the file's length; the stream must be open for writing. False on failure.
bool truncateFile(std::FILE* file, std::uint64_t length);
// Reads `size` bytes at `offset`; false on a short read or an error.
bool readAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size);
// Reads the bytes from `offset` on into `buffers`, one after the other, in
// one system call where there is one (preadv) and without moving the
// stream's position. The number of bytes read, fewer at the end of the file,
// or -1 on an error. Writes still in the stream's buffer must be flushed
// before (fflush).
std::int64_t readAtInto(std::FILE* file, std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers);
// The file's size in bytes, or -1.
std::int64_t fileSize(std::FILE* file);

}  // namespace jet
