// Spreadsheet export of a 100,000-customer view (the fixture
// big/tbcust-100k.db, on a temporary copy) while the presence port refuses
// connections: the time of a list load without an export and of the load
// that exports, their difference and ratio. Target: the export takes at most
// its list load plus one second. Each is run three times; the best counts.
#include "http_test_server.h"

#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_list.h"
#include "message_box.h"
#include "save_file_dialog.h"
#include "spreadsheet_export.h"
#include "store_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int kRuns = 3;
constexpr double kTargetExtraSeconds = 1.0;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall-clock and processor time of the fastest of kRuns runs. On a machine
// shared with other work the processor time shows what the run itself costs.
struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
};

Timing bestTiming(const std::function<void()>& run) {
    Timing best;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processCpuSeconds();
        run();
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        if (wall < best.wall) best = {wall, processCpuSeconds() - cpuStart};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString fixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");
    if (!QFile::exists(fixture)) {
        std::printf("skipped: %s is absent\n", qPrintable(fixture));
        return 0;
    }
    QTemporaryDir work;
    const QString dbPath = QDir(work.path()).filePath(QStringLiteral("tbcust.db"));
    if (!QFile::copy(fixture, dbPath)) {
        std::printf("could not copy %s\n", qPrintable(fixture));
        return 1;
    }
    RefusingPort refusing;
    qputenv("QILU_WANGWANG_URL", refusing.baseUrl());
    AppMessageBox::setTestMode(true);
    AppSaveFileDialog::setTestMode(true);

    QWidget window;
    CustomerListModel model;
    QTableView view;
    view.setModel(&model);
    jet::StoreSession session;
    const MainList list{model, view, session, window};
    AppState& state = appState();
    state.dbPath = dbPath;

    // The untraded view of the file, and a view of all its customers (a
    // condition that holds for every row, through the same load).
    struct Case {
        const char* name;
        QString viewFilter;
    };
    const Case cases[] = {{"untraded view", untradedViewFilter()},
                          {"every customer", QStringLiteral("id>=0")}};
    bool ok = true;
    for (const Case& c : cases) {
        state.viewFilter = c.viewFilter;
        const Timing load = bestTiming([&] { reloadCustomerList(state, list); });
        const int rows = model.rowCount();

        const QString exportPath = QDir(work.path()).filePath(QStringLiteral("export.xls"));
        const Timing exported = bestTiming([&] {
            AppMessageBox::clearHistory();
            AppSaveFileDialog::setNextFileName(exportPath);
            exportCurrentView(state, list);
        });
        const bool written = AppMessageBox::lastText() == QStringLiteral("导出文档成功！");
        const qint64 bytes = QFileInfo(exportPath).size();

        // Where the added time goes: building the document (token, GBK) alone.
        QByteArray document;
        const Timing build =
            bestTiming([&] { document = buildExportDocument(state.exportText, QStringLiteral("a")); });

        const double extra = exported.wall - load.wall;
        std::printf("%s, %d customers, presence port refusing (best of %d; wall clock, processor time):\n",
                    c.name, rows, kRuns);
        std::printf("  list load            %.3f s, %.3f s\n", load.wall, load.cpu);
        std::printf("  load with export     %.3f s, %.3f s (file %lld bytes, written: %s)\n", exported.wall,
                    exported.cpu, static_cast<long long>(bytes), written ? "yes" : "NO");
        std::printf("  export adds          %.3f s, %.3f s (target <= %.1f s), ratio %.3f\n", extra,
                    exported.cpu - load.cpu, kTargetExtraSeconds, exported.wall / load.wall);
        std::printf("    of which the document alone %.3f s, %.3f s\n", build.wall, build.cpu);
        ok = ok && written && rows > 0 && extra <= kTargetExtraSeconds;
    }
    std::printf("%s\n", ok ? "target met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
