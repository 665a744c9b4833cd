// The statistics as tables of text: what the window shows, what "复制" puts
// on the clipboard (tab-separated) and what "导出…" writes (CSV). Each cell
// carries the number it sorts by.
#pragma once

#include "shop_statistics.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

struct StatisticsCell {
    QString text;
    QVariant sortValue;  // a number, or the text itself
};

struct StatisticsTable {
    QString title;
    QStringList header;
    std::vector<std::vector<StatisticsCell>> rows;
    bool lastRowIsTotal = false;  // "合计": stays last whatever the order
};

// "我们旺旺名", "咨询客户", "成交客户", "询单转化率", "成交天数中位数", "待跟进",
// "近7天跟进"; a row per seat, then "合计".
StatisticsTable seatTable(const PreparedStatistics& prepared, const ShopStatistics& figures);
// "月份", "新客户", "已成交", "询单转化率": the 12 most recent months that hold
// customers, or every month; oldest first.
inline constexpr int kRecentMonths = 12;
StatisticsTable monthTable(const ShopStatistics& figures, bool allMonths);
// "成交天数", "成交客户": one row per bucket.
StatisticsTable dayTable(const ShopStatistics& figures);

// The months monthTable shows.
std::vector<MonthFigures> shownMonths(const ShopStatistics& figures, bool allMonths);

// Header and rows, fields joined by TAB, lines by LF. TABs and line breaks
// inside a cell become spaces so that every cell stays one.
QString tableAsTabSeparatedText(const StatisticsTable& table);

// The tables one after another, each under its title, a blank line between,
// the note last: UTF-8 with a byte-order mark (spreadsheet programs then read
// the Chinese right), CR LF, fields quoted where needed.
QByteArray tablesAsCsv(const std::vector<StatisticsTable>& tables, const QString& note);
