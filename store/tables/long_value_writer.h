// Writing Memo/OLE values that do not stay in the row (the 12-byte field is
// drawn in long_value.h):
//
//   value size        where                                   field kind
//   <= 64 bytes       in the row (row_encoder.h)              0x80
//   <= 4076 bytes     one LVAL row holding the value          0x40
//   larger            a chain of LVAL rows: each row is a     0x00
//                     4-byte pointer to the next (0 = last)
//                     and up to 4072 value bytes
//
// LVAL pages are data pages with "LVAL" at offset 4, owned by one column:
// every page this writer makes is set in the column's owned map and free map
// (when the column has one). A value goes to the last page of the free map
// that has room; a page found too full leaves the free map. Pages come from
// the allocator (never reused from inside the file).
#pragma once

#include "row_encoder.h"
#include "table_def.h"
#include "usage_map_writer.h"

namespace jet {

namespace longvalue {
inline constexpr std::size_t kMaxSingleRow = 4076;
inline constexpr std::size_t kChainPieceData = 4072;
inline constexpr std::size_t kPointerSize = 4;
}  // namespace longvalue

class LongValueWriter {
public:
    // `maps` names the column's owned and free maps (its TDEF entry).
    LongValueWriter(PageFile& file, PageAllocator& allocator, LongValueMaps maps)
        : file_(file), allocator_(allocator), maps_(maps) {}

    // Stores `data` outside the row and returns the 12-byte field. Errors of
    // the file or allocator pass through; rows already written stay behind
    // (unreferenced space, never a broken value).
    Result<Bytes> write(ByteView data);

    // A LongValueStore for encodeRow that writes through this writer.
    LongValueStore store();

private:
    Result<RowId> placeRow(ByteView row);
    Result<std::uint32_t> newPage();
    Status setMapBit(RowId map, std::uint32_t page, bool value);
    Result<std::vector<std::uint32_t>> freeMapPages();

    PageFile& file_;
    PageAllocator& allocator_;
    LongValueMaps maps_;
};

// A LongValueStore for every Memo/OLE column of `table`, each writing to its
// own maps. Corruption for a column the table has no maps for. `file`,
// `allocator` and the store must not outlive each other's use.
LongValueStore longValueStoreFor(PageFile& file, PageAllocator& allocator, const TableDef& table);

}  // namespace jet
