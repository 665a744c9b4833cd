// The statistics window's costs on the 100,000-customer file, run by hand
// (QT_QPA_PLATFORM=offscreen on a machine without a display):
//
//  1. The figures: the one read pass (every customer, the five columns the
//     figures need), preparing the rows and the first count, as the window's
//     worker does it. Target: under 0.5 s.
//  2. A filter change: the count from the rows already read, and the whole
//     refill of the window (three tables, two charts) as a change of the seat
//     or the date range makes it. Target: under 100 ms.
//  3. The window shown: from its creation to its first paint, while the pass
//     runs on the worker.
#include "app_state.h"
#include "shop_statistics_read.h"
#include "statistics_tables.h"
#include "statistics_window.h"
#include "store_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kBigFixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Timing {
    double wallMedian = 0, cpuMedian = 0, first = 0;
};

Timing timeRuns(int runs, const std::function<void()>& work) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuSeconds();
        work();
        wall.push_back(double(timer.nsecsElapsed()) / 1e9);
        cpu.push_back(threadCpuSeconds() - cpuStart);
    }
    Timing t;
    t.first = wall.front();
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    t.wallMedian = wall[wall.size() / 2];
    t.cpuMedian = cpu[cpu.size() / 2];
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!QFile::exists(kBigFixture)) {
        std::printf("statistics: skipped, %s is absent\n", qPrintable(kBigFixture));
        return 0;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tbcust.db"));
    QFile::copy(kBigFixture, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QDateTime now = QDateTime::currentDateTime();
    constexpr int kRuns = 7;

    // 1. The pass and the first count.
    PreparedStatistics prepared;
    ShopStatistics figures;
    size_t customers = 0;
    double readOnly = 0;
    const Timing pass = timeRuns(kRuns, [&] {
        jet::StoreSession session;
        QElapsedTimer timer;
        timer.start();
        const StatisticsRead read = readStatisticsCustomers(session, path);
        readOnly = double(timer.nsecsElapsed()) / 1e9;
        customers = read.customers.size();
        prepared = prepareStatistics(read.customers, now, 3);
        figures = computeShopStatistics(prepared, {});
    });
    std::printf(
        "statistics on the 100,000-customer file (%zu rows read, %zu seats, %zu months, %d damaged):\n",
        customers, prepared.seats.size(), figures.months.size(), prepared.damagedRows);
    std::printf(
        "  read pass + prepare + first count: first %.3f s, median of %d %.3f s (CPU %.3f s); "
        "target < 0.5 s\n",
        pass.first, kRuns, pass.wallMedian, pass.cpuMedian);
    std::printf("  of which the read pass alone (last run): %.3f s\n", readOnly);

    // 2. A filter change, counted alone and as the window refills.
    StatisticsFilter filter;
    filter.seat = 0;
    filter.from = prepared.earliestFirstDay.addDays(30);
    filter.to = prepared.latestFirstDay.addDays(-30);
    const Timing count = timeRuns(15, [&] {
        const ShopStatistics f = computeShopStatistics(prepared, filter);
        seatTable(prepared, f);
        monthTable(f, true);
        dayTable(f);
    });
    std::printf("  filter change, count and tables: median of 15 %.4f s (CPU %.4f s); target < 0.1 s\n",
                count.wallMedian, count.cpuMedian);

    resetAppState();
    appState().dbPath = path;
    QElapsedTimer shown;
    shown.start();
    StatisticsWindow window(appState(), 3);
    window.show();
    const bool exposed = QTest::qWaitForWindowExposed(&window);
    const double toShown = double(shown.nsecsElapsed()) / 1e9;
    const bool filled = QTest::qWaitFor([&window] { return window.isReady(); }, 30000);
    const double toFilled = double(shown.nsecsElapsed()) / 1e9;
    std::printf("  window: shown after %.3f s%s, filled after %.3f s%s\n", toShown,
                exposed ? "" : " (NOT exposed)", toFilled, filled ? "" : " (NOT filled)");
    int step = 0;
    const int seatCount = window.seatCombo().count();
    const Timing refill = timeRuns(15, [&] {
        // Alternately one seat and all seats, then a date range on and off.
        switch (step++ % 4) {
            case 0:
                window.seatCombo().setCurrentIndex(seatCount > 1 ? 1 : 0);
                break;
            case 1:
                window.seatCombo().setCurrentIndex(0);
                break;
            case 2:
                window.allDatesBox().setChecked(false);
                break;
            default:
                window.allDatesBox().setChecked(true);
                break;
        }
    });
    std::printf(
        "  filter change in the window (count, three tables, two charts): median of 15 %.4f s "
        "(CPU %.4f s); target < 0.1 s\n",
        refill.wallMedian, refill.cpuMedian);
    const bool ok = filled && pass.wallMedian < 0.5 && refill.wallMedian < 0.1;
    std::printf("  %s\n", ok ? "within the targets" : "OUTSIDE the targets");
    return ok ? 0 : 1;
}
