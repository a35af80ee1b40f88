#include "mediaanalyzer/internal/raw_text_values.h"

#include <cmath>
#include <vector>

#include "base/strings.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/raw_text_formatters.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {

namespace {

bool ValuesContains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string ValuesReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string_view WithoutSuffix(std::string_view text, std::string_view suffix) {
  if (HasSuffix(text, suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::string IDRule(std::string_view kind, std::string_view value, const RawTextValues& values) {
  if (kind == kKindGeneral && values.Get("Format") == "BDAV") return "0 (0x0)";
  const std::string_view format = values.Get("Format");
  if (values.Get("CodecID").empty() && values.Get("StreamOrder").empty() &&
      (format == "Opus" || format == "Theora" || format == "Vorbis")) {
    if (std::optional<uint64_t> n = ParseUint(values.Get("ID")); n && !values.Get("ID").starts_with('+')) {
      return FormatID(*n);
    }
  }
  return std::string(value);
}

std::string MediumIDRule(std::string_view value, const RawTextValues& values) {
  const std::vector<std::string_view> parts = Split(values.Get("OriginalSourceMedium_ID"), "-");
  std::string out;
  for (std::string_view part : parts) {
    const std::optional<uint64_t> n = ParseUint(part);
    if (!n || part.starts_with('+')) return std::string(value);
    out += FormatID(*n);
  }
  return out;
}

std::string FormatNameRule(std::string_view value, const RawTextValues& values) {
  std::string base(values.Get("Format").empty() ? value : values.Get("Format"));
  if (base.empty()) return {};
  std::string features(values.Get("Format_AdditionalFeatures"));
  if (values.Get("CodecID") == "A_EAC3") return ValuesContains(features, "JOC") ? "E-AC-3 JOC" : "E-AC-3";
  if (base == "AC-3 Dep" || (base == "AC-3" && ValuesContains(features, "Dep"))) {
    features = std::string(TrimSpace(ValuesReplaceAll(features, "Dep", "")));
    base = "E-AC-3";
  }
  if (!features.empty() && !ValuesContains(base, features)) return base + " " + features;
  return base;
}

std::string PixelRule(std::string_view value) {
  std::string_view v = WithoutSuffix(value, " pixels");
  v = WithoutSuffix(v, " pixel");
  std::string out;
  for (const char c : v) {
    if (c != ' ') out += c;
  }
  return out + " pixel";
}

std::string BitRateRule(std::string_view kind, std::string_view label, std::string_view value,
                        const RawTextValues& values) {
  const std::string_view key = WithoutSuffix(label, "/String");
  const std::string_view rate = values.Get(key);
  if (label == "BitRate/String" && kind == kKindVideo) {
    if (std::optional<double> target = RawTextX264TargetBitRate(values)) {
      return FormatRawTextBitRate(std::to_string(TruncateToInt64(RoundHalfAwayFromZero(*target))));
    }
  }
  if (label != "OverallBitRate/String") {
    if (kind == kKindAudio && values.Get("Format") == "PCM") {
      if (std::string pcm = FormatRawTextPCMBitRate(rate); !pcm.empty()) return pcm;
    }
    if (std::string derived = FormatRawTextDerivedBitRate(rate); !derived.empty()) return derived;
  }
  if (kind == kKindAudio || kind == kKindText) {
    if (std::string formatted = FormatRawTextBitRate(rate); !formatted.empty()) return formatted;
  }
  std::string units;
  for (size_t i = 0; i < value.size();) {
    const std::string_view rest = value.substr(i);
    if (HasPrefix(rest, " Mb/s")) {
      units += " Mbps";
      i += 5;
    } else if (HasPrefix(rest, " kb/s")) {
      units += " Kbps";
      i += 5;
    } else if (HasPrefix(rest, " b/s")) {
      units += " bps";
      i += 4;
    } else {
      units += value[i++];
    }
  }
  if (std::string stripped = StripRawTextDigitGrouping(units); !stripped.empty()) return stripped;
  return FormatRawTextBitRate(rate);
}

std::string ModeRule(std::string_view label, std::string_view value, const RawTextValues& values,
                     std::string_view constant, std::string_view variable) {
  const std::string_view stored = values.Get(WithoutSuffix(label, "/String"));
  const std::string_view base = stored.empty() ? value : stored;
  if (base == "CBR" || base == "Constant") return std::string(constant);
  if (base == "VBR" || base == "Variable") return std::string(variable);
  return std::string(base);
}

std::string FrameRateRule(std::string_view kind, std::string_view label, std::string_view value,
                          const RawTextValues& values) {
  const std::string_view format = values.Get("Format");
  if (label == "FrameRate/String" && (format == "Ogg" || format == "Theora")) {
    if (std::optional<double> f = ParseFloat(values.Get("FrameRate"))) return FormatFixed(*f, 3) + " fps";
  }
  std::string_view s = WithoutSuffix(value, " fps");
  s = TrimSpace(WithoutSuffix(s, " FPS"));
  if (label == "FrameRate_Original/String" && RawTextAVIVisual(values)) {
    if (s == "23.976") return "23.976 (23976/1000) fps";
    return std::string(s) + " fps";
  }
  const std::string v = ValuesReplaceAll(value, " FPS", " fps");
  if (ValuesContains(v, " SPF)")) {
    const size_t space = v.find(' ');
    if (std::optional<double> n = ParseFloat(std::string_view(v).substr(0, space))) {
      return FormatFixed(*n, 3) + " " + v.substr(space + 1);
    }
  }
  if (label == "FrameRate/String" && kind != kKindAudio) {
    const std::string_view num = values.Get("FrameRate_Num");
    const std::string_view den = values.Get("FrameRate_Den");
    const std::string_view rate = values.Get("FrameRate");
    const bool ratio = !num.empty() && !den.empty() && den != "1" &&
                       (kind == kKindText || format == "MPEG-4 Visual" ||
                        (kind == kKindVideo && format == "AVC" && num == "30000" && den == "1001") ||
                        (num == "23976" && den == "1000"));
    if (ratio) return std::string(rate) + " (" + std::string(num) + "/" + std::string(den) + ") fps";
    if ((den.empty() || den == "1") && !rate.empty()) return std::string(rate) + " fps";
  }
  if (label == "FrameRate/String" && kind == kKindAudio) {
    const std::optional<double> f = ParseFloat(values.Get("FrameRate"));
    const std::optional<double> sampling = ParseFloat(values.Get("SamplingRate"));
    if (!f || !sampling) return v;
    if (*f > 0) {
      const double spf = RoundHalfAwayFromZero(*sampling / *f);
      if (spf > 0) return FormatFixed(*f, 3) + " fps (" + FormatFixed(spf, 0) + " SPF)";
    }
  }
  return v;
}

std::string AspectRatioRule(std::string_view value, const RawTextValues& values) {
  const std::string_view dar = values.Get("DisplayAspectRatio");
  if (values.Get("Format") == "Theora") return FormatRawTextAspectRatio(dar);
  if (!dar.empty() && RawTextAVIVisual(values)) return FormatRawTextAVIAspectRatio(dar);
  if (!dar.empty()) {
    const std::string id = ToLower(values.Get("CodecID"));
    if (id == "avc1" || id == "avc3" || id == "hvc1" || id == "hev1" || id == "mp4v" || id == "vp09") {
      if (std::string named = FormatRawTextAspectRatio(dar); named != dar) return named;
    }
  }
  return std::string(value);
}

std::string StreamSizeRule(std::string_view kind, std::string_view value, const RawTextValues& values,
                           int64_t file_size) {
  const std::string_view elements = values.Get("ElementCount");
  const std::optional<int64_t> n = ParseInt(values.Get("StreamSize"));
  if (!n || *n < 0 || values.Get("StreamSize").starts_with('+')) return FormatRawTextByteUnits(kind, value, elements);
  if (kind == kKindText && *n == 0) return "0.00 Byte (0%)";
  return FormatRawTextByteUnits(kind, FormatStreamSize(*n, file_size), elements);
}

std::string BitsPerPixelRule(std::string_view kind, std::string_view value, const RawTextValues& values) {
  if (kind != kKindVideo) return std::string(value);
  const std::string_view stored = values.Get("BitRate").empty() ? values.Get("BitRate_Nominal") : values.Get("BitRate");
  double rate = ParseFloat(stored).value_or(0);
  if (std::optional<double> target = RawTextX264TargetBitRate(values)) rate = *target;
  const uint64_t width = ParseUint(values.Get("Width")).value_or(0);
  const uint64_t height = ParseUint(values.Get("Height")).value_or(0);
  const double frame_rate = ParseFloat(values.Get("FrameRate")).value_or(0);
  if (std::string bpp = FormatBitsPerPixelFrame(width, height, rate, frame_rate); !bpp.empty()) return bpp;
  return std::string(value);
}

std::string ChannelLayoutRule(std::string_view kind, std::string_view value, const RawTextValues& values) {
  std::string layout(values.Get("ChannelLayout").empty() ? value : values.Get("ChannelLayout"));
  if (kind == kKindAudio && values.Get("Format") == "Opus" && !values.Get("ChannelLayout").empty() &&
      HasPrefix(layout, "C L R ")) {
    layout = "L R C " + layout.substr(6);
  }
  return layout;
}

}  // namespace

std::optional<double> RawTextX264TargetBitRate(const RawTextValues& values) {
  if (values.Get("Format") != "AVC") return std::nullopt;
  const std::string id = ToLower(values.Get("CodecID"));
  if (!HasPrefix(id, "avc1") && !HasPrefix(id, "avc3")) return std::nullopt;
  const std::optional<double> target = FindX264Bitrate(values.Get("Encoded_Library_Settings"));
  if (!target || !(*target > 0)) return std::nullopt;
  const std::optional<double> measured = ParseFloat(values.Get("BitRate"));
  if (!measured || !(*measured > 0)) return std::nullopt;
  if (!(std::fabs(*measured - *target) / *target < 0.05)) return std::nullopt;
  return target;
}

std::string RawTextFormatInfo(std::string_view kind, const RawTextValues& values) {
  const std::string_view format = values.Get("Format");
  const std::string_view id = values.Get("CodecID");
  const std::string_view features = values.Get("Format_AdditionalFeatures");
  if (kind == kKindGeneral) return format == "BDAV" ? "Blu-ray Video" : "";
  if (kind == kKindImage) return format == "PNG" ? "Portable Network Graphic" : "";
  if (kind != kKindAudio) return {};
  if (format == "AAC" && ValuesContains(features, "LC SBR")) {
    return "Advanced Audio Codec Low Complexity with Spectral Band Replication";
  }
  if (format == "AAC" && ValuesContains(features, "LC")) return "Advanced Audio Codec Low Complexity";
  if (id == "A_EAC3" && ValuesContains(features, "JOC")) return "Enhanced AC-3 with Joint Object Coding";
  if (id == "A_EAC3") return "Enhanced AC-3";
  if (format == "E-AC-3" || format == "AC-3 Dep" || (format == "AC-3" && ValuesContains(features, "Dep"))) {
    return "Enhanced AC-3";
  }
  if (format == "AC-3") return "Audio Coding 3";
  if ((format == "MLP FBA" || format == "TrueHD") && ValuesContains(features, "16-ch")) {
    return "Meridian Lossless Packing FBA with 16-channel presentation";
  }
  if (format == "MLP FBA" || format == "TrueHD") return "Meridian Lossless Packing FBA";
  return {};
}

std::string RawTextValue(std::string_view kind, std::string_view label, std::string_view value,
                         const RawTextValues& values, int64_t file_size) {
  auto non_empty_or = [&](std::string_view computed) {
    return computed.empty() ? std::string(value) : std::string(computed);
  };
  if (label == "Title") return kind == kKindAudio && value == "Audio" ? "Audio Stream" : std::string(value);
  if (label == "CodecID" || label == "Standard" || label == "ScanType/String" ||
      label == "Format_Settings_BVOP/String" || label == "Format_Settings_Matrix/String") {
    return non_empty_or(values.Get(WithoutSuffix(label, "/String")));
  }
  if (label == "ID/String") return IDRule(kind, value, values);
  if (label == "OriginalSourceMedium_ID/String") return MediumIDRule(value, values);
  if (label == "Format/Info") return non_empty_or(RawTextFormatInfo(kind, values));
  if (label == "Format/String") return FormatNameRule(value, values);
  if (label == "Format_Version") {
    if (value.empty() || HasPrefix(value, "Version ")) return std::string(value);
    return "Version " + std::string(value);
  }
  if (label == "Format_Profile") return FormatRawTextProfile(kind, values, value);
  if (label == "Format_Settings") return non_empty_or(FormatRawTextSettings(values));
  if (label == "Format_Settings_GMC/String") {
    const std::string_view gmc = values.Get("Format_Settings_GMC");
    return gmc.empty() ? std::string(value) : std::string(gmc) + " warppoint";
  }
  if (label == "Format_Settings_RefFrames/String") return ValuesReplaceAll(value, " frames", " frame");
  if (label == "Width/String" || label == "Height/String") return PixelRule(value);
  if (label == "BitRate/String" || label == "OverallBitRate/String" || label == "BitRate_Maximum/String" ||
      label == "BitRate_Minimum/String" || label == "BitRate_Nominal/String") {
    return BitRateRule(kind, label, value, values);
  }
  if (label == "BitRate_Mode/String" || label == "OverallBitRate_Mode/String") {
    return ModeRule(label, value, values, "CBR", "VBR");
  }
  if (label == "FrameRate_Mode/String") return ModeRule(label, value, values, "CFR", "VFR");
  if (label == "FrameRate/String" || label == "FrameRate_Original/String") {
    return FrameRateRule(kind, label, value, values);
  }
  if (label == "DisplayAspectRatio/String") return AspectRatioRule(value, values);
  if (label == "Duration/String" || label == "Duration_Start/String" || label == "Duration_End/String" ||
      label == "Duration_Start2End/String" || label == "Source_Duration/String") {
    if (std::optional<double> ms = ParseFloat(values.Get(WithoutSuffix(label, "/String")))) {
      return FormatRawTextDuration(*ms);
    }
    return std::string(value);
  }
  if (label == "FileSize/String" || label == "Source_StreamSize/String") {
    return FormatRawTextByteUnits(kind, value, values.Get("ElementCount"));
  }
  if (label == "StreamSize/String") return StreamSizeRule(kind, value, values, file_size);
  if (label == "Bits-(Pixel*Frame)") return BitsPerPixelRule(kind, value, values);
  if (label == "ChannelLayout") return ChannelLayoutRule(kind, value, values);
  if (label == "Channel(s)/String" || label == "Channel(s)_Original/String") {
    return ValuesReplaceAll(value, " channels", " channel");
  }
  if (label == "BedChannelCount") {
    const std::string_view count = values.Get("BedChannelCount");
    return count.empty() ? std::string(value) : std::string(count) + " channel";
  }
  if (label == "BitDepth/String" || label == "BitDepth_Detected/String") return ValuesReplaceAll(value, " bits", " bit");
  if (label == "SamplingRate/String") return ValuesReplaceAll(value, " kHz", " KHz");
  if (label == "ServiceKind/String") return non_empty_or(FormatRawTextServiceKind(values.Get("ServiceKind")));
  if (label == "Language/String") {
    if (values.Get("Language") == "lvs") return "lvs";
    return FormatRawTextLanguage(values.Get("Language"), value);
  }
  if (label == "Encoded_Library/String") {
    const std::string_view library = values.Get("Encoded_Library");
    return FormatRawTextEncodedLibraryForStream(library.empty() ? value : library, values);
  }
  if (label == "Encoded_Application/String") {
    const std::string_view name = values.Get("Encoded_Application_Name");
    const std::string_view version = values.Get("Encoded_Application_Version");
    if (!name.empty() && !version.empty()) return std::string(name) + " " + std::string(version);
    return std::string(value);
  }
  if (label == "UniqueID/String") return TrimRawTextHexPadding(value);
  if (label == "HDR_Format/String") return FormatRawTextHDR(value, values);
  if (label == "colour_primaries") {
    return values.Get("colour_primaries") == "SMPTE 170M" || value == "SMPTE 170M" ? "BT.601 NTSC" : std::string(value);
  }
  if (label == "matrix_coefficients") {
    return values.Get("matrix_coefficients") == "SMPTE 170M" || value == "SMPTE 170M" ? "BT.601" : std::string(value);
  }
  if (label == "transfer_characteristics" || label == "transfer_characteristics_Origina") {
    return ValuesReplaceAll(value, "BT.2020 10-bit", "BT.2020 (10-bit)");
  }
  if (label == "ChromaSubsampling/String") {
    const std::string_view position = values.Get("ChromaSubsampling_Position");
    if (!position.empty() && !ValuesContains(value, position)) {
      return std::string(value) + " (" + std::string(position) + ")";
    }
    return std::string(value);
  }
  return std::string(value);
}

}  // namespace strev::mediaanalyzer
