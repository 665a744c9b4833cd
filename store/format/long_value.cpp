/*
 * Turns the 12-byte long-value field of a row into the value's bytes, according to the field's
 * kind: the bytes after the header when inline, one LVAL row, or a chain of LVAL rows.
 * readLongValue copies every kind into a caller buffer. longValueBytes returns a view for the
 * first two kinds and falls back to readLongValue for chains and malformed fields. Every LVAL row
 * is fetched through readLvalRow, which rejects rows whose page is not marked as an LVAL page.
 */
#include "long_value.h"

#include <algorithm>
#include <set>

#include "data_page.h"

namespace jet {

namespace {

constexpr std::uint32_t kLengthMask = 0x3FFFFFFF;
constexpr std::uint8_t kInline = 0x80;
constexpr std::uint8_t kSingle = 0x40;

// Both readers use this, so a row pointer into an ordinary data page comes back as corruption
// rather than being read as value bytes.
Result<RowBytes> readLvalRow(PageCache& pages, RowId id) {
    auto row = readRawRow(pages, id);
    if (!row) return row.status();
    if (le32(row->page->data() + datapage::kOwnerOffset) != datapage::kLvalMarker)
        return Status::corruption("long value points at page " + std::to_string(id.page) +
                                  ", not an LVAL page");
    return row;
}

}  // namespace

Result<ByteView> longValueBytes(PageCache& pages, ByteView field, PageRef& holder, Bytes& scratch) {
    if (field.size() >= kLongValueHeaderSize) {
        // For a field starting 05 00 00 80, the u32 is 0x80000005, giving length 5 and kind 0x80
        // (inline).
        const std::uint32_t length = le32(field.data()) & kLengthMask;
        const std::uint8_t kind = field[3] & 0xC0;
        if (kind == kInline) {
            if (length > field.size() - kLongValueHeaderSize)
                return Status::corruption("inline long value runs past its row");
            return field.subspan(kLongValueHeaderSize, length);
        }
        if (kind == kSingle) {
            auto row = readLvalRow(pages, RowId::fromPacked(le32(field.data() + 4)));
            if (!row) return row.status();
            if (length > row->bytes.size())
                return Status::corruption("long value is longer than its LVAL row");
            // Storing the page in holder keeps the LVAL page alive for as long as the returned
            // view is used.
            holder = row->page;
            return row->bytes.first(length);
        }
    }
    // Chains, fields shorter than the header and unknown kinds all end up here; readLongValue
    // turns an empty field into an empty value and reports the malformed ones.
    scratch.clear();
    if (Status s = readLongValue(pages, field, scratch); !s) return s;
    return ByteView(scratch);
}

Status readLongValue(PageCache& pages, ByteView field, Bytes& out) {
    if (field.empty()) return Status::ok();
    if (field.size() < kLongValueHeaderSize)
        return Status::corruption("long-value field is shorter than its header");
    const std::uint32_t head = le32(field.data());
    const std::uint32_t length = head & kLengthMask;
    const std::uint8_t kind = field[3] & 0xC0;
    const RowId first = RowId::fromPacked(le32(field.data() + 4));

    if (kind == kInline) {
        if (length > field.size() - kLongValueHeaderSize)
            return Status::corruption("inline long value runs past its row");
        out.insert(out.end(), field.begin() + kLongValueHeaderSize,
                   field.begin() + kLongValueHeaderSize + length);
        return Status::ok();
    }
    if (kind == kSingle) {
        auto row = readLvalRow(pages, first);
        if (!row) return row.status();
        if (length > row->bytes.size()) return Status::corruption("long value is longer than its LVAL row");
        out.insert(out.end(), row->bytes.begin(), row->bytes.begin() + length);
        return Status::ok();
    }
    if (kind != 0x00) return Status::corruption("long-value field has an unknown kind");

    // Every piece adds at least one byte and no row is visited twice, so the
    // loop ends and `out` never grows past what the file holds.
    std::set<std::uint32_t> seen;
    std::uint32_t remaining = length;
    RowId at = first;
    while (remaining > 0) {
        if (!seen.insert(at.packed()).second) return Status::corruption("long-value chain loops");
        auto row = readLvalRow(pages, at);
        if (!row) return row.status();
        if (row->bytes.size() <= 4) return Status::corruption("long-value chain piece holds no data");
        // The last piece may hold more than is still needed, and only the remaining bytes are
        // taken: a length of 10 over pieces of 6 and 8 data bytes takes 6, then 4.
        const std::size_t take = std::min<std::size_t>(remaining, row->bytes.size() - 4);
        out.insert(out.end(), row->bytes.begin() + 4,
                   row->bytes.begin() + 4 + static_cast<std::ptrdiff_t>(take));
        remaining -= static_cast<std::uint32_t>(take);
        const std::uint32_t next = le32(row->bytes.data());
        // The next pointer is only followed while bytes remain; after the piece that completes the
        // length it is ignored.
        if (remaining > 0 && next == 0) return Status::corruption("long-value chain ends before its length");
        at = RowId::fromPacked(next);
    }
    return Status::ok();
}

}  // namespace jet
