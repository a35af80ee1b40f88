#include "mediaanalyzer/internal/mp4_canonical.h"

#include <fmt/format.h>

#include <cctype>

#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/json_fields.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/mp4_audio.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/raw_text_formatters.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

// "x264 core" reads "x264 - core" in the structured views; a text already in that form stays.
std::string MP4SeedLibraryDash(std::string text, std::string_view prefix, std::string_view dashed) {
  if (text.starts_with(prefix) && !text.starts_with(dashed)) return std::string(dashed) + text.substr(prefix.size());
  return text;
}

}  // namespace

std::string MP4LookupField(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& field : fields) {
    if (field.Name == label) return field.Value;
  }
  return {};
}

void AppendMP4TextOnlyFields(CanonicalStreamBuilder* builder, std::string_view kind, const std::vector<Field>& fields) {
  if (builder == nullptr) return;
  for (const Field& field : fields) {
    if (field.Value.empty()) continue;
    if (MapStreamFieldsToJSON(kind, {field}).empty()) builder->Text(field.Name, field.Value);
  }
}

std::vector<FieldEntry> CanonicalMP4VisualSampleSeed(const std::vector<Field>& fields, MP4StructuredFacts& facts,
                                                     const MP4VisualSample& visual) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kKindVideo);
  AppendMP4TextOnlyFields(&b, kKindVideo, fields);
  b.Fill("CodecID", visual.sampleEntryType, "Codec ID", visual.sampleEntryType);
  if (visual.width != 0) b.Fill("Width", std::to_string(visual.width), "Width", FormatPixels(visual.width));
  if (visual.height != 0) b.Fill("Height", std::to_string(visual.height), "Height", FormatPixels(visual.height));

  if (const std::string dar = facts.Get("DisplayAspectRatio"); !dar.empty()) {
    std::string display = MP4LookupField(fields, "Display aspect ratio");
    if (display.empty()) display = FormatRawTextAspectRatio(dar);
    b.Fill("DisplayAspectRatio", dar, "Display aspect ratio", display);
  } else if (visual.width != 0 && visual.height != 0) {
    const std::string named = FormatAspectRatio(visual.width, visual.height);
    if (!named.empty()) {
      if (const std::optional<double> ratio = ParseRatioFloat(named)) {
        b.Fill("DisplayAspectRatio", fmt::format("{:.3f}", *ratio), "Display aspect ratio", named);
      }
    }
  }

  const H264SPSInfo& sps = visual.sps;
  std::string profile, level, chroma;
  int64_t bitDepth = 0;
  if (visual.hasAVCConfig) {
    profile = visual.avcConfig.profile;
    if (profile == "High" && (sps.ConstraintFlags & 0x08) != 0) profile = "Progressive High";
    level = visual.avcConfig.level;
    if (level.starts_with("L")) level.erase(0, 1);
    chroma = sps.ChromaFormat;
    bitDepth = sps.BitDepth;
    if (sps.RefFrames > 0) {
      b.Fill("Format_Settings_RefFrames", std::to_string(sps.RefFrames), "Format settings, Reference frames",
             MP4LookupField(fields, "Format settings, Reference frames"));
    }
    if (visual.avcConfig.cabac.has_value()) {
      const std::string cabac = MP4YesNo(*visual.avcConfig.cabac);
      b.Fill("Format_Settings_CABAC", cabac, "Format settings, CABAC", cabac);
    }
    if (sps.HasBitRate && sps.BitRate > 0) {
      if (sps.HasBitRateCBR && sps.BitRateCBR) {
        facts.Set("BitRate", std::to_string(sps.BitRate));
        facts.Set("BitRate_Mode", "CBR");
      } else {
        facts.Set("BitRate_Maximum", std::to_string(sps.BitRate));
        facts.Set("BitRate_Mode", "VBR");
      }
    }
    if (sps.HasBufferSize && sps.BufferSize > 0) facts.Set("BufferSize", std::to_string(sps.BufferSize));
  } else if (visual.isHEVC) {
    profile = visual.hevcConfig.profile;
    level = visual.hevcConfig.level;
    chroma = visual.hevcConfig.chromaSubsampling;
    bitDepth = visual.hevcConfig.bitDepth;
    b.Fill("Format_Tier", visual.hevcConfig.tier, "Format tier", visual.hevcConfig.tier);
  } else {
    chroma = facts.Get("ChromaSubsampling");
  }

  if (!profile.empty()) {
    b.Fill("Format_Profile", profile, "Format profile", MP4LookupField(fields, "Format profile"));
    if (!level.empty()) b.Structured("Format_Level", level);
  }
  if (const std::string space = MP4LookupField(fields, "Color space"); !space.empty()) {
    b.Fill("ColorSpace", space, "Color space", space);
  }
  if (!chroma.empty()) {
    b.Fill("ChromaSubsampling", chroma, "Chroma subsampling", MP4LookupField(fields, "Chroma subsampling"));
  }
  if (sps.HasChromaLoc) {
    const std::string loc = fmt::format("Type {}", sps.ChromaSampleLoc);
    b.Fill("ChromaSubsampling_Position", loc, "Chroma subsampling position", loc);
  }
  if (bitDepth > 0) {
    b.Fill("BitDepth", std::to_string(bitDepth), "Bit depth", FormatBitDepth(static_cast<uint8_t>(bitDepth)));
  }
  for (const auto& [label, key] : {std::pair<std::string_view, std::string_view>{"Scan type", "ScanType"},
                                   {"Scan order", "ScanOrder"},
                                   {"Standard", "Standard"}}) {
    if (const std::string line = MP4LookupField(fields, label); !line.empty()) b.Fill(key, line, label, line);
  }
  if (const std::string rate = facts.Get("BitRate"); !rate.empty()) {
    b.Fill("BitRate", rate, "Bit rate", MP4LookupField(fields, "Bit rate"));
  }
  if (const std::string maximum = facts.Get("BitRate_Maximum"); !maximum.empty()) {
    b.Fill("BitRate_Maximum", maximum, "Maximum bit rate", MP4LookupField(fields, "Maximum bit rate"));
  }
  if (const std::string mode = facts.Get("BitRate_Mode"); !mode.empty()) {
    const std::string display = mode == "CBR" ? "Constant" : mode == "VBR" ? "Variable" : "";
    b.Fill("BitRate_Mode", mode, "Bit rate mode", display);
  }

  const std::string library = MP4FirstNonEmpty(visual.x265Library, MP4LookupField(fields, "Writing library"));
  if (!library.empty()) {
    const std::string normalised =
        MP4SeedLibraryDash(MP4SeedLibraryDash(library, "x264 ", "x264 - "), "x265 ", "x265 - ");
    b.Fill("Encoded_Library", normalised, "Writing library", library);
    const auto [name, version] = SplitEncodedLibrary(normalised);
    if (!name.empty()) {
      b.Structured("Encoded_Library_Name", name);
      if (!version.empty()) b.Structured("Encoded_Library_Version", version);
    }
  }
  if (const std::string settings = MP4FirstNonEmpty(visual.x265Settings, MP4LookupField(fields, "Encoding settings"));
      !settings.empty()) {
    b.Fill("Encoded_Library_Settings", settings, "Encoding settings", settings);
  }

  facts.facts().Apply(&b);
  if (const std::string box = MP4LookupField(fields, "Codec configuration box"); !box.empty()) {
    b.Text("Codec configuration box", box);
    b.OverrideStructuredNode("extra", StructuredObjectFromKVs({{"CodecConfigurationBox", box}}));
  }
  return b.Snapshot(false, false, false, false).canonicalSeed;
}

std::vector<FieldEntry> CanonicalMP4AudioSampleSeed(const std::vector<Field>& fields, const MP4StructuredFacts& facts,
                                                    std::string_view type, std::string_view codecID,
                                                    uint64_t channels, std::string_view esdsBitRate, uint64_t rate16,
                                                    const FLACStreamInfo* streamInfo, std::string_view vendor) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kKindAudio);
  AppendMP4TextOnlyFields(&b, kKindAudio, fields);
  if (channels != 0) {
    b.Fill("Channels", std::to_string(channels), "Channel(s)", FormatChannels(channels));
    std::string layout = ChannelLayout(channels);
    if (streamInfo != nullptr) {
      std::optional<uint32_t> mask;
      if (streamInfo->hasChannelMask) {
        mask = streamInfo->channelMask;
      } else {
        mask = FLACDefaultChannelMask(streamInfo->channels);
      }
      if (mask && *mask != 0) {
        layout = FLACChannelLayoutFromMask(*mask);
        if (const std::string positions = FLACChannelPositionsFromMask(*mask); !positions.empty()) {
          b.Structured("ChannelPositions", positions);
        }
      } else if (mask) {
        layout.clear();
      } else if (const std::string positions = ChannelPositionsFromCount(std::to_string(streamInfo->channels));
                 !positions.empty()) {
        b.Structured("ChannelPositions", positions);
      }
    }
    if (!layout.empty()) b.Fill("ChannelLayout", layout, "Channel layout", layout);
  }
  const double rate = static_cast<double>(rate16) / 65536.0;
  if (rate > 0) {
    b.Fill("SamplingRate", fmt::format("{:.0f}", RoundHalfAwayFromZero(rate)), "Sampling rate", FormatSampleRate(rate));
    if (type == "mp4a") {
      b.Fill("FrameRate", FormatJSONFloat(rate / 1024), "Frame rate", fmt::format("{:.3f} FPS (1024 SPF)", rate / 1024));
    }
  }
  if (const std::string mode = MP4LookupField(fields, "Bit rate mode"); !mode.empty()) {
    b.Fill("BitRate_Mode", mode, "Bit rate mode", mode);
  }
  std::string bitRate = facts.Get("BitRate");
  if (bitRate.empty()) bitRate = std::string(esdsBitRate);
  if (!bitRate.empty()) b.Fill("BitRate", bitRate, "Bit rate", MP4LookupField(fields, "Bit rate"));
  if (const std::string maximum = facts.Get("BitRate_Maximum"); !maximum.empty()) {
    b.Fill("BitRate_Maximum", maximum, "Maximum bit rate", MP4LookupField(fields, "Maximum bit rate"));
  }
  if (const std::string mode = MP4LookupField(fields, "Compression mode"); !mode.empty()) {
    b.Fill("Compression_Mode", mode, "Compression mode", mode);
  }
  b.Fill("CodecID", codecID, "Codec ID", codecID);
  if (streamInfo != nullptr) {
    b.Fill("BitDepth", std::to_string(streamInfo->bitsPerSample), "Bit depth", FormatBitDepth(streamInfo->bitsPerSample));
    if (streamInfo->detectedBits != 0) b.Structured("BitDepth_Detected", std::to_string(streamInfo->detectedBits));
    FillFLACEncodedLibrary(b, vendor);
    // The digest reads in upper case in every view of this format.
    std::string md5 = streamInfo->md5;
    for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!md5.empty()) {
      b.Text("MD5 of the unencoded content", md5);
      b.StructuredNode("extra", StructuredObjectFromKVs({{"MD5_Unencoded", md5}}));
    }
  }
  facts.facts().Apply(&b);
  return b.Snapshot(false, false, false, false).canonicalSeed;
}

}  // namespace strev::mediaanalyzer
