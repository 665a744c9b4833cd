// Narrowing the loaded list: find as you type (parts of IDs, accounts and
// remarks, case and full-width forms, across a reload, Ctrl+F and Escape),
// and due follow-ups with a fixed clock and presence from a local server
// (marking, counts, the toggle's order, the stored period). Also the keys of
// the main window's commands. Finding on both back ends.
#include "data_back_end.h"
#include "gui_test_environment.h"

#include "app_state.h"
#include "clock.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_text.h"
#include "due_follow_ups.h"
#include "main_window.h"
#include "startup.h"
#include "store_session.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Base name of the shared fixture database. Its .tsv dump lies beside it.
const QString kFixture = u"tbcust-small.db"_s;
// The fixture's untraded customers were last followed up between 2013 and
// 2016-02-29 23:59:59; on this day only that last one is not yet due.
const QDateTime kNow(QDate(2016, 3, 2), QTime(10, 0));

// One row as the view shows it: the id read with EditRole, and the number and presence text as
// displayed.
struct ShownRow {
    qint32 id;
    QString number;
    QString status;
};

}  // namespace

class FindAndDueTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findShowsMatchingRows_data();
    void findShowsMatchingRows();
    void findSurvivesReloadAndClears();
    void ctrlFFocusesAndEscapeClears();
    void dueRowsAreMarkedAndCounted_data();
    void dueRowsAreMarkedAndCounted();
    void dueToggleShowsOnlineFirstThenLongestWaiting();
    void followUpPeriodIsStoredAboveRowsOneAndThree();
    void commandsHaveTheirKeys();

private:
    std::vector<ShownRow> shownRows() const;
    QList<qint32> shownIds() const;
    void triggerToolbar(const char* name);

    guitest::TestEnvironment& env_ = guitest::environment();
    guitest::DataPlace place_;
    // cleanup destroys window_ before server_, so the window is gone before the server it sends
    // presence requests to.
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<MainWindow> window_;
};

void FindAndDueTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to find");
}

void FindAndDueTest::init() {
    env_.startCase();
    // A fixed clock makes due follow-ups count against kNow rather than the real date. cleanup
    // removes it by passing an empty function.
    setClockForTests([] { return kNow; });
    server_ = std::make_unique<HttpTestServer>();
    server_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    // Set before the window is made, so that the presence requests of startup go to the local
    // server.
    env_.setNetwork(server_->baseUrl());
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    // Waits for presence answers, so status texts are filled in before any test reads them.
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
}

void FindAndDueTest::cleanup() {
    window_.reset();
    server_.reset();
    setClockForTests({});
}

std::vector<ShownRow> FindAndDueTest::shownRows() const {
    // Reads the view's model, which holds only what find and the due toggle leave showing.
    // customerListModel holds every loaded row.
    QAbstractItemModel* model = window_->customerListView().model();
    std::vector<ShownRow> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        rows.push_back({model->index(r, CustomerListModel::IdColumn).data(Qt::EditRole).toInt(),
                        model->index(r, CustomerListModel::NumberColumn).data().toString(),
                        model->index(r, CustomerListModel::StatusColumn).data().toString()});
    }
    return rows;
}

QList<qint32> FindAndDueTest::shownIds() const {
    QList<qint32> ids;
    for (const ShownRow& row : shownRows()) ids.append(row.id);
    return ids;
}

void FindAndDueTest::triggerToolbar(const char* name) {
    auto* action = window_->findChild<QAction*>(QString::fromLatin1(name));
    // A missing or disabled action fails here and returns from this helper only, though the test
    // is still marked failed.
    QVERIFY(action && action->isEnabled());
    action->trigger();
    // A toolbar reload asks for presence again, so the helper waits for it before callers compare
    // rows.
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
}

void FindAndDueTest::findShowsMatchingRows_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint32>>("ids");
    for (const guitest::BackEnd backEnd : guitest::kBothBackEnds) {
        // Each match ignores case and character width. TB386 and the full-width form find the same
        // customer as tb386.
        guitest::newRow(backEnd, "part of an ID") << u"tb386"_s << QList<qint32>{2};
        guitest::newRow(backEnd, "letters in another case") << u"TB386"_s << QList<qint32>{2};
        guitest::newRow(backEnd, "full-width letters and digits") << u"ｔｂ３８６"_s << QList<qint32>{2};
        guitest::newRow(backEnd, "accented capital") << u"CAFÉ"_s << QList<qint32>{11};
        guitest::newRow(backEnd, "a word of a remark") << u"收藏了店铺"_s << QList<qint32>{4};
        // Matching ids are listed newest first, in the list's own order.
        guitest::newRow(backEnd, "our account") << u"阿明"_s << QList<qint32>{33, 22, 21, 13, 10, 1};
        guitest::newRow(backEnd, "nothing matches") << u"zzz"_s << QList<qint32>{};
    }
}

void FindAndDueTest::findShowsMatchingRows() {
    QFETCH(QString, typed);
    QFETCH(QList<qint32>, ids);
    // The full untraded list. A row's position in it gives the number the row should show.
    const auto full = guitest::expectedList(kFixture, true);
    const int requests = server_->requestCount("/realonline.aw");
    // One character at a time, as typed (the test keyboard knows only ASCII).
    for (QChar c : typed) window_->findEdit().insert(QString(c));

    QCOMPARE(shownIds(), ids);
    // Numbers and presence stay those of the full list.
    for (const ShownRow& row : shownRows()) {
        const auto at = std::find_if(full.begin(), full.end(), [&](const auto& e) { return e.id == row.id; });
        // A row's number is its position in the full list plus one, even when rows before it are
        // hidden.
        QCOMPARE(row.number, QString::number(at - full.begin() + 1));
        QCOMPARE(row.status, guitest::mixedPresenceText(at->wang));
    }
    QCOMPARE(window_->statusText(0), u"显示 %1 / %2 个客户"_s.arg(ids.size()).arg(full.size()));
    QCOMPARE(server_->requestCount("/realonline.aw"), requests);  // no presence request while finding
}

void FindAndDueTest::findSurvivesReloadAndClears() {
    const QString viewText = window_->statusText(0);
    const int total = window_->customerListModel().rowCount();
    // Before the reload, three customers match.
    window_->findEdit().setText(u"米粒"_s);
    QCOMPARE(shownIds(), (QList<qint32>{29, 20, 9}));

    // A customer added by another program since the load shows after a reload.
    jet::StoreSession other;
    // A second session writes straight into the database behind the window, so the window learns
    // of the new row only by reloading.
    QVERIFY(other.connect(env_.databasePath().toStdString(), jet::kDatabasePassword));
    QVERIFY(other.openRows("tbcust where id=0") && other.addRow());
    QVERIFY(other.writeText("wang", "大米粒99") && other.writeText("wang2", "qf_tea_shop"));
    QVERIFY(other.writeDate("time1", oleDateTimeOf(kNow)) && other.writeDate("time2", oleDateTimeOf(kNow)));
    QVERIFY(other.updateRow());
    // The new id is read back after updateRow has stored the row.
    const qint32 added = other.readInteger("id");
    other.disconnect();

    triggerToolbar("refreshAction");
    QCOMPARE(window_->findEdit().text(), u"米粒"_s);
    // The added customer is the newest, so it comes first, and its account contains the text being
    // found.
    QCOMPARE(shownIds(), (QList<qint32>{added, 29, 20, 9}));
    QCOMPARE(window_->statusText(0), u"显示 4 / %1 个客户"_s.arg(total + 1));

    window_->findEdit().clear();
    // Clearing the find shows every loaded row, now one more than before, and brings back the
    // view's own status text.
    QCOMPARE(shownIds().size(), total + 1);
    QCOMPARE(window_->statusText(0), viewText);
}

void FindAndDueTest::ctrlFFocusesAndEscapeClears() {
    showMainWindow(*window_);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->customerListView().setFocus();
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(window_->findEdit().hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), u"lily"_s);
    QCOMPARE(shownIds(), QList<qint32>{});  // lily_momo29 traded; the untraded view has none
    // Escape empties the find box, and the view shows all loaded rows again.
    QTest::keyClick(&window_->findEdit(), Qt::Key_Escape);
    QVERIFY(window_->findEdit().text().isEmpty());
    QCOMPARE(shownIds().size(), window_->customerListModel().rowCount());
}

void FindAndDueTest::dueRowsAreMarkedAndCounted_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<QList<qint32>>("notDue");  // untraded customers that are not due
    // 37: followed up 2016-02-29 23:59:59, two calendar days ago.
    QTest::newRow("default period, 3 days") << 0 << QList<qint32>{37};
    // With a 2-day period, 37 is due as well. From 02-29 23:59:59 to 03-02 10:00 the calendar date
    // has moved on two days, which is enough even though fewer than 48 hours have passed.
    QTest::newRow("2 days: today counts whole days") << 2 << QList<qint32>{};
    // With 30 days, 35's last follow-up also falls within the period.
    QTest::newRow("30 days") << 30 << QList<qint32>{37, 35};
}

void FindAndDueTest::dueRowsAreMarkedAndCounted() {
    QFETCH(int, days);
    QFETCH(QList<qint32>, notDue);
    // A period other than the default is saved, and the window is then rebuilt so that startup
    // reads it back. days 0 keeps the default of 3.
    if (days > 0) {
        QVERIFY(saveFollowUpDays(window_->storeSession(), appState().dbPath, days));
        window_.reset();
        window_ = std::make_unique<MainWindow>();
        runStartupSequence(appState(), *window_);
    }
    const CustomerFilterModel& filter = window_->customerFilterModel();
    QCOMPARE(filter.followUpDays(), days > 0 ? days : 3);
    const int total = window_->customerListModel().rowCount();
    // Every loaded untraded customer is due except those listed.
    const int due = total - int(notDue.size());
    QCOMPARE(filter.dueCount(), due);
    for (int r = 0; r < filter.rowCount(); ++r) {
        const qint32 id = filter.index(r, 0).data(Qt::EditRole).toInt();
        const QModelIndex cell = filter.index(r, CustomerListModel::CustomerColumn);
        const bool expectDue = !notDue.contains(id);
        // Due rows carry dueText, dueBackground and dueForeground on the customer cell. Rows that
        // are not due return empty values.
        QCOMPARE(cell.data(Qt::AccessibleDescriptionRole).toString(),
                 expectDue ? CustomerFilterModel::dueText() : QString());
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(),
                 expectDue ? CustomerFilterModel::dueBackground() : QColor());
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(),
                 expectDue ? CustomerFilterModel::dueForeground() : QColor());
    }
    // The toolbar button and the tray tooltip both show the due count.
    QCOMPARE(window_->findChild<QToolButton*>(u"dueFollowUpsButton"_s)->text(), u"待跟进（%1）"_s.arg(due));
    QCOMPARE(window_->trayIcon().toolTip(), u"栖鹭淘宝客户管理系统\n待跟进：%1 个客户"_s.arg(due));

    // Traded customers are never due; the toggle rests in that view.
    auto* toggle = window_->findChild<QAction*>(u"dueFollowUpsAction"_s);
    // The toggle is switched on before the traded view opens. That view turns it off and disables
    // it.
    toggle->trigger();
    triggerToolbar("tradedViewAction");
    QVERIFY(!toggle->isChecked() && !toggle->isEnabled());
    // With the toggle off, the view shows every loaded row.
    QCOMPARE(window_->customerListView().model()->rowCount(), window_->customerListModel().rowCount());
    QCOMPARE(filter.dueCount(), 0);
    QCOMPARE(window_->trayIcon().toolTip(), u"栖鹭淘宝客户管理系统"_s);
    QCOMPARE(window_->statusText(0), u"已成交，所有继续维护的老客户！"_s);
    triggerToolbar("untradedViewAction");
    // Back in the untraded view, the toggle is enabled again but stays off.
    QVERIFY(toggle->isEnabled() && !toggle->isChecked());
}

void FindAndDueTest::dueToggleShowsOnlineFirstThenLongestWaiting() {
    // The order the toggle promises, worked out from the fixture.
    auto untraded = guitest::expectedList(kFixture, true);
    // 37 is not due at kNow with the default period, so it is left out of the toggle's list.
    std::erase_if(untraded, [](const guitest::ExpectedRow& e) { return e.id == 37; });
    QFile tsv(QDir(guitest::fixturesDir()).filePath(kFixture + u".tsv"_s));
    QVERIFY(tsv.open(QIODevice::ReadOnly));
    QHash<qint32, QString> time2;  // "YYYY-MM-DD HH:MM:SS" sorts as time does; empty first
    for (const QString& line : QString::fromUtf8(tsv.readAll()).split(u'\n')) {
        const QStringList f = line.split(u'\t');
        // Lines whose first field is an id above 0 are data, and the fifth field is taken as
        // time2.
        if (f.size() >= 5 && f[0].toInt() > 0) time2.insert(f[0].toInt(), f[4]);
    }
    // The stable sort keeps the full list's order among equal keys. Online accounts come first,
    // then the earliest last follow-up, with an empty time first.
    std::stable_sort(untraded.begin(), untraded.end(), [&](const auto& a, const auto& b) {
        const bool aOnline = guitest::mixedPresenceText(a.wang) == u"在线"_s;
        const bool bOnline = guitest::mixedPresenceText(b.wang) == u"在线"_s;
        if (aOnline != bOnline) return aOnline;
        return time2.value(a.id) < time2.value(b.id);
    });
    QList<qint32> expected;
    for (const auto& e : untraded) expected.append(e.id);

    auto* toggle = window_->findChild<QAction*>(u"dueFollowUpsAction"_s);
    const QString viewText = window_->statusText(0);
    toggle->trigger();
    QCOMPARE(shownIds(), expected);
    QCOMPARE(
        window_->statusText(0),
        u"显示 %1 / %2 个客户（待跟进）"_s.arg(expected.size()).arg(window_->customerListModel().rowCount()));
    // Find narrows the due list further, in the same order.
    window_->findEdit().setText(u"tb"_s);
    QList<qint32> dueTb;
    for (const auto& e : untraded)
        if (e.wang.startsWith(u"tb"_s) || e.remark.contains(u"tb"_s, Qt::CaseInsensitive)) dueTb.append(e.id);
    QCOMPARE(shownIds(), dueTb);
    window_->findEdit().clear();
    toggle->trigger();
    QCOMPARE(shownIds().size(), window_->customerListModel().rowCount());
    // Turning the toggle off brings back the list's own order, so the first row is again the full
    // list's first.
    QCOMPARE(shownIds().first(), guitest::expectedList(kFixture, true).front().id);
    QCOMPARE(window_->statusText(0), viewText);
}

void FindAndDueTest::followUpPeriodIsStoredAboveRowsOneAndThree() {
    jet::Session& session = window_->storeSession();
    const QString path = appState().dbPath;
    const QByteArray before = env_.databaseBytes();
    // Before anything is saved, the period reads as the default.
    QCOMPARE(readFollowUpDays(session, path), kDefaultFollowUpDays);
    // 0 and one above the maximum are refused. The unchanged database bytes show that a refused
    // save writes nothing.
    QVERIFY(!saveFollowUpDays(session, path, 0));
    QVERIFY(!saveFollowUpDays(session, path, kMaximumFollowUpDays + 1));
    QCOMPARE(env_.databaseBytes(), before);

    QVERIFY(saveFollowUpDays(session, path, 7));
    QVERIFY(saveFollowUpDays(session, path, 10));  // the same row again, not a second one
    QCOMPARE(readFollowUpDays(session, path), 10);
    QVERIFY(session.connect(path.toStdString(), jet::kDatabasePassword));
    QVERIFY(session.openRows("qilu_ww"));
    QStringList rows;
    // Walks the qilu_ww rows in stored order, rowCount steps, recording each one as id=ww.
    for (int i = session.rowCount(); i > 0; --i, session.nextRow())
        rows.append(QString::number(session.readInteger("id")) + u'=' +
                    QString::fromStdString(session.readText("ww")));
    session.disconnect();
    // Exactly three rows: one with id 1, id 3 holding 2, and one more with a higher id holding the
    // period as 跟进周期=10.
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith(u"1="_s));
    QCOMPARE(rows[1], u"3=2"_s);
    QVERIFY2(rows[2].endsWith(u"=跟进周期=10"_s) && rows[2].section(u'=', 0, 0).toInt() > 3,
             qPrintable(rows[2]));
}

void FindAndDueTest::commandsHaveTheirKeys() {
    struct Case {
        const char* action;
        QList<QKeySequence> keys;
    };
    const Case cases[] = {
        {"addCustomerAction", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {"modifyCustomerAction",
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F2)}},
        {"deleteCustomerAction", {QKeySequence(QKeySequence::Delete)}},
        {"refreshAction", {QKeySequence(Qt::Key_F5)}},
        {"followUpAction", {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {"findAction", QKeySequence::keyBindings(QKeySequence::Find)},
    };
    showMainWindow(*window_);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTableView& list = window_->customerListView();
    list.setFocus();
    // Each key is sent to the focused list with its first row selected.
    list.selectRow(0);
    for (const Case& c : cases) {
        auto* action = window_->findChild<QAction*>(QString::fromLatin1(c.action));
        QVERIFY2(action, c.action);
        QCOMPARE(action->shortcuts(), c.keys);
        // Each key reaches its action from the list.
        QSignalSpy triggered(action, &QAction::triggered);
        // Only the first key of each action is pressed. The other keys are checked only through
        // shortcuts().
        const QKeyCombination key = c.keys.first()[0];
        // Whatever window a command opens is closed again, unanswered.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        // Every 20 ms the timer closes any modal window. A dialog opened by the key then runs no
        // longer than that, and keyClick can return.
        closer.start(20);
        QTest::keyClick(&list, key.key(), key.keyboardModifiers());
        closer.stop();
        // Each key must trigger its action exactly once.
        QVERIFY2(triggered.count() == 1, c.action);
        // A closed dialog can leave another window active, so the main window is activated again
        // and the row reselected before the next key.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        list.setFocus();
        list.selectRow(0);
    }
}

QILU_GUI_TEST_MAIN(FindAndDueTest)
#include "find_and_due_test.moc"
