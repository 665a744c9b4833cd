// Two costs of the shell, run by hand (QT_QPA_PLATFORM=offscreen on a machine
// without a display):
//
//  1. The chart's count on the 100,000-customer file: the two counting passes
//     ChartWindow makes when it opens ("tbcust where yn=true", then
//     "tbcust where yn=false"). Target: well under 0.2 s.
//  2. What the embedded browser costs: the program's start-up (main window,
//     start-up sequence, shown) without it, then the first contact request
//     (WebEngine starts) and a second one, each timed until the page has handed
//     over to the client's URL scheme; resident memory of the program and of
//     the browser processes it starts, before and after.
#include "app_state.h"
#include "chart_window.h"
#include "contact_browser.h"
#include "contact_window.h"
#include "customer_links.h"
#include "http_test_server.h"
#include "main_window.h"
#include "startup.h"
#include "store_session.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kBigFixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), 0 when unreadable.
long statusKiB(const QString& pid, const char* field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field) && line.size() > qsizetype(qstrlen(field)) && line[qstrlen(field)] == ':')
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Every process started by this one, at any depth.
std::vector<QString> descendants() {
    std::vector<std::pair<QString, QString>> parents;  // pid, parent pid
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');  // the command name may hold spaces
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1) parents.emplace_back(entry, QString::fromLatin1(fields[1]));
    }
    std::vector<QString> found{QString::number(getpid())};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
}

void printMemory(const char* when) {
    const QString self = QString::number(getpid());
    long childrenRss = 0, childrenPeak = 0;
    const std::vector<QString> children = descendants();
    for (const QString& pid : children) {
        childrenRss += statusKiB(pid, "VmRSS");
        childrenPeak += statusKiB(pid, "VmHWM");
    }
    std::printf(
        "  %-26s program: %7ld KiB resident (peak %7ld KiB); %zu browser processes: %7ld KiB resident "
        "(peaks summed %7ld KiB)\n",
        when, statusKiB(self, "VmRSS"), statusKiB(self, "VmHWM"), children.size(), childrenRss, childrenPeak);
}

// CPU time of this thread: unlike the wall clock, it does not grow when other
// programs share the cores.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool benchChartCount() {
    if (!QFile::exists(kBigFixture)) {
        std::printf("chart count: skipped, %s is absent\n", qPrintable(kBigFixture));
        return true;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tbcust.db"));
    QFile::copy(kBigFixture, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    constexpr double kTargetSeconds = 0.2;
    constexpr int kRuns = 7;
    std::vector<double> seconds, cpuSeconds;
    int traded = 0, untraded = 0;
    jet::StoreSession session;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuSeconds();
        traded = countCustomerRows(session, path, "tbcust where yn=true");
        untraded = countCustomerRows(session, path, "tbcust where yn=false");
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        cpuSeconds.push_back(threadCpuSeconds() - cpuStart);
    }
    const double first = seconds.front();
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::sort(cpuSeconds.begin(), cpuSeconds.end());
    std::printf("chart count, the 100,000-customer file (%d untraded, %d traded), both passes:\n", untraded,
                traded);
    std::printf("  wall clock: first %.3f s, median of %d %.3f s (target well under %.1f s)\n", first, kRuns,
                median, kTargetSeconds);
    std::printf("  CPU time: median %.3f s\n", cpuSeconds[cpuSeconds.size() / 2]);
    // Where the time goes: the connections alone, without a row set.
    QElapsedTimer connectTimer;
    connectTimer.start();
    for (int i = 0; i < 2; ++i) {
        session.connect(path.toStdString(), jet::kDatabasePassword);
        session.disconnect();
    }
    std::printf("  of which two connects alone: %.3f s\n", double(connectTimer.nsecsElapsed()) / 1e9);
    // The file keeps some deleted rows: the two views together are every row there is.
    const int all = countCustomerRows(session, path, "tbcust");
    std::printf("  every row of the table: %d (%s)\n", all,
                untraded + traded == all ? "the views add up" : "MISMATCH");
    return untraded + traded == all && median < kTargetSeconds;
}

class HandOffCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void handle(const QUrl&) { ++count; }
};

// Times one contact request until the page has handed over to the client.
double timeContact(HandOffCounter& handOffs, const QString& id) {
    const int before = handOffs.count;
    QElapsedTimer timer;
    timer.start();
    contactCustomer(id);
    if (!QTest::qWaitFor([&] { return handOffs.count > before; }, 30000)) return -1.0;
    return double(timer.nsecsElapsed()) / 1e9;
}

bool benchBrowserCost() {
    QTemporaryDir dataDir;
    qputenv("QILU_DATA_DIR", QFile::encodeName(dataDir.path()));
    RefusingPort refusing;
    qputenv("QILU_MAKER_URL", refusing.baseUrl());
    HttpTestServer contactService;
    contactService.setRoute("/getcid.aw", HttpTestServer::Response::redirect("wangwang:chat"));
    qputenv("QILU_WANGWANG_URL", contactService.baseUrl());
    HandOffCounter handOffs;
    QDesktopServices::setUrlHandler(QStringLiteral("wangwang"), &handOffs, "handle");

    std::printf("embedded browser:\n");
    printMemory("before the main window");
    QElapsedTimer timer;
    timer.start();
    resetAppState();
    MainWindow window;
    runStartupSequence(appState(), window);
    showMainWindow(window);
    if (!QTest::qWaitForWindowExposed(&window)) std::printf("  the main window was not shown\n");
    std::printf("  start-up (new empty file, no network): %.3f s, browser processes: %zu\n",
                double(timer.nsecsElapsed()) / 1e9, descendants().size());
    printMemory("after start-up");

    const double first = timeContact(handOffs, QStringLiteral("买家1"));
    std::printf("  first contact (WebEngine starts): %.3f s to the hand-off\n", first);
    printMemory("after the first contact");
    const double second = timeContact(handOffs, QStringLiteral("买家2"));
    std::printf("  second contact, same window: %.3f s\n", second);
    const bool closed =
        QTest::qWaitFor([] { return !ContactWindow::current(); }, ContactWindow::kLifetimeMs + 5000);
    const double third = timeContact(handOffs, QStringLiteral("买家3"));
    std::printf("  contact with a new window, WebEngine running: %.3f s\n", third);
    printMemory("after the third contact");
    const bool closedAgain =
        QTest::qWaitFor([] { return !ContactWindow::current(); }, ContactWindow::kLifetimeMs + 5000);
    QTest::qWait(500);
    printMemory("window gone");
    QDesktopServices::unsetUrlHandler(QStringLiteral("wangwang"));
    return closed && closedAgain && first > 0 && second > 0 && third > 0 && handOffs.count == 3;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareContactBrowserBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool countOk = benchChartCount();
    const bool browserOk = benchBrowserCost();
    return countOk && browserOk ? 0 : 1;
}

#include "app_chart_bench.moc"
