/*
 * Checks parseTsvLine and parseDumpDate on fixed inputs. It then runs the built jetdb command end
 * to end: import a reference customer list into a new file, delete three rows with exec, confirm
 * that a non-delete statement fails, and see a refused value stop an import at its line.
 */
#include "tsv_import.h"

#include <gtest/gtest.h>

#include "create_database.h"
#include "date_time.h"
#include "writer_test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::optional<std::string>>;

// A row with an empty middle field, escapes decoded in order, a lone TAB as two empty fields, an
// empty line as one, and non-ASCII text kept as it is.
TEST(TsvImport, SplitsLinesAndUndoesEscapes) {
    struct Case {
        const char* line;
        Fields fields;
    } cases[] = {
        {"1\tabc\t\t2013-01-01 00:19:04", {"1", "abc", std::nullopt, "2013-01-01 00:19:04"}},
        {"a\\tb\\\\c\\r\\nd", {"a\tb\\c\r\nd"}},
        {"\t", {std::nullopt, std::nullopt}},
        {"", {std::nullopt}},
        {"中文\t'", {"中文", "'"}},
    };
    for (const auto& c : cases) {
        auto fields = parseTsvLine(c.line);
        ASSERT_TRUE(fields) << c.line;
        EXPECT_EQ(*fields, c.fields) << c.line;
    }
    // An \x without digits and a backslash at the very end are both errors.
    EXPECT_FALSE(parseTsvLine("bad\\x"));
    EXPECT_FALSE(parseTsvLine("ends in\\"));
}

// formatOleDate must give back the exact text each date was read from.
TEST(TsvImport, ReadsDatesAsTheDumpWritesThem) {
    for (const char* text : {"2013-01-01 00:19:04", "1899-12-30 00:00:00", "1899-12-29 06:00:00",
                             "9999-12-31 23:59:59", "2014-03-05 12:00:00"}) {
        auto ole = parseDumpDate(text);
        ASSERT_TRUE(ole) << text;
        EXPECT_EQ(formatOleDate(*ole), text);
    }
    EXPECT_EQ(parseDumpDate("2014-03-05"), civilToOle(2014, 3, 5));
    // Each of these texts is refused instead of being read as some nearby date.
    for (const char* bad : {"", "2014-02-30 00:00:00", "2014-03-05 24:00:00", "2014-03-05 12:00", "5.5", "x"})
        EXPECT_FALSE(parseDumpDate(bad)) << bad;
}

// `jetdb import` adds the reference file's customers one pass each, and
// `jetdb exec` deletes; the file then holds exactly those rows.
TEST(TsvImport, JetdbImportAndExecChangeTheFileAsAsked) {
    const fs::path reference = testing::fixture("tbcust-small.db.tsv");
    // The reference dump comes from the shared fixtures folder; when it is absent the test is
    // skipped.
    if (!fs::exists(reference)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    testing::TempDir tmp;
    const std::string path = (tmp / "tbcust.db").string();
    ASSERT_TRUE(createDatabaseFile(path));
    // The tbcust part of the reference dump, with the ids the import will give.
    std::string rows, expected;
    {
        std::istringstream in(testing::readFileText(reference));
        std::string line;
        std::getline(in, line);
        rows = line + "\n";
        expected = line + "\n";
        // Stops at the "---" line that ends the tbcust part. Each expected row gets the id the
        // import assigns, counting from 1.
        for (int id = 1; std::getline(in, line) && line.rfind("---", 0) != 0; ++id) {
            rows += line + "\n";
            expected += std::to_string(id) + line.substr(line.find('\t')) + "\n";
        }
    }
    testing::writeFileBytes(tmp / "rows.tsv", Bytes(rows.begin(), rows.end()));
    const std::string jetdb = testing::shellQuote(QILU_JETDB);
    auto imported = testing::runCommand(jetdb + " import " + testing::shellQuote(path) + " tbcust < " +
                                            testing::shellQuote((tmp / "rows.tsv").string()),
                                        tmp);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // All 35 rows are added, one pass each, and the dump must then match the expected text
    // exactly.
    EXPECT_EQ(imported.out, "35 rows added\n");
    EXPECT_EQ(testing::firstDifference(testing::engineDump(path, "tbcust"), expected), "");

    auto deleted = testing::runCommand(
        jetdb + " exec " + testing::shellQuote(path) + " 'delete * from tbcust where id<=3'", tmp);
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    auto refused =
        testing::runCommand(jetdb + " exec " + testing::shellQuote(path) + " 'drop table tbcust'", tmp);
    EXPECT_NE(refused.exitCode, 0);
    auto info = testing::runCommand(jetdb + " info " + testing::shellQuote(path), tmp);
    // 32 rows remain after deleting ids up to 3, and numbering goes on at 36.
    EXPECT_NE(info.out.find("table tbcust: 32 rows, next auto-number 36"), std::string::npos) << info.out;
    EXPECT_EQ(testing::checkProblems(path), "");

    // A row the table refuses stops the import with its line number.
    const std::string bad = "wang\twang2\n" + std::string(51, 'x') + "\tshop\n";
    testing::writeFileBytes(tmp / "bad.tsv", Bytes(bad.begin(), bad.end()));
    auto stopped = testing::runCommand(jetdb + " import " + testing::shellQuote(path) + " tbcust < " +
                                           testing::shellQuote((tmp / "bad.tsv").string()),
                                       tmp);
    EXPECT_NE(stopped.exitCode, 0);
    // The refused row is the only one, so nothing was added.
    EXPECT_EQ(stopped.out, "0 rows added\n");
    EXPECT_NE(stopped.err.find("line 2"), std::string::npos) << stopped.err;
}

}  // namespace
}  // namespace jet
