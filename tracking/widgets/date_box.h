// What every date box of the program does beyond QDateTimeEdit: its calendar
// pop-up is always tall enough for all its week rows, and digits typed into
// it fill year, month and day in turn wherever the cursor stands ("2016",
// "11", "1" gives 2016-11-1; a separator moves on to the next part), the way
// a date is said. The time of day the box holds is kept.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>

class QDateTimeEdit;

// The date after typing `digits` into part `part` (0 year, 1 month, 2 day)
// of `date`, and whether that part is complete (no further digit could
// belong to it). A day beyond the month's end becomes its last day; a year,
// month or day of 0 changes nothing yet.
struct TypedDatePart {
    QDate date;
    bool complete = false;
};
TypedDatePart typeDatePart(QDate date, int part, const QString& digits);

class DateBoxTyping : public QObject {
    Q_OBJECT
public:
    explicit DateBoxTyping(QDateTimeEdit& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typeDigit(QChar digit);
    void nextPart(bool byItself);
    void showPart();

    QDateTimeEdit& box_;
    int part_ = 0;
    QString digits_;
    // The part moved on by itself: a separator typed now moves no further.
    bool movedOn_ = false;
};

// Sets `box` up as above (its calendar pop-up, the typing). Call once,
// after its display format is set.
void makeDateBoxFriendly(QDateTimeEdit& box);
