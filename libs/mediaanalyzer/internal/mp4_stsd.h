// Sample descriptions of MP4 tracks: the choice of the entry that names a track's format, and
// what a visual entry tells.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// "Format/Info" of a visual entry code; empty for other codes.
std::string MapVideoFormatInfo(std::string_view code);
// "Codec ID/Info" of a visual entry code; empty for other codes.
std::string MapVideoCodecIDInfo(std::string_view code);
// The compressor name of a visual entry (counted, at most 31 bytes from offset 51), trimmed.
std::string ParseMP4VisualCompressorName(std::span<const uint8_t> entry);
// The picture size and the text lines of a visual sample entry (header included in `entry`).
MP4SampleEntryInfo ParseVisualSampleEntry(std::span<const uint8_t> entry, std::string_view code);

// The first entry of an "stsd" payload whose code is known; nothing when the box is malformed
// or names no known entry.
std::optional<MP4SampleInfo> ParseStsdForSample(std::span<const uint8_t> payload);

}  // namespace strev::mediaanalyzer
