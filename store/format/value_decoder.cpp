/*
 * Decodes one stored column of a row into a Value, or appends a Text or Memo column's UTF-8
 * straight to a string. decodeValue clears its output and reads Yes/No from the row's flag. Every
 * other type comes from the field bytes: fixed-size types are checked against their length, and
 * Memo and OLE go to the long-value reader. appendTextValue follows decodeValue's text path
 * without building a Value, using scratch the caller supplies. decimalToText turns a Decimal's
 * sign byte and 128-bit magnitude into digits with a decimal point.
 */
#include "value_decoder.h"

#include <algorithm>
#include <cstring>

#include "long_value.h"
#include "text_codec.h"

namespace jet {

namespace {

// Every fixed-size branch of decodeValue returns this when the field holds fewer bytes than its
// type needs.
Status tooShort(const ColumnDef& column) {
    return Status::corruption("value of column " + column.name + " is shorter than its type");
}

}  // namespace

// Reads only bytes 0-16, so the caller must pass at least 17 bytes; decodeValue checks this with
// need(17).
std::string decimalToText(ByteView stored, unsigned scale) {
    // Repeated division of the 128-bit magnitude (four 32-bit words, most
    // significant first) by ten.
    std::uint32_t words[4];
    for (int k = 0; k < 4; ++k) words[k] = le32(stored.data() + 1 + 4 * k);
    std::string digits;
    bool nonZero = true;
    // Each pass divides the whole magnitude by ten, carrying the remainder from word to word, and
    // pushes the final remainder as the next digit from the right. The loop runs at least once, so
    // a zero magnitude still yields "0".
    while (nonZero) {
        std::uint64_t remainder = 0;
        nonZero = false;
        for (auto& w : words) {
            const std::uint64_t current = (remainder << 32) | w;
            w = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
            nonZero = nonZero || w != 0;
        }
        digits.push_back(static_cast<char>('0' + remainder));
    }
    // Pads with zeros until there is at least one digit before the point: magnitude 5 with scale 3
    // becomes "5000", which reverses to "0005" and then reads "0.005".
    scale = std::min(scale, 255u);
    while (digits.size() <= scale) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    // Example: magnitude 1234 with scale 2 gives the reversed digits "1234" and then "12.34".
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    // Any nonzero sign byte means negative, but a value whose digits are all zero gets no sign, so
    // "-0.00" is never produced.
    if (stored[0] != 0 && !zero) digits.insert(digits.begin(), '-');
    return digits;
}

Status decodeValue(PageCache& pages, const RowView& row, const ColumnDef& column, Value& out) {
    out.clear();
    // Yes/No has no field bytes; its value is the row's flag for the column. It is therefore never
    // NULL.
    if (column.type == ColumnType::Boolean) {
        out.kind = ValueKind::Boolean;
        out.integer = row.flag(column) ? 1 : 0;
        return Status::ok();
    }
    auto field = row.field(column);
    if (!field) return field.status();
    // A NULL field leaves out as cleared above, with kind Null.
    if (!*field) return Status::ok();
    const ByteView b = **field;
    auto need = [&](std::size_t n) { return b.size() >= n; };

    switch (column.type) {
        case ColumnType::Byte:
            if (!need(1)) return tooShort(column);
            out.kind = ValueKind::Integer;
            out.integer = b[0];
            return Status::ok();
        case ColumnType::Integer:
            if (!need(2)) return tooShort(column);
            out.kind = ValueKind::Integer;
            // The casts to signed types sign-extend, so a stored 0xFFFF reads as -1 and not 65535.
            out.integer = static_cast<std::int16_t>(le16(b.data()));
            return Status::ok();
        case ColumnType::Long:
            if (!need(4)) return tooShort(column);
            out.kind = ValueKind::Integer;
            out.integer = static_cast<std::int32_t>(le32(b.data()));
            return Status::ok();
        case ColumnType::Currency:
            if (!need(8)) return tooShort(column);
            out.kind = ValueKind::Currency;
            out.integer = static_cast<std::int64_t>(le64(b.data()));
            return Status::ok();
        case ColumnType::Single: {
            if (!need(4)) return tooShort(column);
            const std::uint32_t bits = le32(b.data());
            float f;
            std::memcpy(&f, &bits, sizeof f);
            out.kind = ValueKind::Single;
            out.real = f;
            return Status::ok();
        }
        case ColumnType::Double:
        case ColumnType::DateTime:
            if (!need(8)) return tooShort(column);
            out.kind = column.type == ColumnType::Double ? ValueKind::Double : ValueKind::DateTime;
            out.real = doubleFromBits(le64(b.data()));
            return Status::ok();
        case ColumnType::Guid:
            if (!need(16)) return tooShort(column);
            out.kind = ValueKind::Guid;
            out.bytes.assign(b.begin(), b.begin() + 16);
            return Status::ok();
        case ColumnType::Decimal:
            if (!need(17)) return tooShort(column);
            out.kind = ValueKind::Decimal;
            // The scale is bits 8-15 of the column's sortOrder, which is at most 255.
            out.text = decimalToText(b, (column.sortOrder >> 8) & 0xFF);
            return Status::ok();
        case ColumnType::Text:
            out.kind = ValueKind::Text;
            appendTextAsUtf8(b, out.text);
            return Status::ok();
        case ColumnType::Memo: {
            // out.bytes serves as scratch for a chained value and is emptied again.
            PageRef holder;
            // The chained pieces may be gathered in out.bytes, and `stored` can point into them.
            // The text is therefore converted before out.bytes is emptied, and the Value ends up
            // holding only text.
            auto stored = longValueBytes(pages, b, holder, out.bytes);
            if (!stored) return stored.status();
            out.kind = ValueKind::Text;
            appendTextAsUtf8(*stored, out.text);
            out.bytes.clear();
            return Status::ok();
        }
        case ColumnType::Ole:
            // The kind is set only on success; on failure the Value stays Null with whatever
            // readLongValue left in bytes.
            if (Status s = readLongValue(pages, b, out.bytes); !s) return s;
            out.kind = ValueKind::Binary;
            return Status::ok();
        default:
            // Binary, fixed binary and type codes we do not know: the bytes as stored.
            out.kind = ValueKind::Binary;
            // Copies every stored byte, with no length check.
            out.bytes.assign(b.begin(), b.end());
            return Status::ok();
    }
}

// Appends to `out` without clearing it, so callers can build a line of several values in one
// string.
Status appendTextValue(PageCache& pages, const RowView& row, const ColumnDef& column, std::string& out,
                       Bytes& scratch) {
    auto field = row.field(column);
    if (!field) return field.status();
    if (!*field) return Status::ok();
    // Every non-Memo column is taken as inline text. The caller must pass a Text or Memo column.
    if (column.type != ColumnType::Memo) {
        appendTextAsUtf8(**field, out);
        return Status::ok();
    }
    PageRef holder;
    auto stored = longValueBytes(pages, **field, holder, scratch);
    if (!stored) return stored.status();
    appendTextAsUtf8(*stored, out);
    // The scratch is emptied after each use, so it is ready for the next memo.
    scratch.clear();
    return Status::ok();
}

}  // namespace jet
