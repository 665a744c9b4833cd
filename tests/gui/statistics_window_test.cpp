// The statistics window on a file written in the test (the hand-worked shop):
// shown at once and filled when the worker's pass ends, the filters, sorting
// with "合计" last, "复制", "导出…" and "保存图表…", a file that cannot be
// read, Ctrl+T from the main window, and every skin: a picture per theme in
// the build folder and legible text, in the tables and the charts.
#include "gui_test_environment.h"
#include "hand_worked_shop.h"
#include "stored_customers.h"
#include "text_contrast.h"

#include "clock.h"
#include "ensure_database.h"
#include "main_window.h"
#include "skin_theme.h"
#include "startup.h"
#include "statistics_charts.h"
#include "statistics_tables.h"
#include "statistics_window.h"
#include "store_session.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLegend>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace statstest;

namespace {

// Each row's cells are joined by single spaces, for example 合计 13 8 61.5% 5 4 6, so a whole table
// compares as a list of strings.
QStringList rowsOf(const StatisticsTable& table) {
    QStringList rows;
    for (const auto& row : table.rows) {
        QStringList cells;
        for (const StatisticsCell& cell : row) cells << cell.text;
        rows << cells.join(u' ');
    }
    return rows;
}

// The seat table of the whole shop over all dates, in the columns of the header checked below. The
// total adds the seats up: 6+5+2 = 13 asked and 3+4+1 = 8 traded, and 8 of 13 is 61.5%. The dash
// marks a seat without a median.
const QStringList kWholeShopSeats = {u"A店小二 6 3 50.0% 2 2 2"_s, u"B客服 5 4 80.0% 20.5 1 2"_s,
                                     u"（未指定） 2 1 50.0% — 1 2"_s, u"合计 13 8 61.5% 5 4 6"_s};

}  // namespace

class StatisticsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsAtOnceAndFillsWithTheFigures();
    void filtersFollowAtOnce();
    void sortingKeepsTheTotalLast();
    void copyExportAndChart();
    void unreadableFileIsSaid();
    void closingBeforeTheFiguresArrive();
    void ctrlTOpensItFromTheMainWindow();
    void everyThemeIsLegible_data();
    void everyThemeIsLegible();

private:
    void openFilled(StatisticsWindow& window);

    guitest::TestEnvironment* env_ = &guitest::environment();
};

void StatisticsWindowTest::init() {
    env_->startCase();
    // A fixed clock, kNow, so figures counted from today stay the same on every run.
    setClockForTests([] { return kNow; });
    const std::string dir = env_->dataDir().toStdString();
    // A database file is made in the data folder and its path given to the app state, which the
    // statistics window reads.
    appState().dbPath = QString::fromStdString(jet::ensureDatabaseFile(dir, dir));
    int n = 0;
    // Each hand-worked customer is stored as 买家1, 买家2 and so on, with its seat as the second name
    // and its dates and traded flag unchanged: 13 customers in all, as the totals show.
    for (const StatisticsCustomer& c : handWorkedShop()) {
        guitest::StoredCustomer stored;
        stored.wang = u"买家%1"_s.arg(++n);
        stored.wang2 = c.seat;
        stored.time1 = c.firstConsultation;
        stored.time2 = c.lastFollowUp;
        stored.time3 = c.tradeDate;
        stored.traded = c.traded;
        QVERIFY(guitest::addStoredCustomer(appState().dbPath, stored) != 0);
    }
}

void StatisticsWindowTest::cleanup() {
    // Clearing the clock and going back to theme 0 keeps later cases from inheriting either.
    setClockForTests({});
    applySkinTheme(0);
}

void StatisticsWindowTest::openFilled(StatisticsWindow& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // isReady turns true when the worker's pass ends; up to ten seconds are allowed.
    QVERIFY(QTest::qWaitFor([&window] { return window.isReady(); }, 10000));
}

void StatisticsWindowTest::showsAtOnceAndFillsWithTheFigures() {
    StatisticsWindow window(appState(), kFollowUpDays);
    QSignalSpy ready(&window, &StatisticsWindow::figuresReady);
    openFilled(window);
    // Exactly one figuresReady for one pass.
    QCOMPARE(ready.size(), 1);
    QCOMPARE(window.windowTitle(), u"统计分析"_s);
    QCOMPARE(rowsOf(window.shownTable(StatisticsWindow::SeatTab)), kWholeShopSeats);
    QCOMPARE(window.shownTable(StatisticsWindow::SeatTab).header,
             (QStringList{u"我们旺旺名"_s, u"咨询客户"_s, u"成交客户"_s, u"询单转化率"_s, u"成交天数中位数"_s,
                          u"待跟进"_s, u"近7天跟进"_s}));
    // The month rows add up to 12 new and 8 traded customers.
    QCOMPARE(rowsOf(window.shownTable(StatisticsWindow::MonthTab)),
             (QStringList{u"2025年12月 1 1 100.0%"_s, u"2026年1月 4 3 75.0%"_s, u"2026年2月 4 2 50.0%"_s,
                          u"2026年3月 2 1 50.0%"_s, u"2026年4月 1 1 100.0%"_s}));
    // The day buckets hold 5 customers, fewer than the 8 traded; the note reports customers with
    // missing or unreasonable dates.
    QCOMPARE(rowsOf(window.shownTable(StatisticsWindow::DayTab)),
             (QStringList{u"0天 1"_s, u"1天 0"_s, u"2–3天 1"_s, u"4–7天 1"_s, u"8–14天 1"_s, u"15–30天 0"_s,
                          u"30天以上 1"_s}));
    QVERIFY(window.noteLabel().isVisible());
    QVERIFY(window.noteLabel().text().startsWith(u"注：2 位缺少日期，2 位日期不合理"_s));
    QCOMPARE(window.statusLabel().text(), u"共 13 位客户，成交 8 位，询单转化率 61.5%"_s);
    QStringList seats;
    for (int i = 0; i < window.seatCombo().count(); ++i) seats << window.seatCombo().itemText(i);
    QCOMPARE(seats, (QStringList{u"全部座席"_s, u"A店小二"_s, u"B客服"_s, u"（未指定）"_s}));
    QCOMPARE(window.fromEdit().date(), QDate(2025, 12, 20));
    QCOMPARE(window.toEdit().date(), QDate(2026, 4, 2));
    // The charts tell their figures to screen readers too.
    QCOMPARE(
        window.dayChartView().accessibleDescription(),
        u"0天：1 位；1天：0 位；2–3天：1 位；4–7天：1 位；8–14天：1 位；15–30天：0 位；30天以上：1 位。"_s);
    QVERIFY(window.monthChartView().accessibleDescription().startsWith(
        u"2025年12月：新客户 1，成交 1，转化率 100.0%；2026年1月：新客户 4，成交 3，转化率 75.0%；"_s));
}

void StatisticsWindowTest::filtersFollowAtOnce() {
    StatisticsWindow window(appState(), kFollowUpDays);
    openFilled(window);
    window.seatCombo().setCurrentIndex(2);  // B客服
    // There is no waiting after a filter change: the tables must follow before the call returns.
    QCOMPARE(rowsOf(window.shownTable(StatisticsWindow::SeatTab)),
             (QStringList{u"B客服 5 4 80.0% 20.5 1 2"_s, u"合计 5 4 80.0% 20.5 1 2"_s}));
    // With one seat, the month table keeps four of its five rows.
    QCOMPARE(window.shownTable(StatisticsWindow::MonthTab).rows.size(), size_t(4));

    window.seatCombo().setCurrentIndex(0);
    QVERIFY(!window.fromEdit().isEnabled());
    window.allDatesBox().setChecked(false);
    QVERIFY(window.fromEdit().isEnabled());
    window.fromEdit().setDate(QDate(2026, 1, 1));
    window.toEdit().setDate(QDate(2026, 2, 28));
    // January to February 2026 gives 8 asked and 5 traded, matching the 4+4 new and 3+2 traded of
    // those two month rows. In this range B客服 shows a median of 5 instead of 20.5, and the total's
    // median is 3.5.
    QCOMPARE(
        rowsOf(window.shownTable(StatisticsWindow::SeatTab)),
        (QStringList{u"A店小二 5 3 60.0% 2 1 2"_s, u"B客服 3 2 66.7% 5 1 2"_s, u"合计 8 5 62.5% 3.5 2 4"_s}));
    QCOMPARE(window.noteLabel().text(), u"注：1 位缺少日期，仍计入咨询和成交客户，不计入成交天数。"_s);

    window.allDatesBox().setChecked(true);
    // Checking all dates again brings back the whole-shop figures.
    QCOMPARE(rowsOf(window.shownTable(StatisticsWindow::SeatTab)), kWholeShopSeats);
}

void StatisticsWindowTest::sortingKeepsTheTotalLast() {
    StatisticsWindow window(appState(), kFollowUpDays);
    openFilled(window);
    QTableView& view = window.tableView(StatisticsWindow::SeatTab);
    auto firstColumn = [&window] {
        QStringList names;
        for (const auto& row : window.shownTable(StatisticsWindow::SeatTab).rows) names << row[0].text;
        return names;
    };
    view.sortByColumn(3, Qt::DescendingOrder);  // conversion
    // A店小二 and （未指定） tie at 50.0% and stay in this order; the total stays last whatever the
    // column.
    QCOMPARE(firstColumn(), (QStringList{u"B客服"_s, u"A店小二"_s, u"（未指定）"_s, u"合计"_s}));
    view.sortByColumn(4, Qt::AscendingOrder);  // median: "—" lowest, 2.0 before 20.5
    QCOMPARE(firstColumn(), (QStringList{u"（未指定）"_s, u"A店小二"_s, u"B客服"_s, u"合计"_s}));
    view.sortByColumn(1, Qt::DescendingOrder);
    // Descending by asked gives 6, 5, 2, and then 合计 with 13 stays last although its count is the
    // largest.
    QCOMPARE(firstColumn(), (QStringList{u"A店小二"_s, u"B客服"_s, u"（未指定）"_s, u"合计"_s}));
}

void StatisticsWindowTest::copyExportAndChart() {
    StatisticsWindow window(appState(), kFollowUpDays);
    openFilled(window);
    auto* copy = window.findChild<QPushButton*>(u"copyTableButton"_s);
    auto* exportButton = window.findChild<QPushButton*>(u"exportStatisticsButton"_s);
    auto* saveChart = window.findChild<QPushButton*>(u"saveChartButton"_s);
    // Stops the case before a click on a button that is missing.
    QVERIFY(copy && exportButton && saveChart);

    window.tabs().setCurrentIndex(StatisticsWindow::DayTab);
    // Copy takes the shown tab: the header, then the rows, cells split by tabs and every line
    // ending in \n, the last one too.
    copy->click();
    QCOMPARE(
        QApplication::clipboard()->text(),
        u"成交天数\t成交客户\n0天\t1\n1天\t0\n2–3天\t1\n4–7天\t1\n8–14天\t1\n15–30天\t0\n30天以上\t1\n"_s);

    const QString csvPath = QDir(env_->dataDir()).filePath(u"统计"_s);
    // The name is given without an extension; the file is expected at that name plus .csv, and the
    // first file type offered must be csv.
    AppSaveFileDialog::setNextFileName(csvPath);
    exportButton->click();
    QCOMPARE(AppSaveFileDialog::lastRequest().types.value(0).extension, u"csv"_s);
    QFile csv(csvPath + u".csv"_s);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The file starts with the UTF-8 byte order mark and uses commas and \r\n line ends. Each
    // table comes under its own title line, and tables are parted by an empty line.
    QVERIFY(bytes.startsWith(
        "\xEF\xBB\xBF按座席\r\n我们旺旺名,咨询客户,成交客户,询单转化率,成交天数中位数,待跟进,近7天跟进\r\n"
        "A店小二,6,3,50.0%,2,2,2\r\n"));
    QVERIFY(bytes.contains("\r\n\r\n按月份\r\n月份,新客户,已成交,询单转化率\r\n2025年12月,1,1,100.0%\r\n"));
    QVERIFY(bytes.contains("\r\n\r\n成交天数\r\n成交天数,成交客户\r\n0天,1\r\n"));
    QVERIFY(bytes.endsWith("不计入月份。\r\n"));

    // A folder that is not there: said in the window, nothing written.
    const QString nowhere = QDir(env_->dataDir()).filePath(u"没有的文件夹/统计.csv"_s);
    // For a path in a folder that does not exist, exportTablesTo returns false and the status
    // label reports it.
    QVERIFY(!window.exportTablesTo(nowhere));
    QVERIFY(window.statusLabel().text().startsWith(u"未能导出到"_s));
    QVERIFY(!QFile::exists(nowhere));

    // The seat table has no chart to save.
    window.tabs().setCurrentIndex(StatisticsWindow::SeatTab);
    // Saving a chart follows the tab: off on the seat table, on for the month table.
    QVERIFY(!saveChart->isEnabled());
    window.tabs().setCurrentIndex(StatisticsWindow::MonthTab);
    QVERIFY(saveChart->isEnabled());
    const QString pngPath = QDir(env_->dataDir()).filePath(u"月度.png"_s);
    AppSaveFileDialog::setNextFileName(pngPath);
    saveChart->click();
    QImage picture;
    QVERIFY(picture.load(pngPath, "PNG"));
    // The saved picture has the size of the month chart view as grabbed.
    QCOMPARE(picture.size(), window.monthChartView().grab().size());
}

void StatisticsWindowTest::unreadableFileIsSaid() {
    // installBytes writes text that is no database as the database file before the window opens.
    QVERIFY(env_->installBytes(QByteArray("not a database")));
    StatisticsWindow window(appState(), kFollowUpDays);
    openFilled(window);
    QVERIFY(window.statusLabel().text().startsWith(u"无法读取数据库文件："_s));
    QVERIFY(!window.findChild<QPushButton*>(u"copyTableButton"_s)->isEnabled());
    QVERIFY(!window.findChild<QPushButton*>(u"exportStatisticsButton"_s)->isEnabled());
    // The window only reads: the bytes stay as written.
    QCOMPARE(env_->databaseBytes(), QByteArray("not a database"));
}

void StatisticsWindowTest::closingBeforeTheFiguresArrive() {
    // Closing stops the worker and waits for it: a save right after it goes
    // through, and the next window counts it.
    for (int i = 0; i < 5; ++i) {
        // Each window is destroyed right after it is shown, while its pass can still be running.
        auto window = std::make_unique<StatisticsWindow>(appState(), kFollowUpDays);
        window->show();
        window.reset();
        guitest::StoredCustomer added;
        added.wang = u"新买家%1"_s.arg(i);
        added.wang2 = u"A店小二"_s;
        added.time1 = added.time2 = at(2026, 3, 19);
        QVERIFY(guitest::addStoredCustomer(appState().dbPath, added) != 0);
    }
    StatisticsWindow window(appState(), kFollowUpDays);
    openFilled(window);
    // The 13 hand-worked customers plus the five added in the loop give 18 asked.
    QCOMPARE(window.figures().total.asked, 18);
}

void StatisticsWindowTest::ctrlTOpensItFromTheMainWindow() {
    MainWindow main;
    runStartupSequence(appState(), main);
    showMainWindow(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The window is modal: a timer looks at it once it is filled, then closes it.
    QStringList seen;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    connect(&poll, &QTimer::timeout, this, [&] {
        // The statistics window is the active modal widget while its own loop runs. keyClick
        // returns only after it closes, so the reading and the closing must happen in this timer.
        auto* window = qobject_cast<StatisticsWindow*>(QApplication::activeModalWidget());
        // Polls every 20 ms until the window is filled, giving up after ten seconds; if no window
        // ever shows, seen stays empty and the comparison below fails.
        if ((!window || !window->isReady()) && waited.elapsed() < 10000) return;
        poll.stop();
        if (!window) return;
        seen = rowsOf(window->shownTable(StatisticsWindow::SeatTab));
        window->close();
    });
    poll.start(20);
    QTest::keyClick(&main, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(seen, kWholeShopSeats);
}

void StatisticsWindowTest::everyThemeIsLegible_data() {
    QTest::addColumn<int>("theme");
    // One row per theme from kFirstSkinTheme to kLastSkinTheme, each named after its number.
    for (int n = kFirstSkinTheme; n <= kLastSkinTheme; ++n) QTest::addRow("theme %d", n) << n;
}

void StatisticsWindowTest::everyThemeIsLegible() {
    QFETCH(int, theme);
    applySkinTheme(theme);
    StatisticsWindow window(appState(), kFollowUpDays);
    // A fixed size gives pictures of the same size for every theme.
    window.resize(900, 640);
    openFilled(window);
    const QDir out(QCoreApplication::applicationDirPath());
    // Theme 3 gives the prefix skin_03_statistics_: two digits padded with 0, so the files sort by
    // theme.
    const QString prefix = u"skin_%1_statistics_"_s.arg(theme, 2, 10, QChar(u'0'));

    // What is checked, the widget whose background is measured, the widget whose palette gives the
    // text colour when that is another one (null when it is the same), and the palette role of the
    // text.
    struct Check {
        QString what;
        QWidget* widget;
        QWidget* paletteOwner;
        QPalette::ColorRole role;
    };
    const QString tabNames[3] = {u"seats"_s, u"months"_s, u"days"_s};
    for (int tab = 0; tab < 3; ++tab) {
        window.tabs().setCurrentIndex(tab);
        // Lets the tab switch take effect before the grab and the colour checks.
        QCoreApplication::processEvents();
        // The pictures go into the folder of the test program.
        QVERIFY(window.grab().save(out.filePath(prefix + tabNames[tab] + u".png"_s)));
        QTableView& view = window.tableView(StatisticsWindow::Tab(tab));
        // Table text takes its colour from the view's palette but is drawn on the viewport, so the
        // background is measured there.
        std::vector<Check> checks = {{u"table"_s, view.viewport(), &view, QPalette::Text}};
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                checks.push_back({label->text(), label, nullptr, QPalette::WindowText});
        for (QPushButton* button : window.findChildren<QPushButton*>())
            // A greyed-out button (no chart on the seat table) need not stand out.
            if (button->isVisible() && button->isEnabled())
                checks.push_back({button->text(), button, nullptr, QPalette::ButtonText});
        for (QCheckBox* box : window.findChildren<QCheckBox*>())
            if (box->isVisible()) checks.push_back({box->text(), box, nullptr, QPalette::WindowText});
        for (const Check& check : checks) {
            const QWidget* owner = check.paletteOwner ? check.paletteOwner : check.widget;
            const QColor text = owner->palette().color(check.role);
            const QColor background = guitest::backgroundAsShown(window, *check.widget);
            // The ratio must reach kMinimumContrast; the failure message gives the text, both
            // colours and the ratio to two decimal places.
            const double ratio = guitest::contrastRatio(text, background);
            QVERIFY2(ratio >= guitest::kMinimumContrast,
                     qPrintable(u"%1: %2 on %3 is %4:1"_s.arg(check.what, text.name(), background.name())
                                    .arg(ratio, 0, 'f', 2)));
        }
    }

    // The charts' texts against the chart's face, as drawn.
    for (QChartView* view : {&window.monthChartView(), &window.dayChartView()}) {
        QChart* chart = view->chart();
        const QColor face = chart->backgroundBrush().color();
        // The chart view as drawn must show exactly the chart's background colour, so checking
        // texts against that colour checks what is seen.
        QCOMPARE(guitest::backgroundAsShown(*view, *view).rgb(), face.rgb());
        std::vector<std::pair<QString, QColor>> texts = {{u"title"_s, chart->titleBrush().color()},
                                                         {u"legend"_s, chart->legend()->labelColor()}};
        for (QAbstractAxis* axis : chart->axes()) texts.emplace_back(u"axis"_s, axis->labelsColor());
        for (const auto& [what, colour] : texts)
            QVERIFY2(guitest::contrastRatio(colour, face) >= guitest::kMinimumContrast,
                     qPrintable(u"%1 chart %2: %3 on %4"_s.arg(view->objectName(), what, colour.name(),
                                                               face.name())));
        const StatisticsChartColours colours = statisticsChartColours(window.palette());
        // Bars must stand out from the face by at least 3:1, a lower bar than the one for text.
        QVERIFY(guitest::contrastRatio(colours.bars, face) >= 3.0);
    }
}

QILU_GUI_TEST_MAIN(StatisticsWindowTest)
#include "statistics_window_test.moc"
