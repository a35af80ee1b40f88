#include "mediaanalyzer/internal/matroska_report.h"

#include <algorithm>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/json_values.h"
#include "mediaanalyzer/internal/matroska_covers.h"
#include "mediaanalyzer/internal/matroska_finish.h"
#include "mediaanalyzer/internal/matroska_parse.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_fields.h"
#include "mediaanalyzer/internal/matroska_video_appliers.h"
#include "mediaanalyzer/internal/matroska_video_bitrate.h"
#include "mediaanalyzer/internal/matroska_writer_rules.h"
#include "mediaanalyzer/internal/mpeg_ps_canonical.h"
#include "mediaanalyzer/internal/writing_app.h"

namespace strev::mediaanalyzer {

namespace matroska_report_detail {

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += " / ";
    out += parts[i];
  }
  return out;
}

std::string FirstLine(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.Name == name) return f.Value;
  }
  return {};
}

std::string TagValue(const std::map<std::string, std::string>& tags, const std::string& key) {
  const auto it = tags.find(key);
  return it == tags.end() ? std::string() : it->second;
}

void Set(Stream& s, std::string_view key, std::string_view value) {
  if (!value.empty()) ReplaceCanonicalSeedFill(&s, key, value, "", "");
}

bool HasStructuredEntry(const Stream& s, std::string_view key) {
  return ProjectedCanonicalSeedValue(key, &s).has_value();
}

}  // namespace matroska_report_detail

std::string MatroskaTextBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind) {
  std::string remembered;
  for (const Stream& s : streams) {
    if (s.Kind != kind) continue;
    std::string mode = MatroskaStreamDisplay("Bit rate mode", s);
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (mode == "VBR") return "Variable";
    if (mode == "CBR") remembered = "Constant";
  }
  return remembered;
}

void ReplaceMatroskaCanonicalOverrides(Stream* stream, const std::map<std::string, std::string>& overrides) {
  for (const auto& [key, value] : overrides) ReplaceCanonicalSeedFill(stream, key, value, "", "");
}

void ReplaceMatroskaCanonicalJSONOnlyOverrides(Stream* stream, const std::map<std::string, std::string>& overrides) {
  for (const auto& [key, value] : overrides) ReplaceCanonicalSeedJSONOnly(stream, key, value);
}

bool MatroskaPayloadStreamSizesKnown(const std::vector<Stream>& streams) {
  for (const Stream& s : streams) {
    if (s.Kind != kKindAudio && s.Kind != kKindImage && s.Kind != kKindVideo) continue;
    if (!CanonicalSeedValue("StreamSize", &s)) return false;
  }
  return true;
}

void RestoreMatroskaRetainedFields(Stream* general, const std::vector<Stream>& streams, std::string_view remaining,
                                   bool had_stream_size, bool had_overall_mode) {
  if (general == nullptr) return;
  if (!had_stream_size && !remaining.empty()) ReplaceCanonicalSeedJSONOnly(general, "StreamSize", remaining);
  if (!had_overall_mode) {
    for (const Stream& s : streams) {
      if (ProjectedCanonicalSeedValue("BitRate_Mode", &s).value_or("") == "VBR") {
        ReplaceCanonicalSeedJSONOnly(general, "OverallBitRate_Mode", "VBR");
        break;
      }
    }
  }
}

MatroskaBranchResult AssembleMatroskaReport(MatroskaSource& file, int64_t size, double parse_speed,
                                            bool has_parse_speed, Stream& general, std::string_view format) {
  using namespace matroska_report_detail;
  MatroskaBranchResult out;
  auto parsed = ParseMatroskaForAnalysis(file, size, parse_speed, has_parse_speed);
  if (!parsed) return out;
  MatroskaParseResult& r = *parsed;
  if (r.durationSeconds > 0) {
    out.container.DurationSeconds = r.durationSeconds;
    out.container.HasDuration = true;
  }
  out.noAttachments = r.attachmentNames.empty();
  Set(general, "Format", format);

  std::string rawApp, library;
  for (const Field& f : r.general) {
    std::string value = f.Value;
    if (f.Name == "Unique ID") {
      std::string id = Trim(f.Value);
      id = Trim(id.substr(0, id.find_first_of(" (")));
      Set(general, "UniqueID", id);
    } else if (f.Name == "Writing application") {
      rawApp = f.Value;
      value = NormalizeWritingApplication(f.Value);
    } else if (f.Name == "Writing library") {
      library = f.Value;
    } else if (f.Name == "Title") {
      Set(general, "Title", f.Value);
      continue;
    } else if (f.Name == "Encoded date") {
      Set(general, "Encoded_Date", f.Value);
    }
    AppendFieldUnique(general.Fields, f.Name, value);
  }

  out.streams = std::move(r.streams);
  std::vector<std::string> yes, descriptions, mimes, labels;
  for (const MatroskaAttachment& a : r.attachments) {
    auto image = MatroskaAttachmentImageStream(a);
    if (!image) continue;
    out.streams.push_back(std::move(*image));
    const std::string label = MatroskaAttachmentCoverType(a);
    if (label.empty()) continue;
    yes.push_back("Yes");
    descriptions.push_back(a.description.empty() ? a.name : a.description);
    mimes.push_back(!a.mime.empty() ? a.mime : MatroskaAttachmentImageMIME(a.data));
    labels.push_back(label);
  }
  if (!yes.empty()) {
    ReplaceMatroskaCanonicalJSONOnlyOverrides(&general, {{"Cover", Join(yes)},
                                                         {"Cover_Description", Join(descriptions)},
                                                         {"Cover_Mime", Join(mimes)},
                                                         {"Cover_Type", Join(labels)}});
    AppendFieldUnique(general.Fields, "Cover", Join(yes));
  }

  ApplyLegacyMatroskaFrameRateRatio(rawApp, out.streams);

  std::vector<JsonKV> extra;
  for (const Field& f : general.Fields) {
    if (f.Name == "ErrorDetectionType" && !f.Value.empty()) {
      extra.push_back({"ErrorDetectionType", f.Value, false});
      break;
    }
  }
  if (!r.attachmentNames.empty()) {
    const std::string names = Join(r.attachmentNames);
    extra.push_back({"Attachments", names, false});
    AppendFieldUnique(general.Fields, "Attachments", names);
  }
  if (!extra.empty()) AppendCanonicalSeedObjectMembers(&general, "extra", StructuredObjectFromKVs(extra).Object);

  std::string date = FormatMatroskaTagEncodedDate(TagValue(r.generalTags, "CREATION_TIME"));
  if (!date.empty()) {
    if (const std::string e = FirstLine(general.Fields, "Encoded date"); !e.empty()) date = e + " / " + date;
    general.Fields = SetFieldValue(std::move(general.Fields), "Encoded date", date);
    Set(general, "Encoded_Date", date);
  }

  if (!rawApp.empty()) {
    Set(general, "Encoded_Application", rawApp);
    const WritingApplicationParts parts = SplitWritingApplication(rawApp);
    if (ExposeWritingApplicationComponents(parts.name, parts.version)) {
      Set(general, "Encoded_Application_Name", parts.name);
      Set(general, "Encoded_Application_Version", parts.version);
    }
  }
  if (!library.empty()) {
    const std::string encoder = TagValue(r.generalTags, "ENCODER");
    if (encoder.starts_with("Lavf") && library.find(encoder) == std::string::npos) {
      library += " / " + encoder;
      general.Fields = SetFieldValue(std::move(general.Fields), "Writing library", library);
    }
    Set(general, "Encoded_Library", library);
    const WritingApplicationParts parts = SplitWritingApplication(library);
    if (ExposeWritingApplicationComponents(parts.name, parts.version)) {
      Set(general, "Encoded_Library_Name", parts.name);
      Set(general, "Encoded_Library_Version", parts.version);
    }
  }

  ApplyMatroskaGeneralTags(&general, r.scopedTags.general);

  if (const std::string title = CanonicalSeedValue("Title", &general).value_or(""); !title.empty()) {
    Set(general, "Title", title);
    Set(general, "Movie", title);
    AppendFieldUnique(general.Fields, "Movie name", title);
  }

  std::map<std::string, std::string> overrides{{"IsStreamable", "Yes"}};
  if (r.durationSeconds > 0) {
    const std::string seconds = FormatJSONFloat(r.durationSeconds + 0.000000001);
    if (const auto ms = DecimalSecondsToMilliseconds(seconds)) {
      ReplaceCanonicalSeedProjection(&general, "Duration", *ms, seconds, "", "");
    }
  }
  if (const auto overall = OverallBitRateValue(size, r.durationSeconds)) overrides["OverallBitRate"] = *overall;
  for (const Stream& s : out.streams) {
    if (MatroskaStreamScalar("CodecID", s).starts_with("D_WEBVTT/")) {
      overrides["IsStreamable"] = "No";
      break;
    }
  }
  ReplaceMatroskaCanonicalOverrides(&general, overrides);

  if (OverallBitRateModeForKind(out.streams, kKindVideo) == "Variable" ||
      OverallBitRateModeForKind(out.streams, kKindAudio) == "Variable") {
    if (MatroskaTextBitRateModeForKind(out.streams, kKindVideo) == "Variable" ||
        MatroskaTextBitRateModeForKind(out.streams, kKindAudio) == "Variable") {
      AppendFieldUnique(general.Fields, "Overall bit rate mode", "Variable");
    }
    Set(general, "OverallBitRate_Mode", MapBitrateMode("Variable"));
  }

  for (const Stream& s : out.streams) {
    if (s.Kind != kKindVideo) continue;
    Set(general, "FrameCount", MatroskaStreamScalar("FrameCount", s));
    break;
  }

  std::vector<bool> hadNoBitRate;
  for (const Stream& s : out.streams) {
    hadNoBitRate.push_back(s.Kind == kKindVideo && MatroskaStreamDisplay("Bit rate", s).empty() &&
                           MatroskaStreamScalar("BitRate", s).empty());
  }
  DeriveMatroskaVideoBitRateAndSize(out.streams, size, general);
  ApplyMatroskaX264BitRateStep(out.streams, hadNoBitRate);

  ClearCanonicalSeedField(&general, "StreamSize", "");
  if (MatroskaPayloadStreamSizesKnown(out.streams)) {
    if (const auto remaining = RemainingStreamSizeValue(size, SumCanonicalStreamSizes(out.streams))) {
      ReplaceMatroskaCanonicalJSONOnlyOverrides(&general, {{"StreamSize", *remaining}});
    }
  }
  out.hadStreamSize = HasStructuredEntry(general, "StreamSize");
  out.hadOverallMode = HasStructuredEntry(general, "OverallBitRate_Mode");

  ApplyMatroskaWriterRules(rawApp, &general, out.streams);
  ApplyMatroskaBitsPerPixelFrame(out.streams);
  return out;
}

}  // namespace strev::mediaanalyzer
