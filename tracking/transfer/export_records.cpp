/*
 * Turns the list's loaded rows into export records, oldest first, reading its date texts back into
 * dates.
 */
#include "export_records.h"

#include "customer_list_model.h"

using namespace Qt::StringLiterals;

namespace {

// The list shows dates as "%y-%m-%d" (2014-3-5); a missing one as the day
// zero, 1899-12-30.
QDate listedDate(const QString& text) {
    const QDate date = QDate::fromString(text, u"yyyy-M-d"_s);
    // Day zero means no date, so it becomes invalid and the CSV writer leaves the cell empty.
    return date == QDate(1899, 12, 30) ? QDate() : date;
}

}  // namespace

QStringList exportHeaderCells(const QString& mode) {
    return {u"序号"_s, u"客户旺旺"_s, u"我们的旺旺"_s, u"第一次咨询日期"_s,
            mode == u"a"_s ? u"最后跟踪日期"_s : u"交易日期"_s, u"备注"_s};
}

std::vector<ExportRecord> exportRecords(const std::vector<CustomerListRow>& rowsNewestFirst) {
    std::vector<ExportRecord> records;
    records.reserve(rowsNewestFirst.size());
    // Counting k down from the end keeps the list's numbers: three rows give records numbered 3,
    // 2, 1.
    for (size_t k = rowsNewestFirst.size(); k-- > 0;) {
        const CustomerListRow& row = rowsNewestFirst[k];
        records.push_back({int(k + 1), row.wang, row.wang2, listedDate(row.firstDate), listedDate(row.lastDate),
                           row.remark});
    }
    return records;
}
