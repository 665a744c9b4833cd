/*
 * Copies the customer and settings tables between a database file and a server database, in either
 * direction, and returns 0 or 1 as the exit code. jetdbCopy reads every table into one
 * jet::ProgramTables first, lists duplicate customers from what was read, then writes the whole
 * set to the target, so nothing is written until the read has succeeded. Each failure prints one
 * line through fail and returns 1 at once, so no later step runs.
 */
#include "jetdb_copy.h"

#include <filesystem>
#include <iostream>
#include <map>

#include "failure_cause.h"
#include "file_tables.h"
#include "pg_connection.h"
#include "server_table_copy.h"

namespace {

bool isServer(const std::string& location) {
    return pgstore::isServerAddress(location);
}

// How a location is named in messages: a server without its password.
std::string shown(const std::string& location) {
    return isServer(location) ? pgstore::addressForDisplay(location) : location;
}

int fail(const std::string& message) {
    std::cerr << "jetdb: " << message << "\n";
    return 1;
}

std::string describe(const pgstore::CopyFailure& failure) {
    return jet::describeFailure(failure.cause, failure.detail);
}

std::string describe(const jet::Status& status) {
    return jet::describeFailure(jet::failureCauseOf(status), status.message());
}

// Only the ASCII letters A to Z are folded; any other byte, including each byte of a multibyte
// UTF-8 character, stays as it is, so "ÄB" becomes "Äb".
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Customers the source holds more than once for one account are copied as
// they are; they are listed so that someone can look at them.
void listDuplicates(const jet::ProgramTables& tables) {
    // Keys are the lowercased fields 1 and 2, so "Ann"/"X1" and "ann"/"x1" fall together; rows
    // missing either field are skipped, and a missing id shows as "?". Two such rows with ids 3
    // and 7 print "held 2 times: ann / x1 (ids 3 7)", with the groups in the map's key order.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> ids;
    for (const jet::RowFields& row : tables.customers) {
        if (!row[1] || !row[2]) continue;
        ids[{lowerAscii(*row[1]), lowerAscii(*row[2])}].push_back(row[0].value_or("?"));
    }
    for (const auto& [pair, list] : ids) {
        if (list.size() < 2) continue;
        std::string line = "jetdb: copied as they are, one customer held " + std::to_string(list.size()) +
                           " times: " + pair.first + " / " + pair.second + " (ids";
        for (const std::string& id : list) line += " " + id;
        std::cerr << line << ")\n";
    }
}

}  // namespace

int jetdbCopy(const std::string& source, const std::string& target, bool replace, const std::string& password) {
    // Two files, or a location copied onto itself, are refused before anything is opened; the
    // equality test compares the strings exactly as given.
    if (!isServer(source) && !isServer(target)) return fail("copy needs a server address on one side");
    if (source == target) return fail("source and target are the same");

    jet::ProgramTables tables;
    if (isServer(source)) {
        pgstore::CopyFailure failure;
        if (!pgstore::readServerTables(source, "", tables, failure)) return fail(describe(failure));
    } else {
        auto read = jet::readFileTables(source, password);
        if (!read) return fail(source + ": " + describe(read.status()));
        tables = std::move(*read);
    }
    const std::size_t total = tables.customers.size();
    std::cerr << "jetdb: read " << total << " customers and " << tables.settings.size() << " settings rows from "
              << shown(source) << "\n";
    listDuplicates(tables);
    // Reports only for copies of at least 10000 customers, and only at counts that are multiples
    // of 10000, so a copy of 25000 reports at 10000 and 20000; it always returns true.
    const auto progress = [total](std::size_t done) {
        if (total >= 10000 && done % 10000 == 0)
            std::cerr << "jetdb: " << done << " of " << total << " customers written\n";
        return true;
    };

    if (isServer(target)) {
        pgstore::CopyFailure failure;
        if (!pgstore::writeServerTables(target, "", tables, replace, progress, failure)) return fail(describe(failure));
    } else {
        std::error_code ec;
        // An error while checking leaves exists false, so the target is then treated as absent and
        // a new file is written.
        if (std::filesystem::exists(target, ec)) {
            // Only a database of ours is replaced, and one with customers
            // only when asked to.
            auto existing = jet::readFileTables(target, password);
            if (!existing) return fail(target + ": " + describe(existing.status()) + "; it is left as it is");
            if (!existing->customers.empty() && !replace)
                return fail(target + " already holds " + std::to_string(existing->customers.size()) +
                            " customers (--replace replaces them)");
        }
        if (jet::Status s = jet::writeNewDatabaseFile(target, tables, progress); !s)
            return fail(target + ": " + describe(s));
    }
    std::cerr << "jetdb: copied " << total << " customers and " << tables.settings.size() << " settings rows to "
              << shown(target) << "\n";
    return 0;
}
