// Daily use on the 100,000-customer file (../shared/fixtures/big/tbcust-100k.db,
// read from a temporary copy):
//
//  1. Find keystrokes over the loaded list (a view attached and painted):
//     each under 30 ms, the first one after a load (which folds the texts)
//     included.
//  2. A list load with due marking against one without: at most 5% slower
//     (medians of three loads each, presence answered by a refused port).
//  3. A consistent backup copy of the 43 MB file: under 1 s.
#include "app_state.h"
#include "bench_timing.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "database_backup.h"
#include "http_test_server.h"
#include "main_list.h"
#include "store_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The members are built in declaration order, and that order is needed: the window exists before
// the view takes it as parent, and the list is built last from references to the four members
// above it. They are destroyed in reverse, so the view goes before the window and removes itself
// from it first.
struct Lists {
    QWidget window;
    jet::StoreSession session;
    CustomerListModel model;
    QTableView view{&window};
    MainList list{model, view, session, window};
};

bool runFind(Lists& lists, CustomerFilterModel& filter) {
    constexpr double kTargetMs = 30.0;
    // A part of an ID from the middle of the list, typed key by key, then wider and cleared.
    const QString id = lists.model.cellText(lists.model.rowCount() / 2, CustomerListModel::CustomerColumn);
    QStringList typed;
    // Keystrokes are the ID's first one to six characters, then a step back to one character, a
    // cleared field, a full-width letter and a cleared field again. A four-character ID gives four
    // prefixes plus those four, eight keystrokes in all.
    for (int n = 1; n <= std::min<qsizetype>(6, id.size()); ++n) typed.append(id.left(n));
    typed << id.left(1) << QString() << QStringLiteral("Ａ") << QString();
    qsizetype chars = 0;
    // The character count is only printed, to show how much text each keystroke searches; it plays
    // no part in the target.
    for (const CustomerListRow& row : lists.model.rows())
        chars += row.wang.size() + row.wang2.size() + row.remark.size();
    std::printf("  the list holds %lld characters of text to find in\n", static_cast<long long>(chars));
    double worst = 0.0;
    for (const QString& text : typed) {
        double filterMs = 0.0;
        // The outer time holds the filtering plus one turn of the event loop, in which the view
        // lays out and paints; the inner time holds the filtering alone, so the view's share is ms
        // minus filterMs.
        const double ms = 1000.0 * secondsOf([&] {
                              filterMs = 1000.0 * secondsOf([&] {
                                             // The row count is read inside the inner timing, so
                                             // the filter's counting is charged to filterMs and
                                             // not to the view.
                                             filter.setFindText(text);
                                             (void)filter.rowCount();
                                         });
                              QApplication::processEvents();
                          });
        std::printf("  find \"%s\": %d rows shown, %.2f ms (filtering %.2f ms, the view the rest)\n",
                    qPrintable(text), filter.rowCount(), ms, filterMs);
        // The worst keystroke, cleared fields included, decides the target.
        worst = std::max(worst, ms);
    }
    std::printf("find keystroke, %d customers: worst %.2f ms (target < %.0f ms)\n", lists.model.rowCount(),
                worst, kTargetMs);
    return worst < kTargetMs;
}

bool runLoads(Lists& lists, CustomerFilterModel& filter) {
    constexpr double kTargetRatio = 1.05;
    std::vector<double> plain, marked;
    for (int i = 0; i < 3; ++i) {
        // For the plain load the view shows the source model directly and the filter is detached,
        // so the filter's due marking has nothing to work on.
        lists.view.setModel(&lists.model);
        filter.setSourceModel(nullptr);
        plain.push_back(secondsOf([&] { reloadCustomerList(appState(), lists.list); }));
        // For the marked load the filter is attached again and shown; it stays that way after the
        // loop, which runFind relies on.
        filter.setSourceModel(&lists.model);
        lists.view.setModel(&filter);
        marked.push_back(secondsOf([&] { reloadCustomerList(appState(), lists.list); }));
    }
    // Medians of three loads each. For example, 0.400 s plain and 0.410 s marked give 1.025,
    // within 1.05.
    const double ratio = median(marked) / median(plain);
    std::printf(
        "list load, %d customers: %.3f s without due marking, %.3f s with (%d due): ratio %.3f "
        "(target <= %.2f)\n",
        lists.model.rowCount(), median(plain), median(marked), filter.dueCount(), ratio, kTargetRatio);
    // Due marking on its own is only printed, not checked against a target.
    const double markOnly = secondsOf([&] { filter.refreshDueMarking(); });
    std::printf("  due marking alone: %.1f ms\n", 1000.0 * markOnly);
    return ratio <= kTargetRatio;
}

bool runBackup(const QString& db, const QDir& dir) {
    constexpr double kTargetSeconds = 1.0;
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        // Each run writes its own file, so no copy lands on an earlier one.
        const QString target = dir.filePath(QStringLiteral("backup-%1.db").arg(i));
        jet::Status copied;
        runs.push_back(secondsOf([&] {
            copied =
                jet::copyDatabaseConsistently(db.toStdString(), target.toStdString(), jet::kDatabasePassword);
        }));
        if (!copied) {
            std::printf("backup failed: %s\n", copied.toString().c_str());
            return false;
        }
        // The customer count is read from the first copy only, to show the copy holds the table.
        if (i == 0)
            std::printf("  backup holds %d customers\n",
                        *jet::countCustomers(target.toStdString(), jet::kDatabasePassword));
    }
    std::printf("backup of %lld bytes: median %.3f s, worst %.3f s (target < %.1f s)\n",
                static_cast<long long>(QFileInfo(db).size()), median(runs),
                *std::max_element(runs.begin(), runs.end()), kTargetSeconds);
    // The slowest of the three copies, not the median, must be under one second.
    return *std::max_element(runs.begin(), runs.end()) < kTargetSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString fixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath(QStringLiteral("tbcust.db"));
    // A missing fixture makes the copy fail; that ends the run with 0, so it does not count as a
    // missed target.
    if (!QFile::copy(fixture, db) || !QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner)) {
        std::printf("the 100,000-customer fixture is absent (%s); nothing measured\n", qPrintable(fixture));
        return 0;
    }
    // The refusing port lives to the end of main, so every presence check during the loads meets a
    // refused connection.
    RefusingPort refusing;
    qputenv("QILU_WANGWANG_URL", refusing.baseUrl());
    // The path and the untraded view are set before any load reads them from the shared state.
    appState().dbPath = db;
    appState().viewFilter = untradedViewFilter();

    Lists lists;
    CustomerFilterModel filter(lists.model, appState());
    lists.view.setModel(&filter);
    // The window and view are given a size so that painting has rows to draw.
    lists.window.resize(860, 600);
    lists.view.resize(850, 460);
    lists.window.show();

    const bool loadsOk = runLoads(lists, filter);
    // The event loop idles once the list is shown; the find's index is built then.
    const double idleMs = 1000.0 * secondsOf([] { QApplication::processEvents(); });
    std::printf("  first idle moment after the load (the find's index is built): %.1f ms\n", idleMs);
    const bool findOk = runFind(lists, filter);
    // The backup runs last, on the same file the lists were loaded from.
    const bool backupOk = runBackup(db, QDir(dir.path()));
    std::printf("%s\n", loadsOk && findOk && backupOk ? "all targets met" : "TARGET MISSED");
    return loadsOk && findOk && backupOk ? 0 : 1;
}
