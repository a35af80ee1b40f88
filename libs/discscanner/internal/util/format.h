// Number and time formats of the disc report, and the rounding its bit rates use.
#pragma once

#include <cstdint>
#include <string>

namespace strev::discscanner::util {

// Seconds as "H:MM:SS" or, with milliseconds, "H:MM:SS.mmm". The value is cut (never rounded)
// to 100 ns ticks; negative values print as zero and hours are not limited to 24:
// FormatTime(5025.5, true) is "1:23:45.500", FormatTime(90000, false) is "25:00:00".
std::string FormatTime(double seconds, bool with_milliseconds);

// A decimal integer with "," between groups of three digits: 1234567 gives "1,234,567",
// -1234 gives "-1,234", 999 stays "999".
std::string FormatNumber(int64_t value);

// `value` rounded to the nearest integer, halves to the even neighbour (2.5 gives 2, 3.5 gives
// 4), as an unsigned count; negative and not-a-number values give 0 and values beyond the
// range the largest count. Bit rates of the disc scanner are rounded so.
uint64_t RoundHalfEven(double value);

}  // namespace strev::discscanner::util
