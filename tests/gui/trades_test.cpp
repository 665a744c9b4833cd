// Registering a trade, reverting and deleting, driven through the main
// window's context-menu actions on a copy of tbcust-small.db, each result read
// back from the file with the engine: the trade date window and its date, the
// Yes/No question, the cases without a selected row, a damaged customer, and
// passes whose change the file does not take. Trades, reverts and deletes
// also on a server database.
#include "data_back_end.h"
#include "gui_test_environment.h"
#include "stored_customers.h"

#include "app_state.h"
#include "clock.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_text.h"
#include "main_window.h"
#include "startup.h"
#include "store_session.h"
#include "trade_date_window.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The fixture that init installs for every case, so each case starts from the same customers.
const QString kFixture = u"tbcust-small.db"_s;
// One minute as a fraction of a day, 1/1440 ≈ 0.000694. This is the tolerance allowed between a
// stored trade time and the time the window opened.
constexpr double kOneMinute = 1.0 / (24 * 60);

// The current local time as a day number in the form oleDateOf uses, with the time of day as a
// fraction of 86,400,000 ms. For example, 13:45 adds 49,500,000 / 86,400,000 ≈ 0.5729.
double oleNow() {
    const QDateTime now = QDateTime::currentDateTime();
    return oleDateOf(now.date()) + now.time().msecsSinceStartOfDay() / 86'400'000.0;
}

}  // namespace

// init builds a new main window for every case and cleanup destroys it. Cases whose _data slot
// calls guitest::addBackEndRows read their results through place_.location(), so they run on every
// back end. The others compare the file's bytes through env_.
class TradesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tradeWithoutTouchingTheDateStoresTheOpeningTime();
    void pickedDayKeepsTheOpeningTimeOfDay_data();
    void pickedDayKeepsTheOpeningTimeOfDay();
    void closeBoxStoresNothing();
    void cancelAndEscapeStoreNothing_data();
    void cancelAndEscapeStoreNothing();
    void revertKeepsTheTradeDateAndANewTradeReplacesIt_data();
    void revertKeepsTheTradeDateAndANewTradeReplacesIt();
    void deleteAsksFirstAndNeverGivesTheIdAgain_data();
    void deleteAsksFirstAndNeverGivesTheIdAgain();
    void withoutASelectedRow();
    void damagedCustomerIsRefused_data();
    void damagedCustomerIsRefused();
    void changeTheFileDoesNotTakeIsReported_data();
    void changeTheFileDoesNotTakeIsReported();

private:
    // Finds the action by its object name among the window's children. A failed QVERIFY2 here only
    // returns from this helper, so the calling test goes on after the failure is recorded.
    void trigger(const char* actionName);
    // Triggers "登记交易" and hands the open trade date window to `use`.
    void withTradeDateWindow(const std::function<void(TradeDateWindow&)>& use);
    // Returns the action's row in the list as currently shown, or -1 when the current view does
    // not list that id. It does this by a linear scan of the model's rows.
    int listRowOf(qint32 id) const;
    // Selects the customer's row in the view and checks that the main list then reports that same
    // id as selected.
    void selectCustomer(qint32 id);
    // true shows the untraded customers; false shows the traded ones.
    void showView(bool untraded);

    guitest::TestEnvironment& env_ = guitest::environment();
    guitest::DataPlace place_;
    std::unique_ptr<MainWindow> window_;
};

// Skips every case at once when the fixture is absent, instead of letting each case fail in init.
void TradesTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to trade");
}

// The database is installed before the window is built, so the startup sequence loads the
// installed copy. The short lock timeout keeps writes refused by a locked file from stalling a
// case.
void TradesTest::init() {
    env_.startCase();
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    window_->storeSession().setLockTimeout(std::chrono::milliseconds(100));
}

// The window goes first, then the test clock is cleared, so a clock set by one case never reaches
// the next.
void TradesTest::cleanup() {
    window_.reset();
    setClockForTests({});
}

void TradesTest::trigger(const char* actionName) {
    auto* action = window_->findChild<QAction*>(QString::fromLatin1(actionName));
    QVERIFY2(action, actionName);
    action->trigger();
}

// trigger blocks while the modal window runs its own event loop. The zero-delay timer fires inside
// that loop, so `use` sees the window while it is open. If the timer fires with no window open,
// `seen` stays false and the check after trigger fails. The final check requires the window to be
// destroyed, not just hidden.
void TradesTest::withTradeDateWindow(const std::function<void(TradeDateWindow&)>& use) {
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        auto* window = window_->findChild<TradeDateWindow*>();
        if (!window) return;
        seen = true;
        QVERIFY(window->isModal() && window->isVisible());
        use(*window);
        // Whatever the test did, the modal loop must end.
        if (window->isVisible()) window->reject();
    });
    trigger("registerTradeAction");
    QVERIFY(seen);
    QVERIFY(!window_->findChild<TradeDateWindow*>());
}

int TradesTest::listRowOf(qint32 id) const {
    const CustomerListModel& model = window_->customerListModel();
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.rows()[size_t(row)].id == id) return row;
    return -1;
}

void TradesTest::selectCustomer(qint32 id) {
    const int row = listRowOf(id);
    QVERIFY2(row >= 0, qPrintable(QString::number(id)));
    window_->customerListView().selectRow(row);
    QCOMPARE(selectedCustomerId(window_->mainList()), id);
}

void TradesTest::showView(bool untraded) {
    trigger(untraded ? "untradedViewAction" : "tradedViewAction");
}

// An OK without touching the date must store traded with time3 at the moment the window opened.
// The customer must then leave the untraded view and show in the traded view with that date.
void TradesTest::tradeWithoutTouchingTheDateStoresTheOpeningTime() {
    const qint32 id = 9;  // untraded, no trade date yet
    selectCustomer(id);
    double opened = 0;
    withTradeDateWindow([&](TradeDateWindow& window) {
        // Sampled inside the callback, that is after the window opened, so the one-minute
        // tolerance only has to cover the time between opening and OK.
        opened = oleNow();
        QCOMPARE(window.windowTitle(), u"交易日期选择"_s);
        QCOMPARE(window.size(), QSize(431, 100));
        // "取消" stands beside "确定"; the date box gave it room.
        QCOMPARE(window.tradeDateEdit().geometry(), QRect(16, 24, 224, 24));
        QCOMPARE(window.okButton().geometry(), QRect(256, 20, 72, 32));
        QCOMPARE(window.okButton().text(), u"确定"_s);
        QCOMPARE(window.cancelButton().text(), u"取消"_s);
        QVERIFY(window.rect().contains(window.cancelButton().geometry()));
        QVERIFY(!window.cancelButton().geometry().intersects(window.okButton().geometry()));
        window.okButton().click();
    });
    QCOMPARE(appState().selectedId, id);
    const auto stored = guitest::storedCustomer(env_.databasePath(), id);
    QVERIFY(stored && stored->traded);
    QCOMPARE(window_->statusText(1), u"已登记交易："_s + stored->wang);
    QVERIFY2(std::abs(stored->time3 - opened) < kOneMinute,
             qPrintable(QString::number(stored->time3 - opened)));
    // A fractional day: the time of day at which the window opened is kept.
    QVERIFY(stored->time3 != std::floor(stored->time3));
    QCOMPARE(listRowOf(id), -1);
    QVERIFY(AppMessageBox::history().isEmpty());

    // Switches to the traded view, where the customer must now be listed.
    showView(false);
    const int row = listRowOf(id);
    QVERIFY(row >= 0);
    // The last-date column shows time3 as a two-digit year, month and day.
    QCOMPARE(window_->customerListModel().cellText(row, CustomerListModel::LastDateColumn),
             formatDate(stored->time3, u"%y-%m-%d"));
}

void TradesTest::pickedDayKeepsTheOpeningTimeOfDay_data() {
    guitest::addBackEndRows();
}

// The fixed clock says 2015-01-02 13:45, and the date box must open on that day. Picking another
// day keeps 13:45, so time3 is the day number of 2015-06-07 plus 13.75/24 ≈ 0.5729.
void TradesTest::pickedDayKeepsTheOpeningTimeOfDay() {
    const qint32 id = 9;
    selectCustomer(id);
    setClockForTests([] { return QDateTime(QDate(2015, 1, 2), QTime(13, 45)); });
    withTradeDateWindow([&](TradeDateWindow& window) {
        QCOMPARE(window.tradeDateEdit().date(), QDate(2015, 1, 2));
        window.tradeDateEdit().setDate(QDate(2015, 6, 7));  // as the calendar sets it
        window.okButton().click();
    });
    const auto stored = guitest::storedCustomer(place_.location(), id);
    QVERIFY(stored && stored->traded);
    QCOMPARE(stored->time3, oleDateOf(QDate(2015, 6, 7)) + 13.75 / 24);
}

// Closing with the title bar's box must leave every byte of the file as it was.
void TradesTest::closeBoxStoresNothing() {
    selectCustomer(9);
    const QByteArray bytes = env_.databaseBytes();
    withTradeDateWindow([](TradeDateWindow& window) { window.close(); });
    QCOMPARE(env_.databaseBytes(), bytes);
    QCOMPARE(selectedCustomerId(window_->mainList()), 9);  // no reload
    QVERIFY(AppMessageBox::history().isEmpty());
}

void TradesTest::revertKeepsTheTradeDateAndANewTradeReplacesIt_data() {
    guitest::addBackEndRows();
}

// A revert clears the traded flag but keeps time3. A later trade overwrites time3 and leaves the
// other fields, such as time1 and wang, unchanged.
void TradesTest::revertKeepsTheTradeDateAndANewTradeReplacesIt() {
    const qint32 id = 8;  // traded
    const auto before = guitest::storedCustomer(place_.location(), id);
    QVERIFY(before && before->traded && before->time3 != 0);
    showView(false);
    selectCustomer(id);
    trigger("revertToUntradedAction");
    auto reverted = guitest::storedCustomer(place_.location(), id);
    QVERIFY(reverted && !reverted->traded);
    QCOMPARE(reverted->time3, before->time3);
    QCOMPARE(listRowOf(id), -1);
    QCOMPARE(window_->statusText(1), u"已转为未成交客户："_s + before->wang);

    showView(true);
    selectCustomer(id);
    const QDateTime chosen(QDate(2015, 6, 7), QTime(10, 30));
    withTradeDateWindow([&](TradeDateWindow& window) {
        // Unlike setDate, this also sets the time of day, and the stored time3 follows it: 10:30
        // adds 10.5/24 = 0.4375 to the day number.
        window.tradeDateEdit().setDateTime(chosen);
        window.okButton().click();
    });
    const auto traded = guitest::storedCustomer(place_.location(), id);
    QVERIFY(traded && traded->traded);
    QCOMPARE(traded->time3, oleDateOf(chosen.date()) + 10.5 / 24);
    QCOMPARE(traded->time1, before->time1);
    QCOMPARE(traded->wang, before->wang);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void TradesTest::cancelAndEscapeStoreNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("取消") << false;
    QTest::newRow("Escape") << true;
}

// Both ways of leaving must store nothing, show no message and leave the status text unchanged.
void TradesTest::cancelAndEscapeStoreNothing() {
    QFETCH(bool, escape);
    selectCustomer(9);
    const QByteArray bytes = env_.databaseBytes();
    const QString status = window_->statusText(1);
    withTradeDateWindow([escape](TradeDateWindow& window) {
        if (escape)
            QTest::keyClick(&window.tradeDateEdit(), Qt::Key_Escape);
        else
            window.cancelButton().click();
        QVERIFY(!window.isVisible());
    });
    QCOMPARE(env_.databaseBytes(), bytes);
    QVERIFY(AppMessageBox::history().isEmpty());
    QCOMPARE(window_->statusText(1), status);
}

void TradesTest::deleteAsksFirstAndNeverGivesTheIdAgain_data() {
    guitest::addBackEndRows();
}

// Answering No must leave both the file and the selection as they were. Answering Yes must delete
// the row. A customer added afterwards must get an id above the deleted one, so that id is never
// handed out again.
void TradesTest::deleteAsksFirstAndNeverGivesTheIdAgain() {
    const qint32 id = 39;  // the highest id listed in the traded view
    showView(false);
    selectCustomer(id);
    const QByteArray bytes = env_.databaseBytes();  // the file's; empty on a server

    const auto customer = guitest::storedCustomer(place_.location(), id);
    QVERIFY(customer);
    // The answer is queued before trigger, and the message box takes it instead of waiting for a
    // click. Each history entry puts the box's heading before '|' and its text after it.
    AppMessageBox::setNextAnswer(AppMessageBox::Answer::No);
    trigger("deleteCustomerAction");
    // The question keeps its text and names the customer below it.
    QCOMPARE(AppMessageBox::history(), QStringList{u"温馨提示：|确定要删除该客户信息吗？\n\n客户旺旺名："_s +
                                                   customer->wang + u"\n我们旺旺名："_s + customer->wang2});
    QCOMPARE(env_.databaseBytes(), bytes);
    QVERIFY(guitest::storedCustomer(place_.location(), id));
    // No reload: the selection is still there.
    QCOMPARE(selectedCustomerId(window_->mainList()), id);

    AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
    trigger("deleteCustomerAction");
    QVERIFY(!guitest::storedCustomer(place_.location(), id));
    QCOMPARE(listRowOf(id), -1);
    QCOMPARE(window_->statusText(1), u"已删除客户："_s + customer->wang);
    // The application state still holds the deleted id even though the view has no selected row.
    QCOMPARE(appState().selectedId, id);
    QVERIFY(window_->customerListView().selectionModel()->selectedRows().isEmpty());

    guitest::StoredCustomer added;
    added.wang = u"after_delete"_s;
    added.wang2 = u"清风茶舍"_s;
    added.time1 = added.time2 = oleDateOf(QDate(2016, 1, 1));
    // The customer is added through a session of its own, outside the window.
    const qint32 newId = guitest::addStoredCustomer(place_.location(), added);
    QVERIFY(newId > id);
}

// With nothing selected, delete must do nothing at all, while trade and revert reload and leave
// the selected id at 0.
void TradesTest::withoutASelectedRow() {
    QVERIFY(window_->customerListView().selectionModel()->selectedRows().isEmpty());
    const QByteArray bytes = env_.databaseBytes();

    // Delete: nothing at all, not even the question.
    trigger("deleteCustomerAction");
    QVERIFY(AppMessageBox::history().isEmpty());

    // Trade: the window opens; its OK changes no row, reloads and closes.
    window_->customerListView().selectRow(0);
    window_->customerListView().clearSelection();
    bool closedByOk = false;
    withTradeDateWindow([&](TradeDateWindow& window) {
        window.okButton().click();
        closedByOk = !window.isVisible();
    });
    QVERIFY(closedByOk);
    QCOMPARE(appState().selectedId, 0);

    // Revert: changes no row and reloads.
    showView(false);
    trigger("revertToUntradedAction");
    QCOMPARE(appState().selectedId, 0);
    QCOMPARE(env_.databaseBytes(), bytes);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void TradesTest::damagedCustomerIsRefused_data() {
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<bool>("untradedView");
    QTest::newRow("trade") << u"registerTradeAction"_s << true;
    QTest::newRow("revert") << u"revertToUntradedAction"_s << false;
    QTest::newRow("delete") << u"deleteCustomerAction"_s << true;
}

// The damage is set only in the model's copy of row 1, so the file's row stays intact and only the
// handlers' check can refuse the action. Yes is queued so that a delete which asked its question
// before that check would go ahead and change the bytes. The expected history holds just the
// damage message.
void TradesTest::damagedCustomerIsRefused() {
    QFETCH(QString, actionName);
    QFETCH(bool, untradedView);
    showView(untradedView);
    std::vector<CustomerListRow> rows = window_->customerListModel().rows();
    QVERIFY(rows.size() > 2);
    rows[1].damaged = true;
    const qint32 id = rows[1].id;
    window_->customerListModel().setRows(std::move(rows));
    selectCustomer(id);
    const QByteArray bytes = env_.databaseBytes();

    AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
    trigger(actionName.toLatin1().constData());
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|"_s + damagedCustomerMessage()});
    QVERIFY(!window_->findChild<TradeDateWindow*>());
    QCOMPARE(env_.databaseBytes(), bytes);
}

void TradesTest::changeTheFileDoesNotTakeIsReported_data() {
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<bool>("untradedView");
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("trade") << u"registerTradeAction"_s << true << u"信息：|没有登记交易，该客户没有改动。"_s;
    QTest::newRow("revert") << u"revertToUntradedAction"_s << false
                            << u"信息：|没有转为未成交客户，该客户没有改动。"_s;
    QTest::newRow("delete") << u"deleteCustomerAction"_s << true << u"信息：|没有删除该客户。"_s;
}

// A shared lock held through a handle of its own lets the handlers read but makes every write
// fail. Each action must then report a message that starts with fixed text and adds a reason. The
// file must stay unchanged and the list must not reload.
void TradesTest::changeTheFileDoesNotTakeIsReported() {
    QFETCH(QString, actionName);
    QFETCH(bool, untradedView);
    QFETCH(QString, messageStart);
    showView(untradedView);
    const qint32 id = window_->customerListModel().rows().at(0).id;
    selectCustomer(id);
    const QByteArray bytes = env_.databaseBytes();
    // The lock is held until the end of the case, so the byte comparison is also made while it is
    // held.
    guitest::ForeignReadLock otherProgram(env_.databasePath());
    QVERIFY(otherProgram.locked());

    bool windowStayedOpen = false;
    if (actionName == u"registerTradeAction"_s) {
        withTradeDateWindow([&](TradeDateWindow& window) {
            // The trade window writes through its own session, which init's timeout does not
            // cover, so it gets the same short timeout here.
            window.storeSession().setLockTimeout(std::chrono::milliseconds(100));
            window.okButton().click();
            windowStayedOpen = window.isVisible();
        });
        // After a refused OK, the window stays open rather than closing as it does on success.
        QVERIFY(windowStayedOpen);
    } else {
        AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
        trigger(actionName.toLatin1().constData());
    }
    const QStringList history = AppMessageBox::history();
    QVERIFY2(!history.isEmpty() && history.last().startsWith(messageStart), qPrintable(history.join(u'\n')));
    QVERIFY(history.last().size() > messageStart.size());  // and says why
    QCOMPARE(env_.databaseBytes(), bytes);
    // No reload either: the customer is still listed and selected.
    QCOMPARE(selectedCustomerId(window_->mainList()), id);
}

QILU_GUI_TEST_MAIN(TradesTest)
#include "trades_test.moc"
