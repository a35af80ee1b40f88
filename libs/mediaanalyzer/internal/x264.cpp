#include "mediaanalyzer/internal/x264.h"

#include "mediaanalyzer/internal/numbers.h"

namespace strev::mediaanalyzer {

std::optional<double> FindX264Bitrate(std::string_view settings) {
  constexpr std::string_view kKey = "bitrate=";
  const size_t at = settings.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = settings.substr(at + kKey.size());
  const size_t end = rest.find_first_not_of("0123456789.");
  const std::optional<double> kbps = ParseFloat(rest.substr(0, end));
  if (!kbps || !(*kbps > 0)) return std::nullopt;
  return *kbps * 1000;
}

}  // namespace strev::mediaanalyzer
