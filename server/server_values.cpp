/*
 * Converts between epoch seconds, OLE dates and timestamp texts, and checks texts: whether a text
 * is an int32 and how many UTF-8 characters it holds.
 */
#include "server_values.h"

#include <cmath>

#include "date_time.h"

namespace pgstore {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kOleEpochToUnixDays = 25569;  // 1899-12-30 to 1970-01-01

}  // namespace

// For example, 0 seconds gives 25569 * 86400 seconds since the OLE base, which is 25569.0.
double oleFromEpochSeconds(std::int64_t seconds) {
    const std::int64_t sinceOleBase = seconds + kOleEpochToUnixDays * kSecondsPerDay;
    std::int64_t days = sinceOleBase / kSecondsPerDay;
    std::int64_t rest = sinceOleBase % kSecondsPerDay;
    // C++ division rounds toward zero, so this step turns it into floor division. For 1899-12-29
    // 06:00, -64800 seconds first give day 0 and a remainder of -64800, then day -1 and 21600
    // (0.25 of a day).
    if (rest < 0) {
        rest += kSecondsPerDay;
        days -= 1;
    }
    const double fraction = static_cast<double>(rest) / static_cast<double>(kSecondsPerDay);
    // Before the base the day counts down while the time of day still counts
    // up: 1899-12-29 06:00 is -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::optional<std::string> timestampText(double ole) {
    const auto civil = jet::oleToCivil(ole);
    if (!civil || civil->year < 1 || civil->year > 9999) return std::nullopt;
    return jet::formatOleDate(ole);
}

// Texts longer than 11 characters are refused before any digits are added up, so `magnitude`
// cannot overflow. A lone "-" fails the digit check. "-2147483648" is accepted and "2147483648" is
// refused.
bool isInt32Text(const std::string& text) {
    std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() > 11) return false;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? magnitude <= 2147483648LL : magnitude <= 2147483647LL;
}

// Counts every byte that is not a continuation byte (10xxxxxx), so the 2-byte "é" counts as one
// character.
std::size_t characterCount(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace pgstore
