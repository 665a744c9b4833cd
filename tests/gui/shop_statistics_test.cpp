// The statistics' counting, checked against figures worked out by hand on a
// small shop: three seats (one of them "no account"), thirteen customers over
// five months, with a missing first consultation date, a traded customer
// without a trade date, a trade before the first consultation and dates after
// today. Also the buckets' edges, the median of even and odd counts, the 12
// most recent months, damaged rows and the clipboard and CSV texts.
#include "date_text.h"
#include "hand_worked_shop.h"
#include "statistics_tables.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the shop statistics from raw customers to shown text. prepareStatistics turns a customer
// list into its seats and its range of first days as of kNow. computeShopStatistics counts that
// under a StatisticsFilter. seatTable, monthTable, statisticsNote and the two text exporters then
// render the counts. Each case prepares afresh from handWorkedShop() or from a small list of its
// own, so no state passes between cases. The helpers medianOf, dayBucketOf, medianText and
// conversionText are also checked alone, on inputs small enough to work out at a glance.
class ShopStatisticsTest : public QObject {
    Q_OBJECT
private slots:
    void seatsOfTheWholeShop();
    void monthsAndBuckets();
    void filters_data();
    void filters();
    void medianOfEvenAndOddCounts();
    void bucketEdges();
    void recentMonthsAndAll();
    void damagedRowsAreLeftOutAndCounted();
    void noCustomers();
    void tablesAsText();
};

using namespace statstest;

namespace {

// One expected seat-table row, in column order. The integer fields are compared as their decimal
// text, because only a cell's text is checked.
struct SeatExpectation {
    QString seat;  // as shown
    int asked, traded;
    QString conversion, median;
    int due, last7;
};

// Checks the row count first, then each row as a whole list of texts, so a mismatch shows the full
// row. Rows must come in the same order as expected, with the total row in last place.
void compareSeats(const PreparedStatistics& prepared, const ShopStatistics& figures,
                  const std::vector<SeatExpectation>& expected) {
    const StatisticsTable table = seatTable(prepared, figures);
    QCOMPARE(table.rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SeatExpectation& e = expected[i];
        QStringList shown;
        // A cell also carries a value, as tablesAsText shows, but only its text is compared here.
        for (const StatisticsCell& cell : table.rows[i]) shown << cell.text;
        QCOMPARE(shown,
                 (QStringList{e.seat, QString::number(e.asked), QString::number(e.traded), e.conversion,
                              e.median, QString::number(e.due), QString::number(e.last7)}));
    }
}

}  // namespace

void ShopStatisticsTest::seatsOfTheWholeShop() {
    const PreparedStatistics prepared = prepareStatistics(handWorkedShop(), kNow, kFollowUpDays);
    // Named seats come first and the empty seat (no account) last; seatTable shows the empty one
    // as "（未指定）" and adds the total row after every seat.
    QCOMPARE(prepared.seats, (std::vector<QString>{u"A店小二"_s, u"B客服"_s, QString()}));
    // The range runs over the first consultation dates that exist; customer 10, who has none, does
    // not bound it.
    QCOMPARE(prepared.earliestFirstDay, QDate(2025, 12, 20));
    QCOMPARE(prepared.latestFirstDay, QDate(2026, 4, 2));
    // An empty filter sets no dates and no seat, so every customer counts.
    const ShopStatistics figures = computeShopStatistics(prepared, {});
    // A: 1, 2, 3 traded of 1-5 and 13; days 0, 2, 10; due 5 and 13; followed up 2 and 4.
    // B: 6, 7, 9, 12 traded of 6-9 and 12; days 36 and 5 (9 impossible, 12 missing).
    // None: 10 and 11; 11 traded, in the future; 10 due.
    compareSeats(prepared, figures,
                 {{u"A店小二"_s, 6, 3, u"50.0%"_s, u"2"_s, 2, 2},
                  {u"B客服"_s, 5, 4, u"80.0%"_s, u"20.5"_s, 1, 2},
                  {u"（未指定）"_s, 2, 1, u"50.0%"_s, u"—"_s, 1, 2},
                  {u"合计"_s, 13, 8, u"61.5%"_s, u"5"_s, 4, 6}});
    QCOMPARE(figures.missingDates, 2);     // 10 and 12
    QCOMPARE(figures.impossibleDates, 2);  // 9 and 11
    QCOMPARE(figures.withoutMonth, 1);     // 10
    // The note quotes the same three counts checked above, in the same order.
    QCOMPARE(statisticsNote(figures),
             u"注：2 位缺少日期，2 位日期不合理（成交早于首次咨询，或日期在今天之后），仍计入咨询和成交客户，"
             u"不计入成交天数；其中 1 位没有首次咨询日期，不计入月份。"_s);
}

void ShopStatisticsTest::monthsAndBuckets() {
    const PreparedStatistics prepared = prepareStatistics(handWorkedShop(), kNow, kFollowUpDays);
    const ShopStatistics figures = computeShopStatistics(prepared, {});
    // false asks for the recent months only; all five months here fit inside the 12 that
    // recentMonthsAndAll shows are kept.
    const StatisticsTable months = monthTable(figures, false);
    QStringList shown;
    // The first four columns are the month name, new customers, traded customers and conversion.
    for (const auto& row : months.rows)
        shown << row[0].text + u' ' + row[1].text + u' ' + row[2].text + u' ' + row[3].text;
    QCOMPARE(shown,
             (QStringList{u"2025年12月 1 1 100.0%"_s, u"2026年1月 4 3 75.0%"_s, u"2026年2月 4 2 50.0%"_s,
                          u"2026年3月 2 1 50.0%"_s, u"2026年4月 1 1 100.0%"_s}));
    // 0 days: 1; 2-3: 2; 4-7: 7; 8-14: 3; over 30: 6.
    QCOMPARE(figures.daysToTrade, (std::array<int, kDayBucketCount>{1, 0, 1, 1, 1, 0, 1}));
}

// Each row gives an optional date range, with an invalid QDate meaning no bound, and a seat index
// into prepared.seats or -1. It then gives the expected seat rows as space-joined texts, the
// months as name, new customers and traded, the seven bucket counts, and the three counts kept
// apart.
void ShopStatisticsTest::filters_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("seat");  // -1: all seats
    QTest::addColumn<QStringList>("seatRows");
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<QList<int>>("buckets");
    QTest::addColumn<QList<int>>("apart");  // missing, impossible, without a month

    // One seat: its row and a total equal to it; every table follows.
    QTest::newRow("seat B") << QDate() << QDate() << 1
                            << QStringList{u"B客服 5 4 80.0% 20.5 1 2"_s, u"合计 5 4 80.0% 20.5 1 2"_s}
                            << QStringList{u"2025年12月 1 1"_s, u"2026年1月 1 1"_s, u"2026年2月 2 1"_s,
                                           u"2026年3月 1 1"_s}
                            << QList<int>{0, 0, 0, 1, 0, 0, 1} << QList<int>{1, 1, 0};
    // January and February: 1-4, 7, 8, 12, 13; the seatless customers fall outside
    // (10 has no date to fall within), and the total's median is (2 + 5) / 2.
    QTest::newRow("two months") << QDate(2026, 1, 1) << QDate(2026, 2, 28) << -1
                                << QStringList{u"A店小二 5 3 60.0% 2 1 2"_s, u"B客服 3 2 66.7% 5 1 2"_s,
                                               u"合计 8 5 62.5% 3.5 2 4"_s}
                                << QStringList{u"2026年1月 4 3"_s, u"2026年2月 4 2"_s}
                                << QList<int>{1, 0, 1, 1, 1, 0, 0} << QList<int>{1, 0, 0};
    // Both ends are included: the 5th of January is customer 1 alone.
    QTest::newRow("one day, one seat")
        << QDate(2026, 1, 5) << QDate(2026, 1, 5) << 0
        << QStringList{u"A店小二 1 1 100.0% 0 0 0"_s, u"合计 1 1 100.0% 0 0 0"_s}
        << QStringList{u"2026年1月 1 1"_s} << QList<int>{1, 0, 0, 0, 0, 0, 0} << QList<int>{0, 0, 0};
    // The seatless: only their total, nothing for days.
    QTest::newRow("no account") << QDate() << QDate() << 2
                                << QStringList{u"（未指定） 2 1 50.0% — 1 2"_s, u"合计 2 1 50.0% — 1 2"_s}
                                << QStringList{u"2026年4月 1 1"_s} << QList<int>{0, 0, 0, 0, 0, 0, 0}
                                << QList<int>{1, 1, 1};
    // A range that holds no customers leaves only the total row. It shows dashes for conversion
    // and median, and there are no months at all.
    QTest::newRow("nobody in range") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << -1
                                     << QStringList{u"合计 0 0 — — 0 0"_s} << QStringList{}
                                     << QList<int>{0, 0, 0, 0, 0, 0, 0} << QList<int>{0, 0, 0};
}

void ShopStatisticsTest::filters() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, seat);
    QFETCH(QStringList, seatRows);
    QFETCH(QStringList, months);
    QFETCH(QList<int>, buckets);
    QFETCH(QList<int>, apart);
    const PreparedStatistics prepared = prepareStatistics(handWorkedShop(), kNow, kFollowUpDays);
    StatisticsFilter filter;
    // A column left unset leaves that filter field at its default, so that side is not bounded.
    if (from.isValid()) filter.from = from;
    if (to.isValid()) filter.to = to;
    // The seat is an index into prepared.seats: 0 is A, 1 is B and 2 is the empty seat.
    if (seat >= 0) filter.seat = seat;
    const ShopStatistics figures = computeShopStatistics(prepared, filter);

    QStringList shownSeats;
    for (const auto& row : seatTable(prepared, figures).rows) {
        QStringList cells;
        for (const StatisticsCell& cell : row) cells << cell.text;
        shownSeats << cells.join(u' ');
    }
    QCOMPARE(shownSeats, seatRows);
    QStringList shownMonthsText;
    // Months are read straight from figures.months, not through monthTable, so all of them are
    // checked, without the recent cut and without the conversion column.
    for (const MonthFigures& m : figures.months)
        shownMonthsText << u"%1 %2 %3"_s.arg(monthDisplayName(m.month)).arg(m.newCustomers).arg(m.traded);
    QCOMPARE(shownMonthsText, months);
    // daysToTrade is a fixed array; it is copied into a QList so it can be compared with the row's
    // buckets.
    QCOMPARE(QList<int>(figures.daysToTrade.begin(), figures.daysToTrade.end()), buckets);
    QCOMPARE((QList<int>{figures.missingDates, figures.impossibleDates, figures.withoutMonth}), apart);
}

void ShopStatisticsTest::medianOfEvenAndOddCounts() {
    struct Case {
        std::vector<qint64> values;
        std::optional<double> median;
    };
    // Worked medians: {10, 0, 4, 1} in order is 0, 1, 4, 10, so (1 + 4) / 2 = 2.5. {5, 5, 5, 40,
    // 0, 5} in order has 5 and 5 at its middle, so 5. An empty list gives no median.
    const Case cases[] = {
        {{}, std::nullopt}, {{7}, 7.0},           {{9, 1}, 5.0},
        {{3, 1, 2}, 2.0},   {{10, 0, 4, 1}, 2.5}, {{5, 5, 5, 40, 0, 5}, 5.0},
    };
    for (const Case& c : cases) {
        // Each case hands medianOf a fresh copy, so the table stays as written whatever medianOf
        // does to its argument.
        std::vector<qint64> values = c.values;
        QCOMPARE(medianOf(values), c.median);
    }
    // Whole medians show with no decimals and others with one. conversionText takes asked first: 1
    // of 3 gives 33.3%, 2 of 3 gives 66.7%, and none asked gives a dash.
    QCOMPARE(medianText(2.5), u"2.5"_s);
    QCOMPARE(medianText(3.0), u"3"_s);
    QCOMPARE(medianText(std::nullopt), u"—"_s);
    QCOMPARE(conversionText(3, 1), u"33.3%"_s);
    QCOMPARE(conversionText(3, 2), u"66.7%"_s);
    QCOMPARE(conversionText(0, 0), u"—"_s);
}

void ShopStatisticsTest::bucketEdges() {
    // Each pair is a day count and its bucket, taken at both edges of each bucket: 0, 1, 2–3, 4–7,
    // 8–14, 15–30 and over 30 map to buckets 0 to 6.
    const std::pair<qint64, int> cases[] = {{0, 0}, {1, 1},  {2, 2},  {3, 2},  {4, 3},  {7, 3},
                                            {8, 4}, {14, 4}, {15, 5}, {30, 5}, {31, 6}, {400, 6}};
    for (const auto& [days, bucket] : cases) QCOMPARE(dayBucketOf(days), bucket);
    // A bucket's name is its day range with an en dash; the last bucket is open-ended.
    QCOMPARE(dayBucketName(2), u"2–3天"_s);
    QCOMPARE(dayBucketName(6), u"30天以上"_s);
}

void ShopStatisticsTest::recentMonthsAndAll() {
    // One customer in each of 14 months, January 2025 to February 2026.
    std::vector<StatisticsCustomer> shop;
    for (int i = 0; i < 14; ++i) {
        // addMonths keeps the day, so each customer falls on the 10th of a different month.
        const QDate day = QDate(2025, 1, 10).addMonths(i);
        shop.push_back(customer(u"A"_s, oleDateOf(day), oleDateOf(day), 0, false));
    }
    const ShopStatistics figures = computeShopStatistics(prepareStatistics(shop, kNow, kFollowUpDays), {});
    QCOMPARE(figures.months.size(), size_t(14));
    // false keeps the 12 latest of the 14 months, dropping January and February 2025, so March
    // 2025 comes first.
    const StatisticsTable recent = monthTable(figures, false);
    QCOMPARE(recent.rows.size(), size_t(12));
    QCOMPARE(recent.rows.front()[0].text, u"2025年3月"_s);
    QCOMPARE(recent.rows.back()[0].text, u"2026年2月"_s);
    // true keeps every month, oldest first.
    const StatisticsTable all = monthTable(figures, true);
    QCOMPARE(all.rows.size(), size_t(14));
    QCOMPARE(all.rows.front()[0].text, u"2025年1月"_s);
}

void ShopStatisticsTest::damagedRowsAreLeftOutAndCounted() {
    std::vector<StatisticsCustomer> shop = handWorkedShop();
    StatisticsCustomer broken =
        customer(u"C只在坏行"_s, at(2026, 1, 1), at(2026, 1, 1), at(2026, 1, 2), true);
    // The same damaged row is pushed twice to show that each copy is counted on its own.
    broken.damaged = true;
    shop.push_back(broken);
    shop.push_back(broken);
    const PreparedStatistics prepared = prepareStatistics(shop, kNow, kFollowUpDays);
    QCOMPARE(prepared.seats.size(), size_t(3));  // the broken rows' seat is not offered
    const ShopStatistics figures = computeShopStatistics(prepared, {});
    // asked stays at the hand-worked 13, so neither broken row reached the counts.
    QCOMPARE(figures.total.asked, 13);
    QCOMPARE(figures.damagedRows, 2);
    // The damaged-row count ends the note.
    QVERIFY(statisticsNote(figures).endsWith(u"2 行数据已损坏，无法完整读出，未计入统计。"_s));
}

void ShopStatisticsTest::noCustomers() {
    const PreparedStatistics prepared = prepareStatistics({}, kNow, kFollowUpDays);
    // With no customers there is no first day, so the range stays invalid.
    QVERIFY(!prepared.earliestFirstDay.isValid());
    const ShopStatistics figures = computeShopStatistics(prepared, {});
    QCOMPARE(seatTable(prepared, figures).rows.size(), size_t(1));  // "合计" alone
    QVERIFY(figures.months.empty());
    // Nothing is missing, impossible or damaged, so the note is empty rather than a note of zeros.
    QVERIFY(statisticsNote(figures).isEmpty());
}

void ShopStatisticsTest::tablesAsText() {
    StatisticsTable table;
    table.title = u"按座席"_s;
    table.header = {u"我们旺旺名"_s, u"咨询客户"_s};
    // Each cell is a text and a value; the cells that are text only carry an empty value.
    table.rows = {{{u"=HYPERLINK(\"x\")"_s, {}}, {u"3"_s, 3}}, {{u"a,b\tc\nd"_s, {}}, {u"1"_s, 1}}};
    // In tab-separated text, a tab or a line break inside a cell becomes a space, so each row
    // stays on one line. A comma and a formula-like text pass through unchanged.
    QCOMPARE(tableAsTabSeparatedText(table), u"我们旺旺名\t咨询客户\n=HYPERLINK(\"x\")\t3\na,b c d\t1\n"_s);
    // Two copies of the same table check the layout between tables: each has a title line and a
    // header, then a blank line, and the note comes last.
    const QByteArray csv = tablesAsCsv({table, table}, u"注：1 位缺少日期"_s);
    // The CSV opens with three fixed bytes, which the comparison below skips before decoding.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // A cell that a spreadsheet would run as a formula stays text; commas,
    // quotes and line breaks are quoted.
    QCOMPARE(QString::fromUtf8(csv.mid(3)),
             u"按座席\r\n我们旺旺名,咨询客户\r\n\"'=HYPERLINK(\"\"x\"\")\",3\r\n\"a,b\tc\nd\",1\r\n\r\n"
             u"按座席\r\n我们旺旺名,咨询客户\r\n\"'=HYPERLINK(\"\"x\"\")\",3\r\n\"a,b\tc\nd\",1\r\n\r\n"
             u"注：1 位缺少日期\r\n"_s);
}

QTEST_GUILESS_MAIN(ShopStatisticsTest)
#include "shop_statistics_test.moc"
