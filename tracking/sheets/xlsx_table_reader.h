// The first sheet of an Excel workbook (.xlsx): the zip is opened with
// libzip, its XML parts read with QXmlStreamReader. Cells come as text
// (shared strings, inline strings, formula results given as strings,
// booleans), numbers, or dates: a number whose cell style has a date format
// (a built-in date format or a format code with day, month or year in it).
// Parts bigger than a sane limit, a zip that is not a workbook or XML that
// does not parse give an error, never a partial table.
#pragma once

#include "sheet_table.h"

#include <QByteArray>

SheetTable readXlsxTable(const QByteArray& fileBytes, const SheetReadProgress& progress = {});
