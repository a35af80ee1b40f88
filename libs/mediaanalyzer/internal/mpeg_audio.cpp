#include "mediaanalyzer/internal/mpeg_audio.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int kMPEG1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
// The lower sampling frequencies: Layer I, then Layers II and III.
constexpr int kMPEG2Rates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kMPEGAudioSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

int MPEGAudioBitrateKbps(uint8_t versionCode, uint8_t layerCode, int bitrateIndex) {
  if (bitrateIndex < 0 || bitrateIndex > 14 || layerCode < 1 || layerCode > 3) return 0;
  const int layer = 4 - layerCode;  // 1, 2, 3
  if (versionCode == 3) return kMPEG1Rates[layer - 1][bitrateIndex];
  if (versionCode == 2 || versionCode == 0) return kMPEG2Rates[layer == 1 ? 0 : 1][bitrateIndex];
  return 0;
}

int MPEGAudioSamplesPerFrame(uint8_t versionCode, uint8_t layerCode) {
  switch (layerCode) {
    case 3: return 384;
    case 2: return 1152;
    case 1: return versionCode == 3 ? 1152 : 576;
    default: return 0;
  }
}

MPEGAudioHeader ParseMPEGAudioHeader(std::span<const uint8_t> bytes) {
  MPEGAudioHeader h;
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] < 0xE0) return h;
  h.versionCode = static_cast<uint8_t>((bytes[1] >> 3) & 3);
  h.layerCode = static_cast<uint8_t>((bytes[1] >> 1) & 3);
  if (h.versionCode == 1 || h.layerCode == 0) return h;
  const int bitrateIndex = bytes[2] >> 4;
  const int sampleIndex = (bytes[2] >> 2) & 3;
  if (bitrateIndex < 1 || bitrateIndex > 14 || sampleIndex == 3) return h;
  h.bitRateKbps = MPEGAudioBitrateKbps(h.versionCode, h.layerCode, bitrateIndex);
  h.sampleRate = kMPEGAudioSampleRates[h.versionCode][sampleIndex];
  if (h.bitRateKbps == 0 || h.sampleRate == 0) return h;
  h.channelMode = static_cast<uint8_t>(bytes[3] >> 6);
  h.channels = h.channelMode == 3 ? 1 : 2;
  h.padding = static_cast<uint8_t>((bytes[2] >> 1) & 1);
  h.ok = true;
  return h;
}

int MPEGAudioFrameLengthBytes(const MPEGAudioHeader& h) {
  if (h.bitRateKbps <= 0 || h.sampleRate <= 0) return 0;
  switch (h.layerCode) {
    case 3: return (12000 * h.bitRateKbps / h.sampleRate + h.padding) * 4;
    case 2: return 144000 * h.bitRateKbps / h.sampleRate + h.padding;
    case 1: return (h.versionCode == 3 ? 144000 : 72000) * h.bitRateKbps / h.sampleRate + h.padding;
    default: return 0;
  }
}

}  // namespace strev::mediaanalyzer
