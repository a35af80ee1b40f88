// The CRC-16 table of the DTS-HD extension-substream parsers: polynomial 0x1021, most
// significant bit first, each entry stored with its two bytes exchanged.
#pragma once

#include <array>
#include <cstdint>

namespace strev::mediaanalyzer {

const std::array<uint16_t, 256>& CRC16Table();

}  // namespace strev::mediaanalyzer
