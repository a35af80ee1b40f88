// EIA-608 captions in MPEG-2 user data (ATSC A/53 "GA94" and DVD "CC" forms): which caption
// fields carry data, commands and pop-on displays, and when they first and last occur.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "mediaanalyzer/internal/ps_stream.h"

namespace strev::mediaanalyzer {

struct CCFieldFlags {
  bool present = false;  // a pair other than filler
  bool command = false;  // a miscellaneous control command
  bool display = false;  // End Of Caption
  friend bool operator==(const CCFieldFlags&, const CCFieldFlags&) = default;
};
using CCFields = std::array<CCFieldFlags, 2>;  // field 1, field 2

// A user-data unit the transport-stream reader holds until it can be handled in display order.
struct MPEG2UserDataPacket {
  uint16_t temporalReference = 0;
  std::vector<uint8_t> data;
  uint64_t pts = 0;
  bool hasPTS = false;
  int64_t frame = 0;
};

// Scans one PES payload of an MPEG video stream for user-data captions.
void ConsumeMPEG2Captions(PSStream* stream, std::span<const uint8_t> bytes, uint64_t pts, bool hasPTS);
bool HasMPEG2CaptionHeader(std::span<const uint8_t> bytes);
// The A/53 fields when either is present, else the DVD fields.
CCFields ParseMPEG2UserDataFields(std::span<const uint8_t> bytes);
CCFields ParseGA94UserDataFields(std::span<const uint8_t> bytes);
CCFields ParseDVDUserDataFields(std::span<const uint8_t> bytes);

struct DVDUserData {
  bool found = false;
  int field = 0;  // 0 or 1
  bool command = false;
  bool display = false;
};
// Field 2 when present, else field 1.
DVDUserData ParseDVDUserData(std::span<const uint8_t> bytes);

}  // namespace strev::mediaanalyzer
