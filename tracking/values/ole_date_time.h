// Date-times as the editor's date boxes hold them and as the file stores
// them. The boxes keep wall-clock values (no time zone, so no daylight-saving
// gap can move a stored time); the file keeps OLE automation dates.
#pragma once

#include <QDateTime>

// The wall-clock date-time of an OLE date, to the millisecond. Values that are
// not finite or lie outside the years 100..9999 give 1899-12-30 00:00.
QDateTime dateTimeOfOleDate(double oleDate);

// The OLE date of a wall-clock date-time (its time of day as the fraction;
// before 1899-12-30 the fraction still counts forward from midnight).
double oleDateOfDateTime(const QDateTime& dateTime);

// `dateTime`'s date and time of day as a wall-clock value.
QDateTime wallClock(const QDateTime& dateTime);
