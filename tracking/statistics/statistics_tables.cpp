/*
 * Turns computed figures into tables of shown text, and writes tables out as tab-separated text or
 * CSV. Each cell pairs its text with a sort value, so "42.9%" sorts by its rate and not as text. A
 * cell without a figure sorts as -1, below any real value. Seat rows name their seat through
 * PreparedStatistics::seats, so the figures must come from the same prepared rows.
 */
#include "statistics_tables.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

StatisticsCell numberCell(int value) {
    return {QString::number(value), value};
}

// Conversion sorts by its rate; nobody asked sorts lowest.
StatisticsCell conversionCell(int asked, int traded) {
    // Example: 3 of 7 sorts as 0.4286. Nobody asked sorts as -1, below a real 0% rate.
    return {conversionText(asked, traded), asked > 0 ? double(traded) / asked : -1.0};
}

StatisticsCell medianCell(const std::optional<double>& value) {
    // No median sorts as -1, below a median of 0 days.
    return {medianText(value), value ? *value : -1.0};
}

// A cell a spreadsheet program would take for a formula (a seat named
// "=..." or "+...") gets a leading apostrophe, so it stays text.
QString csvField(QString text) {
    // Any field starting with =, +, - or @ gets the apostrophe, so a seat such as "-5" does too.
    // It is added before quoting, so it stays inside any quotes.
    if (!text.isEmpty() && QStringView(u"=+-@").contains(text.front())) text.prepend(u'\'');
    // Quotes are added only when the field holds a comma, a quote or a line break. Inner quotes
    // are doubled: a"b becomes "a""b".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return text;
}

}  // namespace

StatisticsTable seatTable(const PreparedStatistics& prepared, const ShopStatistics& figures) {
    StatisticsTable table;
    table.title = u"按座席"_s;
    table.header = {u"我们旺旺名"_s,     u"咨询客户"_s, u"成交客户"_s, u"询单转化率"_s,
                    u"成交天数中位数"_s, u"待跟进"_s,   u"近7天跟进"_s};
    auto row = [](const QString& name, const SeatFigures& s) {
        // The name cell sorts by its own text.
        return std::vector<StatisticsCell>{{name, name},
                                           numberCell(s.asked),
                                           numberCell(s.traded),
                                           conversionCell(s.asked, s.traded),
                                           medianCell(s.medianDays),
                                           numberCell(s.due),
                                           numberCell(s.followedUpLast7Days)};
    };
    for (const SeatFigures& s : figures.seats)
        table.rows.push_back(row(seatDisplayName(prepared.seats.at(size_t(s.seat))), s));
    // The total is appended last and flagged, so the window keeps it last under any sort.
    table.rows.push_back(row(u"合计"_s, figures.total));
    table.lastRowIsTotal = true;
    return table;
}

std::vector<MonthFigures> shownMonths(const ShopStatistics& figures, bool allMonths) {
    // months is oldest first, so the tail holds the most recent ones. Example: 20 months with
    // allMonths off give indices 8 to 19.
    const size_t count =
        allMonths ? figures.months.size() : std::min<size_t>(figures.months.size(), kRecentMonths);
    return {figures.months.end() - qsizetype(count), figures.months.end()};
}

StatisticsTable monthTable(const ShopStatistics& figures, bool allMonths) {
    StatisticsTable table;
    table.title = u"按月份"_s;
    table.header = {u"月份"_s, u"新客户"_s, u"已成交"_s, u"询单转化率"_s};
    for (const MonthFigures& m : shownMonths(figures, allMonths))
        table.rows.push_back({{monthDisplayName(m.month), m.month.toJulianDay()},
                              numberCell(m.newCustomers),
                              numberCell(m.traded),
                              conversionCell(m.newCustomers, m.traded)});
    return table;
}

StatisticsTable dayTable(const ShopStatistics& figures) {
    StatisticsTable table;
    table.title = u"成交天数"_s;
    table.header = {u"成交天数"_s, u"成交客户"_s};
    for (int b = 0; b < kDayBucketCount; ++b)
        table.rows.push_back({{dayBucketName(b), b}, numberCell(figures.daysToTrade[size_t(b)])});
    return table;
}

QString tableAsTabSeparatedText(const StatisticsTable& table) {
    QStringList lines;
    QStringList header;
    for (const QString& h : table.header) header << oneLine(h);
    lines << header.join(u'\t');
    for (const auto& row : table.rows) {
        QStringList fields;
        for (const StatisticsCell& cell : row) fields << oneLine(cell.text);
        lines << fields.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

QByteArray tablesAsCsv(const std::vector<StatisticsTable>& tables, const QString& note) {
    QStringList lines;
    auto addLine = [&lines](const QStringList& cells) {
        QStringList fields;
        for (const QString& c : cells) fields << csvField(c);
        lines << fields.join(u',');
    };
    for (const StatisticsTable& table : tables) {
        // A blank line goes before every table but the first.
        if (!lines.isEmpty()) lines << QString();
        addLine({table.title});
        addLine(table.header);
        for (const auto& row : table.rows) {
            QStringList cells;
            for (const StatisticsCell& cell : row) cells << cell.text;
            addLine(cells);
        }
    }
    if (!note.isEmpty()) {
        lines << QString();
        addLine({note});
    }
    // The UTF-8 byte-order mark goes first; every line, the last included, ends in CR LF.
    return QByteArray("\xEF\xBB\xBF") + (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
}
