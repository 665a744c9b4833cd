/*
 * Implements the file-system interface on the real disk by passing work to os_file, os_directory
 * and os_lock, and adds the naming rules a write pass needs. Small files are created through
 * createNewFile and synced, then made durable by syncing their directory. Atomic writes go through
 * the ".part" name and a rename. Readable files wrap a stdio stream whose size is fixed when it is
 * opened, and locks come from openOsFileLock. One shared instance serves every caller through
 * osFileSystem().
 */
#include "file_system.h"

#include <cstdio>
#include <filesystem>

#include "os_directory.h"
#include "os_file.h"
#include "os_lock.h"

namespace jet {

namespace {

// Owns the stream it is given and closes it when destroyed. The size is read once at open, so
// reads past that size are refused even if the file grows later.
class StdioReadableFile final : public ReadableFile {
public:
    StdioReadableFile(std::FILE* file, std::uint64_t size, std::string path)
        : file_(file), size_(size), path_(std::move(path)) {}
    ~StdioReadableFile() override { std::fclose(file_); }
    std::uint64_t size() const override { return size_; }
    Status readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
        // Bounds are checked before the read, and offset is tested first so that size_ - offset
        // cannot wrap: with size_ 100, offset 90 and size 20, 20 > 10 fails without touching the
        // file.
        if (offset > size_ || size > size_ - offset || !jet::readAt(file_, offset, out, size))
            return Status::corruption("short read of " + path_);
        return Status::ok();
    }

private:
    std::FILE* file_;
    std::uint64_t size_;
    std::string path_;
};

// A folder that may not be written keeps its files: say so, not just "cannot".
Status removalFailure(const std::string& path, std::error_code ec) {
    // Permission and read-only-filesystem codes become ReadOnlyFolder; any other code becomes
    // IOError with the system's message.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system)
        return Status::readOnlyFolder("the folder of " + path +
                                      " may not be written, so it cannot be removed");
    return Status::ioError("cannot remove " + path + ": " + ec.message());
}

// Creates `path` with `bytes` and syncs it (not its directory).
Status writeSynced(const std::string& path, ByteView bytes) {
    const OpenedFile created = createNewFile(path);
    if (created.file == nullptr) return statusOfOpenFailure(created.failure, path);
    std::FILE* f = created.file;
    // An empty payload skips fwrite. The sync runs only after a full write, and fclose runs in
    // every case, so the stream is never left open.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool synced = written && syncFile(f);
    const bool closed = std::fclose(f) == 0;
    // On failure the partly written file stays behind; writeFileAtomically removes its own.
    if (!written || !synced || !closed) return Status::ioError("cannot write " + path);
    return Status::ok();
}

class OsFileSystem final : public FileSystem {
public:
    Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) override {
        return jet::openPageFile(path, writable);
    }

    Result<std::unique_ptr<ReadableFile>> openReadable(const std::string& path) override {
        // With followSymlink false, a symlink at path is refused as NotRegular rather than read
        // through.
        const OpenedFile opened = openRegularFile(path, false, false);
        if (opened.file == nullptr) {
            // A missing file is a success carrying a null pointer, so callers can tell absence
            // from failure.
            if (opened.failure == OpenFailure::Missing) return std::unique_ptr<ReadableFile>();
            return statusOfOpenFailure(opened.failure, path);
        }
        const std::int64_t size = fileSize(opened.file);
        // The stream is closed here because no wrapper owns it yet.
        if (size < 0) {
            std::fclose(opened.file);
            return Status::ioError("cannot tell the size of " + path);
        }
        return std::unique_ptr<ReadableFile>(
            std::make_unique<StdioReadableFile>(opened.file, static_cast<std::uint64_t>(size), path));
    }

    Result<std::string> moveAside(const std::string& path) override {
        // Tries .foreign-1 up to .foreign-999 in order and takes the first free name: with -1 and
        // -2 taken, it returns PATH.foreign-3.
        for (int n = 1; n < 1000; ++n) {
            const std::string aside = path + ".foreign-" + std::to_string(n);
            std::error_code ec;
            // symlink_status makes a dangling symlink count as a taken name.
            if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found)
                continue;
            std::filesystem::rename(path, aside, ec);
            if (ec) return Status::ioError("cannot rename " + path + " aside: " + ec.message());
            // The aside name is in the same directory as path, so syncing that directory makes the
            // new name durable.
            if (!syncDirectoryOf(path)) return Status::ioError("cannot sync the directory of " + path);
            return aside;
        }
        return Status::ioError("no free name to set " + path + " aside");
    }

    std::string realPath(const std::string& path) override {
        std::error_code ec;
        const auto resolved = std::filesystem::canonical(path, ec);
        // canonical fails on a missing file, so the path comes back unchanged.
        return ec ? path : resolved.string();
    }

    Status writeFileDurably(const std::string& path, ByteView bytes) override {
        if (Status s = writeSynced(path, bytes); !s) return s;
        if (!syncDirectoryOf(path)) return Status::ioError("cannot sync the directory of " + path);
        return Status::ok();
    }

    Status writeFileAtomically(const std::string& path, ByteView bytes) override {
        const std::string part = partialPathFor(path);
        std::error_code ec;
        std::filesystem::remove(part, ec);  // a leftover of a pass that died: never whole
        // This is checked after the leftover is gone: a file at path itself means another pass got
        // there, which is Busy rather than overwritten.
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
            return Status::busy("another program is changing the file: " + path + " is there");
        // The partial file is synced before the rename, so once path appears its content is whole.
        // Any failure removes the partial file.
        if (Status s = writeSynced(part, bytes); !s) {
            std::filesystem::remove(part, ec);
            return s;
        }
        std::filesystem::rename(part, path, ec);
        if (ec) {
            std::filesystem::remove(part, ec);
            return Status::ioError("cannot rename " + part + ": " + ec.message());
        }
        if (!syncDirectoryOf(path)) return Status::ioError("cannot sync the directory of " + path);
        return Status::ok();
    }

    Status renameFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        // Checking first keeps the rename from replacing an existing entry, which
        // std::filesystem::rename would do on POSIX.
        if (std::filesystem::symlink_status(to, ec).type() != std::filesystem::file_type::not_found)
            return Status::notRegularFile(to + " is in the way");
        std::filesystem::rename(from, to, ec);
        if (ec) return Status::ioError("cannot rename " + from + " to " + to + ": " + ec.message());
        // Only the directory of to is synced.
        if (!syncDirectoryOf(to)) return Status::ioError("cannot sync the directory of " + to);
        return Status::ok();
    }

    std::string identityOf(const std::string& path) override {
        return oslock::identityOfPath(path);
    }

    std::uint64_t linkCount(const std::string& path) override {
        std::error_code ec;
        const auto count = std::filesystem::hard_link_count(path, ec);
        // A failed query or a count of zero is reported as 1, the interface's default.
        return ec || count == 0 ? 1 : static_cast<std::uint64_t>(count);
    }

    std::vector<std::string> otherNamesInFolder(const std::string& path) override {
        std::vector<std::string> names;
        // Files are matched by identity, not by name. With no identity for path nothing can match,
        // so the list is empty.
        const std::string self = identityOf(path);
        if (self.empty()) return names;
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        const std::filesystem::path name = std::filesystem::path(path).filename();
        // A bare file name has an empty parent, so the current directory is scanned. An iteration
        // error ends the scan and keeps the names found so far.
        for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            // The entry with path's own name is skipped. Both is_regular_file and identityOf
            // follow symlinks, so a symlink to the same file is listed too.
            if (it->path().filename() == name || !it->is_regular_file(ec)) continue;
            if (identityOf(it->path().string()) == self) names.push_back(it->path().string());
        }
        return names;
    }

    Status removeFile(const std::string& path) override {
        std::error_code ec;
        // remove reports no error for a missing file, so that case returns ok.
        std::filesystem::remove(path, ec);
        if (ec) return removalFailure(path, ec);
        return Status::ok();
    }

    Status removeFileDurably(const std::string& path) override {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return removalFailure(path, ec);
        if (!syncDirectoryOf(path)) return Status::ioError("cannot sync the directory of " + path);
        return Status::ok();
    }

    Result<std::unique_ptr<FileLock>> openLock(const std::string& path) override {
        return openOsFileLock(path);
    }
};

}  // namespace

std::string partialPathFor(const std::string& path) {
    return path + ".part";
}

std::shared_ptr<FileSystem> osFileSystem() {
    // A function-local static is built once, even under concurrent first calls, and every caller
    // shares that one instance.
    static const std::shared_ptr<FileSystem> instance = std::make_shared<OsFileSystem>();
    return instance;
}

}  // namespace jet
