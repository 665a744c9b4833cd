// The main window driven as the user drives it: its controls and texts, the
// view buttons, the two menus and their item rules, the tray icon, the resize
// rule and what assistive technology sees. Starts from a copy of
// tbcust-small.db with the presence service unreachable.
#include "gui_test_environment.h"

#include "addresses.h"
#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "skin_number_box.h"
#include "startup.h"
#include "tray.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHash>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Fixture database that every case starts from. initTestCase skips the whole class when the
// fixture is absent, and init installs a fresh copy before each case, so no case sees another's
// changes.
const QString kFixture = u"tbcust-small.db"_s;

}  // namespace

// Qt Test runs each private slot as one case, with init before and cleanup after it. A slot ending
// in _data feeds table rows to the slot of the same name, which runs once per row.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsStandAtTheirPlaces_data();
    void controlsStandAtTheirPlaces();
    void toolbarShowsEveryButtonWithTextAndPicture();
    void viewButtonsSwitchListFieldBoxAndStatus();
    void refreshKeepsStatusAndFieldBox();
    void everyToolbarButtonDropsTheDateRange();
    void contextMenuTradeItemsFollowTheView();
    void moreOptionsSelectsTopRowWhenNothingIsSelected();
    void moreOptionsOpensOverAnEmptyList();
    void rightClickOnListNeedsARow();
    void rightPressOnWindowAreaOpensMoreMenu();
    void makerPagesOpenInTheBrowser();
    void trayClicksToggleTheWindow();
    void trayRightClickOpensMoreMenu();
    void resizeRuleFitsListAndRemarkColumn_data();
    void resizeRuleFitsListAndRemarkColumn();
    void minimisedWindowKeepsItsList();
    void assistiveTechnologySeesVisibleTexts();
    void offlineStatusIsSpokenAndIdColumnIsHidden();
    void keyboardReachesEveryControl();
    void standardTextsAreChinese();
    void pageThatCannotOpenShowsItsAddress();
    void rendersScreenshot();

private:
    // Looks the action up by object name anywhere under the window; the result is null when no
    // child has that name.
    QAction* action(const char* name) const;
    // Fires a toolbar action as a click would, after checking that it exists and is enabled. A
    // failed check returns from this helper only, but the case is already marked failed.
    void triggerToolbar(const char* name);
    QMenu* openPopup() const;

    guitest::TestEnvironment* env_ = &guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

QAction* MainWindowTest::action(const char* name) const {
    return window_->findChild<QAction*>(QString::fromLatin1(name));
}

void MainWindowTest::triggerToolbar(const char* name) {
    QAction* a = action(name);
    QVERIFY2(a, name);
    QVERIFY2(a->isEnabled(), name);
    a->trigger();
}

// Reports whichever of the window's two popup menus is shown, checking the context menu first;
// null when neither is open.
QMenu* MainWindowTest::openPopup() const {
    for (QMenu* menu : {&window_->contextMenu(), &window_->moreMenu()})
        if (menu->isVisible()) return menu;
    return nullptr;
}

void MainWindowTest::initTestCase() {
    // A skip in initTestCase skips every case of the class, so no case runs without its fixture.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to start from");
}

// Each case gets a reset environment, a fresh fixture copy and a new window run through the
// program's own startup sequence. Waiting for exposure makes the geometry, focus and visibility
// checks below meaningful.
void MainWindowTest::init() {
    env_->startCase();
    QVERIFY(env_->installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Popups that a case left open are hidden before the window is destroyed.
void MainWindowTest::cleanup() {
    window_->contextMenu().hide();
    window_->moreMenu().hide();
    window_.reset();
}

// Each row names a widget, its geometry in its parent at the design size, and its expected text.
// The text is checked only for labels, push buttons, combo boxes and skin number boxes; for other
// widgets the empty text is ignored.
void MainWindowTest::controlsStandAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::newRow("toolbar") << u"mainToolBar"_s << QRect(0, 0, 648, 49) << QString();
    QTest::newRow("skin label") << u"skinLabel"_s << QRect(648, 2, 104, 16) << u"皮肤模板选择："_s;
    QTest::newRow("skin box") << u"skinNumberBox"_s << QRect(655, 19, 48, 24) << u"2"_s;
    QTest::newRow("chart button") << u"chartButton"_s << QRect(732, 8, 104, 72) << u"图表"_s;
    QTest::newRow("search label") << u"searchLabel"_s << QRect(8, 56, 72, 24) << u"高级搜索："_s;
    QTest::newRow("field box") << u"fieldCombo"_s << QRect(80, 58, 168, 20) << u"第一次咨询日期"_s;
    QTest::newRow("from label") << u"fromLabel"_s << QRect(269, 58, 32, 20) << u"从："_s;
    QTest::newRow("start date") << u"startDateEdit"_s << QRect(296, 58, 168, 20) << QString();
    QTest::newRow("to label") << u"toLabel"_s << QRect(474, 58, 32, 20) << u"到"_s;
    QTest::newRow("end date") << u"endDateEdit"_s << QRect(498, 58, 144, 20) << QString();
    QTest::newRow("search button") << u"searchButton"_s << QRect(657, 56, 64, 24) << u"搜索"_s;
    QTest::newRow("list") << u"customerListView"_s << QRect(0, 88, 854, 464) << QString();
}

void MainWindowTest::controlsStandAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY(widget);
    // Geometry is compared for every row, whatever kind of widget it is.
    QCOMPARE(widget->geometry(), place);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) QCOMPARE(combo->currentText(), text);
    if (auto* box = qobject_cast<SkinNumberBox*>(widget)) QCOMPARE(box->text(), text);
}

// The expected texts follow the toolbar's action order, with an empty string standing where each
// separator is.
void MainWindowTest::toolbarShowsEveryButtonWithTextAndPicture() {
    const QStringList expected = {u"添加新客户"_s, u"我们的旺旺"_s, QString(), u"未成交跟踪"_s, u"已成交客户"_s,
                                  QString(),      u"刷新状态"_s,   u"导出文档"_s, u"更多选项"_s, QString(),
                                  u"官方网站"_s};
    QStringList texts;
    for (QAction* a : window_->toolBar().actions()) {
        if (a->isSeparator()) {
            texts.append(QString());
            continue;
        }
        QWidget* button = window_->toolBar().widgetForAction(a);
        auto* toolButton = qobject_cast<QToolButton*>(button);
        QVERIFY(toolButton);
        texts.append(toolButton->text());
        QCOMPARE(toolButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(toolButton->iconSize(), QSize(24, 24));
        QVERIFY2(!toolButton->icon().isNull(), qPrintable(toolButton->text()));
        // Every button fits: none is pushed into the toolbar's overflow menu.
        QVERIFY2(toolButton->isVisible(), qPrintable(toolButton->text()));
        // A button's geometry is relative to the toolbar, so the toolbar's own rect must hold it
        // whole.
        QVERIFY(window_->toolBar().rect().contains(toolButton->geometry()));
    }
    QCOMPARE(texts, expected);
    // "更多选项" draws a drop-down arrow but has no menu of its own.
    auto* more = window_->findChild<QToolButton*>(u"moreOptionsButton"_s);
    QVERIFY(more);
    QVERIFY(!more->menu());
    // The wider size hint leaves room for the drawn arrow, measured against the refresh button's
    // hint.
    QVERIFY(more->sizeHint().width() > window_->toolBar().widgetForAction(action("refreshAction"))->sizeHint().width());
}

void MainWindowTest::viewButtonsSwitchListFieldBoxAndStatus() {
    QTableView& list = window_->customerListView();
    CustomerListModel& model = window_->customerListModel();
    // For the given view, the first row must match the fixture's first expected customer: its id,
    // the running number 1 and its last date. The switch must also leave nothing selected.
    auto checkView = [&](bool untraded) {
        const auto expected = guitest::expectedList(kFixture, untraded);
        QCOMPARE(model.rowCount(), int(expected.size()));
        QCOMPARE(model.cellText(0, CustomerListModel::IdColumn), QString::number(expected.front().id));
        QCOMPARE(model.cellText(0, CustomerListModel::NumberColumn), u"1"_s);
        QCOMPARE(model.cellText(0, CustomerListModel::LastDateColumn), expected.front().lastDate);
        QVERIFY(list.selectionModel()->selectedRows().isEmpty());
    };

    // The traded view sets the filter to yn=true, renames the last-date column and the field box's
    // second item, and rewrites status panel 0.
    triggerToolbar("tradedViewAction");
    QCOMPARE(appState().viewFilter, u"yn=true"_s);
    QCOMPARE(model.headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(), u"成功交易日期"_s);
    QCOMPARE(window_->statusText(0), u"已成交，所有继续维护的老客户！"_s);
    QCOMPARE(window_->fieldCombo().count(), 2);
    QCOMPARE(window_->fieldCombo().itemText(0), u"第一次咨询日期"_s);
    QCOMPARE(window_->fieldCombo().currentText(), u"成功交易日期"_s);
    // expectedList takes untraded=false here because the traded view is shown.
    checkView(false);

    triggerToolbar("untradedViewAction");
    QCOMPARE(appState().viewFilter, u"yn=false"_s);
    QCOMPARE(model.headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(), u"最后跟踪日期"_s);
    QCOMPARE(window_->statusText(0), u"未成交，正在跟踪的所有客户。"_s);
    QCOMPARE(window_->fieldCombo().count(), 2);
    QCOMPARE(window_->fieldCombo().currentText(), u"最后跟踪日期"_s);
    checkView(true);
    // Status panel 1 keeps its welcome text through both switches; only panel 0 follows the view.
    QCOMPARE(window_->statusText(1), u"欢迎使用《栖鹭淘宝客户管理系统》，我们绝不放弃任何一个客户！"_s);
}

// A hand-set status text and field box index must survive a refresh. The list reloads the start-up
// untraded rows, and the selection on row 2 is dropped, so selectedCustomerId reports 0.
void MainWindowTest::refreshKeepsStatusAndFieldBox() {
    window_->setStatusText(0, u"第一次咨询日期从2014年3月1日到2014年3月31日的客户"_s);
    window_->fieldCombo().setCurrentIndex(1);
    window_->customerListView().selectRow(2);
    triggerToolbar("refreshAction");
    QCOMPARE(window_->statusText(0), u"第一次咨询日期从2014年3月1日到2014年3月31日的客户"_s);
    QCOMPARE(window_->fieldCombo().currentIndex(), 1);
    QCOMPARE(window_->customerListModel().rowCount(), int(guitest::expectedList(kFixture, true).size()));
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
}

// The range filter is set again before each action and must be empty afterwards, so every button
// clears it on its own rather than relying on an earlier one.
void MainWindowTest::everyToolbarButtonDropsTheDateRange() {
    const char* names[] = {"addCustomerAction", "ourAccountsAction", "untradedViewAction", "tradedViewAction",
                           "refreshAction",     "exportAction",      "moreOptionsAction",  "officialSiteAction"};
    for (const char* name : names) {
        appState().rangeFilter = u" and time1>=#2014-3-1# and time1<=#2014-4-1#"_s;
        // The editor and the accounts window open modally: close them again.
        QTimer::singleShot(0, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        triggerToolbar(name);
        QVERIFY2(appState().rangeFilter.isEmpty(), name);
        // More options leaves the context menu shown; hiding it starts the next action with no
        // popup.
        window_->contextMenu().hide();
    }
}

void MainWindowTest::contextMenuTradeItemsFollowTheView() {
    QMenu& menu = window_->contextMenu();
    QCOMPARE(menu.title(), u"右键菜单"_s);
    QStringList items;
    // Separators are recorded as "-" so the item order, separators included, is compared in one
    // go.
    for (QAction* a : menu.actions()) items.append(a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(items, (QStringList{u"修改客户"_s, u"已跟进…"_s, u"下次跟进…"_s, u"-"_s, u"联系客户"_s,
                                 u"查询客户"_s, u"-"_s, u"登记交易"_s, u"转为未成交客户"_s, u"-"_s, u"删除客户"_s}));
    // The keys of the commands on the selected customer show beside them.
    const QHash<QString, QKeySequence> keys = {{u"修改客户"_s, QKeySequence(Qt::Key_Return)},
                                               {u"已跟进…"_s, QKeySequence(Qt::CTRL | Qt::Key_Return)},
                                               {u"下次跟进…"_s, QKeySequence(Qt::CTRL | Qt::Key_D)},
                                               {u"删除客户"_s, QKeySequence(QKeySequence::Delete)}};
    for (QAction* a : menu.actions()) {
        // keys.value gives an empty QKeySequence for texts missing from the hash, so every other
        // item must have no shortcut at all.
        QCOMPARE(a->shortcut(), keys.value(a->text()));
        QVERIFY(!a->isCheckable());
        // Only visible items must be enabled; a hidden item may be disabled.
        QVERIFY2(!a->isVisible() || a->isEnabled(), qPrintable(a->text()));  // Qt disables hidden actions
    }

    // At start-up, before the menu was ever opened.
    QVERIFY(action("registerTradeAction")->isVisible());
    QVERIFY(!action("revertToUntradedAction")->isVisible());

    struct Step {
        const char* viewButton;
        bool registerShown;
    };
    // The traded view must hide registering and show reverting; the untraded view does the
    // reverse. The items change only when more options opens the menu.
    for (const Step& step : {Step{"tradedViewAction", false}, Step{"untradedViewAction", true}}) {
        triggerToolbar(step.viewButton);
        // Switching the view alone does not touch the items; opening the menu sets them.
        triggerToolbar("moreOptionsAction");
        QVERIFY(menu.isVisible());
        QCOMPARE(action("registerTradeAction")->isVisible(), step.registerShown);
        QCOMPARE(action("revertToUntradedAction")->isVisible(), !step.registerShown);
        menu.hide();
    }
}

// With nothing selected, more options first selects the top row, so the menu's commands have a
// customer. That row is the first of the untraded list shown at start.
void MainWindowTest::moreOptionsSelectsTopRowWhenNothingIsSelected() {
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
    triggerToolbar("moreOptionsAction");
    QVERIFY(window_->contextMenu().isVisible());
    QCOMPARE(selectedCustomerId(window_->mainList()), guitest::expectedList(kFixture, true).front().id);
    window_->contextMenu().hide();

    // A selected customer stays selected.
    window_->customerListView().selectRow(3);
    // Row 3 chosen by hand must not be replaced by the top row.
    const qint32 chosen = selectedCustomerId(window_->mainList());
    triggerToolbar("moreOptionsAction");
    QCOMPARE(selectedCustomerId(window_->mainList()), chosen);
}

void MainWindowTest::moreOptionsOpensOverAnEmptyList() {
    appState().viewFilter = u"yn=true and id=0"_s;  // a view without customers
    // reloadCustomerList applies the changed filter directly, with no view button involved.
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(window_->customerListModel().rowCount(), 0);
    triggerToolbar("moreOptionsAction");
    QVERIFY(window_->contextMenu().isVisible());
    // With no row to select, the menu still opens and the selected id stays 0.
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
}

void MainWindowTest::rightClickOnListNeedsARow() {
    // With the resize rule, the list's height is the window's height minus 136, because the list
    // starts at y 88. At the design size of 600 this gives 464; at 900 it gives 764.
    window_->resize(1000, 900);  // room below the last row
    QTableView& list = window_->customerListView();
    QTRY_COMPARE(list.height(), 900 - 136);
    const int rows = window_->customerListModel().rowCount();
    QVERIFY(rows > 2);
    // Below the last row: no row, no menu.
    const QPoint below(100, list.rowViewportPosition(rows - 1) + 2 * 28 + 5);
    QVERIFY(list.viewport()->rect().contains(below));
    QVERIFY(!list.indexAt(below).isValid());
    // Emitting the view's signal calls the window's handler with a viewport position, just as a
    // right click would.
    emit list.customContextMenuRequested(below);
    QVERIFY(!openPopup());

    // On a row: that row is selected and the menu opens.
    const QPoint onRow(100, list.rowViewportPosition(2) + 10);
    emit list.customContextMenuRequested(onRow);
    QCOMPARE(window_->contextMenu().isVisible(), true);
    QCOMPARE(list.selectionModel()->selectedRows().value(0).row(), 2);
    // Index 2 of the untraded expected list is the third row shown.
    QCOMPARE(selectedCustomerId(window_->mainList()), guitest::expectedList(kFixture, true)[2].id);
}

void MainWindowTest::rightPressOnWindowAreaOpensMoreMenu() {
    QWidget* area = window_->centralWidget();
    QMenu& more = window_->moreMenu();
    QCOMPARE(more.title(), u"更多功能"_s);
    QStringList items;
    for (QAction* a : more.actions()) items.append(a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(items, (QStringList{u"查看图表"_s, u"统计分析"_s, u"加入官方群"_s, u"-"_s, u"跟进周期…"_s,
                                 u"恢复备份…"_s, u"导入客户…"_s, u"数据位置…"_s, u"-"_s, u"关闭软件"_s}));

    struct Case {
        const char* what;
        QPoint pos;  // in the window's area
        Qt::MouseButton button;
        bool opens;
    };
    // Right presses on empty area or on a label open the more menu. A left press does not, and
    // neither does a right press on the chart button, which takes the press itself.
    const Case cases[] = {
        {"empty area between field box and label", QPoint(258, 70), Qt::RightButton, true},
        {"on a label", QPoint(20, 66), Qt::RightButton, true},
        {"left button", QPoint(258, 70), Qt::LeftButton, false},
        {"on the chart button", QPoint(780, 40), Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        // childAt finds the deepest child under the point, so the press goes to the widget a real
        // mouse would hit, in that widget's coordinates. Empty area receives it directly.
        QWidget* target = area->childAt(c.pos) ? area->childAt(c.pos) : area;
        QTest::mousePress(target, c.button, {}, target->mapFrom(area, c.pos));
        QCOMPARE(more.isVisible(), c.opens);
        // The menu opens 3 pixels right of and below the press. A press at (258, 70) in the area
        // puts its corner at the global position of (261, 73).
        if (more.isVisible()) QCOMPARE(more.pos(), area->mapToGlobal(c.pos) + QPoint(3, 3));
        more.hide();
    }
}

// Both the toolbar's site button and the more menu's group item record an address in
// env_->openedUrls. Each address starts with QILU_MAKER_URL, and the two must differ.
void MainWindowTest::makerPagesOpenInTheBrowser() {
    triggerToolbar("officialSiteAction");
    action("joinGroupAction")->trigger();
    QCOMPARE(env_->openedUrls.size(), 2);
    QVERIFY(env_->openedUrls[0].startsWith(qEnvironmentVariable("QILU_MAKER_URL")));
    QVERIFY(env_->openedUrls[1].startsWith(qEnvironmentVariable("QILU_MAKER_URL")));
    QVERIFY(env_->openedUrls[0] != env_->openedUrls[1]);
}

void MainWindowTest::trayClicksToggleTheWindow() {
    // The tip names the program, then how many customers are due for a follow-up.
    QVERIFY(window_->trayIcon().toolTip().startsWith(u"栖鹭淘宝客户管理系统"_s));
    const QPoint pointer(400, 400);
    QVERIFY(window_->isVisible());
    // handleTrayActivation is called directly with a pointer position; each Trigger flips the
    // window's visibility.
    handleTrayActivation(*window_, QSystemTrayIcon::Trigger, pointer);
    QVERIFY(!window_->isVisible());
    handleTrayActivation(*window_, QSystemTrayIcon::Trigger, pointer);
    QVERIFY(window_->isVisible());
    // A double click arrives as release, double click, release: three toggles.
    handleTrayActivation(*window_, QSystemTrayIcon::Trigger, pointer);
    handleTrayActivation(*window_, QSystemTrayIcon::DoubleClick, pointer);
    handleTrayActivation(*window_, QSystemTrayIcon::Trigger, pointer);
    QVERIFY(!window_->isVisible());
    // Hidden, the window keeps its list and state.
    QCOMPARE(window_->customerListModel().rowCount(), int(guitest::expectedList(kFixture, true).size()));
    // Emitting the icon's own signal shows that the window connects it to the same toggle.
    emit window_->trayIcon().activated(QSystemTrayIcon::Trigger);
    QVERIFY(window_->isVisible());
}

void MainWindowTest::trayRightClickOpensMoreMenu() {
    const QPoint pointer(600, 300);
    handleTrayActivation(*window_, QSystemTrayIcon::Context, pointer);
    QMenu& more = window_->moreMenu();
    QVERIFY(more.isVisible());
    // QRect::right is the last pixel column, so right()+1 is the menu's right edge. For a pointer
    // at (600, 300), the edge is at 595 and the top at 295.
    QCOMPARE(more.geometry().right() + 1, pointer.x() - 5);
    QCOMPARE(more.geometry().top(), pointer.y() - 5);
    more.hide();
    // Also while the window is hidden, without showing it.
    window_->hide();
    handleTrayActivation(*window_, QSystemTrayIcon::Context, pointer);
    QVERIFY(more.isVisible());
    QVERIFY(!window_->isVisible());
}

void MainWindowTest::resizeRuleFitsListAndRemarkColumn_data() {
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QSize>("listSize");
    QTest::addColumn<int>("remarkWidth");
    // In the design layout the list is 6 narrower than the window and 136 lower, starting at y 88.
    // Only the remark column takes the spare width: 250 at 860, 390 at 1000 (140 more) and 232 at
    // 842 (18 less).
    QTest::newRow("design size") << QSize(860, 600) << QSize(860, 600) << QSize(854, 464) << 250;
    QTest::newRow("larger") << QSize(1000, 700) << QSize(1000, 700) << QSize(994, 564) << 390;
    QTest::newRow("the smallest in the design layout")
        << QSize(842, 320) << QSize(842, 320) << QSize(836, 184) << 232;
    // Narrower, the skin box and the chart button stand under the search
    // bar and the list starts 32 pixels lower; smaller than the minimum is
    // not allowed: the controls would be cut off.
    QTest::newRow("too narrow and too low") << QSize(300, 100) << QSize(656, 320) << QSize(650, 152) << 46;
}

void MainWindowTest::resizeRuleFitsListAndRemarkColumn() {
    QFETCH(QSize, asked);
    QFETCH(QSize, windowSize);
    QFETCH(QSize, listSize);
    QFETCH(int, remarkWidth);
    window_->resize(asked);
    // QTRY_COMPARE waits, because the window system may apply the resize and the minimum size only
    // later.
    QTRY_COMPARE(window_->size(), windowSize);
    QTableView& list = window_->customerListView();
    // 842 is the smallest width that keeps the design layout, as the data rows show.
    const bool designLayout = windowSize.width() >= 842;
    QCOMPARE(list.geometry(), QRect(QPoint(0, designLayout ? 88 : 120), listSize));
    QCOMPARE(list.horizontalHeader()->sectionSize(CustomerListModel::RemarkColumn), remarkWidth);
    // The other columns keep their widths.
    for (int c = 0; c < CustomerListModel::RemarkColumn; ++c)
        QCOMPARE(list.horizontalHeader()->sectionSize(c), CustomerListModel::kColumnWidths[size_t(c)]);
    // Nothing else moves, and every control stands whole inside the window.
    if (designLayout) QCOMPARE(window_->chartButton().geometry(), QRect(732, 8, 104, 72));
    // Every direct child of the central widget except the list must lie whole inside its rect, in
    // both layouts.
    const QRect area = window_->centralWidget()->rect();
    for (QWidget* control : window_->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != &list) QVERIFY2(area.contains(control->geometry()), qPrintable(control->objectName()));
}

// While minimised, running the resize rule directly must leave the list where it was. After
// restoring, a 1000 by 700 window gives the same list as the "larger" data row.
void MainWindowTest::minimisedWindowKeepsItsList() {
    QTableView& list = window_->customerListView();
    const QRect before = list.geometry();
    window_->showMinimized();
    QCoreApplication::processEvents();
    window_->applyResizeRule();
    QCOMPARE(list.geometry(), before);
    window_->showNormal();
    window_->resize(1000, 700);
    QTRY_COMPARE(list.geometry(), QRect(0, 88, 994, 564));
}

void MainWindowTest::assistiveTechnologySeesVisibleTexts() {
    auto nameOf = [](QObject* object) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        // A missing accessible interface reads as an empty name, so the comparisons below fail
        // instead of crashing.
        return iface ? iface->text(QAccessible::Name) : QString();
    };
    // Every toolbar button by its text.
    for (QToolButton* button : window_->toolBar().findChildren<QToolButton*>()) {
        // Buttons that are not shown are skipped here.
        if (!button->isVisible()) continue;  // the toolbar's unused overflow button
        QVERIFY(!button->text().isEmpty());
        QCOMPARE(nameOf(button), button->text());
    }
    // Every field is labelled by the text in front of it; screen readers announce the label with it.
    const std::pair<const char*, const char*> fields[] = {{"skinNumberBox", "skinLabel"},
                                                          {"fieldCombo", "searchLabel"},
                                                          {"startDateEdit", "fromLabel"},
                                                          {"endDateEdit", "toLabel"}};
    for (const auto& [field, label] : fields) {
        auto* box = window_->findChild<QWidget*>(QString::fromLatin1(field));
        auto* text = window_->findChild<QLabel*>(QString::fromLatin1(label));
        QVERIFY(box && text);
        // The buddy link and the accessible label relation must both point from the field to the
        // label in front of it.
        QCOMPARE(text->buddy(), box);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QVERIFY(iface);
        bool labelled = false;
        for (const auto& relation : iface->relations(QAccessible::Label))
            labelled |= relation.first->object() == text;
        QVERIFY2(labelled, field);
        QVERIFY(!iface->text(QAccessible::Name).isEmpty());
    }
    QCOMPARE(nameOf(&window_->chartButton()), u"图表"_s);
    QCOMPARE(nameOf(&window_->searchButton()), u"搜索"_s);
    QVERIFY(!nameOf(&window_->customerListView()).isEmpty());
    // List cells carry their exact text, a multi-line remark included; a
    // status cell says in words what an empty cell means.
    CustomerListModel& model = window_->customerListModel();
    // The presence service is unreachable at start, so waiting for presence leaves the status
    // cells empty.
    QVERIFY(guitest::waitForPresence(model));
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < CustomerListModel::ColumnCount; ++column) {
            const QString text = model.cellText(row, column);
            const bool offline = column == CustomerListModel::StatusColumn && text.isEmpty();
            // The id column must say nothing, an empty status cell must say the offline word, and
            // any other cell must say exactly its text.
            const QString spoken = column == CustomerListModel::IdColumn ? QString() : offline ? u"离线"_s : text;
            QCOMPARE(model.index(row, column).data(Qt::AccessibleTextRole).toString(), spoken);
        }
}

void MainWindowTest::offlineStatusIsSpokenAndIdColumnIsHidden() {
    // A local test server answers presence queries with a mix of answers. setNetwork points the
    // program at it, and the reload asks for presence again.
    HttpTestServer server;
    server.setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_->setNetwork(server.baseUrl());
    reloadCustomerList(appState(), window_->mainList());
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    QTableView& list = window_->customerListView();
    // The id column is hidden from view, yet row 0's id is still read through the model by
    // selectedCustomerId.
    QVERIFY(list.isColumnHidden(CustomerListModel::IdColumn));
    // The handlers still find the id in the model.
    list.selectRow(0);
    QCOMPARE(selectedCustomerId(window_->mainList()), guitest::expectedList(kFixture, true).front().id);

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&list);
    QVERIFY(table && table->tableInterface());
    QAccessibleTableInterface* cells = table->tableInterface();
    // Neither the id's title nor the ids are read out (this Qt lists the
    // hidden column, with nothing in it).
    QStringList headers;
    // Header names are gathered through row 0's cells, one per column, and then checked for the id
    // and status titles.
    for (int c = 0; c < cells->columnCount(); ++c)
        if (QAccessibleInterface* cell = cells->cellAt(0, c))
            for (QAccessibleInterface* header : cell->tableCellInterface()->columnHeaderCells())
                headers.append(header->text(QAccessible::Name));
    QVERIFY2(!headers.contains(u"编号"_s), qPrintable(headers.join(u',')));
    QVERIFY(headers.contains(u"状态"_s));
    QStringList statuses;
    for (int r = 0; r < cells->rowCount(); ++r) {
        for (int c = 0; c < cells->columnCount(); ++c) {
            QAccessibleInterface* cell = cells->cellAt(r, c);
            QVERIFY(cell);
            const QString name = cell->text(QAccessible::Name);
            const int column = cell->tableCellInterface()->columnIndex();
            // An id cell that accessibility lists must have an empty name.
            if (column == CustomerListModel::IdColumn) QVERIFY2(name.isEmpty(), qPrintable(name));
            const QList<QAccessibleInterface*> header = cell->tableCellInterface()->columnHeaderCells();
            // The status column is found by its header text, not by a model column index.
            if (!header.isEmpty() && header.first()->text(QAccessible::Name) == u"状态"_s) statuses.append(name);
        }
    }
    QVERIFY2(statuses.contains(u"离线"_s), qPrintable(statuses.join(u',')));
    QVERIFY(statuses.contains(u"在线"_s));
    // Both the online and offline words appear, and no status cell is left without words.
    QVERIFY(!statuses.contains(QString()));
}

void MainWindowTest::keyboardReachesEveryControl() {
    // At start the keys go to the list.
    QTRY_COMPARE(QApplication::focusWidget(), &window_->customerListView());
    QVERIFY(!window_->customerListView().tabKeyNavigation());

    // Tab leaves the list and, going round, reaches every toolbar button.
    QSet<QWidget*> reached;
    QWidget* focus = &window_->customerListView();
    // This gathers the widgets 40 Tab presses would reach, going round the focus chain as often as
    // that takes. Widgets without Tab focus, hidden widgets and disabled widgets are passed over
    // as Tab passes them over.
    for (int step = 0; step < 40; ++step) {
        focus = focus->nextInFocusChain();
        while (!(focus->focusPolicy() & Qt::TabFocus) || !focus->isVisible() || !focus->isEnabled())
            focus = focus->nextInFocusChain();
        reached.insert(focus);
    }
    for (QAction* a : window_->toolBar().actions()) {
        if (a->isSeparator()) continue;
        QWidget* button = window_->toolBar().widgetForAction(a);
        QVERIFY2(reached.contains(button), qPrintable(a->text()));
    }
    for (QWidget* control : std::initializer_list<QWidget*>{&window_->chartButton(), &window_->fieldCombo(),
                                                             &window_->searchButton()})
        QVERIFY2(reached.contains(control), qPrintable(control->objectName()));

    // A toolbar button with the focus answers the space bar.
    QWidget* traded = window_->toolBar().widgetForAction(action("tradedViewAction"));
    traded->setFocus();
    QTRY_VERIFY(traded->hasFocus());
    // Space on a focused toolbar button triggers its action, which switches to the traded view.
    QTest::keyClick(traded, Qt::Key_Space);
    QTRY_COMPARE(appState().viewFilter, u"yn=true"_s);

    // Tab from the list moves on instead of walking its cells.
    window_->customerListView().setFocus();
    QTRY_VERIFY(window_->customerListView().hasFocus());
    QTest::keyClick(&window_->customerListView(), Qt::Key_Tab);
    QVERIFY(!window_->customerListView().hasFocus());
}

void MainWindowTest::standardTextsAreChinese() {
    // Message boxes must show the standard button texts in Chinese. For Yes and No, mnemonic
    // markers are dropped and only the first character is compared.
    QMessageBox box(QMessageBox::Information, u"信息："_s, u"x"_s, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), u"确定"_s);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), u"取消"_s);
    QMessageBox question(QMessageBox::Question, u"温馨提示："_s, u"x"_s, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.button(QMessageBox::Yes)->text().remove(u'&').left(1), u"是"_s);
    QCOMPARE(question.button(QMessageBox::No)->text().remove(u'&').left(1), u"否"_s);
    // The calendars of the date boxes name months and days in Chinese.
    const QLocale locale = window_->startDateEdit().locale();
    QCOMPARE(locale.language(), QLocale::Chinese);
    QCOMPARE(locale.monthName(3), u"三月"_s);
    QCOMPARE(locale.dayName(1, QLocale::ShortFormat), u"周一"_s);
}

void MainWindowTest::pageThatCannotOpenShowsItsAddress() {
    // With the browser marked missing, neither page opens. Each shows an information box that
    // contains its address instead, giving exactly two boxes. The flag is cleared again at the
    // end.
    setBrowserMissingForTests(true);
    triggerToolbar("officialSiteAction");
    QVERIFY(env_->openedUrls.isEmpty());
    QCOMPARE(AppMessageBox::lastTitle(), u"信息："_s);
    QVERIFY2(AppMessageBox::lastText().contains(makerHomePageAddress()), qPrintable(AppMessageBox::lastText()));
    action("joinGroupAction")->trigger();
    QVERIFY(AppMessageBox::lastText().contains(makerGroupPageAddress()));
    QCOMPARE(AppMessageBox::history().size(), 2);
    setBrowserMissingForTests(false);
}

void MainWindowTest::rendersScreenshot() {
    // A picture for reviewers: the window with the fixture's untraded list,
    // every kind of presence text among its rows.
    HttpTestServer server;
    server.setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_->setNetwork(server.baseUrl());
    reloadCustomerList(appState(), window_->mainList());
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    // The images are written next to the test executable, and the path is logged.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(u"main_window.png"_s);
    QVERIFY(window_->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
    // The context menu is popped at window point (300, 200) and captured once it is exposed.
    window_->contextMenu().popup(window_->mapToGlobal(QPoint(300, 200)));
    QVERIFY(QTest::qWaitForWindowExposed(&window_->contextMenu()));
    QVERIFY(window_->contextMenu().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(u"context_menu.png"_s)));
}

QILU_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
