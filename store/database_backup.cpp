#include "database_backup.h"

#include "file_lock.h"
#include "file_system.h"
#include "journal.h"
#include "os_directory.h"
#include "store_session.h"

#include <filesystem>
#include <system_error>

namespace jet {

namespace {

// The name a copy is written under until it is complete and checked.
std::string temporaryPathFor(const std::string& target) {
    return target + ".part";
}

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

// The whole file at `path` while the caller holds its lock.
Result<Bytes> readWholeFile(FileSystem& fs, const std::string& path) {
    auto bytes = fs.readFile(path);
    if (!bytes) return bytes.status();
    if (!*bytes) return Status::notFound(path);
    return std::move(**bytes);
}

// Writes `bytes` to `path` durably and checks that the file opens; returns
// its customer count. On failure nothing is left at `path`.
Result<int> writeCheckedFile(FileSystem& fs, ByteView bytes, const std::string& path,
                             const std::string& password) {
    Status written = fs.writeFileDurably(path, bytes);
    Result<int> customers = written ? countCustomers(path, password) : Result<int>(written);
    if (!customers) {
        (void)fs.removeFile(path);
        if (!written) return written;
        return Status::ioError("the copy " + path + " does not open: " + customers.status().toString());
    }
    return customers;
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

Result<int> copyDatabaseConsistently(const std::string& source, const std::string& target,
                                     const std::string& password) {
    if (exists(target)) return Status::invalidArgument(target + " exists already");
    std::shared_ptr<FileSystem> fs = osFileSystem();
    Bytes bytes;
    {
        // Connecting rolls back an interrupted change and checks the file and
        // its password; the session then keeps the shared lock, and our own
        // holder of the same lock makes that explicit for the copy.
        StoreSession session;
        if (!exists(source)) return Status::notFound(source);
        if (!session.connect(source, password)) return Status::corruption("cannot open " + source);
        auto lock = fs->openLock(source);
        if (!lock) return lock.status();
        if (Status s = (*lock)->set(LockMode::Shared, kDefaultLockTimeout); !s) return s;
        auto read = readWholeFile(*fs, source);
        (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
        session.disconnect();
        if (!read) return read.status();
        bytes = std::move(*read);
    }
    const std::string part = temporaryPathFor(target);
    Result<int> customers = writeCheckedFile(*fs, bytes, part, password);
    if (!customers) return customers;
    if (Status s = renameDurably(part, target); !s) {
        (void)fs->removeFile(part);
        return s;
    }
    return customers;
}

Status replaceDatabase(const std::string& backup, const std::string& target, const std::string& password) {
    std::shared_ptr<FileSystem> fs = osFileSystem();
    if (Result<int> checked = countCustomers(backup, password); !checked) return checked.status();
    auto read = readWholeFile(*fs, backup);
    if (!read) return read.status();

    auto lock = fs->openLock(target);
    if (!lock) return lock.status();
    if (Status s = (*lock)->set(LockMode::Exclusive, kDefaultLockTimeout); !s) return s;
    // A journal belongs to the file it was written for: laid over another
    // file's pages it would damage them.
    auto journal = fs->readFile(journalPathFor(target));
    if (!journal || *journal) {
        (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
        return journal ? Status::busy("an interrupted change of " + target + " is not rolled back yet")
                       : journal.status();
    }
    const std::string part = temporaryPathFor(target);
    Result<int> written = writeCheckedFile(*fs, *read, part, password);
    Status result = written ? renameDurably(part, target) : written.status();
    if (!result) (void)fs->removeFile(part);
    // Other connections of this process must not trust pages they read before.
    if (result) (*lock)->noteChange();
    (void)(*lock)->set(LockMode::None, kDefaultLockTimeout);
    return result;
}

}  // namespace jet
