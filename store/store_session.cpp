#include "store_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "database.h"
#include "query.h"
#include "row_selection.h"
#include "table_dump.h"

namespace jet {

namespace {

// The current row of a row set, decoded column by column on first read.
struct CurrentRow {
    // Forgets the row but keeps the buffers, so moving on does not allocate.
    void reset() {
        loaded = false;
        present = false;
        bytes.reset();
        view.reset();
        std::fill(decoded.begin(), decoded.end(), false);
    }

    bool loaded = false;
    bool present = false;  // false when the row has gone since the set was opened
    std::optional<RowBytes> bytes;
    std::optional<RowView> view;
    std::vector<Value> values;  // by descriptor index
    std::vector<bool> decoded;
};

struct RowSet {
    TableDef table;
    std::vector<RowId> rows;
    std::size_t position = 0;
    CurrentRow current;
    // Column names as callers spelled them, resolved once: descriptor index or
    // columns.size() for "no such column".
    std::vector<std::pair<std::string, std::size_t>> resolved;
    std::size_t nextGuess = 0;  // callers read the same columns in the same order row after row

    bool hasCurrent() const { return position < rows.size(); }

    std::size_t columnIndex(const std::string& name) {
        if (nextGuess < resolved.size() && resolved[nextGuess].first == name)
            return resolved[nextGuess++].second;
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            if (resolved[i].first == name) {
                nextGuess = i + 1;
                return resolved[i].second;
            }
        }
        const ColumnDef* def = table.findColumn(name);
        const std::size_t index =
            def == nullptr ? table.columns.size() : static_cast<std::size_t>(def - table.columns.data());
        resolved.emplace_back(name, index);
        nextGuess = resolved.size();
        return index;
    }
};

}  // namespace

struct StoreSession::Impl {
    std::unique_ptr<Database> db;
    std::optional<RowSet> rowSet;

    // The value of `column` in the current row; nullptr when there is no
    // current row, no such column, or the row cannot be read.
    const Value* currentValue(const std::string& column) {
        if (!db || !rowSet || !rowSet->hasCurrent()) return nullptr;
        RowSet& set = *rowSet;
        const std::size_t index = set.columnIndex(column);
        if (index >= set.table.columns.size()) return nullptr;
        const ColumnDef* def = &set.table.columns[index];
        CurrentRow& row = set.current;
        if (!row.loaded) {
            row.loaded = true;
            row.values.resize(set.table.columns.size());
            row.decoded.resize(set.table.columns.size(), false);
            auto bytes = db->readRow(set.table, set.rows[set.position]);
            if (bytes && *bytes) {
                row.bytes = std::move(**bytes);
                auto view = RowView::parse(row.bytes->bytes, set.table);
                if (view) row.view = *view;
            }
            row.present = row.view.has_value();
        }
        if (!row.present) return nullptr;
        if (!row.decoded[index]) {
            if (!db->decode(*row.view, *def, row.values[index])) return nullptr;
            row.decoded[index] = true;
        }
        return &row.values[index];
    }
};

// No exception may leave the store: a failure inside (memory exhausted by a
// hostile file, say) becomes the operation's silent default.
namespace {
template <typename F, typename R>
R guarded(F&& f, R fallback) {
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}
}  // namespace

StoreSession::StoreSession() : impl_(std::make_unique<Impl>()) {}
StoreSession::~StoreSession() = default;

bool StoreSession::connect(const std::string& path, const std::string& password) {
    disconnect();
    return guarded(
        [&] {
            auto db = Database::open(path, password, Database::Access::ReadOnly);
            if (!db) return false;
            impl_->db = std::move(*db);
            return true;
        },
        false);
}

bool StoreSession::openRows(const std::string& source) {
    closeRows();
    if (!impl_->db || source.empty()) return false;
    return guarded(
        [&] {
            auto query = parseQuery(source);
            if (!query) return false;
            auto selection = selectRows(*impl_->db, *query);
            if (!selection) return false;
            RowSet set;
            set.table = std::move(selection->table);
            set.rows = std::move(selection->rows);
            impl_->rowSet = std::move(set);
            return true;
        },
        false);
}

int StoreSession::rowCount() const {
    if (!impl_->rowSet) return -1;
    const std::size_t n = impl_->rowSet->rows.size();
    return n > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                         : static_cast<int>(n);
}

std::string StoreSession::readText(const std::string& column) const {
    const Value* v = guarded([&] { return impl_->currentValue(column); }, static_cast<const Value*>(nullptr));
    if (v == nullptr || v->isNull()) return {};
    if (v->kind == ValueKind::Text) return v->text;
    std::string text;
    appendDumpField(*v, text);
    return text;
}

std::int32_t StoreSession::readInteger(const std::string& column) const {
    const Value* v = guarded([&] { return impl_->currentValue(column); }, static_cast<const Value*>(nullptr));
    if (v == nullptr) return 0;
    double number = 0.0;
    switch (v->kind) {
        case ValueKind::Integer:
            number = static_cast<double>(v->integer);
            break;
        case ValueKind::Boolean:
            return v->integer != 0 ? -1 : 0;  // Jet's true is -1
        case ValueKind::Currency:
            number = static_cast<double>(v->integer) / 10000.0;
            break;
        case ValueKind::Single:
        case ValueKind::Double:
        case ValueKind::DateTime:
            number = v->real;
            break;
        default:
            return 0;
    }
    number = std::trunc(number);
    // A value that does not fit counts as unreadable: the default.
    if (!(number >= -2147483648.0 && number <= 2147483647.0)) return 0;
    return static_cast<std::int32_t>(number);
}

double StoreSession::readDate(const std::string& column) const {
    const Value* v = guarded([&] { return impl_->currentValue(column); }, static_cast<const Value*>(nullptr));
    if (v == nullptr) return 0.0;
    switch (v->kind) {
        case ValueKind::DateTime:
        case ValueKind::Double:
        case ValueKind::Single:
            return std::isfinite(v->real) ? v->real : 0.0;
        case ValueKind::Integer:
            return static_cast<double>(v->integer);
        default:
            return 0.0;
    }
}

bool StoreSession::nextRow() {
    if (!impl_->rowSet || !impl_->rowSet->hasCurrent()) return false;
    ++impl_->rowSet->position;
    impl_->rowSet->current.reset();
    return true;
}

void StoreSession::closeRows() {
    impl_->rowSet.reset();
}

void StoreSession::disconnect() {
    closeRows();
    impl_->db.reset();
}

// Writing: the connection is read-only for now, so every write is refused
// (false) without touching the file. Each operation keeps its state checks
// here so that the writing side only has to replace the final refusal.
bool StoreSession::addRow() {
    if (!impl_->rowSet) return false;
    return false;
}

bool StoreSession::writeText(const std::string& column, const std::string&) {
    if (impl_->currentValue(column) == nullptr) return false;
    return false;
}

bool StoreSession::writeFlag(const std::string& column, bool) {
    if (impl_->currentValue(column) == nullptr) return false;
    return false;
}

bool StoreSession::writeDate(const std::string& column, double) {
    if (impl_->currentValue(column) == nullptr) return false;
    return false;
}

bool StoreSession::updateRow() {
    if (!impl_->rowSet || !impl_->rowSet->hasCurrent()) return false;
    return false;
}

bool StoreSession::executeStatement(const std::string& statement) {
    if (!impl_->db) return false;
    auto parsed = parseDeleteStatement(statement);
    if (!parsed) return false;
    return false;
}

}  // namespace jet
