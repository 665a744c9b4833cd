/*
 * Checks the language of query.h in two ways. Pure text tests show that parseQuery and
 * parseDeleteStatement accept the exact forms the program builds and reject near misses. A file
 * test runs sources through a StoreSession against a fixture database and compares the ids
 * returned, in order. The parse tests need no file. The file test skips itself when the fixture is
 * absent. Letter case of texts and names, NULL dates and the default ascending order only show up
 * in the file test, because they depend on the table.
 */
#include "query.h"

#include <gtest/gtest.h>

#include "date_time.h"
#include "reader_test_support.h"
#include "store_session.h"

namespace jet {
namespace {

TEST(QueryParser, ReadsTheTextsTheProgramBuilds) {
    // A source shaped like the ones the program builds: a Boolean term, a date range closed at
    // both ends, then descending order. The date literal must equal civilToOle of the same day,
    // that is, the day at 00:00 with no time fraction.
    auto q =
        parseQuery("tbcust where yn=false and time1>=#2014-1-5# and time1<=#2014-12-31# order by id desc");
    ASSERT_TRUE(q) << q.status().toString();
    EXPECT_EQ(q->table, "tbcust");
    EXPECT_TRUE(q->descendingById);
    ASSERT_EQ(q->terms.size(), 3u);
    EXPECT_EQ(q->terms[0].literal.kind, Literal::Kind::Boolean);
    EXPECT_FALSE(q->terms[0].literal.boolean);
    EXPECT_EQ(q->terms[1].op, CompareOp::GreaterOrEqual);
    EXPECT_EQ(q->terms[1].literal.date, *civilToOle(2014, 1, 5));
    EXPECT_EQ(q->terms[2].op, CompareOp::LessOrEqual);

    // The doubled apostrophe becomes one, and " and " inside quotes stays part of the text instead
    // of splitting the term. So a quoted literal must be read to its closing apostrophe before the
    // next " and " is looked for.
    auto dup = parseQuery("tbcust where wang='o''neil' and wang2='a and b' and id<>12");
    ASSERT_TRUE(dup) << dup.status().toString();
    EXPECT_EQ(dup->terms[0].literal.text, "o'neil");
    EXPECT_EQ(dup->terms[1].literal.text, "a and b");
    EXPECT_EQ(dup->terms[2].op, CompareOp::NotEqual);
    EXPECT_EQ(dup->terms[2].literal.integer, 12);

    // A bare table name is a valid source: no terms, so every row, and the order flag stays false.
    auto plain = parseQuery("qilu_ww");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->terms.empty());
    EXPECT_FALSE(plain->descendingById);
    // "order by" may follow the table directly without a where clause, and an empty quoted text ''
    // is a valid literal.
    EXPECT_TRUE(parseQuery("tbcust order by id desc"));
    EXPECT_TRUE(parseQuery("tbcust where wang=''"));
}

TEST(QueryParser, RejectsEverythingElse) {
    // Near misses of the grammar: stray or doubled spaces, a missing or dangling term, operators
    // outside the four (such as > and !=), spaces around the operator, an undoubled or
    // unterminated apostrophe, upper-case keywords or TRUE, characters after a literal, an
    // incomplete order clause, an integer beyond int64, a day that does not exist, a two-digit
    // year, and a delete statement handed to parseQuery.
    for (const char* text : {"",
                             " tbcust",
                             "tbcust ",
                             "tbcust where",
                             "tbcust where ",
                             "tbcust where id=",
                             "tbcust where id = 3",
                             "tbcust where id==3",
                             "tbcust where id=<3",
                             "tbcust where id>3",
                             "tbcust where id!=3",
                             "tbcust where wang='o'neil'",  // an apostrophe that is not doubled
                             "tbcust where wang='abc",      // unterminated
                             "tbcust where id=3 or id=4",
                             "tbcust where id=3 and",
                             "tbcust where id=3 and ",
                             "tbcust  where id=3",
                             "tbcust WHERE id=3",
                             "tbcust where yn=TRUE",
                             "tbcust where id=3x",
                             "tbcust where id=3;",
                             "tbcust order by id",
                             "tbcust order by id asc",
                             "tbcust order by wang desc",
                             "tbcust where id=3 order by id desc extra",
                             "select * from tbcust",
                             "tbcust where id=-",
                             "tbcust where id=99999999999999999999",
                             "tbcust where time1>=#2014-2-30#",
                             "tbcust where time1>=#14-1-5#",
                             "tbcust where time1>=#2014-1-5",
                             "tbcust where time1>=#2014/1/5#",
                             "tbcust where time1>=#2014-13-1#",
                             "delete * from tbcust where id=3"}) {
        // Quoting the text makes leading and trailing spaces visible when a case fails.
        EXPECT_FALSE(parseQuery(text)) << '"' << text << '"';
    }
}

TEST(QueryParser, ReadsTheDeleteStatement) {
    // The statement shares the condition grammar. It requires the "delete * from" prefix and a
    // where clause, and rejects an order clause. A plain source is not a statement.
    auto d = parseDeleteStatement("delete * from tbcust where id=17");
    ASSERT_TRUE(d) << d.status().toString();
    EXPECT_EQ(d->table, "tbcust");
    ASSERT_EQ(d->terms.size(), 1u);
    EXPECT_EQ(d->terms[0].literal.integer, 17);
    for (const char* text :
         {"delete * from tbcust", "delete from tbcust where id=1", "DELETE * FROM tbcust where id=1",
          "delete * from tbcust where id=1 order by id desc", "tbcust where id=1"}) {
        EXPECT_FALSE(parseDeleteStatement(text)) << text;
    }
}

// Source texts run against the small customer file: the ids they select, in order.
TEST(QueryOnFile, SelectsAndOrdersRowsAsJetDoes) {
    const auto file = testing::fixture("tbcust-small.db");
    // A missing fixture skips the test instead of failing it, so a checkout without fixtures still
    // passes.
    if (!testing::fs::exists(file)) GTEST_SKIP() << "fixtures not found at " << testing::fixturesDir();
    // Ids in the order the row set yields them. An empty list means the source fits the table but
    // no row matches, for example a deleted id.
    struct Case {
        const char* source;
        std::vector<int> ids;
    } cases[] = {
        {"tbcust where id=3", {3}},
        {"tbcust where id=14", {}},  // a deleted row
        {"tbcust where yn=true order by id desc", {39, 38, 36, 30, 27, 25, 23, 18, 15, 12, 8, 5, 3}},
        {"tbcust where id>=30 and id<=34", {30, 33, 34}},
        {"tbcust where wang2='qf_tea_shop' and yn=false", {6, 7, 9, 17, 34, 35}},
        // Texts ignore letter case, '' stands for an apostrophe.
        {"tbcust where wang='O''NEIL_SHOP'", {28}},
        {"tbcust where wang='CAFÉ·LIN'", {11}},
        {"tbcust where wang='TB38622366_72' and wang2='清风茶舍:小雅'", {2}},
        {"tbcust where wang='tb38622366_72' and wang2='清风茶舍:小雅' and id<>2", {}},
        {"tbcust where wang='清风茶舍'", {}},
        // A date literal is that day at 00:00; NULL dates never match.
        {"tbcust where yn=false and time1>=#2016-1-1# and time1<=#2016-12-31#", {37}},
        {"tbcust where time1>=#2016-2-29# and time1<=#2016-2-29#", {37}},
        {"tbcust where time3>=#2016-12-31# order by id desc", {5}},
        {"tbcust where time3<=#2013-4-8#", {2}},
        // 2013-03-01 05:40:41 is not that day at 00:00.
        {"tbcust where time3<>#2013-3-1#", {2, 3, 5, 8, 12, 15, 18, 22, 23, 25, 26, 27, 30, 36, 38, 39}},
        // Names ignore letter case too.
        {"TBCUST where ID=3", {3}},
        {"qilu_ww where id=3", {3}},
        {"qilu_ww order by id desc", {3, 1}},
    };
    StoreSession session;
    // One connection serves every case in turn.
    ASSERT_TRUE(session.connect(file.string(), kDatabasePassword));
    for (const auto& c : cases) {
        ASSERT_TRUE(session.openRows(c.source)) << c.source;
        std::vector<int> ids;
        // Reads exactly rowCount rows and advances with nextRow after each read; the return value
        // of nextRow is not consulted.
        for (int i = 0; i < session.rowCount(); ++i, session.nextRow())
            ids.push_back(session.readInteger("id"));
        EXPECT_EQ(ids, c.ids) << c.source;
    }
    // Without "order by" rows come in ascending id.
    ASSERT_TRUE(session.openRows("tbcust"));
    EXPECT_EQ(session.rowCount(), 35);
    int previous = 0;
    // Strictly rising ids show both the default ascending order and that no id repeats.
    for (int i = 0; i < session.rowCount(); ++i, session.nextRow()) {
        EXPECT_GT(session.readInteger("id"), previous);
        previous = session.readInteger("id");
    }
    // Texts that parse but do not fit the table.
    for (const char* source :
         {"nosuch", "tbcust where nosuch=1", "tbcust where wang=3", "tbcust where id='3'",
          "tbcust where yn=1", "tbcust where time1>='2014'", "qilu_ww where ww=true"}) {
        // These sources parse, so they fail only once names and literal kinds meet the table: an
        // unknown table or column, a text literal for an integer column or the reverse, an integer
        // for a Yes/No column. After the failure rowCount gives -1, the value for no open row set.
        EXPECT_FALSE(session.openRows(source)) << source;
        EXPECT_EQ(session.rowCount(), -1) << source;
    }
}

}  // namespace
}  // namespace jet
