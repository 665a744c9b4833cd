// Reading numbers from texts: the version file, the skin number box and the
// list's id column all go through textToNumber / textToInteger.
#include "text_number.h"

#include <QTest>

#include <cmath>
#include <limits>

// Each test pairs a _data slot, which adds one named row per case, with a slot of the same name
// that QTest runs once per row and that reads the row's columns back with QFETCH.
class TextNumberTest : public QObject {
    Q_OBJECT
private slots:
    void readsLeadingNumber_data();
    void readsLeadingNumber();
    void overflowGivesInfinity();
    void cutsTowardZeroWithinInt32_data();
    void cutsTowardZeroWithinInt32();
};

// Together these rows fix how textToNumber reads: leading blanks and line breaks are skipped,
// full-width digits, space and minus count as their ASCII forms, and reading stops at the first
// character that cannot continue a decimal number ("1,5" → 1, "1 2" → 1). A text with no digits
// gives 0, including "-", ".", "0x10", "inf" and "nan". An exponent marker with no digits after it
// is dropped, so "1e" and "1e+" both read as 1.
void TextNumberTest::readsLeadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0.0;
    QTest::newRow("plain") << QStringLiteral("3.1") << 3.1;
    QTest::newRow("leading blanks") << QStringLiteral(" \t 3.5") << 3.5;
    QTest::newRow("line break after") << QStringLiteral("3.5\r\n") << 3.5;
    QTest::newRow("line break before") << QStringLiteral("\n42") << 42.0;
    QTest::newRow("full-width digits") << QStringLiteral("３.１") << 3.1;
    QTest::newRow("full-width space and minus") << QStringLiteral("　－２５") << -25.0;
    QTest::newRow("plus sign") << QStringLiteral("+7") << 7.0;
    QTest::newRow("negative fraction") << QStringLiteral("-2.5kg") << -2.5;
    QTest::newRow("fraction only") << QStringLiteral(".5") << 0.5;
    QTest::newRow("trailing point") << QStringLiteral("5.") << 5.0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
    QTest::newRow("point alone") << QStringLiteral(".") << 0.0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << 1000.0;
    QTest::newRow("signed exponent") << QStringLiteral("2E-2x") << 0.02;
    QTest::newRow("exponent without digits") << QStringLiteral("1e") << 1.0;
    QTest::newRow("exponent sign without digits") << QStringLiteral("1e+") << 1.0;
    QTest::newRow("leading zeros") << QStringLiteral("08") << 8.0;
    QTest::newRow("comma stops") << QStringLiteral("1,5") << 1.0;
    QTest::newRow("hex is not read") << QStringLiteral("0x10") << 0.0;
    QTest::newRow("inf is not a number") << QStringLiteral("inf") << 0.0;
    QTest::newRow("nan is not a number") << QStringLiteral("nan") << 0.0;
    QTest::newRow("blank inside stops") << QStringLiteral("1 2") << 1.0;
    // A version text must keep its small excess over 3, so a "3.00000005" read back cannot be
    // taken as plain 3.
    QTest::newRow("version with tiny excess") << QStringLiteral("3.00000005") << 3.00000005;
}

void TextNumberTest::readsLeadingNumber() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(textToNumber(text), expected);
}

// Overflow gives signed infinity, and textToInteger turns +infinity into the largest qint32.
// Underflow gives 0. The last two rows show that the digits and the exponent are judged together:
// 0.001e400 is 1e397, still beyond a double, while the tiny mantissa with e-999 comes to 0.
void TextNumberTest::overflowGivesInfinity() {
    QCOMPARE(textToNumber(u"1e999"), std::numeric_limits<double>::infinity());
    QCOMPARE(textToNumber(u"-1e999"), -std::numeric_limits<double>::infinity());
    QCOMPARE(textToInteger(u"1e999"), std::numeric_limits<qint32>::max());
    QCOMPARE(textToNumber(u"1e-999"), 0.0);
    QCOMPARE(textToNumber(u"0.000000000000000000001e-999"), 0.0);
    QCOMPARE(textToNumber(u"0.001e400"), std::numeric_limits<double>::infinity());
}

// textToInteger cuts toward zero (3.9 → 3, -3.9 → -3) and clamps anything outside the qint32 range
// to its nearest end, so 1e20 gives 2147483647 and -1e20 gives -2147483648.
void TextNumberTest::cutsTowardZeroWithinInt32_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected");
    QTest::newRow("positive fraction") << QStringLiteral("3.9") << 3;
    QTest::newRow("negative fraction") << QStringLiteral("-3.9") << -3;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("largest") << QStringLiteral("2147483647") << std::numeric_limits<qint32>::max();
    QTest::newRow("too large") << QStringLiteral("1e20") << std::numeric_limits<qint32>::max();
    QTest::newRow("too small") << QStringLiteral("-1e20") << std::numeric_limits<qint32>::min();
    // Full-width digits, as an id can be typed, read the same as ASCII ones: "１２" → 12.
    QTest::newRow("full-width id") << QStringLiteral("１２") << 12;
}

void TextNumberTest::cutsTowardZeroWithinInt32() {
    QFETCH(QString, text);
    QFETCH(qint32, expected);
    QCOMPARE(textToInteger(text), expected);
}

// No application object is created: these tests only parse text and show no widget.
QTEST_APPLESS_MAIN(TextNumberTest)
#include "text_number_test.moc"
