// Everything a write pass does to files, behind one interface so that tests
// can swap the real files for simulated ones that fail the Nth write or sync,
// or lose what was never synced (faulty_file_system.h):
//
//   - the database file itself, as a PageFile;
//   - whole small files written and removed durably (the rollback journal);
//   - the lock that orders the passes of several programs (file_lock.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bytes.h"
#include "file_lock.h"
#include "page_file.h"
#include "status.h"

namespace jet {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // NotFound when the file does not exist; IOError when it cannot be opened
    // (for writing, when `writable`).
    virtual Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) = 0;
    // The whole content of a file; nullopt when there is no such file.
    virtual Result<std::optional<Bytes>> readFile(const std::string& path) = 0;
    // Creates `path` with `bytes`, syncs it and then the directory, so that
    // both the content and the name survive a power cut. Fails when anything
    // already has that name (a symlink is never followed): NotRegularFile;
    // ReadOnlyFolder when the folder may not be written.
    virtual Status writeFileDurably(const std::string& path, ByteView bytes) = 0;
    // Removes `path` (a missing file is fine) and syncs the directory.
    virtual Status removeFileDurably(const std::string& path) = 0;
    // Removes `path` without waiting for the removal to reach the disk.
    virtual Status removeFile(const std::string& path) = 0;

    // A holder of the lock on an existing file (see file_lock.h).
    virtual Result<std::unique_ptr<FileLock>> openLock(const std::string& path) = 0;
};

// The real files of the operating system.
std::shared_ptr<FileSystem> osFileSystem();

}  // namespace jet
