/*
 * Converts between OLE dates (doubles counting days from 1899-12-30) and calendar days or their
 * text. calendarDayOf rounds to the second and may move on to the next day; formatDate builds on
 * it, and parseDateText on oleDateOf.
 */
#include "date_text.h"

#include <QStringList>

#include <cmath>

namespace {

const QDate kOleEpoch(1899, 12, 30);

// 1 January 100 and 31 December 9999, the range OLE dates cover.
constexpr double kFirstOleDay = -657434.0;
constexpr double kLastOleDay = 2958465.0;

}  // namespace

QDate calendarDayOf(double oleDate) {
    // The top bound is the day after 9999-12-31, so any time on that last day is still accepted.
    if (!std::isfinite(oleDate) || oleDate < kFirstOleDay || oleDate >= kLastOleDay + 1.0) return kOleEpoch;
    double day = std::trunc(oleDate);
    const double seconds = std::round(std::fabs(oleDate - day) * 86400.0);
    // For 0.9999965, 86399.7 seconds round to 86400, so the day becomes 1, that is 1899-12-31.
    if (seconds >= 86400.0) day += 1.0;
    return kOleEpoch.addDays(qint64(day));
}

QString formatDate(double oleDate, QStringView pattern) {
    const QDate day = calendarDayOf(oleDate);
    QString text;
    text.reserve(pattern.size() + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A '%' at the end, or before any other letter, is copied as it is: "100%" stays "100%".
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            const QChar code = pattern[i + 1];
            if (code == u'y' || code == u'm' || code == u'd') {
                text += QString::number(code == u'y' ? day.year() : code == u'm' ? day.month() : day.day());
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

std::optional<double> parseDateText(QStringView text) {
    const QList<QStringView> parts = text.split(u'-');
    if (parts.size() != 3) return std::nullopt;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        // Each part has 1 to 4 ASCII digits, so no sign, blank or fifth digit gets in.
        if (parts[i].isEmpty() || parts[i].size() > 4) return std::nullopt;
        for (QChar c : parts[i])
            if (c < u'0' || c > u'9') return std::nullopt;
        numbers[i] = parts[i].toInt();
    }
    const QDate day(numbers[0], numbers[1], numbers[2]);
    // QDate checks the day: "2015-2-29" gives nothing.
    if (!day.isValid()) return std::nullopt;
    return oleDateOf(day);
}

double oleDateOf(QDate day) {
    return double(kOleEpoch.daysTo(day));
}
