#include "index_lookup.h"

#include <algorithm>

#include "index_page_reader.h"

namespace jet {

namespace {

constexpr int kMaxDepth = 16;
constexpr std::size_t kRowRefSize = 4;
constexpr std::size_t kChildSize = 4;
constexpr std::uint8_t kNode = 0x03;
constexpr std::uint8_t kLeaf = 0x04;

bool lessThan(ByteView a, ByteView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The entries of one index page, one at a time, each rebuilt (prefix and
// stored bytes) into one reused buffer: a lookup reads a few entries of a
// few pages and need not build every entry of them. The checks are those of
// parseIndexPage.
class EntryCursor {
public:
    static Result<EntryCursor> open(ByteView page) {
        if (page.size() != kPageSize || (page[0] != kNode && page[0] != kLeaf))
            return Status::corruption("not an index page");
        const std::uint16_t free = le16(page.data() + indexpage::kFreeSpaceOffset);
        if (free > indexpage::kMaxEntryBytes)
            return Status::corruption("free space is larger than the entry area");
        return EntryCursor(page, indexpage::kMaxEntryBytes - free);
    }

    bool isLeaf() const { return page_[0] == kLeaf; }
    std::uint32_t next() const { return le32(page_.data() + indexpage::kNextOffset); }
    std::uint32_t tail() const { return isLeaf() ? 0 : le32(page_.data() + indexpage::kTailOffset); }

    // Moves to the next entry: true with entry() set, false at the end (Ok)
    // or on a damaged page (not Ok).
    Result<bool> advance() {
        const std::uint8_t* stored = page_.data() + indexpage::kEntriesOffset;
        for (std::size_t end = start_ + 1; end <= stored_; ++end) {
            if ((page_[indexpage::kBitmapOffset + end / 8] & (1u << (end % 8))) == 0) continue;
            if (first_) {
                entry_.assign(stored + start_, stored + end);
                if (prefix_ > entry_.size())
                    return Status::corruption("shared prefix is longer than the first entry");
                first_ = false;
            } else {
                entry_.resize(prefix_);  // the prefix bytes are those of the first entry, kept in front
                entry_.insert(entry_.end(), stored + start_, stored + end);
            }
            start_ = end;
            return true;
        }
        if (start_ != stored_)
            return Status::corruption("entry bitmap does not end where the stored entries end");
        return false;
    }
    const Bytes& entry() const { return entry_; }

private:
    EntryCursor(ByteView page, std::size_t stored)
        : page_(page), stored_(stored), prefix_(le16(page.data() + indexpage::kPrefixOffset)) {}

    ByteView page_;
    std::size_t stored_;
    std::size_t prefix_;
    std::size_t start_ = 0;
    bool first_ = true;
    Bytes entry_;
};

}  // namespace

Result<std::vector<RowId>> lookupIndexKey(PageCache& pages, std::uint32_t rootPage, ByteView key) {
    // The smallest entry the key can have: the key with row reference 0.
    Bytes probe(key.begin(), key.end());
    probe.resize(key.size() + kRowRefSize, 0);

    std::uint32_t pageNumber = rootPage;
    PageRef data;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return Status::corruption("index tree is deeper than any real one");
        auto read = pages.read(pageNumber);
        if (!read) return read.status();
        data = *read;
        auto cursor = EntryCursor::open(*data);
        if (!cursor) return cursor.status();
        if (cursor->isLeaf()) break;
        // The first child whose greatest entry is not below the probe; past
        // every stored entry, the tail (or the last child when there is none).
        std::uint32_t child = 0;
        for (;;) {
            auto more = cursor->advance();
            if (!more) return more.status();
            if (!*more) break;
            const Bytes& e = cursor->entry();
            if (e.size() < kChildSize + kRowRefSize) return Status::corruption("index node entry too short");
            child = be32(e.data() + e.size() - kChildSize);
            if (!lessThan(ByteView(e.data(), e.size() - kChildSize), probe)) break;
            if (cursor->tail() != 0) child = 0;
        }
        if (child == 0) child = cursor->tail();
        if (child == 0) return Status::corruption("index node without children");
        pageNumber = child;
    }

    // Equal keys are adjacent and may run on into the next leaves.
    std::vector<RowId> rows;
    const std::uint32_t limit = pages.pageCount();
    for (std::uint32_t visited = 0;; ++visited) {
        auto cursor = EntryCursor::open(*data);
        if (!cursor) return cursor.status();
        if (!cursor->isLeaf()) return Status::corruption("index leaf chain reaches a node page");
        for (;;) {
            auto more = cursor->advance();
            if (!more) return more.status();
            if (!*more) break;
            const Bytes& e = cursor->entry();
            if (lessThan(e, probe)) continue;
            if (e.size() != probe.size() || !std::equal(key.begin(), key.end(), e.begin())) return rows;
            const std::uint8_t* ref = e.data() + key.size();
            rows.push_back(RowId{be24(ref), ref[3]});
        }
        const std::uint32_t next = cursor->next();
        if (next == 0) return rows;
        if (visited > limit) return Status::corruption("index leaf chain loops");
        auto read = pages.read(next);
        if (!read) return read.status();
        data = *read;
    }
}

}  // namespace jet
