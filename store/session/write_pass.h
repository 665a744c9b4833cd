// One durable change of a database file, from lock to unlock:
//
//   1. take the exclusive lock (Busy when another program keeps the file
//      locked for longer than the timeout), and check that the path still
//      names the file locked: a file replaced (a backup renamed over it)
//      while the pass waited is not written through a lock on the old one
//      (Busy, nothing written); a file with more than one name is refused
//      (each name would have its own journal);
//   2. roll back an interrupted change a crashed writer left (journal.h);
//   3. open the file afresh for writing, inside a PageTransaction, so that
//      nothing read earlier can be stale and nothing is written yet;
//   4. let `change` compute every page it changes, in memory;
//   5. commit: journal, pages, sync, journal removed;
//   6. check that the path still names the file written (Busy otherwise:
//      the change is not in the file at that path);
//   7. give the lock back to the mode it had before.
//
// When `change` fails, or anything after it, the file is as it was and the
// error is returned. When the pass succeeds, the change is on disk, in the
// file at `path`.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "database.h"
#include "file_lock.h"
#include "file_system.h"

namespace jet {

// `db` reads through the transaction; `file` is the transaction to write to.
using ChangeFunction = std::function<Status(Database& db, PageFile& file)>;
// For a change that knows its table already: `file` only.
using PageChangeFunction = std::function<Status(PageFile& file)>;

struct WritePassResult {
    Status status;
    bool changed = false;  // pages were written to the file
};

// Busy when `path` no longer names the file `lock` is on (it was replaced
// since the lock was opened); Ok when that cannot be told.
Status checkLockedFileAtPath(FileSystem& fs, const FileLock& lock, const std::string& path);

WritePassResult runWritePass(FileSystem& fs, FileLock& lock, const std::string& path,
                             std::string_view password, const ChangeFunction& change,
                             std::chrono::milliseconds lockTimeout = kDefaultLockTimeout);

// The same without reading the catalog: step 3 checks only page 0 (a Jet 4
// file, pages not encrypted, the password accepted), so that adding or
// changing one row reads no more than that row's pages need.
WritePassResult runPageWritePass(FileSystem& fs, FileLock& lock, const std::string& path,
                                 std::string_view password, const PageChangeFunction& change,
                                 std::chrono::milliseconds lockTimeout = kDefaultLockTimeout);

}  // namespace jet
