// Whole-file copies of a database: the daily backup and its restore.
//
// A copy is taken while the file's shared lock is held (file_lock.h), after
// any interrupted change has been rolled back, so it holds the file as one
// committed state and never half of a change another pass is writing. Copies
// are first written under a temporary name beside their target and renamed
// into place only once complete, synced and opened successfully: a target
// name never holds a partial file. A backup is also walked by the full check
// before it gets its name, and one that fails it gets a name of its own.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace jet {

// Copies the database at `source` to `target` (which must not exist yet, so
// no earlier backup is ever replaced). NotFound/Corruption/WrongPassword when `source` does not open with
// `password`; Busy when another program holds its lock; IOError when the copy
// cannot be written or does not open. On failure nothing is left at `target`.
// `source` is never written, except that connecting may finish the rollback
// of an interrupted change, as every connection does.
Status copyDatabaseConsistently(const std::string& source, const std::string& target,
                                const std::string& password);

// A backup copy that was walked by the full check (database_check.h).
struct CheckedCopy {
    bool sound = false;
    std::vector<std::string> problems;  // what the check found; empty when sound
};

// Copies like copyDatabaseConsistently, then walks the copy with the full
// check. A copy that passes is put at `target`; one that does not (a damaged
// file copies as damaged) at `damagedTarget` instead, so that it is never
// taken for a good backup. Neither name may exist yet (InvalidArgument). The
// failures of copyDatabaseConsistently; on failure nothing is left at
// either name.
Result<CheckedCopy> copyAndCheckDatabase(const std::string& source, const std::string& target,
                                         const std::string& damagedTarget, const std::string& password);

// The name a copy to `target` is written under until it is complete. A file
// of that name that no copy is writing is the piece of an interrupted one.
std::string partialCopyPathFor(const std::string& target);

// Removes the piece a replaceDatabase killed midway left beside `target`
// (some 40 MB), under the target's exclusive lock, so that a restore another
// program is running keeps its own. Ok when no piece is left; Busy when the
// lock could not be had; IOError when the piece cannot be removed.
Status removeInterruptedReplacement(const std::string& target);

// Customers in the database at `path`, or why it does not open. Never writes.
Result<int> countCustomers(const std::string& path, const std::string& password);

// Puts the content of `backup` in place of the database at `target`, under
// the target's exclusive lock. The backup must open with `password`
// (otherwise nothing is touched), and `target` must have no pending rollback
// journal (Busy then: a connection must finish it first). The replacement is
// one rename: after a crash `target` holds either the old or the new file.
Status replaceDatabase(const std::string& backup, const std::string& target, const std::string& password);

}  // namespace jet
