/*
 * Writes a Memo/OLE value out of the row for one column, always by appending rows. placeRow tries
 * only the last page of the column's free map; otherwise it takes a fresh page from newPage, which
 * marks that page in the owned and free maps through setMapBit. write stores a value of up to
 * kMaxSingleRow bytes as one row and a longer one as a chain written last piece first, so each row
 * already knows its successor. longValueStoreFor picks the maps for a column by its number.
 */
#include "long_value_writer.h"

#include <cstring>

#include "data_page.h"
#include "page_cache.h"
#include "usage_map_reader.h"

namespace jet {

Status LongValueWriter::setMapBit(RowId map, std::uint32_t page, bool value) {
    if (map.page == 0) return Status::ok();  // the column has no such map
    Bytes holder;
    // The map row sits inside this page, so the page is read, changed in the buffer and written
    // back.
    if (Status s = file_.readPage(map.page, holder); !s) return s;
    auto row = mapRowInPage(holder, map.row);
    if (!row) return row.status();
    if (Status s = setUsageMapPage(*row, page, value, file_, &allocator_); !s) return s;
    return file_.writePage(map.page, holder);
}

Result<std::vector<std::uint32_t>> LongValueWriter::freeMapPages() {
    if (maps_.freeMap.page == 0) return std::vector<std::uint32_t>{};
    Bytes holder;
    if (Status s = file_.readPage(maps_.freeMap.page, holder); !s) return s;
    auto row = mapRowInPage(holder, maps_.freeMap.row);
    if (!row) return row.status();
    // The free map is decoded afresh, through a 16-page cache, for every row placed.
    PageCache pages(file_, 16);
    return decodeUsageMap(pages, *row, true);
}

Result<std::uint32_t> LongValueWriter::newPage() {
    auto page = allocator_.allocate();
    if (!page) return page;
    Bytes bytes = makeEmptyDataPage(datapage::kLvalMarker);
    if (Status s = file_.writePage(*page, bytes); !s) return s;
    if (Status s = setMapBit(maps_.ownedMap, *page, true); !s) return s;
    if (Status s = setMapBit(maps_.freeMap, *page, true); !s) return s;
    return page;
}

Result<RowId> LongValueWriter::placeRow(ByteView row) {
    auto candidates = freeMapPages();
    if (!candidates) return candidates.status();
    Bytes page;
    std::uint32_t pageNo = 0;
    if (!candidates->empty()) {
        const std::uint32_t last = candidates->back();
        if (Status s = file_.readPage(last, page); !s) return s;
        const bool lval =
            page[0] == pagekind::kData && le32(page.data() + datapage::kOwnerOffset) == datapage::kLvalMarker;
        // Only the last free-map page is tried; an LVAL page that is too small is dropped from the
        // free map, while a non-LVAL page stays listed and a new page is used instead.
        if (lval && dataPageRoomForRow(page) >= row.size()) {
            pageNo = last;
        } else if (lval) {
            if (Status s = setMapBit(maps_.freeMap, last, false); !s) return s;
        }
    }
    if (pageNo == 0) {
        auto fresh = newPage();
        if (!fresh) return fresh.status();
        pageNo = *fresh;
        // The new page is read back so the row is appended to the bytes newPage wrote.
        if (Status s = file_.readPage(pageNo, page); !s) return s;
    }
    auto slot = appendRowToDataPage(page, row);
    if (!slot) return slot.status();
    if (Status s = file_.writePage(pageNo, page); !s) return s;
    return RowId{pageNo, *slot};
}

Result<Bytes> LongValueWriter::write(ByteView data) {
    if (data.size() >= (std::size_t{1} << 30)) return Status::invalidArgument("long value over 1 GB");
    Bytes field(rowformat::kLongValueFieldSize, 0);
    if (data.size() <= longvalue::kMaxSingleRow) {
        auto at = placeRow(data);
        if (!at) return at.status();
        putLe32(field.data(), static_cast<std::uint32_t>(data.size()) | rowformat::kSingleLongValue);
        putLe32(field.data() + 4, at->packed());
        return field;
    }
    // Last piece first, so that each piece can point at the one after it.
    const std::size_t pieces = (data.size() + longvalue::kChainPieceData - 1) / longvalue::kChainPieceData;
    std::uint32_t next = 0;
    for (std::size_t i = pieces; i-- > 0;) {
        const std::size_t start = i * longvalue::kChainPieceData;
        const std::size_t length = std::min(longvalue::kChainPieceData, data.size() - start);
        Bytes row(longvalue::kPointerSize + length);
        putLe32(row.data(), next);
        std::memcpy(row.data() + longvalue::kPointerSize, data.data() + start, length);
        auto at = placeRow(row);
        if (!at) return at.status();
        next = at->packed();
    }
    putLe32(field.data(), static_cast<std::uint32_t>(data.size()));
    putLe32(field.data() + 4, next);
    return field;
}

LongValueStore LongValueWriter::store() {
    return [this](const ColumnDef&, ByteView data) { return write(data); };
}

LongValueStore longValueStoreFor(PageFile& file, PageAllocator& allocator, const TableDef& table) {
    // The maps are copied into the closure, while file and allocator are held by reference; each
    // call builds a short-lived writer for the matching column.
    return [&file, &allocator, maps = table.longValueMaps](const ColumnDef& column,
                                                           ByteView data) -> Result<Bytes> {
        for (const LongValueMaps& m : maps)
            if (m.columnNumber == column.number) return LongValueWriter(file, allocator, m).write(data);
        return Status::corruption("column " + column.name + " has no long-value maps");
    };
}

}  // namespace jet
