/*
 * Manages libpq connections for the server store: it opens them, keeps idle ones for reuse, maps
 * failures to jet::FailureCause, and runs statements. openConnection first tries
 * takeIdleConnection for its address-and-password key; otherwise it connects and records the new
 * connection in the pool's key map, so ConnectionDeleter can later put it back on the idle list
 * rather than closing it. Passwords typed during a run are remembered under an address's display
 * form and supplied whenever a caller gives none. Pool and password state sit in process-wide
 * objects, each guarded by its own mutex.
 */
#include "pg_connection.h"

#include <cstring>
#include <map>
#include <mutex>

namespace pgstore {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    // Compares at most strlen(prefix) characters from the start; a text shorter than the prefix
    // does not match.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

namespace {

// Idle connections by the address and password they were opened with. Made
// once and never destroyed: connections may be let go while the program ends.
struct ConnectionPool {
    // At most this many idle connections are kept per key; a connection let go beyond that is
    // closed.
    static constexpr std::size_t kIdlePerAddress = 4;
    std::mutex mutex;
    std::map<PGconn*, std::string> keys;  // every pooled connection's key, idle or in use
    // Several idle connections can share one key, hence a multimap; a connection is in `keys` from
    // its open until it is closed, and in `idle` only while no one holds it.
    std::multimap<std::string, PGconn*> idle;
};

ConnectionPool& connectionPool() {
    // Allocated once and never freed, so a connection let go during static destruction still finds
    // a live pool.
    static ConnectionPool* pool = new ConnectionPool;
    return *pool;
}

std::string poolKey(const std::string& location, const std::string& password) {
    // The newline separates the two parts: the same address with another password gives another
    // key, so connections are never shared across passwords.
    return location + '\n' + password;
}

// An idle connection to the same address that still answers, reset; null
// when there is none.
PGconn* takeIdleConnection(const std::string& key) {
    ConnectionPool& pool = connectionPool();
    // Loops until an idle connection passes the check or none are left for the key; each dead one
    // is closed and the next is tried.
    for (;;) {
        PGconn* conn = nullptr;
        {
            std::lock_guard lock(pool.mutex);
            const auto found = pool.idle.find(key);
            if (found == pool.idle.end()) return nullptr;
            conn = found->second;
            // Taken off the idle list before the lock is released, so the network round trip below
            // runs without holding the mutex and no other thread can take the same connection.
            pool.idle.erase(found);
        }
        // "discard all" resets session state left by the previous owner, and also serves as the
        // liveness check: a connection that cannot run it is not returned.
        PGresult* reset = PQexec(conn, "discard all");
        const bool alive = reset != nullptr && PQresultStatus(reset) == PGRES_COMMAND_OK;
        PQclear(reset);
        // Notifications an earlier owner listened for are not the next one's.
        while (PGnotify* stale = PQnotifies(conn)) PQfreemem(stale);
        if (alive && PQstatus(conn) == CONNECTION_OK) return conn;
        {
            std::lock_guard lock(pool.mutex);
            // A dead connection is removed from `keys` before being closed, so the map never holds
            // a freed pointer.
            pool.keys.erase(conn);
        }
        PQfinish(conn);
    }
}

}  // namespace

void closeIdleConnections() {
    ConnectionPool& pool = connectionPool();
    // Connections are collected under the lock and closed after it is released, so no other thread
    // waits while they shut down.
    std::vector<PGconn*> closing;
    {
        std::lock_guard lock(pool.mutex);
        for (const auto& [key, conn] : pool.idle) {
            closing.push_back(conn);
            // Connections in use keep their keys and can still return to the pool when let go.
            pool.keys.erase(conn);
        }
        pool.idle.clear();
    }
    for (PGconn* conn : closing) PQfinish(conn);
}

void ConnectionDeleter::operator()(PGconn* conn) const {
    if (conn == nullptr) return;
    ConnectionPool& pool = connectionPool();
    {
        std::lock_guard lock(pool.mutex);
        const auto known = pool.keys.find(conn);
        // A connection not in `keys` was never registered by openConnection, as with
        // connectionNeedsPassword's probe, and is simply closed.
        if (known != pool.keys.end()) {
            const bool reusable = PQstatus(conn) == CONNECTION_OK &&
                                  PQtransactionStatus(conn) == PQTRANS_IDLE &&
                                  pool.idle.count(known->second) < ConnectionPool::kIdlePerAddress;
            if (reusable) {
                pool.idle.emplace(known->second, conn);
                return;
            }
            pool.keys.erase(known);
        }
    }
    // Reached when a connection is not pooled; PQfinish runs after the lock is released.
    PQfinish(conn);
}

bool isServerAddress(const std::string& location) {
    // Only the URI forms count as server addresses; a key=value connection string, or a file path,
    // does not.
    return startsWith(location, "postgresql://") || startsWith(location, "postgres://");
}

std::string addressForDisplay(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    // On a parse failure libpq allocates the error text, and it is freed here.
    if (options == nullptr) {
        PQfreemem(error);
        return "(an address libpq cannot read)";
    }
    std::string user, host, port, dbname;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        if (std::strcmp(o->keyword, "user") == 0) user = o->val;
        if (std::strcmp(o->keyword, "host") == 0) host = o->val;
        // hostaddr is used only if no host is set; a host found later in the list replaces it, so
        // host wins in either order.
        if (std::strcmp(o->keyword, "hostaddr") == 0 && host.empty()) host = o->val;
        if (std::strcmp(o->keyword, "port") == 0) port = o->val;
        if (std::strcmp(o->keyword, "dbname") == 0) dbname = o->val;
    }
    PQconninfoFree(options);
    std::string shown;
    if (!user.empty()) shown += user + "@";
    // With no host in the address, the displayed host is localhost.
    shown += host.empty() ? "localhost" : host;
    if (!port.empty()) shown += ":" + port;
    if (!dbname.empty()) shown += "/" + dbname;
    return shown;
}

bool addressHasPassword(const std::string& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return false;
    }
    bool has = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && *o->val != '\0') has = true;
    PQconninfoFree(options);
    return has;
}

namespace {

// Typed passwords by the server, user and database they are for.
struct RunPasswords {
    std::mutex mutex;
    // Keyed by addressForDisplay, so addresses that differ only in password or other options share
    // one remembered password.
    std::map<std::string, std::string> byAddress;
};

RunPasswords& runPasswords() {
    static RunPasswords passwords;
    return passwords;
}

std::string rememberedPassword(const std::string& location) {
    RunPasswords& p = runPasswords();
    std::lock_guard lock(p.mutex);
    const auto found = p.byAddress.find(addressForDisplay(location));
    // An empty string means no password was remembered for this address.
    return found == p.byAddress.end() ? std::string() : found->second;
}

}  // namespace

void rememberPasswordForRun(const std::string& location, const std::string& password) {
    RunPasswords& p = runPasswords();
    std::lock_guard lock(p.mutex);
    p.byAddress[addressForDisplay(location)] = password;
}

void forgetPasswordForRun(const std::string& location) {
    RunPasswords& p = runPasswords();
    std::lock_guard lock(p.mutex);
    p.byAddress.erase(addressForDisplay(location));
}

bool connectionNeedsPassword(const std::string& location) {
    // Opens a probe connection with no password; the address is expanded because of the final
    // argument to PQconnectdbParams.
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    std::vector<const char*> keywords{"dbname", "fallback_application_name"};
    std::vector<const char*> values{location.c_str(), "qilu"};
    // A connect_timeout already in the address is left alone; otherwise the default is added so
    // the probe cannot wait indefinitely.
    if (!contains(location, "connect_timeout=")) {
        keywords.push_back("connect_timeout");
        values.push_back(timeout.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PgConnection conn(PQconnectdbParams(keywords.data(), values.data(), 1));
    // True only if the connect failed and libpq says a password was needed; the probe is never
    // registered in the pool, so its deleter closes it.
    return conn && PQstatus(conn.get()) != CONNECTION_OK && PQconnectionNeedsPassword(conn.get()) != 0;
}

namespace {

// libpq's words for an address it does not take: a bad keyword or value
// (sslmode=bogus), a malformed URI.
bool isAddressError(const std::string& message) {
    // Each phrase is matched as a substring of libpq's message, so the test depends on libpq's
    // English wording.
    return contains(message, "invalid ") || contains(message, "missing \"=\" after") ||
           contains(message, "unrecognized") || contains(message, "missing connection option");
}

}  // namespace

jet::FailureCause connectFailureCause(const std::string& message) {
    // Address errors are checked first, so a malformed address is reported as Refused even when
    // its message also holds words listed below.
    if (isAddressError(message)) return jet::FailureCause::Refused;
    if (contains(message, "password authentication failed") || contains(message, "no password supplied") ||
        contains(message, "authentication failed") || contains(message, "password is required"))
        return jet::FailureCause::WrongPassword;
    // Both parts must appear, as in: database "x" does not exist.
    if (contains(message, "database \"") && contains(message, "does not exist")) return jet::FailureCause::Missing;
    // Anything not recognised, including a refused or timed-out connection, counts as Unreachable.
    return jet::FailureCause::Unreachable;
}

namespace {

// A short English reason for a failed connect; libpq's own text follows it.
std::string connectFailureReason(const std::string& message) {
    // Checked in order and the first match wins; e.g. a refused connection gives "connection
    // refused" before the later, more general checks run.
    if (contains(message, "Connection refused")) return "connection refused";
    if (contains(message, "could not translate host name") || contains(message, "Name or service not known"))
        return "unknown host";
    if (contains(message, "timeout expired")) return "timed out after 5 s";
    if (contains(message, "No such file or directory")) return "no server is listening there";
    if (connectFailureCause(message) == jet::FailureCause::WrongPassword) return "authentication failed";
    if (connectFailureCause(message) == jet::FailureCause::Missing) return "no such database";
    if (isAddressError(message)) return "the address is not valid";
    return "the server cannot be reached";
}

}  // namespace

PgConnection openConnection(const std::string& location, const std::string& password, jet::FailureCause& cause,
                            std::string& detail) {
    // The address comes first and is expanded; the keywords after it win
    // over what it says, so only what the address leaves open is given here.
    std::vector<const char*> keywords{"dbname", "fallback_application_name"};
    std::vector<const char*> values{location.c_str(), "qilu"};
    // `timeout` and `typed` live until the connect below, as `values` points into their storage.
    const std::string timeout = std::to_string(kConnectTimeoutSeconds);
    if (!contains(location, "connect_timeout=")) {
        keywords.push_back("connect_timeout");
        values.push_back(timeout.c_str());
    }
    // A password given by the caller is used first; otherwise one remembered for this address;
    // with neither, none is sent.
    const std::string typed = password.empty() ? rememberedPassword(location) : password;
    if (!typed.empty()) {
        keywords.push_back("password");
        values.push_back(typed.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The key uses the password actually sent, so a connection opened with a remembered password
    // is found again the next time the same one is supplied.
    const std::string key = poolKey(location, typed);
    // A pooled connection is handed out without connecting and with no failure reported.
    if (PGconn* kept = takeIdleConnection(key)) {
        cause = jet::FailureCause::None;
        detail.clear();
        return PgConnection(kept);
    }
    PgConnection conn(PQconnectdbParams(keywords.data(), values.data(), 1));
    if (conn && PQstatus(conn.get()) == CONNECTION_OK) {
        cause = jet::FailureCause::None;
        detail.clear();
        std::lock_guard lock(connectionPool().mutex);
        // Registering the key is what allows ConnectionDeleter to return this connection to the
        // idle list later instead of closing it.
        connectionPool().keys.emplace(conn.get(), key);
        return conn;
    }
    // A null connection from libpq means no allocation, hence the fixed text.
    const std::string message = conn ? trimmed(PQerrorMessage(conn.get())) : "out of memory";
    cause = connectFailureCause(message);
    // Detail such as h:5432/db: connection refused (…) puts the short reason before libpq's own
    // text.
    detail = addressForDisplay(location) + ": " + connectFailureReason(message) + " (" + message + ")";
    // On failure the result is null and `cause` is never None.
    return nullptr;
}

PgResult execute(PGconn* conn, const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // An empty optional is passed as a null pointer, which libpq sends as SQL NULL; parameters go
    // as text and the server infers their types.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return PgResult(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0));
}

bool succeeded(const PGresult* result) {
    if (result == nullptr) return false;
    const ExecStatusType s = PQresultStatus(result);
    // Only a command result or a row set counts; any other status, including a null result, is a
    // failure.
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

jet::FailureCause statementFailureCause(PGconn* conn, const PGresult* result) {
    // A dropped connection or a missing result is Unreachable whatever the error says.
    if (PQstatus(conn) != CONNECTION_OK || result == nullptr) return jet::FailureCause::Unreachable;
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state == nullptr) return jet::FailureCause::Unreachable;
    const std::string code = state;
    // Class 08: connection exceptions; 57P: the server is shutting down.
    if (startsWith(code, "08") || startsWith(code, "57P")) return jet::FailureCause::Unreachable;
    // 23505 is a unique violation; 40001, 40P01 and 55P03 are a serialization failure, a deadlock
    // and a lock that could not be taken, all reported as InUse.
    if (code == "23505") return jet::FailureCause::Duplicate;
    if (code == "40001" || code == "40P01" || code == "55P03") return jet::FailureCause::InUse;
    if (code == "42501") return jet::FailureCause::ReadOnlyFile;  // no privilege
    // Every other SQLSTATE, such as a syntax error or a failed check, is Refused.
    return jet::FailureCause::Refused;
}

std::string errorText(PGconn* conn, const PGresult* result) {
    const char* message = result != nullptr ? PQresultErrorMessage(result) : "";
    // When the result carries no message, or there is no result, the connection's last error is
    // used instead.
    if (message == nullptr || *message == '\0') message = PQerrorMessage(conn);
    return trimmed(message != nullptr ? message : "");
}

}  // namespace pgstore
