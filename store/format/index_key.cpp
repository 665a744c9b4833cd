/*
 * Encodes row values into index keys whose unsigned byte order matches the sort order of the
 * values. makeIndexKey looks up each index column in the table, takes its value by column number
 * and calls appendKeySegment. appendKeySegment writes the flag byte, has appendValueBytes write
 * the type's ascending bytes, and inverts those bytes for descending columns. Text is encoded
 * through generalLegacyTextKey and the kAsciiCodes table. Any failure ends the key, and a failing
 * segment is first cut back off the key. isAllNullKey decides separately whether every key column
 * is NULL.
 */
#include "index_key.h"

#include <array>
#include <cstring>

#include "text_codec.h"

namespace jet {

namespace {

// General-legacy codes of printable ASCII, indexed by character - 0x20. Zero
// marks a character this table does not cover (' and -, which belong to the
// "unprintable" section). One-byte codes fit in the low byte; two-byte codes
// (2B xx) are stored as 0x2Bxx.
constexpr std::array<std::uint16_t, 95> kAsciiCodes = {
    0x07,   0x09, 0x0A, 0x0C,   0x0E,   0x10,   0x12,   0x0000,  // space ! " # $ % & '
    0x14,   0x16, 0x18, 0x2C,   0x1A,   0x0000, 0x1C,   0x1E,    // ( ) * + , - . /
    0x36,   0x38, 0x3A, 0x3C,   0x3E,   0x40,   0x42,   0x44,    // 0-7
    0x46,   0x48, 0x20, 0x22,   0x2E,   0x30,   0x32,   0x24,    // 8 9 : ; < = > ?
    0x26,   0x4A, 0x4C, 0x4D,   0x4F,   0x51,   0x53,   0x55,    // @ A-G
    0x57,   0x59, 0x5B, 0x5C,   0x5E,   0x60,   0x62,   0x64,    // H-O
    0x66,   0x68, 0x69, 0x6B,   0x6D,   0x6F,   0x71,   0x73,    // P-W
    0x75,   0x76, 0x78, 0x27,   0x29,   0x2A,   0x2B02, 0x2B03,  // X Y Z [ \ ] ^ _
    0x2B07, 0x4A, 0x4C, 0x4D,   0x4F,   0x51,   0x53,   0x55,    // ` a-g
    0x57,   0x59, 0x5B, 0x5C,   0x5E,   0x60,   0x62,   0x64,    // h-o
    0x66,   0x68, 0x69, 0x6B,   0x6D,   0x6F,   0x71,   0x73,    // p-w
    0x75,   0x76, 0x78, 0x2B09, 0x2B0B, 0x2B0D, 0x2B0F,          // x y z { | } ~
};

// Emits the low width bytes of v, most significant first: v = 0x80000001 with width 4 gives 80 00
// 00 01.
void appendBigEndian(Bytes& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Status wrongKind(const ColumnDef& column) {
    return Status::invalidArgument("value does not fit the type of index column " + column.name);
}

// Byte, Integer and Long columns also accept a Currency value, and Currency columns also accept an
// Integer value.
bool isIntegral(ValueKind k) {
    return k == ValueKind::Integer || k == ValueKind::Currency;
}
bool isReal(ValueKind k) {
    return k == ValueKind::Double || k == ValueKind::Single || k == ValueKind::DateTime;
}

// Value bytes in ascending form, without the flag byte.
Status appendValueBytes(Bytes& out, const ColumnDef& column, const Value& value) {
    switch (column.type) {
        case ColumnType::Boolean:
            if (value.kind != ValueKind::Boolean) return wrongKind(column);
            // A nonzero integer means Yes and gives 00, so in ascending order Yes sorts before No.
            out.push_back(value.integer != 0 ? 0x00 : 0xFF);
            return Status::ok();
        case ColumnType::Byte:
            if (!isIntegral(value.kind) || value.integer < 0 || value.integer > 0xFF)
                return wrongKind(column);
            out.push_back(static_cast<std::uint8_t>(value.integer));
            return Status::ok();
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency: {
            if (!isIntegral(value.kind)) return wrongKind(column);
            const int width = column.type == ColumnType::Integer ? 2
                              : column.type == ColumnType::Long  ? 4
                                                                 : 8;
            // Only the 2- and 4-byte types need a range check, since an int64 already fits the
            // 8-byte width. For Integer, lo is -32768 and hi is 32767.
            if (width < 8) {
                const std::int64_t lo = -(std::int64_t{1} << (8 * width - 1));
                const std::int64_t hi = (std::int64_t{1} << (8 * width - 1)) - 1;
                if (value.integer < lo || value.integer > hi) return wrongKind(column);
            }
            const std::uint64_t signBit = std::uint64_t{1} << (8 * width - 1);
            // Flipping the sign bit puts two's complement values in unsigned order: Long -1
            // (FFFFFFFF) becomes 7FFFFFFF and 1 becomes 80000001, so every negative sorts below
            // every positive.
            appendBigEndian(out, static_cast<std::uint64_t>(value.integer) ^ signBit, width);
            return Status::ok();
        }
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime: {
            if (!isReal(value.kind)) return wrongKind(column);
            std::uint64_t bits;
            int width;
            if (column.type == ColumnType::Single) {
                // A Single column narrows the double to float before taking its 32 bits.
                const float f = static_cast<float>(value.real);
                std::uint32_t b;
                std::memcpy(&b, &f, sizeof b);
                bits = b;
                width = 4;
            } else {
                bits = bitsFromDouble(value.real);
                width = 8;
            }
            const std::uint64_t signBit = std::uint64_t{1} << (8 * width - 1);
            const std::uint64_t all = width == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFull;
            // Non-negative values get the sign bit set so they sort above negatives. Negatives
            // have all bits inverted so that larger magnitudes sort lower. For example, 1.0 is
            // 3FF0... and becomes BFF0..., while -1.0 is BFF0... and becomes 400F FF....
            bits = (bits & signBit) ? (bits ^ all) : (bits ^ signBit);
            appendBigEndian(out, bits, width);
            return Status::ok();
        }
        case ColumnType::Binary: {
            if (value.kind != ValueKind::Binary) return wrongKind(column);
            if (value.bytes.size() > 8)
                return Status::unsupported("index keys of Binary values longer than 8 bytes");
            Bytes padded = value.bytes;
            padded.resize(8, 0);
            out.insert(out.end(), padded.begin(), padded.end());
            // The trailing count tells apart values that pad to the same 8 bytes. For example, 01
            // and 01 00 pad alike but end in 01 and 02 respectively.
            out.push_back(static_cast<std::uint8_t>(value.bytes.size()));
            return Status::ok();
        }
        case ColumnType::Text: {
            if (value.kind != ValueKind::Text) return wrongKind(column);
            // Only a sort order whose low 16 bits equal kGeneralSortOrder and whose top byte is
            // zero is encoded; 0x0804, for example, is Unsupported.
            if ((column.sortOrder & 0xFFFF) != indexkey::kGeneralSortOrder || (column.sortOrder >> 24) != 0)
                return Status::unsupported("index keys in a sort order other than General (legacy)");
            // The text is held as UTF-8 and is converted to UTF-16 units before each unit is
            // looked up.
            auto text = generalLegacyTextKey(utf8ToUtf16(value.text));
            if (!text) return text.status();
            out.insert(out.end(), text->begin(), text->end());
            return Status::ok();
        }
        default:
            return Status::unsupported("index keys on columns of type " +
                                       std::to_string(static_cast<int>(column.type)));
    }
}

}  // namespace

Result<Bytes> generalLegacyTextKey(std::u16string_view text) {
    // Cutting to 255 characters happens before the space trim, so spaces at the end of the first
    // 255 characters are dropped as well.
    if (text.size() > indexkey::kMaxTextCharacters) text = text.substr(0, indexkey::kMaxTextCharacters);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    // All-space text trims to empty and is refused in the same way as the empty text.
    if (text.empty()) return Status::unsupported("index key of an empty text");
    Bytes key;
    key.reserve(text.size() + 2);
    for (char16_t c : text) {
        // Characters outside 0x20..0x7E, and ' and - whose table entries are zero, end the key
        // with Unsupported.
        const std::uint16_t code = (c >= 0x20 && c < 0x7F) ? kAsciiCodes[c - 0x20] : 0;
        if (code == 0)
            return Status::unsupported("index key of a text with character U+" + std::to_string(unsigned(c)));
        // Codes above 0xFF take two bytes, high byte first: '_' is 0x2B03 and gives 2B 03.
        if (code > 0xFF) key.push_back(static_cast<std::uint8_t>(code >> 8));
        key.push_back(static_cast<std::uint8_t>(code));
    }
    // Every text key ends in 01 00 after the codes, so 'A' gives 4A 01 00.
    key.push_back(0x01);
    key.push_back(0x00);
    return key;
}

Status appendKeySegment(Bytes& key, const ColumnDef& column, const Value& value, bool ascending) {
    // A NULL takes a single byte with no value bytes: 00 when ascending or FF when descending. So
    // NULL sorts before every value (7F) in ascending order and after every value (80) in
    // descending order.
    if (value.isNull() && column.type != ColumnType::Boolean) {
        key.push_back(ascending ? indexkey::kAscendingNull : indexkey::kDescendingNull);
        return Status::ok();
    }
    // This local Boolean value is used in place of a NULL Yes/No, which is then encoded as a value
    // rather than written as a NULL byte.
    Value boolean;
    const Value* v = &value;
    if (column.type == ColumnType::Boolean && value.isNull()) {
        boolean.kind = ValueKind::Boolean;  // a Yes/No is never NULL: absent means No
        v = &boolean;
    }
    // The start is remembered so that a failing value cuts the key back to its length before the
    // flag byte, leaving earlier segments untouched.
    const std::size_t start = key.size();
    key.push_back(ascending ? indexkey::kAscendingValue : indexkey::kDescendingValue);
    if (Status s = appendValueBytes(key, column, *v); !s) {
        key.resize(start);
        return s;
    }
    if (!ascending)
        for (std::size_t i = start + 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
    return Status::ok();
}

Result<Bytes> makeIndexKey(const TableDef& table, const RealIndexDef& index,
                           std::span<const Value> valuesByNumber) {
    // This shared NULL value is used for index columns whose number lies past the end of the row.
    static const Value null;
    Bytes key;
    for (const IndexColumn& ic : index.columns) {
        const ColumnDef* column = nullptr;
        // If two columns share a number, the last one found is used.
        for (const auto& c : table.columns)
            if (c.number == ic.columnNumber) column = &c;
        if (column == nullptr)
            return Status::invalidArgument("index names column number " + std::to_string(ic.columnNumber) +
                                           ", which the table lacks");
        const Value& v = ic.columnNumber < valuesByNumber.size() ? valuesByNumber[ic.columnNumber] : null;
        // The first failing segment ends the key, and the partial key is dropped with it.
        if (Status s = appendKeySegment(key, *column, v, ic.ascending); !s) return s;
    }
    return key;
}

// Returns false at the first Boolean column, because a Yes/No never counts as NULL, or at the
// first non-NULL value. A column number past the row counts as NULL, and a number missing from the
// table counts as a non-Boolean column.
bool isAllNullKey(const TableDef& table, const RealIndexDef& index, std::span<const Value> valuesByNumber) {
    for (const IndexColumn& ic : index.columns) {
        bool boolean = false;
        for (const auto& c : table.columns)
            if (c.number == ic.columnNumber) boolean = c.type == ColumnType::Boolean;
        if (boolean) return false;
        if (ic.columnNumber < valuesByNumber.size() && !valuesByNumber[ic.columnNumber].isNull())
            return false;
    }
    return true;
}

}  // namespace jet
