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
    // From now on a miss reads `pages` pages from the missed one on in one
    // go, and the pages after it wait beside the cache until they are asked
    // for: for a pass that goes through the file front to back. 0 or 1: one
    // page per miss (the default).
    void setReadAhead(std::size_t pages);
    std::size_t readAhead() const { return readAhead_; }

    std::uint32_t pageCount() const { return file_.pageCount(); }
    PageFile& file() { return file_; }

private:
    void remember(std::uint32_t page, PageRef ref);
    std::shared_ptr<Bytes> freshBuffer();
    // The page from the read-ahead pages, reading the next run when it is not
    // there; null when the run cannot be read as a whole.
    std::shared_ptr<Bytes> readAheadPage(std::uint32_t page);
    void dropReadAhead();

    PageFile& file_;
    std::size_t capacity_;
    // Buffers of evicted pages that nobody else holds, reused for the next
    // misses: a scan then costs no allocation per page.
    std::vector<std::shared_ptr<Bytes>> spare_;
    std::list<std::pair<std::uint32_t, PageRef>> lru_;  // most recent first
    std::unordered_map<std::uint32_t, std::list<std::pair<std::uint32_t, PageRef>>::iterator> index_;
    // Pages read ahead: ahead_[i] is page aheadFirst_ + i, null once handed
    // to the cache. Only this cache writes the file while it is in use (or
    // clear() is called), so a write here is all that can make them stale.
    std::size_t readAhead_ = 0;
    std::uint32_t aheadFirst_ = 0;
    std::vector<std::shared_ptr<Bytes>> ahead_;
};

}  // namespace jet
