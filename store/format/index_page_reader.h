// Reading index pages (kind 0x03 node, 0x04 leaf) and walking an index tree.
//
//   Offset  Size  Content
//   0       1     0x03 node / 0x04 leaf
//   1       1     0x01
//   2       2     free space = 4096 - (0x1E0 + bytes of entries stored)
//   4       4     first TDEF page of the table
//   12      4     previous page on the same level (0 = none)
//   16      4     next page on the same level (0 = none)
//   20      4     tail page (nodes only): the last child, which has no entry
//   24      2     shared prefix length P
//   27      453   entry bitmap: bit e set = an entry ends e bytes after 0x1E0
//   0x1E0   ...   entries, back to back; every entry but the first omits its
//                 first P bytes, which equal those of the first entry
//
// Leaf entry: key bytes, data page (3 bytes BIG-endian), row (1 byte).
// Node entry: key bytes and row reference of the last entry under the child,
// then the child page (4 bytes BIG-endian). Entries sort by their whole bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_cache.h"
#include "table_def.h"

namespace jet {

namespace indexpage {
inline constexpr std::size_t kFreeSpaceOffset = 2;
inline constexpr std::size_t kTdefOffset = 4;
inline constexpr std::size_t kPrevOffset = 12;
inline constexpr std::size_t kNextOffset = 16;
inline constexpr std::size_t kTailOffset = 20;
inline constexpr std::size_t kPrefixOffset = 24;
inline constexpr std::size_t kBitmapOffset = 27;
inline constexpr std::size_t kEntriesOffset = 0x1E0;
inline constexpr std::size_t kMaxEntryBytes = kPageSize - kEntriesOffset;  // 3616
}  // namespace indexpage

struct IndexPage {
    std::uint8_t kind = 0;
    std::uint32_t tdefPage = 0;
    std::uint32_t prev = 0;
    std::uint32_t next = 0;
    std::uint32_t tail = 0;
    std::uint16_t prefixLength = 0;
    std::vector<Bytes> entries;  // whole entries, prefix restored
    bool isLeaf() const { return kind == 0x04; }
};

// Corruption when the page is not an index page, the free space or prefix is
// out of range, or the bitmap does not cut the stored bytes into entries.
Result<IndexPage> parseIndexPage(ByteView page);

struct LeafEntry {
    Bytes key;  // without the row reference
    RowId row;
};

struct IndexWalk {
    std::vector<LeafEntry> entries;     // in tree order
    std::vector<std::uint32_t> pages;   // every page of the tree
    std::vector<std::string> problems;  // structural inconsistencies found on the way
};

// Visits the tree below `rootPage` depth first (children in entry order, then
// the tail). Corruption when a page cannot be read or parsed, or the tree
// loops or is deeper than any real index.
Result<IndexWalk> walkIndex(PageCache& pages, std::uint32_t rootPage, std::uint32_t tdefPage);

}  // namespace jet
