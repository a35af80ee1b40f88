// Probes of an MP4 track's first samples for facts the container does not hold: AC-3 frame
// statistics, HEVC HDR messages and x265 texts, x264 texts, time code and GOP of AVC.
#include <fmt/format.h>

#include "mediaanalyzer/internal/ac3_text.h"
#include "mediaanalyzer/internal/dolby_vision.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/h264_gop.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_probes.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/matroska_track_elements.h"
#include "mediaanalyzer/internal/mp4_probe.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ps_stream.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {

namespace {

constexpr int kMP4AC3ProbeSamples = 32;
constexpr int kMP4HEVCProbeSamples = 32;
constexpr int kMP4AVCProbeSamples = 128;
constexpr size_t kMP4AVCBufferStart = 1024 * 1024;
constexpr size_t kMP4AC3MinimumFrameBytes = 7;

std::string MP4JoinSlash(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += " / ";
    out += part;
  }
  return out;
}

}  // namespace

Result<MP4AC3Probe> ProbeMP4AC3(MatroskaSource& reader, const MP4Track& track) {
  MP4AC3Probe probe;
  const auto samples = TRY(ReadMP4SampleHead(reader, kMP4AC3ProbeSamples, track));
  const bool eac3 = track.sampleEntryType == "ec-3";
  for (const std::vector<uint8_t>& sample : samples) {
    size_t pos = 0;
    while (sample.size() - pos >= kMP4AC3MinimumFrameBytes) {
      const std::span<const uint8_t> rest = std::span(sample).subspan(pos);
      const AC3FrameParse frame = eac3 ? ParseEAC3FrameWithOptions(rest, true) : ParseAC3Frame(rest);
      if (!frame.ok || frame.length < 1) break;
      MergeFrame(probe.info, frame.info);
      probe.ok = true;
      if (static_cast<uint64_t>(frame.length) >= sample.size() - pos) break;
      pos += static_cast<size_t>(frame.length);
    }
  }
  return probe;
}

Result<HEVCHDRInfo> ProbeMP4HEVC(MatroskaSource& reader, const MP4Track& track) {
  HEVCHDRInfo info = track.hevcSEI;
  if (track.hevcNALLengthSize <= 0) return info;
  const auto done = [&] { return info.hasMastering && info.maxCLL > 0 && info.maxFALL > 0 && info.x265Seen; };
  // The check follows each sample, so facts complete from the configuration still cost one
  // sample, and no more.
  const auto samples = TRY(ReadMP4SampleHead(reader, done() ? 1 : kMP4HEVCProbeSamples, track));
  for (const std::vector<uint8_t>& sample : samples) {
    ParseHEVCSampleHDR(sample, track.hevcNALLengthSize, &info);
    if (done()) break;
  }
  return info;
}

Result<MP4AVCProbe> ProbeMP4AVC(MatroskaSource& reader, const MP4Track& track) {
  MP4AVCProbe probe;
  if (track.avcNALLengthSize < 1) return probe;
  std::vector<uint8_t> buffer;
  buffer.reserve(std::max(kMP4AVCBufferStart, track.avcParameterSets.size()));
  buffer.insert(buffer.end(), track.avcParameterSets.begin(), track.avcParameterSets.end());
  const auto samples = TRY(ReadMP4SampleHead(reader, kMP4AVCProbeSamples, track));
  int x264Found = 0;
  for (const std::vector<uint8_t>& sample : samples) {
    const std::vector<uint8_t> annexB = H264LengthPrefixedToAnnexB(sample, track.avcNALLengthSize);
    if (x264Found < 2) {
      const X264Info x264 = FindLastX264InfoLengthPrefixed(sample, track.avcNALLengthSize);
      if (!x264.empty()) {
        probe.library = x264.library;
        probe.settings = x264.settings;
        ++x264Found;
      }
    }
    if (probe.timeCode.empty()) probe.timeCode = H264TimeCodeFromAnnexB(annexB, track.avcSPS);
    if (buffer.size() >= kMP4SampleBudget) break;
    const size_t room = kMP4SampleBudget - buffer.size();
    buffer.insert(buffer.end(), annexB.begin(), annexB.begin() + static_cast<ptrdiff_t>(std::min(room, annexB.size())));
  }
  if (const std::optional<H264GOP> gop = InferH264GOP(buffer, {})) {
    probe.m = gop->m;
    probe.n = gop->n;
    probe.gop = true;
  }
  return probe;
}

void ApplyMP4HEVCProbe(CanonicalStreamBuilder* builder, const HEVCHDRInfo& info, const MP4Track& track) {
  if (builder == nullptr) return;
  CanonicalStreamBuilder& b = *builder;
  if (const std::string& library = info.x265Library; !library.empty()) {
    std::string normal = library;
    if (library.starts_with("x265 ") && !library.starts_with("x265 - ")) normal = "x265 - " + library.substr(5);
    b.Fill("Encoded_Library", normal, "Writing library", library);
    b.Structured("Encoded_Library_Name", "x265");
    if (const auto [name, version] = SplitEncodedLibrary(normal); !version.empty()) {
      b.Structured("Encoded_Library_Version", version);
    }
    if (!info.x265Settings.empty()) {
      b.Fill("Encoded_Library_Settings", info.x265Settings, "Encoding settings", info.x265Settings);
    }
  }

  if (track.hasDolbyVision) {
    const DolbyVisionConfig& dv = track.dolbyVision;
    std::vector<std::string> formats{"Dolby Vision"};
    std::vector<std::string> compatibilities{DolbyVisionCompatibilityName(dv.compatibilityID)};
    for (const bool more : {track.hevcContainerMastering, info.hasMastering}) {
      if (!more) continue;
      formats.emplace_back("SMPTE ST 2086");
      compatibilities.emplace_back("HDR10");
    }
    const std::string joined = MP4JoinSlash(formats);
    b.Fill("HDR_Format", joined, "HDR format", joined);
    std::vector<std::string> texts{FormatDolbyVisionHDR(dv)};
    for (size_t i = 1; i < formats.size(); ++i) texts.emplace_back("SMPTE ST 2086, Version HDR10, HDR10 compatible");
    b.ReplaceText("HDR format", MP4JoinSlash(texts));
    b.ReplaceText("Codec configuration box", "hvcC+dvvC");
    b.Structured("HDR_Format_Version", fmt::format("{}.{} / ", dv.versionMajor, dv.versionMinor));
    b.Structured("HDR_Format_Profile", fmt::format("{}.{:02d} / ", DolbyVisionProfilePrefix(dv.profile), dv.profile));
    b.Structured("HDR_Format_Level", fmt::format("{:02d} / ", dv.level));
    b.Structured("HDR_Format_Settings", DolbyVisionLayers(dv) + " / ");
    b.Structured("HDR_Format_Compression", "None / ");
    std::vector<std::string> named;
    for (const std::string& c : compatibilities) {
      if (!c.empty()) named.push_back(c);
    }
    if (!named.empty()) b.Structured("HDR_Format_Compatibility", MP4JoinSlash(named));
    b.OverrideStructuredNode("extra", StructuredObjectFromKVs({{"CodecConfigurationBox", "hvcC+dvvC"}}));
  } else if (info.hasMastering) {
    b.Fill("HDR_Format", "SMPTE ST 2086", "HDR format", "SMPTE ST 2086, HDR10 compatible");
    b.Structured("HDR_Format_Compatibility", "HDR10");
  }

  const std::string masteringSource = track.hevcContainerMastering ? "Container / Stream" : "Stream";
  if (!info.masteringPrimaries.empty()) {
    b.Fill("MasteringDisplay_ColorPrimaries", info.masteringPrimaries, "Mastering display color primaries",
           info.masteringPrimaries);
    b.Structured("MasteringDisplay_ColorPrimaries_Source", masteringSource);
  }
  if (info.hasMastering && info.masteringLuminanceMin >= 0 && info.masteringLuminanceMax > 0) {
    const std::string luminance = FormatMasteringLuminance(info.masteringLuminanceMin, info.masteringLuminanceMax);
    b.Fill("MasteringDisplay_Luminance", luminance, "Mastering display luminance", luminance);
    b.Structured("MasteringDisplay_Luminance_Source", masteringSource);
    b.Structured("MasteringDisplay_Luminance_Min", FormatHDRLuminance(info.masteringLuminanceMin));
    b.Structured("MasteringDisplay_Luminance_Max", FormatHDRLuminanceMaximum(info.masteringLuminanceMax));
  }
  const std::string lightSource = track.hevcContainerCLL || track.hasDolbyVision ? "Container" : "Stream";
  if (info.maxCLL != 0) {
    b.Fill("MaxCLL", std::to_string(info.maxCLL), "Maximum Content Light Level", fmt::format("{} cd/m2", info.maxCLL));
    b.Structured("MaxCLL_Source", lightSource);
  }
  if (info.maxFALL != 0) {
    b.Fill("MaxFALL", std::to_string(info.maxFALL), "Maximum Frame-Average Light Level",
           fmt::format("{} cd/m2", info.maxFALL));
    b.Structured("MaxFALL_Source", lightSource);
  }
  if (track.hevcContainerCLL && info.maxCLL == 0) b.Structured("MaxCLL_Source", "Container");
  if (track.hevcContainerCLL && info.maxFALL == 0) b.Structured("MaxFALL_Source", "Container");
}

StructuredNode ApplyMP4AC3Probe(CanonicalStreamBuilder* builder, MP4StructuredFacts* facts, std::string_view format,
                                const AC3Info& info) {
  if (builder == nullptr || facts == nullptr) return StructuredObjectFromKVs({});
  CanonicalStreamBuilder& b = *builder;
  if (info.channels != 0) {
    const std::string channels = std::to_string(info.channels);
    b.Fill("Channels", channels, "Channel(s)", FormatChannels(info.channels));
    facts->Set("Channels", channels);
  }
  if (!info.layout.empty()) {
    const std::string layout = info.channels == 1 ? "M" : info.layout;
    b.Fill("ChannelLayout", layout, "Channel layout", layout);
    facts->Set("ChannelLayout", layout);
  }
  if (info.sampleRate > 0) {
    const std::string rate = std::to_string(TruncateToInt64(info.sampleRate));
    b.Fill("SamplingRate", rate, "Sampling rate", FormatSampleRate(info.sampleRate));
    facts->Set("SamplingRate", rate);
  }
  if (info.frameRate > 0) {
    const std::string rate = FormatJSONFloat(info.frameRate);
    b.Fill("FrameRate", rate, "Frame rate", info.spf >= 1 ? FormatAudioFrameRate(info.spf, info.frameRate) : "");
    facts->Set("FrameRate", rate);
  }
  if (info.spf > 0) {
    b.Structured("SamplesPerFrame", std::to_string(info.spf));
    facts->Set("SamplesPerFrame", std::to_string(info.spf));
  }
  const std::string commercial = format == "E-AC-3" ? "Dolby Digital Plus" : "Dolby Digital";
  b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
  b.Structured("Format_Settings_Endianness", "Big");
  facts->Set("Format_Settings_Endianness", "Big");
  if (info.bsmod >= 0 && info.bsmod <= 7) {
    const std::string kind = AC3ServiceKindCode(info.bsmod);
    facts->Set("ServiceKind", kind);
    b.Structured("ServiceKind", kind);
  }
  ApplyAVIAC3Text(builder, info);
  MatroskaAudioProbe probe;
  probe.format = std::string(format);
  return StructuredObjectFromKVs(MatroskaAC3CanonicalExtraFields(probe, false, "", info));
}

}  // namespace strev::mediaanalyzer
