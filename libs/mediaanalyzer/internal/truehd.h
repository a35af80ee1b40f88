// Dolby TrueHD major sync blocks: sampling rate, the 8-channel presentation's channel
// assignment, peak data rate and, for Atmos streams, the 16-channel presentation's bed and
// object counts; and the layout and position texts of a channel assignment.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mediaanalyzer/internal/ac3.h"

namespace strev::mediaanalyzer {

struct TrueHDInfo {
  bool atmos = false;  // a 16-channel presentation is announced
  int dynamicObjects = 0;
  bool hasDynamicObjects = false;
  uint64_t atmosBedChannels = 0;
  std::string atmosBedLayout;
  int sampleRate = 0;  // 0 for sampling code 15
  int samplesPerFrame = 0;
  int64_t maxBitRate = 0;  // bits per second
  uint16_t channelMap = 0;  // 13-bit channel assignment of the 8-channel presentation
};

struct TrueHDParse {
  TrueHDInfo info;
  bool ok = false;
};

// The first major sync in the bytes.
TrueHDParse ParseTrueHDFrame(std::span<const uint8_t> bytes);
bool ParseTrueHDProgramAssignment(AC3BitReader& reader, TrueHDInfo& info);

SpeakerLayout TrueHDBedLayout(uint32_t mask);
uint32_t TrueHDStandardBedMaskToNonstandard(uint32_t mask);
int TrueHDChannels(uint16_t assignment);
std::string TrueHDChannelLayout(uint16_t assignment);
std::string TrueHDChannelPositions(uint16_t assignment);

struct TrueHDAtmosPresentation {
  std::string additionalFeatures;  // "16-ch"
  int dynamicObjects = 0;
  bool hasDynamicObjects = false;
  uint64_t bedChannels = 0;
  std::string bedLayout;
  std::string bedLayoutAgain;
  bool ok = false;  // only for an Atmos stream
};
TrueHDAtmosPresentation TrueHDAtmosPresentationInfo(const TrueHDInfo& info);

}  // namespace strev::mediaanalyzer
