// Advisory locks between processes on one database file: the only code of
// the engine besides os_file.cpp and os_directory.cpp that calls the
// operating system directly.
//
// The lock covers one byte at offset 2 GiB, past the largest Jet file, so it
// never overlaps the pages themselves. The byte after it is the pending
// byte: a writer waiting for the lock holds it exclusively, and a reader
// takes it shared (and lets it go) on its way in, so that once a writer
// waits, new readers wait behind it and the writer is not starved (the
// pending lock of other embedded databases) (on Windows byte-range locks are
// mandatory and would otherwise block our own reads and writes). On Linux the
// locks are open-file-description locks (F_OFD_SETLK): they belong to the
// handle, not to the process, so closing some other descriptor of the same
// file never drops them. On Windows LockFileEx on the handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace jet {

enum class LockMode { None, Shared, Exclusive };

namespace oslock {

// An open handle used only for locking (a file descriptor or a HANDLE).
struct Handle {
    std::intptr_t value = -1;
};

// Opens `path` for locking: read-write when allowed (an exclusive lock needs
// it on POSIX), read-only otherwise. nullopt when the file cannot be opened
// or is not a regular file.
std::optional<Handle> open(const std::string& path);
void close(Handle handle);

enum class LockResult {
    Locked,  // the handle now holds the mode asked for
    Busy,    // another handle holds a conflicting lock: worth waiting for
    Failed,  // this handle can never hold it (a file opened read-only asked for exclusive)
};

// Sets the handle's lock to `mode` without waiting. Going to LockMode::None
// always succeeds. A failed attempt leaves whatever the handle held before
// (on Windows, where a lock cannot be converted in place, it may leave none).
enum class LockByte { Main, Pending };
LockResult tryLock(Handle handle, LockMode mode, LockByte byte = LockByte::Main);

// A text that is equal for two handles exactly when they name the same file
// (device and inode, or volume and file index); empty when unknown.
std::string identity(Handle handle);
// The same for the file at `path` now; empty when nothing is there.
std::string identityOfPath(const std::string& path);

}  // namespace oslock
}  // namespace jet
