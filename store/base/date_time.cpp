/*
 * Converts between OLE dates and calendar parts through a count of days since 1970-01-01.
 * daysFromCivil and civilFromDays translate calendar days to and from that count, and kOleEpoch,
 * the count for 1899-12-30, shifts it to OLE day numbers. oleToCivil splits the double into whole
 * days and a rounded second of the day, civilToOle checks that the day exists before converting,
 * and formatOleDate and currentOleDate build on those two.
 */
#include "date_time.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace jet {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the computed year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of the year is counted from 1 March: 1 March gives 0, and 1 January gives (153 * 10
    // + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

const long long kOleEpoch = daysFromCivil(1899, 12, 30);

// month must be 1..12; civilToOle tests the month before calling this, because its condition stops
// at the first failed test.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<CivilDateTime> oleToCivil(double ole) {
    if (!std::isfinite(ole) || std::fabs(ole) > 1e7) return std::nullopt;
    // The integer part truncates toward zero and the fraction's magnitude is the time of day, so
    // -1.25 gives days -1 and 21600 seconds, which is 06:00 on 1899-12-29.
    long long days = static_cast<long long>(std::trunc(ole));
    long long seconds = std::llround(std::fabs(ole - std::trunc(ole)) * 86400.0);
    // Rounding can reach a full day: 0.999999 gives 86399.9 seconds, which rounds to 86400 and
    // carries to 00:00:00 of the next day.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += 1;
    }
    CivilDateTime t;
    civilFromDays(kOleEpoch + days, t.year, t.month, t.day);
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    return t;
}

std::optional<double> civilToOle(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                               kOleEpoch);
}

std::string formatOleDate(double ole) {
    const auto t = oleToCivil(ole);
    if (!t) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, ole);
        return std::string(buffer, r.ptr);
    }
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour,
                  t->minute, t->second);
    return buffer;
}

double currentOleDate() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0; the time of day is then added as a fraction, so
    // 06:00:00 adds 0.25.
    const auto day = civilToOle(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (!day) return 0.0;
    return *day + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
}

}  // namespace jet
