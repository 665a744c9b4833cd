/*
 * Encodes index pages and keeps an index B-tree on a PageFile up to date. A leaf entry is key
 * bytes followed by a row reference. A node entry is a child's greatest entry followed by a
 * big-endian 32-bit child page, and the last child is kept only as the page's tail link.
 * encodeIndexPage prefix-compresses sorted entries and marks where each entry ends in a bitmap.
 * IndexTree inserts and removes recursively: each level returns a Change (a new greatest entry, a
 * split-off left page, or an emptied page), and the parent rewrites itself, splitting in turn when
 * it overflows.
 */
#include "index_builder.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

// Caps every descent, so a damaged or cyclic tree ends with corruption instead of looping.
constexpr int kMaxDepth = 32;

// Returns the count of leading equal bytes, capped by the shorter input.
std::size_t commonPrefix(const Bytes& a, const Bytes& b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The prefix a page of these entries stores: shared by the first and the last
// entry (and so by all, when sorted), leaving every later entry at least one byte.
std::size_t prefixFor(const std::vector<Bytes>& entries) {
    // A single entry is stored whole, so no prefix applies to it.
    if (entries.size() < 2) return 0;
    // In sorted entries, a prefix shared by the first and last entry is shared by every entry
    // between them.
    std::size_t p = commonPrefix(entries.front(), entries.back());
    // Each later entry keeps at least one stored byte. An entry reduced to zero bytes would put
    // its end bit on the same bitmap bit as the entry before it.
    for (std::size_t i = 1; i < entries.size(); ++i) p = std::min(p, entries[i].size() - 1);
    return p;
}

// Builds a node entry: the greatest entry of the child's subtree, then the child page big-endian.
Bytes withChild(const Bytes& max, std::uint32_t child) {
    Bytes e = max;
    e.resize(max.size() + indextree::kChildSize);
    putBe32(e.data() + max.size(), child);
    return e;
}

// Chooses where to split n items so that [0, k) and [k, n) both fit; the
// preferred point first, then its neighbours.
std::optional<std::size_t> chooseSplit(std::size_t n, bool atEnd,
                                       const std::function<bool(std::size_t, std::size_t)>& fits) {
    // Fewer than two items cannot be split.
    if (n < 2) return std::nullopt;
    // At the end of the rightmost page the split leaves one item on the right, so the left page
    // stays full while ids grow. Otherwise it splits near the middle. For n = 7 the preferred
    // point is 6 at the end, else 4.
    const std::size_t preferred = atEnd ? n - 1 : (n + 1) / 2;
    for (std::size_t d = 0; d < n; ++d) {
        // Tries candidates moving outward, first below and then above the preferred point. The min
        // clamp stops the unsigned subtraction from wrapping, and points outside [1, n-1] are
        // skipped.
        for (std::size_t k : {preferred - std::min(d, preferred), preferred + d}) {
            if (k >= 1 && k <= n - 1 && fits(0, k) && fits(k, n)) return k;
        }
    }
    return std::nullopt;
}

}  // namespace

// The row page is written as 24 bits big-endian, then the row byte. Byte comparison therefore
// orders entries with equal keys by page, then by row.
Bytes makeLeafEntry(ByteView key, RowId row) {
    Bytes e(key.begin(), key.end());
    e.resize(key.size() + indextree::kRowRefSize);
    putBe24(e.data() + key.size(), row.page);
    e[key.size() + 3] = row.row;
    return e;
}

RowId entryRowId(ByteView leafEntry) {
    // Input shorter than a row reference yields the default RowId.
    if (leafEntry.size() < indextree::kRowRefSize) return {};
    const std::uint8_t* p = leafEntry.data() + leafEntry.size() - indextree::kRowRefSize;
    return {be24(p), p[3]};
}

// The first entry is counted whole and each later one without the prefix. Three 9-byte entries
// with prefix 6 take 9 + 3 + 3 = 15 bytes.
std::size_t storedEntryBytes(const std::vector<Bytes>& entries) {
    if (entries.empty()) return 0;
    const std::size_t prefix = prefixFor(entries);
    std::size_t total = entries.front().size();
    for (std::size_t i = 1; i < entries.size(); ++i) total += entries[i].size() - prefix;
    return total;
}

// An empty leaf with no links, only its TDEF page. With no entries, encoding passes every check,
// so the result is dereferenced directly.
Bytes makeEmptyIndexRoot(std::uint32_t tdefPage) {
    IndexPage page;
    page.kind = indextree::kLeaf;
    page.tdefPage = tdefPage;
    return *encodeIndexPage(page);
}

Result<Bytes> encodeIndexPage(const IndexPage& page) {
    if (page.kind != indextree::kLeaf && page.kind != indextree::kNode)
        return Status::invalidArgument("index page kind must be leaf or node");
    // Order must be strictly ascending, so duplicate entries are rejected as well.
    for (std::size_t i = 1; i < page.entries.size(); ++i)
        if (!(page.entries[i - 1] < page.entries[i]))
            return Status::invalidArgument("index entries not ascending");
    // Every entry needs at least one byte beyond the row reference.
    for (const auto& e : page.entries)
        if (e.size() <= indextree::kRowRefSize) return Status::invalidArgument("index entry too short");
    const std::size_t stored = storedEntryBytes(page.entries);
    if (stored > indexpage::kMaxEntryBytes)
        return Status::invalidArgument("index entries do not fit on one page");

    Bytes out(kPageSize, 0);
    out[0] = page.isLeaf() ? indextree::kLeaf : indextree::kNode;
    out[1] = 0x01;
    putLe16(out.data() + indexpage::kFreeSpaceOffset,
            static_cast<std::uint16_t>(indexpage::kMaxEntryBytes - stored));
    putLe32(out.data() + indexpage::kTdefOffset, page.tdefPage);
    putLe32(out.data() + indexpage::kPrevOffset, page.prev);
    putLe32(out.data() + indexpage::kNextOffset, page.next);
    // Leaves always store a tail of 0, whatever the IndexPage holds.
    putLe32(out.data() + indexpage::kTailOffset, page.isLeaf() ? 0 : page.tail);
    const std::size_t prefix = prefixFor(page.entries);
    putLe16(out.data() + indexpage::kPrefixOffset, static_cast<std::uint16_t>(prefix));
    std::size_t at = 0;
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const Bytes& e = page.entries[i];
        // The first entry is stored whole. A reader rebuilds each later entry from the first
        // entry's prefix plus its stored bytes.
        const std::size_t skip = i == 0 ? 0 : prefix;
        std::memcpy(out.data() + indexpage::kEntriesOffset + at, e.data() + skip, e.size() - skip);
        at += e.size() - skip;
        // Sets the bit at each entry's end offset. The 9-, 3- and 3-byte example sets bits 9, 12
        // and 15.
        out[indexpage::kBitmapOffset + at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
    }
    return out;
}

// --- IndexTree ---

Result<IndexPage> IndexTree::readPage(std::uint32_t page) {
    // Reads raw bytes, then parses them. A parse error becomes corruption that names the page.
    Bytes bytes;
    if (Status s = file_.readPage(page, bytes); !s) return s;
    auto decoded = parseIndexPage(bytes);
    if (!decoded)
        return Status::corruption("index page " + std::to_string(page) + ": " + decoded.status().message());
    return decoded;
}

Status IndexTree::writePage(std::uint32_t page, const IndexPage& content) {
    // Encoding errors are returned before anything is written.
    auto bytes = encodeIndexPage(content);
    if (!bytes) return bytes.status();
    return file_.writePage(page, *bytes);
}

Result<IndexTree::Node> IndexTree::readNode(const IndexPage& page) {
    Node node;
    node.header = page;
    for (const Bytes& e : page.entries) {
        // Splits each node entry into the child's greatest entry and its page number.
        const std::size_t cut = e.size() - indextree::kChildSize;
        node.children.push_back(
            {Bytes(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(cut)), be32(e.data() + cut)});
    }
    // The tail child gets no known greatest entry, because the node stores none for it.
    if (page.tail != 0) node.children.push_back({std::nullopt, page.tail});
    // A node with neither entries nor a tail cannot be descended.
    if (node.children.empty()) return Status::corruption("index node without children");
    return node;
}

// Follows tail links down to the rightmost leaf and returns its last entry. A node without a tail
// has one child, and its lone entry already holds that maximum minus the child page.
Result<Bytes> IndexTree::subtreeMax(std::uint32_t page) {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        auto p = readPage(page);
        if (!p) return p.status();
        if (p->isLeaf()) {
            if (p->entries.empty()) return Status::corruption("empty index leaf below a node");
            return p->entries.back();
        }
        if (p->tail != 0) {
            page = p->tail;
            continue;
        }
        if (p->entries.empty()) return Status::corruption("index node without children");
        const Bytes& last = p->entries.back();
        return Bytes(last.begin(), last.end() - static_cast<std::ptrdiff_t>(indextree::kChildSize));
    }
    return Status::corruption("index deeper than " + std::to_string(kMaxDepth) + " levels");
}

// Rebuilds a node page from its children: every child but the last becomes an entry, and the last
// becomes the tail. A single child is stored as an entry with tail 0, computing its maximum if it
// is unknown. appendAtIndexEnd stops its descent at such a node.
Result<IndexPage> IndexTree::nodePage(Node& node) {
    IndexPage page = node.header;
    page.kind = indextree::kNode;
    page.entries.clear();
    page.tail = 0;
    const std::size_t n = node.children.size();
    if (n == 1) {
        Child& only = node.children.front();
        if (!only.max) {
            auto max = subtreeMax(only.page);
            if (!max) return max.status();
            only.max = *max;
        }
        page.entries.push_back(withChild(*only.max, only.page));
        return page;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Every non-last child must have a known maximum. readNode gives one to each child except
        // the tail, and the storeNode fill loop covers the tail before a split.
        if (!node.children[i].max)
            return Status::corruption("index node child without a known greatest entry");
        page.entries.push_back(withChild(*node.children[i].max, node.children[i].page));
    }
    if (n >= 2) page.tail = node.children.back().page;
    return page;
}

// Picks the first child whose greatest entry is not below the entry. The tail has no maximum and
// so serves as the fallback for entries above every stored maximum.
Result<std::size_t> IndexTree::chooseChild(const Node& node, const Bytes& entry) {
    for (std::size_t i = 0; i < node.children.size(); ++i)
        if (node.children[i].max && !(*node.children[i].max < entry)) return i;
    return node.children.size() - 1;
}

// Patches only the requested link fields in the raw bytes, without decoding and re-encoding the
// page.
Status IndexTree::relink(std::uint32_t page, std::optional<std::uint32_t> prev,
                         std::optional<std::uint32_t> next) {
    Bytes bytes;
    if (Status s = file_.readPage(page, bytes); !s) return s;
    if (bytes[0] != indextree::kNode && bytes[0] != indextree::kLeaf)
        return Status::corruption("index chain names page " + std::to_string(page) +
                                  ", which is no index page");
    if (prev) putLe32(bytes.data() + indexpage::kPrevOffset, *prev);
    if (next) putLe32(bytes.data() + indexpage::kNextOffset, *next);
    return file_.writePage(page, bytes);
}

// The root keeps its page number. Both halves move to newly allocated pages linked to each other,
// and the root is rewritten as a node over them.
Status IndexTree::splitRoot(IndexPage left, IndexPage right, std::optional<Bytes> leftMax,
                            std::optional<Bytes> rightMax) {
    auto leftPage = allocator_.allocate();
    if (!leftPage) return leftPage.status();
    auto rightPage = allocator_.allocate();
    if (!rightPage) return rightPage.status();
    left.prev = 0;
    left.next = *rightPage;
    right.prev = *leftPage;
    right.next = 0;
    if (Status s = writePage(*leftPage, left); !s) return s;
    if (Status s = writePage(*rightPage, right); !s) return s;
    Node root;
    root.header.tdefPage = left.tdefPage;
    // With two children, nodePage stores the left maximum as an entry and the right page as the
    // tail.
    root.children = {{std::move(leftMax), *leftPage}, {std::move(rightMax), *rightPage}};
    auto page = nodePage(root);
    if (!page) return page.status();
    return writePage(root_, *page);
}

// The new page takes the left half and the old page's prev link. The old page keeps its number
// with the right half, so the parent only has to insert one new child before it.
Result<IndexTree::Child> IndexTree::splitOff(std::uint32_t pageNo, IndexPage& left, IndexPage& right,
                                             Bytes leftMax) {
    auto leftPage = allocator_.allocate();
    if (!leftPage) return leftPage.status();
    const std::uint32_t oldPrev = right.prev;
    left.prev = oldPrev;
    left.next = pageNo;
    right.prev = *leftPage;
    if (Status s = writePage(*leftPage, left); !s) return s;
    if (Status s = writePage(pageNo, right); !s) return s;
    // The former predecessor still points at pageNo and must be relinked to the new left page.
    if (oldPrev != 0)
        if (Status s = relink(oldPrev, std::nullopt, *leftPage); !s) return s;
    return Child{std::move(leftMax), *leftPage};
}

Result<std::optional<IndexTree::Child>> IndexTree::storeLeaf(std::uint32_t pageNo, IndexPage& page,
                                                             bool atEnd) {
    using NoSplit = std::optional<Child>;
    // If the entries still fit, the page is rewritten in place and no split is reported.
    if (storedEntryBytes(page.entries) <= indexpage::kMaxEntryBytes) {
        if (Status s = writePage(pageNo, page); !s) return s;
        return NoSplit{};
    }
    auto part = [&](std::size_t lo, std::size_t hi) {
        return std::vector<Bytes>(page.entries.begin() + static_cast<std::ptrdiff_t>(lo),
                                  page.entries.begin() + static_cast<std::ptrdiff_t>(hi));
    };
    const auto k =
        chooseSplit(page.entries.size(), atEnd && page.next == 0, [&](std::size_t lo, std::size_t hi) {
            return storedEntryBytes(part(lo, hi)) <= indexpage::kMaxEntryBytes;
        });
    // Fails when no split point lets both halves fit.
    if (!k) return Status::unsupported("index entries too long to split onto two pages");
    IndexPage left = page, right = page;
    left.entries = part(0, *k);
    right.entries = part(*k, page.entries.size());
    if (pageNo == root_) {
        // A root split changes nothing the caller holds, because the root page number stays the
        // same.
        if (Status s = splitRoot(left, right, left.entries.back(), right.entries.back()); !s) return s;
        return NoSplit{};
    }
    auto child = splitOff(pageNo, left, right, left.entries.back());
    if (!child) return child.status();
    return NoSplit{std::move(*child)};
}

Result<std::optional<IndexTree::Child>> IndexTree::storeNode(std::uint32_t pageNo, Node& node, bool atEnd) {
    using NoSplit = std::optional<Child>;
    auto whole = nodePage(node);
    if (!whole) return whole.status();
    if (storedEntryBytes(whole->entries) <= indexpage::kMaxEntryBytes) {
        if (Status s = writePage(pageNo, *whole); !s) return s;
        return NoSplit{};
    }
    // Every child's greatest entry is needed once the tail may become an entry.
    for (Child& c : node.children) {
        if (c.max) continue;
        auto max = subtreeMax(c.page);
        if (!max) return max.status();
        c.max = *max;
    }
    auto part = [&](std::size_t lo, std::size_t hi) {
        Node sub;
        sub.header = node.header;
        sub.children.assign(node.children.begin() + static_cast<std::ptrdiff_t>(lo),
                            node.children.begin() + static_cast<std::ptrdiff_t>(hi));
        return sub;
    };
    auto entriesOf = [&](Node& sub) -> std::vector<Bytes> {
        auto page = nodePage(sub);
        return page ? page->entries : std::vector<Bytes>{};
    };
    // For a node, atEnd means the insertion went down to its last child.
    const auto k = chooseSplit(node.children.size(), atEnd && node.header.next == 0,
                               [&](std::size_t lo, std::size_t hi) {
                                   Node sub = part(lo, hi);
                                   return storedEntryBytes(entriesOf(sub)) <= indexpage::kMaxEntryBytes;
                               });
    if (!k) return Status::unsupported("index node entries too long to split onto two pages");
    Node leftNode = part(0, *k), rightNode = part(*k, node.children.size());
    auto left = nodePage(leftNode);
    if (!left) return left.status();
    auto right = nodePage(rightNode);
    if (!right) return right.status();
    if (pageNo == root_) {
        if (Status s = splitRoot(*left, *right, leftNode.children.back().max, rightNode.children.back().max);
            !s)
            return s;
        return NoSplit{};
    }
    auto child = splitOff(pageNo, *left, *right, *leftNode.children.back().max);
    if (!child) return child.status();
    return NoSplit{std::move(*child)};
}

// Inserts below pageNo and returns a Change describing what the parent must update.
Result<IndexTree::Change> IndexTree::insertAt(std::uint32_t pageNo, const Bytes& entry, int depth) {
    if (depth > kMaxDepth)
        return Status::corruption("index deeper than " + std::to_string(kMaxDepth) + " levels");
    auto page = readPage(pageNo);
    if (!page) return page.status();
    Change change;
    if (page->isLeaf()) {
        auto& entries = page->entries;
        // The search uses the whole entry. An exact match means the same key and the same row,
        // which is refused.
        const auto at = std::lower_bound(entries.begin(), entries.end(), entry);
        if (at != entries.end() && *at == entry)
            return Status::invalidArgument("entry is already in the index");
        // Entries with equal keys are adjacent, so a key already present sits
        // next to the new entry, or ends the previous leaf.
        const std::size_t keyLength = entry.size() - indextree::kRowRefSize;
        auto sameKey = [&](const Bytes& e) {
            return e.size() == entry.size() &&
                   std::equal(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(keyLength), entry.begin());
        };
        bool present = (at != entries.end() && sameKey(*at)) || (at != entries.begin() && sameKey(*(at - 1)));
        // When the entry would go first on its page, an equal key can only be the last entry of
        // the previous leaf, so one more page is read.
        if (!present && at == entries.begin() && page->prev != 0) {
            auto previous = readPage(page->prev);
            if (!previous) return previous.status();
            present = !previous->entries.empty() && sameKey(previous->entries.back());
        }
        insert_.keyWasPresent = present;
        // A refused unique duplicate returns an empty Change, so no page on the path is written.
        if (present && insert_.unique) return change;  // refused: nothing written
        const bool atEnd = at == entries.end();
        entries.insert(at, entry);
        // Only an entry placed at the leaf's end raises the subtree's maximum.
        if (atEnd) change.newMax = entry;
        auto split = storeLeaf(pageNo, *page, atEnd);
        if (!split) return split.status();
        change.newLeft = std::move(*split);
        return change;
    }
    auto node = readNode(*page);
    if (!node) return node.status();
    auto idx = chooseChild(*node, entry);
    if (!idx) return idx.status();
    // The last child is the tail, whose maximum no entry stores.
    const bool last = *idx + 1 == node->children.size();
    auto below = insertAt(node->children[*idx].page, entry, depth + 1);
    if (!below) return below.status();
    if (below->newMax) {
        node->children[*idx].max = below->newMax;
        if (last) change.newMax = below->newMax;
    }
    if (below->newLeft)
        node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(*idx), *below->newLeft);
    if (!below->newMax && !below->newLeft) return change;  // nothing on this page changed
    // A new greatest entry under the tail changes nothing stored here either:
    // the tail has no entry (every insert of a growing id ends here).
    if (!below->newLeft && last && node->children.size() >= 2) return change;
    auto split = storeNode(pageNo, *node, last);
    if (!split) return split.status();
    change.newLeft = std::move(*split);
    return change;
}

// Unlinks the page from both neighbours before giving it back to the allocator.
Status IndexTree::freePage(std::uint32_t page, const IndexPage& content) {
    if (content.prev != 0)
        if (Status s = relink(content.prev, std::nullopt, content.next); !s) return s;
    if (content.next != 0)
        if (Status s = relink(content.next, content.prev, std::nullopt); !s) return s;
    return allocator_.release(page);
}

Result<IndexTree::Change> IndexTree::removeAt(std::uint32_t pageNo, const Bytes& entry, int depth) {
    if (depth > kMaxDepth)
        return Status::corruption("index deeper than " + std::to_string(kMaxDepth) + " levels");
    auto page = readPage(pageNo);
    if (!page) return page.status();
    Change change;
    if (page->isLeaf()) {
        auto& entries = page->entries;
        const auto at = std::lower_bound(entries.begin(), entries.end(), entry);
        if (at == entries.end() || *at != entry) return Status::notFound("entry is not in the index");
        const bool wasLast = at + 1 == entries.end();
        entries.erase(at);
        // The root leaf is never freed. Emptying it leaves an empty root page in place.
        if (entries.empty() && pageNo != root_) {
            if (Status s = freePage(pageNo, *page); !s) return s;
            change.emptied = true;
            return change;
        }
        if (Status s = writePage(pageNo, *page); !s) return s;
        // Only removing the last entry changes the maximum reported upward.
        if (wasLast && !entries.empty()) change.newMax = entries.back();
        return change;
    }
    auto node = readNode(*page);
    if (!node) return node.status();
    auto idx = chooseChild(*node, entry);
    if (!idx) return idx.status();
    const bool last = *idx + 1 == node->children.size();
    auto below = removeAt(node->children[*idx].page, entry, depth + 1);
    if (!below) return below.status();
    if (below->emptied) {
        // An emptied child is freed already, so it is dropped from this node.
        node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(*idx));
        if (node->children.empty()) {
            // A root node that loses every child is rewritten as an empty leaf.
            if (pageNo == root_) {
                IndexPage empty;
                empty.kind = indextree::kLeaf;
                empty.tdefPage = page->tdefPage;
                if (Status s = writePage(pageNo, empty); !s) return s;
                return change;
            }
            if (Status s = freePage(pageNo, *page); !s) return s;
            change.emptied = true;
            return change;
        }
        // If the tail child was removed, the new last child becomes the tail. Its maximum is
        // computed for the parent.
        if (last) {
            Child& now = node->children.back();
            if (!now.max) {
                auto max = subtreeMax(now.page);
                if (!max) return max.status();
                now.max = *max;
            }
            change.newMax = now.max;
        }
    } else if (below->newMax) {
        node->children[*idx].max = below->newMax;
        if (last) change.newMax = below->newMax;
    } else {
        // Nothing changed below, so this page is left unwritten.
        return change;
    }
    auto content = nodePage(*node);
    if (!content) return content.status();
    if (Status s = writePage(pageNo, *content); !s) return s;
    return change;
}

Result<bool> IndexTree::containsKey(ByteView key) {
    // A probe with row reference 0/0 sorts before every entry carrying the key. Search therefore
    // lands on the key's first entry, if one exists.
    const Bytes probe = makeLeafEntry(key, RowId{0, 0});
    std::uint32_t pageNo = root_;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        auto page = readPage(pageNo);
        if (!page) return page.status();
        if (page->isLeaf()) {
            const auto at = std::lower_bound(page->entries.begin(), page->entries.end(), probe);
            // A match needs the same length and equal key bytes. The row reference is ignored.
            return at != page->entries.end() && at->size() == probe.size() &&
                   std::equal(key.begin(), key.end(), at->begin());
        }
        auto node = readNode(*page);
        if (!node) return node.status();
        auto idx = chooseChild(*node, probe);
        if (!idx) return idx.status();
        pageNo = node->children[*idx].page;
    }
    return Status::corruption("index deeper than " + std::to_string(kMaxDepth) + " levels");
}

Result<IndexTree::InsertOutcome> IndexTree::insert(ByteView key, RowId row, bool unique, bool allNullKey) {
    // An all-null key is never treated as unique, so such keys may repeat.
    insert_ = {unique && !allNullKey, false};
    auto change = insertAt(root_, makeLeafEntry(key, row), 0);
    if (!change) return change.status();
    InsertOutcome outcome;
    // Reports not inserted only when a unique key was already present.
    outcome.inserted = !(insert_.keyWasPresent && insert_.unique);
    outcome.keyWasNew = !insert_.keyWasPresent;
    return outcome;
}

Status IndexTree::remove(ByteView key, RowId row) {
    auto change = removeAt(root_, makeLeafEntry(key, row), 0);
    return change ? Status::ok() : change.status();
}

Status IndexTree::forEachEntry(const std::function<void(ByteView key, RowId row)>& visit) {
    std::uint32_t pageNo = root_;
    // Descends through first children to the leftmost leaf, then walks next links across the leaf
    // chain.
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth)
            return Status::corruption("index deeper than " + std::to_string(kMaxDepth) + " levels");
        auto page = readPage(pageNo);
        if (!page) return page.status();
        if (page->isLeaf()) break;
        auto node = readNode(*page);
        if (!node) return node.status();
        pageNo = node->children.front().page;
    }
    const std::uint32_t limit = file_.pageCount();
    Bytes previous;
    for (std::uint32_t visited = 0; pageNo != 0; ++visited) {
        // More visits than the file has pages can only mean the chain loops.
        if (visited > limit) return Status::corruption("index leaf chain loops");
        auto page = readPage(pageNo);
        if (!page) return page.status();
        if (!page->isLeaf()) return Status::corruption("index leaf chain reaches a node page");
        for (const Bytes& e : page->entries) {
            // Checks strict order across page boundaries as well as within each page.
            if (!previous.empty() && !(previous < e)) return Status::corruption("index entries out of order");
            // The visitor receives the key without its row reference, plus the decoded RowId.
            visit(ByteView(e.data(), e.size() - indextree::kRowRefSize), entryRowId(e));
            previous = e;
        }
        pageNo = page->next;
    }
    return Status::ok();
}

}  // namespace jet
