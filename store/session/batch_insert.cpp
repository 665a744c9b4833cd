/*
 * Inserts a list of new rows into one table inside a single page write pass, returning their row
 * ids in edit order. The callback given to runPageWritePass reads the table definition, checks
 * that the table may be written, and hands each edit to a TableWriter. Any failing status ends the
 * pass, including a cancel from the progress callback, and the header says the file is then left
 * as it was.
 */
#include "batch_insert.h"

#include "page_cache.h"
#include "tdef_reader.h"
#include "table_writer.h"
#include "write_checks.h"
#include "write_pass.h"

namespace jet {

namespace {
// With 1200 edits the progress callback is asked after rows 500 and 1000 only.
constexpr std::size_t kProgressStep = 500;
}  // namespace

Result<std::vector<RowId>> storeNewRows(FileSystem& fs, FileLock& lock, const std::string& path,
                                        std::string_view password, std::uint32_t tablePage,
                                        const std::vector<RowEdit>& edits, std::chrono::milliseconds lockTimeout,
                                        const BatchProgress& progress) {
    std::vector<RowId> stored;
    const auto result = runPageWritePass(
        fs, lock, path, password,
        [&](PageFile& file) -> Status {
            stored.clear();
            stored.reserve(edits.size());
            PageCache pages(file, 8);
            auto def = readTableDef(pages, tablePage);
            if (!def) return def.status();
            if (Status s = checkTableForWriting(pages, *def); !s) return s;
            TableWriter writer(file, std::move(*def));
            for (const RowEdit& edit : edits) {
                if (!edit.isNew()) return Status::invalidArgument("only new rows are added in a batch");
                auto id = writer.insert(edit.changes());
                if (!id) return id.status();
                stored.push_back(*id);
                if (progress && stored.size() % kProgressStep == 0 && !progress(stored.size()))
                    return Status::invalidArgument("cancelled");
            }
            return Status::ok();
        },
        lockTimeout);
    if (!result.status) return result.status;
    return stored;
}

}  // namespace jet
