#include "mediaanalyzer/internal/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace strev::mediaanalyzer {

namespace {

// Splits off one leading sign; from_chars accepts "-" only, the reports' numbers may carry "+".
std::string_view StripPlus(std::string_view text, bool& had_plus) {
  had_plus = !text.empty() && text[0] == '+';
  return had_plus ? text.substr(1) : text;
}

}  // namespace

std::optional<double> ParseFloat(std::string_view text) {
  bool plus = false;
  text = StripPlus(text, plus);
  if (text.empty() || (plus && text[0] == '-')) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // An out-of-range magnitude reads as the nearest representable value (an infinity or a
  // zero), as strtod gives it; the syntax was already checked by from_chars.
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
    return std::strtod(std::string(text).c_str(), nullptr);
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  bool plus = false;
  text = StripPlus(text, plus);
  if (text.empty() || (plus && text[0] == '-')) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> ParseUint(std::string_view text) {
  bool plus = false;
  text = StripPlus(text, plus);
  if (text.empty() || text[0] == '-') return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
  // 1e308 with nine decimals needs a little over 318 characters.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

double RoundHalfAwayFromZero(double value) { return std::round(value); }

double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace strev::mediaanalyzer
