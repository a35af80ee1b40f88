// The container format of a file from its name and its first bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

// "AVI", "Wave", "AIFF", "FLAC", "Ogg", "MPEG Audio", "MPEG Video", "MPEG-TS", "BDAV",
// "MPEG-PS", "DVD Video", "Matroska", "MPEG-4", "QuickTime" or "Unknown". An empty head is
// "Unknown"; a DVD or Blu-ray extension decides without looking at the bytes.
std::string DetectFormat(std::span<const uint8_t> head, std::string_view path);

}  // namespace strev::mediaanalyzer
