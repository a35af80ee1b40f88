// AAC in LOAS/LATM framing (transport streams of stream type 0x11): the frame scan over PES
// payloads, the AudioMuxElement with its StreamMuxConfig, and the leading fields of the
// AudioSpecificConfig.
#pragma once

#include <cstdint>
#include <span>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/ts_stream.h"

namespace strev::mediaanalyzer {

struct AACConfigResult {
  int objectType = 0;
  int channelConfiguration = 0;  // as coded, not a channel count
  bool ok = false;
  double sampleRate = 0;
};

struct AACObjectType {
  int value = 0;
  bool ok = false;
};
// 5 bits; 31 escapes to 32 plus 6 more bits.
AACObjectType ReadAACAudioObjectType(BitReader& reader);

// Appends the payload to the stream's audio buffer, counts complete LOAS frames and takes the
// configuration from the first frame that carries a usable one.
void ConsumeLATM(TSStream& stream, std::span<const uint8_t> payload);
// One AudioMuxElement (the bytes after the LOAS header).
AACConfigResult ParseLATMAudioSpecificConfig(std::span<const uint8_t> element);
// Object type (the core type for SBR/PS), sampling frequency and channelConfiguration.
AACConfigResult ParseAACAudioSpecificConfigBits(BitReader& reader);

}  // namespace strev::mediaanalyzer
