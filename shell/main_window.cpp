#include "main_window.h"

#include "app_state.h"
#include "backups.h"
#include "chart_window.h"
#include "clock.h"
#include "customer_editor.h"
#include "customer_filter_model.h"
#include "customer_import.h"
#include "customer_link_commands.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_box.h"
#include "date_range_search.h"
#include "drop_arrow_tool_button.h"
#include "due_follow_ups.h"
#include "follow_up.h"
#include "list_change_follower.h"
#include "list_load_progress.h"
#include "main_window_commands.h"
#include "main_window_layout.h"
#include "message_box.h"
#include "our_accounts.h"
#include "plan_follow_up_window.h"
#include "plan_reminders.h"
#include "session_factory.h"
#include "skin_number_box.h"
#include "skin_theme.h"
#include "spreadsheet_export.h"
#include "startup.h"
#include "statistics_window.h"
#include "status_parts.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "trades.h"
#include "tray.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

// Resources of a static library are registered by hand, once; outside any namespace.
static void initAppResources() {
    static bool registered = false;
    if (registered) return;
    Q_INIT_RESOURCE(app);
    registered = true;
}

using namespace Qt::StringLiterals;

namespace {

// The resize rule: the list keeps 6 pixels free at the right and 136 pixels
// above and below itself in the design layout (more in the narrow one, whose
// list starts lower); the remark column takes what the other columns leave.
constexpr int kListWidthMargin = 6;
constexpr int kListHeightMargin = 136;
constexpr int kRemarkWidthMargin = 610;
// Narrower windows keep the remark column this wide (the list then scrolls).
constexpr int kMinimumRemarkWidth = 40;

// Status bar part 0 ends this many pixels from the left edge when its text fits.
constexpr int kStatusPart0Width = 360;
// The find box's width while the status bar has room; it gives way down to the minimum.
constexpr int kFindBoxWidth = 200;
constexpr int kFindBoxMinimumWidth = 96;

constexpr int kRowHeight = 28;

QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setBuddy(buddy);
    return label;
}

QDateTimeEdit* makeDateEdit(QWidget* parent, const char* objectName, const QString& name) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setAccessibleName(name);
    edit->setCalendarPopup(true);
    // The long Chinese date, as the boxes show it on a Chinese desktop. The
    // format comes before the value: a date-only format set afterwards would
    // cut the time of day the boxes start with.
    edit->setDisplayFormat(u"yyyy年M月d日"_s);
    edit->setDateTime(currentDateTime());
    makeDateBoxFriendly(*edit);
    return edit;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), session_(makeSession()) {
    initAppResources();
    setObjectName(u"mainWindow"_s);
    setWindowIcon(QIcon(u":/icons/qilu.png"_s));

    auto* area = new QWidget(this);
    area->setObjectName(u"mainArea"_s);
    setCentralWidget(area);
    area->installEventFilter(this);

    buildToolBar(area);
    buildSkinAndChart(area);
    buildSearchBar(area);
    buildCustomerList(area);
    buildStatusBar();
    buildMenus();
    buildFindAndDue();

    trayIcon_ = new QSystemTrayIcon(QIcon(u":/icons/qilu.png"_s), this);
    trayIcon_->setObjectName(u"trayIcon"_s);

    connectCommands();
    connectDailyUse();
    new PlanReminders(*this);
    setKeyboardOrder();

    // What other seats store shows without a click. A reload waits while a
    // window or menu is open over the list: its command acts on the row
    // selected when it opened.
    changeFollower_ = new ListChangeFollower(
        [] { return appState().dbPath; },
        [this] {
            return !isListLoading() && QApplication::activeModalWidget() == nullptr &&
                   QApplication::activePopupWidget() == nullptr;
        },
        this);
    connect(changeFollower_, &ListChangeFollower::reloadDue, this,
            [this] { refreshCustomerList(appState(), mainList()); });
    connect(changeFollower_, &ListChangeFollower::customersChanged, this, [this](const QList<qint32>& ids) {
        refreshCustomers(appState(), mainList(), ids);
        showListCounts();  // a reload's counts follow its reset; these rows came one by one
    });

    setMinimumSize(kMainWindowMinimumSize);
    applyLayout();
    resize(kDesignSize);
    move(kDesignPosition);
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::addToolBarAction(const char* objectName, const QString& text, const QString& icon) {
    auto* action = new QAction(QIcon(u":/icons/"_s + icon + u".png"_s), text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    toolBar_->addAction(action);
    return action;
}

void MainWindow::buildToolBar(QWidget* area) {
    toolBar_ = new QToolBar(area);
    toolBar_->setObjectName(u"mainToolBar"_s);
    toolBar_->setAccessibleName(u"工具栏"_s);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(24, 24));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    addToolBarAction("addCustomerAction", u"添加新客户"_s, u"add_customer"_s);
    addToolBarAction("ourAccountsAction", u"我们的旺旺"_s, u"our_accounts"_s);
    toolBar_->addSeparator();
    addToolBarAction("untradedViewAction", u"未成交跟踪"_s, u"untraded_view"_s);
    addToolBarAction("tradedViewAction", u"已成交客户"_s, u"traded_view"_s);
    toolBar_->addSeparator();
    addToolBarAction("refreshAction", u"刷新状态"_s, u"refresh"_s);
    addToolBarAction("exportAction", u"导出文档"_s, u"export"_s);

    auto* moreOptions = new QAction(QIcon(u":/icons/more_options.png"_s), u"更多选项"_s, this);
    moreOptions->setObjectName(u"moreOptionsAction"_s);
    auto* moreButton = new DropArrowToolButton(toolBar_);
    moreButton->setObjectName(u"moreOptionsButton"_s);
    moreButton->setDefaultAction(moreOptions);
    moreButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    moreButton->setIconSize(QSize(24, 24));
    moreButton->setAutoRaise(true);
    toolBar_->addWidget(moreButton);

    toolBar_->addSeparator();
    addToolBarAction("officialSiteAction", u"官方网站"_s, u"official_site"_s);

    for (QToolButton* button : toolBar_->findChildren<QToolButton*>()) {
        // The buttons show their text; no tooltip repeats it.
        button->installEventFilter(this);
        // Reachable with Tab and pressed with Space, like any other button.
        button->setFocusPolicy(Qt::TabFocus);
    }
}

void MainWindow::buildSkinAndChart(QWidget* area) {
    skinNumberBox_ = new SkinNumberBox(area);
    skinNumberBox_->setObjectName(u"skinNumberBox"_s);
    skinNumberBox_->setAccessibleName(u"皮肤模板选择"_s);
    skinNumberBox_->setText(u"8"_s);
    makeLabel(area, "skinLabel", u"皮肤模板选择："_s, skinNumberBox_);
    skinNumberBox_->raise();

    chartButton_ = new QPushButton(u"图表"_s, area);
    chartButton_->setObjectName(u"chartButton"_s);
}

void MainWindow::buildSearchBar(QWidget* area) {
    fieldCombo_ = new QComboBox(area);
    fieldCombo_->setObjectName(u"fieldCombo"_s);
    fieldCombo_->setAccessibleName(u"高级搜索"_s);
    fieldCombo_->setEditable(false);
    fieldCombo_->addItem(u"第一次咨询日期"_s);
    fieldCombo_->addItem(CustomerListModel::untradedLastDateTitle());
    fieldCombo_->setCurrentIndex(0);
    makeLabel(area, "searchLabel", u"高级搜索："_s, fieldCombo_);

    startDateEdit_ = makeDateEdit(area, "startDateEdit", u"从"_s);
    makeLabel(area, "fromLabel", u"从："_s, startDateEdit_);
    endDateEdit_ = makeDateEdit(area, "endDateEdit", u"到"_s);
    makeLabel(area, "toLabel", u"到"_s, endDateEdit_);
    // The labels were made after their boxes; keep the boxes on top where they meet.
    startDateEdit_->raise();
    endDateEdit_->raise();

    searchButton_ = new QPushButton(u"搜索"_s, area);
    searchButton_->setObjectName(u"searchButton"_s);
}

void MainWindow::buildCustomerList(QWidget* area) {
    listModel_ = new CustomerListModel(this);
    listView_ = new QTableView(area);
    listView_->setObjectName(u"customerListView"_s);
    listView_->setAccessibleName(u"客户列表"_s);
    filterModel_ = new CustomerFilterModel(*listModel_, appState(), this);
    filterModel_->setObjectName(u"customerFilterModel"_s);
    listView_->setModel(filterModel_);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setShowGrid(true);
    listView_->setWordWrap(false);
    listView_->setTextElideMode(Qt::ElideRight);
    listView_->setCornerButtonEnabled(false);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab moves on to the next control instead of from cell to cell.
    listView_->setTabKeyNavigation(false);

    QHeaderView* rows = listView_->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* columns = listView_->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(0);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < CustomerListModel::ColumnCount; ++c)
        columns->resizeSection(c, CustomerListModel::kColumnWidths[size_t(c)]);
    // A click on a title sorts by that column, a second one the other way;
    // the list's own order comes back with F5 or a view switch.
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    // The id column stays invisible: a drag at the left edge of "序号" must not
    // open it, and hidden, it is neither drawn nor read out by a screen reader.
    // The id stays in the model, where the handlers read it.
    columns->setSectionResizeMode(CustomerListModel::IdColumn, QHeaderView::Fixed);
    listView_->setColumnHidden(CustomerListModel::IdColumn, true);
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(u"mainStatusBar"_s);
    bar->setAccessibleName(u"状态栏"_s);
    // The window's own border resizes it; a grip would be one more unnamed control.
    bar->setSizeGripEnabled(false);
    statusParts_ = new StatusParts(bar);
    statusParts_->setAccessibleName(u"状态栏"_s);
    bar->addWidget(statusParts_, 1);

    auto* listText = new ElidedLabel;
    listText->setObjectName(u"statusTextLabel"_s);
    listText->setProperty("statusPreferredWidth", kStatusPart0Width - 4);
    auto* welcome = new ElidedLabel;
    welcome->setObjectName(u"welcomeTextLabel"_s);
    statusLabels_[0] = listText;
    statusLabels_[1] = welcome;
    statusParts_->addPart(listText, StatusParts::ListTextRank);
    // A list that could not be read in full from a damaged file says so here,
    // before anything else, for as long as it is shown.
    // Bold in the theme's own text colour: a fixed red is illegible on dark skins.
    incompleteListLabel_ = new ElidedLabel;
    incompleteListLabel_->setText(CustomerListModel::incompleteListText());
    incompleteListLabel_->setObjectName(u"incompleteListLabel"_s);
    incompleteListLabel_->setStyleSheet(u"font-weight: bold;"_s);
    incompleteListLabel_->setVisible(!listModel_->isComplete());
    connect(listModel_, &CustomerListModel::completenessChanged, incompleteListLabel_,
            [label = incompleteListLabel_](bool complete) { label->setVisible(!complete); });
    statusParts_->addPart(incompleteListLabel_, StatusParts::IncompleteRank);
    statusParts_->addPart(welcome, StatusParts::WelcomeRank, true);

    // While presence answers come in: "在线状态 n / m" and a way to stop asking.
    presenceLabel_ = new QLabel;
    presenceLabel_->setObjectName(u"presenceProgressLabel"_s);
    stopPresenceButton_ = new QToolButton;
    stopPresenceButton_->setObjectName(u"stopPresenceButton"_s);
    stopPresenceButton_->setText(u"停止"_s);
    stopPresenceButton_->setAccessibleName(u"停止检查在线状态"_s);
    stopPresenceButton_->setAutoRaise(true);
    stopPresenceButton_->setFocusPolicy(Qt::TabFocus);
    presenceLabel_->hide();
    stopPresenceButton_->hide();
    statusParts_->addPart(presenceLabel_, StatusParts::FixedRank);
    statusParts_->addPart(stopPresenceButton_, StatusParts::FixedRank);
}

void MainWindow::buildMenus() {
    auto addItem = [this](QMenu* menu, const char* objectName, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(objectName));
        return action;
    };

    contextMenu_ = new QMenu(u"右键菜单"_s, this);
    contextMenu_->setObjectName(u"customerContextMenu"_s);
    addItem(contextMenu_, "modifyCustomerAction", u"修改客户"_s);
    addItem(contextMenu_, "followUpAction", u"已跟进…"_s);
    addItem(contextMenu_, "planFollowUpAction", u"下次跟进…"_s);
    contextMenu_->addSeparator();
    addItem(contextMenu_, "contactCustomerAction", u"联系客户"_s);
    addItem(contextMenu_, "queryCustomerAction", u"查询客户"_s);
    contextMenu_->addSeparator();
    registerTradeAction_ = addItem(contextMenu_, "registerTradeAction", u"登记交易"_s);
    revertToUntradedAction_ = addItem(contextMenu_, "revertToUntradedAction", u"转为未成交客户"_s);
    contextMenu_->addSeparator();
    addItem(contextMenu_, "deleteCustomerAction", u"删除客户"_s);
    revertToUntradedAction_->setVisible(false);

    moreMenu_ = new QMenu(u"更多功能"_s, this);
    moreMenu_->setObjectName(u"moreFunctionsMenu"_s);
    addItem(moreMenu_, "viewChartAction", u"查看图表"_s);
    QAction* statistics = addItem(moreMenu_, "statisticsAction", u"统计分析"_s);
    statistics->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    addAction(statistics);  // the key works while the menu is closed
    addItem(moreMenu_, "joinGroupAction", u"加入官方群"_s);
    moreMenu_->addSeparator();
    addItem(moreMenu_, "followUpDaysAction", u"跟进周期…"_s);
    addItem(moreMenu_, "restoreBackupAction", u"恢复备份…"_s);
    // Customers from a spreadsheet; the shortcut works while the menu is closed.
    QAction* importAction = addItem(moreMenu_, "importCustomersAction", u"导入客户…"_s);
    importAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    addAction(importAction);
    connect(importAction, &QAction::triggered, this, [this] {
        if (!isListLoading()) importCustomers(appState(), mainList());
    });
    addItem(moreMenu_, "dataLocationAction", u"数据位置…"_s);
    moreMenu_->addSeparator();
    addItem(moreMenu_, "quitAction", u"关闭软件"_s);
}

void MainWindow::runToolbarCommand(const std::function<void()>& command) {
    if (isListLoading()) return;
    beginToolbarCommand(appState());
    if (command) command();
}

void MainWindow::connectCommands() {
    auto onToolbar = [this](const char* actionName, std::function<void()> command) {
        auto* action = findChild<QAction*>(QString::fromLatin1(actionName));
        Q_ASSERT(action);
        connect(action, &QAction::triggered, this, [this, command] { runToolbarCommand(command); });
    };
    onToolbar("addCustomerAction", [this] { openEditorForNew(appState(), mainList()); });
    onToolbar("ourAccountsAction", [this] { openOurAccountsWindow(appState(), *this); });
    onToolbar("untradedViewAction", [this] { switchToUntradedView(appState(), *this); });
    onToolbar("tradedViewAction", [this] { switchToTradedView(appState(), *this); });
    onToolbar("refreshAction", [this] { reloadCustomerList(appState(), mainList()); });
    onToolbar("exportAction", [this] { exportCurrentView(appState(), mainList()); });
    onToolbar("moreOptionsAction", [this] { showContextMenuFromToolbar(appState(), *this, QCursor::pos()); });
    onToolbar("officialSiteAction", [this] { openMakerHomePage(this); });

    connect(findChild<QAction*>(u"contactCustomerAction"_s), &QAction::triggered, this,
            [this] { contactSelectedCustomer(mainList()); });
    connect(findChild<QAction*>(u"queryCustomerAction"_s), &QAction::triggered, this,
            [this] { openSelectedCustomerProfile(mainList()); });
    auto openChart = [this] {
        if (!isListLoading()) openChartWindow(appState(), this);
    };
    connect(chartButton_, &QPushButton::clicked, this, openChart);
    connect(findChild<QAction*>(u"viewChartAction"_s), &QAction::triggered, this, openChart);
    connect(findChild<QAction*>(u"statisticsAction"_s), &QAction::triggered, this, [this] {
        if (!isListLoading()) openStatisticsWindow(appState(), filterModel_->followUpDays(), this);
    });
    connect(skinNumberBox_, &SkinNumberBox::textChanged, this,
            [this] { chooseSkinTheme(appState(), *this); });
    connect(findChild<QAction*>(u"joinGroupAction"_s), &QAction::triggered, this,
            [this] { openMakerGroupPage(this); });
    connect(findChild<QAction*>(u"quitAction"_s), &QAction::triggered, this, [] { quitProgram(); });

    const auto modifyCustomer = [this] {
        if (!isListLoading()) openEditorForModify(appState(), mainList());
    };
    connect(findChild<QAction*>(u"modifyCustomerAction"_s), &QAction::triggered, this, modifyCustomer);
    // Only a double click on a row: on empty space there is no customer to edit.
    connect(listView_, &QAbstractItemView::doubleClicked, this, modifyCustomer);

    auto onListCommand = [this](const char* actionName, void (*command)(AppState&, const MainList&)) {
        auto* action = findChild<QAction*>(QString::fromLatin1(actionName));
        Q_ASSERT(action);
        connect(action, &QAction::triggered, this, [this, command] {
            if (!isListLoading()) command(appState(), mainList());
        });
    };
    onListCommand("registerTradeAction", registerTrade);
    onListCommand("revertToUntradedAction", revertToUntraded);
    onListCommand("deleteCustomerAction", deleteCustomer);
    connect(searchButton_, &QPushButton::clicked, this, [this] {
        if (isListLoading()) return;
        searchByDateRange(appState(), mainList(),
                          DateRangeSearchBar{*fieldCombo_, *startDateEdit_, *endDateEdit_,
                                             [this](const QString& text) { setStatusText(0, text); }});
    });

    connect(listView_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        if (!isListLoading()) showContextMenuOnList(appState(), *this, pos);
    });
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { handleTrayActivation(*this, reason, QCursor::pos()); });

    ListLoadProgress& presence = ListLoadProgress::of(*listModel_);
    connect(&presence, &ListLoadProgress::progressChanged, this, [this](int done, int total) {
        presenceLabel_->setText(ListLoadProgress::progressText(done, total));
    });
    connect(&presence, &ListLoadProgress::runningChanged, this, [this](bool running) {
        presenceLabel_->setVisible(running);
        stopPresenceButton_->setVisible(running);
    });
    connect(stopPresenceButton_, &QToolButton::clicked, &presence, &ListLoadProgress::stop);
}

void MainWindow::setKeyboardOrder() {
    // Tab goes left to right along the toolbar, then through the search bar to
    // the list, as the controls stand on the screen.
    QList<QWidget*> order;
    for (QAction* a : toolBar_->actions())
        if (QWidget* button = toolBar_->widgetForAction(a); button && !a->isSeparator()) order.append(button);
    order << skinNumberBox_ << chartButton_ << fieldCombo_ << startDateEdit_ << endDateEdit_ << searchButton_
          << listView_ << stopPresenceButton_ << moreFunctionsButton_;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::buildFindAndDue() {
    // The design's toolbar and search bar are full (a button more pushes
    // "官方网站" into the overflow menu; the chart button takes the search
    // bar's right end), so the due toggle with its count and the find box sit
    // at the right end of the status bar, where they move no designed control.
    auto* due = new QAction(QIcon(u":/icons/untraded_view.png"_s), u"待跟进"_s, this);
    due->setObjectName(u"dueFollowUpsAction"_s);
    due->setCheckable(true);
    auto* dueButton = new QToolButton;
    dueButton->setObjectName(u"dueFollowUpsButton"_s);
    dueButton->setDefaultAction(due);
    dueButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dueButton->setIconSize(QSize(16, 16));
    dueButton->setAutoRaise(true);
    auto* findLabel = new QLabel(u"查找："_s);
    findLabel->setObjectName(u"findLabel"_s);
    findEdit_ = new QLineEdit;
    findEdit_->setObjectName(u"findEdit"_s);
    findEdit_->setAccessibleName(u"查找"_s);
    findEdit_->setPlaceholderText(u"客户旺旺名、我们旺旺名或备注"_s);
    findEdit_->setClearButtonEnabled(true);
    // The line edit's own clear button, named for screen readers.
    for (QToolButton* clear : findEdit_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(u"清除查找"_s);
        clear->setToolTip(u"清除查找"_s);
    }
    findEdit_->setProperty("statusPreferredWidth", kFindBoxWidth);
    findEdit_->setMinimumWidth(kFindBoxMinimumWidth);
    findLabel->setBuddy(findEdit_);
    statusParts_->addPart(dueButton, StatusParts::FixedRank);
    statusParts_->addPart(findLabel, StatusParts::FixedRank);
    statusParts_->addPart(findEdit_, StatusParts::FindRank);

    // The "更多功能" menu in sight: a button at the status bar's right end
    // (and F10), besides the right click on the window's background and the tray.
    moreFunctionsButton_ = new QToolButton;
    moreFunctionsButton_->setObjectName(u"moreFunctionsButton"_s);
    moreFunctionsButton_->setText(u"更多功能"_s);
    moreFunctionsButton_->setAccessibleName(u"更多功能"_s);
    moreFunctionsButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    moreFunctionsButton_->setPopupMode(QToolButton::InstantPopup);
    moreFunctionsButton_->setArrowType(Qt::NoArrow);
    moreFunctionsButton_->setFocusPolicy(Qt::TabFocus);
    statusParts_->addPart(moreFunctionsButton_, StatusParts::FixedRank);
    auto* moreFunctions = new QAction(u"更多功能"_s, this);
    moreFunctions->setObjectName(u"moreFunctionsAction"_s);
    moreFunctions->setShortcut(QKeySequence(Qt::Key_F10));
    addAction(moreFunctions);
    connect(moreFunctions, &QAction::triggered, this, [this] { showMoreMenuAtButton(); });
    connect(moreFunctionsButton_, &QToolButton::clicked, this, [this] { showMoreMenuAtButton(); });

    auto* find = new QAction(u"查找"_s, this);
    find->setObjectName(u"findAction"_s);
    find->setShortcut(QKeySequence::Find);
    addAction(find);
    auto* clearFind = new QAction(u"清除查找"_s, findEdit_);
    clearFind->setObjectName(u"clearFindAction"_s);
    clearFind->setShortcut(Qt::Key_Escape);
    clearFind->setShortcutContext(Qt::WidgetShortcut);
    findEdit_->addAction(clearFind);

    // Commands on the selected customer answer their keys while the list has
    // the focus; the context menu shows the keys beside the items.
    auto listKeys = [this](const char* name, const QList<QKeySequence>& keys) {
        auto* action = findChild<QAction*>(QString::fromLatin1(name));
        Q_ASSERT(action);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        listView_->addAction(action);
    };
    listKeys("modifyCustomerAction", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                      QKeySequence(Qt::Key_F2)});
    listKeys("followUpAction",
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    listKeys("deleteCustomerAction", {QKeySequence(QKeySequence::Delete)});
    listKeys("planFollowUpAction", {QKeySequence(Qt::CTRL | Qt::Key_D)});
    findChild<QAction*>(u"addCustomerAction"_s)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    findChild<QAction*>(u"refreshAction"_s)->setShortcut(QKeySequence(Qt::Key_F5));
}

void MainWindow::connectDailyUse() {
    connect(findChild<QAction*>(u"findAction"_s), &QAction::triggered, this, [this] {
        findEdit_->setFocus(Qt::ShortcutFocusReason);
        findEdit_->selectAll();
    });
    connect(findChild<QAction*>(u"clearFindAction"_s), &QAction::triggered, findEdit_, &QLineEdit::clear);
    // Down or Enter in the find box goes on to the list's first row.
    findEdit_->installEventFilter(this);
    connect(findEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filterModel_->setFindText(text);
        showListCounts();
    });
    auto* due = findChild<QAction*>(u"dueFollowUpsAction"_s);
    connect(due, &QAction::toggled, this, [this](bool on) {
        filterModel_->setDueOnly(on);
        showListCounts();
    });
    // A reload keeps the find and the toggle; the counts follow the new rows.
    connect(listModel_, &QAbstractItemModel::modelReset, this, [this] { showListCounts(); });
    // The view buttons and the search name what they list in part 0 after their reload.
    connect(searchButton_, &QPushButton::clicked, this, [this] { showListCounts(); });
    for (const char* name : {"untradedViewAction", "tradedViewAction"})
        connect(findChild<QAction*>(QString::fromLatin1(name)), &QAction::triggered, this,
                [this] { showListCounts(); });

    connect(findChild<QAction*>(u"followUpAction"_s), &QAction::triggered, this,
            [this] { recordFollowUp(appState(), mainList()); });
    connect(findChild<QAction*>(u"planFollowUpAction"_s), &QAction::triggered, this,
            [this] { planFollowUp(appState(), mainList()); });

    QHeaderView* columns = listView_->horizontalHeader();
    connect(columns, &QHeaderView::sectionClicked, this, [this, columns](int column) {
        const Qt::SortOrder order =
            filterModel_->sortedColumn() == column && filterModel_->sortedOrder() == Qt::AscendingOrder
                ? Qt::DescendingOrder
                : Qt::AscendingOrder;
        filterModel_->sortByColumn(column, order);
        columns->setSortIndicator(column, order);
        columns->setSortIndicatorShown(true);
    });
    for (const char* name : {"refreshAction", "untradedViewAction", "tradedViewAction"})
        connect(findChild<QAction*>(QString::fromLatin1(name)), &QAction::triggered, this, [this, columns] {
            filterModel_->clearColumnSort();
            columns->setSortIndicatorShown(false);
        });
    connect(findChild<QAction*>(u"restoreBackupAction"_s), &QAction::triggered, this, [this] {
        if (!isListLoading() && openRestoreBackupWindow(appState().dbPath, *this))
            reloadCustomerList(appState(), mainList());
    });
    connect(findChild<QAction*>(u"dataLocationAction"_s), &QAction::triggered, this, [this] {
        if (!isListLoading()) chooseDataLocation(appState(), *this);
    });
    connect(findChild<QAction*>(u"followUpDaysAction"_s), &QAction::triggered, this, [this] {
        if (isListLoading()) return;
        bool ok = false;
        const int days = QInputDialog::getInt(this, u"跟进周期"_s, u"几天没有跟进的未成交客户算作待跟进（天）："_s,
                                              filterModel_->followUpDays(), 1, kMaximumFollowUpDays, 1, &ok);
        if (!ok) return;
        if (!saveFollowUpDays(*session_, appState().dbPath, days)) {
            AppMessageBox::information(
                this, u"跟进周期没有保存："_s + storeFailureReason(*session_, appState().dbPath));
            return;
        }
        filterModel_->setFollowUpDays(days);
        showListCounts();
        AppMessageBox::congratulation(this, u"保存成功！"_s);
    });
}

void MainWindow::showListCounts() {
    const int due = filterModel_->dueCount();
    auto* dueToggle = findChild<QAction*>(u"dueFollowUpsAction"_s);
    dueToggle->setText(u"待跟进（%1）"_s.arg(due));
    // Traded customers are never due: the toggle rests in that view.
    const bool untraded = isUntradedView(appState());
    dueToggle->setEnabled(untraded);
    if (!untraded && dueToggle->isChecked()) {
        dueToggle->setChecked(false);  // comes back here through toggled
        return;
    }
    trayIcon_->setToolTip(due > 0 ? u"栖鹭淘宝客户管理系统\n待跟进：%1 个客户"_s.arg(due) : u"栖鹭淘宝客户管理系统"_s);

    const bool narrowed = !filterModel_->findText().isEmpty() || filterModel_->dueOnly();
    const QString current = statusText(0);
    if (narrowed) {
        // Whatever else wrote part 0 meanwhile (a view button, a search) is
        // what comes back when the list is whole again.
        if (current != narrowedStatus_) unnarrowedStatus_ = current;
        narrowedStatus_ = u"显示 %1 / %2 个客户"_s.arg(filterModel_->rowCount()).arg(listModel_->rowCount());
        if (filterModel_->dueOnly()) narrowedStatus_ += u"（待跟进）"_s;
        setStatusText(0, narrowedStatus_);
    } else if (!narrowedStatus_.isEmpty()) {
        if (current == narrowedStatus_) setStatusText(0, unnarrowedStatus_);
        narrowedStatus_.clear();
    }
}

MainList MainWindow::mainList() {
    return MainList{*listModel_, *listView_, *session_, *this,
                    [this](const QString& text) { setStatusText(1, text); }};
}

bool MainWindow::isListLoading() const {
    return listModel_->isLoading();
}

QString MainWindow::statusText(int part) const {
    return part == 0 || part == 1 ? statusLabels_[part]->text() : QString();
}

void MainWindow::setStatusText(int part, const QString& text) {
    if (part != 0 && part != 1) return;
    statusLabels_[part]->setText(text);
    statusLabels_[part]->refreshToolTip();
}

void MainWindow::showMoreMenuAtButton() {
    if (isListLoading()) return;
    // Above the button, whose bar is at the window's bottom edge.
    const QSize menu = moreMenu_->sizeHint();
    const QPoint corner = moreFunctionsButton_->mapToGlobal(
        QPoint(moreFunctionsButton_->width() - menu.width(), -menu.height()));
    moreMenu_->popup(corner);
}

void MainWindow::applyLayout() {
    const MainWindowLayout l = mainWindowLayout(width());
    if (l.listTop == layoutListTop_ && layoutListTop_ != 0) return;
    layoutListTop_ = l.listTop;
    auto place = [this](const char* name, QRect rect) {
        if (auto* w =
                centralWidget()->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
            w->setGeometry(rect);
    };
    toolBar_->setGeometry(l.toolBar);
    place("skinLabel", l.skinLabel);
    skinNumberBox_->setGeometry(l.skinNumberBox);
    chartButton_->setGeometry(l.chartButton);
    place("searchLabel", l.searchLabel);
    fieldCombo_->setGeometry(l.fieldCombo);
    place("fromLabel", l.fromLabel);
    startDateEdit_->setGeometry(l.startDate);
    place("toLabel", l.toLabel);
    endDateEdit_->setGeometry(l.endDate);
    searchButton_->setGeometry(l.searchButton);
}

void MainWindow::showTradeItemsFor(bool untradedView) {
    registerTradeAction_->setVisible(untradedView);
    revertToUntradedAction_->setVisible(!untradedView);
}

void MainWindow::applyResizeRule() {
    if (isMinimized()) return;
    const QSize s = size();
    applyLayout();
    const int lower = layoutListTop_ - mainWindowLayout(kWideLayoutWidth).listTop;
    listView_->setGeometry(0, layoutListTop_, std::max(0, s.width() - kListWidthMargin),
                           std::max(0, s.height() - kListHeightMargin - lower));
    listView_->horizontalHeader()->resizeSection(CustomerListModel::RemarkColumn,
                                                 std::max(kMinimumRemarkWidth, s.width() - kRemarkWidthMargin));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applyResizeRule();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Restoring a minimised window applies the rule again.
    if (event->type() == QEvent::WindowStateChange) applyResizeRule();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (isListLoading()) {
        event->ignore();
        return;
    }
    event->accept();
    // Nothing is left asking the network on the way out.
    ListLoadProgress::of(*listModel_).stop();
    quitProgram();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && qobject_cast<QToolButton*>(watched) &&
        watched->parent() == toolBar_)
        return true;
    if (watched == findEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            filterModel_->rowCount() > 0) {
            listView_->setFocus(Qt::TabFocusReason);
            listView_->setCurrentIndex(filterModel_->index(0, CustomerListModel::NumberColumn));
            listView_->selectRow(0);
            return true;
        }
    }
    if (watched == centralWidget() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Labels are part of the window's own area; every other control keeps its right click.
        QWidget* child = centralWidget()->childAt(mouse->position().toPoint());
        if (mouse->button() == Qt::RightButton && !isListLoading() && (!child || qobject_cast<QLabel*>(child))) {
            showMoreMenuOnWindow(*this, mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
