// The rows of a spreadsheet export as cells: what the list load gathered,
// oldest customer first, each with the running number the list gave it, the
// two dates as days. The workbook and CSV writers work from these; the
// tab-separated export keeps its own text rows (spreadsheet_export.h).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct CustomerListRow;

struct ExportRecord {
    int number = 0;
    QString wang;
    QString wang2;
    QDate firstDate;  // invalid when the customer has none
    QDate lastDate;   // the view's date: last follow-up ("a") or trade ("b")
    QString remark;
};

// The six column titles of the mode ("a": "最后跟踪日期", else "交易日期").
QStringList exportHeaderCells(const QString& mode);

// `rowsNewestFirst` as the list holds them (row i numbered i + 1), reversed.
std::vector<ExportRecord> exportRecords(const std::vector<CustomerListRow>& rowsNewestFirst);

// Asked now and then while a large file is made, with the rows done so far;
// false stops the writer, which then gives no file.
using ExportProgress = std::function<bool(qsizetype done)>;
