/*
 * Copies the program's three tables (tbcust, qilu_ww, qilu_plan) between a server database and
 * jet::ProgramTables. Reading runs one select per table inside a read-only repeatable-read
 * transaction, turns each field into optional text, and works out each table's last id. Writing
 * locks the tables, refuses to overwrite customers unless replace is set, empties the tables,
 * streams the rows with COPY, sets the id sequences and commits, all in one transaction. Each
 * public call opens its own connection through connectWithTables. Every helper reports an error by
 * filling the caller's CopyFailure and returning false, so callers stop at the first error.
 */
#include "server_table_copy.h"

#include <algorithm>

#include "pg_connection.h"
#include "schema.h"

namespace pgstore {

namespace {

// The columns come back in the order writeServerTables copies them in, so a read row can be sent
// back unchanged. Date-times come back as text to the second, and yn comes back as '1' or '0',
// which COPY accepts for a boolean. Ordering by id makes the last row hold the highest id, which
// readServerTables relies on.
constexpr const char* kReadCustomers =
    "select id, wang, wang2, to_char(time1, 'YYYY-MM-DD HH24:MI:SS'), to_char(time2, 'YYYY-MM-DD HH24:MI:SS'), "
    "bs, case when yn then '1' else '0' end, to_char(time3, 'YYYY-MM-DD HH24:MI:SS') from tbcust order by id";
constexpr const char* kReadSettings = "select id, ww from qilu_ww order by id";
constexpr const char* kReadPlans =
    "select id, custid, to_char(plantime, 'YYYY-MM-DD HH24:MI:SS') from qilu_plan order by id";

// Always returns false, so a caller can write `return fail(...)`.
bool fail(CopyFailure& failure, jet::FailureCause cause, std::string detail) {
    failure.cause = cause;
    failure.detail = std::move(detail);
    return false;
}

// The detail reads as `what`, a colon, then the server's error text for this statement.
bool failStatement(CopyFailure& failure, PGconn* conn, const PGresult* result, const std::string& what) {
    return fail(failure, statementFailureCause(conn, result), what + ": " + errorText(conn, result));
}

// openConnection fills `failure` itself when it fails. A schema error is prefixed with the display
// form of the address, so the message names the database.
PgConnection connectWithTables(const std::string& location, const std::string& password, CopyFailure& failure) {
    PgConnection conn = openConnection(location, password, failure.cause, failure.detail);
    if (!conn) return nullptr;
    if (!ensureSchema(conn.get(), failure.cause, failure.detail)) {
        failure.detail = addressForDisplay(location) + ": " + failure.detail;
        return nullptr;
    }
    return conn;
}

// Appends to `rows` rather than replacing its contents, taking the field count from the result. A
// SQL null becomes nullopt and anything else becomes its text, so an empty string stays distinct
// from a null.
bool readRows(PGconn* conn, const char* sql, std::vector<jet::RowFields>& rows, CopyFailure& failure) {
    PgResult r(PQexec(conn, sql));
    if (!succeeded(r.get())) return failStatement(failure, conn, r.get(), "the rows could not be read");
    const int n = PQntuples(r.get());
    const int columns = PQnfields(r.get());
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        jet::RowFields fields;
        for (int c = 0; c < columns; ++c)
            fields.push_back(PQgetisnull(r.get(), i, c) ? std::nullopt
                                                        : std::optional<std::string>(PQgetvalue(r.get(), i, c)));
        rows.push_back(std::move(fields));
    }
    return true;
}

// pg_sequence_last_value is null for a sequence that has never handed out a value, and coalesce
// turns that into 0. A failed query, or one that does not return exactly one row, also gives 0.
std::int64_t lastSequenceValue(PGconn* conn, const char* table) {
    PgResult r = execute(conn,
                         "select coalesce(pg_sequence_last_value(pg_get_serial_sequence($1::text, 'id')::regclass), 0)",
                         {std::string(table)});
    return succeeded(r.get()) && PQntuples(r.get()) == 1 ? std::stoll(PQgetvalue(r.get(), 0, 0)) : 0;
}

// One field in COPY's text format.
void appendCopyField(const std::optional<std::string>& field, std::string& out) {
    // \N is COPY's null marker in text format, which keeps a null apart from an empty text.
    if (!field) {
        out += "\\N";
        return;
    }
    // Tab, newline and carriage return would otherwise end the field or the row, and a backslash
    // would start an escape. For example, a field holding a, a tab and b is sent as a, a
    // backslash, t and b.
    for (char c : *field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
}

// The table and column names are joined into the SQL text as given, so callers pass fixed names.
// Rows are gathered in `buffer` and sent whenever it passes 1 MiB (1,048,576 bytes), and once more
// at the end.
bool copyRows(PGconn* conn, const std::string& table, const std::string& columns,
              const std::vector<jet::RowFields>& rows, const std::function<bool(std::size_t)>& progress,
              CopyFailure& failure) {
    PgResult start(PQexec(conn, ("copy " + table + " (" + columns + ") from stdin").c_str()));
    // Only PGRES_COPY_IN means the server is waiting for rows; any other status means the COPY
    // statement itself failed.
    if (PQresultStatus(start.get()) != PGRES_COPY_IN)
        return failStatement(failure, conn, start.get(), "the rows could not be sent");
    std::string buffer;
    std::size_t sent = 0;
    // The buffer is cleared even when sending fails; a send counts as successful only when
    // PQputCopyData returns 1.
    const auto flush = [&] {
        const bool ok = PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) == 1;
        buffer.clear();
        return ok;
    };
    for (const jet::RowFields& fields : rows) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) buffer += '\t';
            appendCopyField(fields[i], buffer);
        }
        buffer += '\n';
        ++sent;
        // When a send fails the loop stops. The copy is then ended normally below, and the
        // server's result for it is checked.
        if (buffer.size() > (1 << 20) && !flush()) break;
        // With 2,500 rows, `progress` is called at 1000, 2000 and 2500. It is never called for an
        // empty `rows`.
        if (progress && (sent % 1000 == 0 || sent == rows.size()) && !progress(sent)) {
            // Ending the copy with an error fails it, and with it the
            // transaction: nothing sent so far is stored.
            PQputCopyEnd(conn, "cancelled");
            while (PGresult* more = PQgetResult(conn)) PQclear(more);
            return fail(failure, jet::FailureCause::Refused, "cancelled");
        }
    }
    // The ending result is the outcome of the whole COPY. The further results are read off so the
    // connection is free for the next statement.
    if (!buffer.empty()) flush();
    PQputCopyEnd(conn, nullptr);
    PgResult end(PQgetResult(conn));
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
    if (!succeeded(end.get())) return failStatement(failure, conn, end.get(), "the rows were not taken");
    return true;
}

// A positive `last` calls setval with `last` and true, so the next id handed out is last + 1: 42
// gives 43.
bool setSequence(PGconn* conn, const char* table, std::int64_t last, CopyFailure& failure) {
    // setval(seq, 1, false): the next id is 1.
    PgResult r = execute(conn, "select setval(pg_get_serial_sequence($1::text, 'id'), $2::bigint, $3::boolean)",
                         {std::string(table), std::to_string(last > 0 ? last : 1), std::string(last > 0 ? "true" : "false")});
    if (!succeeded(r.get())) return failStatement(failure, conn, r.get(), "the ids could not be set");
    return true;
}

}  // namespace

// Repeatable read makes the three selects and the sequence reads see the same snapshot. The rows
// are appended to `tables`. Each last id is the larger of the sequence's last value and the
// highest id read: a sequence at 50 with a highest plan id of 47 gives 50, and 0 with 47 gives 47.
bool readServerTables(const std::string& location, const std::string& password, jet::ProgramTables& tables,
                      CopyFailure& failure) {
    PgConnection conn = connectWithTables(location, password, failure);
    if (!conn) return false;
    PgResult begin(PQexec(conn.get(), "begin isolation level repeatable read read only"));
    if (!succeeded(begin.get())) return failStatement(failure, conn.get(), begin.get(), "the copy could not begin");
    if (!readRows(conn.get(), kReadCustomers, tables.customers, failure)) return false;
    if (!readRows(conn.get(), kReadSettings, tables.settings, failure)) return false;
    if (!readRows(conn.get(), kReadPlans, tables.plans, failure)) return false;
    tables.lastPlanId = lastSequenceValue(conn.get(), "qilu_plan");
    if (!tables.plans.empty())
        tables.lastPlanId = std::max<std::int64_t>(tables.lastPlanId, std::stoll(*tables.plans.back()[0]));
    tables.lastCustomerId = lastSequenceValue(conn.get(), "tbcust");
    tables.lastSettingId = lastSequenceValue(conn.get(), "qilu_ww");
    if (!tables.customers.empty())
        tables.lastCustomerId = std::max<std::int64_t>(tables.lastCustomerId, std::stoll(*tables.customers.back()[0]));
    if (!tables.settings.empty())
        tables.lastSettingId = std::max<std::int64_t>(tables.lastSettingId, std::stoll(*tables.settings.back()[0]));
    // The transaction only read data, so the result of the commit is not checked.
    PQclear(PQexec(conn.get(), "commit"));
    return true;
}

long long countServerCustomers(const std::string& location, const std::string& password, CopyFailure& failure) {
    PgConnection conn = connectWithTables(location, password, failure);
    if (!conn) return -1;
    PgResult r(PQexec(conn.get(), "select count(*) from tbcust"));
    // The comma expression fills `failure` and then returns -1.
    if (!succeeded(r.get())) return failStatement(failure, conn.get(), r.get(), "the customers could not be counted"), -1;
    return std::stoll(PQgetvalue(r.get(), 0, 0));
}

bool writeServerTables(const std::string& location, const std::string& password,
                       const jet::ProgramTables& tables, bool replace,
                       const std::function<bool(std::size_t)>& progress, CopyFailure& failure) {
    PgConnection conn = connectWithTables(location, password, failure);
    if (!conn) return false;
    PGconn* c = conn.get();
    // If the statement succeeds, the || returns true without calling failStatement; otherwise
    // failStatement records the error and returns false.
    const auto step = [&](const char* sql, const char* what) {
        PgResult r(PQexec(c, sql));
        return succeeded(r.get()) || failStatement(failure, c, r.get(), what);
    };
    // Nothing is committed until every row is in: a failure anywhere ends
    // the transaction (the connection closing rolls it back).
    if (!step("begin", "the copy could not begin")) return false;
    // Exclusive mode still allows plain reads but holds off other writers, so the count below and
    // the replacement that follows see no rows added in between.
    if (!step("lock table tbcust, qilu_ww, qilu_plan in exclusive mode", "the tables could not be locked"))
        return false;
    PgResult count(PQexec(c, "select count(*) from tbcust"));
    if (!succeeded(count.get())) return failStatement(failure, c, count.get(), "the customers could not be counted");
    const long long existing = std::stoll(PQgetvalue(count.get(), 0, 0));
    if (existing > 0 && !replace)
        return fail(failure, jet::FailureCause::Refused,
                    addressForDisplay(location) + " already holds " + std::to_string(existing) +
                        " customers (--replace replaces them)");
    // The deletes also run when there are no customers, so any settings and plans already present
    // are cleared and the tables end up holding exactly `tables`.
    if (!step("delete from tbcust", "the customers could not be replaced")) return false;
    if (!step("delete from qilu_ww", "the settings could not be replaced")) return false;
    if (!step("delete from qilu_plan", "the plans could not be replaced")) return false;
    // Only the customer copy reports progress, since `progress` counts customers.
    if (!copyRows(c, "qilu_ww", "id, ww", tables.settings, nullptr, failure)) return false;
    if (!copyRows(c, "tbcust", "id, wang, wang2, time1, time2, bs, yn, time3", tables.customers, progress, failure))
        return false;
    // COPY with explicit ids does not advance the serial sequences, so they are set afterwards;
    // otherwise the next insert could reuse a copied id.
    if (!setSequence(c, "tbcust", tables.lastCustomerId, failure)) return false;
    if (!setSequence(c, "qilu_ww", tables.lastSettingId, failure)) return false;
    if (!copyRows(c, "qilu_plan", "id, custid, plantime", tables.plans, nullptr, failure)) return false;
    if (!setSequence(c, "qilu_plan", tables.lastPlanId, failure)) return false;
    PgResult commit(PQexec(c, "commit"));
    // A commit of a transaction that has already failed succeeds as a statement but reports
    // ROLLBACK, so the command status is checked as well.
    if (!succeeded(commit.get()) || std::string(PQcmdStatus(commit.get())) != "COMMIT")
        return failStatement(failure, c, commit.get(), "the copy was not committed");
    return true;
}

}  // namespace pgstore
