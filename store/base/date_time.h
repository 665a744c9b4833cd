// OLE automation dates: a double counting days since 1899-12-30 00:00, the
// time of day as the fraction. For dates before the base the integer part is
// negative but the fraction is still a positive time of day: -1.25 is
// 1899-12-29 06:00, not 1899-12-28 18:00.
#pragma once

#include <optional>
#include <string>

namespace jet {

struct CivilDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Calendar parts of an OLE date, rounded to the nearest second (proleptic
// Gregorian calendar). nullopt for NaN, infinities and values beyond
// +-10 million days.
std::optional<CivilDateTime> oleToCivil(double ole);
// The OLE date of a calendar day at 00:00; nullopt when the day does not exist
// (month 13, 30 February, year outside 1..9999).
std::optional<double> civilToOle(int year, int month, int day);
// "YYYY-MM-DD HH:MM:SS"; a value outside the calendar prints as a number.
std::string formatOleDate(double ole);
// The current local time as an OLE date, to the second (0.0 when the clock
// gives no valid day).
double currentOleDate();

}  // namespace jet
