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
  h.modeExt = static_cast<uint8_t>((bytes[3] >> 4) & 3);
  h.hasCRC = (bytes[1] & 1) == 0;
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

std::string FindLAMELibrary(std::span<const uint8_t> frame) {
  static constexpr std::string_view kLame = "LAME";
  const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
  const size_t at = text.find(kLame);
  if (at == std::string_view::npos) return {};
  size_t end = at;
  while (end < text.size() && end - at < 9 && text[end] >= 0x20 && text[end] <= 0x7E) ++end;
  std::string out(text.substr(at, end - at));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {
// Where a Layer III frame's Xing or Info tag would start: header, optional CRC, side information.
size_t XingOffset(const MPEGAudioHeader& h) {
  const bool mono = h.channelMode == 3;
  size_t side = h.versionCode == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  if (h.hasCRC) side += 2;
  return 4 + side;
}
uint32_t BigEndian32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
}  // namespace

std::string FindXingTag(std::span<const uint8_t> frame, const MPEGAudioHeader& header) {
  if (!header.ok || header.layerCode != 1) return {};
  const size_t at = XingOffset(header);
  if (frame.size() < at + 4) return {};
  const std::string_view tag(reinterpret_cast<const char*>(frame.data() + at), 4);
  if (tag == "Xing" || tag == "Info") return std::string(tag);
  return {};
}

XingInfo ParseXingInfo(std::span<const uint8_t> frame, std::string_view tag, const MPEGAudioHeader& header) {
  XingInfo out;
  if (tag.empty() || FindXingTag(frame, header) != tag) return out;
  size_t at = XingOffset(header) + 4;
  if (frame.size() < at + 4) return out;
  const uint32_t flags = BigEndian32(frame, at);
  at += 4;
  if (flags & 1) {
    if (frame.size() < at + 4) return out;
    out.frames = BigEndian32(frame, at);
    at += 4;
  }
  if (flags & 2) {
    if (frame.size() < at + 4) return out;
    out.bytes = BigEndian32(frame, at);
  }
  out.ok = out.frames != 0;
  return out;
}

}  // namespace strev::mediaanalyzer
