/*
 * Converts between a row's bytes and its per-column stored fields, and encodes a single value into
 * its stored field. splitRow cuts a parsed RowView into RowFields. joinRow lays RowFields back out
 * in the encoder's layout, with every column and variable slot present. encodeField runs encodeRow
 * on a one-value row and cuts that field out, so a caller can replace some fields of a split row
 * and join it again.
 */
#include "row_fields.h"

#include <algorithm>
#include <cstring>

namespace jet {

Result<RowFields> splitRow(const RowView& row, const TableDef& table) {
    RowFields fields;
    // Sized to the table's slots, not the row's count. Columns the row lacks stay nullopt (NULL),
    // as do variable columns past the row's offset count.
    fields.byNumber.resize(table.columnSlots);
    for (const ColumnDef& c : table.columns) {
        if (c.number >= fields.byNumber.size())
            return Status::corruption("column " + c.name + " beyond the column slots");
        if (c.type == ColumnType::Boolean) {
            // A Yes bit becomes an empty byte string, and No stays nullopt, matching encodeField.
            if (row.flag(c)) fields.byNumber[c.number] = Bytes{};
            continue;
        }
        auto field = row.field(c);
        if (!field) return field.status();
        if (*field) fields.byNumber[c.number] = Bytes((**field).begin(), (**field).end());
    }
    return fields;
}

Result<Bytes> joinRow(const TableDef& table, const RowFields& fields) {
    const std::size_t columnCount = table.columnSlots;
    // Numbers beyond fields.byNumber read as NULL. The static empty optional gives the returned
    // reference something to bind to.
    auto fieldOf = [&](const ColumnDef& c) -> const std::optional<Bytes>& {
        static const std::optional<Bytes> none;
        return c.number < fields.byNumber.size() ? fields.byNumber[c.number] : none;
    };
    std::size_t fixedSize = 0;
    for (const ColumnDef& c : table.columns) {
        if (c.number >= columnCount)
            return Status::invalidArgument("column " + c.name + " beyond the column slots");
        // Yes/No columns are skipped because they take no fixed bytes. Example: a Long at offset 0
        // and a DateTime at offset 4 give fixedSize max(4, 12) = 12, so the row starts 14 bytes
        // long.
        if (c.isFixed() && c.type != ColumnType::Boolean)
            fixedSize = std::max<std::size_t>(fixedSize, std::size_t{c.fixedOffset} + c.length);
    }
    Bytes mask((columnCount + 7) / 8, 0);
    auto setMaskBit = [&](std::uint16_t n) { mask[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8)); };

    Bytes row(2 + fixedSize, 0);
    putLe16(row.data(), static_cast<std::uint16_t>(columnCount));
    // Variable columns are collected by varIndex, so their data goes out in slot order whatever
    // order table.columns has. A slot that no column claims stays nullptr and ends up empty.
    std::vector<const ColumnDef*> byVarIndex(table.varColumnSlots, nullptr);
    for (const ColumnDef& c : table.columns) {
        const auto& field = fieldOf(c);
        if (c.type == ColumnType::Boolean) {
            if (field) setMaskBit(c.number);
            continue;
        }
        if (!c.isFixed()) {
            if (c.varIndex >= byVarIndex.size())
                return Status::invalidArgument("column " + c.name + " beyond the variable slots");
            byVarIndex[c.varIndex] = &c;
            continue;
        }
        if (!field) continue;
        // A shorter field is copied to the column's start, and the rest of its space stays zero.
        if (field->size() > c.length)
            return Status::invalidArgument("field of column " + c.name + " is too long");
        std::memcpy(row.data() + 2 + c.fixedOffset, field->data(), field->size());
        setMaskBit(c.number);
    }
    if (!byVarIndex.empty()) {
        std::vector<std::uint16_t> starts(byVarIndex.size());
        for (std::size_t i = 0; i < byVarIndex.size(); ++i) {
            // Each slot's start is the row length before its data. A NULL or empty slot therefore
            // gets the same start as the next one and reads as zero bytes.
            starts[i] = static_cast<std::uint16_t>(std::min<std::size_t>(row.size(), 0xFFFF));
            const ColumnDef* c = byVarIndex[i];
            if (c == nullptr || !fieldOf(*c)) continue;
            const Bytes& field = *fieldOf(*c);
            // Checked before each append, so an oversized field is refused early; the final check
            // below also counts the trailer and the mask.
            if (row.size() + field.size() > rowformat::kMaxRowSize)
                return Status::invalidArgument("row longer than " + std::to_string(rowformat::kMaxRowSize) +
                                               " bytes");
            row.insert(row.end(), field.begin(), field.end());
            setMaskBit(c->number);
        }
        // The trailer comes next: EOD as the row length after the last data, then the starts from
        // the last index down to 0, then V. For example, one slot starting at 6 with 18 bytes of
        // data gives 18 00, 06 00, 01 00.
        std::uint8_t two[2];
        putLe16(two, static_cast<std::uint16_t>(row.size()));
        row.insert(row.end(), two, two + 2);
        for (std::size_t i = starts.size(); i-- > 0;) {
            putLe16(two, starts[i]);
            row.insert(row.end(), two, two + 2);
        }
        putLe16(two, static_cast<std::uint16_t>(starts.size()));
        row.insert(row.end(), two, two + 2);
    }
    row.insert(row.end(), mask.begin(), mask.end());
    if (row.size() > rowformat::kMaxRowSize)
        return Status::invalidArgument("row longer than " + std::to_string(rowformat::kMaxRowSize) +
                                       " bytes");
    return row;
}

Result<std::optional<Bytes>> encodeField(const TableDef& table, const ColumnDef& column, const Value& value,
                                         const LongValueStore* store) {
    using Field = std::optional<Bytes>;
    if (column.type == ColumnType::Boolean) {
        if (!value.isNull() && value.kind != ValueKind::Boolean)
            return Status::invalidArgument("value does not fit the type of column " + column.name);
        // Yes is an empty field, and No or NULL is nullopt. A value of any non-Boolean kind is
        // refused.
        return !value.isNull() && value.integer != 0 ? Field{Bytes{}} : Field{};
    }
    if (value.isNull()) return Field{};
    // A row holding only this value, then its field cut out again: the
    // encoder's rules (compression, inline or LVAL, ranges) apply unchanged.
    std::vector<Value> values(std::max<std::size_t>(table.columnSlots, column.number + 1u));
    values[column.number] = value;
    auto row = encodeRow(table, values, store);
    if (!row) return row.status();
    auto view = RowView::parse(*row, table);
    if (!view) return view.status();
    auto field = view->field(column);
    if (!field) return field.status();
    // When the encoded row sets no mask bit for the column, the field is NULL as well.
    if (!*field) return Field{};
    return Field{Bytes((**field).begin(), (**field).end())};
}

}  // namespace jet
