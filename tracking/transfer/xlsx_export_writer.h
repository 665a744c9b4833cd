// The export as an Excel workbook, made with libxlsxwriter: one sheet, the
// header row bold and frozen, the running number as a number, the IDs and
// remarks as text cells (shown as text even when edited, so an ID of digits
// stays text and a remark "=1+1" is never a formula), the two dates as date
// cells shown yyyy-mm-dd (a missing date an empty cell), remarks wrapped with
// their line breaks, column widths that fit the texts.
//
// Text cells need no apostrophe in front: a workbook stores them as strings,
// which no spreadsheet evaluates, and their Text format keeps an edited cell
// a string too; an apostrophe would only become part of the text.
#pragma once

#include "export_records.h"

#include <QByteArray>

#include <optional>

// The whole file; nullopt when `progress` asked to stop or the library failed.
// A remark longer than a cell can hold (32,767 characters) keeps its first
// 32,767 characters; the running numbers of such customers go to `cutRemarks`.
std::optional<QByteArray> xlsxExportBytes(const QString& sheetName, const QStringList& header,
                                          const std::vector<ExportRecord>& records,
                                          const ExportProgress& progress = {},
                                          std::vector<int>* cutRemarks = nullptr);
