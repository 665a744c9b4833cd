// Comma- or TAB-separated text as a sheet: CSV as RFC 4180 has it (a field
// that begins with a double quote runs to the closing quote, line breaks
// included; "" inside it is one quote), and the tab-separated files our
// own ".xls" export writes. The encoding is found from the bytes: UTF-8 with
// or without a byte-order mark, UTF-16 with one, otherwise GB18030 (which
// reads GBK). The separator is the one the first line holds more of. Every
// cell is text.
#pragma once

#include "sheet_table.h"

#include <QByteArray>

SheetTable readTextTable(const QByteArray& bytes, const SheetReadProgress& progress = {});
