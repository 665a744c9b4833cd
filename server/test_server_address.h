// The throw-away server the tests run against (tools/with-test-server.sh
// names it in QILU_TEST_PG), for the server back end's tests and the
// program's tests alike: no test framework here.
#pragma once

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "pg_connection.h"

namespace pgstore::testing {

inline const char* testServerAddress() {
    const char* address = std::getenv("QILU_TEST_PG");
    return address != nullptr && *address != '\0' ? address : nullptr;
}

inline bool testServerRequired() {
    return std::getenv("QILU_TEST_PG_REQUIRED") != nullptr || std::getenv("CI") != nullptr;
}

// The address with another database name, kept as a URI.
inline std::string addressWithDatabase(const std::string& address, const std::string& dbname) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return address;
    }
    const auto encoded = [](const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string uri = "postgresql:///" + encoded(dbname);
    char separator = '?';
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr || std::string(o->keyword) == "dbname") continue;
        uri += separator;
        uri += std::string(o->keyword) + "=" + encoded(o->val);
        separator = '&';
    }
    PQconninfoFree(options);
    return uri;
}

// Runs one SQL text on the test server's own database; empty on success,
// else the error.
inline std::string runOnServer(const std::string& address, const std::string& sql) {
    PgConnection conn(PQconnectdb(address.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK) return PQerrorMessage(conn.get());
    PgResult r(PQexec(conn.get(), sql.c_str()));
    return succeeded(r.get()) ? std::string() : std::string(PQresultErrorMessage(r.get()));
}

}  // namespace pgstore::testing
