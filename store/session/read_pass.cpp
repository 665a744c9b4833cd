/*
 * Puts a reader under the file lock after first undoing any half-finished change, then opens the
 * database as the last whole change left it. lockForReading takes the requested lock, looks for a
 * journal, and can check the password against page 0. It then rolls back under a brief exclusive
 * lock before returning to the requested mode. ReadPass::begin resolves the real path, keeps the
 * lock for the whole pass, and only then opens the committed state.
 */
#include "read_pass.h"

#include "header.h"
#include "journal.h"
#include "text_codec.h"
#include "write_pass.h"

namespace jet {

Status lockForReading(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                      LockMode mode, bool checkPassword, std::chrono::milliseconds timeout) {
    if (Status s = lock.set(mode, timeout); !s) return s;
    auto journal = fs.openReadable(journalPathFor(path));
    // An open that succeeds with no file means no journal exists, so nothing is left to roll back.
    if (journal && !*journal) return Status::ok();
    if (journal) journal->reset();  // closed: recovery opens it again
    if (checkPassword) {
        auto file = fs.openPageFile(path, false);
        if (!file) return file.status();
        Bytes page0;
        if (Status s = (*file)->readPage(0, page0); !s) return s;
        auto header = readHeader(page0);
        if (!header) return header.status();
        if (!passwordAccepted(*header, utf8ToUtf16(password))) return Status::wrongPassword("wrong password");
    }
    // Failures are kept in `recovered` rather than returned, so that the lock always goes back to
    // `mode` below.
    Status recovered = lock.set(LockMode::Exclusive, timeout);
    // Never roll back through a lock on a file since replaced at the path.
    if (recovered) recovered = checkLockedFileAtPath(fs, lock, path);
    if (recovered) {
        auto r = recoverDatabase(fs, path);
        recovered = r.status();
        if (r && *r == Recovery::RolledBack) lock.noteChange();
    }
    (void)lock.set(mode, timeout);
    const Status::Kind kind = recovered.kind();
    if (kind == Status::Kind::ReadOnlyFile || kind == Status::Kind::ReadOnlyFolder) return Status::ok();
    return recovered;
}

Result<std::unique_ptr<ReadPass>> ReadPass::begin(FileSystem& fs, const std::string& path,
                                                  std::string_view password,
                                                  std::chrono::milliseconds timeout) {
    const std::string real = fs.realPath(path);
    auto lock = fs.openLock(real);
    if (!lock) return lock.status();
    std::unique_ptr<ReadPass> pass(new ReadPass());
    pass->lock_ = std::move(*lock);
    if (Status s = lockForReading(fs, *pass->lock_, real, password, LockMode::Shared, true, timeout); !s)
        return s;
    auto file = openCommittedState(fs, real);
    if (!file) return file.status();
    auto db = Database::open(std::move(*file), password);
    if (!db) return db.status();
    pass->db_ = std::move(*db);
    return pass;
}

}  // namespace jet
