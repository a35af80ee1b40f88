// Value helpers of the Matroska reader that the codec parsers share: the names of the colour
// codes (ISO/IEC 23091-2, as Matroska, H.264, HEVC, VP9 and AV1 number them) and the EBML
// data-size reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

// The name of a colour_primaries code; empty for codes without a name (a read past the end,
// -1, included).
std::string MatroskaColorPrimariesName(int64_t code);
// The name of a transfer_characteristics code; empty for codes without a name.
std::string MatroskaTransferName(int64_t code);
// The name of a matrix_coefficients code; empty for codes without a name.
std::string MatroskaMatrixName(int64_t code);

struct VintSize {
  int64_t value = 0;  // -1 when every value bit is set (size not given)
  int length = 0;     // bytes of the size field, 1 to 8
  bool ok = false;
};

// The EBML variable-length data size whose first byte is at `position`. Fails when the
// position is outside the data, the first byte is 0 or the field runs past the end.
VintSize ReadVintSize(std::span<const uint8_t> data, int64_t position);

}  // namespace strev::mediaanalyzer
