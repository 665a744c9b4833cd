// "下次跟进…": the due rule with planned times, the window's quick choices,
// plans set and cleared through the window (read back from qilu_plan, and by
// mdb-export), a file never planned left byte for byte as it was, the plan
// removed with its customer, "已跟进…" asking for the next time, and the
// tray's notification when a planned time comes, whose click selects the
// customer.
#include "gui_test_environment.h"
#include "modal_window.h"

#include "app_state.h"
#include "clock.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "due_follow_ups.h"
#include "follow_up.h"
#include "follow_up_plans.h"
#include "main_window.h"
#include "ole_date_time.h"
#include "plan_follow_up_window.h"
#include "plan_reminders.h"
#include "shop_statistics.h"
#include "startup.h"
#include "store_session.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
// A Wednesday. Customer 6 is due by the period (last follow-up in 2013);
// customer 37 is not (last follow-up 2016-02-29 23:59:59, period 3 days).
const QDateTime kNow(QDate(2016, 3, 2), QTime(10, 7, 30));
// The clock installed in init reads this variable on every call, so a case moves the program's
// time just by assigning it; init puts it back to kNow before each case.
QDateTime clockNow = kNow;

// custid -> plantime of every row of qilu_plan, as our engine reads them.
QMap<qint32, QDateTime> storedPlans(const QString& path) {
    jet::StoreSession s;
    QMap<qint32, QDateTime> plans;
    // A failed connect or a table that will not open gives an empty map instead of a failure, and
    // disconnect runs in every case.
    if (s.connect(path.toStdString(), jet::kDatabasePassword) && s.openRows("qilu_plan")) {
        // Counts down rowCount rows and advances with nextRow after each one, so i is only a
        // counter and never an index; zero rows skips the loop.
        for (int i = s.rowCount(); i > 0; --i, s.nextRow()) {
            const QDateTime stored = dateTimeOfOleDate(s.readDate("plantime"));  // a wall-clock value
            // Rebuilding from the date and time alone makes a local QDateTime, so entries compare
            // equal to the plain QDateTime(QDate, QTime) values the cases expect.
            plans.insert(s.readInteger("custid"), QDateTime(stored.date(), stored.time()));
        }
    }
    s.disconnect();
    return plans;
}

}  // namespace

// Each slot runs on a fresh data folder, fixture, clock and main window made by init and dropped
// by cleanup; cases act through the window's named actions and read the outcome back from
// tbcust.db.
class FollowUpPlanTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dueRuleWithPlans_data();
    void dueRuleWithPlans();
    void quickChoices_data();
    void quickChoices();
    void windowChoicesAndHandEdits();
    void planSetAndClearedThroughTheWindow();
    void fileWithoutPlansIsNeverWritten();
    void deletingTheCustomerRemovesItsPlan();
    void followUpAsksForTheNextTime();
    void notificationNamesAndSelectsTheCustomer();
    void statisticsCountDueByTheSameRule();

private:
    // Selects the row that shows the id and checks that the main list then reports that id as its
    // selection.
    void selectCustomer(qint32 id);
    // Finds the id's position in the list model's rows and asks the filter model about that source
    // row; an id that is not in the model reads as not due.
    bool isDue(qint32 id) const;
    // "下次跟进…" on the selected customer, answered by `answer`.
    void planSelected(const std::function<void(PlanFollowUpWindow&)>& answer);

    guitest::TestEnvironment& env_ = guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

void FollowUpPlanTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nobody to plan for");
}

void FollowUpPlanTest::init() {
    env_.startCase();
    clockNow = kNow;
    // The lambda captures nothing and reads clockNow, so later assignments take effect without
    // installing a new clock.
    setClockForTests([] { return clockNow; });
    // The fixture is in place before the main window is built and the startup sequence runs on it.
    QVERIFY(env_.installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
}

void FollowUpPlanTest::cleanup() {
    // The window goes first, then the override is removed by installing an empty function.
    window_.reset();
    setClockForTests({});
}

void FollowUpPlanTest::selectCustomer(qint32 id) {
    QVERIFY2(guitest::selectListedCustomer(window_->customerListView(), id), "the customer is not listed");
    QCOMPARE(selectedCustomerId(window_->mainList()), id);
}

bool FollowUpPlanTest::isDue(qint32 id) const {
    const auto& rows = window_->customerListModel().rows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].id == id) return window_->customerFilterModel().isDue(int(r));
    return false;
}

void FollowUpPlanTest::planSelected(const std::function<void(PlanFollowUpWindow&)>& answer) {
    // The answer is registered before trigger(), because the plan window opens modally inside that
    // call.
    guitest::answerModalWindow<PlanFollowUpWindow>(answer);
    auto* action = window_->findChild<QAction*>(u"planFollowUpAction"_s);
    QVERIFY(action);
    action->trigger();
}

void FollowUpPlanTest::dueRuleWithPlans_data() {
    QTest::addColumn<double>("lastFollowUp");
    QTest::addColumn<double>("planned");
    QTest::addColumn<bool>("due");
    const double now = oleDateTimeOf(kNow);
    // Times are OLE day numbers: 1.0 is one day, so one minute is 1/1440; 0.0 marks no plan or no
    // follow-up.
    const double minute = 1.0 / 1440;
    // The rows show a planned time deciding on its own when set: due at or before now, not due
    // after it; without a plan, 10 days back passes the 3-day period and 1 day does not.
    QTest::newRow("no plan, period passed") << now - 10 << 0.0 << true;
    QTest::newRow("no plan, within the period") << now - 1 << 0.0 << false;
    QTest::newRow("plan ahead, period passed") << now - 10 << now + minute << false;
    QTest::newRow("plan passed, within the period") << now - 1 << now - minute << true;
    QTest::newRow("plan at this very time") << now - 1 << now << true;
    QTest::newRow("plan next week, never followed up") << 0.0 << now + 7 << false;
    // A plan two days gone keeps the customer due even though the last follow-up is this very
    // moment.
    QTest::newRow("plan passed, followed up just now") << now << now - 2 << true;
}

void FollowUpPlanTest::dueRuleWithPlans() {
    QFETCH(double, lastFollowUp);
    QFETCH(double, planned);
    QFETCH(bool, due);
    // The last argument is the period in days, the same 3 the fixture's customer 37 uses.
    QCOMPARE(isFollowUpDue(lastFollowUp, planned, oleDateTimeOf(kNow), 3), due);
}

void FollowUpPlanTest::quickChoices_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QDateTime>("planned");
    const QTime nine(9, 0);
    // Quick choices land at 09:00: from Wednesday 2016-03-02, Tomorrow gives 03-03 and InThreeDays
    // 03-05.
    QTest::newRow("Wednesday, tomorrow")
        << kNow << int(PlanChoice::Tomorrow) << QDateTime(QDate(2016, 3, 3), nine);
    QTest::newRow("Wednesday, in 3 days")
        << kNow << int(PlanChoice::InThreeDays) << QDateTime(QDate(2016, 3, 5), nine);
    // NextWeek goes to the following Monday: Wednesday 03-02 gives 03-07, a Monday itself gives
    // the Monday after (03-14), and Sunday 03-06 gives the very next day.
    QTest::newRow("Wednesday, next week")
        << kNow << int(PlanChoice::NextWeek) << QDateTime(QDate(2016, 3, 7), nine);
    QTest::newRow("Monday, next week") << QDateTime(QDate(2016, 3, 7), QTime(8, 0))
                                       << int(PlanChoice::NextWeek) << QDateTime(QDate(2016, 3, 14), nine);
    QTest::newRow("Sunday, next week") << QDateTime(QDate(2016, 3, 6), QTime(23, 0))
                                       << int(PlanChoice::NextWeek) << QDateTime(QDate(2016, 3, 7), nine);
    // Tomorrow crosses the year: 2016-12-31 gives 2017-01-01 09:00.
    QTest::newRow("last day of the year, tomorrow")
        << QDateTime(QDate(2016, 12, 31), QTime(18, 0)) << int(PlanChoice::Tomorrow)
        << QDateTime(QDate(2017, 1, 1), nine);
    // Custom returns the given time unchanged, seconds included.
    QTest::newRow("custom keeps the time") << kNow << int(PlanChoice::Custom) << kNow;
}

void FollowUpPlanTest::quickChoices() {
    QFETCH(QDateTime, now);
    QFETCH(int, choice);
    QFETCH(QDateTime, planned);
    // The choice travels as an int in the data table and is cast back here.
    QCOMPARE(plannedTimeOf(PlanChoice(choice), now), planned);
}

void FollowUpPlanTest::windowChoicesAndHandEdits() {
    // No current plan (nullopt): the picker starts on Tomorrow, 2016-03-03 09:00 from kNow.
    PlanFollowUpWindow window(u"vivian_leo9"_s, kNow, std::nullopt, nullptr);
    auto* box = window.findChild<QDateTimeEdit*>(u"planTimeEdit"_s);
    QVERIFY(box);
    QCOMPARE(window.picker().choice(), PlanChoice::Tomorrow);
    QCOMPARE(window.picker().plannedTime(), QDateTime(QDate(2016, 3, 3), QTime(9, 0)));
    const QStringList texts = {u"明天"_s, u"3天后"_s, u"下周"_s, u"自定"_s};
    // Only checks that each button's text is one of the four labels, not which button carries
    // which.
    for (const char* name :
         {"planTomorrowButton", "planInThreeDaysButton", "planNextWeekButton", "planCustomButton"})
        QVERIFY(texts.contains(window.findChild<QRadioButton*>(QString::fromLatin1(name))->text()));
    window.findChild<QRadioButton*>(u"planNextWeekButton"_s)->click();
    QCOMPARE(window.picker().plannedTime(), QDateTime(QDate(2016, 3, 7), QTime(9, 0)));
    // A time set by hand is the user's own: 自定.
    box->setDateTime(QDateTime(QDate(2016, 3, 4), QTime(15, 30)));
    QCOMPARE(window.picker().choice(), PlanChoice::Custom);
    // chosenTime gives back the hand-edited value, wrapped in an optional.
    QCOMPARE(window.chosenTime(), std::optional(QDateTime(QDate(2016, 3, 4), QTime(15, 30))));
    // A customer with a plan starts at it, and may clear it.
    PlanFollowUpWindow planned(u"vivian_leo9"_s, kNow, QDateTime(QDate(2016, 3, 9), QTime(14, 0)), nullptr);
    // A window given a plan opens on Custom at that time.
    QCOMPARE(planned.picker().choice(), PlanChoice::Custom);
    QCOMPARE(planned.picker().plannedTime(), QDateTime(QDate(2016, 3, 9), QTime(14, 0)));
    // The clear button exists only on the window that was given a plan.
    QVERIFY(planned.findChild<QPushButton*>(u"clearPlanButton"_s));
    QVERIFY(!window.findChild<QPushButton*>(u"clearPlanButton"_s));
}

void FollowUpPlanTest::planSetAndClearedThroughTheWindow() {
    const CustomerFilterModel& filter = window_->customerFilterModel();
    // The count before any plan is kept so each step can be checked against it.
    const int dueBefore = filter.dueCount();
    QVERIFY(isDue(6));
    QVERIFY(!isDue(37));

    // A plan ahead takes customer 6 off the due list, whatever the period says.
    selectCustomer(6);
    planSelected([](PlanFollowUpWindow& w) {
        // InThreeDays from 2016-03-02 stores 2016-03-05 09:00, the single row read back below.
        w.findChild<QRadioButton*>(u"planInThreeDaysButton"_s)->click();
        w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(storedPlans(env_.databasePath()),
             (QMap<qint32, QDateTime>{{6, QDateTime(QDate(2016, 3, 5), QTime(9, 0))}}));
    QVERIFY(!isDue(6));
    QCOMPARE(filter.dueCount(), dueBefore - 1);
    // Saving leaves customer 6 selected.
    QCOMPARE(selectedCustomerId(window_->mainList()), 6);
    // The tray tooltip carries the new due count.
    QVERIFY(window_->trayIcon().toolTip().contains(QString::number(dueBefore - 1)));

    // A plan passed puts customer 37 on it before the period would.
    selectCustomer(37);
    planSelected([](PlanFollowUpWindow& w) {
        // 10:00 is before kNow's 10:07:30, so the plan has already passed and customer 37 becomes
        // due; the count is back to dueBefore.
        w.findChild<QDateTimeEdit*>(u"planTimeEdit"_s)
            ->setDateTime(QDateTime(QDate(2016, 3, 2), QTime(10, 0)));
        w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(isDue(37));
    QCOMPARE(filter.dueCount(), dueBefore);

    // Another reader sees an ordinary table.
    if (!QStandardPaths::findExecutable(u"mdb-export"_s).isEmpty()) {
        QProcess p;
        // Tab as delimiter, no quoting, and dates written in the given format, so the output
        // compares as plain text.
        p.start(u"mdb-export"_s, {u"-d"_s, u"\t"_s, u"-Q"_s, u"-T"_s, u"%Y-%m-%d %H:%M:%S"_s,
                                  env_.databasePath(), u"qilu_plan"_s});
        QVERIFY(p.waitForFinished(30000));
        // ids 1 and 2 follow the order of saving, and plantime holds the wall-clock times set
        // above.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 u"id\tcustid\tplantime\n1\t6\t2016-03-05 09:00:00\n2\t37\t2016-03-02 10:00:00\n"_s);
    }

    // Cleared, customer 6 is due by the period again.
    selectCustomer(6);
    // Only the clear button is pressed, with no OK.
    planSelected([](PlanFollowUpWindow& w) { w.findChild<QPushButton*>(u"clearPlanButton"_s)->click(); });
    // The row for customer 6 is deleted; 37's plan stays.
    QCOMPARE(storedPlans(env_.databasePath()).keys(), QList<qint32>{37});
    QVERIFY(isDue(6));
    // None of these steps shows a message box.
    QVERIFY(AppMessageBox::history().isEmpty());
}

void FollowUpPlanTest::fileWithoutPlansIsNeverWritten() {
    const QByteArray before = env_.databaseBytes();
    // A full reload of the list runs before the cancelled plan.
    reloadCustomerList(appState(), window_->mainList());
    // Reloads, a cancelled plan and a read of the missing table write nothing.
    selectCustomer(6);
    planSelected([](PlanFollowUpWindow& w) {
        w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // The bytes are compared after the reload and cancel, before the engine reads the table.
    QCOMPARE(env_.databaseBytes(), before);
    jet::StoreSession s;
    QVERIFY(s.connect(env_.databasePath().toStdString(), jet::kDatabasePassword));
    QVERIFY(s.openRows("qilu_plan"));
    // The engine opens qilu_plan here and reports no rows.
    QCOMPARE(s.rowCount(), 0);
    s.disconnect();
    // Compared again after disconnect, so the read itself is shown to leave the file as it was.
    QCOMPARE(env_.databaseBytes(), before);
}

void FollowUpPlanTest::deletingTheCustomerRemovesItsPlan() {
    for (qint32 id : {6, 37}) {
        selectCustomer(id);
        planSelected([](PlanFollowUpWindow& w) {
            // Tomorrow stores 2016-03-03 09:00 for both customers.
            w.findChild<QRadioButton*>(u"planTomorrowButton"_s)->click();
            w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    }
    QCOMPARE(storedPlans(env_.databasePath()).keys(), (QList<qint32>{6, 37}));
    selectCustomer(6);
    // The confirmation is answered Yes before the delete action asks it.
    AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
    window_->findChild<QAction*>(u"deleteCustomerAction"_s)->trigger();
    QCOMPARE(storedPlans(env_.databasePath()).keys(), QList<qint32>{37});
}

void FollowUpPlanTest::followUpAsksForTheNextTime() {
    // With the next time: the follow-up is recorded and the plan set.
    selectCustomer(6);
    guitest::answerModalWindow<FollowUpWindow>([](FollowUpWindow& w) {
        // Ticking the box enables the next-time choices; NextWeek from Wednesday 03-02 plans
        // Monday 03-07 09:00.
        w.findChild<QCheckBox*>(u"planNextCheckBox"_s)->setChecked(true);
        w.findChild<QRadioButton*>(u"planNextWeekButton"_s)->click();
        w.findChild<QDialogButtonBox*>(u"followUpButtons"_s)->button(QDialogButtonBox::Ok)->click();
    });
    window_->findChild<QAction*>(u"followUpAction"_s)->trigger();
    QCOMPARE(storedPlans(env_.databasePath()),
             (QMap<qint32, QDateTime>{{6, QDateTime(QDate(2016, 3, 7), QTime(9, 0))}}));
    QVERIFY(!isDue(6));

    // The time comes; a follow-up without a next time ends the plan.
    clockNow = QDateTime(QDate(2016, 3, 7), QTime(9, 30));
    window_->customerFilterModel().refreshDueMarking();
    QVERIFY(isDue(6));
    selectCustomer(6);
    guitest::answerModalWindow<FollowUpWindow>([](FollowUpWindow& w) {
        // The box starts unticked even with a plan stored; leaving it so removes the plan when the
        // follow-up is saved.
        QVERIFY(!w.findChild<QCheckBox*>(u"planNextCheckBox"_s)->isChecked());
        w.findChild<QDialogButtonBox*>(u"followUpButtons"_s)->button(QDialogButtonBox::Ok)->click();
    });
    window_->findChild<QAction*>(u"followUpAction"_s)->trigger();
    QVERIFY(storedPlans(env_.databasePath()).isEmpty());
    // Without a plan the fresh follow-up falls within the period, so 6 is not due.
    QVERIFY(!isDue(6));
    // Each of the two saves adds the same success message.
    QCOMPARE(AppMessageBox::history(), (QStringList{u"恭喜：|保存成功！"_s, u"恭喜：|保存成功！"_s}));
}

void FollowUpPlanTest::notificationNamesAndSelectsTheCustomer() {
    // The reminders object is found among the main window's children by type.
    auto* reminders = window_->findChild<PlanReminders*>();
    QVERIFY(reminders);
    selectCustomer(37);
    planSelected([](PlanFollowUpWindow& w) {
        w.findChild<QDateTimeEdit*>(u"planTimeEdit"_s)
            ->setDateTime(QDateTime(QDate(2016, 3, 2), QTime(10, 30)));
        w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(!isDue(37));
    const int dueBefore = window_->customerFilterModel().dueCount();

    // Not yet: nothing is said.
    clockNow = QDateTime(QDate(2016, 3, 2), QTime(10, 29));
    // The check runs against the moved clock, one minute before the plan.
    reminders->checkNow();
    QVERIFY(reminders->lastText().isEmpty());

    // Twenty seconds past the planned time.
    clockNow = QDateTime(QDate(2016, 3, 2), QTime(10, 30, 20));
    reminders->checkNow();
    QCOMPARE(reminders->lastTitle(), u"下次跟进"_s);
    // The text names customer 37 as expected; the title is the same label as the action.
    QCOMPARE(reminders->lastText(), u"到了计划的跟进时间：猫咪momo899（清风茶舍:小雅）"_s);
    QVERIFY(isDue(37));
    // The due count and the tray tooltip both rise by one.
    QCOMPARE(window_->customerFilterModel().dueCount(), dueBefore + 1);
    QVERIFY(window_->trayIcon().toolTip().contains(QString::number(dueBefore + 1)));

    // Said once: the next look finds nothing new.
    QCOMPARE(reminders->notificationCount(), 1);
    // A second check at the same clock adds no notification for the same plan.
    reminders->checkNow();
    QCOMPARE(reminders->notificationCount(), 1);
    QCOMPARE(reminders->notifiedCustomer(), 37);

    // The click selects the customer, even one the find text hides.
    window_->customerListView().clearSelection();
    // "vivian" hides customer 37 from the list; clicking the message must clear this text so 37
    // can be listed and selected.
    window_->findEdit().setText(u"vivian"_s);
    emit window_->trayIcon().messageClicked();
    QCOMPARE(selectedCustomerId(window_->mainList()), 37);
    QVERIFY(window_->findEdit().text().isEmpty());
}

// The statistics window counts due customers as the list marks them.
void FollowUpPlanTest::statisticsCountDueByTheSameRule() {
    // Like the due-rule rows, with plannedFollowUp left at its default for shop[0] and a period of
    // 3 days.
    const double now = oleDateTimeOf(kNow);
    std::vector<StatisticsCustomer> shop(3);
    shop[0].lastFollowUp = now - 10;                                      // due by the period
    shop[1].lastFollowUp = now - 10, shop[1].plannedFollowUp = now + 1;   // planned ahead: not due
    shop[2].lastFollowUp = now - 1, shop[2].plannedFollowUp = now - 0.1;  // plan passed: due
    // The prepared rows keep the order of the input, checked one by one below.
    const PreparedStatistics prepared = prepareStatistics(shop, kNow, 3);
    QCOMPARE(prepared.rows.size(), size_t(3));
    QCOMPARE(prepared.rows[0].due, true);
    QCOMPARE(prepared.rows[1].due, false);
    QCOMPARE(prepared.rows[2].due, true);
}

QILU_GUI_TEST_MAIN(FollowUpPlanTest)
#include "follow_up_plan_test.moc"
