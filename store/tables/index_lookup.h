// Finding the rows of one key through an index instead of reading the whole
// table: "tbcust where id=N", which every change of a customer opens, reads a
// few index pages and one row, however large the table. (Page layout and
// entry formats: index_page_reader.h.)
#pragma once

#include <vector>

#include "page_cache.h"
#include "table_def.h"

namespace jet {

// The rows whose entries in the index rooted at `rootPage` carry exactly the
// key bytes `key` (index_key.h), in index order. Corruption when the tree
// cannot be followed; callers then read the table instead.
Result<std::vector<RowId>> lookupIndexKey(PageCache& pages, std::uint32_t rootPage, ByteView key);

}  // namespace jet
