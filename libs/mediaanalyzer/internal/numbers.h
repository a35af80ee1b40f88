// Number reading and writing shared by the analyser's formatters and parsers, with the exact
// rules the reports depend on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// The whole text as a decimal floating-point number: an optional sign, digits with an
// optional fraction and exponent ("inf" and "nan" are read too). Nothing else may follow.
std::optional<double> ParseFloat(std::string_view text);
// The whole text as a decimal integer with an optional sign; nullopt when it does not fit.
std::optional<int64_t> ParseInt(std::string_view text);
// The whole text as an unsigned decimal integer (an optional "+", no "-").
std::optional<uint64_t> ParseUint(std::string_view text);

// Fixed-point text with `decimals` digits after the point ("%.Nf"), rounded from the exact
// binary value of `value` with halves to even.
std::string FormatFixed(double value, int decimals);

// The value truncated toward zero, saturated to the int64 range (NaN gives 0).
int64_t TruncateToInt64(double value);

// Rounds to the nearest integer, halves away from zero.
double RoundHalfAwayFromZero(double value);
// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

}  // namespace strev::mediaanalyzer
