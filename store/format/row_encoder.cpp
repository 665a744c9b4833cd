/*
 * Converts a table's values into the bytes of one row and places rows on data pages. encodeRow
 * walks the columns once: it writes fixed columns into a zeroed fixed area through encodeFixed and
 * records variable columns by slot. It then encodes those through encodeVariable and appends the
 * offset table and the null mask. Long values stay inline when short enough; otherwise they go to
 * the caller's LongValueStore. makeEmptyDataPage, dataPageRoomForRow and appendRowToDataPage all
 * read the slot table through lowestRowOffset, so rows can only be appended to a page that passes
 * its checks.
 */
#include "row_encoder.h"

#include <algorithm>
#include <cstring>

#include "data_page.h"
#include "text_codec.h"

namespace jet {

namespace {

Status wrongKind(const ColumnDef& column) {
    return Status::invalidArgument("value does not fit the type of column " + column.name);
}

Status outOfRange(const ColumnDef& column) {
    return Status::invalidArgument("value out of range for column " + column.name);
}

bool isReal(ValueKind k) {
    return k == ValueKind::Double || k == ValueKind::Single || k == ValueKind::DateTime;
}

// The stored bytes of a fixed-length column (not Yes/No).
Status encodeFixed(const ColumnDef& column, const Value& v, std::uint8_t* out) {
    // This is the shared range check for the integer types: for Integer, -32768 and 32767 pass,
    // while 32768 fails with outOfRange.
    auto integerIn = [&](std::int64_t lo, std::int64_t hi) -> Status {
        if (v.kind != ValueKind::Integer) return wrongKind(column);
        if (v.integer < lo || v.integer > hi) return outOfRange(column);
        return Status::ok();
    };
    switch (column.type) {
        case ColumnType::Byte:
            if (Status s = integerIn(0, 0xFF); !s) return s;
            out[0] = static_cast<std::uint8_t>(v.integer);
            return Status::ok();
        case ColumnType::Integer:
            if (Status s = integerIn(-32768, 32767); !s) return s;
            putLe16(out, static_cast<std::uint16_t>(v.integer));
            return Status::ok();
        case ColumnType::Long:
            if (Status s = integerIn(INT32_MIN, INT32_MAX); !s) return s;
            putLe32(out, static_cast<std::uint32_t>(v.integer));
            return Status::ok();
        case ColumnType::Currency:
            if (v.kind != ValueKind::Currency) return wrongKind(column);
            // The value's integer member is written unchanged as the 8 stored bytes; no conversion
            // from a real value is done, and only Currency values are accepted.
            putLe64(out, static_cast<std::uint64_t>(v.integer));
            return Status::ok();
        case ColumnType::Single: {
            if (!isReal(v.kind)) return wrongKind(column);
            const float f = static_cast<float>(v.real);
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            putLe32(out, bits);
            return Status::ok();
        }
        case ColumnType::Double:
        case ColumnType::DateTime:
            if (!isReal(v.kind)) return wrongKind(column);
            putLe64(out, bitsFromDouble(v.real));
            return Status::ok();
        case ColumnType::Guid:
            // A 16-byte Binary value is accepted as a GUID as well; any other size is rejected.
            if ((v.kind != ValueKind::Guid && v.kind != ValueKind::Binary) || v.bytes.size() != 16)
                return wrongKind(column);
            std::memcpy(out, v.bytes.data(), 16);
            return Status::ok();
        case ColumnType::Text:
        case ColumnType::Binary:
        case ColumnType::FixedBinary: {
            // Fixed-length Text/Binary: the bytes, padded with zeros.
            Bytes stored;
            if (column.type == ColumnType::Text) {
                if (v.kind != ValueKind::Text) return wrongKind(column);
                stored = utf16ToLe(utf8ToUtf16(v.text));
            } else {
                if (v.kind != ValueKind::Binary) return wrongKind(column);
                stored = v.bytes;
            }
            // Only stored.size() bytes are written, so the padding relies on a zeroed buffer;
            // encodeRow and encodeVariable both allocate theirs filled with zeros.
            if (stored.size() > column.length) return outOfRange(column);
            std::memcpy(out, stored.data(), stored.size());
            return Status::ok();
        }
        case ColumnType::Decimal:
            return Status::unsupported("writing Decimal values");
        default:
            return wrongKind(column);
    }
}

// The stored bytes of a variable-length column.
Result<Bytes> encodeVariable(const ColumnDef& column, const Value& v, const LongValueStore* store) {
    switch (column.type) {
        case ColumnType::Text: {
            if (v.kind != ValueKind::Text) return wrongKind(column);
            const std::u16string text = utf8ToUtf16(v.text);
            // The limit counts uncompressed UTF-16 bytes even when the column compresses, so a
            // 100-byte column takes 50 characters.
            if (text.size() * 2 > column.length)
                return Status::invalidArgument("text longer than the " + std::to_string(column.length / 2) +
                                               " characters of column " + column.name);
            // Bit 0x01 of extraFlags selects compression; it is the same bit the program table
            // definitions set on their Text columns.
            return encodeText(text, (column.extraFlags & 0x01) != 0);
        }
        case ColumnType::Binary:
            if (v.kind != ValueKind::Binary) return wrongKind(column);
            if (v.bytes.size() > column.length) return outOfRange(column);
            return v.bytes;
        case ColumnType::Memo:
        case ColumnType::Ole: {
            Bytes data;
            if (column.type == ColumnType::Memo) {
                if (v.kind != ValueKind::Text) return wrongKind(column);
                const std::u16string text = utf8ToUtf16(v.text);
                // The inline decision uses the uncompressed size, so a text whose UTF-16 form is
                // just over the limit goes to the store even if it would compress to fit.
                data = utf16ToLe(text);
                // Access compresses a Memo value only when it stays in the row.
                if (data.size() <= rowformat::kMaxInlineLongValue)
                    return makeInlineLongValueField(encodeText(text, true));
            } else {
                if (v.kind != ValueKind::Binary) return wrongKind(column);
                data = v.bytes;
                if (data.size() <= rowformat::kMaxInlineLongValue) return makeInlineLongValueField(data);
            }
            // Values too long for the row need the store, which receives the uncompressed bytes
            // and returns the bytes placed in the row's variable area.
            if (store == nullptr || !*store)
                return Status::unsupported("long value needs a long-value store");
            return (*store)(column, data);
        }
        case ColumnType::Long:  // seen in Access's own tables: a Long without the fixed flag
        case ColumnType::Integer:
        case ColumnType::Byte:
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
        case ColumnType::Guid: {
            // Fixed-size types found in variable slots keep their fixed width: 1 for Byte, 2 for
            // Integer, 4 for Long and Single, 16 for Guid, and 8 for Currency, Double and
            // DateTime.
            const std::size_t width = column.type == ColumnType::Byte      ? 1
                                      : column.type == ColumnType::Integer ? 2
                                      : column.type == ColumnType::Long || column.type == ColumnType::Single
                                          ? 4
                                      : column.type == ColumnType::Guid ? 16
                                                                        : 8;
            Bytes out(width, 0);
            if (Status s = encodeFixed(column, v, out.data()); !s) return s;
            return out;
        }
        default:
            return Status::unsupported("writing values of column type " +
                                       std::to_string(static_cast<int>(column.type)));
    }
}

}  // namespace

Bytes makeInlineLongValueField(ByteView data) {
    Bytes field(rowformat::kLongValueFieldSize + data.size(), 0);
    // The kind flag is ORed into the length word, and bytes 4 to 11 stay zero, so the row pointer
    // of an inline value is 0.
    putLe32(field.data(), static_cast<std::uint32_t>(data.size()) | rowformat::kInlineLongValue);
    if (!data.empty()) std::memcpy(field.data() + rowformat::kLongValueFieldSize, data.data(), data.size());
    return field;
}

Result<Bytes> encodeRow(const TableDef& table, std::span<const Value> valuesByNumber,
                        const LongValueStore* store) {
    static const Value null;
    // Columns whose number lies past the end of valuesByNumber get the default-constructed Value,
    // so a short span leaves the trailing columns unset.
    auto valueOf = [&](const ColumnDef& c) -> const Value& {
        return c.number < valuesByNumber.size() ? valuesByNumber[c.number] : null;
    };
    const std::size_t columnCount = table.columnSlots;
    std::size_t fixedSize = 0;
    for (const auto& c : table.columns) {
        if (c.number >= columnCount)
            return Status::invalidArgument("column " + c.name + " beyond the column slots");
        // The fixed area ends at the furthest offset plus length, not at the sum of the lengths,
        // because fixed columns are placed by fixedOffset. Yes/No columns take no bytes there.
        if (c.isFixed() && c.type != ColumnType::Boolean)
            fixedSize = std::max<std::size_t>(fixedSize, std::size_t{c.fixedOffset} + c.length);
    }
    const std::size_t maskSize = (columnCount + 7) / 8;
    Bytes mask(maskSize, 0);
    // Bit n lives in byte n / 8 at position n % 8, so column 10 sets bit 2 of byte 1.
    auto setMaskBit = [&](std::uint16_t n) { mask[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8)); };

    // The row begins with the slot count and the zeroed fixed area; fixed columns are written in
    // place, and variable data is appended after the fixed area.
    Bytes row(2 + fixedSize, 0);
    putLe16(row.data(), static_cast<std::uint16_t>(columnCount));

    std::vector<const ColumnDef*> byVarIndex(table.varColumnSlots, nullptr);
    for (const auto& c : table.columns) {
        const Value& v = valueOf(c);
        if (c.type == ColumnType::Boolean) {
            if (!v.isNull() && v.kind != ValueKind::Boolean) return wrongKind(c);
            // A Yes/No column has no stored bytes: its mask bit is the value itself, set for true
            // and left clear for false or null.
            if (!v.isNull() && v.integer != 0) setMaskBit(c.number);
            continue;
        }
        if (!c.isFixed()) {
            if (c.varIndex >= byVarIndex.size())
                return Status::invalidArgument("column " + c.name + " beyond the variable slots");
            byVarIndex[c.varIndex] = &c;
            continue;
        }
        if (v.isNull()) continue;
        if (Status s = encodeFixed(c, v, row.data() + 2 + c.fixedOffset); !s) return s;
        setMaskBit(c.number);
    }

    if (!byVarIndex.empty()) {
        std::vector<std::uint16_t> starts(byVarIndex.size());
        for (std::size_t i = 0; i < byVarIndex.size(); ++i) {
            // Every slot gets a start offset even when its value is null or no column uses it, so
            // a null value reads as zero bytes between two equal offsets.
            starts[i] = static_cast<std::uint16_t>(row.size());
            const ColumnDef* c = byVarIndex[i];
            if (c == nullptr || valueOf(*c).isNull()) continue;
            auto stored = encodeVariable(*c, valueOf(*c), store);
            if (!stored) return stored.status();
            if (row.size() + stored->size() > rowformat::kMaxRowSize)
                return Status::invalidArgument("row longer than " + std::to_string(rowformat::kMaxRowSize) +
                                               " bytes");
            row.insert(row.end(), stored->begin(), stored->end());
            setMaskBit(c->number);
        }
        // After the data come the end offset, the start offsets in reverse slot order, and then
        // the slot count. With a 6-byte head and one 5-byte value, the data sits at 6 to 11,
        // followed by 11, 6, the count 1 and the mask: 18 bytes for three columns.
        const auto eod = static_cast<std::uint16_t>(row.size());
        std::uint8_t two[2];
        putLe16(two, eod);
        row.insert(row.end(), two, two + 2);
        for (std::size_t i = starts.size(); i-- > 0;) {
            putLe16(two, starts[i]);
            row.insert(row.end(), two, two + 2);
        }
        putLe16(two, static_cast<std::uint16_t>(starts.size()));
        row.insert(row.end(), two, two + 2);
    }
    row.insert(row.end(), mask.begin(), mask.end());
    // The size is checked again here because the trailer and mask can push a row that passed the
    // per-value check over the limit.
    if (row.size() > rowformat::kMaxRowSize)
        return Status::invalidArgument("row longer than " + std::to_string(rowformat::kMaxRowSize) +
                                       " bytes");
    return row;
}

// At creation, the free space is everything after the start of the slot table, since the page has
// no slots and no rows.
Bytes makeEmptyDataPage(std::uint32_t ownerPage) {
    Bytes page(kPageSize, 0);
    page[0] = pagekind::kData;
    page[1] = 0x01;
    putLe16(page.data() + datapage::kFreeSpaceOffset,
            static_cast<std::uint16_t>(kPageSize - datapage::kSlotTableOffset));
    putLe32(page.data() + datapage::kOwnerOffset, ownerPage);
    return page;
}

namespace {

// Lowest row offset on the page (kPageSize when it has no rows); Corruption
// when an offset lies inside the slot table or past the page.
Result<std::size_t> lowestRowOffset(ByteView page) {
    if (page.size() != kPageSize || page[0] != pagekind::kData) return Status::corruption("not a data page");
    const std::size_t slots = le16(page.data() + datapage::kSlotCountOffset);
    const std::size_t tableEnd = datapage::kSlotTableOffset + 2 * slots;
    if (tableEnd > kPageSize) return Status::corruption("slot table runs past the page");
    std::size_t lowest = kPageSize;
    for (std::size_t i = 0; i < slots; ++i) {
        const std::size_t offset =
            le16(page.data() + datapage::kSlotTableOffset + 2 * i) & datapage::kOffsetMask;
        // An offset below the end of the slot table would overlap the slots; an offset equal to
        // kPageSize is accepted.
        if (offset < tableEnd || offset > kPageSize) return Status::corruption("row offset out of range");
        lowest = std::min(lowest, offset);
    }
    return lowest;
}

}  // namespace

std::size_t dataPageRoomForRow(ByteView page) {
    auto lowest = lowestRowOffset(page);
    if (!lowest) return 0;
    const std::size_t slots = le16(page.data() + datapage::kSlotCountOffset);
    // A page that already holds kMaxRowsPerDataPage rows has no room, however much space is left.
    if (slots >= kMaxRowsPerDataPage) return 0;
    // Room accounts for the new slot entry: on an empty page lowest is kPageSize and slots is 0,
    // so room is kPageSize minus kSlotTableOffset minus 2.
    const std::size_t needed = datapage::kSlotTableOffset + 2 * (slots + 1);
    return *lowest > needed ? *lowest - needed : 0;
}

Result<std::uint8_t> appendRowToDataPage(std::span<std::uint8_t> page, ByteView row) {
    auto lowest = lowestRowOffset(page);
    if (!lowest) return lowest.status();
    if (row.empty() || row.size() > dataPageRoomForRow(page))
        return Status::invalidArgument("row does not fit on the page");
    const std::size_t slot = le16(page.data() + datapage::kSlotCountOffset);
    // Rows fill downward from the end of the page while the slot table grows upward, and each new
    // row sits directly below the lowest existing one.
    const std::size_t offset = *lowest - row.size();
    std::memcpy(page.data() + offset, row.data(), row.size());
    putLe16(page.data() + datapage::kSlotTableOffset + 2 * slot, static_cast<std::uint16_t>(offset));
    putLe16(page.data() + datapage::kSlotCountOffset, static_cast<std::uint16_t>(slot + 1));
    const std::size_t tableEnd = datapage::kSlotTableOffset + 2 * (slot + 1);
    putLe16(page.data() + datapage::kFreeSpaceOffset, static_cast<std::uint16_t>(offset - tableEnd));
    return static_cast<std::uint8_t>(slot);
}

}  // namespace jet
