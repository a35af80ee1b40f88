#include "mediaanalyzer/internal/mp4_stsd.h"

#include <algorithm>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

std::string MapVideoFormatInfo(std::string_view code) {
  if (code == "av01") return "AOMedia Video 1";
  if (code == "avc1" || code == "avc3") return "Advanced Video Codec";
  if (code == "hev1" || code == "hvc1") return "High Efficiency Video Coding";
  if (code == "mp4v") return "MPEG-4 Visual";
  return {};
}

std::string ParseMP4VisualCompressorName(std::span<const uint8_t> entry) {
  if (entry.size() < 82) return {};
  const size_t length = std::min<size_t>(entry[50], 31);
  std::string name(reinterpret_cast<const char*>(entry.data()) + 51, length);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = name.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(kSpace) - first + 1);
}

MP4SampleEntryInfo ParseVisualSampleEntry(std::span<const uint8_t> entry, std::string_view code) {
  MP4SampleEntryInfo info;
  if (entry.size() < 36) return info;
  const uint64_t width = MP4U16(entry, 32);
  const uint64_t height = MP4U16(entry, 34);
  info.Width = width;
  info.Height = height;
  info.Fields.push_back(Field{"Codec ID", std::string(code)});
  if (std::string format = MapVideoFormatInfo(code); !format.empty()) {
    info.Fields.push_back(Field{"Format/Info", std::move(format)});
  }
  if (width > 0) info.Fields.push_back(Field{"Width", FormatPixels(width)});
  if (height > 0) info.Fields.push_back(Field{"Height", FormatPixels(height)});
  if (width > 0 && height > 0) {
    if (std::string aspect = FormatAspectRatio(width, height); !aspect.empty()) {
      info.Fields.push_back(Field{"Display aspect ratio", std::move(aspect)});
    }
  }
  if (const std::string name = ParseMP4VisualCompressorName(entry); !name.empty()) {
    AppendFieldUnique(info.Fields, "Writing library", name);
  }
  return info;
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
    const std::span<const uint8_t> entry = payload.subspan(offset, size);
    if (IsVideoSampleEntry(code)) {
      MP4SampleEntryInfo visual = ParseVisualSampleEntry(entry, code);
      if (!visual.Format.empty()) info.Format = visual.Format;
      info.Fields = std::move(visual.Fields);
      info.canonicalSeed = std::move(visual.canonicalSeed);
      if (visual.Width > 0) info.Width = visual.Width;
      if (visual.Height > 0) info.Height = visual.Height;
    }
    if (!info.Format.empty() || !info.Fields.empty()) return info;
    offset += size;
  }
  return std::nullopt;
}

}  // namespace strev::mediaanalyzer
