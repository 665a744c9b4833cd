// Reading every reference file: our rows against the .tsv beside a file and
// against mdb-export, and `jetdb check` on all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "database.h"
#include "database_check.h"
#include "date_time.h"
#include "page_file.h"
#include "reader_test_support.h"
#include "store_session.h"
#include "table_dump.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The fixture named password-ucanaccess.mdb is opened with its own literal password. Every other
// fixture is opened with kDatabasePassword.
std::string passwordFor(const fs::path& file) {
    return file.filename() == "password-ucanaccess.mdb" ? "ucanaccess" : kDatabasePassword;
}

// A fixture counts as encrypted when its immediate directory is named "encrypted", as with
// jet4/encrypted/db-enc.mdb. The last test expects jetdb to refuse such files, so the reading
// tests leave them out.
bool isEncryptedFixture(const fs::path& file) {
    return file.parent_path().filename() == "encrypted";
}

std::vector<fs::path> readableFixtures() {
    std::vector<fs::path> out;
    for (const auto& f : testing::allDatabaseFixtures()) {
        if (!isEncryptedFixture(f)) out.push_back(f);
    }
    return out;
}

// Dumps through the library into a string. A missing table or a failed dump is recorded with
// EXPECT rather than stopping the test, and the empty or partial text then fails the caller's
// comparison.
std::string dumpWithLibrary(Database& db, const std::string& table) {
    auto def = db.tableDef(table);
    EXPECT_TRUE(def) << def.status().toString();
    if (!def) return {};
    std::ostringstream out;
    const Status s = dumpTable(db, *def, out);
    EXPECT_TRUE(s) << s.toString();
    return out.str();
}

// Keeps every piece, empty ones included, so a trailing separator yields a final empty piece:
// "a\tb\n" split on '\n' gives {"a\tb", ""}. On the last piece, end is npos and substr clamps the
// count to the rest of the string.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(separator, start);
        out.push_back(s.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The .tsv holds the tbcust dump, a "--- qilu_ww" line, then the qilu_ww dump. Both the library
// and the jetdb tool must reproduce it byte for byte. Fixtures without a .tsv are passed over.
TEST(FixtureRead, DumpsEqualTheTsvFiles) {
    TempDir tmp;
    int compared = 0;
    for (const auto& file : readableFixtures()) {
        const fs::path tsv = file.string() + ".tsv";
        if (!fs::exists(tsv)) continue;
        SCOPED_TRACE(file.string());
        auto db = Database::open(file.string(), passwordFor(file));
        ASSERT_TRUE(db) << db.status().toString();
        const std::string expected = testing::readFileText(tsv);
        EXPECT_EQ(dumpWithLibrary(**db, "tbcust") + "--- qilu_ww\n" + dumpWithLibrary(**db, "qilu_ww"),
                  expected);

        // The same through the command-line tool.
        const std::string jetdb = testing::shellQuote(QILU_JETDB);
        const std::string quoted = testing::shellQuote(file.string());
        auto tbcust = testing::runCommand(jetdb + " dump " + quoted + " tbcust", tmp);
        // The tool is asked for "QILU_WW" while the library call uses "qilu_ww". The equality
        // below can hold only if the tool finds the table under the upper-case name.
        auto settings = testing::runCommand(jetdb + " dump " + quoted + " QILU_WW", tmp);
        EXPECT_EQ(tbcust.exitCode, 0) << tbcust.err;
        EXPECT_EQ(tbcust.out + "--- qilu_ww\n" + settings.out, expected);
        ++compared;
    }
    // The skip comes after the loop, so a run with fixtures but no .tsv files reports as skipped
    // rather than passing.
    if (compared == 0) GTEST_SKIP() << "no .tsv fixtures found under " << testing::fixturesDir();
}

// One field as compared with mdb-export: numbers by value, binary in upper
// case, and dates mdb-export cannot print (it writes "1900-01-00 00:00:00"
// for anything before 1900 or far in the future) left out on both sides.
std::string normalise(std::string field, ColumnType type, bool fromMdbExport) {
    constexpr const char* kSkipped = "<date mdb-export cannot print>";
    // An empty field, which both sides print for NULL, stays empty so NULLs still compare equal.
    if (field.empty()) return field;
    if (type == ColumnType::DateTime) {
        if (fromMdbExport && field == "1900-01-00 00:00:00") return kSkipped;
        // These are string comparisons on ISO dates. "1899-12-30 00:00:00" sorts below
        // "1900-01-01" and is skipped. Any year-4000 date is longer than "4000" with the same
        // prefix, so it sorts above and is skipped, while year 3999 is kept.
        if (!fromMdbExport && (field < "1900-01-01" || field > "4000")) return kSkipped;
        return field;
    }
    // Hex digits may differ only in case between the two tools, so both sides are upper-cased.
    if (type == ColumnType::Binary || type == ColumnType::Ole || type == ColumnType::FixedBinary) {
        std::string upper = field;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }
    if (fromMdbExport && (type == ColumnType::Text || type == ColumnType::Memo)) {
        // mdb-export prints control characters other than TAB, CR and LF as
        // they are; our dump escapes them.
        std::string escaped;
        for (const char c : field) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                char hex[8];
                // NUL becomes "\0" and other control bytes become lower-case "\x" plus two digits.
                // For example, byte 0x1f becomes "\x1f", the same form table_dump_test expects of
                // the dump.
                std::snprintf(hex, sizeof hex, byte == 0 ? "\\0" : "\\x%02x", byte);
                escaped += hex;
            } else {
                escaped.push_back(c);
            }
        }
        field = std::move(escaped);
    }
    // Any field that parses whole as a finite number is reprinted with %.6g on both sides. For
    // example, "1.50000001" and "1.5" both become "1.5". Partial parses like "12abc" and "inf" or
    // "nan" stay as text.
    double value = 0;
    const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
    if (r.ec == std::errc() && r.ptr == field.data() + field.size() && std::isfinite(value)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6g", value);  // Single and Double to a few places
        return buffer;
    }
    return field;
}

// Rows of a TSV as sorted, normalised tuples in the column order of `header`.
std::vector<std::vector<std::string>> normalisedRows(const std::string& tsv,
                                                     const std::vector<std::string>& header,
                                                     const TableDef& table, bool fromMdbExport) {
    // Only the trailing empty piece after the last LF is dropped; empty lines inside the text
    // still become rows.
    auto lines = split(tsv, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::vector<std::string>> rows;
    if (lines.empty()) return rows;
    const auto names = split(lines[0], '\t');
    std::vector<std::size_t> position;
    // This is each header name's index in this TSV's own first line. A name absent there yields
    // names.size(), which turns every field of that column into "<missing>".
    for (const auto& h : header) position.push_back(std::find(names.begin(), names.end(), h) - names.begin());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = split(lines[i], '\t');
        std::vector<std::string> row;
        for (std::size_t k = 0; k < header.size(); ++k) {
            const ColumnDef* column = table.findColumn(header[k]);
            const std::string field = position[k] < fields.size() ? fields[position[k]] : "<missing>";
            // Columns the table definition does not know are compared raw.
            row.push_back(column ? normalise(field, column->type, fromMdbExport) : field);
        }
        rows.push_back(std::move(row));
    }
    // Sorting makes stored order irrelevant, since mdb-export prints scan order while our dump
    // sorts by primary key.
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(FixtureRead, UserTablesEqualMdbExport) {
    if (!testing::commandExists("mdb-export"))
        GTEST_SKIP() << "mdb-export not installed (Debian package mdbtools)";
    const auto files = readableFixtures();
    if (files.empty()) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    TempDir tmp;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        auto db = Database::open(file.string(), passwordFor(file));
        ASSERT_TRUE(db) << db.status().toString();
        for (const auto& entry : (*db)->userTables()) {
            SCOPED_TRACE(entry.name);
            // The definition is read from the catalog entry's tdef page, not looked up by name.
            auto def = (*db)->tableDefAt(entry.tdefPage());
            ASSERT_TRUE(def) << def.status().toString();
            // The flags give tab separators, no quoting, escapes, hex binary and the date format
            // that table_dump.h names, so only the differences normalise handles remain.
            auto reference = testing::runCommand("mdb-export -d '\t' -Q -e -b hex -T '%Y-%m-%d %H:%M:%S' " +
                                                     testing::shellQuote(file.string()) + " " +
                                                     testing::shellQuote(entry.name),
                                                 tmp);
            ASSERT_EQ(reference.exitCode, 0) << reference.err;
            const std::string ours = dumpWithLibrary(**db, entry.name);
            // split always returns at least one piece, so [0] is valid even when the output is
            // empty.
            const auto header = split(split(reference.out, '\n')[0], '\t');
            auto ourHeader = split(split(ours, '\n')[0], '\t');
            auto sortedHeader = header;
            std::sort(sortedHeader.begin(), sortedHeader.end());
            std::sort(ourHeader.begin(), ourHeader.end());
            // Headers are compared as sorted sets because column order may differ. The rows are
            // then laid out in mdb-export's header order on both sides.
            ASSERT_EQ(ourHeader, sortedHeader);
            EXPECT_EQ(normalisedRows(ours, header, *def, false),
                      normalisedRows(reference.out, header, *def, true));
        }
    }
}

TEST(FixtureRead, CheckFindsEveryFileConsistent) {
    const auto files = readableFixtures();
    if (files.empty()) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    for (const auto& file : files) {
        auto db = Database::open(file.string(), passwordFor(file));
        ASSERT_TRUE(db) << file << ": " << db.status().toString();
        const auto problems = checkDatabase(**db);
        // Only the first problem is shown, to keep a failing report short.
        EXPECT_TRUE(problems.empty()) << file << ": " << (problems.empty() ? "" : problems.front());
    }
}

TEST(FixtureRead, JetdbCommandsAndTheirFailures) {
    const fs::path small = testing::fixture("tbcust-small.db");
    if (!fs::exists(small)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    TempDir tmp;
    const std::string jetdb = testing::shellQuote(QILU_JETDB);
    const std::string file = testing::shellQuote(small.string());

    auto check = testing::runCommand(jetdb + " check " + file, tmp);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, "ok\n");

    auto info = testing::runCommand(jetdb + " info " + file, tmp);
    EXPECT_EQ(info.exitCode, 0);
    // The info output must report 35 rows in tbcust and no password.
    EXPECT_NE(info.out.find("table tbcust: 35 rows, next auto-number"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("password: none"), std::string::npos);

    auto query = testing::runCommand(jetdb + " query " + file + " 'tbcust where id=3'", tmp);
    EXPECT_EQ(query.exitCode, 0);
    // The three pieces are the header, the one matching row, and the empty piece after the final
    // LF.
    EXPECT_EQ(split(query.out, '\n').size(), 3u);  // header, one row, final empty piece
    // rfind with position 0 can only match at the start, making this a starts-with test.
    EXPECT_EQ(query.out.rfind("id\twang\twang2\ttime1\ttime2\tbs\tyn\ttime3\n3\tlily_momo29\t", 0), 0u);

    const std::string missing = testing::shellQuote((tmp / "nothing.db").string());
    const std::string encrypted = testing::shellQuote(testing::fixture("jet4/encrypted/db-enc.mdb").string());
    const std::string withPassword =
        testing::shellQuote(testing::fixture("jet4/password-ucanaccess.mdb").string());
    // Each command must exit non-zero and write to stderr. The cases are: a missing file; an
    // unknown table; a query whose quote is never closed (the '\'' shell idiom passes wang='x); an
    // encrypted file; a password-protected file given no password; a wrong password on a path that
    // does not exist; an unknown command; and no arguments at all.
    const std::string failing[] = {
        jetdb + " dump " + missing + " tbcust",
        jetdb + " dump " + file + " nosuchtable",
        jetdb + " query " + file + " 'tbcust where wang='\\''x'",
        jetdb + " check " + encrypted,
        jetdb + " info " + withPassword,
        jetdb + " --password wrong info " + file + "x",
        jetdb + " frobnicate " + file,
        jetdb,
    };
    for (const auto& command : failing) {
        auto r = testing::runCommand(command, tmp);
        EXPECT_NE(r.exitCode, 0) << command;
        EXPECT_FALSE(r.err.empty()) << command;
    }
    // A damaged copy: check lists what it finds and fails.
    {
        Bytes bytes = testing::readFileBytes(small);
        // Opening an in-memory copy finds tbcust's first data page without touching the file on
        // disk.
        auto db = Database::open(makeMemoryPageFile(bytes), kDatabasePassword);
        ASSERT_TRUE(db);
        auto def = (*db)->tableDef("tbcust");
        ASSERT_TRUE(def);
        const std::uint32_t dataPage = (*tableDataPages((*db)->pages(), *def)).at(0);
        // One bit is flipped at dataPage * kPageSize + 2, inside that page's free-space count.
        // check must then exit with 1 and name that page.
        bytes[static_cast<std::size_t>(dataPage) * kPageSize + 2] ^= 0x01;  // free-space count
        testing::writeFileBytes(tmp / "damaged.db", bytes);
        auto damaged =
            testing::runCommand(jetdb + " check " + testing::shellQuote((tmp / "damaged.db").string()), tmp);
        EXPECT_EQ(damaged.exitCode, 1);
        EXPECT_NE(damaged.out.find("table tbcust: page " + std::to_string(dataPage) + " says"),
                  std::string::npos)
            << damaged.out;
    }
    // Given the right password, the same password-protected file that failed above must open.
    auto unlocked = testing::runCommand(jetdb + " --password ucanaccess info " + withPassword, tmp);
    EXPECT_EQ(unlocked.exitCode, 0) << unlocked.err;
    auto refused = testing::runCommand(jetdb + " check " + encrypted, tmp);
    // The refusal of an encrypted file must be exactly this message, path included, not just any
    // error.
    EXPECT_EQ(refused.err, "jetdb: " + testing::fixture("jet4/encrypted/db-enc.mdb").string() +
                               ": not a database: its pages are RC4-encrypted\n");
}

}  // namespace
}  // namespace jet
