// A change on one seat shown on another, both on one server: the seconds
// from the writing seat's commit until the other seat's list holds the
// change, with no click (the list follows the server's notification).
//
// Seat B is the program's main window on a database of N customers (default
// 5,000; the first argument says another number); the writer, seat A, stores
// 200 changes one after another (a remark changed, a customer added, that
// customer deleted, in turn), each waiting until seat B shows it, and the
// 95th percentile is reported (target < 1 s). Needs a server:
//
//   tools/with-test-server.sh build/bench/app_live_list_bench [customers]
#include "app_state.h"
#include "chinese_locale.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "http_test_server.h"
#include "list_change_follower.h"
#include "main_window.h"
#include "session_factory.h"
#include "startup.h"
#include "test_server_address.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kChanges = 200;
constexpr double kTargetSeconds = 1.0;

// Runs `sql` on the server at `address`; empty on success, else the error.
QString runSql(const QString& address, const QString& sql) {
    return QString::fromStdString(pgstore::testing::runOnServer(address.toStdString(), sql.toStdString()));
}

// The test server's address with another database named in it.
QString withDatabase(const QString& address, const QString& dbname) {
    return QString::fromStdString(
        pgstore::testing::addressWithDatabase(address.toStdString(), dbname.toStdString()));
}

bool holdsRemark(const CustomerListModel& model, qint32 id, const QString& remark) {
    for (const CustomerListRow& row : model.rows())
        if (row.id == id) return row.remark == remark;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useChineseThroughout(app);
    const int customers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const QString server = qEnvironmentVariable("QILU_TEST_PG");
    if (server.isEmpty()) {
        std::printf(
            "no server: run under tools/with-test-server.sh (QILU_TEST_PG unset); nothing measured\n");
        return 1;
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("QILU_DATA_DIR", QFile::encodeName(home.path()));
    RefusingPort refusing;
    qputenv("QILU_WANGWANG_URL", refusing.baseUrl());
    qputenv("QILU_MAKER_URL", refusing.baseUrl());

    const QString database = QStringLiteral("qilu_bench_live_%1").arg(QCoreApplication::applicationPid());
    if (const QString e = runSql(server, QStringLiteral("create database ") + database); !e.isEmpty()) {
        std::printf("cannot make the database: %s\n", qPrintable(e));
        return 1;
    }
    const QString address = withDatabase(server, database);
    qputenv("QILU_DATABASE", address.toUtf8());
    // Measured inside, so that the database goes whatever happens there.
    const auto measure = [&]() -> int {
        std::unique_ptr<jet::Session> writer = makeSession();
        if (!writer->connect(address.toStdString(), {})) return 1;
        writer->disconnect();
        runSql(address, QStringLiteral("insert into tbcust (wang, wang2, time1, time2, bs, yn) "
                                       "select 'buyer' || g, 'shop:seat', now(), now(), '', false "
                                       "from generate_series(1, %1) g")
                            .arg(customers));

        resetAppState();
        MainWindow seat;
        runStartupSequence(appState(), seat);
        seat.show();
        QElapsedTimer wait;
        wait.start();
        while (!seat.changeFollower().isListening() && wait.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        CustomerListModel& model = seat.customerListModel();
        const qint32 id = model.rows().at(size_t(model.rowCount() / 2)).id;

        // What one reload of the list costs, the larger part for a long list.
        QElapsedTimer reload;
        reload.start();
        refreshCustomerList(appState(), seat.mainList());
        const double reloadSeconds = double(reload.nsecsElapsed()) / 1e9;

        // The changes take turns: a remark changed, a customer added, that
        // customer deleted, so rows change in place, come and go.
        std::vector<double> seconds;
        int missed = 0;
        qint32 added = 0;
        for (int i = 0; i < kChanges; ++i) {
            const QString remark = QStringLiteral("change %1").arg(i);
            bool stored = writer->connect(address.toStdString(), {});
            std::function<bool()> shownNow;
            if (i % 3 == 0) {
                stored = stored && writer->openRows("tbcust where id=" + std::to_string(id)) &&
                         writer->writeText("bs", remark.toStdString()) && writer->updateRow();
                shownNow = [&] { return holdsRemark(model, id, remark); };
            } else if (i % 3 == 1) {
                stored = stored && writer->openRows("tbcust where id=0") && writer->addRow() &&
                         writer->writeText("wang", "newbuyer" + std::to_string(i)) &&
                         writer->writeText("wang2", "shop:seat") &&
                         writer->writeText("bs", remark.toStdString()) && writer->updateRow();
                added = stored ? writer->readInteger("id") : 0;
                shownNow = [&] { return holdsRemark(model, added, remark); };
            } else {
                stored = stored &&
                         writer->executeStatement("delete * from tbcust where id=" + std::to_string(added));
                shownNow = [&] { return model.rowOfCustomer(added) < 0; };
            }
            writer->disconnect();
            QElapsedTimer shown;
            shown.start();  // from the commit
            if (!stored) return 1;
            while (!shownNow() && shown.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (!shownNow()) ++missed;
            seconds.push_back(double(shown.nsecsElapsed()) / 1e9);
        }
        std::sort(seconds.begin(), seconds.end());
        const auto at = [&](double q) {
            return seconds[std::min(seconds.size() - 1, size_t(q * seconds.size()))];
        };
        std::printf(
            "change on one seat shown on another, %d changes, list of %d customers: "
            "median %.3f s, 95th percentile %.3f s (target < %.1f s), slowest %.3f s, not shown %d\n",
            kChanges, model.rowCount(), at(0.5), at(0.95), kTargetSeconds, seconds.back(), missed);
        std::printf("  one reload of that list alone: %.3f s\n", reloadSeconds);
        return at(0.95) < kTargetSeconds && missed == 0 ? 0 : 2;
    };
    const int status = measure();
    runSql(server, QStringLiteral("drop database if exists ") + database + QStringLiteral(" with (force)"));
    return status;
}
