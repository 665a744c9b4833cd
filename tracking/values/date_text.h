// Dates as the program shows and writes them. Date-time values are OLE
// automation dates: days since 1899-12-30 00:00, the time of day as the
// fraction (for dates before 1899-12-30 the fraction still counts forward
// from midnight, so -1.25 is 1899-12-29 06:00). The value 0 stands for a date
// without a value and shows as 1899-12-30.
#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

// The calendar day of an OLE date, after rounding the time of day to the
// nearest second (23:59:59.7 belongs to the next day). Values that are not
// finite or lie beyond the years 100..9999 give the day of the value 0.
QDate calendarDayOf(double oleDate);

// The text of an OLE date after `pattern`: "%y" is the year in full, "%m" the
// month and "%d" the day, all without leading zeros; every other character is
// copied. The time of day is never shown. formatDate(d, u"%y-%m-%d") of
// 5 March 2014 gives "2014-3-5".
QString formatDate(double oleDate, QStringView pattern);

// "%y-%m-%d" (leading zeros allowed) read back as that day at 00:00; nothing
// for a text that is not a valid calendar day.
std::optional<double> parseDateText(QStringView text);

// The OLE date of a day at 00:00.
double oleDateOf(QDate day);
