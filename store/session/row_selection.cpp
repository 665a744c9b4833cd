/*
 * Picks the rows of one table that meet every term of a query, and orders them by a numeric id
 * column when there is one. Each term is first bound to its column, with its literal converted to
 * the column's domain. forEachMatch then checks candidate rows and calls a visitor for each match;
 * candidates come from a single-column index when an integer equality term allows it, and
 * otherwise from a full scan. matchingRows gathers the ids of matches and fails on damage.
 * selectRows also visits rows it cannot decode, records damage in the selection, and sorts by id.
 */
#include "row_selection.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "index_key.h"
#include "index_lookup.h"
#include "long_value.h"
#include "text_codec.h"
#include "text_fold.h"
#include "value_decoder.h"

namespace jet {

namespace {

enum class Domain { Flag, Integer, Real, Text };

Domain domainOf(ColumnType type) {
    switch (type) {
        case ColumnType::Boolean:
            return Domain::Flag;
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
            return Domain::Integer;
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return Domain::Real;
        default:
            return Domain::Text;
    }
}

bool holds(int order, CompareOp op) {
    switch (op) {
        case CompareOp::Equal:
            return order == 0;
        case CompareOp::NotEqual:
            return order != 0;
        case CompareOp::GreaterOrEqual:
            return order >= 0;
        case CompareOp::LessOrEqual:
            return order <= 0;
    }
    // Reached only by an op value outside the four cases.
    return false;
}

template <typename T>
int order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A term resolved against the table, with scratch buffers reused row to row.
struct BoundTerm {
    const ColumnDef* column = nullptr;
    Domain domain = Domain::Integer;
    CompareOp op = CompareOp::Equal;
    std::int64_t integer = 0;
    double real = 0.0;
    std::u16string foldedText;
    // Scratch.
    Value value;
    Bytes longValue;
    std::u16string text;
};

// Resolves a term's column by name and converts its literal to that column's domain. Fails with
// InvalidArgument when the column is missing or the literal's kind does not fit.
Result<BoundTerm> bind(const TableDef& table, const Term& term) {
    BoundTerm b;
    b.column = table.findColumn(term.column);
    if (b.column == nullptr) return Status::invalidArgument("no column named " + term.column);
    b.domain = domainOf(b.column->type);
    b.op = term.op;
    const auto type = b.column->type;
    const auto kind = term.literal.kind;
    const bool textType = type == ColumnType::Text || type == ColumnType::Memo;
    const auto mismatch = [&] {
        return Status::invalidArgument("literal does not fit the type of column " + term.column);
    };
    switch (b.domain) {
        case Domain::Flag:
            if (kind != Literal::Kind::Boolean) return mismatch();
            // Yes/no columns hold true as -1, so a true literal becomes -1 and false becomes 0,
            // matching how evaluate reads a flag.
            b.integer = term.literal.boolean ? -1 : 0;
            break;
        case Domain::Integer:
            if (kind != Literal::Kind::Integer) return mismatch();
            b.integer = term.literal.integer;
            break;
        case Domain::Real:
            if (kind == Literal::Kind::Integer) {
                b.real = static_cast<double>(term.literal.integer);
            } else if (kind == Literal::Kind::Date && type == ColumnType::DateTime) {
                b.real = term.literal.date;
            } else {
                return mismatch();
            }
            break;
        case Domain::Text:
            // Domain Text is also the fallback for every other column type, so only Text and Memo
            // columns accept a text literal; any other type is a mismatch.
            if (!textType || kind != Literal::Kind::Text) return mismatch();
            b.foldedText = foldCase(utf8ToUtf16(term.literal.text));
            break;
    }
    return b;
}

Result<bool> evaluate(PageCache& pages, const RowView& row, BoundTerm& t) {
    const ColumnDef& c = *t.column;
    if (t.domain == Domain::Flag) return holds(order<std::int64_t>(row.flag(c) ? -1 : 0, t.integer), t.op);
    if (t.domain == Domain::Text) {
        auto field = row.field(c);
        if (!field) return field.status();
        // A NULL text field satisfies no operator, NotEqual included.
        if (!*field) return false;
        ByteView stored = **field;
        PageRef holder;
        // A memo's stored bytes are looked up through longValueBytes, with t.longValue kept as the
        // buffer between rows.
        if (c.type == ColumnType::Memo) {
            auto whole = longValueBytes(pages, stored, holder, t.longValue);
            if (!whole) return whole.status();
            stored = *whole;
        }
        decodeTextInto(stored, t.text);
        // Both sides are case-folded, so the comparison ignores letter case.
        foldCaseInPlace(t.text);
        const int c = t.text.compare(t.foldedText);
        return holds(c < 0 ? -1 : (c > 0 ? 1 : 0), t.op);
    }
    if (Status s = decodeValue(pages, row, c, t.value); !s) return s;
    if (t.value.isNull()) return false;
    if (t.domain == Domain::Integer) return holds(order(t.value.integer, t.integer), t.op);
    const double v =
        t.value.kind == ValueKind::Currency ? static_cast<double>(t.value.integer) / 10000.0 : t.value.real;
    return holds(order(v, t.real), t.op);
}

// The rows an index holds for an "integer column = number" term, when a real
// index has that column alone; nullopt when no term can use one, or the index
// cannot be followed (the table is read instead, which is always right).
std::optional<std::vector<RowId>> rowsFromIndex(Database& db, const TableDef& table,
                                                const std::vector<BoundTerm>& bound) {
    for (const BoundTerm& t : bound) {
        // Only an equality on a fixed-size integer column is looked up in an index. The first such
        // term with a matching single-column index decides, and the other terms are still checked
        // on each candidate row.
        if (t.op != CompareOp::Equal || t.domain != Domain::Integer || !t.column->isFixed()) continue;
        for (const RealIndexDef& index : table.realIndexes) {
            if (index.columns.size() != 1 || index.columns[0].columnNumber != t.column->number) continue;
            Value value;
            value.kind = ValueKind::Integer;
            value.integer = t.integer;
            Bytes key;
            // A number the column cannot hold matches no row; the scan finds that out.
            if (!appendKeySegment(key, *t.column, value, index.columns[0].ascending)) return std::nullopt;
            auto rows = lookupIndexKey(db.pages(), index.rootPage, key);
            // A failed lookup falls back to the scan rather than failing the query.
            if (!rows) return std::nullopt;
            return std::move(*rows);
        }
    }
    return std::nullopt;
}

// Runs `visit(id, &row)` for every row of the table that satisfies all terms.
// A row whose bytes or whose condition columns cannot be decoded is
// Corruption, or with `salvage` visited as `visit(id, nullptr)`: whether it
// matches cannot be told, and a reader had better see it than lose it. With
// `salvage`, pages and rows that cannot be read at all are noted there and
// passed over.
template <typename Visit>
Status forEachMatch(Database& db, const TableDef& table, const std::vector<Term>& terms, ScanDamage* salvage,
                    Visit&& visit) {
    const bool keepDamaged = salvage != nullptr;
    std::vector<BoundTerm> bound;
    for (const auto& term : terms) {
        auto b = bind(table, term);
        if (!b) return b.status();
        bound.push_back(std::move(*b));
    }
    auto check = [&](RowId id, ByteView bytes) -> Status {
        auto row = RowView::parse(bytes, table);
        // A row that cannot be parsed is an error, or with salvage it is visited with no row.
        if (!row) return keepDamaged ? visit(id, nullptr) : row.status();
        for (auto& t : bound) {
            auto ok = evaluate(db.pages(), *row, t);
            if (!ok) {
                if (keepDamaged && ok.status().kind() == Status::Kind::Corruption) return visit(id, nullptr);
                return ok.status();
            }
            // The first term that fails ends the row's check with no visit.
            if (!*ok) return Status::ok();
        }
        return visit(id, &*row);
    };
    // Index candidates are read one by one. An unreadable row is visited as damaged when
    // salvaging, and a deleted one is skipped.
    if (auto candidates = rowsFromIndex(db, table, bound)) {
        for (const RowId id : *candidates) {
            auto bytes = db.readRow(table, id);
            if (!bytes) {
                if (keepDamaged && bytes.status().kind() == Status::Kind::Corruption) {
                    if (Status s = visit(id, nullptr); !s) return s;
                    continue;
                }
                return bytes.status();
            }
            if (!*bytes) continue;  // an entry of a deleted row: not ours to judge here
            if (Status s = check(id, (*bytes)->bytes); !s) return s;
        }
        return Status::ok();
    }
    // Without a usable index every row of the table is checked, with damaged pages noted in
    // `salvage` when it is given.
    if (salvage != nullptr) return scanTableSalvaging(db.pages(), table, check, *salvage);
    return db.scanRows(table, check);
}

}  // namespace

Result<std::vector<RowId>> matchingRows(Database& db, const TableDef& table, const std::vector<Term>& terms) {
    std::vector<RowId> rows;
    Status s = forEachMatch(db, table, terms, nullptr, [&](RowId id, const RowView*) {
        rows.push_back(id);
        return Status::ok();
    });
    if (!s) return s;
    return rows;
}

Result<Selection> selectRows(Database& db, const Query& query) {
    auto def = db.tableDef(query.table);
    if (!def) return def.status();
    Selection selection;
    selection.table = std::move(*def);
    const TableDef& table = selection.table;

    const ColumnDef* id = table.findColumn("id");
    // An id that is not an integer or real domain column is ignored, so the rows then keep visit
    // order.
    if (id != nullptr && domainOf(id->type) != Domain::Integer && domainOf(id->type) != Domain::Real)
        id = nullptr;
    if (query.descendingById && id == nullptr)
        return Status::invalidArgument("no numeric id column to order by");

    // One entry per visited row; scanIndex records visit order, so that rows with equal ids keep
    // that order in either direction.
    struct Keyed {
        double key;  // NULL ids sort first
        bool null;
        std::size_t scanIndex;
        RowId row;
    };
    std::vector<Keyed> keyed;
    Value value;
    ScanDamage* const damage = &selection.damage;
    Status s = forEachMatch(db, table, query.terms, damage, [&](RowId rowId, const RowView* row) -> Status {
        Keyed k{0.0, true, keyed.size(), rowId};
        // A damaged row, or one whose id is lost, sorts as a NULL id.
        if (id != nullptr && row != nullptr && decodeValue(db.pages(), *row, *id, value)) {
            if (!value.isNull()) {
                // Integer and currency ids both use the raw stored integer. Currency is not
                // rescaled, which leaves the order within one column unchanged.
                k.key = value.kind == ValueKind::Integer || value.kind == ValueKind::Currency
                            ? static_cast<double>(value.integer)
                            : value.real;
                k.null = std::isnan(k.key);  // keeps the sort order strict
            }
        }
        keyed.push_back(k);
        return Status::ok();
    });
    if (!s) return s;

    if (id != nullptr) {
        const bool descending = query.descendingById;
        // Ascending puts NULL ids first and smaller ids before larger. Descending negates both
        // tests, putting non-NULL ids first and the largest first. Equal keys fall back to visit
        // order.
        const auto before = [descending](const Keyed& a, const Keyed& b) {
            if (a.null != b.null || a.key != b.key) {
                const bool less = a.null != b.null ? a.null : a.key < b.key;
                return descending ? !less : less;
            }
            return a.scanIndex < b.scanIndex;
        };
        // Tables are usually stored in id order: spare the sort then.
        if (descending && !keyed.empty()) {
            // A table visited as ids 1, 2, 3 becomes 3, 2, 1 after reversal and passes the check
            // without sorting. Equal ids come out reversed and force the sort.
            std::reverse(keyed.begin(), keyed.end());
            if (!std::is_sorted(keyed.begin(), keyed.end(), before))
                std::sort(keyed.begin(), keyed.end(), before);
        } else if (!std::is_sorted(keyed.begin(), keyed.end(), before)) {
            std::sort(keyed.begin(), keyed.end(), before);
        }
    }
    selection.rows.reserve(keyed.size());
    // Only the row ids leave; with no id column they stay in visit order.
    for (const auto& k : keyed) selection.rows.push_back(k.row);
    return selection;
}

}  // namespace jet
