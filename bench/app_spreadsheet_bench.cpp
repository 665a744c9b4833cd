// Spreadsheet files of the 100,000-customer file (the fixture
// big/tbcust-100k.db, on a temporary copy):
//   - export: every customer as an Excel workbook and as CSV, from the loaded
//     list to the file on disk (made, written, committed). Targets: workbook
//     under 3 s, CSV under 1 s.
//   - import: the workbook just written into an empty copy of the template,
//     from reading the file to the stored customers and the reloaded list, in
//     a process of its own so that its peak memory is its own. Targets: under
//     15 s and under 500 MB.
// Each is run three times; the median counts.
#include "http_test_server.h"

#include "app_state.h"
#include "csv_export_writer.h"
#include "customer_import.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "export_records.h"
#include "import_preview_window.h"
#include "main_list.h"
#include "message_box.h"
#include "open_file_dialog.h"
#include "store_session.h"
#include "xlsx_export_writer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTableView>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Used both for the export timings and for the import runs. Of three sorted values the median is
// the second.
constexpr int kRuns = 3;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Median wall-clock time of kRuns runs, and the median processor time, which
// on a machine shared with other work shows what the run itself costs.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// `*ok` accumulates across runs and must start true. run() is called before `&& *ok`, so every run
// still executes after a failure, and one failure leaves it false. Wall and processor times are
// sorted separately, so the two medians may come from different runs.
Timing medianSeconds(const std::function<bool()>& run, bool* ok) {
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processCpuSeconds();
        *ok = run() && *ok;
        walls.push_back(double(timer.nsecsElapsed()) / 1e9);
        cpus.push_back(processCpuSeconds() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

bool saveWhole(const QString& path, const std::optional<QByteArray>& bytes) {
    // An empty optional means the bytes could not be made, and no file is touched then.
    if (!bytes) return false;
    QSaveFile file(path);
    // QSaveFile replaces the file only on commit, so a short write leaves the earlier file in
    // place.
    return file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size() && file.commit();
}

// Members are declared before MainList, which takes references to them, so they exist when it is
// built.
struct Program {
    QWidget window;
    CustomerListModel model;
    QTableView view;
    jet::StoreSession session;
    MainList list{model, view, session, window};
};

// The child: imports `file` into the database `dbPath`, prints seconds and peak memory.
int runImport(const QString& dbPath, const QString& file) {
    Program program;
    program.view.setModel(&program.model);
    AppState& state = appState();
    state.dbPath = dbPath;
    state.viewFilter = QStringLiteral("id>=0");
    AppMessageBox::setTestMode(true);
    AppOpenFileDialog::setTestMode(true);
    AppOpenFileDialog::setNextFileName(file);
    ImportPreviewWindow::setTestAnswer([](ImportPreviewWindow&) { return true; });
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuSeconds();
    importCustomers(state, program.list);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuStart;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld %d %.3f %s\n", seconds, usage.ru_maxrss / 1024, program.model.rowCount(), cpu,
                qPrintable(AppMessageBox::lastText()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RefusingPort refusing;
    // Set before the --import dispatch, so each import child sets the same variable to its own
    // port's URL.
    qputenv("QILU_WANGWANG_URL", refusing.baseUrl());
    if (argc == 4 && QByteArray(argv[1]) == "--import") return runImport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const QString fixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");
    const QString empty = QStringLiteral(QILU_FIXTURES_DIR "/tbcust-empty.db");
    if (!QFile::exists(fixture) || !QFile::exists(empty)) {
        std::printf("skipped: %s or %s is absent\n", qPrintable(fixture), qPrintable(empty));
        return 0;
    }
    QTemporaryDir work;
    const QString dbPath = QDir(work.path()).filePath(QStringLiteral("tbcust.db"));
    if (!QFile::copy(fixture, dbPath)) {
        std::printf("could not copy %s\n", qPrintable(fixture));
        return 1;
    }
    AppMessageBox::setTestMode(true);
    Program program;
    program.view.setModel(&program.model);
    AppState& state = appState();
    state.dbPath = dbPath;
    state.viewFilter = QStringLiteral("id>=0");  // every customer
    reloadCustomerList(state, program.list);
    const std::vector<ExportRecord> records = exportRecords(program.model.rows());
    const QStringList header = exportHeaderCells(QStringLiteral("a"));
    std::printf("%zu customers, median of %d runs, wall clock\n", records.size(), kRuns);

    // With no records, the export cannot pass.
    bool ok = !records.empty();
    const QString xlsx = QDir(work.path()).filePath(QStringLiteral("export.xlsx"));
    const QString csv = QDir(work.path()).filePath(QStringLiteral("export.csv"));
    // `written` collects every run of both exports.
    bool written = true;
    const Timing xlsxSeconds = medianSeconds(
        [&] {
            return saveWhole(xlsx, xlsxExportBytes(QStringLiteral("未成交"), header, records));
        },
        &written);
    std::printf("  export .xlsx   %.3f s, processor %.3f s (target < 3 s), %lld bytes%s\n", xlsxSeconds.wall,
                xlsxSeconds.cpu,
                static_cast<long long>(QFileInfo(xlsx).size()), written ? "" : " NOT WRITTEN");
    ok = ok && written && xlsxSeconds.wall < 3.0;
    const Timing csvSeconds = medianSeconds([&] { return saveWhole(csv, csvExportBytes(header, records)); }, &written);
    std::printf("  export .csv    %.3f s, processor %.3f s (target < 1 s), %lld bytes%s\n", csvSeconds.wall,
                csvSeconds.cpu,
                static_cast<long long>(QFileInfo(csv).size()), written ? "" : " NOT WRITTEN");
    ok = ok && written && csvSeconds.wall < 1.0;

    std::vector<double> importSeconds;
    long peakMb = 0;
    for (int i = 0; i < kRuns; ++i) {
        const QString target = QDir(work.path()).filePath(QStringLiteral("import%1.db").arg(i));
        // Each run imports into a fresh owner-writable copy of the empty template (import0.db,
        // import1.db, …), so no run sees an earlier import.
        if (!QFile::copy(empty, target) ||
            !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner)) {
            std::printf("could not copy %s\n", qPrintable(empty));
            return 1;
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), target, xlsx});
        // The wait's result is not checked. A child that failed or was cut off prints fewer than
        // five fields and is counted as a failed run.
        child.waitForFinished(600'000);
        const QStringList answer = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
        if (answer.size() < 5) {
            std::printf("  import run %d failed\n", i + 1);
            ok = false;
            continue;
        }
        importSeconds.push_back(answer[0].toDouble());
        // Memory takes the worst run rather than the median.
        peakMb = std::max(peakMb, answer[1].toLong());
        std::printf("  import run %d  %.3f s, processor %.3f s, peak %ld MB, list %s rows, %s\n", i + 1,
                    answer[0].toDouble(), answer[3].toDouble(), answer[1].toLong(), qPrintable(answer[2]),
                    qPrintable(answer.mid(4).join(u' ')));
        // The reloaded list must hold at least as many rows as were exported.
        ok = ok && answer[2].toLongLong() >= qint64(records.size());
    }
    std::sort(importSeconds.begin(), importSeconds.end());
    // When no run succeeded, 1e300 makes the 15 s target fail.
    const double importMedian = importSeconds.empty() ? 1e300 : importSeconds[importSeconds.size() / 2];
    std::printf("  import .xlsx   %.3f s median (target < 15 s), peak memory %ld MB (target < 500 MB)\n",
                importMedian, peakMb);
    ok = ok && importMedian < 15.0 && peakMb < 500;
    std::printf("%s\n", ok ? "target met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
