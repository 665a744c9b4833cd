// Seats on one server: what one stores shows on the other's list without a
// click, keeping its selection, scroll position and find text, asking
// presence only for new customers, with the due count and the tray tip
// following; a listener whose connection was ended listens again and reloads
// once; the server stopped in the middle of a save: no success, nothing
// half-stored, and the list back by itself once the server is.
//
// Runs beside a throw-away server of its own (tools/with-test-server.sh,
// tests/CMakeLists.txt), which it stops and starts again.
#include "gui_test_environment.h"
#include "modal_window.h"

#include "app_state.h"
#include "clock.h"
#include "customer_editor.h"
#include "customer_editor_window.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "due_follow_ups.h"
#include "list_change_follower.h"
#include "main_window.h"
#include "pg_connection.h"
#include "session_factory.h"
#include "startup.h"
#include "store_session.h"
#include "test_server_address.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTextEdit>

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 0));
constexpr int kSeeded = 200;
const QString kPassword = u"kept-secret-7"_s;

// Runs `sql` on the server at `address`; empty on success, else the error.
QString runSql(const QString& address, const QString& sql) {
    return QString::fromStdString(pgstore::testing::runOnServer(address.toStdString(), sql.toStdString()));
}

// The test server's address with another database named in it.
QString withDatabase(const QString& address, const QString& dbname) {
    return QString::fromStdString(
        pgstore::testing::addressWithDatabase(address.toStdString(), dbname.toStdString()));
}

// Runs the test server's control script ("stop" as a crash would, "start").
bool controlServer(const char* what) {
    const QByteArray control = qgetenv("QILU_TEST_PG_CONTROL");
    if (control.isEmpty()) return false;
    return std::system((control + ' ' + what + " >/dev/null 2>&1").constData()) == 0;
}

}  // namespace

class LiveListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void changesOfOneSeatShowOnTheOther();
    void burstOfChangesIsGatheredIntoOneReload();
    void endedListenerListensAgainAndReloadsOnce();
    void serverStoppedDuringSaveSaysSoAndComesBack();

private:
    std::unique_ptr<MainWindow> openSeat();
    QList<qint32> shownIds(MainWindow& seat) const;
    qint32 selectedId(MainWindow& seat) const;
    qint32 topId(MainWindow& seat) const;
    bool waitListening(MainWindow& seat);

    guitest::TestEnvironment& env_ = guitest::environment();
    QString server_;
    QString database_;
    QString address_;
    std::unique_ptr<HttpTestServer> presence_;
    std::unique_ptr<MainWindow> seatA_, seatB_;
};

void LiveListTest::initTestCase() {
    server_ = qEnvironmentVariable("QILU_TEST_PG");
    if (server_.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("QILU_TEST_PG_REQUIRED") || !qEnvironmentVariableIsEmpty("CI"))
            QFAIL("QILU_TEST_PG names no server, but the server tests must run");
        QSKIP("no test server: run under tools/with-test-server.sh (QILU_TEST_PG unset)");
    }
}

void LiveListTest::init() {
    env_.startCase();
    setClockForTests([] { return kNow; });
    presence_ = std::make_unique<HttpTestServer>();
    presence_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_.setNetwork(presence_->baseUrl());

    static int counter = 0;
    database_ = u"qilu_live_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(counter++);
    QCOMPARE(runSql(server_, u"create database "_s + database_), QString());
    // The test server trusts local connections and ignores the password:
    // it is there to be kept out of every message.
    address_ = withDatabase(server_, database_) + u"&password="_s + kPassword;
    qputenv("QILU_DATABASE", address_.toUtf8());

    // The tables, and customers enough for the list to scroll: all followed
    // up today, so none is due.
    std::unique_ptr<jet::Session> first = makeSession();
    QVERIFY2(first->connect(address_.toStdString(), {}), first->lastFailureDetail().c_str());
    first->disconnect();
    QCOMPARE(runSql(address_,
                    u"insert into tbcust (wang, wang2, time1, time2, bs, yn) "
                    u"select 'buyer' || lpad(g::text, 3, '0'), '店名:售前01', "
                    u"timestamp '2026-02-01 09:00', timestamp '2026-03-02 09:00', '', false "
                    u"from generate_series(1, %1) g"_s.arg(kSeeded)),
             QString());

    seatA_ = openSeat();
    seatB_ = openSeat();
    QVERIFY(waitListening(*seatA_));
    QVERIFY(waitListening(*seatB_));
}

void LiveListTest::cleanup() {
    seatA_.reset();
    seatB_.reset();
    presence_.reset();
    qunsetenv("QILU_DATABASE");
    setClockForTests({});
    if (!database_.isEmpty()) runSql(server_, u"drop database if exists "_s + database_ + u" with (force)"_s);
}

std::unique_ptr<MainWindow> LiveListTest::openSeat() {
    auto seat = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *seat);
    seat->resize(MainWindow::kDesignSize);
    seat->show();
    guitest::waitForPresence(seat->customerListModel());
    return seat;
}

QList<qint32> LiveListTest::shownIds(MainWindow& seat) const {
    QAbstractItemModel* model = seat.customerListView().model();
    QList<qint32> ids;
    for (int r = 0; r < model->rowCount(); ++r)
        ids.append(model->index(r, CustomerListModel::IdColumn).data(Qt::EditRole).toInt());
    return ids;
}

qint32 LiveListTest::selectedId(MainWindow& seat) const {
    return selectedCustomerId(seat.mainList());
}

qint32 LiveListTest::topId(MainWindow& seat) const {
    const QModelIndex top = seat.customerListView().indexAt(QPoint(0, 0));
    return top.isValid() ? top.siblingAtColumn(CustomerListModel::IdColumn).data(Qt::EditRole).toInt() : 0;
}

bool LiveListTest::waitListening(MainWindow& seat) {
    return QTest::qWaitFor([&seat] { return seat.changeFollower().isListening(); }, 5000);
}

void LiveListTest::changesOfOneSeatShowOnTheOther() {
    MainWindow& b = *seatB_;
    QTableView& view = b.customerListView();
    // Seat B finds, selects a customer and scrolls down the list.
    b.findEdit().setText(u"buyer"_s);
    QCOMPARE(shownIds(b).size(), kSeeded);
    view.selectRow(40);
    const qint32 selected = selectedId(b);
    view.scrollTo(view.model()->index(30, 0), QAbstractItemView::PositionAtTop);
    const qint32 top = topId(b);
    QVERIFY(selected > 0 && top > 0 && top != shownIds(b).first());
    const qsizetype asked = presence_->requests().size();
    // Each change is news of its customer alone: its row is read again, the
    // list is never reloaded whole.
    QSignalSpy news(&b.changeFollower(), &ListChangeFollower::customersChanged);
    QSignalSpy reloads(&b.changeFollower(), &ListChangeFollower::reloadDue);
    QSignalSpy resets(&b.customerListModel(), &QAbstractItemModel::modelReset);

    jet::Session& a = seatA_->storeSession();
    struct Change {
        const char* what;
        std::function<bool()> store;
        std::function<bool()> shown;
        std::function<qint32()> customer;
    };
    qint32 added = 0;
    const qint32 changedId = shownIds(b)[50];
    const qint32 deletedId = shownIds(b)[60];
    const std::vector<Change> changes = {
        {"an added customer",
         [&] {
             const bool ok = a.connect(address_.toStdString(), {}) && a.openRows("tbcust where id=0") &&
                             a.addRow() && a.writeText("wang", "buyer-new") &&
                             a.writeText("wang2", "店名:售后") && a.writeDate("time1", oleDateTimeOf(kNow)) &&
                             a.writeDate("time2", oleDateTimeOf(kNow)) && a.updateRow();
             added = a.readInteger("id");
             a.disconnect();
             return ok;
         },
         [&] { return shownIds(b).contains(added); }, [&] { return added; }},
        {"a changed customer, now due",
         [&] {
             const bool ok = a.connect(address_.toStdString(), {}) &&
                             a.openRows("tbcust where id=" + std::to_string(changedId)) &&
                             a.writeText("bs", "改过的备注") &&
                             a.writeDate("time2", oleDateTimeOf(kNow.addDays(-10))) && a.updateRow();
             a.disconnect();
             return ok;
         },
         [&] {
             const auto& rows = b.customerListModel().rows();
             return std::any_of(rows.begin(), rows.end(), [&](const CustomerListRow& r) {
                 return r.id == changedId && r.remark == u"改过的备注"_s;
             });
         },
         [&] { return changedId; }},
        {"a deleted customer",
         [&] {
             const bool ok = a.connect(address_.toStdString(), {}) &&
                             a.executeStatement("delete * from tbcust where id=" + std::to_string(deletedId));
             a.disconnect();
             return ok;
         },
         [&] { return !shownIds(b).contains(deletedId); }, [&] { return deletedId; }},
    };
    for (const Change& change : changes) {
        const int before = int(news.size());
        QVERIFY2(change.store(), change.what);
        // No click: the list follows by itself (how fast: bench/app_live_list_bench).
        QVERIFY2(QTest::qWaitFor(change.shown, 3000), change.what);
        QTest::qWait(300);
        QVERIFY2(news.size() == before + 1, change.what);  // one refresh per change
        QCOMPARE(news.last().at(0).value<QList<qint32>>(), QList<qint32>{change.customer()});
        QCOMPARE(reloads.size(), 0);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(b.findEdit().text(), u"buyer"_s);
        QCOMPARE(selectedId(b), selected);
        QCOMPARE(topId(b), top);
        // Seat A, whose list is at its top, shows the top: new customers too.
        QCOMPARE(topId(*seatA_), shownIds(*seatA_).first());
    }
    // Presence was asked for the new customer alone (by each seat's list).
    QVERIFY(QTest::qWaitFor([&] { return !ListLoadProgress::of(b.customerListModel()).isRunning(); }, 5000));
    const QList<HttpTestServer::Request> requests = presence_->requests().mid(asked);
    QVERIFY(!requests.isEmpty());
    for (const HttpTestServer::Request& request : requests)
        QVERIFY2(request.queryValue("uid") == "buyer-new", request.requestLine.constData());
    // The due count and the tray tip follow the changed customer.
    QCOMPARE(b.customerFilterModel().dueCount(), 1);
    QCOMPARE(b.trayIcon().toolTip(), u"栖鹭淘宝客户管理系统\n待跟进：1 个客户"_s);
    QCOMPARE(b.findChild<QAction*>(u"dueFollowUpsAction"_s)->text(), u"待跟进（1）"_s);
}

void LiveListTest::burstOfChangesIsGatheredIntoOneReload() {
    MainWindow& b = *seatB_;
    QSignalSpy news(&b.changeFollower(), &ListChangeFollower::customersChanged);
    QSignalSpy reloads(&b.changeFollower(), &ListChangeFollower::reloadDue);
    // Thirty commits in a row, as an import on another seat would make them.
    QString burst;
    for (int i = 0; i < 30; ++i)
        burst +=
            u"begin; insert into tbcust (wang, wang2, time1, time2, yn) values ('burst%1', '店名:售后', "
            u"'2026-03-02 09:00', '2026-03-02 09:00', false); commit;"_s.arg(i);
    QCOMPARE(runSql(address_, burst), QString());
    QVERIFY(QTest::qWaitFor([&] { return b.customerListModel().rowCount() == kSeeded + 30; }, 3000));
    QTest::qWait(500);
    // One refresh, or two when the burst outlasts the gathering: never one each.
    const qsizetype refreshes = news.size() + reloads.size();
    QVERIFY2(refreshes >= 1 && refreshes <= 2, QByteArray::number(refreshes).constData());
}

void LiveListTest::endedListenerListensAgainAndReloadsOnce() {
    MainWindow& b = *seatB_;
    QSignalSpy reloads(&b.changeFollower(), &ListChangeFollower::reloadDue);
    // Every listener of this database is ended; a customer stored meanwhile
    // is announced to nobody.
    QCOMPARE(runSql(server_,
                    u"select pg_terminate_backend(pid) from pg_stat_activity "
                    u"where application_name = 'qilu-listen' and datname = '%1'"_s.arg(database_)),
             QString());
    QCOMPARE(runSql(address_,
                    u"insert into tbcust (wang, wang2, time1, time2, yn) values "
                    u"('meanwhile', '店名:小周', '2026-03-02 09:00', '2026-03-02 09:00', false)"_s),
             QString());
    QVERIFY(QTest::qWaitFor([&] { return reloads.size() >= 1 && b.changeFollower().isListening(); }, 5000));
    QTest::qWait(1500);
    QCOMPARE(reloads.size(), 1);
    const auto& rows = b.customerListModel().rows();
    QVERIFY(std::any_of(rows.begin(), rows.end(),
                        [](const CustomerListRow& r) { return r.wang == u"meanwhile"_s; }));
}

void LiveListTest::serverStoppedDuringSaveSaysSoAndComesBack() {
    if (qEnvironmentVariableIsEmpty("QILU_TEST_PG_CONTROL"))
        QFAIL("the test server cannot be stopped and started (QILU_TEST_PG_CONTROL unset)");
    MainWindow& a = *seatA_;
    MainWindow& b = *seatB_;
    const qint32 id = shownIds(a)[5];
    const QString stored = runSql(address_, u"select 1"_s);
    QCOMPARE(stored, QString());

    // Another connection holds the row, so the save waits on it; meanwhile
    // the server stops as a crash would.
    pgstore::PgConnection holder(PQconnectdb(address_.toUtf8().constData()));
    QCOMPARE(PQstatus(holder.get()), CONNECTION_OK);
    pgstore::PgResult held(
        PQexec(holder.get(),
               u"begin; select * from tbcust where id = %1 for update"_s.arg(id).toUtf8().constData()));
    QVERIFY(pgstore::succeeded(held.get()));
    std::atomic<bool> stopped{false};
    std::thread stopper;

    a.customerListView().selectRow(5);
    QCOMPARE(selectedId(a), id);
    bool saved = true;
    QString typed;
    guitest::answerModalWindow<CustomerEditorWindow>([&](CustomerEditorWindow& editor) {
        editor.remarksEdit().setPlainText(u"停机时写下的备注"_s);
        typed = editor.remarksEdit().toPlainText();
        // The save waits on the held row until the server is gone, however slow the stop.
        editor.storeSession().setLockTimeout(std::chrono::seconds(30));
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stopped = controlServer("stop");
        });
        saved = saveCustomer(editor);
        // The editor stays open with everything typed.
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.remarksEdit().toPlainText(), typed);
        editor.reject();
    });
    openEditorForModify(appState(), a.mainList());
    if (stopper.joinable()) stopper.join();
    QVERIFY(stopped);
    QVERIFY(!saved);
    QVERIFY(!AppMessageBox::history().contains(u"保存成功！"_s));
    // The message names the server, never its password.
    const QString server = locationForDisplay(address_);
    QVERIFY2(AppMessageBox::lastText().contains(u"无法连接数据库服务器 "_s + server),
             qPrintable(AppMessageBox::lastText()));
    holder.reset();

    // Each command says so while the server is away.
    b.findChild<QAction*>(u"refreshAction"_s)->trigger();
    QVERIFY2(AppMessageBox::lastText().contains(u"无法连接数据库服务器 "_s + server),
             qPrintable(AppMessageBox::lastText()));
    QCOMPARE(b.customerListModel().rowCount(), kSeeded);  // the rows it had stay
    for (const QString& said : AppMessageBox::history())
        QVERIFY2(!said.contains(kPassword), qPrintable(said));

    // Back: within 10 s the list is read again by itself, and nothing of the
    // interrupted save was stored.
    QSignalSpy reloads(&b.changeFollower(), &ListChangeFollower::reloadDue);
    QVERIFY(controlServer("start"));
    QVERIFY(QTest::qWaitFor([&] { return reloads.size() >= 1; }, 10000));
    QCOMPARE(b.customerListModel().rowCount(), kSeeded);
    QCOMPARE(runSql(address_,
                    u"do $$ begin if exists (select 1 from tbcust where bs like '停机%') then "
                    u"raise exception 'half stored'; end if; end $$"_s),
             QString());
}

QILU_GUI_TEST_MAIN(LiveListTest)
#include "live_list_test.moc"
