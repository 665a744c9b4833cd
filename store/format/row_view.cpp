/*
 * Validates a row's frame once, in parse, and then answers per-column questions from the positions
 * it recorded. These are the start of the null mask, whether a variable trailer exists, the row's
 * own variable-offset count and where the data area ends.
 */
#include "row_view.h"

namespace jet {

Result<RowView> RowView::parse(ByteView row, const TableDef& table) {
    if (row.size() < 2) return Status::corruption("row is shorter than its column count");
    RowView v;
    v.row_ = row;
    v.columnCount_ = le16(row.data());
    const std::size_t maskBytes = (static_cast<std::size_t>(v.columnCount_) + 7) / 8;
    if (row.size() < 2 + maskBytes) return Status::corruption("row is shorter than its null mask");
    v.maskPos_ = row.size() - maskBytes;
    v.dataEnd_ = v.maskPos_;
    // The trailer is the EOD field, V and 2V offsets. For a 31-byte row with N = 2 and V = 1: the
    // mask is at 30, V is read at 28, the trailer is 6 bytes, the EOD field is at 24, and the data
    // ends at 24.
    if (table.varColumnSlots > 0) {
        if (v.maskPos_ < 2 + 4) return Status::corruption("row is shorter than its variable-column trailer");
        v.hasTrailer_ = true;
        v.varCount_ = le16(row.data() + v.maskPos_ - 2);
        const std::size_t trailer = 4 + 2 * static_cast<std::size_t>(v.varCount_);
        if (v.maskPos_ < 2 + trailer) return Status::corruption("row's variable-offset table does not fit");
        const std::size_t eodPos = v.maskPos_ - trailer;
        const std::uint16_t eod = le16(row.data() + eodPos);
        if (eod < 2 || eod > eodPos) return Status::corruption("row's end-of-data offset is out of range");
        // dataEnd_ is the position of the EOD field, not the EOD value, so padding between the
        // data and the trailer still counts as inside the row.
        v.dataEnd_ = eodPos;
    }
    return v;
}

bool RowView::hasValue(std::uint16_t columnNumber) const {
    if (columnNumber >= columnCount_) return false;
    return (row_[maskPos_ + columnNumber / 8] & (1u << (columnNumber % 8))) != 0;
}

Result<std::optional<ByteView>> RowView::field(const ColumnDef& column) const {
    if (!hasValue(column.number)) return std::optional<ByteView>{};
    if (column.isFixed()) {
        const std::size_t start = 2 + static_cast<std::size_t>(column.fixedOffset);
        if (start + column.length > dataEnd_)
            return Status::corruption("fixed column " + column.name + " lies outside the row");
        return std::optional<ByteView>{row_.subspan(start, column.length)};
    }
    if (!hasTrailer_)
        return Status::corruption("variable column " + column.name + " in a table without variable slots");
    if (column.varIndex >= varCount_) return std::optional<ByteView>{};
    // Index i's start sits at maskPos_ - 4 - 2i, and its end is the entry just below it. For index
    // V-1 that entry is the EOD field, so the last variable column ends at EOD.
    const std::size_t slot = maskPos_ - 4 - 2 * static_cast<std::size_t>(column.varIndex);
    const std::uint16_t start = le16(row_.data() + slot);
    const std::uint16_t stop = le16(row_.data() + slot - 2);
    if (start < 2 || start > stop || stop > dataEnd_)
        return Status::corruption("variable column " + column.name + " lies outside the row");
    return std::optional<ByteView>{row_.subspan(start, stop - start)};
}

}  // namespace jet
