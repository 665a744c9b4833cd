/*
 * The statistics dialog. It starts reading the file on a worker thread as soon as it is built.
 * When the result arrives, it fills the seat list and date range and counts the figures; from then
 * on, every filter change counts again over the same prepared rows, with no store access. Control
 * runs from the constructor through QtConcurrent::run(loadStatistics) to the watcher's finished
 * signal, then takeLoad, then recount, which refills the three models and redraws both charts.
 * ready_, load_ and figures_ are shared by these steps, and recount does nothing before a
 * successful load. Copy and export read back through the views' proxies, so they write rows in the
 * order shown.
 */
#include "statistics_window.h"

#include "app_state.h"
#include "clock.h"
#include "save_file_dialog.h"
#include "session_factory.h"
#include "shop_statistics_read.h"
#include "statistics_charts.h"
#include "statistics_tables.h"
#include "store_session.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// kSortRole holds each cell's sort value and is the proxies' sort role; kTotalRole flags the cells
// of the "合计" row.
constexpr int kSortRole = Qt::UserRole;
constexpr int kTotalRole = Qt::UserRole + 1;

// Sorts by each cell's number and keeps "合计" last in either direction.
class TotalLastSortModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // When only one side is the total, the total is made the greater in ascending order and the
    // lesser in descending order. Either way it ends up last.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const bool leftTotal = left.data(kTotalRole).toBool(), rightTotal = right.data(kTotalRole).toBool();
        if (leftTotal != rightTotal) return sortOrder() == Qt::AscendingOrder ? rightTotal : leftTotal;
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

void fillModel(QStandardItemModel& model, const StatisticsTable& table) {
    model.clear();
    model.setHorizontalHeaderLabels(table.header);
    for (size_t r = 0; r < table.rows.size(); ++r) {
        // Only the last row of a table with lastRowIsTotal is flagged. Every cell of it carries
        // the flag, so sorting by any column keeps it last.
        const bool total = table.lastRowIsTotal && r + 1 == table.rows.size();
        QList<QStandardItem*> items;
        for (size_t c = 0; c < table.rows[r].size(); ++c) {
            const StatisticsCell& cell = table.rows[r][c];
            auto* item = new QStandardItem(cell.text);
            // Numbers compare numerically in the proxy; a text sort value, as for the seat name,
            // compares as text.
            item->setData(cell.sortValue, kSortRole);
            item->setData(total, kTotalRole);
            item->setEditable(false);
            // Every column after the first holds a figure and is right-aligned.
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (total) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            items << item;
        }
        model.appendRow(items);
    }
}

// Where the export proposes files: the desktop, else documents, else home.
QString desktopFolder() {
    return proposedExportFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                QDir::homePath());
}

// The worker's whole job: its own session, one pass, the rows prepared.
StatisticsLoad loadStatistics(const QString& dbPath, const QDateTime& now, int followUpDays,
                              const std::shared_ptr<std::atomic<bool>>& stop) {
    // A session made for this call on the worker thread, released when the function returns. The
    // stop flag is shared so that it stays alive for the worker.
    const std::unique_ptr<jet::Session> session = makeSession();
    StatisticsRead read = readStatisticsCustomers(*session, dbPath, stop.get());
    StatisticsLoad load;
    load.ok = read.ok;
    load.failure = read.failure;
    // Rows are prepared only after a full read; a stopped or failed read leaves `prepared` empty.
    if (read.ok) load.prepared = prepareStatistics(read.customers, now, followUpDays);
    return load;
}

}  // namespace

StatisticsWindow::StatisticsWindow(const AppState& state, int followUpDays, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"statisticsWindow"_s);
    setWindowTitle(u"统计分析"_s);
    resize(900, 640);
    // buildFilters, buildTabs and buildButtons each add to this layout through layout(), so it has
    // to exist first. The order of the calls is the order on screen. buildButtons also connects
    // tabs_, so it must come after buildTabs.
    auto* layout = new QVBoxLayout(this);
    buildFilters();
    buildTabs();
    noteLabel_ = new QLabel(this);
    noteLabel_->setObjectName(u"statisticsNoteLabel"_s);
    noteLabel_->setWordWrap(true);
    noteLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    noteLabel_->hide();
    layout->addWidget(noteLabel_);
    buildButtons();

    // The watcher is connected before it is given the future.
    connect(&watcher_, &QFutureWatcher<StatisticsLoad>::finished, this, &StatisticsWindow::takeLoad);
    watcher_.setFuture(
        QtConcurrent::run(loadStatistics, state.dbPath, currentDateTime(), followUpDays, stop_));
}

StatisticsWindow::~StatisticsWindow() {
    // The read loop checks stop_ on every row, so the worker ends soon. Disconnecting first keeps
    // `finished` from calling takeLoad on a window being destroyed, and waiting keeps the worker
    // from outliving the dialog.
    stop_->store(true);
    watcher_.disconnect(this);
    watcher_.waitForFinished();
}

void StatisticsWindow::buildFilters() {
    auto* row = new QHBoxLayout;
    auto* dateLabel = new QLabel(u"首次咨询日期："_s, this);
    allDatesBox_ = new QCheckBox(u"全部日期"_s, this);
    allDatesBox_->setObjectName(u"allDatesCheckBox"_s);
    // Checked at start: the date edits stay disabled and the filter has no date bounds.
    allDatesBox_->setChecked(true);
    fromEdit_ = new QDateEdit(this);
    fromEdit_->setObjectName(u"fromDateEdit"_s);
    toEdit_ = new QDateEdit(this);
    toEdit_->setObjectName(u"toDateEdit"_s);
    auto* toLabel = new QLabel(u"至"_s, this);
    for (QDateEdit* edit : {fromEdit_, toEdit_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(u"yyyy-M-d"_s);
        // The edits start at today; takeLoad replaces this with the file's range when any first
        // consultation date exists.
        edit->setDate(currentDateTime().date());
        edit->setEnabled(false);
    }
    fromEdit_->setAccessibleName(u"首次咨询日期从"_s);
    toEdit_->setAccessibleName(u"首次咨询日期至"_s);
    auto* seatLabel = new QLabel(u"座席："_s, this);
    seatCombo_ = new QComboBox(this);
    seatCombo_->setObjectName(u"seatComboBox"_s);
    // This item carries no data, so currentData is invalid and currentFilter sets no seat. The
    // seat items added later carry their index.
    seatCombo_->addItem(u"全部座席"_s);
    seatCombo_->setMinimumContentsLength(12);
    seatLabel->setBuddy(seatCombo_);
    row->addWidget(dateLabel);
    row->addWidget(allDatesBox_);
    row->addWidget(fromEdit_);
    row->addWidget(toLabel);
    row->addWidget(toEdit_);
    row->addSpacing(16);
    row->addWidget(seatLabel);
    row->addWidget(seatCombo_);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    connect(allDatesBox_, &QCheckBox::toggled, this, [this](bool all) {
        fromEdit_->setEnabled(!all);
        toEdit_->setEnabled(!all);
        recount();
    });
    // Each change recounts; before a successful load, recount returns at once.
    connect(fromEdit_, &QDateEdit::dateChanged, this, &StatisticsWindow::recount);
    connect(toEdit_, &QDateEdit::dateChanged, this, &StatisticsWindow::recount);
    connect(seatCombo_, &QComboBox::currentIndexChanged, this, &StatisticsWindow::recount);
}

void StatisticsWindow::buildTabs() {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(u"statisticsTabs"_s);
    const QString names[3] = {u"按座席"_s, u"按月份"_s, u"成交天数"_s};
    const char* objectNames[3] = {"seatTable", "monthTable", "dayTable"};
    QWidget* pages[3];
    for (int t = 0; t < 3; ++t) {
        pages[t] = new QWidget(tabs_);
        // The style draws the pane from the button colour, which the skins
        // make dark under dark-on-light labels: the page paints the window's.
        pages[t]->setAutoFillBackground(true);
        // The models are owned by the window; each view sorts through its own TotalLastSortModel
        // on kSortRole.
        models_[t] = new QStandardItemModel(this);
        auto* proxy = new TotalLastSortModel(this);
        proxy->setSourceModel(models_[t]);
        proxy->setSortRole(kSortRole);
        views_[t] = new QTableView(pages[t]);
        views_[t]->setObjectName(QString::fromLatin1(objectNames[t]));
        views_[t]->setModel(proxy);
        views_[t]->setSortingEnabled(true);
        // Column -1 keeps the models' own order until a header is clicked.
        views_[t]->sortByColumn(-1, Qt::AscendingOrder);
        views_[t]->setSelectionBehavior(QAbstractItemView::SelectRows);
        views_[t]->setAlternatingRowColors(false);
        views_[t]->verticalHeader()->hide();
        views_[t]->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
        views_[t]->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        views_[t]->horizontalHeader()->setStretchLastSection(true);
        views_[t]->setAccessibleName(names[t]);
        tabs_->addTab(pages[t], names[t]);
    }
    auto* seatPage = new QVBoxLayout(pages[SeatTab]);
    seatPage->addWidget(views_[SeatTab]);

    // The chart has no parent; the QChartView takes ownership of it.
    monthChart_ = new QChart;
    monthChartView_ = new QChartView(monthChart_, pages[MonthTab]);
    monthChartView_->setObjectName(u"monthChartView"_s);
    monthChartView_->setRenderHint(QPainter::Antialiasing);
    monthChartView_->setAccessibleName(u"各月新客户与询单转化率图"_s);
    allMonthsBox_ = new QCheckBox(u"显示全部月份"_s, pages[MonthTab]);
    allMonthsBox_->setObjectName(u"allMonthsCheckBox"_s);
    auto* monthPage = new QVBoxLayout(pages[MonthTab]);
    monthPage->addWidget(allMonthsBox_);
    monthPage->addWidget(views_[MonthTab], 2);
    monthPage->addWidget(monthChartView_, 3);
    connect(allMonthsBox_, &QCheckBox::toggled, this, &StatisticsWindow::recount);

    dayChart_ = new QChart;
    dayChartView_ = new QChartView(dayChart_, pages[DayTab]);
    dayChartView_->setObjectName(u"dayChartView"_s);
    dayChartView_->setRenderHint(QPainter::Antialiasing);
    dayChartView_->setAccessibleName(u"成交天数图"_s);
    auto* dayPage = new QVBoxLayout(pages[DayTab]);
    dayPage->addWidget(views_[DayTab], 2);
    dayPage->addWidget(dayChartView_, 3);
    layout()->addWidget(tabs_);
}

void StatisticsWindow::buildButtons() {
    auto* row = new QHBoxLayout;
    statusLabel_ = new QLabel(u"正在读取客户数据…"_s, this);
    statusLabel_->setObjectName(u"statisticsStatusLabel"_s);
    copyButton_ = new QPushButton(u"复制"_s, this);
    copyButton_->setObjectName(u"copyTableButton"_s);
    copyButton_->setToolTip(u"把当前表格复制到剪贴板（制表符分隔）"_s);
    exportButton_ = new QPushButton(u"导出…"_s, this);
    exportButton_->setObjectName(u"exportStatisticsButton"_s);
    exportButton_->setToolTip(u"把三张表格保存为 CSV 文件"_s);
    saveChartButton_ = new QPushButton(u"保存图表…"_s, this);
    saveChartButton_->setObjectName(u"saveChartButton"_s);
    saveChartButton_->setToolTip(u"把当前图表保存为 PNG 图片"_s);
    auto* closeButton = new QPushButton(u"关闭"_s, this);
    closeButton->setObjectName(u"closeStatisticsButton"_s);
    // Stays disabled until a successful load.
    for (QPushButton* b : {copyButton_, exportButton_, saveChartButton_}) b->setEnabled(false);
    row->addWidget(statusLabel_, 1);
    row->addWidget(copyButton_);
    row->addWidget(exportButton_);
    row->addWidget(saveChartButton_);
    row->addWidget(closeButton);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    connect(copyButton_, &QPushButton::clicked, this, &StatisticsWindow::copyCurrentTable);
    connect(exportButton_, &QPushButton::clicked, this, &StatisticsWindow::exportTables);
    connect(saveChartButton_, &QPushButton::clicked, this, &StatisticsWindow::saveCurrentChart);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int tab) { saveChartButton_->setEnabled(ready_ && load_.ok && tab != SeatTab); });
}

void StatisticsWindow::takeLoad() {
    // ready_ is set even on failure, so the tab switch and recount see that the load has ended.
    load_ = watcher_.result();
    ready_ = true;
    if (!load_.ok) {
        statusLabel_->setText(u"无法读取数据库文件：%1"_s.arg(load_.failure));
        // figuresReady is emitted on failure as well, once the failure text is shown.
        emit figuresReady();
        return;
    }
    const PreparedStatistics& prepared = load_.prepared;
    {
        // Adding seats and moving the dates would each fire a recount. They are blocked so that
        // one recount runs at the end, and the combo stays on "全部座席".
        const QSignalBlocker blockSeats(seatCombo_), blockFrom(fromEdit_), blockTo(toEdit_);
        for (size_t i = 0; i < prepared.seats.size(); ++i)
            seatCombo_->addItem(seatDisplayName(prepared.seats[i]), int(i));
        // Invalid when no customer has a first consultation date; the edits then keep today.
        if (prepared.earliestFirstDay.isValid()) {
            fromEdit_->setDate(prepared.earliestFirstDay);
            toEdit_->setDate(prepared.latestFirstDay);
        }
    }
    for (QPushButton* b : {copyButton_, exportButton_}) b->setEnabled(true);
    saveChartButton_->setEnabled(tabs_->currentIndex() != SeatTab);
    recount();
    emit figuresReady();
}

StatisticsFilter StatisticsWindow::currentFilter() const {
    StatisticsFilter filter;
    // The bounds apply only with "全部日期" unchecked; both are then set at once.
    if (!allDatesBox_->isChecked()) {
        filter.from = fromEdit_->date();
        filter.to = toEdit_->date();
    }
    if (const QVariant seat = seatCombo_->currentData(); seat.isValid()) filter.seat = seat.toInt();
    return filter;
}

void StatisticsWindow::recount() {
    if (!ready_ || !load_.ok) return;
    figures_ = computeShopStatistics(load_.prepared, currentFilter());
    const bool allMonths = allMonthsBox_->isChecked();
    fillModel(*models_[SeatTab], seatTable(load_.prepared, figures_));
    fillModel(*models_[MonthTab], monthTable(figures_, allMonths));
    fillModel(*models_[DayTab], dayTable(figures_));

    // The colours are read from the palette on every recount, so a skin change shows on the next
    // recount.
    const StatisticsChartColours colours = statisticsChartColours(palette());
    // The chart draws the same months the month table shows.
    const std::vector<MonthFigures> months = shownMonths(figures_, allMonths);
    drawMonthChart(*monthChart_, months, colours);
    drawDayChart(*dayChart_, figures_, colours);
    monthChartView_->setAccessibleDescription(monthChartDescription(months));
    dayChartView_->setAccessibleDescription(dayChartDescription(figures_));
    monthChartView_->setBackgroundBrush(colours.background);
    dayChartView_->setBackgroundBrush(colours.background);

    const QString note = statisticsNote(figures_);
    noteLabel_->setText(note);
    noteLabel_->setVisible(!note.isEmpty());
    statusLabel_->setText(u"共 %1 位客户，成交 %2 位，询单转化率 %3"_s.arg(figures_.total.asked)
                              .arg(figures_.total.traded)
                              .arg(conversionText(figures_.total.asked, figures_.total.traded)));
}

// Reads back from the proxy, so rows come in the sort order shown with the total last. The title
// is the tab's text.
StatisticsTable StatisticsWindow::shownTable(Tab tab) const {
    StatisticsTable table;
    table.title = tabs_->tabText(tab);
    const QAbstractItemModel* model = views_[tab]->model();
    for (int c = 0; c < model->columnCount(); ++c)
        table.header << model->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<StatisticsCell> row;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            // The sort value travels along, but the copy and CSV writers use only the text.
            row.push_back({index.data().toString(), index.data(kSortRole)});
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

void StatisticsWindow::copyCurrentTable() {
    QApplication::clipboard()->setText(tableAsTabSeparatedText(shownTable(Tab(tabs_->currentIndex()))));
    statusLabel_->setText(u"已把“%1”复制到剪贴板。"_s.arg(tabs_->tabText(tabs_->currentIndex())));
}

bool StatisticsWindow::exportTablesTo(const QString& path) {
    const QByteArray csv =
        tablesAsCsv({shownTable(SeatTab), shownTable(MonthTab), shownTable(DayTab)}, noteLabel_->text());
    QSaveFile file(path);
    // QSaveFile writes beside the target and replaces it only on commit. A short write skips
    // commit, so an existing file is left as it was.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit();
    statusLabel_->setText(
        ok ? u"已导出到 %1"_s.arg(QDir::toNativeSeparators(path))
           : u"未能导出到 %1：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    return ok;
}

bool StatisticsWindow::saveCurrentChartTo(const QString& path) {
    QChartView* view = tabs_->currentIndex() == MonthTab ? monthChartView_
                       : tabs_->currentIndex() == DayTab ? dayChartView_
                                                         : nullptr;
    // The seat tab has no chart: nothing is written and the status is unchanged.
    if (!view) return false;
    QSaveFile file(path);
    // grab() renders the view at its current on-screen size.
    const bool ok = file.open(QIODevice::WriteOnly) && view->grab().save(&file, "PNG") && file.commit();
    statusLabel_->setText(
        ok ? u"图表已保存到 %1"_s.arg(QDir::toNativeSeparators(path))
           : u"未能保存图表到 %1：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    return ok;
}

void StatisticsWindow::exportTables() {
    AppSaveFileDialog::Request request;
    request.folder = desktopFolder();
    request.suggestedName = u"栖鹭统计分析"_s + currentDateTime().date().toString(u"yyyyMMdd"_s);
    request.types = {{u"CSV"_s, u"csv"_s}};
    const QString path = AppSaveFileDialog::getSaveFileName(this, request).path;
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) exportTablesTo(path);
}

void StatisticsWindow::saveCurrentChart() {
    AppSaveFileDialog::Request request;
    request.folder = desktopFolder();
    request.suggestedName = (tabs_->currentIndex() == MonthTab ? u"栖鹭月度转化"_s : u"栖鹭成交天数"_s) +
                            currentDateTime().date().toString(u"yyyyMMdd"_s);
    request.types = {{u"PNG"_s, u"png"_s}};
    const QString path = AppSaveFileDialog::getSaveFileName(this, request).path;
    if (!path.isEmpty()) saveCurrentChartTo(path);
}

void openStatisticsWindow(const AppState& state, int followUpDays, QWidget* parent) {
    // Modal: exec blocks until the dialog closes. The destructor then stops and waits for the
    // worker.
    StatisticsWindow window(state, followUpDays, parent);
    window.exec();
}
