// All file access of the engine goes through PageFile, so that tests can swap
// in an in-memory file or one that fails the Nth write or sync.
// Pages are kPageSize bytes; page n starts at byte n * kPageSize.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "bytes.h"
#include "status.h"

namespace jet {

inline constexpr std::size_t kPageSize = 4096;

class PageFile {
public:
    virtual ~PageFile() = default;

    // Reads page `page` into `out` (resized to kPageSize). A page past the end
    // of the file or a short read is Corruption; an OS failure is IOError.
    virtual Status readPage(std::uint32_t page, Bytes& out) = 0;
    // Reads the pages from `first` on into `out`, one page each (resized to
    // kPageSize), failing as readPage does for the first page it cannot read.
    // The real file reads them in one call; others one page at a time.
    virtual Status readPages(std::uint32_t first, std::span<Bytes* const> out);
    // Writes one whole page; writing page == pageCount() appends.
    virtual Status writePage(std::uint32_t page, ByteView data) = 0;
    // Makes every earlier write durable.
    virtual Status sync() = 0;
    // Number of whole pages in the file.
    virtual std::uint32_t pageCount() const = 0;
    // Size of the file in bytes (may not be a multiple of kPageSize for damaged files).
    virtual std::uint64_t sizeInBytes() const = 0;
    virtual Status truncate(std::uint32_t pages) = 0;
};

// The real file. `writable` false opens read-only. Fails with NotFound when the
// file does not exist, IOError when it cannot be opened.
Result<std::unique_ptr<PageFile>> openPageFile(const std::string& path, bool writable);
// Creates a new file; fails (IOError) when one already exists at `path`.
Result<std::unique_ptr<PageFile>> createPageFile(const std::string& path);

// A file held in memory, for tests and for building a new database before it
// is written out in one go.
std::unique_ptr<PageFile> makeMemoryPageFile(Bytes initial = {});
// The bytes of a memory page file (nullptr for other kinds).
const Bytes* memoryPageFileBytes(const PageFile& file);

// Which operation of a FaultyPageFile fails (counted from 1 per kind; 0 = never).
struct FaultPlan {
    int failRead = 0;
    int failWrite = 0;
    int failSync = 0;
};
// Wraps `inner` and fails exactly the planned read, write or sync with IOError
// (that operation does nothing); every other call passes through.
std::unique_ptr<PageFile> makeFaultyPageFile(std::unique_ptr<PageFile> inner, FaultPlan plan);

}  // namespace jet
