/*
 * Carries out the main window's toolbar, menu and mouse commands as free functions: each reads or
 * changes AppState, then acts on the window's controls through its accessors. The view switches
 * set state.viewFilter before reloadCustomerList so that the reload lists the new view, and the
 * menu functions set the trade items before popping up the shared context menu.
 */
#include "main_window_commands.h"

#include "addresses.h"
#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "web_page.h"

#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

// Menus open a little off the pointer so that the first item is not chosen by
// the release of the button that opened them.
constexpr QPoint kMenuOffset{3, 3};

void refillFieldCombo(MainWindow& window, const QString& lastDateItem) {
    QComboBox& combo = window.fieldCombo();
    // Both items are replaced on every view switch; index 1 then picks the view's own last-date
    // column as the search field.
    combo.clear();
    combo.addItem(u"第一次咨询日期"_s);
    combo.addItem(lastDateItem);
    combo.setCurrentIndex(1);
}

}  // namespace

void beginToolbarCommand(AppState& state) {
    // Only the date range goes; the view filter stays, so the next reload still lists the current
    // view.
    state.rangeFilter.clear();
}

void switchToUntradedView(AppState& state, MainWindow& window) {
    state.viewFilter = untradedViewFilter();
    refillFieldCombo(window, CustomerListModel::untradedLastDateTitle());
    reloadCustomerList(state, window.mainList());
    window.setStatusText(0, u"未成交，正在跟踪的所有客户。"_s);
}

void switchToTradedView(AppState& state, MainWindow& window) {
    state.viewFilter = tradedViewFilter();
    refillFieldCombo(window, CustomerListModel::tradedLastDateTitle());
    reloadCustomerList(state, window.mainList());
    window.setStatusText(0, u"已成交，所有继续维护的老客户！"_s);
}

void showContextMenuFromToolbar(AppState& state, MainWindow& window, QPoint globalPos) {
    // An id below 1 means no usable customer is selected: take the top row.
    if (selectedCustomerId(window.mainList()) < 1 && window.customerListModel().rowCount() > 0)
        window.customerListView().selectRow(0);
    window.showTradeItemsFor(isUntradedView(state));
    window.contextMenu().popup(globalPos + kMenuOffset);
}

void showContextMenuOnList(AppState& state, MainWindow& window, QPoint viewportPos) {
    QTableView& list = window.customerListView();
    const QModelIndex index = list.indexAt(viewportPos);
    // Selecting first makes selectedCustomerId read the row under the pointer; a click below the
    // last row selects nothing and opens no menu.
    if (index.isValid()) list.selectRow(index.row());
    if (!index.isValid() || selectedCustomerId(window.mainList()) <= 0) return;
    window.showTradeItemsFor(isUntradedView(state));
    window.contextMenu().popup(list.viewport()->mapToGlobal(viewportPos) + kMenuOffset);
}

void showMoreMenuOnWindow(MainWindow& window, QPoint globalPos) {
    window.moreMenu().popup(globalPos + kMenuOffset);
}

void openMakerHomePage(QWidget* parent) {
    openWebPage(parent, makerHomePageAddress());
}

void openMakerGroupPage(QWidget* parent) {
    openWebPage(parent, makerGroupPageAddress());
}

void quitProgram() {
    // The call returns to its caller; the event loop then stops and its exec returns 0.
    QCoreApplication::exit(0);
}
