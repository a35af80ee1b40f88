// HEVC unregistered user data (the x265 information string, ATEME identification) and the
// time_code SEI message, written into the caller's HEVCHDRInfo.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/hevc_sei.h"

namespace strev::mediaanalyzer {

// A user_data_unregistered payload: 16 bytes of UUID (recognised by its first eight bytes),
// then the user data. Does nothing without a record.
void ParseHEVCUserDataUnregistered(std::span<const uint8_t> payload, HEVCHDRInfo* info);

// The x265 information string: "x265 <version>" as the library and the options as settings;
// nothing is stored unless the library names x265, and nothing once an x265 string was read.
void ParseX265InfoString(std::span<const uint8_t> data, HEVCHDRInfo* info);

// The option words after "options: " joined with " / ", without the picture size and the
// "fps=" and "bitdepth=" words.
std::string ParseX265Options(std::string_view text);

// The first complete clock timestamp of a time_code payload, unless a time code is set.
void ParseHEVCTimeCode(std::span<const uint8_t> payload, HEVCHDRInfo* info);

}  // namespace strev::mediaanalyzer
