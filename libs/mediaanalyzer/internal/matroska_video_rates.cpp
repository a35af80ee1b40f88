#include "mediaanalyzer/internal/matroska_video_rates.h"

#include <cmath>

#include <fmt/format.h>

namespace strev::mediaanalyzer {

std::string FormatMatroskaRatio(uint64_t a, uint64_t b) {
  if (b == 0) return {};
  const uint64_t v = (a / b) * 1000 + ((a % b) * 1000 + b / 2) / b;
  return fmt::format("{}.{:03d}", v / 1000, v % 1000);
}

MatroskaRateRatio MatroskaFrameRateRatio(double x) {
  if (!(x > 0) || !std::isfinite(x) || x >= 9223372036854775808.0) return {};
  const double r = std::round(x);
  MatroskaRateRatio out;
  if (const double d = r - 1.001 * x; d > -2e-6 && d < 2e-6) {
    out = {static_cast<int64_t>(std::round(1001 * x)), 1001};
  }
  if (const double d = r - 1.001001 * x; d > -2e-6 && d < 2e-6) {
    out = {static_cast<int64_t>(std::round(1000 * x)), 1000};
  }
  if (x == std::trunc(x)) out = {static_cast<int64_t>(x), 1};
  return out;
}

float MatroskaSinglePrecisionFrameRate(uint64_t defaultDuration, uint64_t timestampScale) {
  const float scale = static_cast<float>(timestampScale == 0 ? 1'000'000 : timestampScale);
  const float ticks = static_cast<float>(defaultDuration) / scale;
  const float perSecond = 1e9f / ticks;
  return perSecond / scale;
}

}  // namespace strev::mediaanalyzer
