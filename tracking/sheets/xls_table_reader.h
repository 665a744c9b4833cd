// The first sheet of an Excel 97-2003 workbook (.xls, a compound document
// holding BIFF records), read with libfreexl. Numbers stay numbers; cells
// the library marks as dates (by their date formats) come as dates; texts
// arrive in UTF-8 whatever code page the file used.
#pragma once

#include "sheet_table.h"

#include <QString>

SheetTable readXlsTable(const QString& path, const SheetReadProgress& progress = {});
