// The program on a server database against the file, with the 100,000-customer
// file (../shared/fixtures/big/tbcust-100k.db) and a local server:
//
//   tools/with-test-server.sh build/bench/app_server_bench
//
//  1. "jetdb copy" of the file into an empty server database and back into a
//     new file: each under 30 s (medians of three).
//  2. A list load of the untraded view on the server: within 3x the file's
//     time (medians of three loads each).
//  3. Four seats (processes of this program) adding 1,000 customers each at
//     once, each add one pass as the editor's save makes it: none lost, none
//     stored twice, the adds per second reported; one seat alone first, for
//     comparison.
//
// Without a server (QILU_TEST_PG unset) or without the fixture nothing is
// measured.
#include "app_state.h"
#include "bench_timing.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_list.h"
#include "session_factory.h"
#include "store_session.h"
#include "test_server_address.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

namespace {

// kSeats sets how many seat processes the four-seat round starts. kAddsPerSeat bounds each seat's
// loop and sets the count expected back: runSeats(server, 1, kSeats) expects 4 × 1000 = 4000 rows.
constexpr int kSeats = 4;
constexpr int kAddsPerSeat = 1000;

// Runs "jetdb copy"; false (its message printed) when it failed.
bool jetdbCopy(const QStringList& arguments) {
    // The child's standard output is forwarded to ours, while its standard error is kept so that
    // it can be printed on failure.
    QProcess jetdb;
    jetdb.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    jetdb.start(QStringLiteral(QILU_JETDB), QStringList{QStringLiteral("copy")} + arguments);
    // A copy counts as failed when it has not finished within 300,000 ms or exits with a nonzero
    // code.
    if (!jetdb.waitForFinished(300000) || jetdb.exitCode() != 0) {
        std::printf("jetdb copy %s failed: %s\n", qPrintable(arguments.join(u' ')),
                    qPrintable(QString::fromLocal8Bit(jetdb.readAllStandardError())));
        return false;
    }
    return true;
}

// Three rounds are run. The first copy goes into the empty database, and the later ones pass
// --replace because the database then holds the earlier copy. Each copy back goes to its own file
// (back-0.db, back-1.db, back-2.db). The server database keeps the file's data, which runLoads and
// runSeats read afterwards.
bool runCopies(const QString& file, const QString& server, const QDir& dir) {
    constexpr double kTargetSeconds = 30.0;
    std::vector<double> in, out;
    for (int i = 0; i < 3; ++i) {
        bool ok = true;
        in.push_back(secondsOf([&] {
            // The lambda reports failure through `ok`, because secondsOf only returns the time.
            ok = jetdbCopy(i == 0 ? QStringList{file, server}
                                  : QStringList{QStringLiteral("--replace"), file, server});
        }));
        const QString back = dir.filePath(QStringLiteral("back-%1.db").arg(i));
        // `ok &&` skips the copy back when the copy in failed. Its near-zero time is still pushed,
        // but the function returns false at once.
        out.push_back(secondsOf([&] { ok = ok && jetdbCopy({server, back}); }));
        if (!ok) return false;
    }
    std::printf(
        "jetdb copy of the 100,000-customer file into the server: median %.2f s, worst %.2f s "
        "(target < %.0f s)\n",
        median(in), *std::max_element(in.begin(), in.end()), kTargetSeconds);
    std::printf("jetdb copy back into a new file: median %.2f s, worst %.2f s (target < %.0f s)\n",
                median(out), *std::max_element(out.begin(), out.end()), kTargetSeconds);
    // Only the medians decide the result; the worst times are only printed.
    return median(in) < kTargetSeconds && median(out) < kTargetSeconds;
}

// Members are built in declaration order, so the window, session and model exist before the view
// is parented to the window and before MainList takes references to them.
struct Lists {
    QWidget window;
    std::unique_ptr<jet::Session> session = makeSession();
    CustomerListModel model;
    QTableView view{&window};
    MainList list{model, view, *session, window};
};

// Points the shared app state at `location` (a file path or a server address) with the untraded
// filter, then reloads three times. The model keeps the last load's rows, which the caller counts.
double medianLoad(Lists& lists, const QString& location) {
    appState().dbPath = location;
    appState().viewFilter = untradedViewFilter();
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(secondsOf([&] { reloadCustomerList(appState(), lists.list); }));
    return median(runs);
}

bool runLoads(const QString& file, const QString& server) {
    constexpr double kTargetRatio = 3.0;
    // One Lists serves both locations, so the file and the server are loaded into the same shown
    // view and model.
    Lists lists;
    lists.view.setModel(&lists.model);
    lists.window.resize(860, 600);
    lists.view.resize(850, 460);
    lists.window.show();
    const double onFile = medianLoad(lists, file);
    const int fileRows = lists.model.rowCount();
    const double onServer = medianLoad(lists, server);
    const int serverRows = lists.model.rowCount();
    // Differing row counts mean the server does not hold the same untraded customers, so the times
    // are not compared at all.
    if (fileRows != serverRows) {
        std::printf("the server lists %d customers, the file %d\n", serverRows, fileRows);
        return false;
    }
    std::printf("list load, %d customers: file %.3f s, server %.3f s: ratio %.2f (target <= %.1f)\n",
                fileRows, onFile, onServer, onServer / onFile, kTargetRatio);
    // A worked case: file 0.40 s and server 1.10 s gives a ratio of 2.75, which is within 3.0.
    return onServer / onFile <= kTargetRatio;
}

// Yields names such as "seat2-buyer17". They are distinct for each seat and n, which the name set
// in runSeats relies on.
QString seatCustomer(int seat, int n) {
    return QStringLiteral("seat%1-buyer%2").arg(seat).arg(n);
}

// One seat: kAddsPerSeat customers, each added in a pass of its own as the
// editor saves one (connect, look for the same pair, add, write, store).
// Prints its adds per second; exit status 0 when every add was stored.
int runSeat(int seat, const QString& server, const std::string& tag) {
    // Each add is one full pass: connect, look up the name/account pair, require no match, add,
    // write the fields, store, then close and disconnect. The && chain stops at the first failing
    // step, and a pair that already exists fails the add.
    const std::unique_ptr<jet::Session> session = makeSession();
    // The account differs per seat, so each seat's pairs are its own.
    const std::string account = "栖鹭小店:售前0" + std::to_string(seat);
    int stored = 0;
    const double seconds = secondsOf([&] {
        for (int n = 0; n < kAddsPerSeat; ++n) {
            const std::string wang = seatCustomer(seat, n).toStdString();
            // A failed connect ends the loop without a message. `stored` then stays below
            // kAddsPerSeat, so the exit status is 1.
            if (!session->connect(server.toStdString(), jet::kDatabasePassword)) break;
            const bool ok =
                session->openRows("tbcust where wang='" + wang + "' and wang2='" + account + "'") &&
                session->rowCount() == 0 && session->addRow() && session->writeText("wang", wang) &&
                session->writeText("wang2", account) && session->writeDate("time1", 41700.5) &&
                session->writeDate("time2", 41700.5) && session->writeText("bs", tag) &&
                session->updateRow();
            session->closeRows();
            session->disconnect();
            if (!ok) {
                std::fprintf(stderr, "seat %d: add %d failed: %s\n", seat, n,
                             session->lastFailureDetail().c_str());
                break;
            }
            ++stored;
        }
    });
    // For example, 1000 adds in 20 s prints 50 adds/s.
    std::printf("seat %d: %d adds in %.2f s, %.0f adds/s\n", seat, stored, seconds, stored / seconds);
    return stored == kAddsPerSeat ? 0 : 1;
}

// The tag is "bench-<firstSeat>", so the lone seat's run (bench-0) and the four-seat run (bench-1)
// are read back apart. Every seat is started before any is waited for, so they add at once. The
// timer spans from the first start to the last finish, process start-up included.
bool runSeats(const QString& server, int firstSeat, int seatCount) {
    const QString tag = QStringLiteral("bench-%1").arg(firstSeat);
    std::vector<std::unique_ptr<QProcess>> seats;
    QElapsedTimer timer;
    timer.start();
    for (int seat = firstSeat; seat < firstSeat + seatCount; ++seat) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this program again with "--seat <n> <server> <tag>". main hands that form to
        // runSeat.
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--seat"), QString::number(seat), server, tag});
        seats.push_back(std::move(process));
    }
    bool allStored = true;
    // allStored is evaluated last, so every seat is still waited for after one has failed. Each
    // gets up to 600,000 ms.
    for (auto& seat : seats) allStored = seat->waitForFinished(600000) && seat->exitCode() == 0 && allStored;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    // Every seat's customers once, and no id given twice.
    const std::unique_ptr<jet::Session> session = makeSession();
    if (!session->connect(server.toStdString(), jet::kDatabasePassword) ||
        !session->openRows("tbcust where bs='" + tag.toStdString() + "'")) {
        std::printf("the seats' customers cannot be read back: %s\n", session->lastFailureDetail().c_str());
        return false;
    }
    // The id set catches an id given twice, and the name set catches a customer stored twice.
    // Either one makes its size fall below the row count.
    std::set<qint32> ids;
    std::set<std::string> names;
    const int rows = session->rowCount();
    for (int i = 0; i < rows; ++i) {
        ids.insert(session->readInteger("id"));
        names.insert(session->readText("wang") + "/" + session->readText("wang2"));
        // The read calls take the current row, so the cursor moves on only after both reads.
        session->nextRow();
    }
    const int expected = seatCount * kAddsPerSeat;
    // All three must equal the expected count. With four seats that means 4000 rows, 4000 distinct
    // ids and 4000 distinct names.
    const bool exact = rows == expected && int(ids.size()) == expected && int(names.size()) == expected;
    std::printf(
        "%d seat(s) adding %d customers each at once: %d stored (%zu ids, %zu customers; expected %d) "
        "in %.2f s, %.0f adds/s in all\n",
        seatCount, kAddsPerSeat, rows, ids.size(), names.size(), expected, seconds, rows / seconds);
    return allStored && exact;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the program run without a display unless a platform is already
    // chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The seat form (exactly five arguments) returns before any server setup; runSeats starts the
    // program that way.
    if (argc == 5 && QByteArray(argv[1]) == "--seat")
        return runSeat(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]), argv[4]);

    const char* testServer = pgstore::testing::testServerAddress();
    // Without a server the program exits 0, so skipping is not reported as a failure.
    if (testServer == nullptr) {
        std::printf(
            "no server: run under tools/with-test-server.sh (QILU_TEST_PG unset); nothing measured\n");
        return 0;
    }
    const QString fixture = QStringLiteral(QILU_FIXTURES_DIR "/big/tbcust-100k.db");
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("tbcust.db"));
    // The fixture is copied into the temporary directory and made owner-writable, so only the copy
    // is ever written.
    if (!QFile::copy(fixture, file) || !QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner)) {
        std::printf("the 100,000-customer fixture is absent (%s); nothing measured\n", qPrintable(fixture));
        return 0;
    }
    // The process id in the name keeps runs on the same server from sharing a database. An empty
    // answer from runOnServer means success.
    const std::string name = "qilu_bench_" + std::to_string(QCoreApplication::applicationPid());
    const std::string made = pgstore::testing::runOnServer(testServer, "create database " + name);
    if (!made.empty()) {
        std::printf("the server cannot be used: %s\n", made.c_str());
        return 1;
    }
    const QString server = QString::fromStdString(pgstore::testing::addressWithDatabase(testServer, name));

    const bool copiesOk = runCopies(file, server, QDir(dir.path()));
    // The loads and seats need the filled server database, so they run only when the copies
    // succeeded. The lone seat runs before the four.
    const bool loadsOk = copiesOk && runLoads(file, server);
    const bool seatsOk = copiesOk && runSeats(server, 0, 1) && runSeats(server, 1, kSeats);
    // The database is dropped whatever the outcome; "with (force)" also ends connections still
    // open to it.
    pgstore::testing::runOnServer(testServer, "drop database if exists " + name + " with (force)");
    std::printf("%s\n", copiesOk && loadsOk && seatsOk ? "all targets met" : "TARGET MISSED");
    return copiesOk && loadsOk && seatsOk ? 0 : 1;
}
