#include "discscanner/internal/util/format.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace strev::discscanner::util {

std::string FormatTime(double seconds, bool with_milliseconds) {
  constexpr int64_t kTicksPerSecond = 10'000'000;
  const double scaled = seconds * static_cast<double>(kTicksPerSecond);
  int64_t ticks = 0;
  // Anything below one tick, negative or not a number prints as zero; absurdly large values
  // are held at the largest count instead of overflowing the conversion.
  if (scaled >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    ticks = std::numeric_limits<int64_t>::max();
  } else if (scaled > 0) {
    ticks = static_cast<int64_t>(scaled);
  }
  const int64_t hours = ticks / (3600 * kTicksPerSecond);
  const int64_t minutes = ticks / (60 * kTicksPerSecond) % 60;
  const int64_t secs = ticks / kTicksPerSecond % 60;
  const int64_t millis = ticks / 10'000 % 1000;
  if (with_milliseconds) return fmt::format("{}:{:02}:{:02}.{:03}", hours, minutes, secs, millis);
  return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
}

std::string FormatNumber(int64_t value) {
  if (value == 0) return "0";
  // The magnitude as unsigned, so the most negative value has one too.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = fmt::format("{}", magnitude);
  std::string out;
  if (value < 0) out += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

uint64_t RoundHalfEven(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  const double floor = std::floor(value);
  const double diff = value - floor;
  double rounded = floor;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0)) rounded = floor + 1;
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(rounded);
}

}  // namespace strev::discscanner::util
