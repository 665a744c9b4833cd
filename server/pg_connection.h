// One libpq connection and the results it gives, owned in the C++ way, plus
// what the back end says about a server address: whether a location is one,
// how it reads without its password, and why a connection failed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "failure_cause.h"

namespace pgstore {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// A connection made by openConnection that is let go idle (no transaction
// open) is kept for the next openConnection to the same address, so that a
// pass (connect, a few statements, disconnect) does not pay for a new server
// process each time; any other is closed, which rolls back what it had begun.
struct ConnectionDeleter {
    void operator()(PGconn* c) const;
};
using PgConnection = std::unique_ptr<PGconn, ConnectionDeleter>;

// Closes the idle connections kept for reuse: the next connects log in
// afresh (e.g. once ~/.pgpass changed).
void closeIdleConnections();

// True for "postgresql://..." and "postgres://..." (libpq's URI form).
bool isServerAddress(const std::string& location);

// The address as it may be shown or logged: user@host:port/database, never
// the password, whether it came in the URI or as a parameter.
std::string addressForDisplay(const std::string& location);

// True when the address carries a password (which must then not be kept).
bool addressHasPassword(const std::string& location);

// A password the user typed for a server, kept in this process's memory for
// this run only and used by every later connection to the same server, user
// and database whose caller gives none. Never written anywhere.
void rememberPasswordForRun(const std::string& location, const std::string& password);
void forgetPasswordForRun(const std::string& location);

// Tries `location` once without a typed password: true when the server asks
// for a password that neither the address nor ~/.pgpass gives (the moment to
// ask the user for one).
bool connectionNeedsPassword(const std::string& location);

// How long a connect waits for the server when the address does not say.
inline constexpr int kConnectTimeoutSeconds = 5;

// Opens a connection to `location` (a libpq URI), with `password` when not
// empty, else the one remembered for this run, if any (from a prompt; never
// stored). TLS is as the address's sslmode says. An idle connection kept
// from an earlier one to the same address and password is reset (DISCARD
// ALL: settings, LISTEN, temporary tables) and given instead, once it has
// answered. On failure the connection is null and
// `cause`/`detail` say why: Unreachable (refused, unknown host, timed out),
// WrongPassword (authentication failed or a password is needed), Missing (no
// such database), Refused (an address libpq does not take, e.g. a bad sslmode).
PgConnection openConnection(const std::string& location, const std::string& password, jet::FailureCause& cause,
                            std::string& detail);

// A failed connection's cause from libpq's message.
jet::FailureCause connectFailureCause(const std::string& message);

// Runs `sql` with text parameters (a null optional is SQL NULL). Every user
// text goes through here as a parameter, never into the SQL text.
PgResult execute(PGconn* conn, const std::string& sql, const std::vector<std::optional<std::string>>& params = {});

// True when the result is a success (commands and row sets alike).
bool succeeded(const PGresult* result);

// The cause of a failed statement: Unreachable when the connection is gone,
// Refused for what the server did not take.
jet::FailureCause statementFailureCause(PGconn* conn, const PGresult* result);

// libpq's message without its trailing newline, for one line of detail.
std::string errorText(PGconn* conn, const PGresult* result);

}  // namespace pgstore
