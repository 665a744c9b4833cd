#include "database_backup.h"

#include "database.h"
#include "database_check.h"
#include "file_lock.h"
#include "file_system.h"
#include "journal.h"
#include "os_directory.h"
#include "store_session.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace jet {

namespace {

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Renames `from` to `to` (replacing it) and makes the new name durable.
Status renameDurably(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return Status::ioError("cannot rename " + from + " to " + to);
    if (!syncDirectoryOf(to)) return Status::ioError("cannot sync the directory of " + to);
    return Status::ok();
}

// The whole file at `path` while the caller holds its lock, in one read of
// the size it has (a database of some 40 MB is copied every day).
Result<Bytes> readWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return Status::notFound(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    Bytes bytes;
    bool ok = !ec;
    if (ok) {
        bytes.resize(size);
        ok = size == 0 || std::fread(bytes.data(), 1, size, f) == size;
        // A file that grew meanwhile would be a writer ignoring the lock.
        ok = ok && std::fgetc(f) == EOF;
    }
    std::fclose(f);
    if (!ok) return Status::ioError("cannot read " + path);
    return bytes;
}

// Whether the database at `path` opens with `password` and its customer
// table can be read. Reads the catalog and the table's definition, not its
// rows: a copy made under the lock holds the same pages as its source.
bool opensAsDatabase(const std::string& path, const std::string& password) {
    StoreSession session;
    const bool opened = session.connect(path, password) && session.openRows("tbcust where id=0");
    session.closeRows();
    session.disconnect();
    return opened;
}

// Writes `bytes` to `path` durably and checks that the file opens. On
// failure nothing is left at `path`.
Status writeCheckedFile(FileSystem& fs, ByteView bytes, const std::string& path,
                        const std::string& password) {
    // A piece left by an interrupted earlier copy is ours to replace.
    (void)fs.removeFile(path);
    if (Status written = fs.writeFileDurably(path, bytes); !written) {
        (void)fs.removeFile(path);
        return written;
    }
    if (!opensAsDatabase(path, password)) {
        (void)fs.removeFile(path);
        return Status::ioError("the copy " + path + " does not open");
    }
    return Status::ok();
}

// The whole file at `source` as the last committed change left it: read under
// its shared lock, so that a file another program is writing reads as Busy,
// after connecting, which rolls back an interrupted change (holders in this
// process share the lock) and checks the file and its password.
Result<Bytes> readCommittedFile(FileSystem& fs, const std::string& source, const std::string& password) {
    if (!exists(source)) return Status::notFound(source);
    auto lock = fs.openLock(source);
    if (!lock) return lock.status();
    if (Status s = (*lock)->set(LockMode::Shared, kDefaultLockTimeout); !s) return s;
    StoreSession session;
    if (!session.connect(source, password)) {
        (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
        return Status::corruption("cannot open " + source);
    }
    auto read = readWholeFile(source);
    (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
    session.disconnect();
    return read;
}

// What the full check finds in the copy at `path`, which no one else uses:
// a copy that does not open at all says so in one line.
std::vector<std::string> fullCheckProblems(const std::string& path, const std::string& password) {
    auto db = Database::open(path, password);
    if (!db) return {"the copy does not open: " + db.status().toString()};
    std::vector<std::string> problems = checkDatabase(**db);
    // The program reads its customers through the session: a copy it cannot
    // list them from is no backup, whatever the walk found.
    if (problems.empty() && !opensAsDatabase(path, password))
        problems.push_back("the customer table of the copy cannot be read");
    return problems;
}

}  // namespace

Result<int> countCustomers(const std::string& path, const std::string& password) {
    if (!exists(path)) return Status::notFound(path);
    StoreSession session;
    if (!session.connect(path, password)) return Status::corruption("cannot open " + path);
    const bool opened = session.openRows("tbcust");
    const int rows = opened ? session.rowCount() : -1;
    session.closeRows();
    session.disconnect();
    if (rows < 0) return Status::corruption("cannot read the customers of " + path);
    return rows;
}

Status copyDatabaseConsistently(const std::string& source, const std::string& target,
                                const std::string& password) {
    if (exists(target)) return Status::invalidArgument(target + " exists already");
    std::shared_ptr<FileSystem> fs = osFileSystem();
    auto bytes = readCommittedFile(*fs, source, password);
    if (!bytes) return bytes.status();
    const std::string part = partialCopyPathFor(target);
    if (Status s = writeCheckedFile(*fs, *bytes, part, password); !s) return s;
    if (Status s = renameDurably(part, target); !s) {
        (void)fs->removeFile(part);
        return s;
    }
    return Status::ok();
}

Result<CheckedCopy> copyAndCheckDatabase(const std::string& source, const std::string& target,
                                         const std::string& damagedTarget, const std::string& password) {
    for (const std::string& name : {target, damagedTarget})
        if (exists(name)) return Status::invalidArgument(name + " exists already");
    std::shared_ptr<FileSystem> fs = osFileSystem();
    auto bytes = readCommittedFile(*fs, source, password);
    if (!bytes) return bytes.status();
    // Written under the sound name's piece: the check decides where it goes.
    const std::string part = partialCopyPathFor(target);
    (void)fs->removeFile(part);
    if (Status written = fs->writeFileDurably(part, *bytes); !written) {
        (void)fs->removeFile(part);
        return written;
    }
    CheckedCopy copy;
    copy.problems = fullCheckProblems(part, password);
    copy.sound = copy.problems.empty();
    if (Status s = renameDurably(part, copy.sound ? target : damagedTarget); !s) {
        (void)fs->removeFile(part);
        return s;
    }
    return copy;
}

std::string partialCopyPathFor(const std::string& target) {
    return target + ".part";
}

Status removeInterruptedReplacement(const std::string& target) {
    const std::string part = partialCopyPathFor(target);
    if (!exists(part)) return Status::ok();
    std::shared_ptr<FileSystem> fs = osFileSystem();
    if (!exists(target)) return fs->removeFile(part);
    auto lock = fs->openLock(target);
    if (!lock) return lock.status();
    if (Status s = (*lock)->set(LockMode::Exclusive, std::chrono::milliseconds(200)); !s) return s;
    Status removed = fs->removeFile(part);
    (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
    if (!removed) return removed;
    return exists(part) ? Status::ioError("cannot remove " + part) : Status::ok();
}

Status replaceDatabase(const std::string& backup, const std::string& target, const std::string& password) {
    std::shared_ptr<FileSystem> fs = osFileSystem();
    if (!opensAsDatabase(backup, password)) return Status::corruption(backup + " does not open");
    auto read = readWholeFile(backup);
    if (!read) return read.status();

    auto lock = fs->openLock(target);
    if (!lock) return lock.status();
    if (Status s = (*lock)->set(LockMode::Exclusive, kDefaultLockTimeout); !s) return s;
    // A journal belongs to the file it was written for: laid over another
    // file's pages it would damage them.
    auto journal = fs->openReadable(journalPathFor(target));
    if (!journal || *journal) {
        (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
        return journal ? Status::busy("an interrupted change of " + target + " is not rolled back yet")
                       : journal.status();
    }
    const std::string part = partialCopyPathFor(target);
    Status written = writeCheckedFile(*fs, *read, part, password);
    Status result = written ? renameDurably(part, target) : written;
    if (!result) (void)fs->removeFile(part);
    // Other connections of this process must not trust pages they read before.
    if (result) (*lock)->noteChange();
    (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
    return result;
}

}  // namespace jet
