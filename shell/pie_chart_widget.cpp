/*
 * Paints a pie chart with a legend and keeps its accessible name and description in step with the
 * items. Items are appended with value 0; selectItem picks which one setCurrentValue changes, and
 * every change goes through changed(), which rebuilds the screen-reader text from legendText and
 * schedules a repaint. paintEvent splits the area: the legend takes 36% of the inner width at the
 * right and the pie the rest, and both read shares from percentages, so the slices and the legend
 * lines agree.
 */
#include "pie_chart_widget.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The three-dimensional pie is the circle squashed to this share of its
// height, standing on a rim this share of its width.
constexpr double kTiltedHeight = 0.55;
constexpr double kRimDepth = 0.09;
// Slices start at twelve o'clock and run clockwise (Qt counts angles in 1/16 degree).
constexpr int kStartAngle = 90 * 16;
constexpr double kLegendWidthShare = 0.36;
constexpr int kMargin = 16;

int spanOf(double share) {
    // The span is negative because Qt counts positive angles anticlockwise; a 25% share gives
    // -1440, a quarter turn clockwise.
    return -int(std::lround(share * 360.0 * 16.0));
}

}  // namespace

PieChartWidget::PieChartWidget(QWidget* parent) : QWidget(parent) {
    setAccessibleName(u"饼图"_s);
}

void PieChartWidget::addItem(const QString& name, const QColor& color) {
    items_.push_back(Item{name, color, 0.0});
    changed();
}

void PieChartWidget::selectItem(int index) {
    // With no items this still sets 0; setCurrentValue then does nothing because it checks for an
    // empty list.
    current_ = index >= 0 && index < int(items_.size()) ? index : 0;
}

void PieChartWidget::setCurrentValue(double value) {
    if (items_.empty()) return;
    // NaN counts as nothing; the comparisons below would let it through.
    const double clean = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, kMaximumValue);
    items_[size_t(current_)].value = clean;
    changed();
}

void PieChartWidget::setThreeDimensional(bool on) {
    threeD_ = on;
    update();
}

void PieChartWidget::setUnit(const QString& unit) {
    unit_ = unit;
    changed();
}

void PieChartWidget::changed() {
    // Screen readers get the legend: the picture alone says nothing to them.
    QStringList lines;
    for (int i = 0; i < int(items_.size()); ++i) lines.append(legendText(i));
    setAccessibleDescription(lines.join(u'\n'));
    // The name too: some screen readers announce only the name of a picture.
    setAccessibleName(lines.isEmpty() ? u"饼图"_s : u"饼图："_s + lines.join(u"；"_s));
    update();
}

std::vector<double> PieChartWidget::percentages() const {
    double sum = 0.0;
    for (const Item& item : items_) sum += item.value;
    std::vector<double> shares;
    // Values 1 and 3 give a sum of 4 and shares of 25 and 75; a zero sum gives zeros instead of
    // dividing by it.
    for (const Item& item : items_) shares.push_back(sum > 0.0 ? item.value * 100.0 / sum : 0.0);
    return shares;
}

QString PieChartWidget::legendText(int index) const {
    if (index < 0 || index >= int(items_.size())) return {};
    const Item& item = items_[size_t(index)];
    return u"%1  %2%3  %4%"_s.arg(item.name, QString::number(item.value, 'f', 0), unit_,
                                  QString::number(percentages()[size_t(index)], 'f', 1));
}

void PieChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a widget 500 wide the inner width is 468: the legend takes 168.48 and the pie 283.52
    // after a gap of one margin.
    const QRectF whole = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const double legendWidth = whole.width() * kLegendWidthShare;
    paintPie(painter,
             QRectF(whole.left(), whole.top(), whole.width() - legendWidth - kMargin, whole.height()));
    paintLegend(painter, QRectF(whole.right() - legendWidth, whole.top(), legendWidth, whole.height()));
}

void PieChartWidget::paintPie(QPainter& painter, const QRectF& area) const {
    const double diameter = std::min(area.width(), area.height());
    if (diameter <= 0) return;
    const double height = threeD_ ? diameter * kTiltedHeight : diameter;
    const double depth = threeD_ ? diameter * kRimDepth : 0.0;
    // The top face and its rim are centred together, so the ellipse is lifted by half the rim
    // depth.
    const QRectF top(area.center().x() - diameter / 2, area.center().y() - (height + depth) / 2, diameter,
                     height);
    const std::vector<double> shares = percentages();
    const bool empty = std::all_of(shares.begin(), shares.end(), [](double s) { return s <= 0.0; });
    const QPen outline(palette().color(QPalette::WindowText), 1);

    if (empty) {
        // Nothing counted: a plain circle (or disc) without slices.
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        if (threeD_) {
            // Only the lower half, from 180 degrees anticlockwise through the bottom, shows as the
            // empty disc's rim edge, joined to the top by the two side lines.
            painter.drawArc(top.translated(0, depth), 180 * 16, 180 * 16);
            painter.drawLine(top.left(), top.center().y(), top.left(), top.center().y() + depth);
            painter.drawLine(top.right(), top.center().y(), top.right(), top.center().y() + depth);
        }
        painter.drawEllipse(top);
        return;
    }

    if (threeD_) {
        // The rim: for every slice, the part of its edge that faces the viewer
        // (the lower half of the ellipse), darker than its top.
        int angle = kStartAngle;
        for (size_t i = 0; i < items_.size(); ++i) {
            const int span = spanOf(shares[i] / 100.0);
            QColor side = items_[i].color.darker(150);
            // Stacks copies of the slice one pixel apart, from depth up to the top face; the top
            // slices drawn afterwards cover everything except the part below the lower edge.
            for (double d = depth; d > 0; d -= 1.0) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(side);
                painter.drawPie(top.translated(0, d), angle, span);
            }
            angle += span;
        }
    }

    int angle = kStartAngle;
    for (size_t i = 0; i < items_.size(); ++i) {
        const int span = spanOf(shares[i] / 100.0);
        painter.setPen(QPen(items_[i].color.darker(120), 1));
        painter.setBrush(items_[i].color);
        // A slice spanning the whole turn is drawn as the full ellipse; zero-span slices are
        // skipped.
        if (span == -360 * 16)
            painter.drawEllipse(top);
        else if (span != 0)
            painter.drawPie(top, angle, span);
        angle += span;
    }
}

void PieChartWidget::paintLegend(QPainter& painter, const QRectF& area) const {
    const QFontMetricsF metrics(font());
    const double line = std::max(metrics.height(), 14.0) + 10.0;
    const double swatch = metrics.height() * 0.8;
    // Centres the block of lines vertically: with a 16-pixel font each line is 26 high, so three
    // items start 39 above the centre.
    double y = area.center().y() - line * double(items_.size()) / 2.0;
    painter.setPen(palette().color(QPalette::WindowText));
    for (size_t i = 0; i < items_.size(); ++i) {
        const QRectF box(area.left(), y + (line - swatch) / 2, swatch, swatch);
        painter.setBrush(items_[i].color);
        painter.drawRect(box);
        painter.drawText(QRectF(box.right() + 8, y, area.width() - swatch - 8, line),
                         Qt::AlignVCenter | Qt::AlignLeft, legendText(int(i)));
        y += line;
    }
}
