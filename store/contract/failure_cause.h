// Why an operation of the store failed, in the terms a user can act on.
// StoreSession keeps the cause of its last failure (store_session.h); jetdb
// prints the same causes. Engine code returns a Status; failureCauseOf maps
// its kind to a cause in one place.
#pragma once

#include <string>

#include "status.h"

namespace jet {

enum class FailureCause {
    None,            // the last operation succeeded
    Missing,         // no such file (or the row is gone)
    InUse,           // another program holds the file's lock
    ReadOnlyFile,    // the file cannot be written
    ReadOnlyFolder,  // the folder cannot be written (the journal lives there)
    NotRegularFile,  // a directory, FIFO, device or a symlink where a file must be
    Damaged,         // the file's structures are inconsistent (a write then wrote nothing)
    NotDatabase,     // not a Jet 4 file this engine reads
    WrongPassword,   // the database password does not match
    Refused,         // the store does not take the value, text or statement
    IOError,         // the operating system failed a read, write or sync
    PermissionDenied,  // a file the pass must read (the journal) may not be read
    Unreachable,     // the database server cannot be reached (refused, unknown host, timed out, lost)
    Changed,         // the row was changed by someone else since it was read
    Duplicate,       // the table already holds this customer for this account
};

FailureCause failureCauseOf(const Status& status);

// A short English phrase for the cause ("in use by another program").
const char* describeFailureCause(FailureCause cause);

// The phrase and the detail, for one line of output:
// "in use by another program: the exclusive lock ...".
std::string describeFailure(FailureCause cause, const std::string& detail);

}  // namespace jet
