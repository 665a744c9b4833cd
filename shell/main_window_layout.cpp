/*
 * Returns fixed control rectangles for one of two layouts, chosen only by window width: the design
 * layout from 842 pixels, the compact one below that.
 */
#include "main_window_layout.h"

MainWindowLayout mainWindowLayout(int windowWidth) {
    MainWindowLayout l;
    // The toolbar keeps its place in both layouts, so it is set before the width test.
    l.toolBar = QRect(0, 0, 648, 49);
    if (windowWidth >= kWideLayoutWidth) {
        l.skinLabel = QRect(648, 2, 104, 16);
        l.skinNumberBox = QRect(655, 19, 48, 24);
        l.chartButton = QRect(732, 8, 104, 72);
        l.searchLabel = QRect(8, 56, 72, 24);
        l.fieldCombo = QRect(80, 58, 168, 20);
        l.fromLabel = QRect(269, 58, 32, 20);
        l.startDate = QRect(296, 58, 168, 20);
        l.toLabel = QRect(474, 58, 32, 20);
        l.endDate = QRect(498, 58, 144, 20);
        l.searchButton = QRect(657, 56, 64, 24);
        l.listTop = 88;
        return l;
    }
    // The search bar in 640 pixels: the boxes as wide as their longest
    // texts ("第一次咨询日期", "2016年12月30日") need.
    l.searchLabel = QRect(8, 56, 72, 24);
    l.fieldCombo = QRect(80, 58, 132, 20);
    l.fromLabel = QRect(220, 58, 28, 20);
    l.startDate = QRect(248, 58, 140, 20);
    l.toLabel = QRect(396, 58, 20, 20);
    l.endDate = QRect(416, 58, 140, 20);
    l.searchButton = QRect(568, 56, 64, 24);
    l.skinLabel = QRect(8, 92, 104, 16);
    l.skinNumberBox = QRect(112, 88, 48, 24);
    l.chartButton = QRect(172, 88, 72, 24);
    // This is below the skin row (88 to 112), so the list starts 32 pixels lower than in the
    // design layout; a window 800 wide gets 120.
    l.listTop = 120;
    return l;
}
