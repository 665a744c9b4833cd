// Long values (Memo, OLE) of a table that keeps changing: writing them out of
// the row, and deleting them again when a change replaces them or their row
// is deleted. Field and LVAL layouts are drawn in long_value.h and
// long_value_writer.h; this side adds the reuse of space:
//
//   - a deleted LVAL row keeps its slot with no bytes (the bytes go back to
//     the page) and no flag: nothing points at it any more, as nothing points
//     at the LVAL rows other writers leave behind; a later LVAL row takes
//     such an empty slot before it adds one. (Flagging it would be as valid,
//     but mdb-reader then misreads the length of the LVAL row in the next
//     slot: it takes that slot's end from the flagged offset unmasked.)
//   - a value's LVAL rows go to any of the last pages of the column's
//     free-space map with room, not only to the very last one;
//   - the pieces of a chain are as long as the pages they go to allow (each
//     is a 4-byte pointer to the next piece, then data; the field's length
//     says where the value ends), so pages that gave space back fill again.
//
// Pages stay owned by their column; new pages come from the allocator.
#pragma once

#include <optional>

#include "page_file.h"
#include "row_encoder.h"
#include "table_def.h"
#include "usage_map_writer.h"

namespace jet {

class LongValueStoreWriter {
public:
    LongValueStoreWriter(PageFile& file, PageAllocator& allocator, const TableDef& table)
        : file_(file), allocator_(allocator), table_(table) {}

    // Stores `data` for `column` out of the row; returns the 12-byte field.
    Result<Bytes> write(const ColumnDef& column, ByteView data);
    // For encodeRow.
    LongValueStore store();

    // Deletes the LVAL rows a stored field points to. Inline values, and
    // pointers that lead nowhere sensible (a value damaged already), are left
    // alone; only errors of the file are returned.
    Status erase(const ColumnDef& column, ByteView field);

private:
    // A place for one LVAL row: a page and, when it has one, an empty slot.
    struct Spot {
        std::uint32_t page = 0;
        Bytes bytes;
        std::optional<std::uint16_t> emptySlot;
        std::size_t room = 0;  // the longest row that fits there
    };

    Result<const LongValueMaps*> mapsOf(const ColumnDef& column) const;
    // A spot for a row of `wanted` bytes, or of at least `minimum` bytes.
    Result<Spot> findSpot(const LongValueMaps& maps, std::size_t wanted, std::size_t minimum);
    Result<RowId> put(const LongValueMaps& maps, Spot& spot, ByteView row);
    Status setMapBit(RowId mapRow, std::uint32_t page, bool value);
    Status eraseRow(const LongValueMaps& maps, RowId row);

    PageFile& file_;
    PageAllocator& allocator_;
    const TableDef& table_;
};

}  // namespace jet
