#include "mediaanalyzer/internal/mpeg_ts_canonical.h"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <utility>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/field_stream_builder.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/legacy_report_adapter.h"
#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/mpeg_ts_audio.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/ts_stream.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_canonical_detail {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<std::string_view, 8> kDurationKeys = {
    "Duration",           "Duration_End",         "Duration_Start",         "Source_Duration",
    "Duration_Start2End", "Duration_End_Command", "Duration_Start_Command", "Source_Duration_LastFrame"};

constexpr Pair kLabelToKey[] = {
    {"Format", "Format"},
    {"Codec ID", "CodecID"},
    {"Language", "Language"},
    {"Standard", "Standard"},
    {"Scan type", "ScanType"},
    {"Scan order", "ScanOrder"},
    {"Color space", "ColorSpace"},
    {"Format tier", "Format_Tier"},
    {"Muxing mode", "MuxingMode"},
    {"Service name", "ServiceName"},
    {"Service type", "ServiceType"},
    {"Format level", "Format_Level"},
    {"Service kind", "ServiceKind"},
    {"Bit rate mode", "BitRate_Mode"},
    {"Channel layout", "ChannelLayout"},
    {"Format profile", "Format_Profile"},
    {"Format version", "Format_Version"},
    {"Commercial name", "Format_Commercial_IfAny"},
    {"Writing library", "Encoded_Library"},
    {"Service provider", "ServiceProvider"},
    {"Time code source", "TimeCode_Source"},
    {"Compression mode", "Compression_Mode"},
    {"GOP, Open/Closed", "Gop_OpenClosed"},
    {"Encoding settings", "Encoded_Library_Settings"},
    {"Chroma subsampling", "ChromaSubsampling"},
    {"Format settings, GOP", "Format_Settings_GOP"},
    {"Format settings, BVOP", "Format_Settings_BVOP"},
    {"Format settings, CABAC", "Format_Settings_CABAC"},
    {"Muxing mode, more info", "MuxingMode_MoreInfo"},
    {"Format settings, Matrix", "Format_Settings_Matrix"},
    {"Time code of first frame", "TimeCode_FirstFrame"},
    {"Chroma subsampling position", "ChromaSubsampling_Position"},
    {"GOP, Open/Closed of first frame", "Gop_OpenClosed_FirstFrame"},
    {"Format settings, Picture structure", "Format_Settings_PictureStructure"},
};

constexpr Pair kKeyToLabel[] = {
    {"ID", "ID"},
    {"Title", "Title"},
    {"Width", "Width"},
    {"Height", "Height"},
    {"Format", "Format"},
    {"MenuID", "Menu ID"},
    {"BitRate", "Bit rate"},
    {"CodecID", "Codec ID"},
    {"Language", "Language"},
    {"ScanType", "Scan type"},
    {"Standard", "Standard"},
    {"BitDepth", "Bit depth"},
    {"Channels", "Channel(s)"},
    {"Duration", "Duration"},
    {"FrameRate", "Frame rate"},
    {"LawRating", "Law rating"},
    {"ScanOrder", "Scan order"},
    {"ColorSpace", "Color space"},
    {"MuxingMode", "Muxing mode"},
    {"StreamSize", "Stream size"},
    {"Format_Tier", "Format tier"},
    {"ServiceType", "Service type"},
    {"ServiceKind", "Service kind"},
    {"ServiceName", "Service name"},
    {"Format_Level", "Format level"},
    {"SamplingRate", "Sampling rate"},
    {"BitRate_Mode", "Bit rate mode"},
    {"Duration_End", "End time"},
    {"ChannelLayout", "Channel layout"},
    {"Format_Profile", "Format profile"},
    {"Format_Version", "Format version"},
    {"Duration_Start", "Start time"},
    {"Gop_OpenClosed", "GOP, Open/Closed"},
    {"Encoded_Library", "Writing library"},
    {"ServiceProvider", "Service provider"},
    {"TimeCode_Source", "Time code source"},
    {"BitRate_Maximum", "Maximum bit rate"},
    {"BitRate_Nominal", "Nominal bit rate"},
    {"Compression_Mode", "Compression mode"},
    {"ChromaSubsampling", "Chroma subsampling"},
    {"FirstDisplay_Type", "Type of the first event"},
    {"DisplayAspectRatio", "Display aspect ratio"},
    {"Duration_Start2End", "Duration of the visible content"},
    {"Format_Settings_GOP", "Format settings, GOP"},
    {"MuxingMode_MoreInfo", "Muxing mode, more info"},
    {"TimeCode_FirstFrame", "Time code of first frame"},
    {"Format_Settings_BVOP", "Format settings, BVOP"},
    {"Format_Settings_CABAC", "Format settings, CABAC"},
    {"Format_Settings_Matrix", "Format settings, Matrix"},
    {"Format_Commercial_IfAny", "Commercial name"},
    {"Encoded_Library_Settings", "Encoding settings"},
    {"FirstDisplay_Delay_Frames", "Count of frames before first event"},
    {"Format_Settings_RefFrames", "Format settings, Reference frames"},
    {"Gop_OpenClosed_FirstFrame", "GOP, Open/Closed of first frame"},
    {"ChromaSubsampling_Position", "Chroma subsampling position"},
    {"Format_Settings_PictureStructure", "Format settings, Picture structure"},
};

std::string_view KeyOfLabel(std::string_view label) {
  for (const auto& [l, k] : kLabelToKey) {
    if (l == label) return k;
  }
  return {};
}

// Adds a fact only when none of that name has a value yet: earlier sources win.
void SetIfMissing(CanonicalStructuredFacts& f, std::string_view name, std::string_view value) {
  if (name.empty() || value.empty() || !f.Canonical(name).empty()) return;
  f.SetCanonical(name, value);
}

std::string Dec(int64_t v) { return std::to_string(v); }

const char* HEVCProfileName(int profile) {
  switch (profile) {
    case 1: return "Main";
    case 2: return "Main 10";
    case 3: return "Main Still";
    case 4: return "Range Extensions";
    case 5: return "High Throughput";
    default: return nullptr;
  }
}

bool IsMLP(const TSStream& s, bool bdav) { return bdav && (s.hasTrueHD || s.streamType == 0x83); }

void IdentityFacts(CanonicalStructuredFacts& f, const TSStream& s, bool bdav) {
  std::string format = s.format;
  if (IsMLP(s, bdav)) {
    format = "MLP FBA";
  } else if (s.kind == "Audio" && s.format == "E-AC-3" && AC3HasJOCInfo(s.ac3Info)) {
    format = "E-AC-3 JOC";
  } else if (s.kind == "Audio" && !s.audioProfile.empty()) {
    SetIfMissing(f, "Format_AdditionalFeatures", s.audioProfile);
    format = "AAC";
  }
  SetIfMissing(f, "Format", format);
  if (s.kind == "Audio" && !s.audioProfile.empty() && s.audioMPEGVersion > 0) {
    SetIfMissing(f, "Format_Version", Dec(s.audioMPEGVersion));
  }
  if (s.kind == "Video" && s.hasMPEG2Info) {
    const std::string& v = s.mpeg2Info.Version;
    if (v.size() >= 8 && v.starts_with("Version ")) SetIfMissing(f, "Format_Version", v.substr(8));
    const auto [profile, level] = SplitMPEGTSProfileLevel(s.mpeg2Info.Profile);
    SetIfMissing(f, "Format_Profile", profile);
    SetIfMissing(f, "Format_Level", level);
  }
  if (s.streamType != 0) {
    std::string id = Dec(s.streamType);
    if (s.kind == "Audio") {
      if (s.format == "DTS") id = bdav && s.dtsHD ? "134" : "130";
      if (s.audioObject > 0) {
        id += "-" + Dec(s.audioObject);
      } else if (s.streamType == 0x11) {
        id += "-2";
      }
    }
    SetIfMissing(f, "CodecID", id);
  }
}

void VideoFacts(CanonicalStructuredFacts& f, const TSStream& s) {
  if (s.videoFrameRate > 0) {
    SetIfMissing(f, "FrameRate", fmt::format("{:.3f}", s.videoFrameRate));
    const FrameRateRatio r = RationalizeFrameRate(s.videoFrameRate);
    if (r.Numerator > 0 && r.Denominator > 0) {
      SetIfMissing(f, "FrameRate_Num", Dec(r.Numerator));
      SetIfMissing(f, "FrameRate_Den", Dec(r.Denominator));
    }
  }
  if (s.hasH264SPS) {
    const H264SPSInfo& sps = s.h264SPS;
    if (const std::string p = MapAVCProfile(sps.ProfileID); !p.empty()) {
      const bool progressive = p == "High" && (sps.ConstraintFlags & 0x08) != 0;
      SetIfMissing(f, "Format_Profile", progressive ? std::string("Progressive High") : p);
    }
    std::string level = FormatAVCLevel(sps.LevelID);
    if (level.starts_with("L")) level.erase(0, 1);
    SetIfMissing(f, "Format_Level", level);
    if (sps.RefFrames > 0) SetIfMissing(f, "Format_Settings_RefFrames", Dec(sps.RefFrames));
    if (sps.BitDepth > 0) SetIfMissing(f, "BitDepth", Dec(sps.BitDepth));
    if (!sps.ChromaFormat.empty()) {
      SetIfMissing(f, "ColorSpace", "YUV");
      SetIfMissing(f, "ChromaSubsampling", sps.ChromaFormat);
    }
  }
  if (s.hasHEVCSPS) {
    const H264SPSInfo& sps = s.hevcSPS;
    if (const char* p = HEVCProfileName(sps.ProfileID)) SetIfMissing(f, "Format_Profile", p);
    SetIfMissing(f, "Format_Level", HEVCLevelName(sps.LevelID));
    SetIfMissing(f, "Format_Tier", sps.HEVCTier);
    if (sps.BitDepth > 0) SetIfMissing(f, "BitDepth", Dec(sps.BitDepth));
    if (!sps.ChromaFormat.empty()) {
      SetIfMissing(f, "ColorSpace", "YUV");
      SetIfMissing(f, "ChromaSubsampling", sps.ChromaFormat);
    }
  }
  if (s.hasMPEG2Info) {
    const MPEG2VideoInfo& m = s.mpeg2Info;
    if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
      SetIfMissing(f, "FrameRate", fmt::format("{:.3f}", static_cast<double>(m.FrameRateNumer) / m.FrameRateDenom));
      SetIfMissing(f, "FrameRate_Num", Dec(m.FrameRateNumer));
      SetIfMissing(f, "FrameRate_Den", Dec(m.FrameRateDenom));
    }
    if (m.BitDepth.size() > 4 && m.BitDepth.ends_with(" bits")) {
      SetIfMissing(f, "BitDepth", m.BitDepth.substr(0, m.BitDepth.size() - 5));
    }
    SetIfMissing(f, "ColorSpace", m.ColorSpace);
    SetIfMissing(f, "ChromaSubsampling", m.ChromaSubsampling);
    SetIfMissing(f, "ScanType", m.ScanType);
    SetIfMissing(f, "ScanOrder", m.ScanOrder);
  }
  if (s.vc1Parsed) SetIfMissing(f, "BitDepth", "8");
  if (!s.encoding.empty() && s.format != "HEVC") {
    if (const auto rate = FindX264Bitrate(s.encoding)) {
      SetIfMissing(f, "BitRate_Nominal", Dec(static_cast<int64_t>(RoundHalfAwayFromZero(*rate))));
    }
  }
}

// Channels from the stream's own count: a TrueHD channel map when one was parsed; never a
// count the stream did not show (a Blu-ray TrueHD or DTS stream keeps what was counted).
uint64_t TSAudioChannels(const TSStream& s, bool bdav) {
  static constexpr int kMapChannels[13] = {2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1};
  uint64_t ch = s.audioChannels;
  if (IsMLP(s, bdav) && s.hasTrueHDInfo && (s.trueHDInfo.channelMap & 0x1FFF) != 0) {
    ch = 0;
    for (int bit = 0; bit < 13; ++bit) {
      if (s.trueHDInfo.channelMap & (1u << bit)) ch += static_cast<uint64_t>(kMapChannels[bit]);
    }
  }
  return ch;
}

void AudioFacts(CanonicalStructuredFacts& f, const TSStream& s, bool bdav) {
  const uint64_t ch = TSAudioChannels(s, bdav);
  if (ch != 0) {
    SetIfMissing(f, "Channels", Dec(static_cast<int64_t>(ch)));
    if (!f.Canonical("ChannelLayout").empty()) SetIfMissing(f, "ChannelPositions", ChannelPositionsFromCount(Dec(static_cast<int64_t>(ch))));
  }
  double rate = s.audioRate;
  int spf = s.audioSpf;
  if (s.hasAC3) {
    if (rate == 0) rate = s.ac3Info.sampleRate;
    if (spf == 0) spf = s.ac3Info.spf;
  }
  if (rate > 0) SetIfMissing(f, "SamplingRate", Dec(static_cast<int64_t>(RoundHalfAwayFromZero(rate))));
  if (spf > 0) {
    SetIfMissing(f, "SamplesPerFrame", Dec(spf));
    if (rate > 0) SetIfMissing(f, "FrameRate", fmt::format("{:.3f}", rate / spf));
  }
  if (s.audioBitRateKbps > 0) SetIfMissing(f, "BitRate", Dec(s.audioBitRateKbps * 1000));
  if (s.audioBitDepth > 0) SetIfMissing(f, "BitDepth", Dec(s.audioBitDepth));
  const std::string format = f.Canonical("Format");
  if (format.starts_with("AAC") && rate > 0) {
    const std::string ms = f.Canonical("Duration");
    if (const auto d = ParseFloatValue(ms); d && *d > 0) {
      SetIfMissing(f, "SamplingCount", Dec(static_cast<int64_t>(RoundHalfAwayFromZero(*d / 1000.0 * rate))));
    }
  }
}

void CopyFieldFacts(CanonicalStructuredFacts& f, const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (field.Name == "Writing library") {
      const std::string lib = CanonicalEncodedLibrary(field.Value);
      const auto [name, version] = SplitEncodedLibrary(lib);
      if (!name.empty()) {
        SetIfMissing(f, "Encoded_Library_Name", name);
        SetIfMissing(f, "Encoded_Library_Version", version);
        SetIfMissing(f, "Encoded_Library", lib);
      }
      continue;
    }
    SetIfMissing(f, KeyOfLabel(field.Name), field.Value);
  }
}

CanonicalStructuredFacts FactSet(const TSStream* s, const std::vector<Field>& fields,
                                 const MPEGTSStructuredFacts& given, bool bdav) {
  CanonicalStructuredFacts f;
  for (const CanonicalStructuredFact& fact : given.facts().values()) f.Set(fact.name, fact.canonical, fact.projection);
  if (s == nullptr) {
    CopyFieldFacts(f, fields);
    return f;
  }
  IdentityFacts(f, *s, bdav);
  if (s->width != 0) SetIfMissing(f, "Width", Dec(static_cast<int64_t>(s->width)));
  if (s->height != 0) SetIfMissing(f, "Height", Dec(static_cast<int64_t>(s->height)));
  if (s->width != 0 && s->height != 0) {
    double dar = static_cast<double>(s->width) / static_cast<double>(s->height);
    if (s->format == "MPEG Video" && s->hasMPEG2Info && !s->mpeg2Info.AspectRatio.empty()) {
      if (const auto r = ParseRatioFloat(s->mpeg2Info.AspectRatio); r && *r > 0) dar = *r;
    }
    SetIfMissing(f, "DisplayAspectRatio", fmt::format("{:.3f}", dar));
  }
  if (s->kind == "Video") VideoFacts(f, *s);
  if (s->kind == "Audio") AudioFacts(f, *s, bdav);
  CopyFieldFacts(f, fields);
  if (s->kind == "Audio" && !f.Canonical("ChannelLayout").empty() && f.Canonical("ChannelPositions").empty()) {
    SetIfMissing(f, "ChannelPositions", ChannelPositionsFromCount(f.Canonical("Channels")));
  }
  return f;
}

}  // namespace mpeg_ts_canonical_detail

int DecimalFractionDigits(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return 0;
  return static_cast<int>(text.size() - dot - 1);
}

std::string CanonicalEncodedLibrary(std::string_view text) {
  for (std::string_view name : {std::string_view("x264"), std::string_view("x265")}) {
    const std::string plain = std::string(name) + " ";
    const std::string dashed = std::string(name) + " - ";
    if (text.starts_with(plain) && !text.starts_with(dashed)) return dashed + std::string(text.substr(5));
  }
  return std::string(text);
}

std::string CanonicalMPEGTSStructuredValue(std::string_view name, std::string_view value) {
  for (std::string_view key : mpeg_ts_canonical_detail::kDurationKeys) {
    if (key != name) continue;
    if (auto ms = DecimalSecondsToMilliseconds(value)) return *ms;
    break;
  }
  return std::string(value);
}

void MPEGTSStructuredFacts::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  const std::string canonical = CanonicalMPEGTSStructuredValue(name, value);
  if (canonical.empty()) return;
  facts_.Set(name, canonical, value);
}

std::string_view MPEGTSStructuredTextLabel(std::string_view key) {
  for (const auto& [k, l] : mpeg_ts_canonical_detail::kKeyToLabel) {
    if (k == key) return l;
  }
  return {};
}

std::pair<std::string, std::string> SplitMPEGTSProfileLevel(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {std::string(text), ""};
  std::string_view level = text.substr(at + 1);
  if (level.starts_with("L")) level.remove_prefix(1);
  return {std::string(text.substr(0, at)), std::string(level)};
}

Stream BuildCanonicalMPEGTSStream(std::string_view kind, const TSStream* stream, const std::vector<Field>& fields,
                                  const MPEGTSStructuredFacts& facts, const std::optional<StructuredNode>& extra,
                                  bool bdav) {
  CanonicalStreamBuilder b = CanonicalStreamBuilder::New(kind);
  const CanonicalStructuredFacts set = mpeg_ts_canonical_detail::FactSet(stream, fields, facts, bdav);
  for (const CanonicalStructuredFact& fact : set.Ordered(kind)) {
    const std::string_view label = MPEGTSStructuredTextLabel(fact.name);
    std::string_view value;
    for (const Field& field : fields) {
      if (field.Name == label) {
        value = field.Value;
        break;
      }
    }
    if (!label.empty() && !value.empty()) {
      b.Fill(fact.name, fact.canonical, label, value);
    } else {
      b.DirectStructured(fact.name, fact.canonical);
    }
    const StructuredSpecLookup spec = StructuredFieldSpec(kind, fact.name);
    const int digits = DecimalFractionDigits(fact.projection);
    if (spec.Known && spec.Spec.Measure == FieldMeasure::kDuration && digits > 3) {
      b.SetStructuredDecimals(fact.name, static_cast<uint8_t>(digits));
    }
  }
  if (extra) b.StructuredNode("extra", *extra);
  if (StoredStream* s = b.stream()) {
    for (const Field& field : fields) {
      if (field.Value.empty()) continue;
      bool shown = false;
      for (const FieldEntry& e : s->Fields) {
        if (e.Options.ShowText && e.Label() == field.Name && e.Value == field.Value) {
          shown = true;
          break;
        }
      }
      if (!shown) b.Text(field.Name, field.Value);
    }
  }
  return b.Snapshot(false, false, false, false);
}

void ReplaceMPEGTSCanonicalSnapshotField(Stream* target, std::string_view name, std::string_view canonical,
                                         std::string_view label, std::string_view display) {
  if (target == nullptr || name.empty() || canonical.empty()) return;
  ReplaceCanonicalSeedFill(target, name, canonical, label, display);
  RefreshCanonicalCompatibilitySnapshot(target);
}

}  // namespace strev::mediaanalyzer
