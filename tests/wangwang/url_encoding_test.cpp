// The byte encodings of Wangwang addresses: percent-encoding with GBK pairs,
// GBK to UTF-8, and the GBK/GB18030 bytes of texts.
#include "url_encoding.h"

#include <QTest>

#include <algorithm>
#include <cctype>

using namespace Qt::StringLiterals;

namespace {

QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Accepts only letters, digits, '.', '-', '_' and escapes of exactly two uppercase hex digits. A
// '~' therefore fails, matching the row that expects it escaped.
bool onlyUrlSafeCharacters(const QByteArray& encoded) {
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            const QByteArray digits = encoded.mid(i + 1, 2);
            if (digits.size() != 2 || digits != digits.toUpper() ||
                !std::all_of(digits.begin(), digits.end(), [](char d) { return std::isxdigit(uchar(d)); }))
                return false;
            // Skips the two digits that were just checked, so they are not read again as ordinary
            // characters.
            i += 2;
        } else if (!std::isalnum(uchar(c)) && c != '.' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

class UrlEncodingTest : public QObject {
    Q_OBJECT

private slots:
    void encodesBytes_data();
    void encodesBytes();
    void encodingAlwaysDecodesToTheInput();
    void convertsGbkToUtf8_data();
    void convertsGbkToUtf8();
    void gbkBytesRoundTrip_data();
    void gbkBytesRoundTrip();
};

void UrlEncodingTest::encodesBytes_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("unreserved ASCII") << QByteArray("abc-1.2_Z") << QByteArray("abc-1.2_Z");
    QTest::newRow("space") << QByteArray(" ") << QByteArray("%20");
    QTest::newRow("tilde") << QByteArray("~") << QByteArray("%7E");
    QTest::newRow("line feed, leading zero") << QByteArray("\n") << QByteArray("%0A");
    QTest::newRow("query punctuation") << QByteArray("+/&=%#?") << QByteArray("%2B%2F%26%3D%25%23%3F");
    QTest::newRow("NUL byte") << QByteArray(1, '\0') << QByteArray("%00");
    QTest::newRow("GBK 中") << hex("d6d0") << QByteArray("%D6%D0");
    // The pair closes after its second byte, so the following 'a' is written as it is.
    QTest::newRow("GBK 中 then a") << hex("d6d061") << QByteArray("%D6%D0a");
    QTest::newRow("UTF-8 中: pair, then lone byte") << hex("e4b8ad") << QByteArray("%E4%B8%AD");
    // e4 opens a pair with b8. ad is then escaped as a lone high byte and opens a pair of its own,
    // so the 'a' after it becomes %61.
    QTest::newRow("UTF-8 中 then a: letter paired") << hex("e4b8ad61") << QByteArray("%E4%B8%AD%61");
    QTest::newRow("trail byte with a letter's value") << hex("8141") << QByteArray("%81%41");
    QTest::newRow("trail byte with a digit's value") << hex("8130") << QByteArray("%81%30");
    QTest::newRow("DEL opens a pair") << hex("7f78") << QByteArray("%7F%78");
    // A high byte at the very end has nothing to pair with and is escaped alone.
    QTest::newRow("ends in a lone high byte") << hex("61b0") << QByteArray("a%B0");
    QTest::newRow("two GBK characters") << hex("d6d0cec4") << QByteArray("%D6%D0%CE%C4");
}

void UrlEncodingTest::encodesBytes() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(encodeForWangwangUrl(input), expected);
}

void UrlEncodingTest::encodingAlwaysDecodesToTheInput() {
    // Every one- and two-byte text, and three-byte ones around the pair rule.
    auto check = [](const QByteArray& input) {
        const QByteArray encoded = encodeForWangwangUrl(input);
        // The output must decode back to the input and contain only characters that
        // onlyUrlSafeCharacters allows.
        if (QByteArray::fromPercentEncoding(encoded) != input || !onlyUrlSafeCharacters(encoded)) {
            qWarning("input %s encoded as %s", input.toHex().constData(), encoded.constData());
            return false;
        }
        return true;
    };
    // Checks all 256 single bytes and all 65,536 pairs, each also with a trailing 'A' that may
    // join a pair: 131,328 inputs in all.
    for (int a = 0; a < 256; ++a) {
        QVERIFY(check(QByteArray(1, char(a))));
        for (int b = 0; b < 256; ++b) {
            const QByteArray pair = QByteArray(1, char(a)) + char(b);
            QVERIFY(check(pair));
            QVERIFY(check(pair + 'A'));
        }
    }
}

void UrlEncodingTest::convertsGbkToUtf8_data() {
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QByteArray>("utf8");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("ASCII") << QByteArray("ww_01") << QByteArray("ww_01");
    QTest::newRow("中") << hex("d6d0") << hex("e4b8ad");
    QTest::newRow("mixed") << hex("61d6d0cec462") << QByteArray("a中文b");
    QTest::newRow("code page 936 euro byte") << hex("80") << hex("e282ac");
    QTest::newRow("0x80 as a trail byte") << hex("8180") << hex("e4ba90");
    QTest::newRow("GB18030 four-byte form") << hex("95328236") << hex("f0a08080");
    // A lead byte or four-byte form cut short, and an invalid byte, each become U+FFFD. Any ASCII
    // that follows is kept.
    QTest::newRow("lead byte cut off at the end") << hex("61d6") << hex("61efbfbd");
    QTest::newRow("four-byte form cut off") << hex("81308a") << hex("efbfbd");
    QTest::newRow("invalid byte FF") << hex("ff61") << hex("efbfbd61");
}

void UrlEncodingTest::convertsGbkToUtf8() {
    QFETCH(QByteArray, gbk);
    QFETCH(QByteArray, utf8);
    QCOMPARE(gbkToUtf8(gbk), utf8);
}

void UrlEncodingTest::gbkBytesRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII") << u"abc 123"_s << QByteArray("abc 123");
    QTest::newRow("中文") << u"中文"_s << hex("d6d0cec4");
    QTest::newRow("euro sign: code page 936 byte") << u"€"_s << hex("80");
    // Characters GBK lacks keep their GB18030 form.
    QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U00020000") << hex("95328236");
    QTest::newRow("katakana middle dot") << u"\u30fb"_s << hex("8139a739");
    QTest::newRow("m with acute") << u"\u1e3f"_s << hex("a8bc");
    QTest::newRow("private use code GBK maps elsewhere") << u"\ue7c7"_s << hex("8135f437");
    QTest::newRow("mixed") << (u"买家"_s + QString::fromUcs4(U"\U0001F600") + u"x"_s)
                           << hex("c2f2bcd29439fc3678");
}

void UrlEncodingTest::gbkBytesRoundTrip() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Comparing in spaced hex makes a failure show exactly which bytes differ.
    QCOMPARE(toGbk(text).toHex(' '), bytes.toHex(' '));
    // Each row is checked in both directions, so the bytes must also decode back to the same text.
    QCOMPARE(fromGbk(bytes), text);
}

QTEST_GUILESS_MAIN(UrlEncodingTest)
#include "url_encoding_test.moc"
