// Value helpers of the Matroska reader that the codec parsers share: the names of the colour
// codes (ISO/IEC 23091-2, as Matroska, H.264, HEVC, VP9 and AV1 number them). EBML sizes are
// read by ebml.h.
#pragma once

#include <cstdint>
#include <string>

namespace strev::mediaanalyzer {

// The name of a colour_primaries code; empty for codes without a name (a read past the end,
// -1, included).
std::string MatroskaColorPrimariesName(int64_t code);
// The name of a transfer_characteristics code; empty for codes without a name.
std::string MatroskaTransferName(int64_t code);
// The name of a matrix_coefficients code; empty for codes without a name.
std::string MatroskaMatrixName(int64_t code);

}  // namespace strev::mediaanalyzer
