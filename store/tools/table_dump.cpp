#include "table_dump.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "table_scan.h"
#include "value_decoder.h"
#include "value_text.h"

namespace jet {

namespace {

// Order of two primary-key values: NULL first, then by value.
int compareValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return static_cast<int>(!a.isNull()) - static_cast<int>(!b.isNull());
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
            return a.bytes < b.bytes ? -1 : (a.bytes > b.bytes ? 1 : 0);
        default:
            return a.text.compare(b.text);
    }
}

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

// Escapes in place what was appended to `line` from `from` on; `spare`
// holds the rest of the text meanwhile.
void escapeFrom(std::string& line, std::size_t from, std::string& spare) {
    const char* end = line.data() + line.size();
    const char* first = firstToEscape(line.data() + from, end);
    if (first == end) return;
    spare.assign(first, end);
    line.resize(static_cast<std::size_t>(first - line.data()));
    appendTsvEscaped(spare, line);
}

Status appendRowLine(Database& db, const TableDef& table, const std::vector<const ColumnDef*>& columns,
                     ByteView bytes, Value& scratch, std::string& line) {
    auto row = RowView::parse(bytes, table);
    if (!row) return row.status();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line.push_back('\t');
        if (columns[i]->isText()) {
            // Texts, the bulk of a dump, go straight into the line.
            const std::size_t mark = line.size();
            if (Status s = appendTextValue(db.pages(), *row, *columns[i], line, scratch.bytes); !s) return s;
            escapeFrom(line, mark, scratch.text);
            continue;
        }
        if (Status s = db.decode(*row, *columns[i], scratch); !s) return s;
        appendDumpField(scratch, line);
    }
    line.push_back('\n');
    return Status::ok();
}

}  // namespace

std::vector<const ColumnDef*> columnsInOrder(const TableDef& table) {
    std::vector<const ColumnDef*> columns;
    for (const auto& c : table.columns) columns.push_back(&c);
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

namespace {

// Collects the output and hands it to the stream in large pieces: one write
// per buffer, not one per row.
class BufferedWriter {
public:
    explicit BufferedWriter(std::ostream& out) : out_(out) { buffer_.reserve(kCapacity + 4096); }
    ~BufferedWriter() { flush(); }
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // The buffer to append one row to; call done() after it.
    std::string& line() { return buffer_; }
    void done() {
        if (buffer_.size() >= kCapacity) flush();
    }
    void flush() {
        if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    static constexpr std::size_t kCapacity = 32 * 1024;
    std::ostream& out_;
    std::string buffer_;
};

// Turns on reading ahead in the page cache for a scan of the file front to
// back, and back to what it was after.
class ReadAheadScope {
public:
    ReadAheadScope(PageCache& pages, std::size_t count) : pages_(pages), before_(pages.readAhead()) {
        pages_.setReadAhead(count);
    }
    ~ReadAheadScope() { pages_.setReadAhead(before_); }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;

private:
    PageCache& pages_;
    std::size_t before_;
};

// Pages per read in a scan: 128 KiB, few system calls and little memory.
constexpr std::size_t kScanReadAhead = 32;

// Where a row's place in the dump comes from: its primary key, compact when
// the key is one number (the usual AutoNumber id), in full otherwise.
struct OrderedRows {
    struct NumberKey {
        std::uint8_t rank;  // 0 NULL, 1 a number, 2 NaN: NULL first and NaN last, as compareValues
        std::int64_t integer;
        double real;
        RowId id;
    };
    bool numeric = false;
    std::vector<NumberKey> numbers;
    std::vector<std::pair<std::vector<Value>, RowId>> values;
};

bool isNumberKind(ValueKind kind) {
    switch (kind) {
        case ValueKind::Boolean:
        case ValueKind::Integer:
        case ValueKind::Currency:
        case ValueKind::Single:
        case ValueKind::Double:
        case ValueKind::DateTime:
            return true;
        default:
            return false;
    }
}

bool isNumberColumn(const ColumnDef& c) {
    switch (c.type) {
        case ColumnType::Boolean:
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return true;
        default:
            return false;
    }
}

OrderedRows::NumberKey numberKey(const Value& v, RowId id) {
    if (v.isNull() || !isNumberKind(v.kind)) return {0, 0, 0.0, id};
    const bool integral =
        v.kind == ValueKind::Boolean || v.kind == ValueKind::Integer || v.kind == ValueKind::Currency;
    if (!integral && std::isnan(v.real)) return {2, 0, 0.0, id};
    return {1, integral ? v.integer : 0, integral ? 0.0 : v.real, id};
}

bool numberKeyBefore(const OrderedRows::NumberKey& a, const OrderedRows::NumberKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.integer != b.integer) return a.integer < b.integer;
    return a.real < b.real;
}

// Writes one row, or notes it as unreadable in `damage` (without it: fails).
Status writeRow(Database& db, const TableDef& table, const std::vector<const ColumnDef*>& columns,
                ByteView bytes, Value& scratch, BufferedWriter& out, ScanDamage* damage) {
    std::string& line = out.line();
    const std::size_t mark = line.size();
    if (Status s = appendRowLine(db, table, columns, bytes, scratch, line); !s) {
        line.resize(mark);
        if (damage == nullptr) return s;
        ++damage->unreadRows;
        if (damage->firstProblem.empty()) damage->firstProblem = s.message();
        return Status::ok();
    }
    out.done();
    return Status::ok();
}

Status dump(Database& db, const TableDef& table, std::ostream& stream, ScanDamage* damage) {
    const auto columns = columnsInOrder(table);
    std::vector<const ColumnDef*> keyColumns;
    if (const RealIndexDef* pk = primaryKey(table)) {
        for (const auto& ic : pk->columns) {
            if (const ColumnDef* c = columnByNumber(table, ic.columnNumber)) keyColumns.push_back(c);
        }
    }
    const auto scan = [&](const RowVisitor& visit) {
        return damage != nullptr ? scanTableSalvaging(db.pages(), table, visit, *damage)
                                 : db.scanRows(table, visit);
    };
    Value scratch;
    BufferedWriter out(stream);
    out.line() += dumpHeader(table);
    std::optional<ReadAheadScope> ahead(std::in_place, db.pages(), kScanReadAhead);
    if (keyColumns.empty()) {
        // Scan order: each row written as it is read.
        return scan(
            [&](RowId, ByteView bytes) { return writeRow(db, table, columns, bytes, scratch, out, damage); });
    }

    // The keys first, alone: whether the rows are stored in key order, as
    // tables usually are. Then the rows, each written as it is read: in a
    // second scan when they are in order; otherwise the keys are gathered
    // and sorted, and the rows read one by one in their order.
    const bool numeric = keyColumns.size() == 1 && isNumberColumn(*keyColumns[0]);
    const auto readKey = [&](ByteView bytes, std::vector<Value>& key) -> Status {
        auto row = RowView::parse(bytes, table);
        Status read = row.status();
        for (std::size_t i = 0; read && i < keyColumns.size(); ++i)
            read = db.decode(*row, *keyColumns[i], key[i]);
        if (!read && damage != nullptr) {
            // A row whose key cannot be read sorts first; writing it says why.
            for (Value& v : key) v.clear();
            return Status::ok();
        }
        return read;
    };
    const auto before = [&](const std::vector<Value>& a, const std::vector<Value>& b) {
        if (numeric) return numberKeyBefore(numberKey(a[0], {}), numberKey(b[0], {}));
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (int c = compareValues(a[i], b[i]); c != 0) return c < 0;
        }
        return false;
    };
    bool inOrder = true;
    {
        ScanDamage ignored;  // the writing scan counts what cannot be read
        std::vector<Value> previous(keyColumns.size()), key(keyColumns.size());
        bool first = true;
        const RowVisitor check = [&](RowId, ByteView bytes) -> Status {
            if (Status r = readKey(bytes, key); !r) return r;
            if (!first && before(key, previous)) {
                inOrder = false;
                return Status::corruption("");  // stops the scan; not an error
            }
            first = false;
            std::swap(key, previous);
            return Status::ok();
        };
        Status s = damage != nullptr ? scanTableSalvaging(db.pages(), table, check, ignored)
                                     : db.scanRows(table, check);
        if (!s && inOrder) return s;
    }
    if (inOrder)
        return scan(
            [&](RowId, ByteView bytes) { return writeRow(db, table, columns, bytes, scratch, out, damage); });

    OrderedRows order;
    order.numeric = numeric;
    std::vector<Value> key(keyColumns.size());
    Status s = scan([&](RowId id, ByteView bytes) -> Status {
        if (Status r = readKey(bytes, key); !r) return r;
        if (numeric) {
            order.numbers.push_back(numberKey(key[0], id));
        } else {
            order.values.emplace_back(key, id);
        }
        return Status::ok();
    });
    if (!s) return s;

    // The rows one by one in key order, wherever they are: one page at a time.
    ahead.reset();
    const auto writeById = [&](RowId id) -> Status {
        auto bytes = db.readRow(table, id);
        if (!bytes) {
            if (damage == nullptr) return bytes.status();
            ++damage->unreadRows;
            if (damage->firstProblem.empty()) damage->firstProblem = bytes.status().message();
            return Status::ok();
        }
        if (!*bytes) return Status::ok();
        return writeRow(db, table, columns, (*bytes)->bytes, scratch, out, damage);
    };
    if (numeric) {
        std::stable_sort(order.numbers.begin(), order.numbers.end(), numberKeyBefore);
        for (const auto& k : order.numbers)
            if (Status w = writeById(k.id); !w) return w;
        return Status::ok();
    }
    std::stable_sort(order.values.begin(), order.values.end(),
                     [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    for (const auto& k : order.values)
        if (Status w = writeById(k.second); !w) return w;
    return Status::ok();
}

Status dumpSelected(Database& db, const TableDef& table, const std::vector<RowId>& rows, std::ostream& stream,
                    ScanDamage* damage) {
    const auto columns = columnsInOrder(table);
    BufferedWriter out(stream);
    out.line() += dumpHeader(table);
    Value scratch;
    for (const RowId id : rows) {
        auto bytes = db.readRow(table, id);
        if (!bytes) {
            if (damage == nullptr) return bytes.status();
            ++damage->unreadRows;
            if (damage->firstProblem.empty()) damage->firstProblem = bytes.status().message();
            continue;
        }
        if (!*bytes) continue;
        if (Status s = writeRow(db, table, columns, (*bytes)->bytes, scratch, out, damage); !s) return s;
    }
    return Status::ok();
}

}  // namespace

Status dumpTable(Database& db, const TableDef& table, std::ostream& out) {
    return dump(db, table, out, nullptr);
}

Status dumpTableSalvaging(Database& db, const TableDef& table, std::ostream& out, ScanDamage& damage) {
    return dump(db, table, out, &damage);
}

Status dumpRows(Database& db, const TableDef& table, const std::vector<RowId>& rows, std::ostream& out) {
    return dumpSelected(db, table, rows, out, nullptr);
}

Status dumpRowsSalvaging(Database& db, const TableDef& table, const std::vector<RowId>& rows,
                         std::ostream& out, ScanDamage& damage) {
    return dumpSelected(db, table, rows, out, &damage);
}

}  // namespace jet
