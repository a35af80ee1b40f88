#include "mediaanalyzer/internal/mp4_codec.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace strev::mediaanalyzer {

std::string FormatAVCLevel(uint8_t level_idc) {
  if (level_idc == 0) return {};
  const int q = level_idc / 10;
  const int r = level_idc % 10;
  return r != 0 ? fmt::format("L{}.{}", q, r) : fmt::format("L{}", q);
}

std::string MapMP4SampleEntry(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kEntries{{
      {"av01", "AV1"},
      {"avc1", "AVC"},
      {"avc3", "AVC"},
      {"hev1", "HEVC"},
      {"hvc1", "HEVC"},
      {"mp4v", "MPEG-4 Visual"},
      {"vp09", "VP9"},
      {"mp4a", "AAC"},
      {"ac-3", "AC-3"},
      {"ac-4", "AC-4"},
      {"ec-3", "E-AC-3"},
      {"alac", "ALAC"},
      {"fLaC", "FLAC"},
      {"flac", "FLAC"},
      {"Opus", "Opus"},
      {"opus", "Opus"},
      {"mp4s", "MPEG-4 Systems"},
      {"text", "Timed Text"},
      {"tx3g", "Timed Text"},
  }};
  if (code == "wvtt") return "WebVTT";
  for (const auto& [entry, name] : kEntries) {
    if (entry == code) return std::string(name);
  }
  return {};
}

bool IsVideoSampleEntry(std::string_view code) {
  return code == "av01" || code == "avc1" || code == "avc3" || code == "hev1" || code == "hvc1" || code == "mp4v" ||
         code == "vp09";
}

bool IsAudioSampleEntry(std::string_view code) {
  return code == "ac-3" || code == "ec-3" || code == "Opus" || code == "alac" || code == "fLaC" || code == "flac" ||
         code == "mp4a" || code == "opus";
}

std::optional<MP4SampleInfo> ParseStsdForSample(std::span<const uint8_t> payload) {
  if (payload.size() < 16) return std::nullopt;
  const uint32_t count = MP4U32(payload, 4);
  size_t offset = 8;
  for (uint32_t index = 0; index < count; ++index) {
    if (payload.size() - offset < 8) return std::nullopt;
    const uint32_t size = MP4U32(payload, offset);
    if (size < 8 || size > payload.size() - offset) return std::nullopt;
    const std::string code(reinterpret_cast<const char*>(payload.data()) + offset + 4, 4);
    MP4SampleInfo info;
    info.Format = MapMP4SampleEntry(code);
    info.sampleEntryType = code;
    if (!info.Format.empty() || !info.Fields.empty()) return info;
    offset += size;
  }
  return std::nullopt;
}

}  // namespace strev::mediaanalyzer
