#include "mediaanalyzer/internal/mpeg_ps_stream.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

std::string FormatDelayMs(int64_t milliseconds) {
  if (milliseconds == 0) return "0 ms";
  // The magnitude as unsigned so that the most negative delay has one too.
  const uint64_t magnitude =
      milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  const char* sign = milliseconds < 0 ? "-" : "";
  if (magnitude < 1000) return fmt::format("{}{} ms", sign, magnitude);
  return sign + FormatDuration(static_cast<double>(magnitude) / 1000);
}

std::string FormatAudioFrameRate(int64_t samples_per_frame, double frame_rate) {
  if (samples_per_frame <= 0 || !(frame_rate > 0)) return {};
  return fmt::format("{} FPS ({} SPF)", FormatFixed(frame_rate, 3), samples_per_frame);
}

}  // namespace strev::mediaanalyzer
