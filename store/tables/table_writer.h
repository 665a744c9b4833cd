// Adding, changing and deleting the rows of one table, keeping everything
// that describes them in step: the table definition's row count, AutoNumber
// and unique-entry counts, the owned-pages and free-space maps, long values
// and their maps, and every real index.
//
// All pages are read and written through one PageFile, in practice a
// PageTransaction: a failure in the middle leaves half-made changes there,
// and the caller discards the transaction. Nothing is ever written that the
// indexes would disagree with: a change that needs an index key this engine
// cannot build (text keys outside the characters it knows) is refused before
// anything is written.
//
// Placing rows:
//   - a new row goes to one of the last pages of the free-space map that has
//     room (pages found too full leave that map), else to a new page appended
//     to the file;
//   - a changed row stays in its slot, the rows below it on the page moved up
//     or down (data_page_writer.h); when its page lacks the room, the row moves
//     as Jet moves rows: its slot keeps a 4-byte pointer (flag 0x4000) to the
//     new place (flag 0x8000), so that index entries stay valid;
//   - a deleted row is flagged 0xC000 and its bytes go back to the page;
//   - long values a change replaces, or a deleted row held, are deleted too.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "page_cache.h"
#include "table_def.h"
#include "usage_map_writer.h"
#include "value.h"

namespace jet {

struct ColumnValue {
    std::uint16_t columnNumber = 0;
    Value value;
};

class TableWriter {
public:
    // `table` must have been read from `file`; the writer keeps its copy
    // current as it changes the definition.
    TableWriter(PageFile& file, TableDef table);

    const TableDef& table() const { return table_; }

    // Adds a row. Columns not given are NULL (Yes/No: No). An AutoNumber Long
    // column without a value gets the next number. Returns the new row's id.
    //   InvalidArgument  a value the column does not take (see encodeRow), or
    //                    a key already present in a unique index
    //   Unsupported      an index key or a value type this engine cannot write
    Result<RowId> insert(const std::vector<ColumnValue>& values);

    // Changes some columns of the row whose id (header slot) is `id`. A change
    // that leaves every stored byte as it was writes nothing. NotFound when
    // the row is deleted; other errors as for insert.
    Status update(RowId id, const std::vector<ColumnValue>& changes);

    // Deletes the row, its index entries and its long values. NotFound when the
    // row is deleted already.
    Status remove(RowId id);

    // The current bytes of a live row (following a moved row), copied.
    // NotFound when the row is deleted.
    Result<Bytes> rowBytes(RowId id);

private:
    struct Located {
        Bytes bytes;               // the row's data
        std::vector<RowId> chain;  // header slot first, then each pointer target
    };

    PageCache& freshCache();
    Result<Located> locate(RowId id);
    Result<std::vector<Value>> decodeColumns(const Bytes& row, bool onlyIndexed);
    Result<std::vector<Bytes>> indexKeys(const std::vector<Value>& valuesByNumber);
    // Corruption when a unique index on the AutoNumber column already holds
    // the new row's key: the counter (now `lastAutoNumber`) fell behind the
    // stored ids, and the row would repeat one of them.
    Status checkAutoNumberIsFree(const std::vector<Bytes>& keys, std::uint32_t lastAutoNumber);
    Result<RowId> placeRow(ByteView row, std::uint16_t flags, std::uint32_t avoidPage);
    Status setMapBit(RowId mapRow, std::uint32_t page, bool value);
    Status editPage(std::uint32_t page, const std::function<Status(Bytes&)>& change);
    Status writeDefinitionCounters();
    const ColumnDef* columnByNumber(std::uint16_t number) const;

    PageFile& file_;
    TableDef table_;
    PageCache cache_;
    AppendingPageAllocator pages_;
};

}  // namespace jet
