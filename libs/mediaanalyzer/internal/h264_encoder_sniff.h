// Encoders that sign their H.264 streams with a plain text marker rather than an x264-style
// information string.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

// "Zencoder Video Encoding System" when the buffer holds that text, else the BiliBili encoder
// text, else empty.
std::string FindH264WritingLibrary(std::span<const uint8_t> data);

// The printable text (at most 128 bytes, trimmed) that begins at the first "BiliBili H264
// Encoder"; empty when the marker is absent or stands alone.
std::string FindBiliBiliH264Encoder(std::span<const uint8_t> data);

}  // namespace strev::mediaanalyzer
