/*
 * Lets date boxes take dates typed digit by digit and keeps their calendar pop-up large enough.
 * DateBoxTyping filters the box's events and collects digits for the current part (year, month,
 * day). It asks typeDatePart what date they give and whether the part is complete, sets that date
 * and selects the next part. Focus, a click or any other key start over at the year.
 * CalendarPopupFitter enlarges the calendar's pop-up window each time it is shown;
 * makeDateBoxFriendly attaches both, each parented to its widget.
 */
#include "date_box.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

QDate withDay(int year, int month, int day) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return {};
    // The day is cut to the month's length: (2016, 2, 31) gives 2016-02-29; an invalid year or
    // month gives a null date.
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

// The calendar's pop-up window is sized once from the calendar's first size
// hint; a theme's fonts and padding can make the rows taller afterwards, and
// the last week row then falls off. It grows to the calendar's size whenever
// it opens.
class CalendarPopupFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* calendar = static_cast<QCalendarWidget*>(watched);
            QWidget* popup = calendar->window();
            const QSize wanted = calendar->sizeHint().expandedTo(calendar->minimumSizeHint());
            // popup != calendar leaves alone a calendar that is its own window; the pop-up only
            // grows, never shrinks.
            if (popup != calendar && (popup->width() < wanted.width() || popup->height() < wanted.height()))
                popup->resize(popup->size().expandedTo(wanted));
        }
        // The event is passed on, so the calendar still shows.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

TypedDatePart typeDatePart(QDate date, int part, const QString& digits) {
    const int n = digits.toInt();
    TypedDatePart result{date, false};
    switch (part) {
        case 0:
            // A year is complete only at four digits: "201" changes nothing yet.
            if (digits.size() < 4) return result;
            result.complete = true;
            // Years below 100 leave the date as it is.
            if (n >= 100) result.date = withDay(n, date.month(), date.day());
            break;
        case 1:
            // A first digit 2..9 completes the month at once; "1" waits, since 10..12 may follow.
            result.complete = digits.size() >= 2 || n > 1;
            if (n >= 1 && n <= 12) result.date = withDay(date.year(), n, date.day());
            break;
        default:
            // Likewise a day digit above 3 cannot start a two-digit day, so it completes the day.
            result.complete = digits.size() >= 2 || n > 3;
            if (n >= 1) result.date = withDay(date.year(), date.month(), std::min(n, date.daysInMonth()));
            break;
    }
    // A null date from withDay falls back to the unchanged date.
    if (!result.date.isValid()) result.date = date;
    return result;
}

DateBoxTyping::DateBoxTyping(QDateTimeEdit& box) : QObject(&box), box_(box) {
    box_.installEventFilter(this);
}

bool DateBoxTyping::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &box_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        // A new entry starts with the year.
        part_ = 0;
        digits_.clear();
        movedOn_ = false;
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts with Ctrl, Alt or Meta pass through to the box untouched.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const QString text = key->text();
        // Only ASCII digits are taken; a full-width digit falls through and resets the typing.
        if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 0x80) {
            typeDigit(text[0]);
            return true;
        }
        if (text.size() == 1 && QStringLiteral("-/. 年月").contains(text[0])) {
            // After "11" completes the month by itself, the separator typed next is swallowed
            // rather than skipping the day.
            if (movedOn_ && digits_.isEmpty())
                movedOn_ = false;
            else
                nextPart(false);
            // Digits and separators are consumed, so the box itself never sees them.
            return true;
        }
        // Arrows, Tab and the rest keep their usual meaning; typing starts afresh.
        part_ = 0;
        digits_.clear();
        movedOn_ = false;
    }
    return QObject::eventFilter(watched, event);
}

void DateBoxTyping::typeDigit(QChar digit) {
    digits_ += digit;
    const TypedDatePart typed = typeDatePart(box_.date(), part_, digits_);
    // The date is set only when it changes.
    if (typed.date != box_.date()) box_.setDate(typed.date);
    if (typed.complete) {
        nextPart(true);
    } else {
        movedOn_ = false;
        showPart();
    }
}

void DateBoxTyping::nextPart(bool byItself) {
    movedOn_ = byItself;
    digits_.clear();
    // The day is the last part: once it completes, the next digits start a new day.
    part_ = std::min(part_ + 1, 2);
    showPart();
}

void DateBoxTyping::showPart() {
    // The part being typed stands selected, as if the user had chosen it.
    const QDateTimeEdit::Section sections[] = {QDateTimeEdit::YearSection, QDateTimeEdit::MonthSection,
                                               QDateTimeEdit::DaySection};
    // A box whose format lacks that section selects nothing.
    if (box_.displayedSections() & sections[part_]) box_.setSelectedSection(sections[part_]);
}

void makeDateBoxFriendly(QDateTimeEdit& box) {
    // The typing object is a child of the box, so the box deletes it.
    new DateBoxTyping(box);
    if (!box.calendarPopup()) return;
    QCalendarWidget* calendar = box.calendarWidget();
    if (!calendar) return;
    calendar->installEventFilter(new CalendarPopupFitter(calendar));
}
