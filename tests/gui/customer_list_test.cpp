// Loading the customer list: both views of tbcust-small.db as its .tsv
// implies, presence texts from a local server, remarks shown on one row, what
// a failed file or source does to the list; the rows shown before any
// presence answer, answers filling in as they come, stopping, the answers of
// the last minute reused, and slow or silent services.
#include "gui_test_environment.h"

#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "list_load_progress.h"
#include "main_window.h"
#include "presence_cache.h"
#include "startup.h"
#include "tray.h"
#include "url_encoding.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
// Only one case uses this fixture, and it skips itself when the file is absent, so the rest of the
// suite runs without it.
const QString kBigFixture = u"big/tbcust-100k.db"_s;

// Every status cell of the list.
QStringList statusTexts(const CustomerListModel& model) {
    // Reads the status column of every row in model order, so comparing the result with a
    // QStringList checks each row's status by position.
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.cellText(row, CustomerListModel::StatusColumn));
    return texts;
}

// Collapses rows that share a customer ID into one entry; the tests use its size as the expected
// number of presence requests, since each distinct ID is asked about once.
QSet<QString> distinctIds(const std::vector<guitest::ExpectedRow>& rows) {
    QSet<QString> ids;
    for (const guitest::ExpectedRow& row : rows) ids.insert(row.wang);
    return ids;
}

}  // namespace

// Each case gets a fresh local server and main window from init, and both are torn down in
// cleanup, with the window destroyed first while the server still exists.
class CustomerListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsEachViewAsStored_data();
    void listsEachViewAsStored();
    void multiLineRemarkShowsOnOneRow();
    void unopenableFileKeepsTheRows();
    void unreadableSourceEmptiesTheList();
    void selectedIdFollowsTheSelection();
    void rowsComeFirstAndAnswersFillIn();
    void bigListShowsBeforeTheFirstAnswerAndAViewSwitchStopsIt();
    void stopMakesTheRestUnknown();
    void answersOfTheLastMinuteAreReused();
    void slowServicesGiveUnknown_data();
    void slowServicesGiveUnknown();

private:
    guitest::TestEnvironment& env_ = guitest::environment();
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<MainWindow> window_;
};

void CustomerListTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to list");
}

// The network is pointed at the local server before the window and startup sequence exist, so
// startup's presence checks reach it. Waiting for those answers and then clearing the records and
// the cache lets each case count only its own requests, with no answers reused from startup.
void CustomerListTest::init() {
    env_.startCase();
    server_ = std::make_unique<HttpTestServer>();
    server_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_.setNetwork(server_->baseUrl());
    QVERIFY(env_.installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    server_->clearRecords();
    presenceCache().clear();
}

void CustomerListTest::cleanup() {
    window_.reset();
    server_.reset();
}

// Each row pairs a view filter with the title the last-date column header must show for that view.
void CustomerListTest::listsEachViewAsStored_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("lastDateTitle");
    QTest::newRow("untraded") << u"yn=false"_s << u"最后跟踪日期"_s;
    QTest::newRow("traded") << u"yn=true"_s << u"成功交易日期"_s;
}

void CustomerListTest::listsEachViewAsStored() {
    QFETCH(QString, view);
    QFETCH(QString, lastDateTitle);
    appState().viewFilter = view;
    reloadCustomerList(appState(), window_->mainList());
    CustomerListModel& model = window_->customerListModel();
    QVERIFY(guitest::waitForPresence(model));

    // expectedList's second argument selects the untraded customers, which is the "yn=false" view.
    const bool untraded = view == u"yn=false"_s;
    const auto expected = guitest::expectedList(kFixture, untraded);
    QCOMPARE(model.headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(), lastDateTitle);
    QCOMPARE(model.rowCount(), int(expected.size()));
    // One request per customer ID, however many rows carry it.
    QCOMPARE(server_->requestCount("/realonline.aw"), int(distinctIds(expected).size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const guitest::ExpectedRow& e = expected[size_t(row)];
        // Expected cells in column order: stored ID, 1-based row number, presence text, both
        // Wangwang IDs, both dates, remark; row 0 shows "1" in its second column.
        const QStringList cells = {QString::number(e.id), QString::number(row + 1), guitest::mixedPresenceText(e.wang),
                                   e.wang, e.wang2, e.firstDate, e.lastDate, e.remark};
        for (int column = 0; column < CustomerListModel::ColumnCount; ++column)
            QCOMPARE(model.cellText(row, column), cells[column]);
    }
    // A reload leaves no row selected.
    QVERIFY(window_->customerListView().selectionModel()->selectedRows().isEmpty());
}

void CustomerListTest::multiLineRemarkShowsOnOneRow() {
    const CustomerListModel& model = window_->customerListModel();
    int checked = 0;
    // Only rows whose stored remark holds a CR or LF are checked; other remarks are skipped.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString stored = model.cellText(row, CustomerListModel::RemarkColumn);
        if (!stored.contains(u'\n') && !stored.contains(u'\r')) continue;
        const QModelIndex index = model.index(row, CustomerListModel::RemarkColumn);
        const QString shown = index.data(Qt::DisplayRole).toString();
        QVERIFY(!shown.contains(u'\n') && !shown.contains(u'\r'));
        // Each line break becomes one ↵, with CR LF counting once: a CR LF is counted by "\r\n",
        // '\r' and '\n', so two of those counts are taken off. For "a\r\nb\nc\rd\r\n": 2 + 3 + 3 −
        // 4 = 4, the four ↵ checked below.
        QCOMPARE(shown.count(u'↵'), stored.count(u"\r\n"_s) + stored.count(u'\r') + stored.count(u'\n') -
                                        2 * stored.count(u"\r\n"_s));
        // Only the display text is flattened; the edit role still returns the stored remark with
        // its breaks.
        QCOMPARE(index.data(Qt::EditRole).toString(), stored);
        const QString tip = index.data(Qt::ToolTipRole).toString();
        // The tooltip is either the whole remark or its first 500 characters followed by an
        // ellipsis, 501 in all.
        QVERIFY(tip == stored || (tip.size() == 501 && stored.startsWith(tip.chopped(1)) && tip.endsWith(u'…')));
        ++checked;
    }
    QVERIFY2(checked >= 2, "the fixture lists remarks with CR LF, bare LF and bare CR");
    QCOMPARE(CustomerListModel::singleLineRemark(u"a\r\nb\nc\rd\r\n"_s), u"a↵b↵c↵d↵"_s);
}

void CustomerListTest::unopenableFileKeepsTheRows() {
    const auto before = window_->customerListModel().rows().size();
    QVERIFY(before > 0);
    // Replaces the database with empty content before the reload is asked for.
    QVERIFY(env_.installBytes(QByteArray()));
    appState().viewFilter = u"yn=true"_s;
    reloadCustomerList(appState(), window_->mainList());
    // The title follows the view at once; the rows stay as they were.
    QCOMPARE(window_->customerListModel().headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(),
             u"成功交易日期"_s);
    QCOMPARE(window_->customerListModel().rows().size(), before);
    // No presence request and no message box: the failed load is silent.
    QCOMPARE(server_->requestCount(), 0);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void CustomerListTest::unreadableSourceEmptiesTheList() {
    appState().viewFilter = u"yn=maybe"_s;  // not a condition the store understands
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(window_->customerListModel().rowCount(), 0);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void CustomerListTest::selectedIdFollowsTheSelection() {
    // With nothing selected the ID is 0; row 4 gives that row's stored ID from the untraded list,
    // and a reload clears the selection back to 0.
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
    const auto expected = guitest::expectedList(kFixture, true);
    window_->customerListView().selectRow(4);
    QCOMPARE(selectedCustomerId(window_->mainList()), expected[4].id);
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
}

void CustomerListTest::rowsComeFirstAndAnswersFillIn() {
    server_->setHandler("/realonline.aw", [](const HttpTestServer::Request& request) {
        // Every answer waits 300 ms, so the checks made right after the reload see the list before
        // any answer.
        return guitest::mixedPresenceAnswer(request).delayed(300);
    });
    showMainWindow(*window_);
    CustomerListModel& model = window_->customerListModel();
    auto* progress = window_->findChild<QLabel*>(u"presenceProgressLabel"_s);
    auto* stop = window_->findChild<QToolButton*>(u"stopPresenceButton"_s);
    QVERIFY(progress && stop);
    // Records every dataChanged the reload causes, to check later which cells each one covered.
    QSignalSpy statusChanges(&model, &QAbstractItemModel::dataChanged);

    reloadCustomerList(appState(), window_->mainList());

    // Back at once: every row in, every status waiting, the commands free.
    const auto expected = guitest::expectedList(kFixture, true);
    QCOMPARE(model.rowCount(), int(expected.size()));
    QCOMPARE(statusTexts(model), QStringList(qsizetype(expected.size()), u"…"_s));
    QCOMPARE(model.cellText(0, CustomerListModel::CustomerColumn), expected[0].wang);
    // The list counts as loaded while the presence checks still run behind it.
    QVERIFY(!window_->isListLoading());
    QVERIFY(ListLoadProgress::of(model).isRunning());
    QVERIFY(progress->isVisible() && stop->isVisible());
    // The progress starts at zero out of the number of rows.
    QCOMPARE(progress->text(), u"在线状态 0 / %1"_s.arg(expected.size()));
    QCOMPARE(model.index(0, CustomerListModel::StatusColumn).data(Qt::AccessibleTextRole).toString(),
             u"正在检查"_s);
    // A picture for reviewers: the list waiting for its answers, the progress below.
    QVERIFY(window_->grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(u"presence_in_progress.png"_s)));

    QVERIFY(guitest::waitForPresence(model));
    QStringList wanted;
    for (const guitest::ExpectedRow& row : expected) wanted.append(guitest::mixedPresenceText(row.wang));
    QCOMPARE(statusTexts(model), wanted);
    QVERIFY(!progress->isVisible() && !stop->isVisible());
    // Told cell by cell, never by one reset of the list.
    QVERIFY(!statusChanges.isEmpty());
    for (const QList<QVariant>& change : statusChanges) {
        // Every change signal starts and ends in the status column, so no other column is ever
        // reported as changed.
        QCOMPARE(change[0].toModelIndex().column(), int(CustomerListModel::StatusColumn));
        QCOMPARE(change[1].toModelIndex().column(), int(CustomerListModel::StatusColumn));
    }
    // No more than 16 presence requests were in service at the same time.
    QVERIFY(server_->maxConcurrent() <= 16);
}

void CustomerListTest::bigListShowsBeforeTheFirstAnswerAndAViewSwitchStopsIt() {
    if (!guitest::haveFixture(kBigFixture)) QSKIP("the 100,000-customer fixture is absent");
    // The window is destroyed before its database file is removed and replaced by the big fixture,
    // then a new window runs the startup sequence on it.
    window_.reset();
    QVERIFY(QFile::remove(env_.databasePath()));
    QVERIFY(env_.installFixture(kBigFixture));
    server_->setRoute("/realonline.aw",
                      HttpTestServer::Response::ok(guitest::onlineBadgeImage()).delayed(200));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    CustomerListModel& model = window_->customerListModel();
    ListLoadProgress::of(model).stop();  // the whole untraded view: not what this case watches

    // About 2,000 untraded customers.
    appState().rangeFilter = u" and id<=3100"_s;
    server_->clearRecords();
    reloadCustomerList(appState(), window_->mainList());
    const int listed = model.rowCount();
    // The row count is checked within a range rather than exactly, and printed on failure.
    QVERIFY2(listed > 1900 && listed < 2200, qPrintable(QString::number(listed)));
    QCOMPARE(statusTexts(model), QStringList(listed, u"…"_s));
    QSet<QString> untradedIds;
    for (const CustomerListRow& row : model.rows()) untradedIds.insert(row.wang);

    // Some answers come in; then the user switches the view.
    QTRY_VERIFY_WITH_TIMEOUT(ListLoadProgress::of(model).done() > 0, 5000);
    QVERIFY(ListLoadProgress::of(model).done() < listed);
    window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    // Requests recorded from this index on were sent after the switch.
    const int askedBeforeSwitch = server_->requestCount();
    QCOMPARE(appState().viewFilter, u"yn=true"_s);
    QVERIFY(model.rowCount() > 0);
    QCOMPARE(model.cellText(0, CustomerListModel::StatusColumn), u"…"_s);
    QVERIFY(ListLoadProgress::of(model).isRunning());  // now asking for the traded customers

    // The untraded customers are no longer asked about (a few were on their way).
    QTest::qWait(1000);
    const QList<HttpTestServer::Request> requests = server_->requests();
    int strays = 0;
    for (qsizetype i = askedBeforeSwitch; i < requests.size(); ++i) {
        // The uid arrives percent-escaped GBK; decoding it back gives the text to match against
        // the untraded IDs.
        const QString uid = fromGbk(QByteArray::fromPercentEncoding(requests[i].queryValue("uid")));
        if (untradedIds.contains(uid)) ++strays;
    }
    // Up to 16 untraded requests may still appear after the switch, matching the 16 that can be in
    // flight at once.
    QVERIFY2(strays <= 16, qPrintable(QString::number(strays)));
    QVERIFY(requests.size() > askedBeforeSwitch);
    // The server counts an abandoned request as in service until its delayed
    // answer is due; measured afresh, the new checks keep to 16 at a time.
    server_->clearRecords();
    QTest::qWait(500);
    QVERIFY(server_->requestCount() > 0);
    QVERIFY2(server_->maxConcurrent() <= 16, qPrintable(QString::number(server_->maxConcurrent())));
    // Stops the traded-view checks so none are left running when the case ends.
    ListLoadProgress::of(model).stop();
}

void CustomerListTest::stopMakesTheRestUnknown() {
    // Each answer waits 2 s, so the stop click comes while requests are still pending.
    server_->setRoute("/realonline.aw", HttpTestServer::Response::ok(offlineBadgeImage()).delayed(2000));
    showMainWindow(*window_);
    CustomerListModel& model = window_->customerListModel();
    reloadCustomerList(appState(), window_->mainList());
    auto* stop = window_->findChild<QToolButton*>(u"stopPresenceButton"_s);
    QVERIFY(stop && stop->isVisible());
    // Stopping is only meaningful once at least one request has reached the server.
    QVERIFY(server_->waitForRequests(1));

    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!ListLoadProgress::of(model).isRunning());
    // Every row, answered or not, reads "未知" right after the stop.
    QCOMPARE(statusTexts(model), QStringList(model.rowCount(), u"未知"_s));
    QVERIFY(!stop->isVisible());
    // The answers that were under way change nothing.
    QTest::qWait(2300);
    QCOMPARE(statusTexts(model), QStringList(model.rowCount(), u"未知"_s));
}

void CustomerListTest::answersOfTheLastMinuteAreReused() {
    CustomerListModel& model = window_->customerListModel();
    // A fake millisecond clock for the presence cache, read by reference so the test moves time by
    // changing now.
    qint64 now = 1'000'000;
    presenceCache().setClockForTests([&now] { return now; });
    reloadCustomerList(appState(), window_->mainList());
    QVERIFY(guitest::waitForPresence(model));
    const QStringList answered = statusTexts(model);
    // The mixed answers give online, empty and unknown statuses, so all three kinds of cache entry
    // are exercised.
    QVERIFY(answered.contains(u"在线"_s) && answered.contains(QString()) && answered.contains(u"未知"_s));

    // Within the minute: the answers are there at once; only "未知" is asked again.
    server_->clearRecords();
    // One millisecond short of the freshness limit, the cached answers still count as fresh.
    now += PresenceCache::kFreshForMs - 1;
    reloadCustomerList(appState(), window_->mainList());
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString status = model.cellText(row, CustomerListModel::StatusColumn);
        // Cached answers show at once; rows whose answer was "未知" go back to "…" while they are
        // asked again.
        QCOMPARE(status, answered[row] == u"未知"_s ? u"…"_s : answered[row]);
    }
    QVERIFY(guitest::waitForPresence(model));
    QCOMPARE(statusTexts(model), answered);
    for (const HttpTestServer::Request& request : server_->requests())
        QCOMPARE(request.queryValue("uid"), "xy");

    // A minute on, everything is asked again.
    server_->clearRecords();
    // Now kFreshForMs + 1 ms after the first answers, so every cached answer is stale.
    now += 2;
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(statusTexts(model), QStringList(model.rowCount(), u"…"_s));
    QVERIFY(guitest::waitForPresence(model));
    QCOMPARE(statusTexts(model), answered);
    // All distinct IDs are asked again, one request each.
    QCOMPARE(server_->requestCount(), int(distinctIds(guitest::expectedList(kFixture, true)).size()));
    // Restores the cache's own clock so later cases are not affected by the fake one.
    presenceCache().setClockForTests({});
}

void CustomerListTest::slowServicesGiveUnknown_data() {
    QTest::addColumn<HttpTestServer::Response>("answer");
    const HttpTestServer::Response badge = HttpTestServer::Response::ok(offlineBadgeImage());
    // One service never answers within the wait; the other sends its answer a byte a second.
    QTest::newRow("silent") << badge.delayed(60'000);
    QTest::newRow("dripping a byte a second") << badge.dripping(1000);
}

void CustomerListTest::slowServicesGiveUnknown() {
    QFETCH(HttpTestServer::Response, answer);
    server_->setRoute("/realonline.aw", answer);
    CustomerListModel& model = window_->customerListModel();
    QElapsedTimer clock;
    clock.start();
    reloadCustomerList(appState(), window_->mainList());
    const int rows = model.rowCount();
    // More than 16 rows forces at least two rounds of requests.
    QVERIFY(rows > 16);
    // The wait is raised to 30 s, above the default, to cover the cut-off rounds.
    QVERIFY(guitest::waitForPresence(model, 30'000));
    QCOMPARE(statusTexts(model), QStringList(rows, u"未知"_s));
    // At most two rounds of 16 requests, each cut off after 5 s.
    const qint64 rounds = (rows + 15) / 16;
    QVERIFY2(clock.elapsed() < rounds * 6000, qPrintable(QString::number(clock.elapsed())));
}

QILU_GUI_TEST_MAIN(CustomerListTest)
#include "customer_list_test.moc"
