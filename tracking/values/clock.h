// The current local date and time, read through one replaceable function so
// that tests can fix "today" (default dates of the date boxes, file names).
#pragma once

#include <QDateTime>

#include <functional>

QDateTime currentDateTime();

// Replaces the clock; an empty function puts the system clock back.
void setClockForTests(std::function<QDateTime()> clock);
