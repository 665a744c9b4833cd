/*
 * Places and removes the out-of-row LVAL rows of one table's Memo/OLE columns, reusing space that
 * erased rows give back. write looks up the column's maps with mapsOf. It then asks findSpot for a
 * page among the last free-map pages, or a fresh page, and has put store the row there, in an
 * empty slot or appended. A chain is built first piece first, and each earlier piece's pointer is
 * patched once the next piece is placed. erase reads a whole chain before eraseRow empties each
 * row's slot and sets its page back in the free map, with setMapBit keeping the owned and free
 * maps in step.
 */
#include "long_value_store.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "data_page.h"
#include "data_page_writer.h"
#include "long_value_writer.h"
#include "page_cache.h"
#include "usage_map_reader.h"

namespace jet {

namespace {

// Pages of the free-space map, from its end, that a new LVAL row may try.
constexpr int kPlacementCandidates = 8;
// A page with less room than this leaves the free-space map.
constexpr std::size_t kUsefulRoom = 64;
// A chain piece shorter than this is not worth a row of its own.
constexpr std::size_t kShortestPiece = 512;
// At most one chain piece per page of a 2 GB file.
constexpr std::size_t kMaxChainPieces = std::size_t{1} << 19;

// The top two bits of the field's fourth byte, the high byte of its little-endian length word,
// tell inline, single-row and chain values apart; 0x00 is a chain.
constexpr std::uint8_t kInlineKind = 0x80;
constexpr std::uint8_t kSingleKind = 0x40;

// A full-size data page whose owner word holds the LVAL marker; pages of any other kind found in a
// free map are passed over.
bool isLvalPage(ByteView page) {
    return page.size() == kPageSize && page[0] == pagekind::kData &&
           le32(page.data() + datapage::kOwnerOffset) == datapage::kLvalMarker;
}

// A slot that holds no bytes: one we emptied, or one Access reclaimed.
std::optional<std::uint16_t> firstEmptySlot(ByteView page) {
    // Pages whose rows are not packed offer no empty slot, so new rows on them are only appended.
    if (!rowsArePacked(page)) return std::nullopt;
    const std::size_t count = le16(page.data() + datapage::kSlotCountOffset);
    for (std::size_t i = 0; i < count; ++i) {
        auto slot = dataPageSlot(page, static_cast<std::uint16_t>(i));
        if (slot && slot->length() == 0) return static_cast<std::uint16_t>(i);
    }
    return std::nullopt;
}

}  // namespace

Result<const LongValueMaps*> LongValueStoreWriter::mapsOf(const ColumnDef& column) const {
    for (const LongValueMaps& m : table_.longValueMaps)
        if (m.columnNumber == column.number) return &m;
    return Status::corruption("column " + column.name + " has no long-value maps");
}

Status LongValueStoreWriter::setMapBit(RowId mapRow, std::uint32_t page, bool value) {
    if (mapRow.page == 0) return Status::ok();  // the column has no such map
    Bytes holder;
    // The map row lives inside another page, so that whole page is read, its row changed in the
    // buffer and the page written back.
    if (Status s = file_.readPage(mapRow.page, holder); !s) return s;
    auto row = mapRowInPage(holder, mapRow.row);
    if (!row) return row.status();
    if (Status s = setUsageMapPage(*row, page, value, file_, &allocator_); !s) return s;
    return file_.writePage(mapRow.page, holder);
}

Result<LongValueStoreWriter::Spot> LongValueStoreWriter::findSpot(const LongValueMaps& maps,
                                                                  std::size_t wanted, std::size_t minimum) {
    std::vector<std::uint32_t> candidates;
    if (maps.freeMap.page != 0) {
        // The free map is read through a 4-page cache; the loop below walks the resulting list
        // from its end.
        PageCache cache(file_, 4);
        auto free = readUsageMap(cache, maps.freeMap, true);
        if (!free) return free.status();
        candidates = std::move(*free);
    }
    int tried = 0;
    for (auto it = candidates.rbegin(); it != candidates.rend() && tried < kPlacementCandidates;
         ++it, ++tried) {
        Spot spot;
        spot.page = *it;
        if (Status s = file_.readPage(spot.page, spot.bytes); !s) return s;
        if (!isLvalPage(spot.bytes)) continue;
        spot.emptySlot = firstEmptySlot(spot.bytes);
        // With an empty slot the row needs no new slot entry, so all free bytes count; otherwise
        // the room for an appended row. Either is capped at kMaxSingleRow, the longest LVAL row.
        spot.room = spot.emptySlot ? dataPageFreeBytes(spot.bytes) : dataPageRoomForRow(spot.bytes);
        spot.room = std::min(spot.room, longvalue::kMaxSingleRow);
        // A single value has wanted == minimum and needs all of it; a chain piece settles for
        // kShortestPiece, so with wanted 9004 and minimum 512 a page with room 3000 is taken.
        if (spot.room >= std::min(wanted, minimum)) return spot;
        // A page too full for this row and below kUsefulRoom leaves the free map so later writes
        // stop reading it; a page between the two stays listed.
        if (spot.room < kUsefulRoom)
            if (Status s = setMapBit(maps.freeMap, spot.page, false); !s) return s;
    }

    // No candidate fitted: a new page, written empty at once and marked in both the owned and free
    // maps, with the full single-row limit as its room.
    auto fresh = allocator_.allocate();
    if (!fresh) return fresh.status();
    Spot spot;
    spot.page = *fresh;
    spot.bytes = makeEmptyDataPage(datapage::kLvalMarker);
    spot.room = longvalue::kMaxSingleRow;
    if (Status s = file_.writePage(spot.page, spot.bytes); !s) return s;
    if (Status s = setMapBit(maps.ownedMap, spot.page, true); !s) return s;
    if (Status s = setMapBit(maps.freeMap, spot.page, true); !s) return s;
    return spot;
}

Result<RowId> LongValueStoreWriter::put(const LongValueMaps& maps, Spot& spot, ByteView row) {
    std::uint16_t slot;
    // Reusing an empty slot keeps the slot count unchanged; otherwise appendRowToDataPage adds a
    // slot and reports its number.
    if (spot.emptySlot) {
        slot = *spot.emptySlot;
        if (Status s = replaceRowOnPage(spot.bytes, slot, row, 0); !s) return s;
    } else {
        auto appended = appendRowToDataPage(spot.bytes, row);
        if (!appended) return appended.status();
        slot = *appended;
    }
    if (Status s = file_.writePage(spot.page, spot.bytes); !s) return s;
    // The page leaves the free map only when it has neither room for an appended row of
    // kUsefulRoom nor an empty slot.
    if (dataPageRoomForRow(spot.bytes) < kUsefulRoom && !firstEmptySlot(spot.bytes))
        if (Status s = setMapBit(maps.freeMap, spot.page, false); !s) return s;
    return RowId{spot.page, static_cast<std::uint8_t>(slot)};
}

Result<Bytes> LongValueStoreWriter::write(const ColumnDef& column, ByteView data) {
    auto maps = mapsOf(column);
    if (!maps) return maps.status();
    // Length and kind share one 32-bit word, so values of 2^30 bytes or more are refused before
    // any page is touched.
    if (data.size() >= (std::size_t{1} << 30)) return Status::invalidArgument("long value over 1 GB");
    Bytes field(rowformat::kLongValueFieldSize, 0);
    if (data.size() <= longvalue::kMaxSingleRow) {
        // wanted and minimum are both the size, so a value that fits one LVAL row is never split.
        auto spot = findSpot(**maps, data.size(), data.size());
        if (!spot) return spot.status();
        auto at = put(**maps, *spot, data);
        if (!at) return at.status();
        // First 4 bytes: the length with the single-row flag; next 4: the packed RowId of the row;
        // the rest stays zero.
        putLe32(field.data(), static_cast<std::uint32_t>(data.size()) | rowformat::kSingleLongValue);
        putLe32(field.data() + 4, at->packed());
        return field;
    }
    // A chain, first piece first; each piece's pointer is filled in once the
    // next piece has its place.
    std::optional<RowId> previous;
    RowId first;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t remaining = data.size() - at;
        // Each piece asks for room for the whole remainder but takes any spot of at least
        // kShortestPiece and then fills what that spot holds: 9000 bytes and room 3000 give a
        // first piece of 2996 data bytes.
        auto spot = findSpot(**maps, longvalue::kPointerSize + remaining, kShortestPiece);
        if (!spot) return spot.status();
        const std::size_t length =
            std::min({remaining, spot->room - longvalue::kPointerSize, longvalue::kChainPieceData});
        // The pointer starts as zero, which the last piece keeps.
        Bytes row(longvalue::kPointerSize + length, 0);
        std::memcpy(row.data() + longvalue::kPointerSize, data.data() + at, length);
        auto placed = put(**maps, *spot, row);
        if (!placed) return placed.status();
        // The previous piece is reread from the file, since put may just have rewritten that very
        // page, and its pointer (the first 4 bytes of its row) is set to this piece.
        if (previous) {
            Bytes page;
            if (Status s = file_.readPage(previous->page, page); !s) return s;
            auto slot = dataPageSlot(page, previous->row);
            if (!slot) return slot.status();
            putLe32(page.data() + slot->start, placed->packed());
            if (Status s = file_.writePage(previous->page, page); !s) return s;
        } else {
            first = *placed;
        }
        previous = *placed;
        at += length;
    }
    // A chain's field has no kind bits set: the length, then the first piece's RowId.
    putLe32(field.data(), static_cast<std::uint32_t>(data.size()));
    putLe32(field.data() + 4, first.packed());
    return field;
}

LongValueStore LongValueStoreWriter::store() {
    // The store calls back into this writer, which must outlive it.
    return [this](const ColumnDef& column, ByteView data) { return write(column, data); };
}

Status LongValueStoreWriter::eraseRow(const LongValueMaps& maps, RowId row) {
    Bytes page;
    if (Status s = file_.readPage(row.page, page); !s)
        return s.kind() == Status::Kind::Corruption ? Status::ok() : s;  // past the end: damaged already
    // Rows on other page kinds or unpacked pages are left as they are.
    if (!isLvalPage(page) || !rowsArePacked(page)) return Status::ok();
    auto slot = dataPageSlot(page, row.row);
    // An already deleted or emptied slot makes a second erase of the same field do nothing.
    if (!slot || slot->isDeleted() || slot->length() == 0) return Status::ok();
    // Replacing the row with no bytes gives its bytes back to the page but keeps the slot, which
    // firstEmptySlot later finds; the page then rejoins the free map.
    if (Status s = replaceRowOnPage(page, row.row, ByteView{}, 0); !s) return s;
    if (Status s = file_.writePage(row.page, page); !s) return s;
    return setMapBit(maps.freeMap, row.page, true);
}

Status LongValueStoreWriter::erase(const ColumnDef& column, ByteView field) {
    if (field.size() < rowformat::kLongValueFieldSize) return Status::ok();
    const std::uint8_t kind = field[3] & 0xC0;
    if (kind == kInlineKind) return Status::ok();
    auto maps = mapsOf(column);
    if (!maps) return Status::ok();
    RowId at = RowId::fromPacked(le32(field.data() + 4));
    if (kind == kSingleKind) return eraseRow(**maps, at);
    // Kind 0xC0 is none of the three and is left alone.
    if (kind != 0x00) return Status::ok();
    // A chain: read it whole first, so that a broken one is left alone rather
    // than half deleted.
    std::vector<RowId> pieces;
    std::set<std::uint32_t> seen;
    PageCache cache(file_, 4);
    std::uint64_t covered = 0;
    // The low 30 bits of the length word are the value's size; the walk stops once the pieces
    // cover it, after kMaxChainPieces pieces, or when a RowId comes round again.
    const std::uint32_t length = le32(field.data()) & 0x3FFFFFFF;
    while (covered < length && pieces.size() < kMaxChainPieces && seen.insert(at.packed()).second) {
        auto row = readRawRow(cache, at);
        // An unreadable piece, one with no data after its pointer, or one off an LVAL page ends
        // the erase before anything is deleted.
        if (!row || row->bytes.size() <= longvalue::kPointerSize || !isLvalPage(*row->page))
            return Status::ok();
        pieces.push_back(at);
        covered += row->bytes.size() - longvalue::kPointerSize;
        at = RowId::fromPacked(le32(row->bytes.data()));
    }
    for (const RowId piece : pieces)
        if (Status s = eraseRow(**maps, piece); !s) return s;
    return Status::ok();
}

}  // namespace jet
