#include "mediaanalyzer/internal/raw_text_dvd.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/raw_text_formatters.h"
#include "mediaanalyzer/internal/structured_node.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

namespace {

// DVD order lists, per kind.
constexpr std::string_view kDVDVideoOrder[] = {
    "ID/String", "MenuID/String", "UniqueID/String", "Format/String", "Format/Info", "Format_Commercial_IfAny",
    "Format_Version", "Format_Profile", "Format_Settings", "Format_Settings_BVOP/String",
    "Format_Settings_QPel/String", "Format_Settings_GMC/String", "Format_Settings_Matrix/String",
    "Format_Settings_CABAC/String", "Format_Settings_RefFrames/String", "Format_Settings_GOP",
    "Format_Settings_PictureStructure", "MuxingMode", "CodecID", "CodecID/Info", "Duration/String",
    "BitRate_Mode/String", "BitRate/String", "BitRate_Nominal/String", "BitRate_Maximum/String", "Width/String",
    "Height/String", "DisplayAspectRatio/String", "FrameRate_Mode/String", "FrameRate/String", "Standard",
    "ColorSpace", "ChromaSubsampling", "ChromaSubsampling/String", "BitDepth/String", "ScanType/String",
    "ScanOrder/String", "Compression_Mode/String", "Bits-(Pixel*Frame)", "TimeCode_FirstFrame", "TimeCode_Source",
    "Gop_OpenClosed/String", "Gop_OpenClosed_FirstFrame/String", "StreamSize/String", "colour_range",
    "colour_primaries", "transfer_characteristics", "matrix_coefficients", "Language/String", "ServiceKind/String",
};
constexpr std::string_view kDVDAudioOrder[] = {
    "ID/String", "MenuID/String", "UniqueID/String", "Format/String", "Format/Info", "Format_Commercial_IfAny",
    "Format_Version", "Format_Profile", "Format_Settings", "Format_Settings_Endianness", "Format_Settings_Sign",
    "MuxingMode", "CodecID", "CodecID/Info", "Duration/String", "Source_Duration/String", "BitRate_Mode/String",
    "BitRate/String", "BitRate_Nominal/String", "BitRate_Maximum/String", "Channel(s)/String", "ChannelLayout",
    "SamplingRate/String", "FrameRate/String", "BitDepth/String", "Compression_Mode/String", "Video_Delay/String",
    "StreamSize/String", "Language/String", "Language_More", "ServiceKind/String",
};
constexpr std::string_view kDVDTextOrder[] = {
    "ID/String", "MenuID/String", "UniqueID/String", "Format/String", "Format/Info", "MuxingMode",
    "MuxingMode_MoreInfo", "CodecID", "CodecID/Info", "Duration/String", "Duration_Start2End/String",
    "Duration_Start/String", "Duration_End/String", "BitRate_Mode/String", "BitRate/String", "FrameRate/String",
    "ElementCount", "Width/String", "Height/String", "BitDepth/String", "Compression_Mode/String",
    "Video_Delay/String", "StreamSize/String", "FirstDisplay_Delay_Frames", "FirstDisplay_Type", "Language/String",
    "Language_More", "ServiceKind/String", "Default/String", "Forced/String",
};
constexpr std::string_view kDVDMenuOrder[] = {
    "ID/String", "MenuID/String", "UniqueID/String", "Format/String", "Format/Info", "MuxingMode", "Duration/String",
};
constexpr std::string_view kDVDGeneralOrder[] = {
    "ID/String", "UniqueID/String", "CompleteName", "CompleteName_Last", "Format/String", "Format/Info",
    "Format_Version", "Format_Profile", "Format_Settings", "CodecID", "CodecID/String", "FileSize/String",
    "Duration/String", "OverallBitRate_Mode/String", "OverallBitRate/String", "OverallBitRate_Maximum/String",
    "FrameRate/String", "Title", "Movie", "Encoded_Date", "Tagged_Date", "Encoded_Application/String",
    "Encoded_Library/String",
};

// Extra-member keys and the display labels under which a row for them may already stand.
constexpr std::pair<std::string_view, std::string_view> kLegacyLabels[] = {
    {"List_Audio", "List (Audio)"},
    {"CaptionServiceName", "Caption service name"},
    {"List_Subtitles_4_3", "List (Subtitles 4/3)"},
    {"List_Subtitles_Wide", "List (Subtitles Wide)"},
    {"List_Subtitles_PanScan", "List (Subtitles Pan&Scan)"},
    {"List_Subtitles_Letterbox", "List (Subtitles Letterbox)"},
};

using RankIndex = std::unordered_map<std::string_view, int64_t>;

template <size_t N>
RankIndex MakeRanks(const std::string_view (&names)[N]) {
  RankIndex ranks;
  for (size_t i = 0; i < N; ++i) ranks.emplace(names[i], static_cast<int64_t>(i));
  return ranks;
}

std::string_view LegacyLabel(std::string_view key) {
  for (const auto& [k, label] : kLegacyLabels) {
    if (k == key) return label;
  }
  return {};
}

// The labels a DVD stream does not show: its extra members under every name they may have.
std::unordered_set<std::string> HiddenLabels(const StoredStream& stream, const StructuredNode* extra) {
  std::unordered_set<std::string> hidden;
  auto add_key = [&](std::string_view key) {
    const std::string_view raw = RawTextLabelName(key);
    for (std::string label : {std::string(key), std::string(raw.empty() ? key : raw), RawTextDVDExtraLabel(key),
                              std::string(LegacyLabel(key))}) {
      if (!label.empty()) hidden.insert(std::move(label));
    }
  };
  if (extra != nullptr && stream.Kind != kKindGeneral) {
    for (const StructuredMember& m : extra->Object) add_key(m.Key);
  }
  if (stream.Kind == kKindMenu) {
    for (std::string_view key : {"List_Audio", "List_Subtitles_4_3", "List_Subtitles_Wide", "List_Subtitles_Letterbox",
                                 "List_Subtitles_PanScan"}) {
      add_key(key);
    }
  }
  return hidden;
}

bool DroppedInDVD(std::string_view kind, std::string_view label) {
  if (label == "Original delay" || label == "Format settings, Mode" || label == "Delay relative to video") return true;
  if (kind == kKindMenu) return label == "Delay" || label == "Frame count" || label == "FrameCount" || label == "FrameRate/String";
  if (kind == kKindAudio || kind == kKindVideo) return label == "Video_Delay/String" || label == "Delay";
  return false;
}

std::string DVDLabel(std::string_view label) {
  if (label == "Language, more info") return "Language_More";
  if (label == " General compliance") return " GeneralCompliance";
  if (label == "Caption service name") return "CaptionServiceName";
  if (label == "Conformance warnings") return "ConformanceWarnings";
  return std::string(label);
}

std::string DVDValue(std::string_view kind, std::string_view label, std::string value, const RawTextValues& values) {
  if (label == "BitRate/String" || label == "BitRate_Nominal/String" || label == "BitRate_Maximum/String" ||
      label == "OverallBitRate/String") {
    const std::string_view key = label.substr(0, label.size() - 7);
    if (std::string rate = FormatDVDRawTextBitRate(values.Get(key)); !rate.empty()) return rate;
    return value;
  }
  if (label == "Duration/String") {
    if (value.size() >= 3 && HasPrefix(value, "0s ")) return value.substr(3);
    return value;
  }
  if (label == "FileSize/String") {
    if (std::optional<int64_t> size = ParseInt(values.Get("FileSize"))) {
      return FormatRawTextByteUnits(kind, FormatBytes(*size), values.Get("ElementCount"));
    }
    return value;
  }
  if (label == "ScanOrder/String") {
    const std::string_view order = values.Get("ScanOrder");
    return order.empty() ? value : std::string(order);
  }
  if (label == "Bits-(Pixel*Frame)") {
    if (const std::string_view bpp = values.Get("Bits-(Pixel*Frame)"); !bpp.empty()) return std::string(bpp);
    const std::optional<double> rate = ParseFloat(values.Get("BitRate"));
    const std::optional<double> width = ParseFloat(values.Get("Width"));
    const std::optional<double> height = ParseFloat(values.Get("Height"));
    const std::optional<double> frame_rate = ParseFloat(values.Get("FrameRate"));
    if (rate && *rate >= 10000000000.0 && width && *width > 0 && height && *height > 0 && frame_rate &&
        *frame_rate > 0) {
      const double q = *rate / (*height * *width * *frame_rate);
      return FormatFixed(std::ceil(q * 1000) / 1000, 3);
    }
    return value;
  }
  return value;
}

}  // namespace

int64_t RawTextDVDOrder(std::string_view kind, std::string_view label) {
  static const RankIndex video = MakeRanks(kDVDVideoOrder);
  static const RankIndex audio = MakeRanks(kDVDAudioOrder);
  static const RankIndex text = MakeRanks(kDVDTextOrder);
  static const RankIndex menu = MakeRanks(kDVDMenuOrder);
  static const RankIndex general = MakeRanks(kDVDGeneralOrder);
  const RankIndex& ranks = (kind == kKindVideo || kind == kKindImage) ? video
                           : kind == kKindAudio                       ? audio
                           : kind == kKindText                        ? text
                           : kind == kKindMenu                        ? menu
                                                                      : general;
  auto it = ranks.find(label);
  return it == ranks.end() ? kUnlistedRank : it->second;
}

RawTextDVDContext ComputeRawTextDVDContext(const FieldStore* store) {
  RawTextDVDContext context;
  if (store == nullptr) return context;
  std::string general_format;
  for (const StoredStream& s : store->streams) {
    if (s.Kind == kKindGeneral) {
      general_format = RawTextStructuredValues(s).Get("Format");
      if (general_format == "DVD Video") context.Active = true;
    } else if (s.Kind == kKindMenu && RawTextStructuredValues(s).Get("Format") == "DVD-Video") {
      context.Active = true;
    }
  }
  if (general_format != "DVD Video") return context;
  for (const StoredStream& s : store->streams) {
    if (s.Kind == kKindGeneral || s.Kind == kKindMenu) continue;
    const StructuredNode* extra = RawTextExtraNode(s);
    if (extra == nullptr) continue;
    for (const StructuredMember& m : extra->Object) {
      if (m.Key == "Source" && !StructuredNodeText(m.Value).empty()) return {.Active = true, .Sourced = true};
    }
  }
  return context;
}

std::string FormatDVDRawTextBitRate(std::string_view bits_per_second) {
  const std::optional<double> v = ParseFloat(bits_per_second);
  if (!v || !(*v > 0)) return {};
  if (*v < 10000000000.0) return FormatRawTextDerivedBitRate(bits_per_second);
  return FormatFixed(*v / 1000000000.0, 1) + " Gbps";
}

bool RawTextDVDExtraVisible(std::string_view kind, std::string_view key, std::string_view text, bool sourced) {
  if (kind == kKindMenu) return !text.empty();
  if (sourced && kind == kKindText && key == "CaptionServiceName") return !text.empty();
  if (sourced && kind == kKindAudio) {
    static constexpr std::string_view kHidden[] = {
        "IsTruncated", "format_identifier", "CaptionServiceName", "OverallBitRate_Precision_Max",
        "OverallBitRate_Precision_Min", "CaptionServiceContent_IsPresent", "CaptionServiceDescriptor_IsPresent",
    };
    for (std::string_view hidden : kHidden) {
      if (key == hidden) return false;
    }
    return !text.empty();
  }
  if (sourced && kind == kKindVideo && (key == "intra_dc_precision" || key == "Source")) return !text.empty();
  return !RawTextExtraKeyHidden(key, text);
}

std::string RawTextDVDExtraLabel(std::string_view key) {
  if (key.size() > 6 && HasSuffix(key, "_String")) return std::string(key.substr(0, key.size() - 7));
  if (key == "List_Audio") return "List (Audio)";
  if (key == "List_Subtitles_4_3") return "List (Subtitles 4/3)";
  if (key == "List_Subtitles_Wide") return "  Wide)";
  if (key == "List_Subtitles_PanScan") return "  Pan&Scan)";
  if (key == "List_Subtitles_Letterbox") return "  Letterbox)";
  if (key.size() == 13 && key[0] == '_') {
    const std::vector<std::string_view> parts = Split(key.substr(1), "_");
    if (parts.size() == 4) {
      return std::string(parts[0]) + ":" + std::string(parts[1]) + ":" + std::string(parts[2]) + "." +
             std::string(parts[3]);
    }
  }
  const std::string_view raw = RawTextLabelName(key);
  return std::string(raw.empty() ? key : raw);
}

std::vector<RawTextFieldProjection> NormalizeDVDRawTextFields(const StoredStream& stream,
                                                              const std::vector<RawTextFieldProjection>& rows,
                                                              const RawTextValues& values, bool sourced) {
  const std::string_view kind = stream.Kind;
  const StructuredNode* extra = RawTextExtraNode(stream);
  const std::unordered_set<std::string> hidden = HiddenLabels(stream, extra);
  auto counter = static_cast<uint32_t>(stream.Fields.size());

  std::vector<RawTextFieldProjection> out;
  out.reserve(rows.size());
  std::unordered_set<std::string> placed;
  for (const RawTextFieldProjection& row : rows) {
    if (hidden.contains(row.Label) || DroppedInDVD(kind, row.Label)) continue;
    std::string label = DVDLabel(row.Label);
    if (placed.contains(label)) continue;
    RawTextFieldProjection next = row;
    next.Value = DVDValue(kind, label, row.Value, values);
    next.Order = RawTextDVDOrder(kind, label);
    next.Label = label;
    placed.insert(std::move(label));
    out.push_back(std::move(next));
  }
  if (kind == kKindAudio || kind == kKindText) {
    if (std::string delay = FormatRawTextDelay(values.Get("Video_Delay"));
        !delay.empty() && !placed.contains("Video_Delay/String")) {
      out.push_back({"Video_Delay/String", std::move(delay), RawTextDVDOrder(kind, "Video_Delay/String"), counter++, false});
    }
  }
  if (extra != nullptr && kind != kKindGeneral) {
    for (const StructuredMember& m : extra->Object) {
      const std::string text = StructuredNodeText(m.Value);
      if (!RawTextDVDExtraVisible(kind, m.Key, text, sourced)) continue;
      std::string label = RawTextDVDExtraLabel(m.Key);
      if (label.empty()) continue;
      std::string value = !sourced || kind == kKindText || kind == kKindMenu ? RawTextExtraValue(m.Key, text) : text;
      const int64_t order = RawTextDVDOrder(kind, label);
      out.push_back({std::move(label), std::move(value), order, counter++, false});
    }
  }
  return out;
}

}  // namespace strev::mediaanalyzer
