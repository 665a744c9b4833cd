// A small least-recently-used cache of pages in front of a PageFile, for one
// connection only (it is dropped at disconnect, so every connect reads the
// file afresh). Pages are handed out as shared, immutable buffers: a PageRef
// stays valid after it has been evicted or after the page was rewritten.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "page_file.h"

namespace jet {

using PageRef = std::shared_ptr<const Bytes>;

// Page kinds: byte 0 of every page.
namespace pagekind {
inline constexpr std::uint8_t kHeader = 0x00;
inline constexpr std::uint8_t kData = 0x01;
inline constexpr std::uint8_t kTableDef = 0x02;
inline constexpr std::uint8_t kIndexNode = 0x03;
inline constexpr std::uint8_t kIndexLeaf = 0x04;
inline constexpr std::uint8_t kUsageBitmap = 0x05;
}  // namespace pagekind

class PageCache {
public:
    explicit PageCache(PageFile& file, std::size_t capacity = 1024);

    // The page; Corruption when it lies past the end of the file, IOError when
    // the file cannot be read. The buffer is always kPageSize bytes.
    Result<PageRef> read(std::uint32_t page);
    // Writes through to the file and replaces the cached copy.
    Status write(std::uint32_t page, ByteView data);
    // Forgets every cached page (after writes made outside this cache).
    void clear();
    // Keeps at most `capacity` pages from now on (a one-way scan needs few).
    void setCapacity(std::size_t capacity);

    std::uint32_t pageCount() const { return file_.pageCount(); }
    PageFile& file() { return file_; }

private:
    void remember(std::uint32_t page, PageRef ref);

    PageFile& file_;
    std::size_t capacity_;
    // Buffers of evicted pages that nobody else holds, reused for the next
    // misses: a scan then costs no allocation per page.
    std::vector<std::shared_ptr<Bytes>> spare_;
    std::list<std::pair<std::uint32_t, PageRef>> lru_;  // most recent first
    std::unordered_map<std::uint32_t, std::list<std::pair<std::uint32_t, PageRef>>::iterator> index_;
};

}  // namespace jet
