#include "server_session.h"

#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "date_time.h"
#include "pg_connection.h"
#include "query.h"
#include "schema.h"
#include "server_tables.h"
#include "server_values.h"
#include "sql_condition.h"

namespace pgstore {

namespace {

using Field = std::optional<std::string>;  // nullopt: no value
using Row = std::vector<Field>;

// Addresses whose tables this process has made or checked, so that later
// passes skip the check.
std::mutex checkedMutex;
std::set<std::string> checkedAddresses;

bool schemaChecked(const std::string& location) {
    std::lock_guard<std::mutex> guard(checkedMutex);
    return checkedAddresses.count(location) != 0;
}

void markSchemaChecked(const std::string& location) {
    std::lock_guard<std::mutex> guard(checkedMutex);
    checkedAddresses.insert(location);
}

std::int64_t toInteger(const std::string& text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The rows a source text selected, as read, with the rows this session
// stored since laid over them.
struct RowSet {
    const ServerTable* table = nullptr;
    PgResult result;
    std::map<std::size_t, Row> changed;  // by position: rows stored again
    std::vector<Row> added;              // rows added, after the read ones
    std::size_t position = 0;

    std::size_t readRows() const { return static_cast<std::size_t>(PQntuples(result.get())); }
    std::size_t size() const { return readRows() + added.size(); }
    bool hasCurrent() const { return position < size(); }

    // The field of the current row at `column`, which includes row_version
    // after the table's columns.
    const char* field(int column) const {
        if (!hasCurrent()) return nullptr;
        const Row* row = nullptr;
        if (position >= readRows())
            row = &added[position - readRows()];
        else if (auto it = changed.find(position); it != changed.end())
            row = &it->second;
        if (row != nullptr) {
            const Field& f = (*row)[static_cast<std::size_t>(column)];
            return f ? f->c_str() : nullptr;
        }
        const int r = static_cast<int>(position);
        return PQgetisnull(result.get(), r, column) ? nullptr : PQgetvalue(result.get(), r, column);
    }
    int versionColumn() const { return static_cast<int>(table->columns.size()); }
};

// Writes made on the current row (or a new one) and not yet stored: by
// column position, nullopt for "no value".
struct Edit {
    bool isNew = false;
    std::map<int, Field> values;
};

Row rowOf(const PGresult* result, int r) {
    Row row;
    const int n = PQnfields(result);
    row.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c)
        row.push_back(PQgetisnull(result, r, c) ? Field() : Field(PQgetvalue(result, r, c)));
    return row;
}

}  // namespace

struct ServerSession::Impl {
    std::string password;
    std::string location;
    std::chrono::milliseconds lockTimeout{3000};
    PgConnection conn;
    std::optional<RowSet> rowSet;
    std::optional<Edit> edit;
    // The one row the last row set of this connection selected, and its
    // version: a delete of that row by its id right after (the check-then-
    // delete of a pass) deletes it only as it was read.
    struct ReadRow {
        const ServerTable* table = nullptr;
        std::string id;
        std::string version;
    };
    std::optional<ReadRow> lastReadRow;
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;

    bool fail(jet::FailureCause c, std::string d) {
        cause = c;
        detail = std::move(d);
        return false;
    }
    bool succeed() {
        cause = jet::FailureCause::None;
        detail.clear();
        return true;
    }
    // A failed statement: the cause, and the connection dropped when it is
    // gone so that the next connect makes a new one.
    bool failStatement(const PGresult* result, const std::string& what) {
        const jet::FailureCause c = statementFailureCause(conn.get(), result);
        std::string why = errorText(conn.get(), result);
        if (c == jet::FailureCause::Unreachable) {
            why = addressForDisplay(location) + ": the connection to the server was lost (" + why + ")";
            rowSet.reset();
            edit.reset();
            conn.reset();
        }
        return fail(c, what + ": " + why);
    }

    const ServerColumn* columnForWrite(const std::string& name, int& index) {
        if (!rowSet) return fail(jet::FailureCause::Refused, "no row set is open"), nullptr;
        if (!edit && !rowSet->hasCurrent()) return fail(jet::FailureCause::Refused, "there is no current row"), nullptr;
        index = rowSet->table->find(name);
        if (index < 0) return fail(jet::FailureCause::Refused, "no column named " + name), nullptr;
        const ServerColumn& column = rowSet->table->columns[static_cast<std::size_t>(index)];
        if (column.autoNumber)
            return fail(jet::FailureCause::Refused, "column " + column.name + " is numbered by the table itself"),
                   nullptr;
        return &column;
    }
    bool setValue(int index, Field value) {
        if (!edit) edit = Edit{};
        edit->values[index] = std::move(value);
        return succeed();
    }

    const char* currentField(const std::string& column, const ServerColumn** def) const {
        if (!rowSet) return nullptr;
        const int index = rowSet->table->find(column);
        if (index < 0) return nullptr;
        *def = &rowSet->table->columns[static_cast<std::size_t>(index)];
        return rowSet->field(index);
    }

    bool insertRow(const Edit& e);
    bool insertBatch(const std::function<bool(std::size_t)>& progress);
    bool updateCurrentRow(const Edit& e);

    // Rows kept by updateRow between beginBatch and commitBatch.
    bool batching = false;
    std::vector<Edit> batch;
};

// The insert of one new row: "insert into T (cols) values ($1, ...)".
std::string insertStatement(const ServerTable& table, const Edit& e, std::vector<Field>& params) {
    std::string columns, values;
    for (const auto& [index, value] : e.values) {
        const ServerColumn& column = table.columns[static_cast<std::size_t>(index)];
        if (!columns.empty()) {
            columns += ", ";
            values += ", ";
        }
        columns += column.name;
        values += "$" + std::to_string(params.size() + 1);
        if (column.kind == ColumnKind::Date) values += "::timestamp";
        if (column.kind == ColumnKind::Flag) values += "::boolean";
        params.push_back(value);
    }
    return "insert into " + table.name +
           (columns.empty() ? " default values" : " (" + columns + ") values (" + values + ")");
}

ServerSession::ServerSession(std::string password) : impl_(std::make_unique<Impl>()) {
    impl_->password = std::move(password);
}

ServerSession::~ServerSession() = default;

bool ServerSession::connect(const std::string& location, const std::string& /*filePassword*/) {
    Impl& d = *impl_;
    disconnect();
    d.location = location;
    if (!isServerAddress(location))
        return d.fail(jet::FailureCause::Refused, "not a server address (postgresql://...)");
    jet::FailureCause cause = jet::FailureCause::None;
    std::string detail;
    PgConnection conn = openConnection(location, d.password, cause, detail);
    if (!conn) return d.fail(cause, detail);
    if (!schemaChecked(location)) {
        if (!ensureSchema(conn.get(), cause, detail))
            return d.fail(cause, addressForDisplay(location) + ": " + detail);
        markSchemaChecked(location);
    }
    PgResult timeout = execute(conn.get(), "select set_config('lock_timeout', $1::text, false)",
                               {std::to_string(d.lockTimeout.count()) + "ms"});
    if (!succeeded(timeout.get())) return d.fail(statementFailureCause(conn.get(), timeout.get()),
                                                 errorText(conn.get(), timeout.get()));
    d.conn = std::move(conn);
    return d.succeed();
}

void ServerSession::setLockTimeout(std::chrono::milliseconds timeout) {
    impl_->lockTimeout = timeout;
}

bool ServerSession::openRows(const std::string& source) {
    Impl& d = *impl_;
    closeRows();
    if (!d.conn) return d.fail(jet::FailureCause::Refused, "not connected");
    auto query = jet::parseQuery(source);
    if (!query) return d.fail(jet::FailureCause::Refused, query.status().message());
    const ServerTable* table = findServerTable(query->table);
    if (table == nullptr) return d.fail(jet::FailureCause::Refused, "no table named " + query->table);
    auto condition = sqlCondition(*table, query->terms);
    if (!condition) return d.fail(jet::FailureCause::Refused, condition.status().message());
    const std::string sql = "select " + table->selectList() + " from " + table->name + condition->where +
                            (query->descendingById ? " order by id desc" : " order by id");
    PgResult result = execute(d.conn.get(), sql, condition->params);
    if (!succeeded(result.get())) return d.failStatement(result.get(), "the rows could not be read");
    RowSet set;
    set.table = table;
    set.result = std::move(result);
    d.lastReadRow.reset();
    const int idColumn = table->find("id");
    if (set.readRows() == 1 && idColumn >= 0 && !PQgetisnull(set.result.get(), 0, idColumn))
        d.lastReadRow = Impl::ReadRow{table, PQgetvalue(set.result.get(), 0, idColumn),
                                      PQgetvalue(set.result.get(), 0, set.versionColumn())};
    d.rowSet = std::move(set);
    return d.succeed();
}

int ServerSession::rowCount() const {
    const Impl& d = *impl_;
    if (!d.rowSet) return -1;
    return static_cast<int>(d.rowSet->size() + (d.edit && d.edit->isNew ? 1 : 0));
}

std::string ServerSession::readText(const std::string& column) const {
    const ServerColumn* def = nullptr;
    const char* value = impl_->currentField(column, &def);
    if (value == nullptr) return {};
    switch (def->kind) {
        case ColumnKind::Date:
            return jet::formatOleDate(oleFromEpochSeconds(toInteger(value)));
        case ColumnKind::Flag:
            return value[0] == 't' ? "true" : "false";
        default:
            return value;
    }
}

std::int32_t ServerSession::readInteger(const std::string& column) const {
    const ServerColumn* def = nullptr;
    const char* value = impl_->currentField(column, &def);
    if (value == nullptr) return 0;
    switch (def->kind) {
        case ColumnKind::Integer:
            return static_cast<std::int32_t>(toInteger(value));
        case ColumnKind::Flag:
            return value[0] == 't' ? -1 : 0;  // true reads as -1, as from the file
        case ColumnKind::Date:
            return static_cast<std::int32_t>(std::trunc(oleFromEpochSeconds(toInteger(value))));
        default:
            return 0;
    }
}

double ServerSession::readDate(const std::string& column) const {
    const ServerColumn* def = nullptr;
    const char* value = impl_->currentField(column, &def);
    if (value == nullptr) return 0.0;
    switch (def->kind) {
        case ColumnKind::Date:
            return oleFromEpochSeconds(toInteger(value));
        case ColumnKind::Integer:
            return static_cast<double>(toInteger(value));
        default:
            return 0.0;
    }
}

bool ServerSession::nextRow() {
    Impl& d = *impl_;
    if (!d.rowSet) return false;
    d.edit.reset();  // moving on drops what was written and not stored
    if (!d.rowSet->hasCurrent()) return false;
    ++d.rowSet->position;
    return true;
}

void ServerSession::closeRows() {
    impl_->edit.reset();
    cancelBatch();
    impl_->rowSet.reset();
}

void ServerSession::beginBatch() {
    impl_->batching = true;
    impl_->batch.clear();
}

void ServerSession::cancelBatch() {
    impl_->batching = false;
    impl_->batch.clear();
}

bool ServerSession::commitBatch(const std::function<bool(std::size_t placed)>& progress) {
    Impl& d = *impl_;
    const bool stored = d.insertBatch(progress);
    cancelBatch();
    return stored;
}

bool ServerSession::Impl::insertBatch(const std::function<bool(std::size_t)>& progress) {
    if (!batching) return fail(jet::FailureCause::Refused, "no batch was begun");
    if (batch.empty()) return succeed();
    if (!rowSet || !conn) return fail(jet::FailureCause::Refused, "no row set is open");
    const ServerTable& table = *rowSet->table;
    PgResult begin = execute(conn.get(), "begin");
    if (!succeeded(begin.get())) return failStatement(begin.get(), "the rows could not be stored");
    for (std::size_t i = 0; i < batch.size(); ++i) {
        std::vector<Field> params;
        PgResult r = execute(conn.get(), insertStatement(table, batch[i], params), params);
        if (!succeeded(r.get())) {
            const bool result = failStatement(r.get(), "the rows could not be stored");
            if (conn) execute(conn.get(), "rollback");
            return result;
        }
        if (progress && (i + 1) % 256 == 0 && !progress(i + 1)) {
            execute(conn.get(), "rollback");
            return fail(jet::FailureCause::Refused, "stopped before anything was stored");
        }
    }
    PgResult commit = execute(conn.get(), "commit");
    if (!succeeded(commit.get()) || PQresultStatus(commit.get()) != PGRES_COMMAND_OK)
        return failStatement(commit.get(), "the rows could not be stored");
    if (progress) progress(batch.size());
    return succeed();
}

void ServerSession::disconnect() {
    closeRows();
    impl_->lastReadRow.reset();
    impl_->conn.reset();
}

bool ServerSession::rowSetIncomplete() const {
    return false;
}

std::string ServerSession::incompleteRowSetDetail() const {
    return {};
}

bool ServerSession::currentRowDamaged() const {
    return false;
}

int ServerSession::damagedRowCount() const {
    return 0;
}

bool ServerSession::addRow() {
    Impl& d = *impl_;
    if (!d.rowSet) return d.fail(jet::FailureCause::Refused, "no row set is open");
    d.edit = Edit{true, {}};
    return d.succeed();
}

bool ServerSession::writeText(const std::string& column, const std::string& text) {
    Impl& d = *impl_;
    int index = 0;
    const ServerColumn* def = d.columnForWrite(column, index);
    if (def == nullptr) return false;
    // A number column takes its value as decimal text, as the file's does.
    if (def->kind == ColumnKind::Integer) {
        if (!text.empty() && !isInt32Text(text))
            return d.fail(jet::FailureCause::Refused, "column " + def->name + " does not take this value");
        return d.setValue(index, text.empty() ? Field() : Field(text));
    }
    const bool textColumn = def->kind == ColumnKind::Text || def->kind == ColumnKind::Memo;
    if (!textColumn || (def->maxChars > 0 && characterCount(text) > static_cast<std::size_t>(def->maxChars)))
        return d.fail(jet::FailureCause::Refused,
                      "column " + def->name + " does not take this value (wrong type, or too long)");
    // The empty text stores no value, as in the file.
    return d.setValue(index, text.empty() ? Field() : Field(text));
}

bool ServerSession::writeFlag(const std::string& column, bool value) {
    Impl& d = *impl_;
    int index = 0;
    const ServerColumn* def = d.columnForWrite(column, index);
    if (def == nullptr) return false;
    if (def->kind != ColumnKind::Flag)
        return d.fail(jet::FailureCause::Refused, "column " + def->name + " does not take this value");
    return d.setValue(index, Field(value ? "true" : "false"));
}

bool ServerSession::writeDate(const std::string& column, double value) {
    Impl& d = *impl_;
    int index = 0;
    const ServerColumn* def = d.columnForWrite(column, index);
    if (def == nullptr) return false;
    const auto text = timestampText(value);
    if (def->kind != ColumnKind::Date || !text)
        return d.fail(jet::FailureCause::Refused, "column " + def->name + " does not take this value");
    return d.setValue(index, Field(*text));
}

bool ServerSession::Impl::insertRow(const Edit& e) {
    const ServerTable& table = *rowSet->table;
    std::vector<Field> params;
    const std::string sql = insertStatement(table, e, params) + " returning " + table.selectList();

    // A customer is stored once per account: the check and the insert run
    // under a lock on the pair, so that two seats adding it at once cannot
    // both find it missing.
    const int wang = table.find("wang");
    const int wang2 = table.find("wang2");
    const bool customer = table.name == "tbcust" && e.values.count(wang) && e.values.count(wang2) &&
                          e.values.at(wang) && e.values.at(wang2);
    if (!customer) {
        PgResult r = execute(conn.get(), sql, params);
        if (!succeeded(r.get())) return failStatement(r.get(), "the row could not be stored");
        rowSet->added.push_back(rowOf(r.get(), 0));
        rowSet->position = rowSet->size() - 1;
        return succeed();
    }
    const Field& id = e.values.at(wang);
    const Field& account = e.values.at(wang2);
    PgResult begin = execute(conn.get(), "begin");
    if (!succeeded(begin.get())) return failStatement(begin.get(), "the row could not be stored");
    const auto rollback = [&](const PGresult* r, const std::string& what) {
        const bool stored = failStatement(r, what);
        if (conn) execute(conn.get(), "rollback");
        return stored;
    };
    PgResult lock = execute(conn.get(), "select pg_advisory_xact_lock(hashtext(lower($1::text) || chr(1) || lower($2::text)))",
                            {id, account});
    if (!succeeded(lock.get())) return rollback(lock.get(), "the row could not be stored");
    PgResult same = execute(conn.get(),
                            "select 1 from tbcust where lower(wang) = lower($1::text) and lower(wang2) = lower($2::text)",
                            {id, account});
    if (!succeeded(same.get())) return rollback(same.get(), "the row could not be stored");
    if (PQntuples(same.get()) > 0) {
        execute(conn.get(), "rollback");
        return fail(jet::FailureCause::Duplicate, "the table already holds this customer for this account");
    }
    PgResult r = execute(conn.get(), sql, params);
    if (!succeeded(r.get())) return rollback(r.get(), "the row could not be stored");
    Row row = rowOf(r.get(), 0);
    PgResult commit = execute(conn.get(), "commit");
    if (!succeeded(commit.get()) || PQresultStatus(commit.get()) != PGRES_COMMAND_OK)
        return failStatement(commit.get(), "the row could not be stored");
    rowSet->added.push_back(std::move(row));
    rowSet->position = rowSet->size() - 1;
    return succeed();
}

bool ServerSession::Impl::updateCurrentRow(const Edit& e) {
    const ServerTable& table = *rowSet->table;
    const char* id = rowSet->field(table.find("id"));
    const char* version = rowSet->field(rowSet->versionColumn());
    if (id == nullptr || version == nullptr) return fail(jet::FailureCause::Refused, "there is no current row");
    std::vector<Field> params{Field(id), Field(version)};
    std::string assignments;
    for (const auto& [index, value] : e.values) {
        const ServerColumn& column = table.columns[static_cast<std::size_t>(index)];
        assignments += column.name + " = $" + std::to_string(params.size() + 1);
        if (column.kind == ColumnKind::Date) assignments += "::timestamp";
        if (column.kind == ColumnKind::Flag) assignments += "::boolean";
        assignments += ", ";
        params.push_back(value);
    }
    const std::string sql = "update " + table.name + " set " + assignments +
                            "row_version = row_version + 1 where id = $1::integer and row_version = $2::bigint "
                            "returning " + table.selectList();
    PgResult r = execute(conn.get(), sql, params);
    if (!succeeded(r.get())) return failStatement(r.get(), "the row could not be stored");
    if (PQntuples(r.get()) == 0) {
        PgResult there = execute(conn.get(), "select 1 from " + table.name + " where id = $1::integer", {Field(id)});
        if (!succeeded(there.get())) return failStatement(there.get(), "the row could not be stored");
        if (PQntuples(there.get()) == 0)
            return fail(jet::FailureCause::Missing, "the row was deleted by someone else");
        return fail(jet::FailureCause::Changed, "the row was changed by someone else since it was read");
    }
    // Stored by this session: the row as it now stands is the one read.
    const bool readRowStored = lastReadRow && lastReadRow->table == &table && lastReadRow->id == id;
    Row stored = rowOf(r.get(), 0);
    if (readRowStored)
        lastReadRow->version = stored[static_cast<std::size_t>(rowSet->versionColumn())].value_or("");
    rowSet->changed[rowSet->position] = std::move(stored);
    return succeed();
}

bool ServerSession::updateRow() {
    Impl& d = *impl_;
    if (!d.rowSet || !d.conn) return d.fail(jet::FailureCause::Refused, "no row set is open");
    if (!d.edit) {
        if (!d.rowSet->hasCurrent()) return d.fail(jet::FailureCause::Refused, "there is no current row");
        return d.succeed();
    }
    Edit edit = std::move(*d.edit);
    d.edit.reset();  // stored or not, the edit is over
    if (edit.isNew && d.batching) {
        d.batch.push_back(std::move(edit));
        return d.succeed();
    }
    if (edit.isNew) return d.insertRow(edit);
    if (!d.rowSet->hasCurrent()) return d.fail(jet::FailureCause::Refused, "there is no current row");
    return d.updateCurrentRow(edit);
}

bool ServerSession::executeStatement(const std::string& statement) {
    Impl& d = *impl_;
    if (!d.conn) return d.fail(jet::FailureCause::Refused, "not connected");
    auto parsed = jet::parseDeleteStatement(statement);
    if (!parsed) return d.fail(jet::FailureCause::Refused, parsed.status().message());
    const ServerTable* table = findServerTable(parsed->table);
    if (table == nullptr) return d.fail(jet::FailureCause::Refused, "no table named " + parsed->table);
    auto condition = sqlCondition(*table, parsed->terms);
    if (!condition) return d.fail(jet::FailureCause::Refused, condition.status().message());
    // The row just read, deleted by its id: only as it was read, so that a
    // change another seat stored between the read and now is not lost.
    const std::optional<Impl::ReadRow> read = d.lastReadRow;
    const bool checked = read && read->table == table && parsed->terms.size() == 1 &&
                         parsed->terms[0].column == "id" && parsed->terms[0].op == jet::CompareOp::Equal &&
                         parsed->terms[0].literal.kind == jet::Literal::Kind::Integer &&
                         std::to_string(parsed->terms[0].literal.integer) == read->id;
    if (checked) {
        condition->params.push_back(read->version);
        condition->where += " and row_version = $" + std::to_string(condition->params.size()) + "::bigint";
    }
    PgResult r = execute(d.conn.get(), "delete from " + table->name + condition->where, condition->params);
    if (!succeeded(r.get())) return d.failStatement(r.get(), "the statement could not be run");
    if (checked && std::string(PQcmdTuples(r.get())) == "0") {
        PgResult still =
            execute(d.conn.get(), "select 1 from " + table->name + " where id = $1::integer", {read->id});
        if (!succeeded(still.get())) return d.failStatement(still.get(), "the statement could not be run");
        return PQntuples(still.get()) == 0 ? d.fail(jet::FailureCause::Missing,
                                                    "the row was deleted by someone else since it was read")
                                           : d.fail(jet::FailureCause::Changed,
                                                    "the row was changed by someone else since it was read");
    }
    if (checked) d.lastReadRow.reset();  // deleted as read: the check is spent
    return d.succeed();
}

jet::FailureCause ServerSession::lastFailureCause() const {
    return impl_->cause;
}

std::string ServerSession::lastFailureDetail() const {
    return impl_->detail;
}

}  // namespace pgstore
