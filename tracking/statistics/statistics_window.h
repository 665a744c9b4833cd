// StatisticsWindow ("统计分析"): inquiry conversion per seat and per month and
// the days customers took to buy, with filters by first consultation date and
// by seat, two charts, "复制", "导出…" and "保存图表…". It only reads.
//
// The window shows at once; one read pass of the file runs on a worker
// thread with a session of its own, and the figures fill in when it ends.
// Filters recount from the rows already read, without another pass.
#pragma once

#include "shop_statistics.h"

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <memory>

struct AppState;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
struct StatisticsTable;

// What the worker hands back: the rows prepared, or why the file could not be read.
struct StatisticsLoad {
    bool ok = false;
    QString failure;
    PreparedStatistics prepared;
};

class StatisticsWindow : public QDialog {
    Q_OBJECT
public:
    enum Tab { SeatTab = 0, MonthTab = 1, DayTab = 2 };

    // Starts reading the file at `state.dbPath`; `followUpDays` decides the
    // due follow-ups, as in the main list.
    StatisticsWindow(const AppState& state, int followUpDays, QWidget* parent = nullptr);
    ~StatisticsWindow() override;

    bool isReady() const { return ready_; }
    const ShopStatistics& figures() const { return figures_; }
    const PreparedStatistics& prepared() const { return load_.prepared; }

    QTabWidget& tabs() { return *tabs_; }
    QTableView& tableView(Tab tab) { return *views_[tab]; }
    QComboBox& seatCombo() { return *seatCombo_; }
    QCheckBox& allDatesBox() { return *allDatesBox_; }
    QDateEdit& fromEdit() { return *fromEdit_; }
    QDateEdit& toEdit() { return *toEdit_; }
    QCheckBox& allMonthsBox() { return *allMonthsBox_; }
    QChartView& monthChartView() { return *monthChartView_; }
    QChartView& dayChartView() { return *dayChartView_; }
    QLabel& noteLabel() { return *noteLabel_; }
    QLabel& statusLabel() { return *statusLabel_; }

    // The table of `tab` in the order the view shows it.
    StatisticsTable shownTable(Tab tab) const;
    // "复制": the current tab's table as tab-separated text.
    void copyCurrentTable();
    // "导出…" and "保存图表…" with the file already chosen; false when it
    // could not be written (the status line says why).
    bool exportTablesTo(const QString& path);
    bool saveCurrentChartTo(const QString& path);

signals:
    void figuresReady();

private:
    void buildFilters();
    void buildTabs();
    void buildButtons();
    void takeLoad();
    // Recounts from the rows read and refills the tables and charts.
    void recount();
    StatisticsFilter currentFilter() const;
    void exportTables();
    void saveCurrentChart();

    // Closing the window stops the worker and waits for it, so that no pass
    // of ours reads the file while a later handler writes it.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<StatisticsLoad> watcher_;
    StatisticsLoad load_;
    ShopStatistics figures_;
    bool ready_ = false;

    QCheckBox* allDatesBox_ = nullptr;
    QDateEdit* fromEdit_ = nullptr;
    QDateEdit* toEdit_ = nullptr;
    QComboBox* seatCombo_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableView* views_[3] = {};
    QStandardItemModel* models_[3] = {};
    QCheckBox* allMonthsBox_ = nullptr;
    QChart* monthChart_ = nullptr;
    QChart* dayChart_ = nullptr;
    QChartView* monthChartView_ = nullptr;
    QChartView* dayChartView_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* saveChartButton_ = nullptr;
};

// "统计分析" (Ctrl+T): opens a new StatisticsWindow modally over `parent`
// and returns when it has closed.
void openStatisticsWindow(const AppState& state, int followUpDays, QWidget* parent);
