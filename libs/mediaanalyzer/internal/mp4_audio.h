// MP4 audio sample entries: the fixed audio fields, the elementary stream descriptor ("esds"),
// the Opus and FLAC configuration boxes and the bit-rate box, and WAVE channel masks of FLAC.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/mp4.h"

namespace strev::mediaanalyzer {

// The text lines, format name and seed of an audio entry (header included in `entry`); empty
// for an entry shorter than 36 bytes.
MP4SampleEntryInfo ParseAudioSampleEntry(std::span<const uint8_t> entry, std::string_view type);

// "Format/Info" of an audio entry type; empty for other types.
std::string MapAudioFormatInfo(std::string_view type);

struct MP4ESDSProfile {
  std::string profile;  // "LC", "HE-AAC v2" ...; empty when unnamed
  std::string codecID;  // "mp4a-40-2"; empty without an object type
  std::string info;
  bool noSBR = false;  // the configuration says explicitly that no SBR is present
  uint64_t channels = 0;  // from the channel configuration; 0 when it names no fixed count
};
MP4ESDSProfile ParseESDSProfile(std::span<const uint8_t> entry);

struct MP4Bitrates {
  uint32_t average = 0;
  uint32_t maximum = 0;
};
// The first decoder configuration descriptor of the entry's "esds" that holds both rates.
std::optional<MP4Bitrates> ParseESDSBitrates(std::span<const uint8_t> entry);
// The payload of the first well-formed decoder-specific-info descriptor; empty when none.
std::span<const uint8_t> FindESDSDecoderSpecificInfo(std::span<const uint8_t> descriptors);
// An expandable descriptor length at `pos` (1 to 4 bytes, 7 bits each); `pos` moves past it.
std::optional<uint32_t> ReadMP4DescriptorLength(std::span<const uint8_t> bytes, size_t& pos);

struct MP4Btrt {
  uint32_t bufferSizeDB = 0;
  uint32_t maxBitRate = 0;
  uint32_t avgBitRate = 0;
};
// The "btrt" box among the children from `childStart`, else found by name; needs 12 bytes.
std::optional<MP4Btrt> ParseBtrt(std::span<const uint8_t> entry, int64_t childStart);

// WAVE channel masks as FLAC files carry them.
std::string FLACChannelLayoutFromMask(uint32_t mask);
std::string FLACChannelPositionsFromMask(uint32_t mask);
// The mask a FLAC decoder assumes for 3 to 8 channels; nothing for other counts.
std::optional<uint32_t> FLACDefaultChannelMask(uint64_t channels);

}  // namespace strev::mediaanalyzer
