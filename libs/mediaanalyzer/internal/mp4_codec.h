// Codec facts of MP4 sample entries, and the H.264 level text shared with the other readers.
#pragma once

#include <cstdint>
#include <string>

namespace strev::mediaanalyzer {

// The H.264 level of a level_idc: "L4.1" for 41, "L4" for 40, "L0.9" for 9; empty for 0.
std::string FormatAVCLevel(uint8_t level_idc);

}  // namespace strev::mediaanalyzer
