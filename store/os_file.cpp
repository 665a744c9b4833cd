/*
 * Opens files as C stdio streams and sorts why an open failed into OpenFailure, which
 * statusOfOpenFailure turns into a Status naming the path. It also syncs, truncates, reads at an
 * offset and measures a stream. On Windows the type of the path is checked with std::filesystem
 * before _wfopen. On POSIX the descriptor is opened first, checked with fstat and only then handed
 * to stdio, so the check applies to the very file opened. A returned stream owns its descriptor.
 */
#include "os_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace jet {

#ifdef _WIN32

OpenedFile openRegularFile(const std::string& path, bool writable, bool followSymlink) {
    std::error_code ec;
    // The UTF-8 bytes of `path` are taken as a u8string, so the wide name given to _wfopen keeps
    // its non-ASCII characters.
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    const auto status =
        followSymlink ? std::filesystem::status(p, ec) : std::filesystem::symlink_status(p, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {nullptr, OpenFailure::Missing};
    if (status.type() != std::filesystem::file_type::regular) return {nullptr, OpenFailure::NotRegular};
    std::FILE* f = _wfopen(p.wstring().c_str(), writable ? L"r+b" : L"rb");
    // Every failure of _wfopen counts as a permission failure for the mode asked for.
    if (f == nullptr) return {nullptr, writable ? OpenFailure::ReadOnly : OpenFailure::Unreadable};
    return {f, OpenFailure::None};
}

OpenedFile createNewFile(const std::string& path) {
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // Anything already at the name, even a dangling symlink, counts as Exists.
    if (std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found)
        return {nullptr, OpenFailure::Exists};
    // The x flag makes the open fail rather than replace a file created since the check.
    std::FILE* f = _wfopen(p.wstring().c_str(), L"wb+x");
    if (f == nullptr) return {nullptr, OpenFailure::ReadOnlyFolder};
    return {f, OpenFailure::None};
}

#else

namespace {

// Maps errno from open: ELOOP is what O_NOFOLLOW gives on meeting a symlink, and EISDIR what
// opening a directory for writing gives; both count as not regular.
OpenFailure failureOf(int error, bool writable) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return OpenFailure::Missing;
        case ELOOP:
        case EISDIR:
        case ENXIO:
        case ENODEV:
            return OpenFailure::NotRegular;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return writable ? OpenFailure::ReadOnly : OpenFailure::Unreadable;
        default:
            return OpenFailure::Other;
    }
}

// Turns a descriptor opened with O_NONBLOCK into a blocking stdio stream.
OpenedFile streamOf(int fd, const char* mode) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return {nullptr, OpenFailure::Other};
    }
    std::FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        ::close(fd);
        return {nullptr, OpenFailure::Other};
    }
    // From here on, fclose of the stream also closes fd.
    return {f, OpenFailure::None};
}

}  // namespace

OpenedFile openRegularFile(const std::string& path, bool writable, bool followSymlink) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then refuses it.
    const int flags =
        (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followSymlink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return {nullptr, failureOf(errno, writable)};
    struct stat st {};
    // A directory opened read-only, a FIFO or a device is refused here, after the open, so the
    // test is of the file actually opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {nullptr, OpenFailure::NotRegular};
    }
    return streamOf(fd, writable ? "r+b" : "rb");
}

OpenedFile createNewFile(const std::string& path) {
    // O_EXCL with O_CREAT never follows a symlink, dangling or not.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) return {nullptr, OpenFailure::Exists};
        // Permission failures on creation belong to the folder, since the file itself does not
        // exist yet.
        if (error == EACCES || error == EPERM || error == EROFS)
            return {nullptr, OpenFailure::ReadOnlyFolder};
        return {nullptr, failureOf(error, true)};
    }
    // fdopen with w+ does not truncate; the file is new and empty in any case.
    return streamOf(fd, "w+b");
}

#endif

Status statusOfOpenFailure(OpenFailure failure, const std::string& path) {
    switch (failure) {
        case OpenFailure::None:
            return Status::ok();
        case OpenFailure::Missing:
            return Status::notFound(path + " does not exist");
        case OpenFailure::NotRegular:
            return Status::notRegularFile(path +
                                          " is not a regular file (a directory, FIFO, device or symlink)");
        case OpenFailure::ReadOnly:
            return Status::readOnlyFile(path + " may not be written");
        case OpenFailure::Unreadable:
            return Status::permissionDenied(path + " may not be read");
        case OpenFailure::ReadOnlyFolder:
            return Status::readOnlyFolder("no file may be created beside " + path + " in its folder");
        case OpenFailure::Exists:
            // Something in the way of a new file is reported as a not-regular file, not as
            // IOError.
            return Status::notRegularFile(path + " is in the way (an unexpected file, directory or symlink)");
        case OpenFailure::Other:
            break;
    }
    // Reached for Other and for any value outside the enum.
    return Status::ioError("cannot open " + path);
}

bool syncFile(std::FILE* file) {
    // Stdio's own buffer is flushed first, since the OS-level sync sees only what has reached the
    // descriptor.
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
#elif defined(__linux__)
    // The data and what is needed to read it back (the size), without waiting
    // for times of last change: on Linux that is enough, and much cheaper.
    return fdatasync(fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

bool truncateFile(std::FILE* file, std::uint64_t length) {
    // Flushed first so that buffered writes beyond the new length cannot reach the file after the
    // cut and lengthen it again.
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<__int64>(length)) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
#endif
}

bool readAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
#ifdef _WIN32
    // _fseeki64 and fseeko take 64-bit offsets, where fseek is limited to a long.
    if (_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) return false;
#else
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
    if (std::fread(out, 1, size, file) != size) {
        // A short read sets end-of-file or the error flag on the stream; clearing it keeps the
        // flag from affecting later calls.
        std::clearerr(file);
        return false;
    }
    return true;
}

// Leaves the stream positioned at its end; -1 when the seek fails.
std::int64_t fileSize(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(ftello(file));
#endif
}

}  // namespace jet
