// The search bar's "搜索" on a copy of tbcust-small.db: the condition and the
// status text it builds, which customers each view then lists (computed from
// the fixture's .tsv), the end day taken in whole, a reversed range, a search
// without a field, and the toolbar commands that drop the range. The lists
// of each range on both back ends.
#include "data_back_end.h"
#include "gui_test_environment.h"

#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_range_search.h"
#include "date_text.h"
#include "main_window.h"
#include "startup.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Base name of the shared fixture database. Its tab-separated dump lies beside it under the same
// name plus .tsv.
const QString kFixture = u"tbcust-small.db"_s;

// The ids of a view whose `column` lies within [start 00:00, end + 1 day 00:00],
// newest first, from the fixture's .tsv.
QList<qint32> expectedIds(bool untraded, const QString& column, QDate start, QDate end) {
    // A missing .tsv gives an empty list, which the caller's non-empty check then turns into a
    // failure.
    QFile file(QDir(guitest::fixturesDir()).filePath(kFixture + u".tsv"_s));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The first line names the columns, so fields are looked up by header name rather than by
    // position.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    const QStringList header = lines.value(0).split(u'\t');
    const QDateTime from(start, QTime(0, 0));
    // The upper bound is midnight after the end day and is included. For an end of 2014-3-5, a
    // time of 2014-3-6 00:00:00 still counts, like the <= bound in the filter the search builds.
    const QDateTime to(end.addDays(1), QTime(0, 0));
    QList<qint32> ids;
    // Reading stops at the first line starting with ---, so nothing after it is taken as data.
    for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith(u"---"_s); ++i) {
        const QStringList f = lines[i].split(u'\t');
        // Lines with a different field count, such as an empty last line, are skipped.
        if (f.size() != header.size()) continue;
        // yn equal to 1 marks a traded customer. Those rows are kept only when untraded is false,
        // and the others only when it is true.
        if ((f[header.indexOf(u"yn"_s)] == u"1"_s) == untraded) continue;
        // An empty or unparsable time gives an invalid QDateTime, and the row is left out.
        const QDateTime t = QDateTime::fromString(f[header.indexOf(column)], u"yyyy-MM-dd HH:mm:ss"_s);
        if (t.isValid() && t >= from && t <= to) ids.append(f[header.indexOf(u"id"_s)].toInt());
    }
    // Descending ids give newest first, the order the listed rows are compared in.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
}

}  // namespace

// init builds a fresh window on the installed fixture before each test function, and cleanup
// destroys it afterwards.
class DateRangeSearchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void conditionAndStatusText_data();
    void conditionAndStatusText();
    void listsTheViewWithinTheRange_data();
    void listsTheViewWithinTheRange();
    void reversedRangeListsNothing();
    void searchWithoutAFieldSaysSo();
    void toolbarCommandsDropTheRange();

private:
    QList<qint32> listedIds() const;
    void search(const QString& field, QDate start, QDate end);

    guitest::TestEnvironment& env_ = guitest::environment();
    guitest::DataPlace place_;
    std::unique_ptr<MainWindow> window_;
};

void DateRangeSearchTest::initTestCase() {
    // A skip in initTestCase skips every test function of the class.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to search");
}

void DateRangeSearchTest::init() {
    env_.startCase();
    // The fixture is installed before the window exists, so the startup sequence loads it.
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
}

void DateRangeSearchTest::cleanup() {
    // The window is destroyed before the next init makes a new one, so only one MainWindow is
    // alive at a time.
    window_.reset();
}

QList<qint32> DateRangeSearchTest::listedIds() const {
    QList<qint32> ids;
    // Reads the source model, so these are the rows the last load produced.
    for (const CustomerListRow& row : window_->customerListModel().rows()) ids.append(row.id);
    return ids;
}

void DateRangeSearchTest::search(const QString& field, QDate start, QDate end) {
    QComboBox& combo = window_->fieldCombo();
    // findText returns -1 for an unknown field, which clears the combo, so the check below fails
    // and shows both texts.
    combo.setCurrentIndex(combo.findText(field));
    // A failed QCOMPARE returns only from this helper, but the calling test is still marked
    // failed.
    QCOMPARE(combo.currentText(), field);
    window_->startDateEdit().setDate(start);
    window_->endDateEdit().setDate(end);
    window_->searchButton().click();
}

void DateRangeSearchTest::conditionAndStatusText_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("status");
    // The filter's upper bound is the day after the end. So 2014-3-5 to 2014-3-5 becomes
    // time1>=#2014-3-5# and time1<=#2014-3-6#, while the status text keeps the chosen end day.
    QTest::newRow("one day") << u"第一次咨询日期"_s << QDate(2014, 3, 5) << QDate(2014, 3, 5)
                             << u" and time1>=#2014-3-5# and time1<=#2014-3-6#"_s
                             << u"第一次咨询日期从2014年3月5日到2014年3月5日的客户"_s;
    QTest::newRow("month") << u"第一次咨询日期"_s << QDate(2014, 3, 1) << QDate(2014, 3, 31)
                           << u" and time1>=#2014-3-1# and time1<=#2014-4-1#"_s
                           << u"第一次咨询日期从2014年3月1日到2014年3月31日的客户"_s;
    // The day after 2014-12-31 rolls the year over, to 2015-1-1.
    QTest::newRow("year end") << u"最后跟踪日期"_s << QDate(2014, 12, 1) << QDate(2014, 12, 31)
                              << u" and time2>=#2014-12-1# and time2<=#2015-1-1#"_s
                              << u"最后跟踪日期从2014年12月1日到2014年12月31日的客户"_s;
    // 2016 is a leap year, so the day after 2016-2-29 is 2016-3-1.
    QTest::newRow("leap day") << u"成功交易日期"_s << QDate(2016, 2, 28) << QDate(2016, 2, 29)
                              << u" and time3>=#2016-2-28# and time3<=#2016-3-1#"_s
                              << u"成功交易日期从2016年2月28日到2016年2月29日的客户"_s;
}

void DateRangeSearchTest::conditionAndStatusText() {
    QFETCH(QString, field);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, filter);
    QFETCH(QString, status);
    // Rows on the time3 column search in the traded view, so that view is opened first.
    if (dateRangeColumn(field) == u"time3"_s) window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    search(field, start, end);
    QCOMPARE(appState().rangeFilter, filter);
    // rangeEnd holds the same day-after bound as the filter text, as an OLE date number.
    QCOMPARE(appState().rangeEnd, oleDateOf(end.addDays(1)));
    QCOMPARE(window_->statusText(0), status);
    // An empty message history shows that the search raised no message box.
    QVERIFY(AppMessageBox::history().isEmpty());
}

void DateRangeSearchTest::listsTheViewWithinTheRange_data() {
    QTest::addColumn<bool>("untraded");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    // Each case is added once for each back end in turn.
    for (const guitest::BackEnd backEnd : guitest::kBothBackEnds) {
        // Customer 37 was first consulted at 00:00 on the leap day; customer 5
        // traded at 23:59:59 on the last day of 2016.
        guitest::newRow(backEnd, "leap day at midnight")
            << true << u"第一次咨询日期"_s << u"time1"_s << QDate(2016, 2, 29) << QDate(2016, 2, 29);
        guitest::newRow(backEnd, "last second of the year")
            << false << u"成功交易日期"_s << u"time3"_s << QDate(2016, 12, 31) << QDate(2016, 12, 31);
        guitest::newRow(backEnd, "follow-ups of 2014")
            << true << u"最后跟踪日期"_s << u"time2"_s << QDate(2014, 1, 1) << QDate(2014, 12, 31);
        guitest::newRow(backEnd, "traded, first consulted in 2015")
            << false << u"第一次咨询日期"_s << u"time1"_s << QDate(2015, 1, 1) << QDate(2015, 12, 31);
    }
}

void DateRangeSearchTest::listsTheViewWithinTheRange() {
    QFETCH(bool, untraded);
    QFETCH(QString, field);
    QFETCH(QString, column);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    // Untraded rows search the view that startup opens, while traded rows switch view first.
    if (!untraded) window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    search(field, start, end);
    const QList<qint32> expected = expectedIds(untraded, column, start, end);
    // An empty expectation would let the comparison prove nothing. It also catches a missing .tsv.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(listedIds(), expected);
    // The number column starts again at 1 for the first customer in the range.
    QCOMPARE(window_->customerListModel().cellText(0, CustomerListModel::NumberColumn), u"1"_s);
    QVERIFY(window_->statusText(0).startsWith(field + u"从"_s));

    // Reloads made by other handlers keep the range.
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(listedIds(), expected);
}

void DateRangeSearchTest::reversedRangeListsNothing() {
    // Start after end: the search still runs and sets the status text, but it lists no rows and
    // raises no message.
    search(u"第一次咨询日期"_s, QDate(2015, 3, 1), QDate(2014, 3, 1));
    QCOMPARE(window_->customerListModel().rowCount(), 0);
    QCOMPARE(window_->statusText(0), u"第一次咨询日期从2015年3月1日到2014年3月1日的客户"_s);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void DateRangeSearchTest::searchWithoutAFieldSaysSo() {
    const QList<qint32> before = listedIds();
    const QString status = window_->statusText(0);
    // A value set before the click. The check below shows that a search without a field leaves
    // rangeEnd as it was.
    appState().rangeEnd = 12.0;
    // Index -1 leaves the combo with no field chosen.
    window_->fieldCombo().setCurrentIndex(-1);
    window_->searchButton().click();
    // Exactly one message is expected, and the checks after it show that state, list and status
    // stay unchanged.
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|您还未选择要搜索的方式哦！"_s});
    QVERIFY(appState().rangeFilter.isEmpty());
    QCOMPARE(appState().rangeEnd, 12.0);
    QCOMPARE(listedIds(), before);
    QCOMPARE(window_->statusText(0), status);
}

void DateRangeSearchTest::toolbarCommandsDropTheRange() {
    const QList<qint32> whole = listedIds();
    search(u"第一次咨询日期"_s, QDate(2016, 2, 29), QDate(2016, 2, 29));
    const QString status = window_->statusText(0);
    // The leap-day range must narrow the list, or the comparisons with whole below would prove
    // nothing.
    QVERIFY(listedIds().size() < whole.size());

    // Refresh: the whole view again, the status text of the search stays.
    window_->findChild<QAction*>(u"refreshAction"_s)->trigger();
    QCOMPARE(listedIds(), whole);
    QCOMPARE(window_->statusText(0), status);

    // A view button: the range is gone and the status names the view.
    search(u"第一次咨询日期"_s, QDate(2016, 2, 29), QDate(2016, 2, 29));
    // The untraded view is the one already shown, yet choosing it clears rangeFilter and reloads
    // the whole list.
    window_->findChild<QAction*>(u"untradedViewAction"_s)->trigger();
    QVERIFY(appState().rangeFilter.isEmpty());
    QCOMPARE(listedIds(), whole);
    QCOMPARE(window_->statusText(0), u"未成交，正在跟踪的所有客户。"_s);
}

QILU_GUI_TEST_MAIN(DateRangeSearchTest)
#include "date_range_search_test.moc"
