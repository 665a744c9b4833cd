// The two charts of the statistics window, drawn with Qt Charts: new
// customers per month as bars with the conversion rate as a line, and the
// customers per days-to-trade bucket as bars. Their colours come from the
// skin's palette so that they stay legible on dark themes too, and each chart
// also describes its figures as text for screen readers.
#pragma once

#include "shop_statistics.h"

#include <QColor>
#include <QString>

#include <vector>

class QChart;
class QPalette;

struct StatisticsChartColours {
    QColor background;  // the chart's face
    QColor text;        // titles, axis labels, legend, value labels
    QColor grid;
    QColor bars;
    QColor line;
};

// Text on the palette's Base, bars from its Highlight made darker or lighter
// until they stand out from the face (3:1), the line in the text colour.
StatisticsChartColours statisticsChartColours(const QPalette& palette);

// Relative luminance contrast of two colours (1 to 21).
double colourContrast(QColor a, QColor b);

void drawMonthChart(QChart& chart, const std::vector<MonthFigures>& months,
                    const StatisticsChartColours& colours);
void drawDayChart(QChart& chart, const ShopStatistics& figures, const StatisticsChartColours& colours);

// The charts' figures in words: "2026年1月：新客户 3，成交 1，转化率 33.3%；…".
QString monthChartDescription(const std::vector<MonthFigures>& months);
QString dayChartDescription(const ShopStatistics& figures);
