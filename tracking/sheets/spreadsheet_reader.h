// Opens a file for the import by what it holds, not by its name: a zip is
// an Excel workbook (.xlsx), a compound document an Excel 97-2003 workbook
// (.xls), anything else comma- or tab-separated text (which is also what our
// own ".xls" export writes).
#pragma once

#include "sheet_table.h"

#include <QString>

SheetTable readSpreadsheet(const QString& path, const SheetReadProgress& progress = {});
