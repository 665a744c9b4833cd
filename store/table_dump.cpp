/*
 * Turns table rows into tab-separated dump text. dumpTable visits every live row through
 * Database::scanRows and renders each into a line with appendRowLine: columns in column-number
 * order, each value decoded into one reused scratch Value and passed to appendDumpField. Beside
 * the text it decodes the primary-key values, stable-sorts the lines by them, and only then writes
 * the header and the lines. dumpRows instead reads the given row ids one at a time and writes them
 * in the given order. The per-kind helpers print numbers with to_chars, currency from its scaled
 * integer, binary as hex and GUIDs in braces.
 */
#include "table_dump.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "date_time.h"

namespace jet {

namespace {

// With no format argument, std::to_chars prints the shortest decimal that reads back to the same
// value for floating types, and plain decimal for integers; 64 bytes holds any of these.
template <typename T>
void appendNumber(T value, std::string& out) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void appendHex(const Bytes& bytes, std::string& out) {
    static const char digits[] = "0123456789ABCDEF";
    for (auto b : bytes) {
        // High nibble first, so byte 0x3A prints as "3A" and the hex text is twice the byte count.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
}

// The integer is the currency amount scaled by 10000: 35000 prints "3.5000" (35000 / 10000 = 3,
// 35000 % 10000 = 5000), and -12345 prints "-1.2345".
void appendCurrency(std::int64_t scaled, std::string& out) {
    // Work on the magnitude as unsigned so that INT64_MIN has one too.
    const bool negative = scaled < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    out += buffer;
}

void appendGuid(const Bytes& b, std::string& out) {
    char buffer[48];
    // The first three groups are read little-endian from bytes 0..7 (le32, le16, le16); bytes
    // 8..15 print in stored order. The value must hold at least 16 bytes.
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(le32(b.data())), static_cast<unsigned>(le16(b.data() + 4)),
                  static_cast<unsigned>(le16(b.data() + 6)), b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15]);
    out += buffer;
}

// Order of two primary-key values: NULL first, then by value.
int compareValues(const Value& a, const Value& b) {
    // When a is NULL and b is not, the result is 0 - 1 = -1; when both are NULL it is 0, so NULL
    // keys sort first and tie with each other.
    if (a.isNull() || b.isNull()) return static_cast<int>(!a.isNull()) - static_cast<int>(!b.isNull());
    // Only a's kind is checked; both values come from the same key column, so they share a kind.
    switch (a.kind) {
        case ValueKind::Boolean:
        case ValueKind::Integer:
        case ValueKind::Currency:
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        case ValueKind::Single:
        case ValueKind::Double:
        case ValueKind::DateTime:
            // NaN after every number, so that the order stays strict.
            if (std::isnan(a.real) || std::isnan(b.real))
                return static_cast<int>(std::isnan(a.real)) - static_cast<int>(std::isnan(b.real));
            return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
        case ValueKind::Binary:
        case ValueKind::Guid:
            // std::vector's operator< compares byte by byte, with a shorter prefix first.
            return a.bytes < b.bytes ? -1 : (a.bytes > b.bytes ? 1 : 0);
        default:
            // Text and Decimal compare as byte strings, so Decimal text orders by its characters,
            // not its numeric value.
            return a.text.compare(b.text);
    }
}

// The first logical index of kind 1 whose real index number is in range wins; an out-of-range
// number is passed over, and nullptr means no key, leaving scan order.
const RealIndexDef* primaryKey(const TableDef& table) {
    for (const auto& logical : table.logicalIndexes) {
        if (logical.kind == 1 && logical.realIndex < table.realIndexes.size())
            return &table.realIndexes[logical.realIndex];
    }
    return nullptr;
}

const ColumnDef* columnByNumber(const TableDef& table, std::uint16_t number) {
    for (const auto& c : table.columns) {
        if (c.number == number) return &c;
    }
    return nullptr;
}

// Fields are joined by tabs and the line ends with LF. On a failed parse or decode the line may be
// part-written; dumpTable then drops it, and dumpRows writes no line for that row.
Status appendRowLine(Database& db, const TableDef& table, const std::vector<const ColumnDef*>& columns,
                     ByteView bytes, Value& scratch, std::string& line) {
    auto row = RowView::parse(bytes, table);
    if (!row) return row.status();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line.push_back('\t');
        if (Status s = db.decode(*row, *columns[i], scratch); !s) return s;
        appendDumpField(scratch, line);
    }
    line.push_back('\n');
    return Status::ok();
}

}  // namespace

// A backslash is doubled before anything else is escaped, so a reader can always undo the escapes.
// Bytes from 0x80 up, such as UTF-8 continuation bytes, pass through unchanged.
void appendTsvEscaped(const std::string& text, std::string& out) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default: {
                // Any other control character is escaped too: raw, it would
                // break the line or vanish in a terminal or another reader.
                const auto byte = static_cast<unsigned char>(c);
                // For example ESC (0x1B) becomes "\x1b", with lower-case digits, unlike appendHex.
                if (byte < 0x20 || byte == 0x7F) {
                    static const char digits[] = "0123456789abcdef";
                    out += "\\x";
                    out.push_back(digits[byte >> 4]);
                    out.push_back(digits[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
            }
        }
    }
}

// NULL appends nothing, giving an empty field. Single is narrowed to float first, so 0.1f prints
// "0.1" instead of the longer double expansion of the same bits.
void appendDumpField(const Value& value, std::string& out) {
    switch (value.kind) {
        case ValueKind::Null:
            return;
        case ValueKind::Boolean:
            out.push_back(value.integer != 0 ? '1' : '0');
            return;
        case ValueKind::Integer:
            appendNumber(value.integer, out);
            return;
        case ValueKind::Currency:
            appendCurrency(value.integer, out);
            return;
        case ValueKind::Single:
            appendNumber(static_cast<float>(value.real), out);
            return;
        case ValueKind::Double:
            appendNumber(value.real, out);
            return;
        case ValueKind::DateTime:
            out += formatOleDate(value.real);
            return;
        case ValueKind::Decimal:
            out += value.text;
            return;
        case ValueKind::Text:
            appendTsvEscaped(value.text, out);
            return;
        case ValueKind::Binary:
            appendHex(value.bytes, out);
            return;
        case ValueKind::Guid:
            appendGuid(value.bytes, out);
            return;
    }
}

std::vector<const ColumnDef*> columnsInOrder(const TableDef& table) {
    std::vector<const ColumnDef*> columns;
    for (const auto& c : table.columns) columns.push_back(&c);
    // stable_sort keeps definition order among columns that share a number.
    std::stable_sort(columns.begin(), columns.end(), [](auto* a, auto* b) { return a->number < b->number; });
    return columns;
}

std::string dumpHeader(const TableDef& table) {
    std::string line;
    for (const ColumnDef* c : columnsInOrder(table)) {
        if (!line.empty()) line.push_back('\t');
        line += c->name;
    }
    line.push_back('\n');
    return line;
}

Status dumpTable(Database& db, const TableDef& table, std::ostream& out) {
    const auto columns = columnsInOrder(table);
    std::vector<const ColumnDef*> keyColumns;
    if (const RealIndexDef* pk = primaryKey(table)) {
        for (const auto& ic : pk->columns) {
            if (const ColumnDef* c = columnByNumber(table, ic.columnNumber)) keyColumns.push_back(c);
        }
    }
    struct Line {
        std::vector<Value> key;
        std::string text;
    };
    std::vector<Line> lines;
    Value scratch;
    // The text is rendered first, then the same bytes are parsed again to decode the key columns;
    // the earlier parse in appendRowLine already succeeded on these bytes.
    Status s = db.scanRows(table, [&](RowId, ByteView bytes) -> Status {
        Line line;
        if (Status d = appendRowLine(db, table, columns, bytes, scratch, line.text); !d) return d;
        auto row = RowView::parse(bytes, table);
        for (const ColumnDef* c : keyColumns) {
            line.key.emplace_back();
            if (Status d = db.decode(*row, *c, line.key.back()); !d) return d;
        }
        lines.push_back(std::move(line));
        return Status::ok();
    });
    if (!s) return s;
    // With no primary key every key vector is empty and the comparator always returns false, so
    // stable_sort keeps scan order; equal keys also keep scan order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        for (std::size_t i = 0; i < a.key.size(); ++i) {
            if (int c = compareValues(a.key[i], b.key[i]); c != 0) return c < 0;
        }
        return false;
    });
    // The header is written only after the whole scan succeeded, so a failed dumpTable writes
    // nothing to `out`.
    out << dumpHeader(table);
    for (const auto& line : lines) out << line.text;
    return Status::ok();
}

Status dumpRows(Database& db, const TableDef& table, const std::vector<RowId>& rows, std::ostream& out) {
    const auto columns = columnsInOrder(table);
    // Here the header is written first, so a failure part-way leaves the header and the earlier
    // lines in `out`.
    out << dumpHeader(table);
    Value scratch;
    std::string line;
    for (const RowId id : rows) {
        auto bytes = db.readRow(table, id);
        if (!bytes) return bytes.status();
        // A read that succeeds but returns no row is skipped without a line, and without an error.
        if (!*bytes) continue;
        line.clear();
        if (Status s = appendRowLine(db, table, columns, (*bytes)->bytes, scratch, line); !s) return s;
        out << line;
    }
    return Status::ok();
}

}  // namespace jet
