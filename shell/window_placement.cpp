/*
 * Computes where the main window goes and keeps its geometry in a per-user INI file.
 * placeMainWindow starts from the design rectangle on the primary screen and switches to the
 * remembered rectangle when enough of it shows on some screen. It then fits the size to that
 * screen and clamps the position so the frame stays inside it. rememberedMainWindow and
 * rememberMainWindow read and write the same two keys.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QSettings>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

int visibleArea(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : both.width() * both.height();
}

bool showsEnoughOf(const QRect& frame, const QRect& screen) {
    const QRect both = frame.intersected(screen);
    return both.width() >= std::min(frame.width(), kVisiblePartOfRememberedWindow.width()) &&
           both.height() >= std::min(frame.height(), kVisiblePartOfRememberedWindow.height());
}

// First coordinate from `low` at which [x, x + length) lies within [low,
// high); the low end wins when the length does not fit.
int clampInto(int x, int length, int low, int high) {
    return std::max(low, std::min(x, high - length));
}

QSettings userSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, u"qilu"_s, u"qilu"_s);
}

}  // namespace

QRect placeMainWindow(const WindowPlacementRequest& r) {
    // Without screens the design rectangle is returned unplaced.
    if (r.screens.isEmpty()) return QRect(r.designOffset, r.designSize);
    // An out-of-range primary index is clamped to a real screen.
    const int primary = std::clamp(r.primary, 0, int(r.screens.size()) - 1);
    QRect screen = r.screens[primary];
    // The design offset places the frame's corner, as moving a window does.
    QRect wanted(screen.topLeft() + r.designOffset + QPoint(r.frame.left(), r.frame.top()), r.designSize);
    if (r.remembered && r.remembered->isValid()) {
        const QRect frame = r.remembered->marginsAdded(r.frame);
        int best = -1;
        int bestArea = 0;
        for (int i = 0; i < r.screens.size(); ++i) {
            const int area = visibleArea(frame, r.screens[i]);
            // Of the screens that show enough of the framed rectangle, the one showing most area
            // wins; if none qualifies, the design place stays.
            if (area > bestArea && showsEnoughOf(frame, r.screens[i])) {
                best = i;
                bestArea = area;
            }
        }
        if (best >= 0) {
            screen = r.screens[best];
            wanted = *r.remembered;
        }
    }
    const QSize room(screen.width() - r.frame.left() - r.frame.right(),
                     screen.height() - r.frame.top() - r.frame.bottom());
    // The minimum size wins over the screen's room when they conflict.
    const QSize size = wanted.size().boundedTo(room).expandedTo(r.minimumSize);
    // QRect::right() is one less than the edge, hence the +1. Example: a 1920-wide screen at 0,
    // frames of 8, width 1000, wanted x 1500: 1920 − 1008 = 912, so x becomes 912.
    const int x = clampInto(wanted.x(), size.width() + r.frame.right(), screen.left() + r.frame.left(),
                            screen.right() + 1);
    const int y = clampInto(wanted.y(), size.height() + r.frame.bottom(), screen.top() + r.frame.top(),
                            screen.bottom() + 1);
    return QRect(QPoint(x, y), size);
}

std::optional<RememberedWindow> rememberedMainWindow() {
    QSettings settings = userSettings();
    const QRect geometry = settings.value(u"mainWindow/geometry"_s).toRect();
    // A missing key reads as an invalid QRect, meaning nothing was remembered.
    if (!geometry.isValid()) return std::nullopt;
    return RememberedWindow{geometry, settings.value(u"mainWindow/maximized"_s).toBool()};
}

void rememberMainWindow(const QWidget& window) {
    QSettings settings = userSettings();
    // The normal geometry, also of a maximised or minimised window: that is
    // the place it comes back to.
    settings.setValue(u"mainWindow/geometry"_s, window.normalGeometry());
    settings.setValue(u"mainWindow/maximized"_s, window.isMaximized());
}

QMargins expectedWindowFrame() {
    if (QGuiApplication::platformName() == u"offscreen"_s || QGuiApplication::platformName() == u"minimal"_s)
        return {};
    return QMargins(8, 31, 8, 8);
}
