// Whether text stands out from what is drawn behind it, as the GUI tests of
// the skins check it: the accessibility guidelines' contrast ratio between a
// text colour and the colour that covers most of a widget as shown.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace guitest {

inline constexpr double kMinimumContrast = 4.5;

// Relative luminance and contrast ratio as the accessibility guidelines define them.
inline double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour that covers most of a widget as the window shows it (children
// that draw no background of their own show their parent's): its background.
inline QColor backgroundAsShown(QWidget& window, QWidget& widget) {
    const QImage image = window.grab().toImage();
    const QRect area = QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()).intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) std::tie(best, most) = std::make_pair(it.key(), it.value());
    return QColor(best);
}

}  // namespace guitest
