/*
 * Wraps the operating-system calls for opening, creating, syncing, truncating and positioned
 * reading of stdio streams, with one branch for Windows and one for POSIX. On POSIX a file is
 * opened as a descriptor with O_NONBLOCK, checked with fstat to be regular, then turned into a
 * blocking stream. Failed opens are sorted from errno into OpenFailure values, which
 * statusOfOpenFailure turns into a Status. On Windows the type is checked by path before _wfopen.
 * Every returned stream belongs to the caller.
 */
#include "os_file.h"

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include <cerrno>
#endif

namespace jet {

#ifdef _WIN32

OpenedFile openRegularFile(const std::string& path, bool writable, bool followSymlink) {
    std::error_code ec;
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    // The type is read from the path before the open, with symlink_status when symlinks are not
    // followed, so a symlink itself is refused as NotRegular.
    const auto status =
        followSymlink ? std::filesystem::status(p, ec) : std::filesystem::symlink_status(p, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {nullptr, OpenFailure::Missing};
    if (status.type() != std::filesystem::file_type::regular) return {nullptr, OpenFailure::NotRegular};
    std::FILE* f = _wfopen(p.wstring().c_str(), writable ? L"r+b" : L"rb");
    // Any open failure here is counted as a permission failure, split by the requested access.
    if (f == nullptr) return {nullptr, writable ? OpenFailure::ReadOnly : OpenFailure::Unreadable};
    return {f, OpenFailure::None};
}

OpenedFile createNewFile(const std::string& path) {
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    // symlink_status makes a dangling symlink count as taken.
    if (std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found)
        return {nullptr, OpenFailure::Exists};
    // The x mode makes _wfopen fail when the file exists; any failure is reported as
    // ReadOnlyFolder.
    std::FILE* f = _wfopen(p.wstring().c_str(), L"wb+x");
    if (f == nullptr) return {nullptr, OpenFailure::ReadOnlyFolder};
    return {f, OpenFailure::None};
}

#else

namespace {

// ENOTDIR, a non-directory on the way, counts as Missing. ELOOP, which O_NOFOLLOW gives on a
// symlink, counts as NotRegular, and so do ENXIO and ENODEV from devices. Permission errors are
// split by the requested access.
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
    // O_NONBLOCK is cleared so that later reads and writes on the stream wait as usual. On any
    // failure the descriptor is closed here; on success the stream owns it.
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
        // EEXIST covers any entry of that name. Permission errors name the folder, since creating
        // a file needs write access there.
        if (error == EEXIST) return {nullptr, OpenFailure::Exists};
        if (error == EACCES || error == EPERM || error == EROFS)
            return {nullptr, OpenFailure::ReadOnlyFolder};
        return {nullptr, failureOf(error, true)};
    }
    return streamOf(fd, "w+b");
}

#endif

// Exists is reported as NotRegularFile. Other, and any value outside the enum, fall through to
// IOError.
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
            return Status::notRegularFile(path + " is in the way (an unexpected file, directory or symlink)");
        case OpenFailure::Other:
            break;
    }
    return Status::ioError("cannot open " + path);
}

bool syncFile(std::FILE* file) {
    // The stdio buffer is flushed first; otherwise the sync would miss bytes still held in the
    // process.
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
    // Flushing first makes buffered writes reach the file before the cut instead of after it,
    // where they could lengthen the file again.
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<__int64>(length)) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
#endif
}

bool readAt(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
#ifdef _WIN32
    if (_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) return false;
#else
    // This moves the stream position, unlike the POSIX readAtInto.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
    if (std::fread(out, 1, size, file) != size) {
        // clearerr drops the end-of-file or error flag so the next call on the stream is not
        // affected.
        std::clearerr(file);
        return false;
    }
    return true;
}

std::int64_t readAtInto(std::FILE* file, std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers) {
#ifdef _WIN32
    // Without a positioned vector read, Windows seeks and reads each buffer in turn. A short read
    // returns the count so far at the end of the file, and -1 on an error.
    if (_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) return -1;
    std::int64_t total = 0;
    for (const auto buffer : buffers) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        total += static_cast<std::int64_t>(n);
        if (n != buffer.size()) {
            const bool failed = std::ferror(file) != 0;
            std::clearerr(file);
            return failed ? -1 : total;
        }
    }
    return total;
#else
    const int fd = fileno(file);
    std::int64_t total = 0;
    // The iovec copies are what get advanced below; the caller's spans are left as given.
    std::vector<iovec> vectors;
    vectors.reserve(buffers.size());
    for (const auto buffer : buffers) vectors.push_back({buffer.data(), buffer.size()});
    std::size_t next = 0;
    while (next < vectors.size()) {
        // At most IOV_MAX buffers go into one call; later rounds take the rest.
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        // preadv reads at an explicit offset, so the stream position is untouched. A call
        // interrupted by a signal is retried.
        const ssize_t n = preadv(fd, vectors.data() + next, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;  // the end of the file
        total += n;
        offset += static_cast<std::uint64_t>(n);
        // Step over what was read; a partly filled buffer gets the rest next.
        auto left = static_cast<std::size_t>(n);
        while (next < vectors.size() && left >= vectors[next].iov_len) left -= vectors[next++].iov_len;
        if (left > 0) {
            vectors[next].iov_base = static_cast<std::uint8_t*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return total;
#endif
}

std::int64_t fileSize(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
#else
    // Seeking to the end moves the stream position; readAt seeks before it reads, so it is not
    // affected.
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(ftello(file));
#endif
}

}  // namespace jet
