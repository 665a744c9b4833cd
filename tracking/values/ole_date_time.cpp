/*
 * Converts between OLE dates and wall-clock QDateTimes to the millisecond. It uses UTC as a zone
 * without daylight saving, so every day and time of day exists.
 */
#include "ole_date_time.h"

#include <cmath>

namespace {

const QDate kOleEpoch(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;
// 1 January 100 and 31 December 9999, the range OLE dates cover.
constexpr double kFirstOleDay = -657434.0;
constexpr double kLastOleDay = 2958465.0;

QDateTime atWallClock(QDate day, QTime time) {
    return QDateTime(day, time, Qt::UTC);
}

}  // namespace

QDateTime dateTimeOfOleDate(double oleDate) {
    if (!std::isfinite(oleDate) || oleDate < kFirstOleDay || oleDate >= kLastOleDay + 1.0)
        return atWallClock(kOleEpoch, QTime(0, 0));
    double day = std::trunc(oleDate);
    // -2.5 truncates to day -2, and its fraction 0.5 gives 43,200,000 ms, that is 12:00.
    double msecs = std::round(std::fabs(oleDate - day) * kMsecsPerDay);
    if (msecs >= kMsecsPerDay) {
        // The next midnight, whichever side of 1899-12-30 the day lies on.
        day += 1.0;
        msecs = 0;
    }
    return atWallClock(kOleEpoch.addDays(qint64(day)), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

double oleDateOfDateTime(const QDateTime& dateTime) {
    const double day = double(kOleEpoch.daysTo(dateTime.date()));
    const double fraction = dateTime.time().msecsSinceStartOfDay() / kMsecsPerDay;
    // Days before the epoch subtract the fraction: 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
    return day >= 0 ? day + fraction : day - fraction;
}

QDateTime wallClock(const QDateTime& dateTime) {
    return atWallClock(dateTime.date(), dateTime.time());
}
