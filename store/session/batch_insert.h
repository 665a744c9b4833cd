// Adding many rows to one table as one change of the file: every row is
// inserted in the same durable pass (write_pass.h), so that either all of
// them are on disk afterwards or none is, whatever stops the pass — a row the
// table refuses, a full disk, a kill. An import of thousands of rows then
// costs one journal and one sync instead of one per row.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "session_writes.h"

namespace jet {

// Asked now and then with the number of rows placed so far; false stops the
// pass, which then changes nothing and returns InvalidArgument "cancelled".
using BatchProgress = std::function<bool(std::size_t placed)>;

// Inserts every edit (each a RowEdit::newRow) into the user table whose first
// TDEF page is `tablePage`. Returns the new rows' ids in order. Errors as for
// storeRowEdit; the file is as it was after any of them.
Result<std::vector<RowId>> storeNewRows(FileSystem& fs, FileLock& lock, const std::string& path,
                                        std::string_view password, std::uint32_t tablePage,
                                        const std::vector<RowEdit>& edits, std::chrono::milliseconds lockTimeout,
                                        const BatchProgress& progress = {});

}  // namespace jet
