/*
 * Reads the leading decimal number of a text. Full-width characters are folded to ASCII and
 * leading blanks skipped. leadingNumberLength then measures the longest match, and std::from_chars
 * converts it. convertNumber handles the sign itself; when the value overflows or underflows a
 * double, it decides from the decimal magnitude alone. textToInteger cuts the double toward zero
 * and clamps it to 32 bits.
 */
#include "text_number.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <limits>

QString foldFullWidth(QStringView text) {
    QString folded;
    folded.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // U+FF11, full-width 1, maps to 0xFF11 - 0xFF01 + 0x21 = 0x31, the ASCII '1'.
        if (u >= 0xFF01 && u <= 0xFF5E)
            folded.append(QChar(char16_t(u - 0xFF01 + 0x21)));
        else if (u == 0x3000)
            folded.append(QLatin1Char(' '));
        else
            folded.append(c);
    }
    return folded;
}

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Length of the longest decimal number at the start of `s`, 0 when there is none.
qsizetype leadingNumberLength(QStringView s) {
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    // Digits on either side of the point count together: ".5" and "5." both match with length 2.
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // A sign with no digits after it, or a lone ".", is no number.
    if (digits == 0) return 0;
    // An exponent counts only when at least one digit follows it.
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) ++j;
        const qsizetype expStart = j;
        while (j < s.size() && isDigit(s[j])) ++j;
        // "1e" and "1e+" match only the "1"; "1e+5" matches all 4 characters.
        if (j > expStart) i = j;
    }
    return i;
}

// Converts a number matched by leadingNumberLength. When it lies beyond the
// range of double, its decimal magnitude decides between infinity and zero.
double convertNumber(const QByteArray& number) {
    const bool negative = number.startsWith('-');
    // The sign is skipped before from_chars, which rejects a leading '+', and applied again at the
    // end.
    const char* begin = number.constData() + ((negative || number.startsWith('+')) ? 1 : 0);
    const char* end = number.constData() + number.size();
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) {
        const qsizetype e = number.indexOf('e') >= 0 ? number.indexOf('e') : number.indexOf('E');
        const QByteArray mantissa = e >= 0 ? number.left(e) : number;
        const long long exponent = e >= 0 ? number.mid(e + 1).toLongLong() : 0;
        qsizetype point = mantissa.indexOf('.');
        if (point < 0) point = mantissa.size();
        qsizetype firstDigit = begin - number.constData();
        while (firstDigit < mantissa.size() && (mantissa[firstDigit] == '0' || mantissa[firstDigit] == '.'))
            ++firstDigit;
        // magnitude is the decimal exponent of the first nonzero digit plus one: "1e400" gives 400
        // + 1 = 401, infinity; "0.001e-400" gives -400 + (1 - 4 + 1) = -402, zero.
        const long long magnitude = exponent + (firstDigit < point ? point - firstDigit : point - firstDigit + 1);
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

double textToNumber(QStringView text) {
    const QString folded = foldFullWidth(text);
    QStringView rest(folded);
    qsizetype start = 0;
    while (start < rest.size() && isBlank(rest[start])) ++start;
    rest = rest.mid(start);
    const qsizetype length = leadingNumberLength(rest);
    if (length == 0) return 0.0;
    // from_chars reads the plain ASCII match independently of the C locale.
    return convertNumber(rest.left(length).toLatin1());
}

qint32 textToInteger(QStringView text) {
    const double value = std::trunc(textToNumber(text));
    if (std::isnan(value)) return 0;
    // Infinities and values past the range clamp: "-1e20" gives the smallest qint32, and "3.9"
    // gives 3.
    if (value >= double(std::numeric_limits<qint32>::max())) return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min())) return std::numeric_limits<qint32>::min();
    return qint32(value);
}
