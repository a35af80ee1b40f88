#include "mediaanalyzer/internal/mpeg_ts_canonical.h"

namespace strev::mediaanalyzer {

int DecimalFractionDigits(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  return static_cast<int>(text.size() - dot - 1);
}

std::string CanonicalEncodedLibrary(std::string_view text) {
  for (std::string_view name : {std::string_view("x264"), std::string_view("x265")}) {
    const std::string plain = std::string(name) + " ";
    const std::string dashed = std::string(name) + " - ";
    if (text.starts_with(plain) && !text.starts_with(dashed)) return dashed + std::string(text.substr(5));
  }
  return std::string(text);
}

}  // namespace strev::mediaanalyzer
