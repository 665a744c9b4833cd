/*
 * Implements PageFile in three ways. StdioPageFile works over a C stdio stream opened by the
 * os_file helpers, MemoryPageFile over a byte vector, and FaultyPageFile wraps any other PageFile
 * and fails one planned call, chosen by its count. openPageFile and createPageFile return the
 * stdio kind, which owns its stream from construction to destruction and keeps its own count of
 * the file's size. That count is refreshed from the file only at construction and when a read
 * reaches past it, and the stdio kind's own writes keep it up to date. A write through the stream
 * marks it unflushed, and the next batched read flushes it first; the base readPages serves the
 * kinds that do not batch reads.
 */
#include "page_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "os_file.h"

namespace jet {

namespace {

// Shared by both writing kinds, so that a short or oversized buffer is refused before anything
// touches the file.
Status badPageSize() {
    return Status::invalidArgument("a page write must be exactly one page");
}

class StdioPageFile final : public PageFile {
public:
    // Reads the file's length once here; later writes through this object keep size_ up to date
    // themselves.
    StdioPageFile(std::FILE* f, bool writable, std::string path)
        : file_(f), writable_(writable), path_(std::move(path)) {
        refreshSize();
    }
    ~StdioPageFile() override { std::fclose(file_); }

    // Goes through the batched path with a span of one buffer, so both read paths share the same
    // bounds and short-read checks.
    Status readPage(std::uint32_t page, Bytes& out) override {
        Bytes* one[] = {&out};
        return readPages(page, one);
    }

    // One positioned read for all the pages: a scan costs one system call
    // per run of pages, not a seek and a read per page.
    Status readPages(std::uint32_t first, std::span<Bytes* const> out) override {
        // Computed in 64 bits so that a run near the top page number cannot wrap: first =
        // 4294967295 with two pages gives end = 4294967297, which is past any pageCount().
        const std::uint64_t end = static_cast<std::uint64_t>(first) + out.size();
        // Another connection in this process may have appended pages since.
        if (end > pageCount()) refreshSize();
        if (end > pageCount()) {
            // Names the first missing page: with pageCount() 10, a read of pages 8 to 11 reports
            // page 10, and a read starting at 12 reports 12.
            const std::uint32_t past = std::max(first, pageCount());
            return Status::corruption("page " + std::to_string(past) + " is past the end of the file");
        }
        // The reads below go around the stream's buffer: write out what is in it.
        if (unflushed_) {
            if (std::fflush(file_) != 0) return Status::ioError("cannot write to " + path_);
            unflushed_ = false;
        }
        std::vector<std::span<std::uint8_t>> buffers;
        buffers.reserve(out.size());
        // Each page is resized before its span is taken, since resize may move the data; the spans
        // stay valid because no page is resized again before the read.
        for (Bytes* page : out) {
            page->resize(kPageSize);
            buffers.emplace_back(page->data(), kPageSize);
        }
        // readAtInto gives the number of bytes read, negative on failure; anything less than the
        // whole run is a failure.
        const std::int64_t read = readAtInto(file_, static_cast<std::uint64_t>(first) * kPageSize, buffers);
        if (read < 0 || static_cast<std::uint64_t>(read) != out.size() * kPageSize) {
            // The page the read stopped in: first = 10 with 6000 bytes read gives page 10 + 6000 /
            // 4096 = 11; a negative result counts as zero and names first itself.
            const auto shortPage = first + static_cast<std::uint64_t>(std::max<std::int64_t>(read, 0)) / kPageSize;
            return Status::corruption("short read of page " + std::to_string(shortPage));
        }
        return Status::ok();
    }

    Status writePage(std::uint32_t page, ByteView data) override {
        if (!writable_) return Status::ioError(path_ + " is open read-only");
        if (data.size() != kPageSize) return badPageSize();
        // page == pageCount() appends; anything further would leave a hole of unwritten pages.
        if (page > pageCount()) return Status::invalidArgument("page write would leave a gap in the file");
        // Set before the write, so even a failed fwrite that left bytes in the stream's buffer
        // gets flushed before the next batched read.
        unflushed_ = true;
        if (!seekTo(page) || std::fwrite(data.data(), 1, kPageSize, file_) != kPageSize) {
            // Clears the stream's error flag so that later calls are not failed by this one.
            std::clearerr(file_);
            return Status::ioError("cannot write page " + std::to_string(page) + " of " + path_);
        }
        // Only growth changes size_: with size_ 8192, writing page 2 makes it 12288, while
        // rewriting page 0 leaves it as it is.
        const std::uint64_t end = (static_cast<std::uint64_t>(page) + 1) * kPageSize;
        if (end > size_) size_ = end;
        return Status::ok();
    }

    Status sync() override {
        // A read-only file has nothing of its own to make durable.
        if (!writable_) return Status::ok();
        return syncFile(file_) ? Status::ok() : Status::ioError("cannot sync " + path_);
    }

    // Whole pages only: a damaged size of 10000 bytes counts as 2 pages, while sizeInBytes() still
    // says 10000.
    std::uint32_t pageCount() const override { return static_cast<std::uint32_t>(size_ / kPageSize); }
    std::uint64_t sizeInBytes() const override { return size_; }

    Status truncate(std::uint32_t pages) override {
        if (!writable_) return Status::ioError(path_ + " is open read-only");
        const std::uint64_t length = static_cast<std::uint64_t>(pages) * kPageSize;
        if (!truncateFile(file_, length)) return Status::ioError("cannot truncate " + path_);
        // size_ follows the new length, whether shorter or longer.
        size_ = length;
        return Status::ok();
    }

private:
    bool seekTo(std::uint32_t page) {
        const std::uint64_t offset = static_cast<std::uint64_t>(page) * kPageSize;
        // fseek takes a long; where long has 32 bits, pages from 524288 on (offset 2^31) make
        // seekTo return false and the write fail.
        if (offset > static_cast<std::uint64_t>(LONG_MAX)) return false;
        return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
    }
    void refreshSize() {
        // Leaves the stream positioned at the end; writes call seekTo again before each fwrite.
        if (std::fseek(file_, 0, SEEK_END) != 0) return;
        const long end = std::ftell(file_);
        // On a failed ftell, size_ keeps its previous value, which is zero at construction.
        if (end >= 0) size_ = static_cast<std::uint64_t>(end);
        // Jet files stop at 2 GiB and page numbers are 32-bit; never count further.
        const std::uint64_t maxSize = static_cast<std::uint64_t>(UINT32_MAX) * kPageSize;
        // Keeps the 32-bit cast in pageCount() from wrapping.
        if (size_ > maxSize) size_ = maxSize;
    }

    std::FILE* file_;
    bool writable_;
    std::string path_;
    std::uint64_t size_ = 0;
    bool unflushed_ = false;  // written through the stream since its last flush
};

}  // namespace

// The default batch: one readPage per page, stopping at the first failure with the pages before it
// already filled in. FaultyPageFile relies on it, so each page of a batch counts as one read of
// its plan.
Status PageFile::readPages(std::uint32_t first, std::span<Bytes* const> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (Status s = readPage(first + static_cast<std::uint32_t>(i), *out[i]); !s) return s;
    }
    return Status::ok();
}

namespace {

class MemoryPageFile final : public PageFile {
public:
    explicit MemoryPageFile(Bytes bytes) : bytes_(std::move(bytes)) {}

    Status readPage(std::uint32_t page, Bytes& out) override {
        // Only whole pages are readable; a trailing partial page of a damaged image lies past the
        // end.
        if (page >= pageCount())
            return Status::corruption("page " + std::to_string(page) + " is past the end of the file");
        const auto begin =
            bytes_.begin() + static_cast<std::ptrdiff_t>(page) * static_cast<std::ptrdiff_t>(kPageSize);
        out.assign(begin, begin + static_cast<std::ptrdiff_t>(kPageSize));
        return Status::ok();
    }
    Status writePage(std::uint32_t page, ByteView data) override {
        if (data.size() != kPageSize) return badPageSize();
        if (page > pageCount()) return Status::invalidArgument("page write would leave a gap in the file");
        const std::size_t offset = static_cast<std::size_t>(page) * kPageSize;
        // Grows only for page == pageCount(), which may also cover a partial last page; gaps were
        // refused above.
        if (offset + kPageSize > bytes_.size()) bytes_.resize(offset + kPageSize);
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        return Status::ok();
    }
    Status sync() override { return Status::ok(); }
    std::uint32_t pageCount() const override { return static_cast<std::uint32_t>(bytes_.size() / kPageSize); }
    std::uint64_t sizeInBytes() const override { return bytes_.size(); }
    // resize also lengthens the image with zero bytes when `pages` exceeds the current count.
    Status truncate(std::uint32_t pages) override {
        bytes_.resize(static_cast<std::size_t>(pages) * kPageSize);
        return Status::ok();
    }

    // What memoryPageFileBytes hands out.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

class FaultyPageFile final : public PageFile {
public:
    FaultyPageFile(std::unique_ptr<PageFile> inner, FaultPlan plan) : inner_(std::move(inner)), plan_(plan) {}

    Status readPage(std::uint32_t page, Bytes& out) override {
        // Each counter starts at 0 and is raised before the comparison, so the first call is
        // number 1 and a plan value of 0 never matches; the failing call never reaches inner_.
        if (++reads_ == plan_.failRead) return Status::ioError("injected read failure");
        return inner_->readPage(page, out);
    }
    Status writePage(std::uint32_t page, ByteView data) override {
        if (++writes_ == plan_.failWrite) return Status::ioError("injected write failure");
        return inner_->writePage(page, data);
    }
    Status sync() override {
        if (++syncs_ == plan_.failSync) return Status::ioError("injected sync failure");
        return inner_->sync();
    }
    std::uint32_t pageCount() const override { return inner_->pageCount(); }
    std::uint64_t sizeInBytes() const override { return inner_->sizeInBytes(); }
    // Truncation and the size queries are neither counted nor failed.
    Status truncate(std::uint32_t pages) override { return inner_->truncate(pages); }

private:
    std::unique_ptr<PageFile> inner_;
    FaultPlan plan_;
    int reads_ = 0;
    int writes_ = 0;
    int syncs_ = 0;
};

}  // namespace

Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable) {
    // true: a symlink at `path` is followed to the file it names.
    const OpenedFile opened = openRegularFile(path, writable, true);
    if (opened.file == nullptr) return statusOfOpenFailure(opened.failure, path);
    return std::unique_ptr<PageFile>(std::make_unique<StdioPageFile>(opened.file, writable, path));
}

Result<std::unique_ptr<PageFile>> createPageFile(const std::string& path) {
    const OpenedFile created = createNewFile(path);
    if (created.file == nullptr) {
        // An existing entry is reported here as IOError rather than through statusOfOpenFailure's
        // mapping.
        if (created.failure == OpenFailure::Exists) return Status::ioError(path + " already exists");
        return statusOfOpenFailure(created.failure, path);
    }
    return std::unique_ptr<PageFile>(std::make_unique<StdioPageFile>(created.file, true, path));
}

std::unique_ptr<PageFile> makeMemoryPageFile(Bytes initial) {
    return std::make_unique<MemoryPageFile>(std::move(initial));
}

const Bytes* memoryPageFileBytes(const PageFile& file) {
    // Answers only for a MemoryPageFile itself; a FaultyPageFile wrapping one yields nullptr.
    const auto* memory = dynamic_cast<const MemoryPageFile*>(&file);
    return memory != nullptr ? &memory->bytes() : nullptr;
}

std::unique_ptr<PageFile> makeFaultyPageFile(std::unique_ptr<PageFile> inner, FaultPlan plan) {
    return std::make_unique<FaultyPageFile>(std::move(inner), plan);
}

}  // namespace jet
