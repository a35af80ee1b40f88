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

}  // namespace strev::mediaanalyzer
