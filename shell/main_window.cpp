#include "shell/main_window.h"

#include "shell/chart_window.h"
#include "shell/customer_link_commands.h"
#include "shell/drop_arrow_tool_button.h"
#include "shell/main_window_commands.h"
#include "shell/skin_number_box.h"
#include "shell/skin_theme.h"
#include "shell/startup.h"
#include "shell/tray.h"
#include "store/store_session.h"
#include "tracking/session_factory.h"
#include "tracking/app_state.h"
#include "tracking/backups.h"
#include "tracking/clock.h"
#include "tracking/customer_editor.h"
#include "tracking/customer_filter_model.h"
#include "tracking/customer_list.h"
#include "tracking/customer_list_model.h"
#include "tracking/date_range_search.h"
#include "tracking/due_follow_ups.h"
#include "tracking/follow_up.h"
#include "tracking/list_load_progress.h"
#include "tracking/message_box.h"
#include "tracking/our_accounts.h"
#include "tracking/spreadsheet_export.h"
#include "tracking/store_failure_text.h"
#include "tracking/trades.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QInputDialog>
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

constexpr QRect kToolBarRect(0, 0, 648, 49);
constexpr QRect kSkinLabelRect(648, 2, 104, 16);
constexpr QRect kSkinNumberBoxRect(655, 19, 48, 24);
constexpr QRect kChartButtonRect(732, 8, 104, 72);
constexpr QRect kSearchLabelRect(8, 56, 72, 24);
constexpr QRect kFieldComboRect(80, 58, 168, 20);
constexpr QRect kFromLabelRect(269, 58, 32, 20);
constexpr QRect kStartDateRect(296, 58, 168, 20);
constexpr QRect kToLabelRect(474, 58, 32, 20);
constexpr QRect kEndDateRect(498, 58, 144, 20);
constexpr QRect kSearchButtonRect(657, 56, 64, 24);
constexpr QRect kListRect(0, 88, 740, 360);

// The resize rule: the list keeps 6 pixels free at the right and 136 pixels
// above and below itself; the remark column takes what the other columns leave.
constexpr int kListWidthMargin = 6;
constexpr int kListHeightMargin = 136;
constexpr int kRemarkWidthMargin = 610;
// Narrower windows keep the remark column this wide (the list then scrolls).
constexpr int kMinimumRemarkWidth = 40;

// Status bar part 0 ends this many pixels from the left edge.
constexpr int kStatusPart0Width = 360;

// The smallest window in which every control stands whole: the chart button
// ends 836 pixels from the left, and the list keeps a few rows below the
// search bar.
constexpr QSize kMinimumSize(842, 300);

constexpr int kRowHeight = 28;

QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text, QRect rect, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(rect);
    label->setBuddy(buddy);
    return label;
}

QDateTimeEdit* makeDateEdit(QWidget* parent, const char* objectName, const QString& name, QRect rect) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setAccessibleName(name);
    edit->setCalendarPopup(true);
    // The long Chinese date, as the boxes show it on a Chinese desktop. The
    // format comes before the value: a date-only format set afterwards would
    // cut the time of day the boxes start with.
    edit->setDisplayFormat(u"yyyy年M月d日"_s);
    edit->setDateTime(currentDateTime());
    edit->setGeometry(rect);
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
    setKeyboardOrder();

    setMinimumSize(kMinimumSize);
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
    toolBar_->setGeometry(kToolBarRect);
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
    skinNumberBox_->setGeometry(kSkinNumberBoxRect);
    skinNumberBox_->setText(u"8"_s);
    makeLabel(area, "skinLabel", u"皮肤模板选择："_s, kSkinLabelRect, skinNumberBox_);
    skinNumberBox_->raise();

    chartButton_ = new QPushButton(u"图表"_s, area);
    chartButton_->setObjectName(u"chartButton"_s);
    chartButton_->setGeometry(kChartButtonRect);
}

void MainWindow::buildSearchBar(QWidget* area) {
    fieldCombo_ = new QComboBox(area);
    fieldCombo_->setObjectName(u"fieldCombo"_s);
    fieldCombo_->setAccessibleName(u"高级搜索"_s);
    fieldCombo_->setEditable(false);
    fieldCombo_->setGeometry(kFieldComboRect);
    fieldCombo_->addItem(u"第一次咨询日期"_s);
    fieldCombo_->addItem(CustomerListModel::untradedLastDateTitle());
    fieldCombo_->setCurrentIndex(0);
    makeLabel(area, "searchLabel", u"高级搜索："_s, kSearchLabelRect, fieldCombo_);

    startDateEdit_ = makeDateEdit(area, "startDateEdit", u"从"_s, kStartDateRect);
    makeLabel(area, "fromLabel", u"从："_s, kFromLabelRect, startDateEdit_);
    endDateEdit_ = makeDateEdit(area, "endDateEdit", u"到"_s, kEndDateRect);
    makeLabel(area, "toLabel", u"到"_s, kToLabelRect, endDateEdit_);
    // The labels were made after their boxes; keep the boxes on top where they meet.
    startDateEdit_->raise();
    endDateEdit_->raise();

    searchButton_ = new QPushButton(u"搜索"_s, area);
    searchButton_->setObjectName(u"searchButton"_s);
    searchButton_->setGeometry(kSearchButtonRect);
}

void MainWindow::buildCustomerList(QWidget* area) {
    listModel_ = new CustomerListModel(this);
    listView_ = new QTableView(area);
    listView_->setObjectName(u"customerListView"_s);
    listView_->setAccessibleName(u"客户列表"_s);
    filterModel_ = new CustomerFilterModel(*listModel_, appState(), this);
    filterModel_->setObjectName(u"customerFilterModel"_s);
    listView_->setModel(filterModel_);
    listView_->setGeometry(kListRect);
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
    // The id column stays invisible: a drag at the left edge of "序号" must not
    // open it, and hidden, it is neither drawn nor read out by a screen reader.
    // The id stays in the model, where the handlers read it.
    columns->setSectionResizeMode(CustomerListModel::IdColumn, QHeaderView::Fixed);
    listView_->setColumnHidden(CustomerListModel::IdColumn, true);
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(u"mainStatusBar"_s);
    statusLabels_[0] = new QLabel(bar);
    statusLabels_[0]->setObjectName(u"statusTextLabel"_s);
    // The status bar's own left margin comes before the label.
    statusLabels_[0]->setFixedWidth(kStatusPart0Width - 4);
    statusLabels_[1] = new QLabel(bar);
    statusLabels_[1]->setObjectName(u"welcomeTextLabel"_s);
    bar->addWidget(statusLabels_[0]);
    bar->addWidget(statusLabels_[1], 1);

    // While presence answers come in: "在线状态 n / m" and a way to stop asking.
    presenceLabel_ = new QLabel(bar);
    presenceLabel_->setObjectName(u"presenceProgressLabel"_s);
    stopPresenceButton_ = new QToolButton(bar);
    stopPresenceButton_->setObjectName(u"stopPresenceButton"_s);
    stopPresenceButton_->setText(u"停止"_s);
    stopPresenceButton_->setAccessibleName(u"停止检查在线状态"_s);
    stopPresenceButton_->setAutoRaise(true);
    stopPresenceButton_->setFocusPolicy(Qt::TabFocus);
    bar->addPermanentWidget(presenceLabel_);
    bar->addPermanentWidget(stopPresenceButton_);
    presenceLabel_->hide();
    stopPresenceButton_->hide();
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
    addItem(moreMenu_, "joinGroupAction", u"加入官方群"_s);
    moreMenu_->addSeparator();
    addItem(moreMenu_, "followUpDaysAction", u"跟进周期…"_s);
    addItem(moreMenu_, "restoreBackupAction", u"恢复备份…"_s);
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

    ListLoadProgress& presence = listModel_->loadProgress();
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
          << listView_ << stopPresenceButton_;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::buildFindAndDue() {
    // The design's toolbar and search bar are full (a button more pushes
    // "官方网站" into the overflow menu; the chart button takes the search
    // bar's right end), so the due toggle with its count and the find box sit
    // at the right end of the status bar, where they move no designed control.
    QStatusBar* bar = statusBar();
    auto* due = new QAction(QIcon(u":/icons/untraded_view.png"_s), u"待跟进"_s, this);
    due->setObjectName(u"dueFollowUpsAction"_s);
    due->setCheckable(true);
    auto* dueButton = new QToolButton(bar);
    dueButton->setObjectName(u"dueFollowUpsButton"_s);
    dueButton->setDefaultAction(due);
    dueButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dueButton->setIconSize(QSize(16, 16));
    dueButton->setAutoRaise(true);
    auto* findLabel = new QLabel(u"查找："_s, bar);
    findLabel->setObjectName(u"findLabel"_s);
    findEdit_ = new QLineEdit(bar);
    findEdit_->setObjectName(u"findEdit"_s);
    findEdit_->setAccessibleName(u"查找"_s);
    findEdit_->setPlaceholderText(u"客户旺旺名、我们旺旺名或备注"_s);
    findEdit_->setClearButtonEnabled(true);
    findEdit_->setFixedWidth(200);
    findLabel->setBuddy(findEdit_);
    bar->addPermanentWidget(dueButton);
    bar->addPermanentWidget(findLabel);
    bar->addPermanentWidget(findEdit_);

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
    findChild<QAction*>(u"addCustomerAction"_s)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    findChild<QAction*>(u"refreshAction"_s)->setShortcut(QKeySequence(Qt::Key_F5));
}

void MainWindow::connectDailyUse() {
    connect(findChild<QAction*>(u"findAction"_s), &QAction::triggered, this, [this] {
        findEdit_->setFocus(Qt::ShortcutFocusReason);
        findEdit_->selectAll();
    });
    connect(findChild<QAction*>(u"clearFindAction"_s), &QAction::triggered, findEdit_, &QLineEdit::clear);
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
    connect(findChild<QAction*>(u"restoreBackupAction"_s), &QAction::triggered, this,
            [this] { openRestoreBackupWindow(appState(), mainList()); });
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
            AppMessageBox::information(this, u"跟进周期没有保存："_s + storeFailureReason(*session_));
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
    return MainList{*listModel_, *listView_, *session_, *this};
}

bool MainWindow::isListLoading() const {
    return listModel_->isLoading();
}

QString MainWindow::statusText(int part) const {
    return part == 0 || part == 1 ? statusLabels_[part]->text() : QString();
}

void MainWindow::setStatusText(int part, const QString& text) {
    if (part == 0 || part == 1) statusLabels_[part]->setText(text);
}

void MainWindow::showTradeItemsFor(bool untradedView) {
    registerTradeAction_->setVisible(untradedView);
    revertToUntradedAction_->setVisible(!untradedView);
}

void MainWindow::applyResizeRule() {
    if (isMinimized()) return;
    const QSize s = size();
    listView_->setGeometry(kListRect.x(), kListRect.y(), std::max(0, s.width() - kListWidthMargin),
                           std::max(0, s.height() - kListHeightMargin));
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
    listModel_->loadProgress().stop();
    quitProgram();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && qobject_cast<QToolButton*>(watched)) return true;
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
