/*
 * Opens a file only to lock a one-byte range past its data, and takes, changes or drops a shared
 * or exclusive lock there without waiting. Windows does this through LockFileEx, POSIX through
 * open-file-description fcntl locks. Two bytes are used: the lock byte at kLockOffset and the
 * pending byte right after it. It also names a file by device and inode, or by volume and file
 * index, so that locks and paths can be matched.
 */
#include "os_lock.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace jet::oslock {

namespace {
// Past the 2 GiB a Jet file can reach.
constexpr std::uint64_t kLockOffset = 0x80000000u;
constexpr std::uint64_t kLockLength = 1;
}  // namespace

#ifdef _WIN32

std::optional<Handle> open(const std::string& path) {
    const std::wstring wide = std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
    // Sharing all three kinds keeps the lock handle from blocking other opens, renames or removals
    // of the file.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    return Handle{reinterpret_cast<std::intptr_t>(h)};
}

void close(Handle handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle.value));
}

LockResult tryLock(Handle handle, LockMode mode, LockByte byte) {
    HANDLE h = reinterpret_cast<HANDLE>(handle.value);
    // The pending byte is the one right after the lock byte.
    const std::uint64_t offset = kLockOffset + (byte == LockByte::Pending ? 1 : 0);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // Windows cannot convert a lock in place: give up the old one first.
    UnlockFileEx(h, 0, static_cast<DWORD>(kLockLength), 0, &at);
    // None is complete once the old lock is released.
    if (mode == LockMode::None) return LockResult::Locked;
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (mode == LockMode::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (LockFileEx(h, flags, 0, static_cast<DWORD>(kLockLength), 0, &at) != 0) return LockResult::Locked;
    const DWORD error = GetLastError();
    // A lock held elsewhere is Busy; any other error is Failed.
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::Busy : LockResult::Failed;
}

std::string identity(Handle handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle.value), &info)) return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

std::string identityOfPath(const std::string& path) {
    const std::wstring wide = std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Access 0 only queries attributes, and FILE_FLAG_BACKUP_SEMANTICS also lets a directory be
    // opened.
    HANDLE h = CreateFileW(wide.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string id = identity(Handle{reinterpret_cast<std::intptr_t>(h)});
    CloseHandle(h);
    return id;
}

#else

std::optional<Handle> open(const std::string& path) {
    // O_NONBLOCK: a FIFO must not hold the open up; it is refused below.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A file that may not be written is opened read-only instead, so shared locks can still be
    // taken on it.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return Handle{fd};
}

void close(Handle handle) {
    ::close(static_cast<int>(handle.value));
}

LockResult tryLock(Handle handle, LockMode mode, LockByte byte) {
    struct flock request {};
    // None maps to F_UNLCK, which releases the byte. POSIX converts a held lock in place, without
    // the release Windows needs first.
    request.l_type = mode == LockMode::None ? F_UNLCK : (mode == LockMode::Shared ? F_RDLCK : F_WRLCK);
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(kLockOffset + (byte == LockByte::Pending ? 1 : 0));
    request.l_len = static_cast<off_t>(kLockLength);
    request.l_pid = 0;  // required for open-file-description locks
    for (;;) {
        // OFD locks belong to the open file description, so two handles in this process conflict
        // just as two processes would. F_OFD_SETLK never waits: a conflict is Busy, and a signal
        // only causes a retry.
        if (fcntl(static_cast<int>(handle.value), F_OFD_SETLK, &request) == 0) return LockResult::Locked;
        if (errno == EAGAIN || errno == EACCES) return LockResult::Busy;
        if (errno != EINTR) return LockResult::Failed;
    }
}

std::string identity(Handle handle) {
    struct stat st {};
    if (fstat(static_cast<int>(handle.value), &st) != 0) return {};
    // Device and inode are joined by a colon. identityOfPath builds the same string through stat,
    // which follows symlinks, so a path through a symlink matches the lock on its target.
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string identityOfPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

#endif

}  // namespace jet::oslock
