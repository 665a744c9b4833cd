/*
 * Tests TSV splitting and date reading directly. It then runs jetdbImport in process against a
 * newly created database file, to show that bytes no field may hold stop an import at their line.
 * Finally it drives the built jetdb command through a shell to import a reference customer list,
 * delete rows with exec and see a refused row stop an import.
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

// Each case pairs a raw line with its expected fields: an empty field between TABs is nullopt,
// escapes are decoded, multi-byte UTF-8 passes through untouched, and \0 and \xHH give single
// bytes.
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
        {"nul\\0\tbell\\x07\\x1B\\x7f", {std::string("nul\0", 4), "bell\x07\x1b\x7f"}},
    };
    for (const auto& c : cases) {
        auto fields = parseTsvLine(c.line);
        ASSERT_TRUE(fields) << c.line;
        EXPECT_EQ(*fields, c.fields) << c.line;
    }
    // An \x with no digits, with one digit, or with a non-hex digit, and a trailing backslash must
    // each fail instead of giving a field.
    EXPECT_FALSE(parseTsvLine("bad\\x"));
    EXPECT_FALSE(parseTsvLine("bad\\x4"));
    EXPECT_FALSE(parseTsvLine("bad\\xg0"));
    EXPECT_FALSE(parseTsvLine("ends in\\"));
}

// Round trip: each text is read, formatted back and must come out the same. This covers the epoch
// day, a day before it with a time, and 9999-12-31.
TEST(TsvImport, ReadsDatesAsTheDumpWritesThem) {
    for (const char* text : {"2013-01-01 00:19:04", "1899-12-30 00:00:00", "1899-12-29 06:00:00",
                             "9999-12-31 23:59:59", "2014-03-05 12:00:00"}) {
        auto ole = parseDumpDate(text);
        ASSERT_TRUE(ole) << text;
        EXPECT_EQ(formatOleDate(*ole), text);
    }
    // A date alone equals that day's OLE value with no time added.
    EXPECT_EQ(parseDumpDate("2014-03-05"), civilToOle(2014, 3, 5));
    // Refused: empty text, a day that does not exist, hour 24, a time without seconds, and text of
    // some other shape.
    for (const char* bad : {"", "2014-02-30 00:00:00", "2014-03-05 24:00:00", "2014-03-05 12:00", "5.5", "x"})
        EXPECT_FALSE(parseDumpDate(bad)) << bad;
}

// What a line may not hold stops the import at that line, with its number
// and nothing stored from it; CR LF line ends are fine everywhere.
TEST(TsvImport, RefusesBytesNoFieldMayHold) {
    // Every case imports into the same file, so rows from earlier cases stay there; the counts
    // compared are for each call alone.
    testing::TempDir tmp;
    const std::string path = (tmp / "tbcust.db").string();
    ASSERT_TRUE(createDatabaseFile(path));
    // `added` is the exact output expected. Inputs holding a raw NUL are built with an explicit
    // length, since a C string would end at the NUL.
    struct Case {
        const char* name;
        std::string input;
        int exitCode;
        std::string err;  // part of the message
        const char* added;
    } cases[] = {
        {"CR LF everywhere", "wang\twang2\r\na\tb\r\nc\td\r\n", 0, "", "2 rows added\n"},
        {"invalid UTF-8", "wang\twang2\nok\tfine\nbad\xC3\x28\tx\n", 1, "line 3: the line is not valid UTF-8",
         "1 rows added\n"},
        {"overlong UTF-8", "wang\twang2\n\xC0\xAF\tx\n", 1, "line 2: the line is not valid UTF-8",
         "0 rows added\n"},
        {"raw NUL", std::string("wang\twang2\na\0b\tx\n", 15), 1, "line 2: a NUL byte", "0 rows added\n"},
        {"escaped NUL", "wang\twang2\na\\0b\tx\n", 1, "line 2: a NUL character", "0 rows added\n"},
        {"NUL in the header", std::string("wang\0\twang2\n", 13), 1, "line 1: a NUL byte", "0 rows added\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out, err;
        EXPECT_EQ(jetdbImport(path, kDatabasePassword, "tbcust", in, out, err), c.exitCode) << c.name;
        EXPECT_NE(err.str().find(c.err), std::string::npos) << c.name << ": " << err.str();
        // No message may hold a CR, which shows the CR is stripped before any text reaches `err`.
        EXPECT_EQ(err.str().find('\r'), std::string::npos) << c.name << ": a CR in the message";
        EXPECT_EQ(out.str(), c.added) << c.name;
    }
    // Control characters come back escaped from the dump, and as they were
    // from the import of that dump.
    StoreSession s;
    testing::Customer c;
    // Raw control bytes, written through the customer path as the program itself stores them.
    c.wang = "ctl\x01\x1b[31m\x7f";
    c.wang2 = "x";
    ASSERT_TRUE(testing::addCustomer(s, path, c));
    const std::string dump = testing::engineDump(path, "tbcust");
    // The dump writes these bytes as \x escapes, so no raw ESC byte appears in it.
    EXPECT_NE(dump.find("ctl\\x01\\x1b[31m\\x7f"), std::string::npos) << dump;
    EXPECT_EQ(dump.find('\x1b'), std::string::npos);
    // Importing the dump's escaped text must store the original bytes. wang2 'y' tells this row
    // apart from the one written with 'x'.
    std::istringstream again("wang\twang2\nctl\\x01\\x1b[31m\\x7f\ty\n");
    std::ostringstream out, err;
    ASSERT_EQ(jetdbImport(path, kDatabasePassword, "tbcust", again, out, err), 0) << err.str();
    ASSERT_TRUE(s.connect(path, kDatabasePassword));
    ASSERT_TRUE(s.openRows("tbcust where wang2='y'"));
    EXPECT_EQ(s.readText("wang"), c.wang);
}

// `jetdb import` adds the reference file's customers one pass each, and
// `jetdb exec` deletes; the file then holds exactly those rows.
TEST(TsvImport, JetdbImportAndExecChangeTheFileAsAsked) {
    // Needs the shared reference dump; without it the test is skipped, not failed.
    const fs::path reference = testing::fixture("tbcust-small.db.tsv");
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
        // Takes the header and each line up to the first one starting with "---". Each expected
        // row has its first field replaced by the id 1, 2, 3 and so on that the import will
        // assign, and keeps the rest from the first TAB on.
        for (int id = 1; std::getline(in, line) && line.rfind("---", 0) != 0; ++id) {
            rows += line + "\n";
            expected += std::to_string(id) + line.substr(line.find('\t')) + "\n";
        }
    }
    testing::writeFileBytes(tmp / "rows.tsv", Bytes(rows.begin(), rows.end()));
    // QILU_JETDB is the path of the built command. It runs through a shell so rows arrive by input
    // redirection.
    const std::string jetdb = testing::shellQuote(QILU_JETDB);
    auto imported = testing::runCommand(jetdb + " import " + testing::shellQuote(path) + " tbcust < " +
                                            testing::shellQuote((tmp / "rows.tsv").string()),
                                        tmp);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "35 rows added\n");
    EXPECT_EQ(testing::firstDifference(testing::engineDump(path, "tbcust"), expected), "");

    // Deleting ids 1 to 3 of 35 leaves 32 rows, and the next AutoNumber stays 36.
    auto deleted = testing::runCommand(
        jetdb + " exec " + testing::shellQuote(path) + " 'delete * from tbcust where id<=3'", tmp);
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    // A statement other than a delete must end with a nonzero exit.
    auto refused =
        testing::runCommand(jetdb + " exec " + testing::shellQuote(path) + " 'drop table tbcust'", tmp);
    EXPECT_NE(refused.exitCode, 0);
    auto info = testing::runCommand(jetdb + " info " + testing::shellQuote(path), tmp);
    EXPECT_NE(info.out.find("table tbcust: 32 rows, next auto-number 36"), std::string::npos) << info.out;
    // checkProblems gives empty text when the file passes its check.
    EXPECT_EQ(testing::checkProblems(path), "");

    // A row the table refuses stops the import with its line number.
    const std::string bad = "wang\twang2\n" + std::string(51, 'x') + "\tshop\n";
    testing::writeFileBytes(tmp / "bad.tsv", Bytes(bad.begin(), bad.end()));
    auto stopped = testing::runCommand(jetdb + " import " + testing::shellQuote(path) + " tbcust < " +
                                           testing::shellQuote((tmp / "bad.tsv").string()),
                                       tmp);
    EXPECT_NE(stopped.exitCode, 0);
    EXPECT_EQ(stopped.out, "0 rows added\n");
    EXPECT_NE(stopped.err.find("line 2"), std::string::npos) << stopped.err;
}

}  // namespace
}  // namespace jet
