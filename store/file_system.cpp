/*
 * Maps the FileSystem calls onto the real disk, using the standard library and the os_file and
 * os_directory helpers. osFileSystem hands every caller one shared instance. Durable writes and
 * removals sync the directory as well. A plain removal does not sync anything.
 */
#include "file_system.h"

#include <cstdio>
#include <filesystem>

#include "os_directory.h"
#include "os_file.h"

namespace jet {

namespace {

class OsFileSystem final : public FileSystem {
public:
    Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) override {
        return jet::openPageFile(path, writable);
    }

    Result<std::optional<Bytes>> readFile(const std::string& path) override {
        std::error_code ec;
        // A missing file is success with an empty optional; only a failed existence check is an
        // error.
        if (!std::filesystem::exists(path, ec)) {
            if (ec) return Status::ioError("cannot look for " + path);
            return std::optional<Bytes>{};
        }
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return Status::ioError("cannot open " + path);
        Bytes out;
        std::uint8_t buffer[1 << 15];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) return Status::ioError("cannot read " + path);
        return std::optional<Bytes>{std::move(out)};
    }

    Status writeFileDurably(const std::string& path, ByteView bytes) override {
        const OpenedFile created = createNewFile(path);
        if (created.file == nullptr) return statusOfOpenFailure(created.failure, path);
        std::FILE* f = created.file;
        // For an empty payload fwrite is skipped, so an empty file still counts as written.
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        const bool synced = written && syncFile(f);
        // The file is closed on every path, and a failed close fails the write too.
        const bool closed = std::fclose(f) == 0;
        if (!written || !synced || !closed) return Status::ioError("cannot write " + path);
        // The directory sync makes the new name itself survive a power cut.
        if (!syncDirectoryOf(path)) return Status::ioError("cannot sync the directory of " + path);
        return Status::ok();
    }

    Status removeFile(const std::string& path) override {
        std::error_code ec;
        // A path that does not exist is not an error for std::filesystem::remove, so removing a
        // missing file succeeds.
        std::filesystem::remove(path, ec);
        if (ec) return Status::ioError("cannot remove " + path);
        return Status::ok();
    }

    Status removeFileDurably(const std::string& path) override {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (ec) return Status::ioError("cannot remove " + path);
        if (!syncDirectoryOf(path)) return Status::ioError("cannot sync the directory of " + path);
        return Status::ok();
    }

    Result<std::unique_ptr<FileLock>> openLock(const std::string& path) override {
        return openOsFileLock(path);
    }
};

}  // namespace

std::shared_ptr<FileSystem> osFileSystem() {
    // A function-local static is built once, with thread-safe initialization, and every caller
    // shares that instance.
    static const std::shared_ptr<FileSystem> instance = std::make_shared<OsFileSystem>();
    return instance;
}

}  // namespace jet
