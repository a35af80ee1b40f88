#include "mediaanalyzer/internal/json_fields.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "base/strings.h"
#include "mediaanalyzer/internal/file_times.h"
#include "mediaanalyzer/internal/json_order.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/mpeg_ts_canonical.h"
#include "mediaanalyzer/internal/output_json.h"

namespace strev::mediaanalyzer {

namespace {

// How a display field becomes structured members.
enum class Conversion {
  kCopy,            // the value unchanged, even when empty
  kCopyGeneral,     // the value unchanged, on the General track only
  kExtra,           // a member of the track's "extra" object
  kLeadingNumber,   // the leading number, even when empty
  kFormat,          // "AAC LC" → Format "AAC" and Format_AdditionalFeatures "LC"
  kDuration,        // seconds with three decimals
  kBitRate,         // bits per second
  kSize,            // bytes
  kSamplingRate,    // hertz
  kAspectRatio,     // the ratio with three decimals
  kFrameRate,       // the rate with three decimals, then its ratio
  kCodecID,         // the identifier, and on General the compatible brands
  kUniqueID,        // the number before any blank or bracket
  kBitRateMode,     // CBR / VBR
  kFrameRateMode,   // CFR / VFR
  kProfile,         // profile and level
  kVersion,         // the version number
  kGMC,             // the warp points of global motion compensation
  kWritingLibrary,  // the library with its name and version
};

struct Mapping {
  std::string_view key;
  Conversion conversion;
};

const std::unordered_map<std::string_view, Mapping>& LabelMappings() {
  static const std::unordered_map<std::string_view, Mapping> table = {
      {"ID", {"ID", Conversion::kCopy}},
      {"Title", {"Title", Conversion::kCopy}},
      {"Forced", {"Forced", Conversion::kCopy}},
      {"Default", {"Default", Conversion::kCopy}},
      {"Menu ID", {"MenuID", Conversion::kCopy}},
      {"Language", {"Language", Conversion::kCopy}},
      {"Standard", {"Standard", Conversion::kCopy}},
      {"Scan type", {"ScanType", Conversion::kCopy}},
      {"Law rating", {"LawRating", Conversion::kCopy}},
      {"Scan order", {"ScanOrder", Conversion::kCopy}},
      {"Muxing mode", {"MuxingMode", Conversion::kCopy}},
      {"Tagged date", {"Tagged_Date", Conversion::kCopy}},
      {"Color space", {"ColorSpace", Conversion::kCopy}},
      {"Description", {"Description", Conversion::kCopy}},
      {"Format tier", {"Format_Tier", Conversion::kCopy}},
      {"Service kind", {"ServiceKind", Conversion::kCopy}},
      {"Service name", {"ServiceName", Conversion::kCopy}},
      {"Service type", {"ServiceType", Conversion::kCopy}},
      {"Encoded date", {"Encoded_Date", Conversion::kCopy}},
      {"Format level", {"Format_Level", Conversion::kCopy}},
      {"Channel layout", {"ChannelLayout", Conversion::kCopy}},
      {"Alternate group", {"AlternateGroup", Conversion::kCopy}},
      {"Format settings", {"Format_Settings", Conversion::kCopyGeneral}},
      {"Commercial name", {"Format_Commercial_IfAny", Conversion::kCopy}},
      {"Service provider", {"ServiceProvider", Conversion::kCopy}},
      {"Time code source", {"TimeCode_Source", Conversion::kCopy}},
      {"Compression mode", {"Compression_Mode", Conversion::kCopy}},
      {"GOP, Open/Closed", {"Gop_OpenClosed", Conversion::kCopy}},
      {"CompleteName_Last", {"CompleteName_Last", Conversion::kCopy}},
      {"Encoding settings", {"Encoded_Library_Settings", Conversion::kCopy}},
      {"Chroma subsampling", {"ChromaSubsampling", Conversion::kCopy}},
      {"Writing application", {"Encoded_Application", Conversion::kCopy}},
      {"Format settings, GOP", {"Format_Settings_GOP", Conversion::kCopy}},
      {"Format settings, Sign", {"Format_Settings_Sign", Conversion::kCopy}},
      {"Format settings, BVOP", {"Format_Settings_BVOP", Conversion::kCopy}},
      {"Format settings, QPel", {"Format_Settings_QPel", Conversion::kCopy}},
      {"Format settings, CABAC", {"Format_Settings_CABAC", Conversion::kCopy}},
      {"Muxing mode, more info", {"MuxingMode_MoreInfo", Conversion::kCopy}},
      {"Format settings, Matrix", {"Format_Settings_Matrix", Conversion::kCopy}},
      {"Time code of first frame", {"TimeCode_FirstFrame", Conversion::kCopy}},
      {"Chroma subsampling position", {"ChromaSubsampling_Position", Conversion::kCopy}},
      {"Format settings, Endianness", {"Format_Settings_Endianness", Conversion::kCopy}},
      {"GOP, Open/Closed of first frame", {"Gop_OpenClosed_FirstFrame", Conversion::kCopy}},
      {"Format settings, Picture structure", {"Format_Settings_PictureStructure", Conversion::kCopy}},
      {"ErrorDetectionType", {"ErrorDetectionType", Conversion::kExtra}},
      {"Codec configuration box", {"CodecConfigurationBox", Conversion::kExtra}},

      {"Width", {"Width", Conversion::kLeadingNumber}},
      {"Height", {"Height", Conversion::kLeadingNumber}},
      {"Bit depth", {"BitDepth", Conversion::kLeadingNumber}},
      {"Channel(s)", {"Channels", Conversion::kLeadingNumber}},
      {"Format settings, Reference frames", {"Format_Settings_RefFrames", Conversion::kLeadingNumber}},
      {"Format", {"Format", Conversion::kFormat}},
      {"Duration", {"Duration", Conversion::kDuration}},
      {"Source duration", {"Source_Duration", Conversion::kDuration}},
      {"Source_Duration_LastFrame", {"Source_Duration_LastFrame", Conversion::kDuration}},
      {"Bit rate", {"BitRate", Conversion::kBitRate}},
      {"Nominal bit rate", {"BitRate_Nominal", Conversion::kBitRate}},
      {"Overall bit rate", {"OverallBitRate", Conversion::kBitRate}},
      {"Maximum bit rate", {"BitRate_Maximum", Conversion::kBitRate}},
      {"Stream size", {"StreamSize", Conversion::kSize}},
      {"Source stream size", {"Source_StreamSize", Conversion::kSize}},
      {"Sampling rate", {"SamplingRate", Conversion::kSamplingRate}},
      {"Display aspect ratio", {"DisplayAspectRatio", Conversion::kAspectRatio}},
      {"Frame rate", {"FrameRate", Conversion::kFrameRate}},
      {"Codec ID", {"CodecID", Conversion::kCodecID}},
      {"Unique ID", {"UniqueID", Conversion::kUniqueID}},
      {"Bit rate mode", {"BitRate_Mode", Conversion::kBitRateMode}},
      {"Overall bit rate mode", {"OverallBitRate_Mode", Conversion::kBitRateMode}},
      {"Frame rate mode", {"FrameRate_Mode", Conversion::kFrameRateMode}},
      {"Format profile", {"Format_Profile", Conversion::kProfile}},
      {"Format version", {"Format_Version", Conversion::kVersion}},
      {"Format settings, GMC", {"Format_Settings_GMC", Conversion::kGMC}},
      {"Writing library", {"Encoded_Library", Conversion::kWritingLibrary}},
  };
  return table;
}

void Add(std::vector<JsonKV>& out, std::string_view key, std::string value) {
  out.push_back({std::string(key), std::move(value), false});
}

std::string FrameRateMode(const std::string& value) {
  const std::string lower = ToLower(value);
  if (lower == "constant") return "CFR";
  if (lower == "variable") return "VFR";
  return value;
}

// The unique ID before its hexadecimal or other decoration.
std::string UniqueIDValue(std::string_view value) {
  std::string_view v = TrimSpace(value);
  const size_t cut = v.find_first_of(" (");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  return std::string(TrimSpace(v));
}

void MapField(std::string_view kind, const Field& field, const Mapping& m, std::vector<JsonKV>& out,
              std::vector<JsonKV>& extra) {
  const std::string& v = field.Value;
  switch (m.conversion) {
    case Conversion::kCopy:
      Add(out, m.key, v);
      return;
    case Conversion::kCopyGeneral:
      if (kind == kKindGeneral) Add(out, m.key, v);
      return;
    case Conversion::kExtra:
      Add(extra, m.key, v);
      return;
    case Conversion::kLeadingNumber:
      Add(out, m.key, ExtractLeadingNumber(v));
      return;
    case Conversion::kFormat: {
      auto [format, features] = SplitAACFormat(v);
      Add(out, "Format", std::move(format));
      if (!features.empty()) Add(out, "Format_AdditionalFeatures", std::move(features));
      return;
    }
    case Conversion::kDuration:
      if (std::optional<double> s = ParseDurationSeconds(v)) Add(out, m.key, FormatJSONSeconds(*s));
      return;
    case Conversion::kBitRate:
      if (std::optional<int64_t> bps = ParseBitrateBps(v)) Add(out, m.key, std::to_string(*bps));
      return;
    case Conversion::kSize:
      if (std::optional<int64_t> bytes = ParseSizeBytes(v)) Add(out, m.key, std::to_string(*bytes));
      return;
    case Conversion::kSamplingRate:
      if (std::optional<int64_t> hz = ParseSampleRate(v)) Add(out, m.key, std::to_string(*hz));
      return;
    case Conversion::kAspectRatio:
      if (std::optional<double> r = ParseRatioFloat(v)) Add(out, m.key, FormatJSONFloat(*r));
      return;
    case Conversion::kFrameRate:
      if (std::optional<double> r = ParseFloatValue(v)) Add(out, m.key, FormatJSONFloat(*r));
      if (std::optional<FrameRateRatio> ratio = ParseFrameRateRatio(v)) {
        Add(out, "FrameRate_Num", std::to_string(ratio->Numerator));
        Add(out, "FrameRate_Den", std::to_string(ratio->Denominator));
      }
      return;
    case Conversion::kCodecID: {
      auto [id, compatible] = SplitCodecID(v);
      Add(out, "CodecID", std::move(id));
      if (kind == kKindGeneral && !compatible.empty()) Add(out, "CodecID_Compatible", std::move(compatible));
      return;
    }
    case Conversion::kUniqueID:
      if (std::string id = UniqueIDValue(v); !id.empty()) Add(out, m.key, std::move(id));
      return;
    case Conversion::kBitRateMode:
      Add(out, m.key, MapBitrateMode(v));
      return;
    case Conversion::kFrameRateMode:
      Add(out, m.key, FrameRateMode(v));
      return;
    case Conversion::kProfile: {
      auto [profile, level] = SplitProfileLevel(v);
      Add(out, "Format_Profile", std::move(profile));
      if (!level.empty()) Add(out, "Format_Level", std::move(level));
      return;
    }
    case Conversion::kVersion:
      if (std::string version = ExtractVersionNumber(v); !version.empty()) Add(out, m.key, std::move(version));
      return;
    case Conversion::kGMC:
      if (HasPrefix(v, "No")) {
        Add(out, m.key, "0");
      } else if (std::string n = ExtractLeadingNumber(v); !n.empty()) {
        Add(out, m.key, std::move(n));
      } else {
        Add(out, m.key, v);
      }
      return;
    case Conversion::kWritingLibrary: {
      std::string library = CanonicalEncodedLibrary(v);
      auto [name, version] = SplitEncodedLibrary(library);
      Add(out, "Encoded_Library", std::move(library));
      if (!name.empty()) {
        Add(out, "Encoded_Library_Name", std::move(name));
        if (!version.empty()) Add(out, "Encoded_Library_Version", std::move(version));
      }
      return;
    }
  }
}

// The stream's raw map, with its "extra" object in the container's member order.
JSONValueMap OrderedRawMap(const JSONValueMap& raw, std::string_view container) {
  if (container == "AVI") return WithAVIJSONExtraOrder(raw);
  if (container == "Matroska") return WithMatroskaJSONExtraOrder(raw);
  return raw;
}

}  // namespace

std::vector<JsonKV> MapStreamFieldsToJSON(std::string_view kind, const std::vector<Field>& fields) {
  const auto& table = LabelMappings();
  std::vector<JsonKV> out;
  std::vector<JsonKV> extra;
  for (const Field& f : fields) {
    if (f.Name.size() < 2 || f.Name.size() > 34) continue;
    auto it = table.find(f.Name);
    if (it == table.end()) continue;
    MapField(kind, f, it->second, out, extra);
  }
  if (!extra.empty()) out.push_back({"extra", RenderJSONObject(extra, false), true});
  return out;
}

std::vector<size_t> OrderTrackIndices(const std::vector<Stream>& streams) {
  std::vector<size_t> order(streams.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return StreamKindRank(streams[a].Kind) < StreamKindRank(streams[b].Kind); });
  return order;
}

std::string ReportContainerName(const Stream& general) {
  if (auto it = general.JSON.find("Format"); it != general.JSON.end() && !it->second.empty()) return it->second;
  for (const Field& f : general.Fields) {
    if (f.Name == "Format") return f.Value;
  }
  return {};
}

std::vector<JsonKV> BuildJSONGeneralFields(const AnalysisReport& report) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCounted = {{
      {kKindVideo, "VideoCount"},
      {kKindAudio, "AudioCount"},
      {kKindText, "TextCount"},
      {kKindImage, "ImageCount"},
      {kKindMenu, "MenuCount"},
  }};
  std::vector<JsonKV> members;
  Add(members, "@type", std::string(kKindGeneral));
  for (const auto& [kind, key] : kCounted) {
    const auto n = std::count_if(report.Streams.begin(), report.Streams.end(),
                                 [&](const Stream& s) { return s.Kind == kind; });
    if (n > 0) Add(members, key, std::to_string(n));
  }
  if (!report.Ref.empty()) {
    if (const std::string_view ext = FileExtensionOf(report.Ref); !ext.empty()) {
      Add(members, "FileExtension", std::string(ext));
    }
    if (const int64_t size = FileSizeBytes(report.Ref); size > 0) Add(members, "FileSize", std::to_string(size));
    if (FileTimesResult times = FileTimes(report.Ref); times.ok) {
      if (!times.CreatedUTC.empty()) Add(members, "File_Created_Date", std::move(times.CreatedUTC));
      if (!times.CreatedLocal.empty()) Add(members, "File_Created_Date_Local", std::move(times.CreatedLocal));
      Add(members, "File_Modified_Date", std::move(times.ModifiedUTC));
      Add(members, "File_Modified_Date_Local", std::move(times.ModifiedLocal));
    }
  }
  std::vector<JsonKV> mapped = MapStreamFieldsToJSON(kKindGeneral, report.General.Fields);
  members.insert(members.end(), std::make_move_iterator(mapped.begin()), std::make_move_iterator(mapped.end()));

  const std::string container = ReportContainerName(report.General);
  ApplyJSONExtras(members, report.General.JSON, OrderedRawMap(report.General.JSONRaw, container));
  SortJSONFieldsForContainer(kKindGeneral, members, container);
  return members;
}

std::vector<JsonKV> BuildJSONStreamFields(int stream_order, int type_order, std::string_view container,
                                          const Stream& stream) {
  std::vector<JsonKV> members;
  Add(members, "@type", stream.Kind);
  if (type_order > 0) Add(members, "@typeorder", std::to_string(type_order));
  if (!stream.JSONSkipStreamOrder) Add(members, "StreamOrder", std::to_string(stream_order));
  std::vector<JsonKV> mapped = MapStreamFieldsToJSON(stream.Kind, stream.Fields);
  members.insert(members.end(), std::make_move_iterator(mapped.begin()), std::make_move_iterator(mapped.end()));
  ApplyJSONExtras(members, stream.JSON, OrderedRawMap(stream.JSONRaw, container));
  NormalizeContainerComputedJSON(stream.Kind, members, container, stream.JSONPreserveDisplayAR);
  if (!stream.JSONSkipComputed) {
    std::vector<JsonKV> computed = BuildJSONComputedFields(stream.Kind, members, container,
                                                           stream.JSONSkipFrameRateRatio, stream.mkvOmitDerivedFLACLayout);
    members.insert(members.end(), std::make_move_iterator(computed.begin()), std::make_move_iterator(computed.end()));
  }
  SortJSONFieldsForContainer(stream.Kind, members, container);
  return members;
}

JSONMediaOut BuildJSONMedia(const AnalysisReport& report) {
  JSONMediaOut media;
  media.Ref = report.Ref;
  const std::vector<size_t> order = OrderTrackIndices(report.Streams);
  std::unordered_map<std::string_view, int> count;
  for (const Stream& s : report.Streams) ++count[s.Kind];
  const std::string container = ReportContainerName(report.General);

  media.Tracks.reserve(order.size() + 1);
  media.Tracks.push_back({BuildJSONGeneralFields(report)});
  std::unordered_map<std::string_view, int> running;
  for (size_t j = 0; j < order.size(); ++j) {
    const Stream& s = report.Streams[order[j]];
    const int n = ++running[s.Kind];
    const int type_order = count[s.Kind] >= 2 ? n : 0;
    media.Tracks.push_back({BuildJSONStreamFields(static_cast<int>(j), type_order, container, s)});
  }
  return media;
}

std::vector<JsonKV>& SortJSONFieldsForContainer(std::string_view kind, std::vector<JsonKV>& members,
                                                std::string_view container) {
  return SortJSONFieldsWithOrder(members, StructuredFieldOrderForContainer(kind, container));
}

std::vector<JsonKV>& SortJSONFieldsWithOrder(std::vector<JsonKV>& members, const OrderTable& order) {
  std::unordered_map<std::string_view, size_t> last;
  for (size_t i = 0; i < members.size(); ++i) last[members[i].Key] = i;
  struct Keyed {
    std::optional<int64_t> rank;
    size_t position;  // of the key's last occurrence
    JsonKV member;
  };
  std::vector<Keyed> keyed(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    keyed[i].rank = order.Find(members[i].Key);
    keyed[i].position = last[members[i].Key];
  }
  // The keys of `last` view the members' texts: move the members only now.
  for (size_t i = 0; i < members.size(); ++i) keyed[i].member = std::move(members[i]);
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank.has_value() != b.rank.has_value()) return a.rank.has_value();
    if (a.rank) return *a.rank < *b.rank;
    return a.position < b.position;
  });
  for (size_t i = 0; i < keyed.size(); ++i) members[i] = std::move(keyed[i].member);
  return members;
}

std::vector<JsonKV>& ApplyJSONExtras(std::vector<JsonKV>& members, const JSONValueMap& plain, const JSONValueMap& raw) {
  if (plain.empty() && raw.empty()) return members;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < members.size(); ++i) index[members[i].Key] = i;
  auto merge = [&](const JSONValueMap& map, bool is_raw) {
    std::vector<const std::pair<const std::string, std::string>*> sorted;
    sorted.reserve(map.size());
    for (const auto& kv : map) sorted.push_back(&kv);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* kv : sorted) {
      if (auto it = index.find(kv->first); it != index.end()) {
        JsonKV& m = members[it->second];
        m.Val = kv->second;
        if (is_raw) m.Raw = true;
      } else {
        index[kv->first] = members.size();
        members.push_back({kv->first, kv->second, is_raw});
      }
    }
  };
  merge(plain, false);
  merge(raw, true);
  return members;
}

}  // namespace strev::mediaanalyzer
