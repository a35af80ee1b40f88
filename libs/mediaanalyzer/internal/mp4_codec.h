// The code table of MP4 sample entries, and the H.264 level text shared with the other readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// The H.264 level of a level_idc: "L4.1" for 41, "L4" for 40, "L0.9" for 9; empty for 0.
std::string FormatAVCLevel(uint8_t level_idc);

// The format name of a four-byte sample-entry code (case-sensitive); empty when unknown.
std::string MapMP4SampleEntry(std::string_view code);
bool IsVideoSampleEntry(std::string_view code);
bool IsAudioSampleEntry(std::string_view code);

}  // namespace strev::mediaanalyzer
