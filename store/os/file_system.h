// Everything a write pass does to files, behind one interface so that tests
// can swap the real files for simulated ones that fail the Nth write or sync,
// or lose what was never synced (faulty_file_system.h):
//
//   - the database file itself, as a PageFile;
//   - small files written and removed durably, and read piece by piece (the
//     rollback journal);
//   - the lock that orders the passes of several programs (file_lock.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "file_lock.h"
#include "page_file.h"
#include "status.h"

namespace jet {

// A file read at offsets, piece by piece.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `size` bytes at `offset`; Corruption on a short read.
    virtual Status readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // NotFound when the file does not exist; IOError when it cannot be opened
    // (for writing, when `writable`).
    virtual Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) = 0;
    // A regular file opened for reading, never through a symlink; nullptr
    // when nothing has that name. NotRegularFile when something else does (a
    // directory, FIFO, device, a symlink dangling or not). Never blocks.
    virtual Result<std::unique_ptr<ReadableFile>> openReadable(const std::string& path) = 0;
    // Renames whatever has the name `path` (the symlink itself, not its
    // target) to an unused name beside it, "PATH.foreign-N"; returns that name.
    virtual Result<std::string> moveAside(const std::string& path) = 0;
    // The path of the file itself, every symlink on the way resolved, so that
    // two paths to one file give one journal; `path` itself when it cannot be
    // resolved (a missing file: opening it then says so).
    virtual std::string realPath(const std::string& path) { return path; }
    // Creates `path` with `bytes`, syncs it and then the directory, so that
    // both the content and the name survive a power cut. Fails when anything
    // already has that name (a symlink is never followed): NotRegularFile;
    // ReadOnlyFolder when the folder may not be written.
    virtual Status writeFileDurably(const std::string& path, ByteView bytes) = 0;
    // Writes `bytes` to partialPathFor(`path`) (replacing a leftover there),
    // syncs it, renames it to `path` and syncs the directory: after a power
    // cut `path` is either absent or whole. Busy when something already has
    // the name `path`; the errors of writeFileDurably otherwise.
    virtual Status writeFileAtomically(const std::string& path, ByteView bytes) {
        return writeFileDurably(path, bytes);
    }
    // Renames `from` to `to`, which must be free (NotRegularFile otherwise),
    // and syncs the directory.
    virtual Status renameFile(const std::string& from, const std::string& to) {
        return Status::ioError("cannot rename " + from + " to " + to);
    }
    // Removes `path` (a missing file is fine) and syncs the directory.
    virtual Status removeFileDurably(const std::string& path) = 0;
    // Removes `path` without waiting for the removal to reach the disk.
    virtual Status removeFile(const std::string& path) = 0;

    // A holder of the lock on an existing file (see file_lock.h).
    virtual Result<std::unique_ptr<FileLock>> openLock(const std::string& path) = 0;

    // What names the file at `path` now (device and inode, or volume and file
    // index), equal to FileLock::identity() of a lock on that file; empty
    // when nothing is there or it cannot be told.
    virtual std::string identityOf(const std::string& /*path*/) { return {}; }
    // How many names (hard links) the file at `path` has; 1 when unknown.
    virtual std::uint64_t linkCount(const std::string& /*path*/) { return 1; }
    // The other names of the file at `path` in its own folder.
    virtual std::vector<std::string> otherNamesInFolder(const std::string& /*path*/) { return {}; }
};

// Where writeFileAtomically writes before the rename: "PATH.part".
std::string partialPathFor(const std::string& path);

// The real files of the operating system.
std::shared_ptr<FileSystem> osFileSystem();

}  // namespace jet
