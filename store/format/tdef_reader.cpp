/*
 * Turns a Jet 4 table definition into a TableDef. readTableDef follows the chain of TDEF pages,
 * joining the first page whole and each continuation from offset 8 on. It trims the result to the
 * stated length and passes it to parseTableDef. parseTableDef reads the fixed header and then each
 * array in file order, checking every array against the bytes left through Reader before reading
 * it. Any shortfall becomes a Corruption status that names the section.
 */
#include "tdef_reader.h"

#include <algorithm>
#include <set>

#include "text_codec.h"

namespace jet {

namespace {

// 255 columns with 64-character names and 32 indexes fit in about 20 pages.
constexpr std::uint32_t kMaxTdefPages = 64;
// Continuation pages contribute only the bytes after this header.
constexpr std::size_t kPageHeader = 8;
constexpr std::size_t kCounterSize = 12;
constexpr std::size_t kColumnSize = 25;
constexpr std::size_t kRealIndexSize = 52;
constexpr std::size_t kLogicalIndexSize = 28;
constexpr std::size_t kLongValueMapSize = 10;
constexpr std::size_t kIndexColumnSlots = 10;

// A cursor over the logical definition that fails instead of reading past it.
class Reader {
public:
    explicit Reader(ByteView data) : data_(data) {}
    // has is the only bounds check. take never checks, so every take must follow a has for at
    // least the same count.
    bool has(std::size_t n) const { return inBounds(data_, pos_, n); }
    std::size_t pos() const { return pos_; }
    void seek(std::size_t p) { pos_ = p; }
    const std::uint8_t* take(std::size_t n) {
        const std::uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    ByteView data_;
    std::size_t pos_ = 0;
};

Status truncated(const char* what) {
    return Status::corruption(std::string("table definition is truncated in ") + what);
}

Result<std::string> readName(Reader& r) {
    // A name is read in two checked steps: first the 2-byte length prefix, then that many UTF-16LE
    // bytes.
    if (!r.has(2)) return truncated("the names");
    const std::uint16_t length = le16(r.take(2));
    if (!r.has(length)) return truncated("the names");
    const std::uint8_t* p = r.take(length);
    return utf16ToUtf8(utf16FromLe(ByteView(p, length)));
}

}  // namespace

Result<TableDef> parseTableDef(ByteView logical, std::uint32_t firstPage) {
    Reader r(logical);
    // The fixed header ends at 63, which is the free-space map pointer at 59 plus its 4 bytes.
    // Anything shorter, or a first byte that is not the TDEF kind, is rejected.
    if (!r.has(63) || logical[0] != pagekind::kTableDef) return truncated("the header");
    TableDef def;
    def.firstPage = firstPage;
    const std::uint8_t* h = logical.data();
    def.rowCount = le32(h + 16);
    def.lastAutoNumber = le32(h + 20);
    def.tableType = h[40];
    def.columnSlots = le16(h + 41);
    def.varColumnSlots = le16(h + 43);
    const std::uint16_t columnCount = le16(h + 45);
    const std::uint32_t logicalCount = le32(h + 47);
    const std::uint32_t realCount = le32(h + 51);
    def.ownedPagesMap = RowId::fromPacked(le32(h + 55));
    def.freeSpaceMap = RowId::fromPacked(le32(h + 59));
    r.seek(63);

    // Check each array against the bytes left before reserving anything.
    if (realCount > logical.size() / kCounterSize || !r.has(realCount * kCounterSize))
        return truncated("the index counters");
    // The division test before this line bounds realCount by the buffer size. That keeps realCount
    // * 12 from wrapping on a 32-bit size_t and keeps resize from requesting a huge vector.
    def.realIndexes.resize(realCount);
    for (auto& index : def.realIndexes) {
        const std::uint8_t* p = r.take(kCounterSize);
        index.counterUnknown = le32(p);
        index.uniqueEntryCount = le32(p + 4);
    }

    // columnCount is only 16 bits, so the product cannot wrap and no division guard is needed.
    if (!r.has(static_cast<std::size_t>(columnCount) * kColumnSize))
        return truncated("the column descriptors");
    def.columns.resize(columnCount);
    for (auto& c : def.columns) {
        const std::uint8_t* p = r.take(kColumnSize);
        c.type = static_cast<ColumnType>(p[0]);
        c.number = le16(p + 5);
        c.varIndex = le16(p + 7);
        c.runningIndex = le16(p + 9);
        c.sortOrder = le32(p + 11);
        c.flags = p[15];
        c.extraFlags = p[16];
        c.fixedOffset = le16(p + 21);
        c.length = le16(p + 23);
    }
    // Names follow all the descriptors and are stored in the same descriptor order.
    for (auto& c : def.columns) {
        auto name = readName(r);
        if (!name) return name.status();
        c.name = std::move(*name);
    }

    // realCount is already bounded by the counter check, so this multiply is also safe.
    if (realCount > 0 && !r.has(realCount * kRealIndexSize)) return truncated("the real indexes");
    for (auto& index : def.realIndexes) {
        const std::uint8_t* p = r.take(kRealIndexSize);
        for (std::size_t i = 0; i < kIndexColumnSlots; ++i) {
            // Each slot is 3 bytes: a u16 column, then an order byte. Slot i starts at 4 + 3*i, so
            // slot 2 is at offset 10. Unused slots (0xFFFF) are dropped, leaving only the used
            // columns in slot order, and a nonzero order byte means ascending.
            const std::uint16_t column = le16(p + 4 + 3 * i);
            if (column == 0xFFFF) continue;
            index.columns.push_back({column, p[4 + 3 * i + 2] != 0x00});
        }
        // Row pointers are packed as page << 8 | row. For example, 0x00000601 becomes page 6, row
        // 1.
        index.usageMap = RowId::fromPacked(le32(p + 34));
        index.rootPage = le32(p + 38);
        index.flags = p[46];
    }

    // Uses the same overflow guard as the index counters, this time with the 28-byte record size.
    if (logicalCount > logical.size() / kLogicalIndexSize || !r.has(logicalCount * kLogicalIndexSize))
        return truncated("the logical indexes");
    def.logicalIndexes.resize(logicalCount);
    for (auto& index : def.logicalIndexes) {
        const std::uint8_t* p = r.take(kLogicalIndexSize);
        index.number = le32(p + 4);
        index.realIndex = le32(p + 8);
        index.foreignKeySide = p[12];
        // Stored unsigned. The cast turns 0xFFFFFFFF into -1, the same value LogicalIndexDef uses
        // for "no other index".
        index.otherIndex = static_cast<std::int32_t>(le32(p + 13));
        index.otherTable = le32(p + 17);
        index.cascadeUpdates = p[21];
        index.cascadeDeletes = p[22];
        index.kind = p[23];
        // Rejecting out-of-range values here lets later code index realIndexes[realIndex] without
        // checking again.
        if (index.realIndex >= realCount)
            return Status::corruption("logical index " + std::to_string(index.number) +
                                      " names a missing real index");
    }
    for (auto& index : def.logicalIndexes) {
        auto name = readName(r);
        if (!name) return name.status();
        index.name = std::move(*name);
    }

    // Long-value column maps up to the FF FF terminator; at most one per column.
    for (std::size_t k = 0;; ++k) {
        if (!r.has(2)) return truncated("the long-value maps");
        if (le16(logical.data() + r.pos()) == 0xFFFF) break;
        if (k >= columnCount || !r.has(kLongValueMapSize)) return truncated("the long-value maps");
        const std::uint8_t* p = r.take(kLongValueMapSize);
        def.longValueMaps.push_back(
            {le16(p), RowId::fromPacked(le32(p + 2)), RowId::fromPacked(le32(p + 6))});
    }
    return def;
}

Result<TableDef> readTableDef(PageCache& pages, std::uint32_t firstPage) {
    Bytes logical;
    // seen catches a page revisited in the chain, and the size cap limits the chain to 64 pages.
    // The 65th page fails with the same "loop" message.
    std::set<std::uint32_t> seen;
    std::uint32_t page = firstPage;
    while (true) {
        if (seen.size() >= kMaxTdefPages || !seen.insert(page).second)
            return Status::corruption("TDEF pages of table " + std::to_string(firstPage) + " form a loop");
        auto data = pages.read(page);
        if (!data) return data.status();
        const Bytes& bytes = **data;
        if (bytes[0] != pagekind::kTableDef)
            return Status::corruption("page " + std::to_string(page) + " is not a table definition");
        // The first page is kept whole, so the header offsets can be used directly as logical
        // offsets.
        if (logical.empty()) {
            logical.assign(bytes.begin(), bytes.end());
        } else {
            logical.insert(logical.end(), bytes.begin() + kPageHeader, bytes.end());
        }
        // The next-page pointer sits at offset 4 of every TDEF page, and 0 ends the chain.
        page = le32(bytes.data() + 4);
        if (page == 0) break;
    }
    // Parse only up to the definition's own length when it is plausible; the
    // rest of the last page is free space.
    const std::uint32_t length = le32(logical.data() + 8);
    ByteView view(logical);
    // A stated length below 63 or beyond the joined bytes is ignored, and the whole buffer is
    // parsed instead.
    if (length >= 63 && length <= logical.size()) view = view.first(length);
    auto def = parseTableDef(view, firstPage);
    // Prefixes any parse error with the table's first page, so callers can tell which definition
    // failed.
    if (!def) return Status::corruption("table " + std::to_string(firstPage) + ": " + def.status().message());
    return def;
}

}  // namespace jet
