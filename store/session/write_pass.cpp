#include "write_pass.h"

#include "header.h"
#include "journal.h"
#include "page_transaction.h"
#include "text_codec.h"

namespace jet {

namespace {

// What Database::open checks before it reads the catalog.
Status checkHeader(PageFile& file, std::string_view password) {
    if (file.sizeInBytes() < kPageSize || file.sizeInBytes() % kPageSize != 0)
        return Status::corruption("file size is not a whole number of pages");
    Bytes page0;
    if (Status s = file.readPage(0, page0); !s) return s;
    auto info = readHeader(page0);
    if (!info) return info.status();
    if (info->databaseKey != 0) return Status::notDatabase("its pages are RC4-encrypted");
    if (!passwordAccepted(*info, utf8ToUtf16(password)))
        return Status::wrongPassword("wrong database password");
    return Status::ok();
}

// `touched` tells whether the file may differ from what other connections of
// this process cached, even when the pass failed.
WritePassResult runLocked(FileSystem& fs, const std::string& path, std::string_view password,
                          const ChangeFunction* change, const PageChangeFunction* pageChange, bool& touched) {
    auto recovered = recoverDatabase(fs, path);
    if (!recovered) return {recovered.status()};
    touched = *recovered == Recovery::RolledBack;
    auto base = fs.openPageFile(path, true);
    if (!base) return {base.status()};
    auto owned = std::make_unique<PageTransaction>(std::move(*base));
    PageTransaction& transaction = *owned;
    std::unique_ptr<Database> db;
    if (change != nullptr) {
        auto opened = Database::open(std::move(owned), password);
        if (!opened) return {opened.status()};
        db = std::move(*opened);
        if (Status s = (*change)(*db, transaction); !s) return {s};
    } else {
        if (Status s = checkHeader(transaction, password); !s) return {s};
        if (Status s = (*pageChange)(transaction); !s) return {s};
    }
    if (!transaction.hasChanges()) return {Status::ok()};
    touched = true;
    if (Status s = transaction.commit(fs, journalPathFor(path)); !s) return {s};
    return {Status::ok(), true};
}

// Each name of a file would get its own journal, and a pass through one
// name would never find the journal of a pass cut off through another.
Status refuseSecondNames(FileSystem& fs, const std::string& path) {
    const std::uint64_t names = fs.linkCount(path);
    if (names <= 1) return Status::ok();
    return Status::unsupported("the file has " + std::to_string(names) + " names: open it by one name");
}

WritePassResult runPass(FileSystem& fs, FileLock& lock, const std::string& path, std::string_view password,
                        const ChangeFunction* change, const PageChangeFunction* pageChange,
                        std::chrono::milliseconds lockTimeout) {
    const LockMode before = lock.mode();
    if (Status s = lock.set(LockMode::Exclusive, lockTimeout); !s) return {s};
    bool touched = false;
    WritePassResult result;
    if (Status s = checkLockedFileAtPath(fs, lock, path); !s) {
        result = {s};
    } else if (Status named = refuseSecondNames(fs, path); !named) {
        result = {named};
    } else {
        result = runLocked(fs, path, password, change, pageChange, touched);
        // Written into a file that no longer has the name: not saved.
        if (result.changed)
            if (Status s = checkLockedFileAtPath(fs, lock, path); !s)
                result = {Status::busy("the file was replaced by another program while the change was "
                                       "written; the change is not in " +
                                       path),
                          false};
    }
    if (touched) lock.noteChange();
    (void)lock.set(before, lockTimeout);
    // Damage found before the commit: the file is byte for byte as it was.
    if (result.status.kind() == Status::Kind::Corruption && !touched)
        result.status = Status::corruption(result.status.message() + "; nothing was written");
    return result;
}

}  // namespace

Status checkLockedFileAtPath(FileSystem& fs, const FileLock& lock, const std::string& path) {
    const std::string locked = lock.identity();
    const std::string now = fs.identityOf(path);
    // Cannot be told (or gone: opening it says so).
    if (locked.empty() || now.empty()) return Status::ok();
    if (now != locked)
        return Status::busy("the file was replaced by another program while this pass waited for it; "
                            "nothing was written");
    return Status::ok();
}

WritePassResult runWritePass(FileSystem& fs, FileLock& lock, const std::string& path,
                             std::string_view password, const ChangeFunction& change,
                             std::chrono::milliseconds lockTimeout) {
    return runPass(fs, lock, path, password, &change, nullptr, lockTimeout);
}

WritePassResult runPageWritePass(FileSystem& fs, FileLock& lock, const std::string& path,
                                 std::string_view password, const PageChangeFunction& change,
                                 std::chrono::milliseconds lockTimeout) {
    return runPass(fs, lock, path, password, nullptr, &change, lockTimeout);
}

}  // namespace jet
