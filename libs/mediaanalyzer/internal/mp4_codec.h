// Sample descriptions of MP4 tracks: the code table of sample entries and the choice of the
// entry that names a track's format; and the H.264 level text shared with the other readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// The H.264 level of a level_idc: "L4.1" for 41, "L4" for 40, "L0.9" for 9; empty for 0.
std::string FormatAVCLevel(uint8_t level_idc);

// The format name of a four-byte sample-entry code (case-sensitive); empty when unknown.
std::string MapMP4SampleEntry(std::string_view code);
bool IsVideoSampleEntry(std::string_view code);
bool IsAudioSampleEntry(std::string_view code);

// "Format/Info" of a visual entry code; empty for other codes.
std::string MapVideoFormatInfo(std::string_view code);
// The compressor name of a visual entry (counted, at most 31 bytes from offset 51), trimmed.
std::string ParseMP4VisualCompressorName(std::span<const uint8_t> entry);
// The picture size and the text lines of a visual sample entry (header included in `entry`).
MP4SampleEntryInfo ParseVisualSampleEntry(std::span<const uint8_t> entry, std::string_view code);

// The first entry of an "stsd" payload whose code is known; nothing when the box is malformed
// or names no known entry.
std::optional<MP4SampleInfo> ParseStsdForSample(std::span<const uint8_t> payload);

}  // namespace strev::mediaanalyzer
