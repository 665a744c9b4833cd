// Writing index pages and keeping the B-tree they form (page layout and
// entry formats: index_page_reader.h). Entries sort as unsigned byte strings;
// the row reference at the end of each entry orders equal keys.
//
// Tree shape: the root page never moves. A node with two or more children
// keeps its last child as the tail (no entry); one child is stored as an
// entry. Pages of one level are chained by prev/next. A split moves the first
// part of a full page to a new page linked in before it (for an entry added
// at the very end of the index, everything but that entry moves, so that
// growing ids fill pages instead of leaving them half empty); a root that
// must split hands its entries to two new pages and becomes a node above them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "index_page_reader.h"
#include "page_file.h"
#include "table_def.h"
#include "usage_map_writer.h"

namespace jet {

namespace indextree {
inline constexpr std::uint8_t kNode = 0x03;
inline constexpr std::uint8_t kLeaf = 0x04;
inline constexpr std::size_t kRowRefSize = 4;
inline constexpr std::size_t kChildSize = 4;
}  // namespace indextree

// key | page (3 bytes BE) | row
Bytes makeLeafEntry(ByteView key, RowId row);
// The row reference at the end of a leaf entry (or before the child of a node entry).
RowId entryRowId(ByteView leafEntry);
// Stored bytes of `entries` on one page, after prefix compression.
std::size_t storedEntryBytes(const std::vector<Bytes>& entries);
// The page bytes (IndexPage and the reading side: index_page_reader.h). The
// prefix written is the one shared by the first and last entries, whatever
// page.prefixLength says. InvalidArgument when the entries do not fit or are
// not strictly ascending.
Result<Bytes> encodeIndexPage(const IndexPage& page);

// Inserts into and removes from one index whose root page is `rootPage`.
// Reads and writes pages through `file`; new pages come from `allocator`
// (which also records them in the index's usage map) and emptied pages go
// back to it. Every page touched is rewritten whole. A failed write can leave
// the tree half changed: callers that need all-or-nothing work on a copy.
class IndexTree {
public:
    IndexTree(PageFile& file, PageAllocator& allocator, std::uint32_t rootPage)
        : file_(file), allocator_(allocator), root_(rootPage) {}

    struct InsertOutcome {
        bool inserted = false;   // false: the key is present and the index is unique
        bool keyWasNew = false;  // no entry had these key bytes before (raises the unique count)
    };
    // Adds key + row. `unique`: refuse when an entry with the same key bytes
    // exists (`allNullKey` keys are never refused). InvalidArgument when this
    // exact entry exists already.
    Result<InsertOutcome> insert(ByteView key, RowId row, bool unique, bool allNullKey = false);
    // Removes the entry key + row; NotFound when it is not in the index.
    Status remove(ByteView key, RowId row);
    // True when some entry has exactly these key bytes.
    Result<bool> containsKey(ByteView key);
    // Calls `visit` with every leaf entry in order, walking the leaf chain
    // from the leftmost leaf; Corruption when the chain loops or breaks order.
    Status forEachEntry(const std::function<void(ByteView key, RowId row)>& visit);

private:
    struct Child {
        std::optional<Bytes> max;  // greatest entry (key + row reference) below; unknown for a tail
        std::uint32_t page = 0;
    };
    struct Node {
        IndexPage header;
        std::vector<Child> children;
    };
    struct Change {
        std::optional<Bytes> newMax;   // the subtree's greatest entry changed to this
        std::optional<Child> newLeft;  // a page split off to the left of this one
        bool emptied = false;          // the (non-root) page lost its last entry
    };

    Result<IndexPage> readPage(std::uint32_t page);
    Result<Node> readNode(const IndexPage& page);
    Result<Bytes> subtreeMax(std::uint32_t page);
    Result<IndexPage> nodePage(Node& node);
    Status writePage(std::uint32_t page, const IndexPage& content);
    Status relink(std::uint32_t page, std::optional<std::uint32_t> prev, std::optional<std::uint32_t> next);
    Result<Change> insertAt(std::uint32_t page, const Bytes& entry, int depth);
    Result<Change> removeAt(std::uint32_t page, const Bytes& entry, int depth);
    // Write a changed page, splitting it when it no longer fits; the page
    // split off to its left, if any, is returned for the parent to adopt.
    Result<std::optional<Child>> storeLeaf(std::uint32_t pageNo, IndexPage& page, bool atEnd);
    Result<std::optional<Child>> storeNode(std::uint32_t pageNo, Node& node, bool atEnd);
    Result<Child> splitOff(std::uint32_t pageNo, IndexPage& left, IndexPage& right, Bytes leftMax);
    Status splitRoot(IndexPage left, IndexPage right, std::optional<Bytes> leftMax,
                     std::optional<Bytes> rightMax);
    Status freePage(std::uint32_t page, const IndexPage& content);
    Result<std::size_t> chooseChild(const Node& node, const Bytes& entry);

    PageFile& file_;
    PageAllocator& allocator_;
    std::uint32_t root_;
    struct {
        bool unique = false;         // refuse a key that is present
        bool keyWasPresent = false;  // found by the insert under way
    } insert_;
};

// An empty leaf: the root of an index without entries.
Bytes makeEmptyIndexRoot(std::uint32_t tdefPage);

}  // namespace jet
