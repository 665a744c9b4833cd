// Byte encodings that Wangwang addresses need. Pure functions, no state.
#pragma once

#include <QByteArray>
#include <QString>

// Percent-encodes bytes for a query value: 0-9 a-z A-Z . - _ stay, a byte of
// 0x7F or more opens a pair whose two bytes are both escaped, every other byte
// is escaped; escapes are "%" and two upper-case hex digits.
QByteArray encodeForWangwangUrl(const QByteArray& bytes);

// Re-encodes GBK bytes as UTF-8 (no BOM, no terminator).
QByteArray gbkToUtf8(const QByteArray& gbk);

// The GBK (code page 936) bytes of a text; a character GBK lacks is written in
// its GB18030 form, so nothing is lost.
QByteArray toGbk(const QString& text);
// Decodes GBK (GB18030-compatible) bytes.
QString fromGbk(const QByteArray& gbk);
