/*
 * Draws the statistics window's two Qt Charts from computed figures and picks their colours from a
 * palette. statisticsChartColours is called first. Each draw function then removes the chart's
 * series and axes, restyles it and rebuilds the bars, the rate line and the axes from scratch, so
 * the same QChart can be redrawn on every recount. Contrast is the WCAG relative-luminance ratio.
 * Text is forced to at least 4.5:1 on the face and bars to 3:1. The description functions give the
 * same figures as sentences for the views' accessible descriptions.
 */
#include "statistics_charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QPalette>
#include <QPen>
#include <QStringList>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The sRGB relative luminance: each channel is linearised, then weighted, from 0.0 for black to
// 1.0 for white.
double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Moves `colour` away from `face` (darker on a light face, lighter on a dark
// one) until the two differ by `ratio`, or as far as it goes.
QColor standingOut(QColor colour, QColor face, double ratio) {
    // A face under 0.18 luminance counts as dark, so the colour is lightened; otherwise it is
    // darkened.
    const bool darkFace = luminance(face) < 0.18;
    // Up to 20 steps of 15% each. For the ratio of 3 used here the fallback always meets it: black
    // on a face of luminance 0.18 or more gives at least 0.23/0.05 = 4.6, and white on a darker
    // face gives more than 1.05/0.23 ≈ 4.6.
    for (int step = 0; step < 20 && colourContrast(colour, face) < ratio; ++step)
        colour = darkFace ? colour.lighter(115) : colour.darker(115);
    if (colourContrast(colour, face) < ratio) colour = darkFace ? QColor(Qt::white) : QColor(Qt::black);
    return colour;
}

// removeAllSeries deletes the series along with their bar sets. A removed axis is handed back to
// the caller, so it is deleted here; without the delete, every redraw would leave its axes behind.
void clearChart(QChart& chart) {
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
}

void styleChart(QChart& chart, const StatisticsChartColours& colours) {
    chart.setBackgroundBrush(colours.background);
    chart.setBackgroundPen(Qt::NoPen);
    chart.setBackgroundRoundness(0);
    chart.setPlotAreaBackgroundVisible(false);
    chart.setTitleBrush(colours.text);
    chart.legend()->setLabelColor(colours.text);
    chart.legend()->setAlignment(Qt::AlignBottom);
    chart.setAnimationOptions(QChart::NoAnimation);
}

void styleAxis(QAbstractAxis& axis, const StatisticsChartColours& colours) {
    axis.setLabelsColor(colours.text);
    axis.setTitleBrush(colours.text);
    axis.setLinePenColor(colours.grid);
    axis.setGridLineColor(colours.grid);
}

// A count axis from 0 with whole-number ticks (a step of 1, 2, 5, 10, 20,
// ...) and room above the highest bar for its label.
void setCountRange(QValueAxis& axis, int highest) {
    // The 15% headroom is room for the labels above the tallest bar. The step is the smallest of
    // 1, 2, 5, 10, 20, 50, … that gives at most five intervals. Example: highest 40 gives wanted
    // 46. Steps 1, 2 and 5 give 46, 23 and 9.2 intervals, step 10 gives 4.6, so the range is 0 to
    // ceil(4.6)·10 = 50. Highest 0 gives the range 0 to 1.
    const double wanted = std::max(1.0, highest * 1.15);
    int step = 1;
    for (int scale = 1; wanted / step > 5; scale *= 10) {
        for (int s : {1, 2, 5}) {
            step = s * scale;
            if (wanted / step <= 5) break;
        }
    }
    axis.setRange(0, std::ceil(wanted / step) * step);
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(0);
    axis.setTickInterval(step);
    axis.setLabelFormat(u"%d"_s);
}

// Fill and border share the bar colour; the value labels use the text colour. The set has no owner
// until a series takes it.
QBarSet* barSet(const QString& name, const StatisticsChartColours& colours) {
    auto* set = new QBarSet(name);
    set->setColor(colours.bars);
    set->setBorderColor(colours.bars);
    set->setLabelColor(colours.text);
    return set;
}

}  // namespace

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black and white.
double colourContrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

StatisticsChartColours statisticsChartColours(const QPalette& palette) {
    StatisticsChartColours c;
    c.background = palette.color(QPalette::Base);
    c.text = palette.color(QPalette::Text);
    // Text that falls short of 4.5:1 on the Base face is replaced by white on a dark face or black
    // on a light one.
    if (colourContrast(c.text, c.background) < 4.5)
        c.text = luminance(c.background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    c.grid = palette.color(QPalette::Mid);
    c.bars = standingOut(palette.color(QPalette::Highlight), c.background, 3.0);
    // The line reuses the text colour, so it has at least the text's contrast with the face.
    c.line = c.text;
    return c;
}

void drawMonthChart(QChart& chart, const std::vector<MonthFigures>& months,
                    const StatisticsChartColours& colours) {
    clearChart(chart);
    styleChart(chart, colours);
    chart.setTitle(u"各月新客户与询单转化率"_s);

    QBarSet* customers = barSet(u"新客户"_s, colours);
    auto* rate = new QLineSeries;
    rate->setName(u"询单转化率（%）"_s);
    rate->setPen(QPen(colours.line, 2.5));
    rate->setPointsVisible(true);
    // With more than 12 months the points carry no value labels; the table still holds the rates.
    rate->setPointLabelsVisible(months.size() <= 12);
    rate->setPointLabelsColor(colours.line);
    rate->setPointLabelsFormat(u"@yPoint%"_s);
    rate->setPointLabelsClipping(false);
    QStringList categories;
    int highest = 0;
    for (size_t i = 0; i < months.size(); ++i) {
        const MonthFigures& m = months[i];
        categories << u"%1-%2"_s.arg(m.month.year()).arg(m.month.month(), 2, 10, QChar(u'0'));
        *customers << m.newCustomers;
        highest = std::max(highest, m.newCustomers);
        // The rate is rounded to one decimal, like conversionText. Example: 1 of 3 gives 33.333…,
        // then 333.33 rounded to 333, then 33.3. A month with no new customers plots 0 instead of
        // dividing by zero.
        const double percent = m.newCustomers > 0 ? 100.0 * m.traded / m.newCustomers : 0.0;
        // The x value is the month's index, so point i sits over bar category i on the shared
        // month axis.
        rate->append(double(i), std::round(percent * 10.0) / 10.0);
    }
    auto* bars = new QBarSeries;
    bars->append(customers);
    // The rate's labels take the space above the bars; the table holds the counts.
    chart.addSeries(bars);
    chart.addSeries(rate);

    auto* monthAxis = new QBarCategoryAxis;
    monthAxis->append(categories);
    auto* countAxis = new QValueAxis;
    setCountRange(*countAxis, highest);
    auto* rateAxis = new QValueAxis;
    // A fixed 0–100 range keeps every month on one scale. Five ticks give 0, 25, 50, 75 and 100.
    rateAxis->setRange(0, 100);
    rateAxis->setLabelFormat(u"%d%%"_s);
    rateAxis->setTickCount(5);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(monthAxis), static_cast<QAbstractAxis*>(countAxis),
          static_cast<QAbstractAxis*>(rateAxis)})
        styleAxis(*axis, colours);
    // Only the count axis draws grid lines; a second grid at other heights would not line up with
    // it.
    rateAxis->setGridLineVisible(false);
    chart.addAxis(monthAxis, Qt::AlignBottom);
    chart.addAxis(countAxis, Qt::AlignLeft);
    chart.addAxis(rateAxis, Qt::AlignRight);
    // attachAxis needs the series and the axes already added to the chart. The bars use month and
    // count, the line uses month and rate.
    bars->attachAxis(monthAxis);
    bars->attachAxis(countAxis);
    rate->attachAxis(monthAxis);
    rate->attachAxis(rateAxis);
}

void drawDayChart(QChart& chart, const ShopStatistics& figures, const StatisticsChartColours& colours) {
    clearChart(chart);
    styleChart(chart, colours);
    chart.setTitle(u"从首次咨询到成交的天数"_s);
    QBarSet* traded = barSet(u"成交客户"_s, colours);
    QStringList categories;
    int highest = 0;
    for (int b = 0; b < kDayBucketCount; ++b) {
        categories << dayBucketName(b);
        *traded << figures.daysToTrade[size_t(b)];
        highest = std::max(highest, figures.daysToTrade[size_t(b)]);
    }
    auto* bars = new QBarSeries;
    bars->append(traded);
    // Unlike the month chart, the day chart has no line competing for the space above its bars, so
    // each bar shows its count there.
    bars->setLabelsVisible(true);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart.addSeries(bars);
    auto* bucketAxis = new QBarCategoryAxis;
    bucketAxis->append(categories);
    auto* countAxis = new QValueAxis;
    setCountRange(*countAxis, highest);
    styleAxis(*bucketAxis, colours);
    styleAxis(*countAxis, colours);
    chart.addAxis(bucketAxis, Qt::AlignBottom);
    chart.addAxis(countAxis, Qt::AlignLeft);
    bars->attachAxis(bucketAxis);
    bars->attachAxis(countAxis);
}

QString monthChartDescription(const std::vector<MonthFigures>& months) {
    // Gives a sentence even with no months, so the description is never empty.
    if (months.empty()) return u"没有客户。"_s;
    QStringList parts;
    for (const MonthFigures& m : months)
        parts << u"%1：新客户 %2，成交 %3，转化率 %4"_s.arg(monthDisplayName(m.month))
                     .arg(m.newCustomers)
                     .arg(m.traded)
                     .arg(conversionText(m.newCustomers, m.traded));
    return parts.join(u"；"_s) + u'。';
}

// Lists all seven buckets, including those with zero customers.
QString dayChartDescription(const ShopStatistics& figures) {
    QStringList parts;
    for (int b = 0; b < kDayBucketCount; ++b)
        parts << u"%1：%2 位"_s.arg(dayBucketName(b)).arg(figures.daysToTrade[size_t(b)]);
    return parts.join(u"；"_s) + u'。';
}
