// The program's date boxes: digits typed fill year, month and day in turn
// wherever the cursor stands, the time of day is kept, and the calendar
// pop-up shows every week row whole, in the default look and in a theme.
#include "gui_test_environment.h"

#include "date_box.h"
#include "skin_theme.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>

using namespace Qt::StringLiterals;

class DateBoxTest : public QObject {
    Q_OBJECT
private slots:
    void typedPartsFillTheDate_data();
    void typedPartsFillTheDate();
    void typingIntoTheBox_data();
    void typingIntoTheBox();
    void calendarShowsEveryWeekRow_data();
    void calendarShowsEveryWeekRow();
};

void DateBoxTest::typedPartsFillTheDate_data() {
    QTest::addColumn<QDate>("start");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("complete");
    // Part 0 is the year, 1 the month and 2 the day, as the rows show by which field of the
    // expected date each one changes. Starting from the 12th of December lets every changed part
    // stand out.
    const QDate d(2026, 12, 12);
    QTest::newRow("year, 3 digits") << d << 0 << u"201"_s << d << false;
    QTest::newRow("year, 4 digits") << d << 0 << u"2016"_s << QDate(2016, 12, 12) << true;
    // A lone 1 could still become 10, 11 or 12, so the month is set but left open. No month starts
    // with 3, so the row below completes at once.
    QTest::newRow("month 1 waits for a second digit") << d << 1 << u"1"_s << QDate(2026, 1, 12) << false;
    QTest::newRow("month 11") << d << 1 << u"11"_s << QDate(2026, 11, 12) << true;
    QTest::newRow("month 3 is complete") << d << 1 << u"3"_s << QDate(2026, 3, 12) << true;
    // 13 is no month, so the date stays as it was, yet the part still counts as complete.
    QTest::newRow("month 13 changes nothing") << d << 1 << u"13"_s << d << true;
    QTest::newRow("day 1") << d << 2 << u"1"_s << QDate(2026, 12, 1) << false;
    QTest::newRow("day 5 is complete") << d << 2 << u"5"_s << QDate(2026, 12, 5) << true;
    // The day is clamped to the month's length: 31 typed into February 2016, a leap year, gives
    // the 29th.
    QTest::newRow("day 31 in February") << QDate(2016, 2, 3) << 2 << u"31"_s << QDate(2016, 2, 29) << true;
    // A new month keeps the day only where it fits. The 31st of January 2015 moved to month 2
    // becomes the 28th.
    QTest::newRow("month 2 on the 31st") << QDate(2015, 1, 31) << 1 << u"2"_s << QDate(2015, 2, 28) << true;
    // 0 is no day on its own but can begin 01 to 09, so nothing changes and the part stays open.
    QTest::newRow("day 0 changes nothing yet") << d << 2 << u"0"_s << d << false;
}

void DateBoxTest::typedPartsFillTheDate() {
    QFETCH(QDate, start);
    QFETCH(int, part);
    QFETCH(QString, digits);
    QFETCH(QDate, date);
    QFETCH(bool, complete);
    const TypedDatePart typed = typeDatePart(start, part, digits);
    QCOMPARE(typed.date, date);
    QCOMPARE(typed.complete, complete);
}

void DateBoxTest::typingIntoTheBox_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("date");
    // Keys run on from year to month to day, and a part hands over once it is complete. In 201435
    // the 3 completes the month at once, and the 5 goes to the day.
    QTest::newRow("2016 11 1") << u"2016111"_s << QDate(2016, 11, 1);
    QTest::newRow("2016 11 15") << u"20161115"_s << QDate(2016, 11, 15);
    QTest::newRow("2014 3 5") << u"201435"_s << QDate(2014, 3, 5);
    // Here the separator follows month 1, which is still open, and moves typing on to the day.
    QTest::newRow("with separators") << u"2014-1-5"_s << QDate(2014, 1, 5);
    QTest::newRow("separators after whole parts") << u"2014-11-15"_s << QDate(2014, 11, 15);
    // Only the year is typed, so the month and day of the starting date stay.
    QTest::newRow("year only") << u"2013"_s << QDate(2013, 12, 12);
}

void DateBoxTest::typingIntoTheBox() {
    QFETCH(QString, keys);
    QFETCH(QDate, date);
    // The box is a child of window, so Qt deletes it with the window when the slot returns.
    QWidget window;
    auto* box = new QDateTimeEdit(&window);
    box->setCalendarPopup(true);
    box->setDisplayFormat(u"yyyy年M月d日"_s);
    // A time of day is set so that the last check can show that typing the date leaves it alone.
    box->setDateTime(QDateTime(QDate(2026, 12, 12), QTime(9, 30)));
    makeDateBoxFriendly(*box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The cursor at the end of the text, where typing used to be ignored.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 30, box->height() / 2));
    box->setFocus();
    // Focus can arrive after setFocus returns, so this polls until the box has it.
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, keys);
    QCOMPARE(box->date(), date);
    QCOMPARE(box->time(), QTime(9, 30));
}

void DateBoxTest::calendarShowsEveryWeekRow_data() {
    QTest::addColumn<int>("theme");
    // Theme 0 is the default look. The slot ends by applying it again, so each row starts from the
    // default.
    QTest::newRow("default look") << 0;
    QTest::newRow("theme 14") << 14;
    QTest::newRow("theme 33") << 33;
}

void DateBoxTest::calendarShowsEveryWeekRow() {
    QFETCH(int, theme);
    applySkinTheme(theme);
    QWidget window;
    auto* box = new QDateTimeEdit(&window);
    box->setCalendarPopup(true);
    box->setDisplayFormat(u"yyyy年M月d日"_s);
    // A month spread over six weeks.
    box->setDate(QDate(2016, 10, 31));
    makeDateBoxFriendly(*box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The arrow at the box's right end.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    QCalendarWidget* calendar = box->calendarWidget();
    // The pop-up appears after the click has been processed, so this polls until the calendar is
    // visible.
    QTRY_VERIFY(calendar->isVisible());
    // The day grid is found as the calendar's QTableView child, and each week is one of its rows.
    auto* days = calendar->findChild<QTableView*>();
    QVERIFY(days);
    // The bottom edge of the last week row is its top in viewport coordinates plus its height.
    const int last = days->model()->rowCount() - 1;
    const int bottom = days->rowViewportPosition(last) + days->rowHeight(last);
    // One pixel of slack allows for rounding in row heights. The message shows both numbers when
    // the last week is cut off.
    QVERIFY2(bottom <= days->viewport()->height() + 1,
             qPrintable(u"%1 > %2"_s.arg(bottom).arg(days->viewport()->height())));
    // The calendar must also lie wholly inside its pop-up window, compared in that window's
    // coordinates.
    QVERIFY(calendar->window()->rect().contains(
        QRect(calendar->mapTo(calendar->window(), QPoint(0, 0)), calendar->size())));
    // Closes the pop-up and puts the default look back before the next row.
    calendar->window()->hide();
    applySkinTheme(0);
}

QILU_GUI_TEST_MAIN(DateBoxTest)
#include "date_box_test.moc"
