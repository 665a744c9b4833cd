// Locks that keep two programs from interleaving their passes over one file:
// shared while a pass reads, exclusive while it writes.
//
// Inside one process all holders of the same file share one operating-system
// lock, and the process holds the strongest mode any of them asks for. Holders
// of one process never wait for each other: the program runs one handler at a
// time on one thread, and a window may leave a row set (and its shared lock)
// open while another window of the same program saves. Were the holders
// independent, that save would wait for a lock its own process keeps and fail.
// Against other processes the rules are the usual ones.
//
// The holders also count the changes committed through them, so that a
// connection can tell that another one of this process has written since it
// last read, and drop what it cached.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "os_lock.h"
#include "status.h"

namespace jet {

// How long a pass waits for a lock before it fails.
inline constexpr std::chrono::milliseconds kDefaultLockTimeout{3000};

class FileLock {
public:
    virtual ~FileLock() = default;
    // Changes this holder's mode. Busy when another process keeps a
    // conflicting lock for longer than `timeout`; the holder keeps its old
    // mode then. Going to a weaker mode never fails. A writer that waits
    // keeps new readers out (os_lock.h) and, once it does, gives the readers
    // already inside another `timeout` to finish their passes.
    virtual Status set(LockMode mode, std::chrono::milliseconds timeout) = 0;
    virtual LockMode mode() const = 0;
    // Changes committed to the file by any holder in this process so far.
    virtual std::uint64_t changeCount() const = 0;
    virtual void noteChange() = 0;
    // How often a holder of this process let its shared lock go while it
    // waited to write (so that two upgrading processes do not wait for each
    // other): another process may have written then. A holder that never
    // lets go says 0.
    virtual std::uint64_t timesLetGo() const { return 0; }
    // The file this lock is on, as FileSystem::identityOf names it; empty
    // when unknown.
    virtual std::string identity() const { return {}; }
};

// A holder of the operating-system lock on the file at `path` (which must
// exist: NotFound otherwise). It starts unlocked.
Result<std::unique_ptr<FileLock>> openOsFileLock(const std::string& path);

// A holder that only coordinates with other holders of the same `key` in this
// process, for files that exist only in memory; `identity` is what identity()
// returns.
std::unique_ptr<FileLock> makeProcessLocalLock(const std::string& key, std::string identity = {});

}  // namespace jet
