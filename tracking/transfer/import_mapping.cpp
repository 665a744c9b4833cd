/*
 * Turns the rows of a read spreadsheet into an import plan. mappingFromHeader picks each field's
 * column from the header titles. planImport walks every row after the header: it cleans the two
 * IDs, reads dates as day numbers counted from 1899-12-30, and sorts each row into a customer to
 * add or a skipped row with its reason. Keys from customerKey, checked against the stored
 * customers and earlier rows of the file, decide duplicates. importReportText turns the plan into
 * the summary the user sees.
 */
#include "import_mapping.h"

#include "account_list.h"
#include "customer_editor.h"
#include "formula_guard.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// Every day number in this file counts days from this date, so 1899-12-31 is day 1.
const QDate kDayZero(1899, 12, 30);

// Drops ASCII and ideographic spaces and case-folds, so "客户 旺旺" and "客户旺旺" match.
QString foldedTitle(QString title) {
    title.remove(u' ');
    title.remove(u'\u3000');
    return title.trimmed().toCaseFolded();
}

const std::array<QStringList, FieldCount>& fieldTitles() {
    static const std::array<QStringList, FieldCount> titles{
        QStringList{u"客户旺旺"_s, u"客户旺旺名"_s, u"旺旺"_s, u"客户旺旺号"_s},
        QStringList{u"我们的旺旺"_s, u"我们旺旺名"_s, u"客服"_s, u"我们的旺旺号"_s},
        QStringList{u"第一次咨询日期"_s, u"咨询日期"_s},
        QStringList{u"最后跟踪日期"_s},
        QStringList{u"成功交易日期"_s, u"交易日期"_s},
        QStringList{u"备注"_s},
    };
    return titles;
}

// The digits of a whole number, else the shortest text that reads back as it.
QString numberText(double value) {
    // Whole numbers under 1e17 are printed as integers, so an ID read as 12345.0 comes back as
    // "12345"; other values use fifteen significant digits.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e17)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17 - 2);
}

std::optional<double> parseDateText(const QString& raw) {
    const QString text = raw.trimmed();
    // Accepts forms such as 2014-3-5, 2014/03/05, 2014年3月5日 and 2014-3-5 14:30:00; the compact
    // pattern takes 20140305.
    static const QRegularExpression pattern(
        uR"(^(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})\s*日?(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"_s);
    static const QRegularExpression compact(uR"(^(\d{4})(\d{2})(\d{2})$)"_s);
    QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) m = compact.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    // The result is days from day zero plus the time as a fraction: 2014-3-5 12:00 gives that
    // day's number plus 0.5.
    double days = double(kDayZero.daysTo(date));
    if (m.lastCapturedIndex() >= 5 && !m.captured(4).isEmpty()) {
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!time.isValid()) return std::nullopt;
        days += time.msecsSinceStartOfDay() / 86'400'000.0;
    }
    return days;
}

// A date cell's day number; nullopt for what is not a date. A plain number
// counts as a day number when it is one a workbook could show as a date.
std::optional<double> cellDate(const SheetCell& cell) {
    switch (cell.kind) {
        case SheetCell::Kind::Date:
            return cell.number;
        case SheetCell::Kind::Number:
            if (cell.number >= 1 && cell.number < 2958466) return cell.number;
            return std::nullopt;
        case SheetCell::Kind::Text:
            return parseDateText(cell.text);
        case SheetCell::Kind::Empty:
            return std::nullopt;
    }
    return std::nullopt;
}

// What the editor removes from an ID (spaces, TABs, blank ends), and every
// other control character, which no ID may hold.
QString cleanedId(const QString& text) {
    QString cleaned = normalizeAccountList(text);
    // Control characters below 0x20 and DEL are dropped after the editor's cleaning.
    cleaned.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return cleaned;
}

QString withCrLfBreaks(QString text) {
    // CR LF is folded first; otherwise its CR would become one break and its LF another, so
    // "a\r\nb" would end up with two.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text.replace(u'\n', u"\r\n"_s);
}

const SheetCell& cellAt(const SheetRow& row, int column) {
    static const SheetCell empty;
    return column >= 0 && size_t(column) < row.cells.size() ? row.cells[size_t(column)] : empty;
}

}  // namespace

QString importFieldTitle(ImportField field) {
    static const std::array<QString, FieldCount> titles{u"客户旺旺"_s,     u"我们的旺旺"_s,   u"第一次咨询日期"_s,
                                                       u"最后跟踪日期"_s, u"成功交易日期"_s, u"备注"_s};
    return titles[size_t(field)];
}

ImportMapping mappingFromHeader(const SheetRow& header) {
    ImportMapping mapping;
    for (int field = 0; field < FieldCount; ++field) {
        // The first matching column wins: the loop stops once the field has a column.
        for (size_t c = 0; c < header.cells.size() && mapping.columns[size_t(field)] < 0; ++c) {
            const QString title = foldedTitle(importCellText(header.cells[c]));
            for (const QString& known : fieldTitles()[size_t(field)])
                if (title == foldedTitle(known)) mapping.columns[size_t(field)] = int(c);
        }
    }
    return mapping;
}

QString importCellText(const SheetCell& cell) {
    switch (cell.kind) {
        case SheetCell::Kind::Text:
            return unguardedCellText(cell.text);
        case SheetCell::Kind::Number:
            return numberText(cell.number);
        case SheetCell::Kind::Date:
            return kDayZero.addDays(qint64(std::floor(cell.number))).toString(u"yyyy-MM-dd"_s);
        case SheetCell::Kind::Empty:
            break;
    }
    return {};
}

qsizetype ImportPlan::duplicates() const {
    return std::count_if(skipped.begin(), skipped.end(),
                         [](const SkippedRow& s) { return s.reason == SkipReason::Duplicate; });
}

QString customerKey(const QString& wang, const QString& wang2) {
    // Case-folded and joined by the 0x1F separator, so ("ab", "c") and ("a", "bc") give different
    // keys.
    return wang.toCaseFolded() + u'\x1f' + wang2.toCaseFolded();
}

ImportPlan planImport(const SheetTable& table, const ImportMapping& mapping,
                      const std::unordered_set<QString>& existing) {
    ImportPlan plan;
    std::unordered_map<QString, int> seen;  // key -> the row that brought it
    // Without a default date, missing first and last dates get day 0, which the list shows as no
    // date.
    const double defaultDay = mapping.defaultDate.isValid() ? double(kDayZero.daysTo(mapping.defaultDate)) : 0.0;
    const auto column = [&](ImportField f) { return mapping.columns[size_t(f)]; };
    for (size_t i = 1; i < table.rows.size(); ++i) {
        const SheetRow& row = table.rows[i];
        auto skip = [&](SkipReason reason, const QString& detail) { plan.skipped.push_back({row.number, reason, detail}); };
        ImportCustomer c;
        c.row = row.number;
        c.wang = cleanedId(importCellText(cellAt(row, column(WangField))));
        const QString account =
            column(Wang2Field) >= 0 ? cleanedId(importCellText(cellAt(row, column(Wang2Field)))) : QString();
        // Our account falls back to the mapping's default when its column is unmapped or the cell
        // is empty.
        c.wang2 = account.isEmpty() ? cleanedId(mapping.defaultAccount) : account;
        // Checks run in order, and a row is skipped for the first one it fails, so it appears once
        // in the report.
        if (c.wang.isEmpty()) {
            skip(SkipReason::EmptyId, u"客户旺旺为空"_s);
            continue;
        }
        if (c.wang.size() > kAccountTextLimit) {
            skip(SkipReason::TooLong, u"客户旺旺超过 %1 个字"_s.arg(kAccountTextLimit));
            continue;
        }
        if (c.wang2.isEmpty()) {
            skip(SkipReason::NoAccount, u"缺少我们的旺旺"_s);
            continue;
        }
        if (c.wang2.size() > kAccountTextLimit) {
            skip(SkipReason::TooLong, u"我们的旺旺超过 %1 个字"_s.arg(kAccountTextLimit));
            continue;
        }
        bool datesRead = true;
        // All three dates are read even after a bad one, but only the first bad date of a row is
        // reported.
        auto date = [&](ImportField field, double fallback, bool* present = nullptr) {
            const SheetCell& cell = cellAt(row, column(field));
            if (present != nullptr) *present = cell.kind != SheetCell::Kind::Empty;
            if (cell.kind == SheetCell::Kind::Empty) return fallback;
            const std::optional<double> day = cellDate(cell);
            if (!day) {
                if (datesRead)
                    skip(SkipReason::BadDate,
                         u"%1无法识别：%2"_s.arg(importFieldTitle(field), importCellText(cell).left(40)));
                datesRead = false;
                return fallback;
            }
            return *day;
        };
        c.time1 = date(FirstDateField, defaultDay);
        c.time2 = date(LastDateField, defaultDay);
        // Any non-empty trade cell marks the customer traded; a missing one leaves day 0.
        c.time3 = date(TradeDateField, 0.0, &c.traded);
        if (!datesRead) continue;
        c.remark = withCrLfBreaks(importCellText(cellAt(row, column(RemarkField))));
        const QString key = customerKey(c.wang, c.wang2);
        // Bad dates are found before duplicates, so a stored customer with an unreadable date is
        // reported as a bad date.
        if (existing.count(key) > 0) {
            skip(SkipReason::Duplicate, u"重复：数据库中已有这位客户"_s);
            continue;
        }
        // The first row with a key keeps it; if rows 4 and 9 share one, row 9 is skipped as the
        // same as row 4.
        const auto [earlier, added] = seen.emplace(key, row.number);
        if (!added) {
            skip(SkipReason::Duplicate, u"重复：与第 %1 行相同"_s.arg(earlier->second));
            continue;
        }
        plan.customers.push_back(std::move(c));
    }
    return plan;
}

QString importReportText(const ImportPlan& plan, qsizetype added) {
    QString text = u"导入完成：新增 %1 个客户，跳过 %2 行"_s.arg(added).arg(plan.skipped.size());
    for (const SkippedRow& s : plan.skipped) text += u"\n第 %1 行：%2"_s.arg(s.row).arg(s.detail);
    return text;
}
