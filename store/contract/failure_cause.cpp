/*
 * Maps engine Status kinds to the causes a user is shown, and turns a cause into a short English
 * phrase, optionally followed by a detail on the same line.
 */
#include "failure_cause.h"

namespace jet {

// Unsupported and InvalidArgument both become Refused, and no Status kind maps to Unreachable,
// Changed or Duplicate, so this function never returns those three.
FailureCause failureCauseOf(const Status& status) {
    switch (status.kind()) {
        case Status::Kind::Ok:
            return FailureCause::None;
        case Status::Kind::NotFound:
            return FailureCause::Missing;
        case Status::Kind::Corruption:
            return FailureCause::Damaged;
        case Status::Kind::IOError:
            return FailureCause::IOError;
        case Status::Kind::WrongPassword:
            return FailureCause::WrongPassword;
        case Status::Kind::Unsupported:
        case Status::Kind::InvalidArgument:
            return FailureCause::Refused;
        case Status::Kind::Busy:
            return FailureCause::InUse;
        case Status::Kind::ReadOnlyFile:
            return FailureCause::ReadOnlyFile;
        case Status::Kind::ReadOnlyFolder:
            return FailureCause::ReadOnlyFolder;
        case Status::Kind::NotRegularFile:
            return FailureCause::NotRegularFile;
        case Status::Kind::NotDatabase:
            return FailureCause::NotDatabase;
        case Status::Kind::PermissionDenied:
            return FailureCause::PermissionDenied;
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Kind; it is
    // reported as an I/O error.
    return FailureCause::IOError;
}

// The switch gives each of the fifteen enumerators its own phrase.
const char* describeFailureCause(FailureCause cause) {
    switch (cause) {
        case FailureCause::None:
            return "no failure";
        case FailureCause::Missing:
            return "not found";
        case FailureCause::InUse:
            return "in use by another program";
        case FailureCause::ReadOnlyFile:
            return "the file is read-only";
        case FailureCause::ReadOnlyFolder:
            return "the folder is read-only";
        case FailureCause::NotRegularFile:
            return "not a regular file";
        case FailureCause::Damaged:
            return "the file is damaged";
        case FailureCause::NotDatabase:
            return "not a database";
        case FailureCause::WrongPassword:
            return "wrong database password";
        case FailureCause::Refused:
            return "refused";
        case FailureCause::IOError:
            return "input/output error";
        case FailureCause::PermissionDenied:
            return "permission denied";
        case FailureCause::Unreachable:
            return "the server cannot be reached";
        case FailureCause::Changed:
            return "changed by someone else since it was read";
        case FailureCause::Duplicate:
            return "already stored";
    }
    // The same fallback applies to a cause value outside the enumerators.
    return "unknown failure";
}

// InUse with the detail "lock held" gives "in use by another program: lock held"; an empty detail
// leaves the phrase alone.
std::string describeFailure(FailureCause cause, const std::string& detail) {
    std::string line = describeFailureCause(cause);
    if (!detail.empty()) line += ": " + detail;
    return line;
}

}  // namespace jet
