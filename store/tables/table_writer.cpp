/*
 * Implements TableWriter. insert, update and remove each find or build a row and keep every real
 * index, the long-value store, the owned-pages and free-space maps and the definition's counters
 * in step, writing straight to the PageFile. Reads that must see the writer's own writes go
 * through freshCache, which empties the single shared PageCache first. editPage and setMapBit
 * read, change and rewrite one page directly. locate follows moved-row pointers and records the
 * chain of slots, which update and remove use to rewrite or delete every piece. placeRow picks a
 * page from the end of the free-space map or appends a new one through pages_.
 */
#include "table_writer.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <set>

#include "data_page.h"
#include "data_page_writer.h"
#include "index_append.h"
#include "index_builder.h"
#include "index_key.h"
#include "index_lookup.h"
#include "long_value_store.h"
#include "row_encoder.h"
#include "row_fields.h"
#include "row_view.h"
#include "tdef_writer.h"
#include "write_checks.h"
#include "usage_map_reader.h"
#include "value_decoder.h"

namespace jet {

namespace {

// How many pages of the free-space map, from its end, a new row may try.
constexpr int kPlacementCandidates = 4;
// A moved row is followed only one level in files we know; stop long chains.
constexpr int kMaxForwardHops = 8;

// Formats an id as "row page:slot", e.g. page 12 slot 3 gives "row 12:3".
std::string rowName(RowId id) {
    return "row " + std::to_string(id.page) + ":" + std::to_string(id.row);
}

// Compares only the member that the kind uses. Reals compare through bitsFromDouble rather than
// with ==. Kinds not listed compare the integer member.
bool sameValue(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ValueKind::Null:
            return true;
        case ValueKind::Text:
        case ValueKind::Decimal:
            return a.text == b.text;
        case ValueKind::Binary:
        case ValueKind::Guid:
            return a.bytes == b.bytes;
        case ValueKind::Single:
        case ValueKind::Double:
        case ValueKind::DateTime:
            return bitsFromDouble(a.real) == bitsFromDouble(b.real);
        default:
            return a.integer == b.integer;
    }
}

}  // namespace

// The shared cache holds 64 pages; pages_ hands out new pages of the same file.
TableWriter::TableWriter(PageFile& file, TableDef table)
    : file_(file), table_(std::move(table)), cache_(file, 64), pages_(file) {}

// If the cache were not emptied first, a read could return a page as it was before editPage or
// placeRow rewrote it.
PageCache& TableWriter::freshCache() {
    // Our own writes go past the cache straight to the file.
    cache_.clear();
    return cache_;
}

const ColumnDef* TableWriter::columnByNumber(std::uint16_t number) const {
    for (const ColumnDef& c : table_.columns)
        if (c.number == number) return &c;
    return nullptr;
}

// Read, change, write for one page. If change fails, nothing is written, so the lambda may leave
// its copy of the bytes half changed.
Status TableWriter::editPage(std::uint32_t page, const std::function<Status(Bytes&)>& change) {
    Bytes bytes;
    if (Status s = file_.readPage(page, bytes); !s) return s;
    if (Status s = change(bytes); !s) return s;
    return file_.writePage(page, bytes);
}

// mapRow names the page and row that hold the usage map; the bit is set through setUsageMapPage
// and the holding page is written back.
Status TableWriter::setMapBit(RowId mapRow, std::uint32_t page, bool value) {
    if (mapRow.page == 0) return Status::ok();  // the table or column has no such map
    Bytes holder;
    if (Status s = file_.readPage(mapRow.page, holder); !s) return s;
    auto row = mapRowInPage(holder, mapRow.row);
    if (!row) return row.status();
    if (Status s = setUsageMapPage(*row, page, value, file_, &pages_); !s) return s;
    return file_.writePage(mapRow.page, holder);
}

Result<TableWriter::Located> TableWriter::locate(RowId id) {
    PageCache& cache = freshCache();
    Located out;
    RowId at = id;
    // hop runs from 0 to kMaxForwardHops inclusive, so at most 9 slots are read before the chain
    // counts as a loop.
    for (int hop = 0; hop <= kMaxForwardHops; ++hop) {
        auto page = cache.read(at.page);
        if (!page) return page.status();
        const ByteView view(**page);
        if (Status s = checkDataPageForWriting(view, at.page, table_.firstPage); !s) return s;
        auto slot = dataPageSlot(view, at.row);
        if (!slot) return Status::corruption(rowName(at) + ": " + slot.status().message());
        out.chain.push_back(at);
        // Only a deleted header slot means the row is gone. Later pieces carry the deleted flag as
        // moved data and are accepted.
        if (hop == 0 && slot->isDeleted()) return Status::notFound(rowName(id) + " is deleted");
        if (slot->isOverflow()) {
            if (slot->isDeleted())
                return Status::corruption(rowName(at) + ": moved row points at a deleted row");
            // A pointer slot must hold at least the four bytes of a packed RowId.
            if (slot->length() < 4) return Status::corruption(rowName(at) + ": row pointer is truncated");
            at = RowId::fromPacked(le32(view.data() + slot->start));
            continue;
        }
        // The first slot that is not a pointer holds the row's data and ends the chain.
        out.bytes.assign(view.begin() + slot->start, view.begin() + slot->end);
        return out;
    }
    return Status::corruption(rowName(id) + ": row pointers form a loop or a chain too long");
}

Result<Bytes> TableWriter::rowBytes(RowId id) {
    auto located = locate(id);
    if (!located) return located.status();
    return std::move(located->bytes);
}

Result<std::vector<Value>> TableWriter::decodeColumns(const Bytes& row, bool onlyIndexed) {
    // wanted holds every column that any real index uses. When onlyIndexed is set, every other
    // column is left undecoded.
    std::set<std::uint16_t> wanted;
    for (const auto& index : table_.realIndexes)
        for (const auto& ic : index.columns) wanted.insert(ic.columnNumber);
    auto view = RowView::parse(row, table_);
    if (!view) return view.status();
    PageCache& cache = freshCache();
    // Values are indexed by column number, so a column at or past columnSlots is reported as
    // corruption instead of being written out of range.
    std::vector<Value> values(table_.columnSlots);
    for (const ColumnDef& c : table_.columns) {
        if (c.number >= values.size())
            return Status::corruption("column " + c.name + " beyond the column slots");
        if (onlyIndexed && !wanted.count(c.number)) continue;
        if (Status s = decodeValue(cache, *view, c, values[c.number]); !s) return s;
    }
    return values;
}

// keys[i] belongs to realIndexes[i]. Only unique indexes on a single AutoNumber column are
// checked, and any existing row with the new key means the stored counter fell behind. The message
// shows both the stored counter and the id just chosen.
Status TableWriter::checkAutoNumberIsFree(const std::vector<Bytes>& keys, std::uint32_t lastAutoNumber) {
    for (std::size_t i = 0; i < table_.realIndexes.size(); ++i) {
        const RealIndexDef& index = table_.realIndexes[i];
        if (!index.isUnique() || index.columns.size() != 1) continue;
        const ColumnDef* column = columnByNumber(index.columns[0].columnNumber);
        if (column == nullptr || !column->isAutoNumber()) continue;
        auto rows = lookupIndexKey(freshCache(), index.rootPage, keys[i]);
        if (!rows) return rows.status();
        if (!rows->empty())
            return Status::corruption("the AutoNumber counter (" + std::to_string(table_.lastAutoNumber) +
                                      ") is behind the stored ids: id " + std::to_string(lastAutoNumber) +
                                      " is already taken");
    }
    return Status::ok();
}

// One key per real index, in index order; every later loop relies on keys[i] matching
// realIndexes[i]. Any failure becomes Unsupported before anything is written.
Result<std::vector<Bytes>> TableWriter::indexKeys(const std::vector<Value>& valuesByNumber) {
    std::vector<Bytes> keys;
    for (const RealIndexDef& index : table_.realIndexes) {
        auto key = makeIndexKey(table_, index, valuesByNumber);
        if (!key) return Status::unsupported("cannot build the key of an index: " + key.status().message());
        keys.push_back(std::move(*key));
    }
    return keys;
}

// Tries up to kPlacementCandidates pages from the end of the free-space map, skipping avoidPage
// without counting it. E.g. with the map [5, 9, 12, 20] and avoidPage 20, it tries 12, 9 and 5. A
// page that fails checkDataPage is passed over, but one that passes it and then fails the writing
// check stops placement with that error.
Result<RowId> TableWriter::placeRow(ByteView row, std::uint16_t flags, std::uint32_t avoidPage) {
    auto freePages = readUsageMap(freshCache(), table_.freeSpaceMap, true);
    if (!freePages) return freePages.status();
    int tried = 0;
    for (auto it = freePages->rbegin(); it != freePages->rend() && tried < kPlacementCandidates; ++it) {
        const std::uint32_t pageNo = *it;
        if (pageNo == avoidPage) continue;
        ++tried;
        Bytes page;
        if (Status s = file_.readPage(pageNo, page); !s) return s;
        // The free-space map is a hint: only our own data pages take rows,
        // and never one whose slots are damaged.
        if (!checkDataPage(page, pageNo, table_.firstPage)) continue;
        if (Status s = checkDataPageForWriting(page, pageNo, table_.firstPage); !s) return s;
        if (dataPageRoomForRow(page) >= row.size()) {
            auto slot = appendRowToDataPage(page, row);
            if (!slot) return slot.status();
            if (Status s = setSlotFlags(page, *slot, flags); !s) return s;
            if (Status s = file_.writePage(pageNo, page); !s) return s;
            return RowId{pageNo, *slot};
        }
        // A page too full for this row leaves the free-space map, so later inserts skip it.
        if (Status s = setMapBit(table_.freeSpaceMap, pageNo, false); !s) return s;
    }

    // No candidate had room. The new page is written first, then marked in both the owned-pages
    // and the free-space maps.
    auto fresh = pages_.allocate();
    if (!fresh) return fresh.status();
    Bytes page = makeEmptyDataPage(table_.firstPage);
    auto slot = appendRowToDataPage(page, row);
    if (!slot) return slot.status();
    if (Status s = setSlotFlags(page, *slot, flags); !s) return s;
    if (Status s = file_.writePage(*fresh, page); !s) return s;
    if (Status s = setMapBit(table_.ownedPagesMap, *fresh, true); !s) return s;
    if (Status s = setMapBit(table_.freeSpaceMap, *fresh, true); !s) return s;
    return RowId{*fresh, *slot};
}

// Copies the row count, the last AutoNumber and each real index's unique-entry count from table_
// into the definition page.
Status TableWriter::writeDefinitionCounters() {
    return editPage(table_.firstPage, [&](Bytes& page) -> Status {
        // Checking the type byte first keeps a wrong firstPage from being overwritten.
        if (page[0] != pagekind::kTableDef)
            return Status::corruption("table definition page is not a TDEF page");
        setTableRowCount(page, table_.rowCount);
        setTableLastAutoNumber(page, table_.lastAutoNumber);
        for (std::size_t i = 0; i < table_.realIndexes.size(); ++i)
            if (Status s = setRealIndexUniqueCount(page, i, table_.realIndexes[i].uniqueEntryCount); !s)
                return s;
        return Status::ok();
    });
}

Result<RowId> TableWriter::insert(const std::vector<ColumnValue>& given) {
    // Values are indexed by column number; columns not given keep a default Value.
    std::vector<Value> values(table_.columnSlots);
    for (const ColumnValue& cv : given) {
        const ColumnDef* c = columnByNumber(cv.columnNumber);
        if (c == nullptr)
            return Status::invalidArgument("no column numbered " + std::to_string(cv.columnNumber));
        // If a column is given twice, the later value wins.
        values[cv.columnNumber] = cv.value;
    }
    // lastAutoNumber is a working copy; table_ takes it only after the row and all its index
    // entries are in place.
    std::uint32_t lastAutoNumber = table_.lastAutoNumber;
    for (const ColumnDef& c : table_.columns) {
        if ((c.flags & columnflag::kAutoGuid) != 0 && values[c.number].isNull())
            return Status::unsupported("replication-id AutoNumber columns");
        if (!c.isAutoNumber() || c.type != ColumnType::Long) continue;
        Value& v = values[c.number];
        if (v.isNull()) {
            // E.g. with lastAutoNumber 41 an empty AutoNumber gets 42. Once the counter reaches
            // INT32_MAX, no next number fits.
            if (lastAutoNumber >= static_cast<std::uint32_t>(INT32_MAX))
                return Status::unsupported("the table has used up its AutoNumber values");
            v.kind = ValueKind::Integer;
            v.integer = static_cast<std::int64_t>(lastAutoNumber) + 1;
        }
        // A given id above the counter and within Int32 range moves the counter up. E.g. 100 given
        // with counter 42 makes the counter 100, so the next generated id is 101. A lower id
        // leaves it unchanged.
        if (v.kind == ValueKind::Integer && v.integer > static_cast<std::int64_t>(lastAutoNumber) &&
            v.integer <= INT32_MAX)
            lastAutoNumber = static_cast<std::uint32_t>(v.integer);
    }

    // Every key first: a key this engine cannot build refuses the row before
    // anything is written. (A key refused by a unique index is found by the
    // insert itself; the caller drops the half-made change with its transaction.)
    auto keys = indexKeys(values);
    if (!keys) return keys.status();
    if (Status s = checkAutoNumberIsFree(*keys, lastAutoNumber); !s) return s;
    // allNull[i] marks a key whose indexed columns are all Null; such a key is not held to
    // uniqueness.
    std::vector<bool> allNull;
    for (const RealIndexDef& index : table_.realIndexes)
        allNull.push_back(isAllNullKey(table_, index, values));

    LongValueStoreWriter longValues(file_, pages_, table_);
    const LongValueStore store = longValues.store();
    auto row = encodeRow(table_, values, &store);
    if (!row) return row.status();
    // Flags 0 and avoidPage 0: an ordinary slot on any candidate page.
    auto id = placeRow(*row, 0, 0);
    if (!id) return id.status();

    for (std::size_t i = 0; i < table_.realIndexes.size(); ++i) {
        RealIndexDef& index = table_.realIndexes[i];
        // A growing AutoNumber lands after every entry: the leaf takes it as it is.
        const bool unique = index.isUnique() && !allNull[i];
        // First tries to append the entry at the end of the index. If that is not possible,
        // appended is false and the entry goes through a full IndexTree insert.
        auto appended = appendAtIndexEnd(file_, index.rootPage, makeLeafEntry((*keys)[i], *id),
                                         (*keys)[i].size(), unique);
        if (!appended) return appended.status();
        if (appended->appended) {
            if (appended->keyWasNew) ++index.uniqueEntryCount;
            continue;
        }
        MappedPageAllocator allocator(file_, pages_, index.usageMap);
        auto outcome =
            IndexTree(file_, allocator, index.rootPage).insert((*keys)[i], *id, index.isUnique(), allNull[i]);
        if (!outcome) return outcome.status();
        // inserted false means the unique index already held the key.
        if (!outcome->inserted) return Status::invalidArgument("the key is already in a unique index");
        if (outcome->keyWasNew) ++index.uniqueEntryCount;
    }

    // The counters change only after every index has taken the row, and are then written to the
    // definition page.
    ++table_.rowCount;
    table_.lastAutoNumber = lastAutoNumber;
    if (Status s = writeDefinitionCounters(); !s) return s;
    return *id;
}

Status TableWriter::update(RowId id, const std::vector<ColumnValue>& changes) {
    auto located = locate(id);
    if (!located) return located.status();
    auto view = RowView::parse(located->bytes, table_);
    if (!view) return view.status();
    auto oldFields = splitRow(*view, table_);
    if (!oldFields) return oldFields.status();
    // Every column is decoded, because a change may touch any column and new index keys need every
    // indexed value.
    auto oldValues = decodeColumns(located->bytes, false);
    if (!oldValues) return oldValues.status();

    RowFields fields = *oldFields;
    std::vector<Value> values = *oldValues;
    std::vector<std::pair<const ColumnDef*, Bytes>> replacedLongValues;
    LongValueStoreWriter longValues(file_, pages_, table_);
    const LongValueStore store = longValues.store();
    for (const ColumnValue& change : changes) {
        const ColumnDef* c = columnByNumber(change.columnNumber);
        if (c == nullptr)
            return Status::invalidArgument("no column numbered " + std::to_string(change.columnNumber));
        // An unchanged long value keeps its field: no LVAL rows are rewritten.
        if (sameValue((*oldValues)[c->number], change.value)) continue;
        auto field = encodeField(table_, *c, change.value, &store);
        if (!field) return field.status();
        // The old long-value field is kept so its data can be erased after the new row is written.
        if (c->isLongValue() && (*oldFields).byNumber[c->number])
            replacedLongValues.emplace_back(c, *(*oldFields).byNumber[c->number]);
        fields.byNumber[c->number] = std::move(*field);
        values[c->number] = change.value;
    }
    if (fields == *oldFields) return Status::ok();

    // Index entries follow a changed key; unique checks come before any change.
    for (std::size_t i = 0; i < table_.realIndexes.size(); ++i) {
        RealIndexDef& index = table_.realIndexes[i];
        // An index is rebuilt only when one of its columns changed value and the key bytes differ
        // as well.
        bool touched = false;
        for (const auto& ic : index.columns)
            touched = touched || !sameValue((*oldValues)[ic.columnNumber], values[ic.columnNumber]);
        if (!touched) continue;
        auto oldKey = makeIndexKey(table_, index, *oldValues);
        auto newKey = makeIndexKey(table_, index, values);
        if (!oldKey || !newKey) return Status::unsupported("cannot build the key of an index");
        if (*oldKey == *newKey) continue;
        MappedPageAllocator allocator(file_, pages_, index.usageMap);
        IndexTree tree(file_, allocator, index.rootPage);
        const bool allNull = isAllNullKey(table_, index, values);
        // The unique check runs before the old entry is removed, so a clash leaves this index
        // unchanged.
        if (index.isUnique() && !allNull) {
            auto present = tree.containsKey(*newKey);
            if (!present) return present.status();
            if (*present) return Status::invalidArgument("the key is already in a unique index");
        }
        // A missing old entry is accepted; the new entry is still inserted.
        if (Status s = tree.remove(*oldKey, id); !s && s.kind() != Status::Kind::NotFound) return s;
        auto outcome = tree.insert(*newKey, id, index.isUnique(), allNull);
        if (!outcome) return outcome.status();
        if (outcome->keyWasNew) ++index.uniqueEntryCount;
        // The counters are rewritten after each changed index so that the definition page tracks
        // uniqueEntryCount.
        if (Status s = writeDefinitionCounters(); !s) return s;
    }

    auto row = joinRow(table_, fields);
    if (!row) return row.status();
    const RowId header = located->chain.front();
    const RowId data = located->chain.back();
    // A moved row's data slot keeps the deleted flag; a row that was never moved keeps no flags.
    const std::uint16_t dataFlags = located->chain.size() > 1 ? datapage::kDeletedFlag : 0;
    Status inPlace =
        editPage(data.page, [&](Bytes& page) { return replaceRowOnPage(page, data.row, *row, dataFlags); });
    // replaceRowOnPage's InvalidArgument is handled as lack of room and moves the row; any other
    // failure stops the update.
    if (!inPlace && inPlace.kind() != Status::Kind::InvalidArgument) return inPlace;
    if (!inPlace) {
        // No room on its page: the data moves and the header slot points at it.
        auto target = placeRow(*row, datapage::kDeletedFlag, data.page);
        if (!target) return target.status();
        // The four-byte pointer holds the new place's packed RowId, which locate reads back.
        Bytes pointer(4);
        putLe32(pointer.data(), target->packed());
        if (Status s = editPage(header.page,
                                [&](Bytes& page) {
                                    Status shrunk =
                                        replaceRowOnPage(page, header.row, pointer, datapage::kOverflowFlag);
                                    // Success, or any failure other than InvalidArgument, is
                                    // returned as it is.
                                    if (shrunk.kind() != Status::Kind::InvalidArgument) return shrunk;
                                    // A page whose rows are not packed: the pointer goes over the
                                    // start of the old bytes, as Access leaves it.
                                    auto slot = dataPageSlot(page, header.row);
                                    if (!slot || slot->length() < 4)
                                        return Status::unsupported("cannot move a row off its page");
                                    std::copy(pointer.begin(), pointer.end(), page.begin() + slot->start);
                                    return setSlotFlags(page, header.row, datapage::kOverflowFlag);
                                });
            !s)
            return s;
        // Each old piece after the header is deleted; the header slot itself stays as the pointer.
        // With a chain of one, nothing is deleted.
        for (std::size_t i = 1; i < located->chain.size(); ++i) {
            const RowId old = located->chain[i];
            if (Status s = editPage(old.page, [&](Bytes& page) { return deleteRowOnPage(page, old.row); });
                !s)
                return s;
        }
    }
    // Old long values are erased last, after the row no longer refers to them.
    for (const auto& [column, field] : replacedLongValues)
        if (Status s = longValues.erase(*column, field); !s) return s;
    return Status::ok();
}

Status TableWriter::remove(RowId id) {
    auto located = locate(id);
    if (!located) return located.status();
    auto view = RowView::parse(located->bytes, table_);
    if (!view) return view.status();
    auto fields = splitRow(*view, table_);
    if (!fields) return fields.status();
    // Only indexed columns are decoded, because the keys are all that removal needs from the
    // values.
    auto values = decodeColumns(located->bytes, true);
    if (!values) return values.status();
    auto keys = indexKeys(*values);
    if (!keys) return keys.status();

    for (std::size_t i = 0; i < table_.realIndexes.size(); ++i) {
        const RealIndexDef& index = table_.realIndexes[i];
        MappedPageAllocator allocator(file_, pages_, index.usageMap);
        // An entry that is missing already leaves the index as it should be.
        if (Status s = IndexTree(file_, allocator, index.rootPage).remove((*keys)[i], id);
            !s && s.kind() != Status::Kind::NotFound)
            return s;
    }
    // Long values are erased from the fields split earlier, before the row's slots are deleted.
    LongValueStoreWriter longValues(file_, pages_, table_);
    for (const ColumnDef& c : table_.columns)
        if (c.isLongValue() && fields->byNumber[c.number])
            if (Status s = longValues.erase(c, *fields->byNumber[c.number]); !s) return s;
    // Every slot of the chain is deleted: the header and each moved piece.
    for (const RowId at : located->chain)
        if (Status s = editPage(at.page, [&](Bytes& page) { return deleteRowOnPage(page, at.row); }); !s)
            return s;
    // Its page has room again.
    if (Status s = setMapBit(table_.freeSpaceMap, id.page, true); !s) return s;
    // The row count never goes below zero.
    if (table_.rowCount > 0) --table_.rowCount;
    return writeDefinitionCounters();
}

}  // namespace jet
