// Where the main window's controls above the list stand, by window width.
//
// From kWideLayoutWidth on, the design layout: toolbar, skin box and the tall
// chart button on top, the search bar below them, the list from y 88. A
// narrower window (down to the minimum, half of a 1366-pixel screen) keeps
// the toolbar and the search bar in their rows with narrower boxes, and puts
// the skin box and the chart button on a row of their own under the search
// bar; the list then starts lower. Nothing is cut in either.
#pragma once

#include <QRect>
#include <QSize>

struct MainWindowLayout {
    QRect toolBar;
    QRect skinLabel;
    QRect skinNumberBox;
    QRect chartButton;
    QRect searchLabel;
    QRect fieldCombo;
    QRect fromLabel;
    QRect startDate;
    QRect toLabel;
    QRect endDate;
    QRect searchButton;
    int listTop = 88;
};

// The design layout's chart button ends at 836: narrower windows use the compact one.
inline constexpr int kWideLayoutWidth = 842;
// Every control whole: the toolbar is 648 pixels wide; the list keeps a few rows.
inline constexpr QSize kMainWindowMinimumSize{656, 320};

MainWindowLayout mainWindowLayout(int windowWidth);
