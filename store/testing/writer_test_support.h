// Helpers shared by the writing side's tests: a plain model of the customer
// table, and the same table as read by our engine, by mdb-export and by the
// npm package mdb-reader, all in the TSV format of `jetdb dump`, rows sorted
// by id, so that the four can be compared line for line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database.h"
#include "database_check.h"
#include "date_time.h"
#include "reader_test_support.h"
#include "store_session.h"
#include "table_dump.h"
#include "value_text.h"

namespace jet::testing {

// One customer as the program sees it; a date of 0 is "no value" only for time3.
struct Customer {
    std::string wang, wang2, bs;
    double time1 = 0.0, time2 = 0.0;
    bool yn = false;
    std::optional<double> time3;
    bool operator==(const Customer&) const = default;
};

using CustomerModel = std::map<std::int32_t, Customer>;

inline std::string escapedField(const std::string& text) {
    std::string out;
    appendTsvEscaped(text, out);
    return out;
}

// The model as `jetdb dump` prints tbcust (sorted by id).
inline std::string modelDump(const CustomerModel& model) {
    std::string out = "id\twang\twang2\ttime1\ttime2\tbs\tyn\ttime3\n";
    for (const auto& [id, c] : model) {
        out += std::to_string(id) + "\t" + escapedField(c.wang) + "\t" + escapedField(c.wang2) + "\t" +
               formatOleDate(c.time1) + "\t" + formatOleDate(c.time2) + "\t" + escapedField(c.bs) + "\t" +
               (c.yn ? "1" : "0") + "\t" + (c.time3 ? formatOleDate(*c.time3) : "") + "\n";
    }
    return out;
}

// Header first, then the rows ordered by the number in their first field.
inline std::string sortedById(const std::string& dump) {
    std::istringstream in(dump);
    std::string header, line;
    std::getline(in, header);
    std::vector<std::pair<long long, std::string>> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        rows.emplace_back(std::atoll(line.c_str()), line);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = header + "\n";
    for (const auto& r : rows) out += r.second + "\n";
    return out;
}

inline std::string engineDump(const std::string& path, const std::string& table,
                              const std::string& password = kDatabasePassword) {
    auto db = Database::open(path, password);
    if (!db) return "<cannot open: " + db.status().toString() + ">";
    auto def = (*db)->tableDef(table);
    if (!def) return "<" + def.status().toString() + ">";
    std::ostringstream out;
    if (Status s = dumpTable(**db, *def, out); !s) return "<" + s.toString() + ">";
    return sortedById(out.str());
}

inline bool haveMdbExport() {
    return commandExists("mdb-export");
}

inline std::string mdbExportDump(const std::string& path, const std::string& table, const TempDir& dir) {
    auto r = runCommand("mdb-export -d '\t' -Q -e -b hex -T '%Y-%m-%d %H:%M:%S' " + shellQuote(path) + " " +
                            shellQuote(table),
                        dir);
    if (r.exitCode != 0) return "<mdb-export failed: " + r.err + ">";
    return sortedById(r.out);
}

// The node_modules folder holding mdb-reader, from QILU_NODE_MODULES; empty
// when unset or when node is missing.
inline std::string mdbReaderModules() {
    const char* modules = std::getenv("QILU_NODE_MODULES");
    if (modules == nullptr || !fs::exists(fs::path(modules) / "mdb-reader") || !commandExists("node"))
        return {};
    return modules;
}

inline std::string mdbReaderDump(const std::string& path, const std::string& table, const TempDir& dir) {
    const fs::path script = fs::path(__FILE__).parent_path() / "testdata" / "dump_with_mdb_reader.mjs";
    auto r = runCommand("node " + shellQuote(script.string()) + " " + shellQuote(mdbReaderModules()) + " " +
                            shellQuote(path) + " " + shellQuote(table),
                        dir);
    if (r.exitCode != 0) return "<mdb-reader failed: " + r.err + ">";
    return sortedById(r.out);
}

// Empty when the two dumps are equal; otherwise where they first differ, in a
// few lines (gtest's own diff of two long dumps would take gigabytes).
inline std::string firstDifference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return {};
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreE = static_cast<bool>(std::getline(e, le));
        if (!moreA && !moreE) return "the dumps differ only in line ends";
        if (moreA != moreE || la != le) {
            auto cut = [](const std::string& s) { return s.size() > 300 ? s.substr(0, 300) + "..." : s; };
            return "line " + std::to_string(line) + "\n  read:     " + (moreA ? cut(la) : "<end>") +
                   "\n  expected: " + (moreE ? cut(le) : "<end>");
        }
    }
}

// Every inconsistency `jetdb check` would print, as one text.
inline std::string checkProblems(const std::string& path, const std::string& password = kDatabasePassword) {
    auto db = Database::open(path, password);
    if (!db) return "cannot open: " + db.status().toString();
    std::string out;
    for (const auto& p : checkDatabase(**db)) out += p + "\n";
    return out;
}

// --- the program's write passes, as its windows make them ----------------

// A text placed between apostrophes in a condition, with an apostrophe
// inside doubled.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

// The editor's add pass; false when the duplicate check finds the pair or any
// step fails. The new id is read back from the stored row. Without
// `duplicateCheck` the row set selects nothing, as `jetdb import` opens it.
inline bool addCustomer(StoreSession& s, const std::string& path, const Customer& c,
                        std::int32_t* id = nullptr, bool duplicateCheck = true) {
    if (!s.connect(path, kDatabasePassword)) return false;
    const std::string source = duplicateCheck
                                   ? "tbcust where wang=" + quoted(c.wang) + " and wang2=" + quoted(c.wang2)
                                   : std::string("tbcust where id=0");
    bool ok = s.openRows(source) && s.rowCount() == 0;
    ok = ok && s.addRow();
    ok = s.writeText("wang", c.wang) && ok;
    ok = s.writeText("wang2", c.wang2) && ok;
    ok = s.writeDate("time1", c.time1) && ok;
    ok = s.writeDate("time2", c.time2) && ok;
    ok = s.writeText("bs", c.bs) && ok;
    ok = s.updateRow() && ok;
    if (ok && id != nullptr) *id = s.readInteger("id");
    s.closeRows();
    s.disconnect();
    return ok;
}

// The editor's modify pass: every column it shows, written back.
inline bool modifyCustomer(StoreSession& s, const std::string& path, std::int32_t id, const Customer& c) {
    if (!s.connect(path, kDatabasePassword)) return false;
    bool ok = s.openRows("tbcust where id=" + std::to_string(id));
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

inline bool registerTrade(StoreSession& s, const std::string& path, std::int32_t id, double date) {
    if (!s.connect(path, kDatabasePassword)) return false;
    bool ok = s.openRows("tbcust where id=" + std::to_string(id));
    ok = s.writeDate("time3", date) && ok;
    ok = s.writeFlag("yn", true) && ok;
    ok = s.updateRow() && ok;
    s.closeRows();
    s.disconnect();
    return ok;
}

inline bool revertTrade(StoreSession& s, const std::string& path, std::int32_t id) {
    if (!s.connect(path, kDatabasePassword)) return false;
    bool ok = s.openRows("tbcust where id=" + std::to_string(id));
    ok = s.writeFlag("yn", false) && ok;
    ok = s.updateRow() && ok;
    s.closeRows();
    s.disconnect();
    return ok;
}

inline bool deleteCustomer(StoreSession& s, const std::string& path, std::int32_t id) {
    if (!s.connect(path, kDatabasePassword)) return false;
    const bool ok = s.executeStatement("delete * from tbcust where id=" + std::to_string(id));
    s.disconnect();
    return ok;
}

// Settings rows: 1 our own accounts, 3 the skin theme.
inline bool saveSetting(StoreSession& s, const std::string& path, int settingId, const std::string& text) {
    if (!s.connect(path, kDatabasePassword)) return false;
    bool ok = s.openRows("qilu_ww where id=" + std::to_string(settingId));
    ok = s.writeText("ww", text) && ok;
    ok = s.updateRow() && ok;
    s.closeRows();
    s.disconnect();
    return ok;
}

inline std::string readSetting(StoreSession& s, const std::string& path, int settingId) {
    if (!s.connect(path, kDatabasePassword)) return "<no connection>";
    s.openRows("qilu_ww where id=" + std::to_string(settingId));
    std::string text = s.readText("ww");
    s.closeRows();
    s.disconnect();
    return text;
}

// A temporary folder on a memory file system when there is one: the model
// tests write thousands of passes and need no real disk for that.
inline fs::path fastTempRoot() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
    return fs::temp_directory_path();
}

// A folder for one test, removed with the object; on a memory file system
// when `fast` and there is one.
class ScratchDir {
public:
    explicit ScratchDir(bool fast = false) {
        std::random_device rd;
        path_ = (fast ? fastTempRoot() : fs::temp_directory_path()) /
                ("qilu-write-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

}  // namespace jet::testing
