#include "url_encoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool isUnreservedAscii(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '.' ||
           b == '-' || b == '_';
}

void appendEscape(QByteArray& out, unsigned char b) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    out.append('%');
    out.append(kHexDigits[b >> 4]);
    out.append(kHexDigits[b & 0x0F]);
}

// The one single-byte character code page 936 has above ASCII; GB18030 has
// no single byte there, so it is decoded by hand.
constexpr unsigned char kCp936EuroByte = 0x80;

bool isDigitByte(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

QString decodeGb18030(QByteArrayView bytes) {
    if (bytes.isEmpty()) return {};
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// GBK bytes of one character, or empty when code page 936 has no (reversible)
// code for it. The check by decoding back rules out the few code points that
// GBK and GB18030 map differently (the euro sign's A2 E3, old private-use
// codes), so that fromGbk always returns the character we started from.
QByteArray gbkBytesOf(QStringView character) {
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(character);
    if (encoder.hasError() || fromGbk(bytes) != character) return {};
    return bytes;
}

QByteArray gb18030BytesOf(QStringView character) {
    QStringEncoder encoder("GB18030", QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(character);
    if (encoder.hasError()) return QByteArrayLiteral("?");  // a lone surrogate: no character to keep
    return bytes;
}

}  // namespace

QByteArray encodeForWangwangUrl(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() * 3);
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x7F) {
            // A GBK character's lead byte: its trail byte is escaped with it,
            // even when it has the value of a letter or digit.
            appendEscape(out, b);
            if (i + 1 < n) appendEscape(out, static_cast<unsigned char>(bytes[++i]));
        } else if (isUnreservedAscii(b)) {
            out.append(char(b));
        } else {
            appendEscape(out, b);
        }
    }
    return out;
}

QByteArray gbkToUtf8(const QByteArray& gbk) {
    return fromGbk(gbk).toUtf8();
}

QByteArray toGbk(const QString& text) {
    if (text.isEmpty()) return {};
    {
        QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
        QByteArray whole = encoder.encode(text);
        if (!encoder.hasError() && fromGbk(whole) == text) return whole;
    }
    // Some character is not in GBK: go character by character.
    QByteArray out;
    out.reserve(text.size() * 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype length =
            (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView character = QStringView(text).mid(i, length);
        QByteArray bytes = gbkBytesOf(character);
        out.append(bytes.isEmpty() ? gb18030BytesOf(character) : bytes);
        i += length;
    }
    return out;
}

QString fromGbk(const QByteArray& gbk) {
    // Units: ASCII (1 byte), 0x80 (the euro sign of code page 936), a lead
    // byte 81-FE with a trail (2 bytes) or with a digit, lead and digit
    // (the 4-byte GB18030 form). Runs of ordinary units go to the GB18030
    // decoder; the euro byte and a sequence cut off at the end are handled
    // here, so that no byte is silently dropped.
    QString out;
    out.reserve(gbk.size());
    const qsizetype n = gbk.size();
    qsizetype runStart = 0;
    qsizetype i = 0;
    auto flushRun = [&](qsizetype end) {
        out.append(decodeGb18030(QByteArrayView(gbk).sliced(runStart, end - runStart)));
    };
    while (i < n) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        if (b == kCp936EuroByte) {
            flushRun(i);
            out.append(QChar(0x20AC));
            runStart = ++i;
            continue;
        }
        qsizetype unit = 1;
        if (b >= 0x81 && b <= 0xFE) {
            const bool fourByteForm = i + 1 < n && isDigitByte(static_cast<unsigned char>(gbk[i + 1]));
            unit = fourByteForm ? 4 : 2;
        }
        if (i + unit > n) {
            // A character cut off at the end of the bytes.
            flushRun(i);
            out.append(QChar(QChar::ReplacementCharacter));
            runStart = i = n;
            break;
        }
        i += unit;
    }
    if (runStart < n) flushRun(n);
    return out;
}
