// "已跟进…": with and without a note (remark and time2 read back with the
// engine), cancelled, refused for a damaged row, and failing on a file that
// cannot be written, with the editor's messages; the customer leaves the due
// list. Recording follow-ups also on a server database.
#include "data_back_end.h"
#include "gui_test_environment.h"
#include "modal_window.h"

#include "app_state.h"
#include "clock.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "due_follow_ups.h"
#include "follow_up.h"
#include "main_window.h"
#include "session_factory.h"
#include "startup.h"
#include "store_failure_text.h"
#include "store_session.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
const QDateTime kNow(QDate(2016, 3, 2), QTime(10, 7, 30));

// Fields read back from one tbcust row: bs as the remark, time2 as an OLE date; defaults stay when
// the row is not found.
struct Stored {
    QString remark;
    double time2 = 0.0;
};

Stored storedCustomer(const QString& location, qint32 id) {
    // The session comes from makeSession, not a jet::StoreSession, and is opened at the location
    // the case installed to.
    const std::unique_ptr<jet::Session> owned = makeSession();
    jet::Session& s = *owned;
    Stored stored;
    if (s.connect(location.toStdString(), jet::kDatabasePassword) &&
        s.openRows("tbcust where id=" + std::to_string(id)) && s.rowCount() == 1) {
        stored.remark = QString::fromStdString(s.readText("bs"));
        stored.time2 = s.readDate("time2");
    }
    // Disconnects whether or not the connect or read succeeded.
    s.disconnect();
    return stored;
}

// Root writes through file permissions; the immutable flag stops it too.
bool makeUnwritable(const QString& path) {
    // Read-only bits first; a probe that can still open read-write means they were not enough.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    if (QFile probe(path); !probe.open(QIODevice::ReadWrite)) return true;
    // The return value is ignored; the second probe decides, and false makes the case skip.
    QProcess::execute(u"chattr"_s, {u"+i"_s, path});
    QFile probe(path);
    return !probe.open(QIODevice::ReadWrite);
}

void makeWritable(const QString& path) {
    // Runs in cleanup after every case, whether or not the file was made unwritable, and gives the
    // owner read-write again.
    QProcess::execute(u"chattr"_s, {u"-i"_s, path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

// Each case gets a presence server, the fixture on the row's back end and a started main window;
// the clock stays at kNow throughout.
class FollowUpTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsTheFollowUp_data();
    void recordsTheFollowUp();
    void cancelChangesNothing();
    void unwritableFileSaysNotSaved();
    void damagedCustomerIsRefused();
    void remarkGainsOneFirstLine_data();
    void remarkGainsOneFirstLine();
    void selectionMovesToTheNextCustomer_data();
    void selectionMovesToTheNextCustomer();

private:
    void selectCustomer(qint32 id);
    // Opens "已跟进…" and answers its window with `note`, or cancels it.
    void followUpSelected(const QString& note, bool ok = true);

    guitest::TestEnvironment& env_ = guitest::environment();
    // Filled by QILU_INSTALL_ON_BACK_END; its location is what storedCustomer reads from.
    guitest::DataPlace place_;
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<MainWindow> window_;
};

void FollowUpTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nobody to follow up");
}

void FollowUpTest::init() {
    env_.startCase();
    setClockForTests([] { return kNow; });
    server_ = std::make_unique<HttpTestServer>();
    // IDs starting with "tb" answer offline, "xy" an error page, all others online.
    server_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_.setNetwork(server_->baseUrl());
    // Installs kFixture on the back end of the current data row, recording where in place_.
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
}

void FollowUpTest::cleanup() {
    // The window goes before the server it asks, and the file is made writable again after both.
    window_.reset();
    server_.reset();
    makeWritable(env_.databasePath());
    setClockForTests({});
}

void FollowUpTest::selectCustomer(qint32 id) {
    QVERIFY2(guitest::selectListedCustomer(window_->customerListView(), id), "the customer is not listed");
    QCOMPARE(selectedCustomerId(window_->mainList()), id);
}

void FollowUpTest::followUpSelected(const QString& note, bool ok) {
    // note and ok are captured by value because the lambda runs later, when trigger() opens the
    // window.
    guitest::answerModalWindow<FollowUpWindow>([note, ok](FollowUpWindow& window) {
        window.findChild<QLineEdit*>(u"followUpNoteEdit"_s)->setText(note);
        auto* buttons = window.findChild<QDialogButtonBox*>();
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    window_->findChild<QAction*>(u"followUpAction"_s)->trigger();
}

void FollowUpTest::recordsTheFollowUp_data() {
    QTest::addColumn<qint32>("id");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("remark");  // stored afterwards
    // Each row is added once per back end through guitest::newRow.
    for (const guitest::BackEnd backEnd : guitest::kBothBackEnds) {
        // The note is trimmed and prefixed with kNow as "[2016-03-02 10:07]", then put before the
        // old remark, joined by CR LF.
        guitest::newRow(backEnd, "note before a remark")
            << 4 << u"  发了优惠券 "_s << u"[2016-03-02 10:07] 发了优惠券\r\n不回复了，收藏了店铺"_s;
        guitest::newRow(backEnd, "note on an empty remark") << 1 << u"问好"_s << u"[2016-03-02 10:07] 问好"_s;
        // An empty or blank note leaves the remark as it was; time2 is still checked as updated.
        guitest::newRow(backEnd, "no note") << 4 << QString() << u"不回复了，收藏了店铺"_s;
        guitest::newRow(backEnd, "blanks only") << 4 << u"   "_s << u"不回复了，收藏了店铺"_s;
    }
}

void FollowUpTest::recordsTheFollowUp() {
    QFETCH(qint32, id);
    QFETCH(QString, note);
    QFETCH(QString, remark);
    const CustomerFilterModel& filter = window_->customerFilterModel();
    const int dueBefore = filter.dueCount();
    // Switches to the due list first, so the customer chosen must be due.
    window_->findChild<QAction*>(u"dueFollowUpsAction"_s)->trigger();
    selectCustomer(id);
    followUpSelected(note);

    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|保存成功！"_s});
    const Stored stored = storedCustomer(place_.location(), id);
    QCOMPARE(stored.remark, remark);
    // time2 must lie within one second (1/86400 day) of kNow.
    QVERIFY(qAbs(stored.time2 - oleDateTimeOf(kNow)) < 1.0 / 86400);
    // The list was reloaded and the customer has left the due list.
    QCOMPARE(filter.dueCount(), dueBefore - 1);
    // The id no longer appears in any row the filter shows.
    for (int r = 0; r < filter.rowCount(); ++r) QVERIFY(filter.index(r, 0).data(Qt::EditRole).toInt() != id);
}

void FollowUpTest::cancelChangesNothing() {
    const QByteArray before = env_.databaseBytes();
    selectCustomer(4);
    followUpSelected(u"不会保存"_s, false);
    QVERIFY(AppMessageBox::history().isEmpty());
    QCOMPARE(env_.databaseBytes(), before);
}

void FollowUpTest::unwritableFileSaysNotSaved() {
    selectCustomer(4);
    // The customer is selected before the file is made unwritable; the case skips when neither way
    // works.
    if (!makeUnwritable(env_.databasePath())) QSKIP("this machine cannot make the file unwritable");
    const QByteArray before = env_.databaseBytes();
    followUpSelected(u"发了优惠券"_s);
    // The reason names the cause the store found, as every writing handler words it.
    const QString reason = storeFailureReason(window_->storeSession(), appState().dbPath);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|客户资料没有保存："_s + reason});
    QCOMPARE(env_.databaseBytes(), before);
    // Nothing was saved, so the selected customer is still due.
    QVERIFY(window_->customerFilterModel().isDue(selectedListRow(window_->mainList())));
}

void FollowUpTest::damagedCustomerIsRefused() {
    // Mark the row as the list marks one it could not read in full.
    std::vector<CustomerListRow> rows = window_->customerListModel().rows();
    rows[0].damaged = true;
    window_->customerListModel().setRows(rows);
    const QByteArray before = env_.databaseBytes();
    window_->customerListView().selectRow(0);
    window_->findChild<QAction*>(u"followUpAction"_s)->trigger();
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|"_s + damagedCustomerMessage()});
    // The refusal leaves the file byte for byte as it was.
    QCOMPARE(env_.databaseBytes(), before);
}

void FollowUpTest::selectionMovesToTheNextCustomer_data() {
    QTest::addColumn<bool>("dueOnly");
    QTest::addColumn<bool>("lastRow");
    QTest::newRow("whole list") << false << false;
    QTest::newRow("due list: the customer leaves it") << true << false;
    QTest::newRow("whole list, last row") << false << true;
    QTest::newRow("due list, last row") << true << true;
}

void FollowUpTest::selectionMovesToTheNextCustomer() {
    QFETCH(bool, dueOnly);
    QFETCH(bool, lastRow);
    if (dueOnly) window_->findChild<QAction*>(u"dueFollowUpsAction"_s)->trigger();
    // The due list puts online customers first: its order settles with the answers.
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    QTableView& view = window_->customerListView();
    const int rows = view.model()->rowCount();
    // At least three rows, so row 1 has a row after it and the last row has one before it.
    QVERIFY(rows >= 3);
    const int row = lastRow ? rows - 1 : 1;
    auto idAt = [&view](int r) {
        return view.model()->index(r, CustomerListModel::IdColumn).data(Qt::EditRole).toInt();
    };
    // Example: with row 1 done on the whole list, the expected id is the one shown at row 2.
    const int done = idAt(row);
    // After the last row the customer just done, or (gone from the due list) the new last row.
    const int expected = !lastRow ? idAt(row + 1) : dueOnly ? idAt(row - 1) : done;
    view.selectRow(row);
    followUpSelected(u"问好"_s);
    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|保存成功！"_s});
    QCOMPARE(selectedCustomerId(window_->mainList()), expected);
    // The keyboard goes on from there.
    QCOMPARE(view.currentIndex().row(), view.selectionModel()->selectedRows().value(0).row());
    // Status section 1 reports the follow-up.
    QVERIFY(window_->statusText(1).startsWith(u"已跟进："_s));
}

void FollowUpTest::remarkGainsOneFirstLine_data() {
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("expected");
    // The note line is joined by CR LF, while the old remark's own line endings stay as they were.
    QTest::newRow("CR LF lines kept") << u"a\r\nb"_s << u"[2016-03-02 10:07] x\r\na\r\nb"_s;
    QTest::newRow("bare LF and CR kept") << u"a\nb\rc"_s << u"[2016-03-02 10:07] x\r\na\nb\rc"_s;
    // On an empty remark only the note line is stored, with no separator.
    QTest::newRow("empty") << QString() << u"[2016-03-02 10:07] x"_s;
}

void FollowUpTest::remarkGainsOneFirstLine() {
    QFETCH(QString, remark);
    QFETCH(QString, expected);
    QCOMPARE(remarkWithFollowUpNote(remark, u"x"_s, kNow), expected);
    // An empty note returns the remark unchanged.
    QCOMPARE(remarkWithFollowUpNote(remark, QString(), kNow), remark);
}

QILU_GUI_TEST_MAIN(FollowUpTest)
#include "follow_up_test.moc"
