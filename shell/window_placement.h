// Where the main window opens: inside the available area of a screen (the
// part the task bar and panels leave), shrunk to fit when the screen is
// smaller than the window, at the size and place it had when it was last
// closed when that place still lies on a screen.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

struct WindowPlacementRequest {
    // Available areas of the screens, in logical pixels (the scale factor
    // already applied), and which of them is the primary one.
    QList<QRect> screens;
    int primary = 0;
    // The last closed window's inner geometry, if one was kept.
    std::optional<QRect> remembered;
    QSize designSize;     // inner size on a first start
    QPoint designOffset;  // of the frame, from the top-left corner of the screen
    QSize minimumSize;    // the window never gets smaller than this
    QMargins frame;       // title bar and borders around the inner area
};

// A remembered place counts only when at least this much of its frame lies
// on one screen: enough to grab the title bar and move it back.
inline constexpr QSize kVisiblePartOfRememberedWindow{96, 32};

// The inner geometry (QWidget::geometry) for the window: on the screen that
// holds most of the remembered window, or on the primary screen at the
// design offset; no larger than that screen's available area allows with the
// frame, no smaller than minimumSize, and moved so that its frame lies on the
// screen (top-left corner first where the screen is smaller than the
// minimum). Without any screen the design geometry comes back unchanged.
QRect placeMainWindow(const WindowPlacementRequest& request);

// The window's inner geometry and maximised state kept per user between
// starts (a QSettings "qilu" file in the user's configuration folder).
struct RememberedWindow {
    QRect geometry;
    bool maximized = false;
};
std::optional<RememberedWindow> rememberedMainWindow();
void rememberMainWindow(const QWidget& window);

// Title bar and borders the desktop adds around a window before it is shown
// (none on a screen-less platform); an estimate, corrected by the desktop.
QMargins expectedWindowFrame();
