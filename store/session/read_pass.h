// A reading pass over a database file: the shared lock held for its whole
// length, and the file seen as the last whole change left it, never half
// written. StoreSession reads this way, and so do jetdb's reading commands.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "database.h"
#include "file_lock.h"
#include "file_system.h"

namespace jet {

// Takes `lock` in `mode` and first rolls back a change that a writer which
// crashed left half done (taking the exclusive lock for that moment). With
// `checkPassword`, a file whose password does not match is left untouched,
// even by that rollback. Where the file or its folder cannot be written the
// rollback is not made and Ok returned: openCommittedState (journal.h) then
// reads the pages from before the change through the journal. A journal that
// does not belong to the file is set aside and its Corruption returned.
Status lockForReading(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                      LockMode mode, bool checkPassword, std::chrono::milliseconds timeout);

class ReadPass {
public:
    // Opens the file at the real path of `path` for one pass. The errors of
    // openLock, lockForReading and Database::open.
    static Result<std::unique_ptr<ReadPass>> begin(FileSystem& fs, const std::string& path,
                                                   std::string_view password,
                                                   std::chrono::milliseconds timeout = kDefaultLockTimeout);
    Database& database() { return *db_; }

private:
    ReadPass() = default;
    std::unique_ptr<FileLock> lock_;  // declared first: released after the database is closed
    std::unique_ptr<Database> db_;
};

}  // namespace jet
