// Writing speed and file size of the engine, next to SQLite in the same run.
//
//   store_write_bench [--rows N] [--dir DIR]
//
//   1. N customers (default 10,000) added to a new tbcust.db, each in its own
//      durable pass as `jetdb import` and the customer editor add one:
//      connect, openRows on a row set that selects nothing ("tbcust where
//      id=0"), addRow, five writes, updateRow, closeRows, disconnect;
//      then the same with the editor's own duplicate check as the row set
//      (a condition on two text columns, which reads the whole table), for
//      information;
//   2. the same rows inserted by the sqlite3 command-line shell into a table
//      of the same columns with the same two indexes, one transaction per row,
//      with journal_mode=DELETE and synchronous=FULL (SQLite's durable mode);
//      1 and 2 run in ten alternating rounds of N/10 rows each, so that a
//      change in the machine's load falls on both alike;
//   3. our file size per 1,000 customers next to the Jackcess-made reference
//      files (tbcust-small.db, big/tbcust-100k.db) and SQLite's.
//
// The rows are every 100,000/N-th customer of big/tbcust-100k.db, so that
// their remarks follow the reference file's mix; generated rows when it is
// missing. DIR (default: the system's temporary folder) should be on a real
// disk: both sides sync to it. Targets: at least SQLite's rate; at most 1.5
// times the reference file's size per 1,000 customers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "create_database.h"
#include "database.h"
#include "database_check.h"
#include "store_session.h"

namespace {

namespace fs = std::filesystem;

struct Customer {
    std::string wang, wang2, bs;
    double time1 = 0.0, time2 = 0.0;
};

fs::path fixturesDir() {
    const fs::path repo = fs::path(__FILE__).parent_path().parent_path();
    return repo.parent_path() / "shared" / "fixtures";
}

// Every `step`-th customer of the reference file.
std::vector<Customer> customersFromReference(const fs::path& file, std::size_t count) {
    std::vector<Customer> out;
    jet::StoreSession s;
    if (!s.connect(file.string(), jet::kDatabasePassword) || !s.openRows("tbcust")) return out;
    const std::size_t total = static_cast<std::size_t>(s.rowCount());
    const std::size_t step = std::max<std::size_t>(1, total / count);
    for (std::size_t i = 0; i < total && out.size() < count; ++i, s.nextRow()) {
        if (i % step != 0) continue;
        Customer c{s.readText("wang"), s.readText("wang2"), s.readText("bs"), s.readDate("time1"),
                   s.readDate("time2")};
        if (c.wang.empty() || c.wang2.empty()) continue;  // the editor never stores those
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Customer> generatedCustomers(std::size_t count) {
    std::mt19937 random(1);
    std::vector<Customer> out;
    for (std::size_t i = 0; i < count; ++i) {
        Customer c;
        c.wang = "buyer" + std::to_string(i);
        c.wang2 = "清风茶舍:小雅";
        c.time1 =
            41275.0 + static_cast<double>(random() % 700) + static_cast<double>(random() % 86400) / 86400.0;
        c.time2 = c.time1 + 1.5;
        const std::size_t remark = random() % 100 == 0 ? 3000 : random() % 60;
        for (std::size_t k = 0; k < remark; ++k) c.bs += "好";
        out.push_back(std::move(c));
    }
    return out;
}

std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

// One add pass; with `duplicateCheck` its row set is the editor's check for
// the same pair of IDs, otherwise one that selects nothing.
bool addCustomer(jet::StoreSession& s, const std::string& path, const Customer& c, bool duplicateCheck) {
    if (!s.connect(path, jet::kDatabasePassword)) return false;
    const std::string source = duplicateCheck
                                   ? "tbcust where wang=" + literal(c.wang) + " and wang2=" + literal(c.wang2)
                                   : std::string("tbcust where id=0");
    bool ok = s.openRows(source) && s.rowCount() == 0 && s.addRow();
    ok = s.writeText("wang", c.wang) && ok;
    ok = s.writeText("wang2", c.wang2) && ok;
    ok = s.writeDate("time1", c.time1) && ok;
    ok = s.writeDate("time2", c.time2) && ok;
    ok = s.writeText("bs", c.bs) && ok;
    ok = s.updateRow() && ok;
    s.closeRows();
    s.disconnect();
    return ok;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Size of a file in bytes per 1,000 rows; rows < 1 gives 0.
double perThousand(std::uintmax_t bytes, std::size_t rows) {
    return rows == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(rows) * 1000.0;
}

std::size_t tableRows(const fs::path& file) {
    jet::StoreSession s;
    if (!s.connect(file.string(), jet::kDatabasePassword) || !s.openRows("tbcust")) return 0;
    return static_cast<std::size_t>(s.rowCount());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 10000;
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rows") count = static_cast<std::size_t>(std::atol(argv[i + 1]));
        if (option == "--dir") dir = argv[i + 1];
    }
    dir /= "qilu-write-bench-" + std::to_string(std::random_device{}());
    fs::create_directories(dir);

    const fs::path reference = fixturesDir() / "big" / "tbcust-100k.db";
    std::vector<Customer> customers =
        fs::exists(reference) ? customersFromReference(reference, count) : std::vector<Customer>{};
    const bool fromReference = !customers.empty();
    if (!fromReference) customers = generatedCustomers(count);
    std::cout << customers.size() << " customers "
              << (fromReference ? "from " + reference.string() : "generated") << ", written under "
              << dir.string() << "\n\n";

    // 1 and 2, in alternating rounds: the machine's load drifts, and both
    // sides see the same share of it.
    const std::string ours = (dir / "tbcust.db").string();
    if (jet::Status s = jet::createDatabaseFile(ours); !s) {
        std::cerr << "cannot create " << ours << ": " << s.toString() << "\n";
        return 1;
    }
    const bool haveSqlite = std::system("command -v sqlite3 > /dev/null 2>&1") == 0;
    const fs::path sqliteDb = dir / "tbcust.sqlite";
    const std::string quote = "'";
    auto sqlite = [&](const fs::path& script) {
        return std::system(("sqlite3 " + quote + sqliteDb.string() + quote + " < " + quote + script.string() +
                            quote + " > /dev/null")
                               .c_str());
    };
    if (haveSqlite) {
        const fs::path schema = dir / "schema.sql";
        std::ofstream(schema)
            << "CREATE TABLE tbcust (id INTEGER PRIMARY KEY AUTOINCREMENT, wang TEXT, wang2 TEXT, "
               "time1 REAL, time2 REAL, bs TEXT, yn INTEGER NOT NULL DEFAULT 0, time3 REAL);\n"
               "CREATE INDEX id ON tbcust (id);\n";
        if (sqlite(schema) != 0) {
            std::cerr << "sqlite3 cannot create its database\n";
            return 1;
        }
    }
    constexpr std::size_t kRounds = 10;
    std::size_t added = 0;
    double ourSeconds = 0.0, sqliteSeconds = 0.0;
    bool sqliteFailed = false;
    jet::StoreSession session;
    for (std::size_t round = 0; round < kRounds; ++round) {
        const std::size_t from = customers.size() * round / kRounds;
        const std::size_t to = customers.size() * (round + 1) / kRounds;
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = from; i < to; ++i)
            added += addCustomer(session, ours, customers[i], false) ? 1 : 0;
        ourSeconds += seconds(start);
        if (!haveSqlite) continue;
        const fs::path inserts = dir / "inserts.sql";
        {
            std::ofstream out(inserts);
            out.precision(17);
            out << "PRAGMA journal_mode=DELETE;\nPRAGMA synchronous=FULL;\n";
            for (std::size_t i = from; i < to; ++i) {
                const Customer& c = customers[i];
                out << "BEGIN; INSERT INTO tbcust (wang, wang2, time1, time2, bs) VALUES (" << literal(c.wang)
                    << ", " << literal(c.wang2) << ", " << c.time1 << ", " << c.time2 << ", "
                    << (c.bs.empty() ? std::string("NULL") : literal(c.bs)) << "); COMMIT;\n";
            }
        }
        start = std::chrono::steady_clock::now();
        sqliteFailed = sqlite(inserts) != 0 || sqliteFailed;
        sqliteSeconds += seconds(start);
    }
    const double ourRate = static_cast<double>(added) / ourSeconds;
    std::string check = "ok";
    if (auto db = jet::Database::open(ours, jet::kDatabasePassword); db) {
        const auto problems = jet::checkDatabase(**db);
        if (!problems.empty())
            check = std::to_string(problems.size()) + " problems, first: " + problems.front();
    } else {
        check = db.status().toString();
    }
    std::printf("engine:  %zu of %zu added in %.1f s = %.1f customers/s (jetdb check: %s)\n", added,
                customers.size(), ourSeconds, ourRate, check.c_str());
    std::uintmax_t sqliteSize = 0;
    if (haveSqlite) {
        const double sqliteRate = static_cast<double>(customers.size()) / sqliteSeconds;
        sqliteSize = fs::file_size(sqliteDb);
        std::printf("sqlite3: %zu inserted in %.1f s = %.1f customers/s%s\n", customers.size(), sqliteSeconds,
                    sqliteRate, sqliteFailed ? " (the shell reported an error)" : "");
        std::printf("ratio:   engine / sqlite3 = %.2f (target: at least 1.00)\n", ourRate / sqliteRate);
    } else {
        std::cout << "sqlite3: not installed (Debian package sqlite3): not compared\n";
    }

    // The program's own add pass, whose row set is the duplicate check.
    {
        const std::string editorFile = (dir / "tbcust-editor.db").string();
        if (jet::createDatabaseFile(editorFile)) {
            jet::StoreSession editor;
            std::size_t editorAdded = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const Customer& c : customers)
                editorAdded += addCustomer(editor, editorFile, c, true) ? 1 : 0;
            const double elapsed = seconds(start);
            std::printf("engine, editor's duplicate check: %zu added in %.1f s = %.1f customers/s\n",
                        editorAdded, elapsed, static_cast<double>(editorAdded) / elapsed);
        }
    }

    // 3. File sizes per 1,000 customers.
    std::cout << "\nfile size per 1,000 customers:\n";
    const double ourSize = perThousand(fs::file_size(ours), added);
    std::printf("  %-36s %9.1f KB  (%zu customers)\n", "engine (this run)", ourSize / 1024.0, added);
    if (sqliteSize > 0)
        std::printf("  %-36s %9.1f KB\n", "sqlite3 (this run)",
                    perThousand(sqliteSize, customers.size()) / 1024.0);
    double referenceSize = 0.0;
    for (const char* name : {"tbcust-small.db", "big/tbcust-100k.db"}) {
        const fs::path file = fixturesDir() / name;
        if (!fs::exists(file)) continue;
        const std::size_t rows = tableRows(file);
        const double size = perThousand(fs::file_size(file), rows);
        std::printf("  %-36s %9.1f KB  (%zu customers)\n", (std::string("Jackcess ") + name).c_str(),
                    size / 1024.0, rows);
        if (std::string(name) == "big/tbcust-100k.db") referenceSize = size;
    }
    if (referenceSize > 0)
        std::printf("  engine / Jackcess 100k file = %.2f (target: at most 1.50)\n", ourSize / referenceSize);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
