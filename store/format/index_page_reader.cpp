/*
 * Reads an index B-tree into its leaf entries in key order and lists what is inconsistent along
 * the way. parseIndexPage splits one page into entries using the end-of-entry bitmap and the
 * shared prefix. Walker recurses from the root, collecting leaf entries and checking leaf links
 * and node summaries. Broken structure, such as cycles, depth over 16, unparsable pages or short
 * entries, stops the walk with Corruption, while mismatches are only added to problems. walkIndex
 * runs walk, then finish, then take, in that order.
 */
#include "index_page_reader.h"

#include <set>

namespace jet {

namespace {

constexpr int kMaxDepth = 16;
constexpr std::size_t kLeafRefSize = 4;
constexpr std::size_t kChildSize = 4;

// The last four bytes of a leaf entry are the row: the page as three big-endian bytes, then the
// row number.
RowId leafRef(const Bytes& entry) {
    const std::uint8_t* p = entry.data() + entry.size() - kLeafRefSize;
    return RowId{be24(p), p[3]};
}

class Walker {
public:
    Walker(PageCache& pages, std::uint32_t tdefPage) : pages_(pages), tdefPage_(tdefPage) {}

    Status walk(std::uint32_t pageNumber, int depth) {
        if (depth > kMaxDepth)
            return Status::corruption("index tree is deeper than " + std::to_string(kMaxDepth));
        // Refusing a page seen before stops cycles and shared subtrees from looping or repeating
        // entries.
        if (!seen_.insert(pageNumber).second)
            return Status::corruption("index page " + std::to_string(pageNumber) + " is reached twice");
        auto data = pages_.read(pageNumber);
        if (!data) return data.status();
        auto page = parseIndexPage(**data);
        if (!page)
            return Status::corruption("index page " + std::to_string(pageNumber) + ": " +
                                      page.status().message());
        out_.pages.push_back(pageNumber);
        const std::string where = "index page " + std::to_string(pageNumber);
        // A page that names another table is reported, but the walk continues.
        if (page->tdefPage != tdefPage_)
            out_.problems.push_back(where + " names table " + std::to_string(page->tdefPage));

        if (page->isLeaf()) {
            // Leaves are reached left to right, so each leaf's prev must be the leaf before it,
            // the first leaf's prev must be 0, and the earlier leaf's next must be this page.
            if (lastLeaf_ != 0 && page->prev != lastLeaf_)
                out_.problems.push_back(where + ": previous-page link " + std::to_string(page->prev) +
                                        ", expected " + std::to_string(lastLeaf_));
            if (lastLeaf_ == 0 && page->prev != 0)
                out_.problems.push_back(where + ": first leaf has a previous page");
            if (lastLeaf_ != 0 && lastLeafNext_ != pageNumber)
                out_.problems.push_back("index page " + std::to_string(lastLeaf_) + ": next-page link " +
                                        std::to_string(lastLeafNext_) + ", expected " +
                                        std::to_string(pageNumber));
            lastLeaf_ = pageNumber;
            lastLeafNext_ = page->next;
            for (auto& e : page->entries) {
                if (e.size() < kLeafRefSize + 1) return Status::corruption(where + ": leaf entry too short");
                const RowId row = leafRef(e);
                // The row reference is cut off, so the output entry holds the key alone.
                e.resize(e.size() - kLeafRefSize);
                out_.entries.push_back({std::move(e), row});
                lastEntry_ = out_.entries.size();
            }
            return Status::ok();
        }

        for (const auto& e : page->entries) {
            // A node entry ends in a 4-byte big-endian child page, which follows a key and the
            // 4-byte row reference it repeats.
            if (e.size() < kChildSize + kLeafRefSize + 1)
                return Status::corruption(where + ": node entry too short");
            const std::uint32_t child = be32(e.data() + e.size() - kChildSize);
            // The child is walked before the check, so that lastEntry_ then points at the child's
            // last leaf entry.
            if (Status s = walk(child, depth + 1); !s) return s;
            // The entry repeats the last leaf entry under the child.
            const Bytes summary(e.begin(), e.end() - kChildSize);
            if (lastEntry_ == 0 || summary != lastFullEntry())
                out_.problems.push_back(where + ": entry for child " + std::to_string(child) +
                                        " does not match the child's last entry");
        }
        // Only 0x03 pages have a nonzero tail, and the tail is walked after every entry's child.
        if (page->tail != 0) return walk(page->tail, depth + 1);
        return Status::ok();
    }

    Status finish() {
        // The last leaf reached must have no next page.
        if (lastLeaf_ != 0 && lastLeafNext_ != 0)
            out_.problems.push_back("index page " + std::to_string(lastLeaf_) +
                                    ": last leaf has a next page");
        return Status::ok();
    }

    IndexWalk take() { return std::move(out_); }

private:
    // Rebuilds the entry as it is stored on the leaf, key plus row reference, so it can be
    // compared with a node summary.
    Bytes lastFullEntry() const {
        const LeafEntry& e = out_.entries[lastEntry_ - 1];
        Bytes full = e.key;
        std::uint8_t ref[4];
        putBe24(ref, e.row.page);
        ref[3] = e.row.row;
        full.insert(full.end(), ref, ref + 4);
        return full;
    }

    PageCache& pages_;
    std::uint32_t tdefPage_;
    std::set<std::uint32_t> seen_;
    std::uint32_t lastLeaf_ = 0;
    std::uint32_t lastLeafNext_ = 0;
    std::size_t lastEntry_ = 0;  // 1 + index of the last leaf entry seen
    IndexWalk out_;
};

}  // namespace

Result<IndexPage> parseIndexPage(ByteView page) {
    // Only full-size pages of kind 0x03 or 0x04 parse; any other first byte is Corruption.
    if (page.size() != kPageSize || (page[0] != 0x03 && page[0] != 0x04))
        return Status::corruption("not an index page");
    IndexPage out;
    out.kind = page[0];
    out.tdefPage = le32(page.data() + indexpage::kTdefOffset);
    out.prev = le32(page.data() + indexpage::kPrevOffset);
    out.next = le32(page.data() + indexpage::kNextOffset);
    out.tail = out.kind == 0x03 ? le32(page.data() + indexpage::kTailOffset) : 0;
    out.prefixLength = le16(page.data() + indexpage::kPrefixOffset);
    const std::uint16_t free = le16(page.data() + indexpage::kFreeSpaceOffset);
    if (free > indexpage::kMaxEntryBytes)
        return Status::corruption("free space is larger than the entry area");
    // stored is the number of bytes in the entry area that hold entries.
    const std::size_t stored = indexpage::kMaxEntryBytes - free;
    const std::uint8_t* entries = page.data() + indexpage::kEntriesOffset;

    std::size_t start = 0;
    for (std::size_t end = 1; end <= stored; ++end) {
        // Bit number end (byte end/8, bit end%8) marks an entry ending at that offset. For
        // example, bits 3 and 7 give entries of bytes 0..2 and 3..6.
        if ((page[indexpage::kBitmapOffset + end / 8] & (1u << (end % 8))) == 0) continue;
        Bytes entry;
        if (out.entries.empty()) {
            entry.assign(entries + start, entries + end);
            if (out.prefixLength > entry.size())
                return Status::corruption("shared prefix is longer than the first entry");
        } else {
            const Bytes& first = out.entries.front();
            entry.reserve(out.prefixLength + end - start);
            // Later entries omit the first prefixLength bytes, which are copied from the first
            // entry: with prefix 2, first entry 7F 60 6B and stored bytes 76, the entry is 7F 60
            // 76.
            entry.assign(first.begin(), first.begin() + out.prefixLength);
            entry.insert(entry.end(), entries + start, entries + end);
        }
        out.entries.push_back(std::move(entry));
        start = end;
    }
    // Bytes left after the last marked end are Corruption, while an empty entry area parses to no
    // entries.
    if (start != stored) return Status::corruption("entry bitmap does not end where the stored entries end");
    return out;
}

Result<IndexWalk> walkIndex(PageCache& pages, std::uint32_t rootPage, std::uint32_t tdefPage) {
    Walker walker(pages, tdefPage);
    if (Status s = walker.walk(rootPage, 0); !s) return s;
    (void)walker.finish();
    return walker.take();
}

}  // namespace jet
