#include "mediaanalyzer/internal/mp4_stsd.h"

#include <algorithm>

#include <fmt/format.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/mp4_audio.h"
#include "mediaanalyzer/internal/mp4_canonical.h"
#include "mediaanalyzer/internal/mp4_colour.h"
#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

// Children of a visual sample entry follow its 86 bytes of header and fixed fields.
constexpr int64_t kMP4VisualEntryChildStart = 86;

}  // namespace

std::string MapVideoFormatInfo(std::string_view code) {
  if (code == "av01") return "AOMedia Video 1";
  if (code == "avc1" || code == "avc3") return "Advanced Video Codec";
  if (code == "hev1" || code == "hvc1") return "High Efficiency Video Coding";
  if (code == "mp4v") return "MPEG-4 Visual";
  return {};
}

std::string MapVideoCodecIDInfo(std::string_view code) {
  if (code == "avc1" || code == "avc3") return "Advanced Video Coding";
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
  MP4VisualSample visual;
  visual.sampleEntryType = std::string(code);
  visual.width = width;
  visual.height = height;
  MP4StructuredFacts facts;
  H264SPSInfo sps;
  HEVCHDRInfo sei;
  std::vector<Field> lines;
  lines.push_back(Field{"Codec ID", std::string(code)});
  if (std::string format = MapVideoFormatInfo(code); !format.empty()) {
    lines.push_back(Field{"Format/Info", std::move(format)});
  }
  if (width > 0) lines.push_back(Field{"Width", FormatPixels(width)});
  if (height > 0) lines.push_back(Field{"Height", FormatPixels(height)});
  if (width > 0 && height > 0) {
    if (std::string aspect = FormatAspectRatio(width, height); !aspect.empty()) {
      lines.push_back(Field{"Display aspect ratio", std::move(aspect)});
    }
  }
  if (const std::string name = ParseMP4VisualCompressorName(entry); !name.empty()) {
    AppendFieldUnique(lines, "Writing library", name);
  }

  const bool avc = code == "avc1" || code == "avc3";
  const bool hevc = code == "hev1" || code == "hvc1";
  const bool vp9 = code == "vp09";
  if (avc) {
    if (const auto avcc = FindMP4VisualChild(entry, "avcC")) {
      AVCConfigDetails details = ParseAVCConfigDetails(*avcc);
      sps = details.sps;
      visual.hasAVCConfig = true;
      visual.avcConfig = details.config;
      visual.sps = sps;
      for (Field& field : details.fields) lines.push_back(std::move(field));
      lines.push_back(Field{"Codec configuration box", "avcC"});
      uint64_t stored = sps.CodedHeight;
      if (stored == 0 && height > 0) stored = (height + 15) / 16 * 16;
      if (stored > 0 && height > 0 && stored != height) facts.Set("Stored_Height", std::to_string(stored));
      if (sps.CodedWidth > 0 && width > 0 && sps.CodedWidth != width) {
        facts.Set("Stored_Width", std::to_string(sps.CodedWidth));
      }
      if (sps.HasColorRange || sps.HasColorDescription) {
        facts.Set("colour_description_present", "Yes");
        facts.Set("colour_description_present_Source", "Stream");
        for (const auto& [name, value] : {std::pair<std::string_view, const std::string*>{"colour_range", &sps.ColorRange},
                                          {"colour_primaries", &sps.ColorPrimaries},
                                          {"transfer_characteristics", &sps.TransferCharacteristics},
                                          {"matrix_coefficients", &sps.MatrixCoefficients}}) {
          if (value->empty()) continue;
          facts.Set(name, *value);
          facts.Set(std::string(name) + "_Source", "Stream");
        }
      }
      if (sps.HasSAR && sps.SARWidth > 0 && sps.SARHeight > 0 && sps.SARWidth != sps.SARHeight && width > 0 &&
          height > 0) {
        const double par = static_cast<double>(sps.SARWidth) / sps.SARHeight;
        facts.Set("PixelAspectRatio", fmt::format("{:.3f}", par));
        facts.Set("DisplayAspectRatio_Original",
                  fmt::format("{:.3f}", par * static_cast<double>(width) / static_cast<double>(height)));
      }
      if (sps.CodedWidth > width && width > 0 && height > 0) {
        facts.Set("PixelAspectRatio", "1.000");
        facts.Set("DisplayAspectRatio", fmt::format("{:.3f}", static_cast<double>(width) / static_cast<double>(height)));
      }
    }
    AppendFieldUnique(lines, "Color space", "YUV");
  } else if (hevc) {
    MP4HEVCEntryDetails details = ParseMP4HEVCSampleEntryDetails(entry, width, height, &facts);
    sps = details.sps;
    sei = details.sei;
    visual.isHEVC = true;
    visual.hevcConfig = details.config;
    visual.sps = sps;
    visual.x265Library = sei.x265Library;
    visual.x265Settings = sei.x265Settings;
    for (Field& field : details.fields) lines.push_back(std::move(field));
  } else if (vp9) {
    ParseMP4VP9SampleEntry(entry, &facts, &lines);
  }
  ApplyMP4ContainerColor(entry, &facts);
  ApplyMP4ContainerColorText(&lines, &facts);
  if (vp9) {
    for (std::string_view name :
         {"colour_description_present_Source", "colour_primaries_Source", "transfer_characteristics_Source"}) {
      if (!facts.Get(name).empty()) facts.Set(name, "Container");
    }
  }
  if (sps.HasFixedFrameRate && !sps.FixedFrameRate) facts.Set("FrameRate_Mode_Original", "VFR");
  if (const std::optional<MP4Btrt> btrt = ParseBtrt(entry, kMP4VisualEntryChildStart)) {
    const uint32_t rate = btrt->avgBitRate != 0 ? btrt->avgBitRate : btrt->maxBitRate;
    if (rate > 0) {
      AppendFieldUnique(lines, "Bit rate", FormatBitrate(rate));
      facts.Set("BitRate", std::to_string(rate));
    }
    if (btrt->avgBitRate > 0 && btrt->maxBitRate > btrt->avgBitRate) {
      AppendFieldUnique(lines, "Maximum bit rate", FormatBitrate(btrt->maxBitRate));
      facts.Set("BitRate_Maximum", std::to_string(btrt->maxBitRate));
    }
  }
  if (std::string idInfo = MapVideoCodecIDInfo(code); !idInfo.empty()) {
    lines.push_back(Field{"Codec ID/Info", std::move(idInfo)});
  }

  info.canonicalSeed = CanonicalMP4VisualSampleSeed(lines, facts, visual);
  info.Fields = std::move(lines);
  if (visual.isHEVC) {
    info.hevcNALLengthSize = static_cast<int>(visual.hevcConfig.nalLengthSize);
    info.hevcSEI = sei;
    if (const std::span<const uint8_t> dv = FindDolbyVisionConfig(entry); !dv.empty()) {
      const DolbyVisionParse parsed = ParseDolbyVisionConfig(dv);
      info.dolbyVision = parsed.config;
      info.hasDolbyVision = parsed.ok;
    }
    info.hevcContainerMastering = FindMP4BoxByName(entry, "mdcv").has_value();
    info.hevcContainerCLL = FindMP4BoxByName(entry, "clli").has_value();
  } else if (visual.hasAVCConfig) {
    info.avcNALLengthSize = static_cast<int>(visual.avcConfig.nalLengthSize);
    info.avcSPS = sps;
    info.avcParameterSets = visual.avcConfig.parameterSets;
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
      info.hevcNALLengthSize = visual.hevcNALLengthSize;
      info.avcNALLengthSize = visual.avcNALLengthSize;
      info.avcSPS = std::move(visual.avcSPS);
      info.avcParameterSets = std::move(visual.avcParameterSets);
      info.hevcSEI = std::move(visual.hevcSEI);
      info.dolbyVision = std::move(visual.dolbyVision);
      info.hasDolbyVision = visual.hasDolbyVision;
      info.hevcContainerMastering = visual.hevcContainerMastering;
      info.hevcContainerCLL = visual.hevcContainerCLL;
    } else if (IsAudioSampleEntry(code)) {
      MP4SampleEntryInfo audio = ParseAudioSampleEntry(entry, code);
      if (!audio.Format.empty()) info.Format = audio.Format;
      info.Fields = std::move(audio.Fields);
      info.canonicalSeed = std::move(audio.canonicalSeed);
    }
    if (!info.Format.empty() || !info.Fields.empty()) return info;
    offset += size;
  }
  return std::nullopt;
}

}  // namespace strev::mediaanalyzer
