// Facts a Matroska track keeps in its CodecPrivate: AAC's AudioSpecificConfig (object type,
// core sampling frequency, SBR and PS signalling) and the Vorbis identification and comment
// headers (bit rates, vendor, encoder tags), with the split of a Vorbis vendor string.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mediaanalyzer/internal/bit_reader.h"

namespace strev::mediaanalyzer {

struct AACSpecificConfig {
  int objectType = 0;
  bool explicitExtension = false;  // a backward-compatible sync extension was found
  bool sbr = false;
  bool ps = false;
  bool ok = false;
  int channelConfiguration = 0;  // the 4-bit field as written; 0 leaves the layout to a PCE
};

AACSpecificConfig ParseAACAudioSpecificConfig(std::span<const uint8_t> bytes);
// Skips a GASpecificConfig; false on a failed read or a channel configuration of 0.
bool SkipAACGASpecificConfig(BitReader& reader, int channelConfiguration, int objectType);
// "Main", "LC", "SSR", "LTP", "SBR", "HE-AAC v2", or empty.
std::string_view MapAACProfile(int objectType);

struct AACProfileFromASC {
  std::string_view profile;
  int objectType = 0;
  bool sbrExplicitlyAbsent = false;
  int channels = 0;  // from the channel configuration; 0 when it names no fixed count
};
AACProfileFromASC ParseAACProfileFromASC(std::span<const uint8_t> bytes);

struct MatroskaAACProfile {
  std::string_view profile;
  int objectType = 0;
  std::string_view sbr;  // "Yes (NBC)", "Yes (Explicit)", "No (Explicit)" or empty
  std::string_view ps;
  int64_t coreSamplingFrequency = 0;
};
MatroskaAACProfile ParseMatroskaAACProfile(std::span<const uint8_t> bytes);

struct MatroskaVorbisPrivate {
  int64_t maximumBitRate = 0, nominalBitRate = 0, minimumBitRate = 0;
  std::string vendor, encoder, encoderURL;
  bool ok = false;
};
// The three Xiph-laced header packets of A_VORBIS private data.
MatroskaVorbisPrivate ParseMatroskaVorbisPrivate(std::span<const uint8_t> bytes);

struct MatroskaVorbisLibrary {
  std::string name, version, date;
};
MatroskaVorbisLibrary SplitMatroskaVorbisLibrary(std::string_view vendor);

}  // namespace strev::mediaanalyzer
