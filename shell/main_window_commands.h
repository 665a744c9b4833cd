// What the main window's toolbar buttons, menus and mouse actions do. Plain
// functions over AppState and the window; the window only wires them up.
#pragma once

#include <QPoint>

struct AppState;
class MainWindow;
class QWidget;

// Every toolbar command first drops the date range of a search: the next
// reload, whoever makes it, lists the whole view.
void beginToolbarCommand(AppState& state);

// "未成交跟踪" and "已成交客户": set the view, refill the field box, reload the
// list and name the view in status bar part 0.
void switchToUntradedView(AppState& state, MainWindow& window);
void switchToTradedView(AppState& state, MainWindow& window);

// "更多选项": selects the top row when no customer is selected, sets the trade
// items for the view and opens the context menu at `globalPos` (3 pixels right
// of and below the pointer). The menu opens even over an empty list.
void showContextMenuFromToolbar(AppState& state, MainWindow& window, QPoint globalPos);

// Right click on the list at `viewportPos`: opens the context menu only over a
// row whose customer id is positive; a click on a row selects it first.
void showContextMenuOnList(AppState& state, MainWindow& window, QPoint viewportPos);

// Right button pressed on the window's own area: the "更多功能" menu, 3 pixels
// right of and below the pointer.
void showMoreMenuOnWindow(MainWindow& window, QPoint globalPos);

// "官方网站" and "加入官方群": the maker's pages in the default browser; a
// desktop without one gets a box with the address.
void openMakerHomePage(QWidget* parent);
void openMakerGroupPage(QWidget* parent);
void quitProgram();         // "关闭软件": ends the process with exit code 0
