#include "mediaanalyzer/internal/mp4_codec.h"

#include <fmt/format.h>

namespace strev::mediaanalyzer {

std::string FormatAVCLevel(uint8_t level_idc) {
  if (level_idc == 0) return {};
  const int q = level_idc / 10;
  const int r = level_idc % 10;
  return r != 0 ? fmt::format("L{}.{}", q, r) : fmt::format("L{}", q);
}

}  // namespace strev::mediaanalyzer
