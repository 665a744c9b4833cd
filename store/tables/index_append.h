// Adding an entry at the very end of an index, the case of every new row of
// a table keyed by an AutoNumber, without decoding and re-encoding whole
// index pages (layout: index_page_reader.h).
//
// The entry goes to the rightmost leaf when it sorts after everything in the
// index, the leaf is reached through tail links only (so no node stores an
// entry that would have to change), it still has room, and the entry shares
// the page's stored prefix (so no other entry's bytes change): then its bytes
// are put after the last entry, one bitmap bit is set and the free space
// shrinks. A leaf that holds a single entry (a split leaves the new tail so)
// first takes the prefix the two entries share, as IndexTree would. In every
// other case nothing is written and the caller uses IndexTree, which splits
// pages and rewrites nodes.
#pragma once

#include <cstdint>

#include "page_file.h"

namespace jet {

struct AppendOutcome {
    bool appended = false;   // false: nothing written, use IndexTree
    bool keyWasNew = false;  // the last entry before had other key bytes
};

// `entry` is a whole leaf entry (key and row reference); `keySize` the length
// of its key. With `unique`, an entry whose key equals the last key is left
// to IndexTree (which refuses it). Errors of the file pass through;
// Corruption for pages that do not parse.
Result<AppendOutcome> appendAtIndexEnd(PageFile& file, std::uint32_t rootPage, ByteView entry,
                                       std::size_t keySize, bool unique);

}  // namespace jet
