#include "mediaanalyzer/internal/raw_text_tables.h"

#include <array>
#include <utility>

#include "base/strings.h"
#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/internal/structured_node.h"

namespace strev::mediaanalyzer {

namespace {

// Raw names in report order, per kind. Three names are kept cut to 32 characters, as the
// report prints them.
constexpr std::string_view kRawGeneralOrder[] = {
    "ID/String", "UniqueID/String", "CompleteName", "Format/String", "Format/Info", "Format_Version",
    "Format_Profile", "Format_Settings", "CodecID", "CodecID/String", "FileSize/String", "Duration/String",
    "OverallBitRate_Mode/String", "OverallBitRate/String", "OverallBitRate_Maximum/String", "FrameRate/String",
    "Title", "Movie", "Album", "Performer", "EncodedBy", "Genre", "ContentType", "Synopsis", "Description",
    "Released_Date", "Recorded_Date", "Encoded_Date", "Tagged_Date", "Encoded_Application/String",
    "Encoded_Library/String", "Copyright", "OriginalSourceForm", "Cover", "Cover_Description", "Cover_Type",
    "Cover_Mime", "Comment", "ErrorDetectionType", "Attachments", "Episode_ID", "Season", "SeasonNumber", "Show",
    "EPISODE_ID", "EPISODE_NUMBER", "SEASON_NUMBER", "SHOW",
};
constexpr std::string_view kRawImageOrder[] = {
    "Type/String", "Title", "Format/String", "Format/Info", "Format_Compression", "MuxingMode", "Width/String",
    "Height/String", "DisplayAspectRatio/String", "ColorSpace", "ChromaSubsampling", "ChromaSubsampling/String",
    "BitDepth/String", "Compression_Mode/String", "StreamSize/String", "colour_range", "colour_primaries",
    "transfer_characteristics", "matrix_coefficients", "Gamma", "ColorSpace_ICC", "colour_primaries_ICC_Description",
};
constexpr std::string_view kRawTextOrder[] = {
    "ID/String", "MenuID/String", "UniqueID/String", "OriginalSourceMedium_ID/String", "Format/String",
    "Format/Info", "MuxingMode", "MuxingMode_MoreInfo", "CodecID", "CodecID/Info", "CodecID/Hint", "Duration/String",
    "Duration_Start2End/String", "Duration_Start/String", "Duration_End/String", "Duration_FirstFrame/String",
    "Duration_LastFrame/String", "BitRate_Mode/String", "BitRate/String", "FrameRate/String", "ElementCount",
    "Compression_Mode/String", "Video_Delay/String", "StreamSize/String", "Title", "Encoded_Application/String",
    "FirstDisplay_Delay_Frames", "FirstDisplay_Type", "Encoded_Library/String", "Encoded_Library_Settings",
    "Language/String", "ServiceKind/String", "Default/String", "Forced/String", "AlternateGroup/String",
    "Encoded_Date", "Tagged_Date", "Events_Total", "  Issue", "FromStats_BitRate", "FromStats_Duration",
    "FromStats_FrameCount", "FromStats_StreamSize", "Source", "Source_ID", "MD5_Unencoded",
};
constexpr std::string_view kRawCommonOrder[] = {
    "ID/String", "MenuID/String", "UniqueID/String", "OriginalSourceMedium_ID/String", "Format/String",
    "Format/Info", "Format_Commercial_IfAny", "Format_Version", "Format_Profile", "MultiView_Count",
    "MultiView_Layout", "HDR_Format/String", "Format_Settings", "Format_Settings_Floor",
    "Format_Settings_BVOP/String", "Format_Settings_QPel/String", "Format_Settings_GMC/String",
    "Format_Settings_Matrix/String", "Format_Settings_CABAC/String", "Format_Settings_RefFrames/String",
    "Format_Settings_GOP", "Format_Settings_PictureStructure", "Format_Settings_SliceCount/Strin", "MuxingMode",
    "CodecID", "CodecID/Info", "CodecID/Hint", "Duration/String", "Source_Duration/String",
    "Duration_FirstFrame/String", "Duration_LastFrame/String", "BitRate_Mode/String", "BitRate/String",
    "BitRate_Minimum/String", "BitRate_Nominal/String", "BitRate_Maximum/String", "Width/String", "Height/String",
    "DisplayAspectRatio/String", "DisplayAspectRatio_Original/Stri", "ActiveFormatDescription/String",
    "Channel(s)/String", "ChannelLayout", "Channel(s)_Original/String", "ChannelLayout_Original",
    "SamplingRate/String", "FrameRate_Mode/String", "FrameRate/String", "FrameRate_Minimum/String",
    "FrameRate_Maximum/String", "FrameRate_Original/String", "Standard", "ColorSpace", "ChromaSubsampling",
    "ChromaSubsampling/String", "BitDepth/String", "BitDepth_Detected/String", "ScanType/String",
    "ScanType_StoreMethod/String", "ScanOrder/String", "Compression_Mode/String", "Bits-(Pixel*Frame)",
    "TimeCode_FirstFrame", "TimeCode_Source", "Gop_OpenClosed/String", "Gop_OpenClosed_FirstFrame/String",
    "ElementCount", "Video_Delay/String", "StreamSize/String", "Source_StreamSize/String", "Alignment/String",
    "Interleave_Duration/String", "Interleave_Preload/String", "List/String", "Title", "Encoded_Application/String",
    "Encoded_Library/String", "Encoded_Library_Settings", "Language/String", "LawRating", "ServiceKind/String",
    "Default/String", "Forced/String", "AlternateGroup/String", "Encoded_Date", "Tagged_Date", "colour_range",
    "colour_primaries", "colour_primaries_Original", "transfer_characteristics", "transfer_characteristics_Origina",
    "matrix_coefficients", "matrix_coefficients_Original", "MasteringDisplay_ColorPrimaries",
    "MasteringDisplay_Luminance", "MaxCLL/String", "MaxFALL/String", "mdhd_Duration", "Menus",
    "CodecConfigurationBox", "Events_Total", "OriginalSourceMedium", "  Issue", "FromStats_BitRate",
    "FromStats_Duration", "FromStats_FrameCount", "FromStats_StreamSize", "Comment", "COMMENT", "Source",
    "Source_ID", "SOURCE", "SOURCE_ID", "MD5_Unencoded", "EncodedBy", "ComplexityIndex", "NumberOfDynamicObjects",
    "BedChannelCount", "BedChannelConfiguration", "dialnorm", "compr", "dynrng", "dsurmod", "cmixlev", "surmixlev",
    "mixlevel", "roomtyp", "dmixmod", "ltrtcmixlev", "ltrtsurmixlev", "lorocmixlev", "lorosurmixlev", "adconvtyp",
    "dialnorm_Average", "dialnorm_Minimum", "dialnorm_Maximum",
};
constexpr std::pair<std::string_view, std::string_view> kRawLabelNames[] = {
    {"ID", "ID/String"},
    {"Menu ID", "MenuID/String"},
    {"Unique ID", "UniqueID/String"},
    {"Complete name", "CompleteName"},
    {"Format", "Format/String"},
    {"Format version", "Format_Version"},
    {"Format profile", "Format_Profile"},
    {"Format settings", "Format_Settings"},
    {"Commercial name", "Format_Commercial_IfAny"},
    {"Muxing mode", "MuxingMode"},
    {"Muxing mode, more info", "MuxingMode_MoreInfo"},
    {"HDR format", "HDR_Format/String"},
    {"Format settings, CABAC", "Format_Settings_CABAC/String"},
    {"Format settings, Reference frames", "Format_Settings_RefFrames/String"},
    {"Format settings, BVOP", "Format_Settings_BVOP/String"},
    {"Format settings, QPel", "Format_Settings_QPel/String"},
    {"Format settings, GMC", "Format_Settings_GMC/String"},
    {"Format settings, Matrix", "Format_Settings_Matrix/String"},
    {"Format settings, GOP", "Format_Settings_GOP"},
    {"Format settings, Picture structure", "Format_Settings_PictureStructure"},
    {"Format compression", "Format_Compression"},
    {"Codec ID", "CodecID"},
    {"Codec configuration box", "CodecConfigurationBox"},
    {"Codec ID/Info", "CodecID/Info"},
    {"Duration", "Duration/String"},
    {"Source duration", "Source_Duration/String"},
    {"Overall bit rate mode", "OverallBitRate_Mode/String"},
    {"Overall bit rate", "OverallBitRate/String"},
    {"Bit rate mode", "BitRate_Mode/String"},
    {"Bit rate", "BitRate/String"},
    {"Nominal bit rate", "BitRate_Nominal/String"},
    {"Maximum bit rate", "BitRate_Maximum/String"},
    {"File size", "FileSize/String"},
    {"Stream size", "StreamSize/String"},
    {"Source stream size", "Source_StreamSize/String"},
    {"Width", "Width/String"},
    {"Height", "Height/String"},
    {"Display aspect ratio", "DisplayAspectRatio/String"},
    {"Original display aspect ratio", "DisplayAspectRatio_Original/Stri"},
    {"Frame rate mode", "FrameRate_Mode/String"},
    {"Frame rate", "FrameRate/String"},
    {"Color space", "ColorSpace"},
    {"Chroma subsampling", "ChromaSubsampling/String"},
    {"Bit depth", "BitDepth/String"},
    {"Bit depth, detected", "BitDepth_Detected/String"},
    {"Scan type", "ScanType/String"},
    {"Scan order", "ScanOrder/String"},
    {"Scan type, store method", "ScanType_StoreMethod/String"},
    {"Active format description", "ActiveFormatDescription/String"},
    {"Compression mode", "Compression_Mode/String"},
    {"Bits/(Pixel*Frame)", "Bits-(Pixel*Frame)"},
    {"Time code of first frame", "TimeCode_FirstFrame"},
    {"Time code source", "TimeCode_Source"},
    {"GOP, Open/Closed", "Gop_OpenClosed/String"},
    {"GOP, Open/Closed of first frame", "Gop_OpenClosed_FirstFrame/String"},
    {"Channel(s)", "Channel(s)/String"},
    {"Channel layout", "ChannelLayout"},
    {"Sampling rate", "SamplingRate/String"},
    {"Count of elements", "ElementCount"},
    {"Language", "Language/String"},
    {"Language, more info", "Language_More"},
    {"Service kind", "ServiceKind/String"},
    {"Writing application", "Encoded_Application/String"},
    {"Writing library", "Encoded_Library/String"},
    {"MD5 of the unencoded content", "MD5_Unencoded"},
    {"Encoding settings", "Encoded_Library_Settings"},
    {"Encoded date", "Encoded_Date"},
    {"Tagged date", "Tagged_Date"},
    {"Default", "Default/String"},
    {"Forced", "Forced/String"},
    {"Alternate group", "AlternateGroup/String"},
    {"Color range", "colour_range"},
    {"Color primaries", "colour_primaries"},
    {"Transfer characteristics", "transfer_characteristics"},
    {"Matrix coefficients", "matrix_coefficients"},
    {"Mastering display color primaries", "MasteringDisplay_ColorPrimaries"},
    {"Mastering display luminance", "MasteringDisplay_Luminance"},
    {"Maximum Content Light Level", "MaxCLL/String"},
    {"Maximum Frame-Average Light Level", "MaxFALL/String"},
    {"Original source medium", "OriginalSourceMedium"},
    {"Original source medium ID", "OriginalSourceMedium_ID/String"},
    {"Complexity index", "ComplexityIndex"},
    {"Number of dynamic objects", "NumberOfDynamicObjects"},
    {"Bed channel count", "BedChannelCount"},
    {"Bed channel configuration", "BedChannelConfiguration"},
    {"Dialog Normalization", "dialnorm"},
    {"Law rating", "LawRating"},
    {"Recorded location", "Recorded/Location"},
    {"Recorded_Location", "Recorded/Location"},
    {"Terms of use", "TermsOfUse"},
    {"List", "List/String"},
    {"Duration of the visible content", "Duration_Start2End/String"},
    {"Start time", "Duration_Start/String"},
    {"End time", "Duration_End/String"},
    {"Count of frames before first event", "FirstDisplay_Delay_Frames"},
    {"Type of the first event", "FirstDisplay_Type"},
    {"ACTOR_CHARACTER", "ACTOR/CHARACTER"},
    {"Encoded_Application_Url", "Encoded_Application/Url"},
    {"Writing_Library", "Writing Library"},
    {"Statistics_Tags_Issue", "  Issue"},
};

using NameIndex = std::unordered_map<std::string_view, std::string_view>;
using TableRankIndex = std::unordered_map<std::string_view, int64_t>;

template <size_t N>
TableRankIndex MakeTableRanks(const std::string_view (&names)[N]) {
  TableRankIndex ranks;
  for (size_t i = 0; i < N; ++i) ranks.emplace(names[i], static_cast<int64_t>(i));
  return ranks;
}

const NameIndex& LabelNames() {
  static const NameIndex index(std::begin(kRawLabelNames), std::end(kRawLabelNames));
  return index;
}

struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using RuleIndex = std::unordered_map<std::string, RawTextFieldRule, TransparentHash, std::equal_to<>>;

// Built from the field schema: every schema name takes its label's raw name (its label, or its
// name) and is shown as the schema shows it in text; a display sibling takes the same label,
// shown; the generated and bookkeeping names are hidden.
RuleIndex BuildRules() {
  RuleIndex rules;
  for (const auto& [name, spec] : FieldSchema()) {
    std::string label(RawTextLabelName(spec.TextLabel));
    if (label.empty()) label = spec.TextLabel.empty() ? spec.Name : spec.TextLabel;
    rules[spec.Name] = {label, spec.Options.ShowText};
    if (!spec.StringSibling.empty()) rules[spec.StringSibling] = {label, true};
  }
  static constexpr std::string_view kHidden[] = {
      "@type", "@typeorder", "StreamOrder", "FirstPacketOrder", "FrameRate_Num", "FrameRate_Den",
      "Encoded_Application_Name", "Encoded_Application_Version", "Encoded_Library_Name", "Encoded_Library_Version",
      "Encoded_Library_Date", "Format_Settings_SliceCount", "Format settings, Slice count", "format_identifier",
      "OverallBitRate_Precision_Min", "OverallBitRate_Precision_Max",
  };
  for (std::string_view name : kHidden) rules[std::string(name)] = {"", false};
  return rules;
}

const RuleIndex& Rules() {
  static const RuleIndex rules = BuildRules();
  return rules;
}

bool IsObject(const StructuredNode& node) { return node.Kind == StructuredNodeKind::kObject; }

std::string YesList(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += " / ";
    out += "Yes";
  }
  return out;
}

}  // namespace

void RawTextValues::Add(std::string_view key, std::string_view value) {
  if (values_.find(key) == values_.end()) values_.emplace(std::string(key), std::string(value));
}

void RawTextValues::Set(std::string_view key, std::string_view value) {
  if (auto it = values_.find(key); it != values_.end()) {
    it->second = value;
  } else {
    values_.emplace(std::string(key), std::string(value));
  }
}

std::string_view RawTextValues::Get(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string_view() : std::string_view(it->second);
}

std::string_view RawTextLabelName(std::string_view label) {
  const NameIndex& index = LabelNames();
  auto it = index.find(label);
  return it == index.end() ? std::string_view() : it->second;
}

const RawTextFieldRule* RawTextRule(std::string_view name) {
  const RuleIndex& rules = Rules();
  auto it = rules.find(name);
  return it == rules.end() ? nullptr : &it->second;
}

size_t RawTextRuleCount() { return Rules().size(); }

int64_t RawTextOrder(std::string_view kind, std::string_view label) {
  static const TableRankIndex general = MakeTableRanks(kRawGeneralOrder);
  static const TableRankIndex image = MakeTableRanks(kRawImageOrder);
  static const TableRankIndex text = MakeTableRanks(kRawTextOrder);
  static const TableRankIndex common = MakeTableRanks(kRawCommonOrder);
  const TableRankIndex& ranks = kind == kKindGeneral ? general : kind == kKindImage ? image : kind == kKindText ? text : common;
  auto it = ranks.find(label);
  return it == ranks.end() ? kUnlistedRank : it->second;
}

bool RawTextExtraKeyHidden(std::string_view key, std::string_view text) {
  static constexpr std::string_view kHidden[] = {
      "bsid", "acmod", "lfeon", "IsTruncated", "compr_Count", "compr_Average", "compr_Maximum", "compr_Minimum",
      "dynrng_Count", "dynrng_Average", "dynrng_Maximum", "dynrng_Minimum", "dialnorm_Count", "format_identifier",
      "CaptionServiceName", "intra_dc_precision", "OverallBitRate_Precision_Max", "OverallBitRate_Precision_Min",
      "CaptionServiceContent_IsPresent", "CaptionServiceDescriptor_IsPresent",
  };
  for (std::string_view hidden : kHidden) {
    if (key == hidden) return true;
  }
  return key == "dsurmod" && text == "0";
}

std::string RawTextGeneralFormat(const FieldStore* store) {
  if (store == nullptr) return {};
  for (const StoredStream& s : store->streams) {
    if (s.Kind == kKindGeneral) return std::string(RawTextStructuredValues(s).Get("Format"));
  }
  return {};
}

RawTextNamed RawTextProjectionRule(std::string_view kind, const FieldEntry& entry) {
  if (const RawTextFieldRule* rule = RawTextRule(entry.Name)) {
    std::string label = rule->Label;
    if (kind == kKindGeneral && entry.TextLabel == "Codec ID") label = "CodecID/String";
    return {std::move(label), rule->Visible, true};
  }
  const std::string_view key = entry.Key();
  if (!key.empty()) {
    if (const RawTextFieldRule* rule = RawTextRule(key)) return {rule->Label, rule->Visible, true};
  }
  const std::string_view base = entry.TextLabel.empty() ? std::string_view(entry.Name) : std::string_view(entry.TextLabel);
  const std::string_view raw = RawTextLabelName(base);
  return {std::string(raw.empty() ? base : raw), true, false};
}

RawTextValues RawTextStructuredValues(const StoredStream& stream) {
  RawTextValues values;
  for (const FieldEntry& e : stream.Fields) {
    if (e.Options.ShowStructured && !e.Node && !e.Projected) values.Add(e.Key(), e.Value);
  }
  for (const FieldEntry& e : stream.Fields) {
    if (!e.Options.ShowStructured || e.Node || !e.Projected) continue;
    // A projected duration is in its structured form, seconds; the raw values are read in the
    // store's unit, milliseconds, like every duration a reader records.
    if (const std::optional<FieldSpec> spec = LookupFieldSpec(stream.Kind, e.Name);
        spec && spec->Measure == FieldMeasure::kDuration) {
      if (std::optional<std::string> ms = DecimalSecondsToMilliseconds(e.Value)) {
        values.Add(e.Key(), *ms);
        continue;
      }
    }
    values.Add(e.Key(), e.Value);
  }
  return values;
}

const StructuredNode* RawTextExtraNode(const StoredStream& stream) {
  const StructuredNode* last = nullptr;
  for (const FieldEntry& e : stream.Fields) {
    if (!e.Options.ShowStructured || e.Key() != "extra" || !e.Node || !IsObject(*e.Node)) continue;
    if (!e.Projected) return &*e.Node;
    last = &*e.Node;
  }
  return last;
}

std::string RawTextExtraValue(std::string_view key, std::string_view text) {
  static constexpr std::string_view kDecibels[] = {
      "compr", "dynrng", "cmixlev", "dialnorm", "mixlevel", "surmixlev", "lorocmixlev", "ltrtcmixlev",
      "lorosurmixlev", "ltrtsurmixlev", "dialnorm_Average", "dialnorm_Maximum", "dialnorm_Minimum",
  };
  for (std::string_view k : kDecibels) {
    if (key == k) {
      if (!text.empty() && !HasSuffix(text, " dB")) return std::string(text) + " dB";
      return std::string(text);
    }
  }
  if (key == "dsurmod") {
    if (text == "1") return "Not Dolby Surround encoded";
    if (text == "2") return "Dolby Surround encoded";
    return std::string(text);
  }
  if (key == "BedChannelCount" && !text.empty() && !HasSuffix(text, " channel")) return std::string(text) + " channel";
  return std::string(text);
}

std::vector<RawTextDerivedField> RawTextConformanceFields(const StructuredNode& node) {
  if (node.Kind != StructuredNodeKind::kArray) return {};
  for (const StructuredNode& element : node.Array) {
    if (!IsObject(element)) continue;
    for (const StructuredMember& b : element.Object) {
      if (b.Key != "B_" || b.Value.Kind != StructuredNodeKind::kArray) continue;
      for (const StructuredNode& inner : b.Value.Array) {
        if (!IsObject(inner)) continue;
        for (const StructuredMember& m : inner.Object) {
          if (m.Key != "GeneralCompliance" || m.Value.Kind != StructuredNodeKind::kString) continue;
          const size_t n = Split(m.Value.Text, " / ").size();
          return {
              {"ConformanceErrors", std::to_string(n)},
              {" B_\xC3\x82\xC2\xA6", YesList(n)},
              {"  GeneralCompliance", m.Value.Text},
          };
        }
      }
    }
  }
  return {};
}

std::vector<RawTextDerivedField> RawTextConformanceInfoFields(const StructuredNode& node) {
  if (node.Kind != StructuredNodeKind::kArray || node.Array.empty()) return {};
  std::vector<RawTextDerivedField> rows;
  rows.push_back({"ConformanceInfos", std::to_string(node.Array.size())});
  for (const StructuredNode& element : node.Array) {
    if (!IsObject(element)) continue;
    for (const StructuredMember& m : element.Object) {
      if (m.Value.Kind != StructuredNodeKind::kArray) continue;
      rows.push_back({" " + (m.Key == "MPEGAudio" ? std::string("MPEG-Audio") : m.Key), "Yes"});
      for (const StructuredNode& inner : m.Value.Array) {
        if (!IsObject(inner)) continue;
        for (const StructuredMember& leaf : inner.Object) {
          if (leaf.Value.Kind == StructuredNodeKind::kString) rows.push_back({"  " + leaf.Key, leaf.Value.Text});
        }
      }
    }
  }
  return rows;
}

std::string FormatRawTextByteUnits(std::string_view kind, std::string_view text, std::string_view element_count) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, 6) == " Bytes") {
      out += " Byte";
      i += 6;
    } else {
      out += text[i++];
    }
  }
  if (kind != kKindText) return out;
  const std::optional<uint64_t> elements = ParseUint(element_count);
  if (!elements || *elements > 2 || element_count.starts_with('+')) return out;
  const size_t at = out.find(" Byte");
  if (at == std::string::npos) return out;
  const std::string before = out.substr(0, at);
  if (before.find('.') != std::string::npos || before.starts_with('+')) return out;
  const std::optional<uint64_t> n = ParseUint(before);
  if (!n || *n >= 1000) return out;
  return before + ".0 Byte" + out.substr(at + 5);
}

}  // namespace strev::mediaanalyzer
