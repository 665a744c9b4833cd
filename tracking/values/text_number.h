// Reading a number from the start of a text, the way every box and the
// version file are read: full-width ASCII characters and the full-width space
// count as their ASCII forms, leading blanks are skipped, and the longest
// leading decimal number (sign, digits, fraction, exponent) is taken. A text
// that does not begin with a number gives 0.
#pragma once

#include <QString>
#include <QStringView>

// Full-width ASCII (U+FF01..U+FF5E) and the ideographic space become ASCII.
QString foldFullWidth(QStringView text);

// The leading number as a double. An exponent beyond the range of double
// gives an infinity of the number's sign (or 0 for a tiny one).
double textToNumber(QStringView text);

// textToNumber cut toward zero, kept within the 32-bit signed range.
qint32 textToInteger(QStringView text);
