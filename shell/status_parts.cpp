/*
 * Lays out the status bar's parts by hand. placeParts collects each visible part's preferred and
 * minimum widths, lets fitStatusParts share the bar's width among them, then places the parts left
 * to right and refreshes ElidedLabel tooltips. Layout is redone when the bar resizes or gets a
 * LayoutRequest, and, through the event filter that addPart installs, when a part is shown,
 * hidden, changes font or asks for layout.
 */
#include "status_parts.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <map>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSpacing = 6;
// Keeps the last part off the window's edge (and its resize grip).
constexpr int kMargin = 4;

}  // namespace

std::vector<int> fitStatusParts(int available, const std::vector<StatusPartWidth>& parts) {
    std::vector<int> widths;
    widths.reserve(parts.size());
    // A minimum above the preferred width wins, so no part starts below its minimum.
    for (const StatusPartWidth& p : parts) widths.push_back(std::max(p.minimum, p.preferred));
    int total = std::accumulate(widths.begin(), widths.end(), 0);
    if (total <= available) {
        // What is left goes to the stretching parts, shared evenly.
        const auto stretching =
            std::count_if(parts.begin(), parts.end(), [](const auto& p) { return p.stretch; });
        if (stretching == 0) return widths;
        int left = available - total;
        // Example: 10 spare pixels over three stretching parts gives a share of 3 and one extra
        // pixel, which goes to the first stretching part: 4, 3, 3.
        auto share = int(left / stretching);
        int extra = int(left - share * stretching);
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].stretch) widths[i] += share + (extra-- > 0 ? 1 : 0);
        return widths;
    }
    // Ranks from the lowest: each rank shrinks its parts, evenly, until
    // everything fits or they stand at their minimums.
    std::map<int, std::vector<size_t>> byRank;
    // std::map keeps ranks in ascending order, so the lowest rank gives way first.
    for (size_t i = 0; i < parts.size(); ++i) byRank[parts[i].giveWayRank].push_back(i);
    for (auto& [rank, members] : byRank) {
        while (total > available) {
            std::vector<size_t> shrinking;
            for (size_t i : members)
                if (widths[i] > parts[i].minimum) shrinking.push_back(i);
            if (shrinking.empty()) break;
            const int excess = total - available;
            // Rounds down, but cuts at least one pixel per part so each round makes progress.
            // Example: 7 pixels over two parts cuts 3 and 3, then 1 from the first part in the
            // next round.
            const int each = std::max(1, excess / int(shrinking.size()));
            for (size_t i : shrinking) {
                // The last bound stops cutting once the excess is gone, so later parts of a round
                // may lose nothing.
                const int cut = std::min({each, widths[i] - parts[i].minimum, total - available});
                widths[i] -= cut;
                total -= cut;
            }
        }
        // A higher rank is touched only when this one sits at its minimums and the bar is still
        // too narrow.
        if (total <= available) break;
    }
    return widths;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored horizontally: the bar decides the width, not the text's length.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    // Three ellipsis widths plus the contents margins, at the label's usual height.
    return QSize(fm.horizontalAdvance(u"…"_s) * 3 + m.left() + m.right(), QLabel::minimumSizeHint().height());
}

bool ElidedLabel::isElided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect room = contentsRect();
    // elidedText leaves a fitting text unchanged, so only an overlong one is cut.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(),
                          shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refreshToolTip();
}

void ElidedLabel::refreshToolTip() {
    const QString tip = isElided() ? text() : QString();
    // Set only on a change, so repeated layouts leave an unchanged tooltip alone.
    if (toolTip() != tip) setToolTip(tip);
}

StatusParts::StatusParts(QWidget* parent) : QWidget(parent) {
    setObjectName(u"statusParts"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatusParts::addPart(QWidget* part, int giveWayRank, bool stretch, int position) {
    part->setParent(this);
    part->installEventFilter(this);
    const Part entry{part, giveWayRank, stretch};
    if (position < 0 || size_t(position) >= parts_.size())
        parts_.push_back(entry);
    else
        parts_.insert(parts_.begin() + position, entry);
    placeParts();
    updateGeometry();
}

QSize StatusParts::sizeHint() const {
    int width = 2 * kMargin;
    int height = 0;
    for (const Part& p : parts_) {
        if (p.widget->isHidden()) continue;
        width += p.widget->sizeHint().width() + kSpacing;
        height = std::max(height, p.widget->sizeHint().height());
    }
    return QSize(width, height);
}

QSize StatusParts::minimumSizeHint() const {
    // The window's minimum width decides; the parts then give way.
    return QSize(0, sizeHint().height());
}

void StatusParts::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

bool StatusParts::event(QEvent* event) {
    // A LayoutRequest sent to the bar itself also places the parts again; the base class still
    // handles the event.
    if (event->type() == QEvent::LayoutRequest) placeParts();
    return QWidget::event(event);
}

bool StatusParts::eventFilter(QObject* watched, QEvent* event) {
    // A part shown or hidden, or given a new text or font, asks for room anew.
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
        case QEvent::FontChange:
            placeParts();
            updateGeometry();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void StatusParts::placeParts() {
    std::vector<const Part*> shown;
    std::vector<StatusPartWidth> widths;
    for (const Part& p : parts_) {
        if (p.widget->isHidden()) continue;
        shown.push_back(&p);
        // A missing statusPreferredWidth property reads as 0, leaving the size hint.
        const int preferred =
            std::max(p.widget->sizeHint().width(), p.widget->property("statusPreferredWidth").toInt());
        // FixedRank and above have a minimum equal to their preferred width, so fitStatusParts
        // never cuts them; other parts may shrink to the larger of their minimum size hint and
        // minimum width, but never start above their preferred width.
        const int minimum = p.rank >= FixedRank
                                ? preferred
                                : std::min(preferred, std::max(p.widget->minimumSizeHint().width(),
                                                               p.widget->minimumWidth()));
        widths.push_back({std::max(preferred, p.widget->minimumWidth()), minimum, p.rank, p.stretch});
    }
    // Example: a 500-pixel bar with three visible parts shares 500 − 8 − 12 = 480 pixels.
    const int available = width() - 2 * kMargin - kSpacing * std::max(0, int(shown.size()) - 1);
    const std::vector<int> fitted = fitStatusParts(available, widths);
    int x = kMargin;
    for (size_t i = 0; i < shown.size(); ++i) {
        QWidget* w = shown[i]->widget;
        // At least one pixel tall, no taller than the bar, centred vertically.
        const int h = std::min(height(), std::max(w->sizeHint().height(), 1));
        w->setGeometry(x, (height() - h) / 2, fitted[i], h);
        // Refreshed here too, since a new text that keeps the width brings no resize event.
        if (auto* label = qobject_cast<ElidedLabel*>(w)) label->refreshToolTip();
        x += fitted[i] + kSpacing;
    }
}
