// The export as CSV: UTF-8 with a byte-order mark (so that spreadsheet
// programs see Chinese as Chinese), comma-separated, CR LF line ends, a field
// in double quotes (a quote inside doubled) when it holds a comma, a quote or
// a line break, as RFC 4180 has it. Dates as yyyy-mm-dd, empty when missing;
// remarks with their stored line breaks; a text that would run as a formula
// gets an apostrophe in front (formula_guard.h).
#pragma once

#include "export_records.h"

#include <QByteArray>

#include <optional>

// The whole file; nullopt when `progress` asked to stop.
std::optional<QByteArray> csvExportBytes(const QStringList& header, const std::vector<ExportRecord>& records,
                                         const ExportProgress& progress = {});
