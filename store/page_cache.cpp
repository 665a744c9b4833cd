/*
 * Keeps up to capacity_ pages in a list ordered by last use, with a map from page number to list
 * position, so lookups and moves to the front take constant time. read serves hits from the list
 * and misses from the file. write goes to the file first and then replaces the cached copy. Both
 * end in remember, which evicts from the back and puts buffers nobody else holds into a small
 * spare pool for later misses.
 */
#include "page_cache.h"

namespace jet {

PageCache::PageCache(PageFile& file, std::size_t capacity)
    : file_(file), capacity_(capacity < 1 ? 1 : capacity) {}

Result<PageRef> PageCache::read(std::uint32_t page) {
    if (auto it = index_.find(page); it != index_.end()) {
        // splice moves the node without invalidating the iterator stored in index_.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    std::shared_ptr<Bytes> buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    } else {
        buffer = std::make_shared<Bytes>();
    }
    if (Status s = file_.readPage(page, *buffer); !s) return s;
    if (buffer->size() != kPageSize) return Status::corruption("short read of page " + std::to_string(page));
    // The mutable buffer becomes a PageRef, so holders cannot change it through that.
    PageRef ref = std::move(buffer);
    remember(page, ref);
    return ref;
}

Status PageCache::write(std::uint32_t page, ByteView data) {
    if (Status s = file_.writePage(page, data); !s) {
        // The file may hold part of the write; do not trust the cached copy.
        if (auto it = index_.find(page); it != index_.end()) {
            lru_.erase(it->second);
            index_.erase(it);
        }
        return s;
    }
    // A fresh buffer, so PageRefs handed out earlier keep the old bytes.
    remember(page, std::make_shared<const Bytes>(data.begin(), data.end()));
    return Status::ok();
}

void PageCache::clear() {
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
        if (evicted.use_count() == 1 && spare_.size() < 8)
            spare_.push_back(std::const_pointer_cast<Bytes>(evicted));
    }
}

}  // namespace jet
