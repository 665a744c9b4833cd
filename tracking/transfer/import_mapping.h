// What an imported sheet means: which column holds which field (found from
// the header row, changeable in the preview), and the customers its rows
// make. A row is skipped, with its row number and the reason, when its
// customer ID is empty or too long, its account is missing or too long, a
// date cannot be read, or the same customer ID and account are stored
// already or came earlier in the file.
#pragma once

#include "sheet_table.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <unordered_set>
#include <vector>

enum ImportField { WangField, Wang2Field, FirstDateField, LastDateField, TradeDateField, RemarkField, FieldCount };

// "客户旺旺", "我们的旺旺", ... as the preview names the fields.
QString importFieldTitle(ImportField field);

struct ImportMapping {
    std::array<int, FieldCount> columns;  // column index per field, -1 for none
    QString defaultAccount;               // for rows without an account
    QDate defaultDate;                    // for the first and last dates a row lacks
    ImportMapping() { columns.fill(-1); }
};

// Columns found by their titles in `header`: 客户旺旺/客户旺旺名/旺旺,
// 我们的旺旺/我们旺旺名/客服, 第一次咨询日期/咨询日期, 最后跟踪日期,
// 成功交易日期/交易日期, 备注 (spaces and case ignored).
ImportMapping mappingFromHeader(const SheetRow& header);

// The text of a cell as it comes in: a number as its digits (13900000006,
// never 1.39E+10), a date as yyyy-MM-dd, a text with the apostrophe that our
// exports put before formula-like texts taken off again.
QString importCellText(const SheetCell& cell);

struct ImportCustomer {
    int row = 0;  // as a spreadsheet numbers it
    QString wang;
    QString wang2;
    double time1 = 0;
    double time2 = 0;
    double time3 = 0;
    bool traded = false;
    QString remark;  // line breaks as the editor stores them (CR LF)
};

enum class SkipReason { Duplicate, EmptyId, TooLong, BadDate, NoAccount };

struct SkippedRow {
    int row = 0;
    SkipReason reason = SkipReason::EmptyId;
    QString detail;  // the reason in words, for the report
};

struct ImportPlan {
    std::vector<ImportCustomer> customers;
    std::vector<SkippedRow> skipped;
    qsizetype duplicates() const;
};

// "wang" and "wang2" as one key, folded so that IDs that differ only in case
// meet, as the database's comparison has them meet.
QString customerKey(const QString& wang, const QString& wang2);

// The customers of every row after the header (table.rows[0]); `existing`
// holds the keys of the customers stored already.
ImportPlan planImport(const SheetTable& table, const ImportMapping& mapping,
                      const std::unordered_set<QString>& existing);

// The report: the summary line, then one line per skipped row.
QString importReportText(const ImportPlan& plan, qsizetype added);
