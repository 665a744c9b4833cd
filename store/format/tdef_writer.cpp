/*
 * Turns a TableDef into the little-endian byte image of a table definition, cuts that image into
 * linked pages, and patches counters on a first page that is already written. assignColumnLayout
 * must run before encodeTableDef, because the encoder copies each column's number, var index and
 * fixed offset as they stand. The encoded bytes then go to tableDefPages with as many page numbers
 * as tableDefPageCount reports. The three set functions work on page bytes alone, at the offsets
 * of the header the encoder writes.
 */
#include "tdef_writer.h"

#include <cstring>

#include "page_cache.h"
#include "text_codec.h"

namespace jet {

namespace {

// Counted in UTF-16 units, so a character outside the basic plane uses two of the 64.
constexpr std::size_t kMaxNameCharacters = 64;
constexpr std::size_t kMaxPages = 16;
// Readers append continuation pages whole, so every page but the last is full.
constexpr std::size_t kContinuationBytes = kPageSize - tdef::kPageHeader;

// Appends to one buffer, writing every multi-byte value low byte first: u16(0x1234) adds 34 12.
class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    // Writes a 16-bit byte count, then the UTF-16 units, so "id" becomes 04 00 69 00 64 00. The
    // length check runs before any append, so a refused name leaves the buffer unchanged.
    Status name(const std::string& utf8) {
        const std::u16string text = utf8ToUtf16(utf8);
        if (text.empty() || text.size() > kMaxNameCharacters)
            return Status::invalidArgument("name \"" + utf8 + "\" must have 1 to 64 characters");
        u16(static_cast<std::uint16_t>(text.size() * 2));
        for (char16_t c : text) u16(c);
        return Status::ok();
    }
    std::size_t size() const { return out_.size(); }
    Bytes take() { return std::move(out_); }
    std::uint8_t* at(std::size_t offset) { return out_.data() + offset; }

private:
    Bytes out_;
};

}  // namespace

// For the tests' customer table (Long, Text, Text, DateTime, DateTime, Memo, Yes/No, DateTime),
// the fixed offsets come out 0, 4, 12, then 0 for Yes/No, then 20. The three variable columns get
// var indexes 0, 1 and 2, while the fixed columns after them carry 2 or 3.
void assignColumnLayout(TableDef& table) {
    std::uint16_t fixedOffset = 0;
    std::uint16_t varCount = 0;
    std::uint16_t number = 0;
    for (ColumnDef& c : table.columns) {
        c.number = number++;
        if (c.isFixed()) {
            c.varIndex = varCount;
            c.fixedOffset = c.type == ColumnType::Boolean ? 0 : fixedOffset;
            if (c.type != ColumnType::Boolean)
                fixedOffset = static_cast<std::uint16_t>(fixedOffset + c.length);
        } else {
            c.varIndex = varCount++;
            c.fixedOffset = 0;
        }
    }
    table.columnSlots = number;
    table.varColumnSlots = varCount;
}

// The image runs in this order: a 63-byte header, a 12-byte counter block per real index, 25-byte
// column descriptors, column names, 52-byte real index descriptors, 28-byte logical index
// descriptors, logical index names, long value map entries, then FF FF. Any refusal returns before
// the length is patched.
Result<Bytes> encodeTableDef(const TableDef& table) {
    Writer w;
    w.u8(pagekind::kTableDef);
    w.u8(0x01);
    w.zeros(2 + 4);  // free space and next page: set when paged
    w.u32(0);        // length, patched below
    w.u32(tdef::kMagic);
    w.u32(table.rowCount);
    w.u32(table.lastAutoNumber);
    w.u8(0x01);
    w.zeros(15);
    w.u8(table.tableType);
    w.u16(table.columnSlots);
    w.u16(table.varColumnSlots);
    w.u16(static_cast<std::uint16_t>(table.columns.size()));
    w.u32(static_cast<std::uint32_t>(table.logicalIndexes.size()));
    w.u32(static_cast<std::uint32_t>(table.realIndexes.size()));
    w.u32(table.ownedPagesMap.packed());
    w.u32(table.freeSpaceMap.packed());

    // These blocks start at offset 63; the second word of each is the one setRealIndexUniqueCount
    // rewrites.
    for (const RealIndexDef& r : table.realIndexes) {
        w.u32(r.counterUnknown);
        w.u32(r.uniqueEntryCount);
        w.u32(0);
    }
    for (const ColumnDef& c : table.columns) {
        w.u8(static_cast<std::uint8_t>(c.type));
        w.u32(tdef::kMagic);
        w.u16(c.number);
        w.u16(c.varIndex);
        w.u16(c.runningIndex);
        w.u32(c.sortOrder);
        w.u8(c.flags);
        w.u8(c.extraFlags);
        w.u32(0);
        w.u16(c.fixedOffset);
        w.u16(c.length);
    }
    for (const ColumnDef& c : table.columns)
        if (Status s = w.name(c.name); !s) return s;
    for (const RealIndexDef& r : table.realIndexes) {
        if (r.columns.empty() || r.columns.size() > tdef::kMaxIndexColumns)
            return Status::invalidArgument("an index has 1 to 10 columns");
        w.u32(tdef::kRealIndexMagic);
        for (std::size_t i = 0; i < tdef::kMaxIndexColumns; ++i) {
            if (i < r.columns.size()) {
                w.u16(r.columns[i].columnNumber);
                w.u8(r.columns[i].ascending ? 0x01 : 0x00);
            } else {
                w.u16(0xFFFF);
                w.u8(0x00);
            }
        }
        w.u32(r.usageMap.packed());
        w.u32(r.rootPage);
        w.u32(0);
        w.u8(r.flags);
        w.zeros(5);
    }
    for (const LogicalIndexDef& l : table.logicalIndexes) {
        // realIndex is a position in realIndexes; with two real indexes, only 0 and 1 pass.
        if (l.realIndex >= table.realIndexes.size())
            return Status::invalidArgument("logical index " + l.name +
                                           " names a real index that does not exist");
        w.u32(tdef::kMagic);
        w.u32(l.number);
        w.u32(l.realIndex);
        w.u8(l.foreignKeySide);
        w.u32(static_cast<std::uint32_t>(l.otherIndex));
        w.u32(l.otherTable);
        w.u8(l.cascadeUpdates);
        w.u8(l.cascadeDeletes);
        w.u8(l.kind);
        w.u32(0);
    }
    for (const LogicalIndexDef& l : table.logicalIndexes)
        if (Status s = w.name(l.name); !s) return s;
    for (const LongValueMaps& m : table.longValueMaps) {
        w.u16(m.columnNumber);
        w.u32(m.ownedMap.packed());
        w.u32(m.freeMap.packed());
    }
    w.u16(0xFFFF);

    // The length covers the whole image, including its 8-byte page header; two Text columns named
    // a and b give 63 + 50 + 8 + 2 = 123.
    const std::size_t length = w.size();
    if (tableDefPageCount(length) > kMaxPages) return Status::invalidArgument("table definition too long");
    putLe32(w.at(tdef::kLengthOffset), static_cast<std::uint32_t>(length));
    return w.take();
}

// Example: 5000 bytes fill a 4096-byte first page, and the other 904 need one 4088-byte
// continuation, giving 2; 4096 bytes still give 1.
std::size_t tableDefPageCount(std::size_t length) {
    if (length <= kPageSize) return 1;
    return 1 + (length - kPageSize + kContinuationBytes - 1) / kContinuationBytes;
}

// The first page copies the image's own header bytes; continuation pages get a fresh header and
// take data from offset 8. The test's 11685-byte image puts 4096, 4088 and 3501 bytes on its three
// pages.
Result<std::vector<Bytes>> tableDefPages(ByteView logical, std::span<const std::uint32_t> pageNumbers) {
    const std::size_t count = tableDefPageCount(logical.size());
    if (logical.size() < tdef::kPageHeader || pageNumbers.size() != count)
        return Status::invalidArgument("table definition needs " + std::to_string(count) + " pages");
    std::vector<Bytes> pages;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes page(kPageSize, 0);
        std::size_t onPage;
        if (i == 0) {
            onPage = std::min(logical.size(), kPageSize);
            std::memcpy(page.data(), logical.data(), onPage);
            const std::size_t free = count == 1 ? kPageSize - tdef::kPageHeader - logical.size() : 0;
            putLe16(page.data() + 2, static_cast<std::uint16_t>(free));
        } else {
            onPage = std::min(logical.size() - at, kContinuationBytes);
            page[0] = pagekind::kTableDef;
            page[1] = 0x01;
            std::memcpy(page.data() + tdef::kPageHeader, logical.data() + at, onPage);
            // Access's figure, 4096 - 16 - bytes on the page, held at 0 for a full page.
            putLe16(page.data() + 2,
                    static_cast<std::uint16_t>(onPage < kPageSize - 16 ? kPageSize - 16 - onPage : 0));
        }
        // Each page links to the next number in the caller's list, not to an adjacent page; the
        // last page links to 0.
        putLe32(page.data() + 4, i + 1 < count ? pageNumbers[i + 1] : 0);
        at += onPage;
        pages.push_back(std::move(page));
    }
    return pages;
}

void setTableRowCount(std::span<std::uint8_t> firstPage, std::uint32_t rows) {
    putLe32(firstPage.data() + tdef::kRowCountOffset, rows);
}

void setTableLastAutoNumber(std::span<std::uint8_t> firstPage, std::uint32_t value) {
    putLe32(firstPage.data() + tdef::kAutoNumberOffset, value);
}

// The count is the second word of the realIndex-th 12-byte block at offset 63, so index 1 gives
// 79. Index 400 would need byte 4867 onward, past a 4096-byte page, so it returns Unsupported
// without writing.
Status setRealIndexUniqueCount(std::span<std::uint8_t> firstPage, std::size_t realIndex,
                               std::uint32_t count) {
    const std::size_t offset = tdef::kRealIndexCountersOffset + tdef::kRealIndexCounterSize * realIndex + 4;
    if (offset + 4 > firstPage.size()) return Status::unsupported("index counter beyond the first TDEF page");
    putLe32(firstPage.data() + offset, count);
    return Status::ok();
}

}  // namespace jet
