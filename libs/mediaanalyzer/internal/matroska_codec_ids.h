// The Matroska CodecID table: which tracks become streams, of which kind and format, and the
// long "Format/Info" text of a format name (shared with the other container readers).
#pragma once

#include <cstdint>
#include <string_view>

namespace strev::mediaanalyzer {

struct MatroskaCodecKind {
  std::string_view kind;    // "Video", "Audio", "Text", or empty: the track is no stream
  std::string_view format;  // empty when the kind is
};

// Looks the codec ID up exactly (byte for byte, no prefixes); an unlisted ID falls back to
// the TrackType (1 video, 2 audio, 17 text) with the kind as the format.
MatroskaCodecKind MapMatroskaCodecID(std::string_view codecID, uint64_t trackType);

// The "Format/Info" text of a format name; empty for names not in the table.
std::string_view MapMatroskaFormatInfo(std::string_view format);

}  // namespace strev::mediaanalyzer
