// Dates as the list, the search and the export write them, and read back.
#include "date_text.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// OLE date number: whole days since the epoch from oleDateOf, plus the time of day as a fraction
// of 86400 seconds. For example, 12:00 adds 43200 / 86400 = 0.5.
double ole(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return oleDateOf(QDate(y, m, d)) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

}  // namespace

class DateTextTest : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void parses_data();
    void parses();
};

void DateTextTest::formats_data() {
    QTest::addColumn<double>("date");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    // In the patterns, %y, %m and %d give year, month and day without leading zeros.
    const QString list = QStringLiteral("%y-%m-%d");
    // 0 is the epoch, 1899-12-30. As the rows below expect, NaN and values far out of range also
    // format as that day.
    QTest::newRow("no value") << 0.0 << list << QStringLiteral("1899-12-30");
    QTest::newRow("no leading zeros") << ole(2014, 1, 5) << list << QStringLiteral("2014-1-5");
    QTest::newRow("two-digit month and day") << ole(2014, 10, 30) << list << QStringLiteral("2014-10-30");
    QTest::newRow("time of day is not shown") << ole(2014, 3, 5, 23, 59, 59) << list << QStringLiteral("2014-3-5");
    // 86399.7 seconds is 0.3 s before midnight, inside the last half second, so it shows as the
    // next day.
    QTest::newRow("last half second rounds up") << ole(2014, 3, 5) + 86399.7 / 86400.0 << list
                                                << QStringLiteral("2014-3-6");
    QTest::newRow("leap day") << ole(2016, 2, 29, 12) << list << QStringLiteral("2016-2-29");
    // -1.25 is one day and six hours before the epoch, and the row expects 1899-12-29.
    QTest::newRow("before the epoch") << -1.25 << list << QStringLiteral("1899-12-29");
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << list
                                   << QStringLiteral("1899-12-30");
    QTest::newRow("far beyond year 9999") << 1e12 << list << QStringLiteral("1899-12-30");
    QTest::newRow("status pattern") << ole(2014, 3, 1) << QStringLiteral("%y年%m月%d日")
                                    << QStringLiteral("2014年3月1日");
    QTest::newRow("file name pattern") << ole(2014, 3, 5) << QStringLiteral("%y%m%d") << QStringLiteral("201435");
    // A % followed by anything but y, m or d, or a % at the end, is copied as it stands.
    QTest::newRow("other characters copied") << ole(2014, 3, 5) << QStringLiteral("100% %x %")
                                             << QStringLiteral("100% %x %");
}

void DateTextTest::formats() {
    QFETCH(double, date);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(formatDate(date, pattern), expected);
}

void DateTextTest::parses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");
    QTest::newRow("list form") << QStringLiteral("2014-3-5") << true << ole(2014, 3, 5);
    QTest::newRow("leading zeros") << QStringLiteral("2014-03-05") << true << ole(2014, 3, 5);
    QTest::newRow("epoch") << QStringLiteral("1899-12-30") << true << 0.0;
    // An impossible day, missing parts, letters, a sign or empty text all give no value.
    QTest::newRow("no such day") << QStringLiteral("2014-2-30") << false << 0.0;
    QTest::newRow("missing day") << QStringLiteral("2014-3") << false << 0.0;
    QTest::newRow("letters") << QStringLiteral("2014-3-x") << false << 0.0;
    QTest::newRow("sign") << QStringLiteral("2014-+3-5") << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
}

void DateTextTest::parses() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    const std::optional<double> date = parseDateText(text);
    QCOMPARE(date.has_value(), valid);
    if (valid) {
        QCOMPARE(*date, expected);
        // Round trip: the parsed number formats back to the same list text as the expected date.
        QCOMPARE(formatDate(*date, u"%y-%m-%d"), formatDate(expected, u"%y-%m-%d"));
    }
}

QTEST_APPLESS_MAIN(DateTextTest)
#include "date_text_test.moc"
