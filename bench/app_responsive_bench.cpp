// The main window of a big shop on a slow presence service: the 100,000-
// customer file (65,940 untraded) from the shared fixtures, presence answering
// after 20 ms from a local service.
//
//  1. Time from the start of a list load to the full list on screen (the load
//     returned and the window painted), with presence answering after 20 ms
//     and, for reference, with presence refused. Target: under 1.5 s, the same
//     in both.
//  2. The longest stall of the event loop while the presence column fills in
//     (measured over 10 s by a 1 ms timer). Target: under 100 ms. Also prints
//     how many answers came in meanwhile and how long a view switch took.
//  3. Peak memory of the process. Target: under 250 MB.
//
// Run by hand from the build folder: build/bench/app_responsive_bench
#include "app_state.h"
#include "chinese_locale.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "http_test_server.h"
#include "list_load_progress.h"
#include "main_window.h"
#include "presence.h"
#include "presence_cache.h"
#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kListTargetSeconds = 1.5;
constexpr qint64 kStallTargetMs = 100;
constexpr long kMemoryTargetMiB = 250;
constexpr int kStallWatchMs = 10'000;
constexpr int kAnswerDelayMs = 20;

long peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Runs the event loop for `ms` and returns the longest gap between two ticks
// of a 1 ms timer: how long the loop was kept from running at its worst.
qint64 longestStall(int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}

// A load of the untraded view until its rows are painted.
double timeListOnScreen(MainWindow& window) {
    QElapsedTimer clock;
    clock.start();
    reloadCustomerList(appState(), window.mainList());
    window.customerListView().viewport()->repaint();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useChineseThroughout(app);
    const QString fixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");
    if (!QFile::exists(fixture)) {
        std::printf("the 100,000-customer fixture is absent (%s); nothing measured\n", qPrintable(fixture));
        return 0;
    }
    QTemporaryDir dataDir;
    if (!QFile::copy(fixture, QDir(dataDir.path()).filePath(QStringLiteral("tbcust.db")))) return 1;
    QFile::setPermissions(QDir(dataDir.path()).filePath(QStringLiteral("tbcust.db")),
                          QFile::ReadOwner | QFile::WriteOwner);
    qputenv("QILU_DATA_DIR", QFile::encodeName(dataDir.path()));

    RefusingPort refusing;
    HttpTestServer server;
    server.setRoute("/realonline.aw",
                    HttpTestServer::Response::ok(offlineBadgeImage(), "image/gif").delayed(kAnswerDelayMs));
    qputenv("QILU_MAKER_URL", refusing.baseUrl());

    // Start-up with presence refused, as far as the window on screen.
    qputenv("QILU_WANGWANG_URL", refusing.baseUrl());
    resetAppState();
    QElapsedTimer startClock;
    startClock.start();
    MainWindow window;
    runStartupSequence(appState(), window);
    showMainWindow(window);
    QCoreApplication::processEvents();
    const double startSeconds = double(startClock.nsecsElapsed()) / 1e9;
    CustomerListModel& model = window.customerListModel();
    const int rows = model.rowCount();
    std::printf("start-up to the window with %d customers: %.3f s\n", rows, startSeconds);

    const double refusedSeconds = timeListOnScreen(window);
    longestStall(200);  // let the refused checks end
    ListLoadProgress::of(model).stop();

    qputenv("QILU_WANGWANG_URL", server.baseUrl());
    presenceCache().clear();
    const double slowSeconds = timeListOnScreen(window);
    std::printf("full list on screen, %d customers: %.3f s with presence answering after %d ms, "
                "%.3f s with presence refused (target < %.1f s)\n",
                model.rowCount(), slowSeconds, kAnswerDelayMs, refusedSeconds, kListTargetSeconds);

    const qint64 stall = longestStall(kStallWatchMs);
    const int answered = ListLoadProgress::of(model).done();
    std::printf("while presence fills in: longest event-loop stall %lld ms over %d s (target < %lld ms); "
                "%d of %d answered (%.0f a second), at most %d requests at once\n",
                static_cast<long long>(stall), kStallWatchMs / 1000, static_cast<long long>(kStallTargetMs),
                answered, model.rowCount(), answered * 1000.0 / kStallWatchMs, server.maxConcurrent());

    QElapsedTimer switchClock;
    switchClock.start();
    window.findChild<QAction*>(QStringLiteral("tradedViewAction"))->trigger();
    const double switchReturnedSeconds = double(switchClock.nsecsElapsed()) / 1e9;
    // The view lays out and paints its new rows on the next turn of the loop.
    window.customerListView().viewport()->repaint();
    QCoreApplication::processEvents();
    const double switchSeconds = double(switchClock.nsecsElapsed()) / 1e9;
    std::printf(
        "view switch during the checks: %.3f s to %d traded customers on screen "
        "(the command itself %.3f s)\n",
        switchSeconds, model.rowCount(), switchReturnedSeconds);
    const qint64 stallAfterSwitch = longestStall(2000);
    std::printf("  longest stall in the 2 s after the switch, the new checks running: %lld ms\n",
                static_cast<long long>(stallAfterSwitch));
    ListLoadProgress::of(model).stop();

    const long peak = peakResidentMiB();
    std::printf("peak memory: %ld MiB (target < %ld MiB)\n", peak, kMemoryTargetMiB);

    const bool met = slowSeconds < kListTargetSeconds && refusedSeconds < kListTargetSeconds &&
                     switchSeconds < kListTargetSeconds && stall < kStallTargetMs &&
                     stallAfterSwitch < kStallTargetMs && peak < kMemoryTargetMiB && rows == 65'940;
    std::printf("%s\n", met ? "all targets met" : "TARGET MISSED");
    return met ? 0 : 1;
}
