// Values between the session's forms and the server's: date-times as OLE
// automation doubles on one side, whole seconds since 1970-01-01 00:00 (read)
// and "YYYY-MM-DD HH:MM:SS" texts (written) on the other, to the second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pgstore {

// The OLE date of a count of seconds since 1970-01-01 00:00.
double oleFromEpochSeconds(std::int64_t seconds);
// The timestamp text of an OLE date, rounded to the nearest second; nullopt
// for values outside the years 1 to 9999 (and NaN or infinities).
std::optional<std::string> timestampText(double ole);
// The number of characters (code points) of a UTF-8 text.
std::size_t characterCount(const std::string& utf8);
// Whether `text` is a whole decimal number ("-12", "345") in the int32 range.
bool isInt32Text(const std::string& text);

}  // namespace pgstore
