// The chart window: its counts from the file (afresh at every opening, after
// trades and reverts), the pie widget's clamping and shares, the "三维图" box,
// and both ways of opening it from the main window.
#include "gui_test_environment.h"

#include "app_state.h"
#include "chart_window.h"
#include "main_window.h"
#include "pie_chart_widget.h"
#include "startup.h"
#include "store_session.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Every case installs a fresh copy of this fixture in init. The expected counts come from
// guitest::expectedList on the same name, so no number is hard-coded here.
const QString kFixture = u"tbcust-small.db"_s;

// Sets one customer's traded flag the way a trade or a revert leaves it.
bool setTraded(const QString& dbPath, qint32 id, bool traded) {
    // The session is local, so each call connects and disconnects on its own. A failed connect
    // returns false before any row is opened.
    jet::StoreSession session;
    if (!session.connect(dbPath.toStdString(), jet::kDatabasePassword)) return false;
    // The && chain stops at the first failing step. The filter must match exactly one row before
    // the "yn" flag is written and the row updated. Close and disconnect run whatever the outcome,
    // so the next window that counts the file finds it closed.
    const bool done = session.openRows("tbcust where id=" + std::to_string(id)) && session.rowCount() == 1 &&
                      session.writeFlag("yn", traded) && session.updateRow();
    session.closeRows();
    session.disconnect();
    return done;
}

// A click on the box's own square, where a user ticks it.
void clickBox(QCheckBox& box) {
    // x = 8 lands inside the tick square at the box's left edge rather than on its label. y is the
    // vertical middle, for example 10 for a box 20 pixels high.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, box.height() / 2));
}

// Returns item 0 (untraded) and item 1 (traded) as a pair so one QCOMPARE checks both counts. at()
// throws if the chart has fewer than two items.
std::pair<double, double> chartValues(ChartWindow& window) {
    const auto& items = window.chart().items();
    return {items.at(0).value, items.at(1).value};
}

// Counts the pixels of a picture that have exactly this colour.
int pixelsOf(const QImage& image, QColor colour) {
    // Comparing rgb() ignores alpha. Each exact match adds the bool's 0 or 1 to n, so pixels
    // blended between two colours are not counted.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

}  // namespace

// init gives each slot a freshly installed fixture. Most slots build a ChartWindow or
// PieChartWidget directly; only the last one drives the main window and goes through whileOpen.
class ChartWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void windowShowsBothItemsAsMade();
    void countsFollowTradesAndReverts();
    void unreadableFileCountsZero();
    void valuesAreClamped_data();
    void valuesAreClamped();
    void sharesAndLegend();
    void bothZeroDrawsAPlainCircle();
    void threeDBoxSwitchesAndReopeningIsFlat();

private:
    // Runs `check` on the chart window that `open` opens modally, then closes it.
    void whileOpen(const std::function<void()>& open, const std::function<void(ChartWindow&)>& check);
    QString savePicture(QWidget& widget, const QString& name);

    // Points at the shared environment. init uses it to reset the case, install the fixture and
    // learn the database path.
    guitest::TestEnvironment* env_ = &guitest::environment();
};

void ChartWindowTest::init() {
    // The case is reset before the fixture is copied. appState().dbPath is then pointed at the
    // copy, so every ChartWindow built afterwards counts from it.
    env_->startCase();
    // QSKIP ends the case as skipped rather than failed when the fixtures folder is missing.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to count");
    QVERIFY(env_->installFixture(kFixture));
    appState().dbPath = env_->databasePath();
}

void ChartWindowTest::whileOpen(const std::function<void()>& open,
                                const std::function<void(ChartWindow&)>& check) {
    // open() runs a modal loop that returns only when the window closes, so the check has to run
    // from a timer that fires inside that loop.
    bool checked = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    poll.setInterval(20);
    // Every 20 ms the timer looks for a ChartWindow as the active modal widget. It keeps waiting
    // until 10000 ms have passed, then stops whether or not one appeared.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* window = qobject_cast<ChartWindow*>(QApplication::activeModalWidget());
        if (!window && waited.elapsed() < 10000) return;
        poll.stop();
        // Never leave a modal window open: a failed check still closes it.
        if (window) {
            // A failing QVERIFY inside check returns only from that lambda. checked is set and the
            // window closed either way, and QTest has already recorded the failure.
            check(*window);
            checked = true;
            window->close();
        }
    });
    poll.start();
    open();
    // checked stays false only when no modal ChartWindow showed up within the ten seconds.
    QVERIFY2(checked, "the chart window did not open");
}

QString ChartWindowTest::savePicture(QWidget& widget, const QString& name) {
    // The picture is written beside the test executable, and the path is logged so the image can
    // be looked at after the run.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    widget.grab().save(path);
    return path;
}

void ChartWindowTest::windowShowsBothItemsAsMade() {
    ChartWindow window(appState());
    QCOMPARE(window.windowTitle(), u"图表分析"_s);
    QCOMPARE(window.size(), ChartWindow::kSize);
    QCOMPARE(window.chart().geometry(), ChartWindow::kChartRect);
    QCOMPARE(window.threeDBox().geometry(), ChartWindow::kThreeDBoxRect);
    QCOMPARE(window.threeDBox().text(), u"三维图"_s);
    QVERIFY(!window.threeDBox().isChecked());
    QVERIFY(!window.chart().isThreeDimensional());
    QCOMPARE(window.chart().unit(), u"个"_s);
    const auto& items = window.chart().items();
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE(items[0].name, u"未成交数量"_s);
    QCOMPARE(items[0].color, QColor(0, 0, 255));
    QCOMPARE(items[1].name, u"已成交数量"_s);
    QCOMPARE(items[1].color, QColor(200, 10, 10));
    // Untraded is the length of the expected list for true, traded for false. The chart must hold
    // them in that order, item 0 then item 1.
    const double untraded = double(guitest::expectedList(kFixture, true).size());
    const double traded = double(guitest::expectedList(kFixture, false).size());
    QCOMPARE(chartValues(window), std::make_pair(untraded, traded));
    // The search's date range does not limit the counts.
    appState().rangeFilter = u" and time1>=#2030-1-1# and time1<=#2030-1-2#"_s;
    // A second window built after the date filter is set must show the same pair, so the counts
    // are read without that filter.
    ChartWindow again(appState());
    QCOMPARE(chartValues(again), std::make_pair(untraded, traded));
    // Shown and exposed first, so the saved picture is of the window as it appears on screen.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qInfo("picture: %s", qPrintable(savePicture(window, u"chart_window.png"_s)));
}

void ChartWindowTest::countsFollowTradesAndReverts() {
    const auto untradedRows = guitest::expectedList(kFixture, true);
    const auto tradedRows = guitest::expectedList(kFixture, false);
    const double untraded = double(untradedRows.size());
    const double traded = double(tradedRows.size());
    // Trading the first untraded customer moves one from item 0 to item 1. With 30 untraded and 10
    // traded, the new window must show 29 and 11.
    QVERIFY(setTraded(env_->databasePath(), untradedRows.front().id, true));
    // A new window each time, because the counts are read when a window is built. The temporary
    // unique_ptr destroys it once the comparison is done.
    QCOMPARE(chartValues(*std::make_unique<ChartWindow>(appState())),
             std::make_pair(untraded - 1, traded + 1));
    // Reverting the first traded customer and undoing the earlier trade leaves one more untraded
    // than at the start: 31 and 9 in the same example.
    QVERIFY(setTraded(env_->databasePath(), tradedRows.front().id, false));
    QVERIFY(setTraded(env_->databasePath(), untradedRows.front().id, false));
    QCOMPARE(chartValues(*std::make_unique<ChartWindow>(appState())),
             std::make_pair(untraded + 1, traded - 1));
}

void ChartWindowTest::unreadableFileCountsZero() {
    // 8192 bytes of 'x' cannot be read as a database. Both counts must come out zero, and the
    // bytes must be left exactly as they were.
    QVERIFY(env_->installBytes(QByteArray(8192, 'x')));
    const QByteArray before = env_->databaseBytes();
    ChartWindow window(appState());
    QCOMPARE(chartValues(window), std::make_pair(0.0, 0.0));
    QCOMPARE(env_->databaseBytes(), before);
}

// Each row selects an index, writes a value, and names the item that must end up holding the shown
// value.
void ChartWindowTest::valuesAreClamped_data() {
    QTest::addColumn<int>("index");  // as selected; outside the items means item 0
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("item");
    QTest::addColumn<double>("shown");
    // Per the rows: values below zero and NaN show as 0, anything above 10'000'000 (infinity
    // included) shows as 10'000'000, and fractions pass unchanged.
    QTest::newRow("negative") << 1 << -1.0 << 1 << 0.0;
    QTest::newRow("zero") << 0 << 0.0 << 0 << 0.0;
    QTest::newRow("fraction") << 1 << 3.5 << 1 << 3.5;
    QTest::newRow("the largest") << 0 << 10'000'000.0 << 0 << 10'000'000.0;
    QTest::newRow("above the largest") << 1 << 10'000'001.0 << 1 << 10'000'000.0;
    QTest::newRow("infinite") << 0 << std::numeric_limits<double>::infinity() << 0 << 10'000'000.0;
    QTest::newRow("not a number") << 1 << std::numeric_limits<double>::quiet_NaN() << 1 << 0.0;
    // Indexes 2 and -1 lie outside the two items, so the selection falls back to item 0.
    QTest::newRow("index 2 is item 0") << 2 << 7.0 << 0 << 7.0;
    QTest::newRow("index -1 is item 0") << -1 << 8.0 << 0 << 8.0;
}

void ChartWindowTest::valuesAreClamped() {
    QFETCH(int, index);
    QFETCH(double, value);
    QFETCH(int, item);
    QFETCH(double, shown);
    PieChartWidget chart;
    chart.addItem(u"a"_s, Qt::blue);
    chart.addItem(u"b"_s, Qt::red);
    // The other item is first set to 42. The last check then proves that setCurrentValue touched
    // only the selected item.
    chart.selectItem(1 - item);
    chart.setCurrentValue(42.0);
    chart.selectItem(index);
    QCOMPARE(chart.currentItem(), item);
    chart.setCurrentValue(value);
    QCOMPARE(chart.items()[size_t(item)].value, shown);
    QCOMPARE(chart.items()[size_t(1 - item)].value, 42.0);
}

void ChartWindowTest::sharesAndLegend() {
    // Three untraded and one traded customer: 75 and 25 per cent, the untraded slice blue.
    QVERIFY(QFile::remove(env_->databasePath()) && env_->installFixture(u"tbcust-empty.db"_s));
    ChartWindow window(appState());
    PieChartWidget& chart = window.chart();
    chart.selectItem(0);
    chart.setCurrentValue(3);
    chart.selectItem(1);
    chart.setCurrentValue(1);
    // 3 of 4 is 75 per cent and 1 of 4 is 25. Each legend line gives the name, the value with the
    // unit, and the share to one decimal.
    QCOMPARE(chart.percentages(), (std::vector<double>{75.0, 25.0}));
    QCOMPARE(chart.legendText(0), u"未成交数量  3个  75.0%"_s);
    QCOMPARE(chart.legendText(1), u"已成交数量  1个  25.0%"_s);
    QCOMPARE(chart.accessibleDescription(), chart.legendText(0) + u'\n' + chart.legendText(1));
    // Screen readers that announce only a picture's name hear the values too.
    QCOMPARE(chart.accessibleName(), u"饼图："_s + chart.legendText(0) + u"；"_s + chart.legendText(1));
    // Exact-colour pixel counts compare the slice areas: blue should be about three times red. The
    // band from 2.5 to 3.5 allows for blended edge pixels and the legend swatches.
    const QImage picture = chart.grab().toImage();
    const int blue = pixelsOf(picture, QColor(0, 0, 255));
    const int red = pixelsOf(picture, QColor(200, 10, 10));
    QVERIFY(red > 0);
    QVERIFY2(blue > 2.5 * red && blue < 3.5 * red, qPrintable(u"%1 blue, %2 red"_s.arg(blue).arg(red)));
}

void ChartWindowTest::bothZeroDrawsAPlainCircle() {
    QVERIFY(QFile::remove(env_->databasePath()) && env_->installFixture(u"tbcust-empty.db"_s));
    ChartWindow window(appState());
    QCOMPARE(chartValues(window), std::make_pair(0.0, 0.0));
    QCOMPARE(window.chart().legendText(0), u"未成交数量  0个  0.0%"_s);
    QCOMPARE(window.chart().legendText(1), u"已成交数量  0个  0.0%"_s);
    // The same check runs in the flat and the 3D drawing.
    for (bool threeD : {false, true}) {
        window.chart().setThreeDimensional(threeD);
        const QImage picture = window.chart().grab().toImage();
        // Only the legend's two swatches carry the items' colours: no slice is drawn.
        const QFontMetrics metrics(window.chart().font());
        // The swatch side is taken as 0.8 of the font height rounded up, plus 2. A height of 15
        // gives ceil(12) + 2 = 14, so at most 196 pixels of each colour may appear.
        const int swatch = int(std::ceil(metrics.height() * 0.8)) + 2;
        QVERIFY(pixelsOf(picture, QColor(0, 0, 255)) <= swatch * swatch);
        QVERIFY(pixelsOf(picture, QColor(200, 10, 10)) <= swatch * swatch);
    }
}

void ChartWindowTest::threeDBoxSwitchesAndReopeningIsFlat() {
    MainWindow main;
    // The full startup sequence builds the main window as the application does, including its
    // chart button and its menu action.
    runStartupSequence(appState(), main);
    showMainWindow(main);
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    // The button opens the chart modally. Each click on the box toggles 3D, and the third click
    // leaves it ticked before the window closes.
    whileOpen([&] { QTest::mouseClick(&main.chartButton(), Qt::LeftButton); },
              [this](ChartWindow& window) {
                  QVERIFY(window.isModal());
                  clickBox(window.threeDBox());
                  QVERIFY(window.chart().isThreeDimensional());
                  qInfo("picture: %s", qPrintable(savePicture(window, u"chart_window_3d.png"_s)));
                  clickBox(window.threeDBox());
                  QVERIFY(!window.chart().isThreeDimensional());
                  clickBox(window.threeDBox());
                  QVERIFY(window.chart().isThreeDimensional());
              });
    // Opened again from the "更多功能" menu: flat, the box not ticked.
    auto* viewChart = main.findChild<QAction*>(u"viewChartAction"_s);
    // The action is looked up by object name. A null result fails the case before trigger could be
    // called.
    QVERIFY(viewChart);
    whileOpen([&] { viewChart->trigger(); },
              [](ChartWindow& window) {
                  QVERIFY(!window.threeDBox().isChecked());
                  QVERIFY(!window.chart().isThreeDimensional());
                  // The reopened window counts afresh from the installed fixture.
                  QCOMPARE(window.chart().items()[0].value,
                           double(guitest::expectedList(kFixture, true).size()));
              });
}

QILU_GUI_TEST_MAIN(ChartWindowTest)
#include "chart_window_test.moc"
