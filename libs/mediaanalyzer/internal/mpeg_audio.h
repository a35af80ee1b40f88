// MPEG-1, MPEG-2 and MPEG-2.5 audio frame headers (Layers I, II and III): bit rate, sampling
// rate, channels, samples per frame and frame length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

struct MPEGAudioHeader {
  uint8_t versionCode = 0;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  uint8_t layerCode = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
  int bitRateKbps = 0;
  int sampleRate = 0;
  int channels = 0;  // 1 for single channel, else 2
  uint8_t channelMode = 0;
  uint8_t padding = 0;
  uint8_t modeExt = 0;   // bits 5 and 4 of the fourth byte
  bool hasCRC = false;   // the protection bit is clear
  bool ok = false;
};

// The first 4 bytes. Free format, reserved versions, layers, bit-rate and sampling indexes are
// refused.
MPEGAudioHeader ParseMPEGAudioHeader(std::span<const uint8_t> bytes);
int MPEGAudioBitrateKbps(uint8_t versionCode, uint8_t layerCode, int bitrateIndex);
int MPEGAudioSamplesPerFrame(uint8_t versionCode, uint8_t layerCode);
// 0 when the bit rate or the sampling rate is not positive.
int MPEGAudioFrameLengthBytes(const MPEGAudioHeader& header);

// The encoder text that starts at "LAME" in a frame's first bytes (up to 9 printable
// characters); empty when there is none.
std::string FindLAMELibrary(std::span<const uint8_t> frame);
// "Xing" or "Info" when a Layer III frame carries that tag after its side information; else empty.
std::string FindXingTag(std::span<const uint8_t> frame, const MPEGAudioHeader& header);
struct XingInfo {
  int64_t frames = 0;
  int64_t bytes = 0;
  bool ok = false;  // needs a non-zero frame count
};
XingInfo ParseXingInfo(std::span<const uint8_t> frame, std::string_view tag, const MPEGAudioHeader& header);

}  // namespace strev::mediaanalyzer
