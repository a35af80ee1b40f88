#include "mediafacts/dudivedod.h"

#include <re2/re2.h>

#include <algorithm>

#include "api/hdr_artifacts.h"
#include "api/hdr_evidence.h"
#include "base/strings.h"
#include "json/writer.h"
#include "languageutil/languageutil.h"
#include "mediafacts/internal/fields.h"
#include "mediafacts/internal/patterns.h"

namespace strev::mediafacts {

namespace internal {
namespace {

bool IsIntegerLiteral(std::string_view literal) {
  if (literal.starts_with('-')) literal.remove_prefix(1);
  return !literal.empty() && literal.find_first_not_of("0123456789") == std::string_view::npos;
}

// A value's default text: strings as they are, integers as written, other numbers in their
// shortest decimal form, lists and objects item by item, null as "<nil>".
void AppendText(std::string& out, const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      out += "<nil>";
      break;
    case json::Value::Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      break;
    case json::Value::Kind::kNumber:
      out += IsIntegerLiteral(value.number_literal()) ? value.number_literal() : json::FormatFloat(value.as_double());
      break;
    case json::Value::Kind::kString:
      out += value.as_string();
      break;
    case json::Value::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const json::Value& item : value.as_array()) {
        if (!first) out += ' ';
        first = false;
        AppendText(out, item);
      }
      out += ']';
      break;
    }
    case json::Value::Kind::kObject: {
      std::map<std::string_view, const json::Value*> members;
      for (const json::Member& member : value.as_object()) members[member.key] = &member.value;
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : members) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        AppendText(out, *item);
      }
      out += ']';
      break;
    }
  }
}

// The field's trimmed text, or nothing when it is empty or null.
std::optional<std::string> PresentText(const json::Value& value) {
  std::string text;
  AppendText(text, value);
  std::string trimmed(TrimSpace(text));
  if (trimmed.empty() || trimmed == "<nil>") return std::nullopt;
  return trimmed;
}

}  // namespace

std::string normalizeDudivEdodKey(std::string_view key) {
  std::string lower = ToLower(TrimSpace(key));
  std::replace(lower.begin(), lower.end(), '_', ' ');
  RE2::GlobalReplace(&lower, WhiteSpaceRun(), " ");
  return lower;
}

std::string dudivEdodValue(const DudivEdodTrack& track, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const auto it = track.find(key); it != track.end()) {
      if (auto text = PresentText(it->second)) return *text;
    }
  }
  std::vector<std::string> normalized_keys;
  for (std::string_view key : keys) normalized_keys.push_back(normalizeDudivEdodKey(key));
  for (const auto& [name, value] : track) {
    const std::string normalized = normalizeDudivEdodKey(name);
    for (const std::string& key : normalized_keys) {
      if (normalized != key) continue;
      if (auto text = PresentText(value)) return *text;
    }
  }
  return "";
}

bool IsTrackType(const DudivEdodTrack& track, std::string_view type) {
  return EqualFold(dudivEdodValue(track, {"@type"}), type);
}

std::optional<DudivEdodTrack> firstDudivEdodTextVideoTrack(std::string_view report) {
  std::string text(report);
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  std::optional<DudivEdodTrack> video;
  bool reading = false;
  for (std::string_view raw : Split(text, "\n")) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    // No-break spaces (U+00A0) in labels count as spaces.
    std::string line;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\xc2' && i + 1 < raw.size() && raw[i + 1] == '\xa0') {
        line += ' ';
        ++i;
      } else {
        line += raw[i];
      }
    }
    const std::string_view trimmed = TrimSpace(line);
    if (trimmed.empty()) continue;
    std::string section;
    if (RE2::FullMatch(trimmed, SectionHeader(), &section)) {
      if (reading) break;
      if (EqualFold(section, "video")) {
        reading = true;
        video = DudivEdodTrack{{"@type", json::Value::String("Video")}};
      }
      continue;
    }
    if (!reading) continue;
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = normalizeDudivEdodKey(trimmed.substr(0, colon));
    const std::string_view value = TrimSpace(trimmed.substr(colon + 1));
    if (key.empty() || value.empty()) continue;
    (*video)[std::move(key)] = json::Value::String(std::string(value));
  }
  return video;
}

bool HasFormat(const std::vector<api::HDRFormat>& formats, const api::HDRFormat& format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool usableDudivEdodVideoTrack(const DudivEdodTrack& track) {
  for (std::string_view field :
       {"Format", "CodecID", "Width", "Height", "BitDepth", "HDR_Format", "HDR_Format_String",
        "HDR_Format_Compatibility", "HDR_Format_Commercial", "HDR_Format_Profile", "transfer_characteristics",
        "transfer_characteristics_Original", "colour_primaries", "colour_primaries_Original"}) {
    if (!dudivEdodValue(track, {field}).empty()) return true;
  }
  return false;
}

api::HDRFacts Missing() {
  api::HDRFacts facts;
  facts.Origin = api::HDREvidenceOriginUnknown;
  facts.Status = api::HDREvidenceMissing;
  return facts;
}

}  // namespace

api::HDRFacts hdrFromDudivEdodTrack(const DudivEdodTrack& track) {
  const std::string compatibility = dudivEdodValue(track, {"HDR_Format_Compatibility", "HDR format compatibility"});
  const std::string string_field = dudivEdodValue(track, {"HDR_Format_String", "HDR format string"});
  const std::string format = dudivEdodValue(track, {"HDR_Format", "HDR format"});
  const std::string commercial = dudivEdodValue(track, {"HDR_Format_Commercial", "HDR format commercial"});
  const std::string profile = dudivEdodValue(track, {"HDR_Format_Profile", "HDR format profile"});
  const std::string joined = compatibility + " " + string_field + " " + format + " " + commercial + " " + profile;
  const std::string JOINED = ToUpper(joined);
  const std::string transfer =
      dudivEdodValue(track, {"transfer_characteristics", "transfer characteristics", "transfer_characteristics_Original"});
  const std::string primaries =
      dudivEdodValue(track, {"colour_primaries", "color primaries", "colour primaries", "colour_primaries_Original"});
  const std::string TRANSFER = ToUpper(transfer);
  const std::string PRIMARIES = ToUpper(primaries);

  api::HDRFacts facts;
  facts.Origin = HDREvidenceOriginDudivEdod;
  facts.Status = api::HDREvidenceComplete;
  const std::pair<const std::string*, std::string_view> fields[] = {
      {&compatibility, "HDR_Format_Compatibility"}, {&string_field, "HDR_Format_String"},
      {&format, "HDR_Format"},                      {&commercial, "HDR_Format_Commercial"},
      {&profile, "HDR_Format_Profile"},             {&transfer, "transfer_characteristics"},
      {&primaries, "colour_primaries"},
  };
  for (const auto& [value, name] : fields) {
    if (!IsBlank(*value)) facts.SourceFields.emplace_back(name);
  }

  if (Contains(JOINED, "DOLBY VISION")) {
    AddHDRFormat(facts, api::HDRFormatDolbyVision);
    facts.DolbyVisionProfile = DolbyVisionProfile(joined);
  }
  if (Contains(JOINED, "HDR10+")) {
    AddHDRFormat(facts, api::HDRFormatHDR10Plus);
  } else if (Contains(JOINED, "HDR10") || Contains(JOINED, "SMPTE ST 2094")) {
    AddHDRFormat(facts, api::HDRFormatHDR10);
  }
  if (Contains(JOINED, "HLG") || Contains(TRANSFER, "HLG")) AddHDRFormat(facts, api::HDRFormatHLG);
  if (Contains(JOINED, "HDR VIVID") || Contains(JOINED, "CUVA")) AddHDRFormat(facts, api::HDRFormatHDRVivid);
  const bool bt2020 = PRIMARIES == "BT.2020" || PRIMARIES == "REC.2020";
  if (bt2020 && IsBlank(joined) && Contains(TRANSFER, "PQ")) AddHDRFormat(facts, api::HDRFormatPQ10);
  if (facts.Formats.empty() && (Contains(TRANSFER, "BT.2020 (10-BIT)") || bt2020)) {
    AddHDRFormat(facts, api::HDRFormatWideColorGamut);
  }
  if (facts.Formats.empty()) {
    if (!usableDudivEdodVideoTrack(track)) return Missing();
    facts.Formats.push_back(api::HDRFormatSDR);
  }
  AddHDRFallbacks(&facts);
  return facts;
}

}  // namespace internal

using internal::dudivEdodValue;
using internal::HasFormat;
using internal::IsTrackType;

Result<DudivEdodDocument> ParseDudivEdodDocument(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return Wrap(parsed.error(), "decode DudivEdod document");
  const json::Value& root = *parsed;
  if (!root.is_object()) return Error::New("decode DudivEdod document: the document is not an object");
  DudivEdodDocument doc;
  const json::Value* media = root.Find("media");
  if (media == nullptr || media->is_null()) return doc;
  if (!media->is_object()) return Error::New("decode DudivEdod document: \"media\" is not an object");
  const json::Value* tracks = media->Find("track");
  if (tracks == nullptr || tracks->is_null()) return doc;
  if (!tracks->is_array()) return Error::New("decode DudivEdod document: \"track\" is not a list");
  for (const json::Value& item : tracks->as_array()) {
    if (!item.is_object()) return Error::New("decode DudivEdod document: a track is not an object");
    DudivEdodTrack track;
    for (const json::Member& member : item.as_object()) track[member.key] = member.value;
    doc.Media.Track.push_back(std::move(track));
  }
  return doc;
}

api::HDRFacts HDRFromDudivEdodDocument(const std::vector<DudivEdodTrack>& tracks) {
  for (const DudivEdodTrack& track : tracks) {
    if (IsTrackType(track, "video")) return internal::hdrFromDudivEdodTrack(track);
  }
  return internal::Missing();
}

api::HDRFacts HDRFromDudivEdodText(std::string_view report) {
  const auto video = internal::firstDudivEdodTextVideoTrack(report);
  if (!video) return internal::Missing();
  return internal::hdrFromDudivEdodTrack(*video);
}

std::string VideoCodecFromDudivEdodText(std::string_view report) {
  const auto video = internal::firstDudivEdodTextVideoTrack(report);
  if (!video) return "";
  std::string format = dudivEdodValue(*video, {"Format"});
  if (EqualFold(format, "MPEG Video") || EqualFold(format, "MPEG-4 Visual")) return "";
  return format;
}

std::string DolbyVisionProfile(std::string_view text) {
  std::string number;
  if (!RE2::PartialMatch(text, internal::ProfilePattern(), &number) &&
      !RE2::PartialMatch(text, internal::CodecStringPattern(), &number)) {
    return "";
  }
  std::string_view digits = number;
  while (digits.starts_with('0')) digits.remove_prefix(1);
  return std::string(digits);
}

void AddHDRFallbacks(api::HDRFacts* facts) {
  if (facts == nullptr || !HasFormat(facts->Formats, api::HDRFormatDolbyVision)) return;
  const auto add = [&](const api::HDRFormat& format) {
    if (!HasFormat(facts->FallbackFormats, format)) facts->FallbackFormats.push_back(format);
  };
  if (HasFormat(facts->Formats, api::HDRFormatHDR10Plus)) {
    add(api::HDRFormatHDR10Plus);
    add(api::HDRFormatHDR10);
  } else if (HasFormat(facts->Formats, api::HDRFormatHDR10)) {
    add(api::HDRFormatHDR10);
  }
}

void AddHDRFormat(api::HDRFacts& facts, const api::HDRFormat& format) {
  if (!HasFormat(facts.Formats, format)) facts.Formats.push_back(format);
}

EnglishSubtitleEvidence EnglishSubtitleEvidenceFromDudivEdodText(std::string_view report) {
  std::string text(report);
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  std::string current;
  int text_sections = 0;
  int64_t declared = -1;
  bool general_format = false;
  bool video_format = false;
  bool english = false;
  bool all_identified = true;
  bool current_identified = true;
  const auto fold_text_section = [&] {
    if (current == "text") all_identified = all_identified && current_identified;
  };
  for (std::string_view raw : Split(text, "\n")) {
    const std::string_view line = TrimSpace(raw);
    std::string section;
    if (RE2::FullMatch(line, internal::SectionHeader(), &section)) {
      fold_text_section();
      current = ToLower(section);
      if (current == "text") {
        ++text_sections;
        current_identified = false;
      }
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = ToLower(TrimSpace(line.substr(0, colon)));
    const std::string_view value = TrimSpace(line.substr(colon + 1));
    if (key == "format" && !value.empty()) {
      if (current == "general") general_format = true;
      if (current == "video") video_format = true;
    }
    if (current == "general" && key == "count of text streams") {
      if (const auto count = internal::ParseInteger(value); count && *count >= 0) declared = *count;
    }
    if (current == "text" && key == "language") {
      const std::vector<std::string> langs = languageutil::NormalizeLanguageList({std::string(value)});
      for (const std::string& lang : langs) english = english || languageutil::SameLanguage(lang, "en");
      current_identified = !langs.empty() && std::all_of(langs.begin(), langs.end(), [](const std::string& l) {
        return languageutil::IsIdentifiedLanguage(l);
      });
    }
  }
  fold_text_section();
  if (english) return {true, true};
  return {false, general_format && video_format && all_identified && declared >= 0 && declared == text_sections};
}

}  // namespace strev::mediafacts
