/*
 * Keeps recently read pages in a list ordered most recent first, with a hash index of list
 * iterators, evicting from the tail, and hands pages out as shared const buffers. A miss reads the
 * page alone or, with read-ahead above one page, reads a run into ahead_ and hands its buffers out
 * one by one until a write inside the run or clear() drops them. Evicted buffers nobody else holds
 * are kept in spare_ and reused for later misses.
 */
#include "page_cache.h"

#include <algorithm>

namespace jet {

PageCache::PageCache(PageFile& file, std::size_t capacity)
    : file_(file), capacity_(capacity < 1 ? 1 : capacity) {}

Result<PageRef> PageCache::read(std::uint32_t page) {
    if (auto it = index_.find(page); it != index_.end()) {
        // splice moves the node without invalidating iterators, so index_ stays correct.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    // Null means the page is past the end or the run failed; the single read below then gives that
    // page's own error.
    std::shared_ptr<Bytes> buffer = readAhead_ > 1 ? readAheadPage(page) : nullptr;
    if (!buffer) {
        // One page alone; its failure is the page's own.
        buffer = freshBuffer();
        if (Status s = file_.readPage(page, *buffer); !s) {
            spare_.push_back(std::move(buffer));
            return s;
        }
    }
    if (buffer->size() != kPageSize) return Status::corruption("short read of page " + std::to_string(page));
    PageRef ref = std::move(buffer);
    remember(page, ref);
    return ref;
}

std::shared_ptr<Bytes> PageCache::freshBuffer() {
    if (spare_.empty()) return std::make_shared<Bytes>();
    std::shared_ptr<Bytes> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

std::shared_ptr<Bytes> PageCache::readAheadPage(std::uint32_t page) {
    // Checking page >= aheadFirst_ first keeps the unsigned subtraction from wrapping; a null slot
    // was already handed out.
    if (page >= aheadFirst_ && page - aheadFirst_ < ahead_.size() && ahead_[page - aheadFirst_])
        return std::move(ahead_[page - aheadFirst_]);
    // The next run: from `page` on, as far as the file goes.
    const std::uint32_t count = file_.pageCount();
    if (page >= count) return nullptr;
    // With readAhead_ 8 and 50 pages, a miss at page 46 reads 4 pages.
    const std::size_t n = std::min<std::size_t>(readAhead_, count - page);
    for (auto& buffer : ahead_) {
        if (buffer) spare_.push_back(std::move(buffer));
    }
    ahead_.resize(n);
    std::vector<Bytes*> targets(n);
    for (std::size_t i = 0; i < n; ++i) {
        ahead_[i] = freshBuffer();
        targets[i] = ahead_[i].get();
    }
    aheadFirst_ = page;
    if (!file_.readPages(page, targets)) {
        // A page of the run cannot be read: the caller reads the page alone.
        dropReadAhead();
        return nullptr;
    }
    return std::move(ahead_[0]);
}

void PageCache::dropReadAhead() {
    for (auto& buffer : ahead_) {
        if (buffer) spare_.push_back(std::move(buffer));
    }
    ahead_.clear();
}

void PageCache::setReadAhead(std::size_t pages) {
    readAhead_ = pages;
    if (pages <= 1) {
        dropReadAhead();
        spare_.clear();
    }
}

Status PageCache::write(std::uint32_t page, ByteView data) {
    // Any write inside the run's range drops all of it, as the read-ahead copy could be stale.
    if (page >= aheadFirst_ && page - aheadFirst_ < ahead_.size()) dropReadAhead();
    if (Status s = file_.writePage(page, data); !s) {
        // The file may hold part of the write; do not trust the cached copy.
        if (auto it = index_.find(page); it != index_.end()) {
            lru_.erase(it->second);
            index_.erase(it);
        }
        return s;
    }
    // A new buffer, not the old one overwritten, so PageRefs already handed out keep their
    // contents.
    remember(page, std::make_shared<const Bytes>(data.begin(), data.end()));
    return Status::ok();
}

void PageCache::clear() {
    dropReadAhead();
    lru_.clear();
    index_.clear();
}

void PageCache::setCapacity(std::size_t capacity) {
    capacity_ = capacity < 1 ? 1 : capacity;
    while (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
}

void PageCache::remember(std::uint32_t page, PageRef ref) {
    if (auto it = index_.find(page); it != index_.end()) {
        it->second->second = std::move(ref);
        lru_.splice(lru_.begin(), lru_, it->second);
        return;
    }
    lru_.emplace_front(page, std::move(ref));
    index_[page] = lru_.begin();
    if (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        PageRef evicted = std::move(lru_.back().second);
        lru_.pop_back();
        // Only a buffer no PageRef points to any more may be overwritten.
        if (evicted.use_count() == 1 && spare_.size() < 8 + readAhead_)
            spare_.push_back(std::const_pointer_cast<Bytes>(evicted));
    }
}

}  // namespace jet
