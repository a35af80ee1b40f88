#include "mediaanalyzer/internal/matroska_tag_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <unordered_map>

#include "base/strings.h"
#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/field_schema.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/matroska_text_seed.h"

namespace strev::mediaanalyzer {

namespace {

std::string JoinTagPath(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

bool OneOf(std::string_view s, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}
bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

constexpr std::string_view kDroppedTags[] = {
    "FPS", "TOOL", "Tool", "BITSPS", "STEREO_MODE", "MAJOR_BRAND", "MINOR_VERSION", "COMPATIBLE_BRANDS"};

// Plain renames of a path's first part.
const std::unordered_map<std::string_view, std::string_view>& TagRenames() {
  static const std::unordered_map<std::string_view, std::string_view> kRenames = {
      {"PURL", "Podcast_Url"},
      {"GENRE", "Genre"},
      {"TITLE", "Title"},
      {"ARTIST", "Performer"},
      {"ENCODER", "Encoded_Library"},
      {"LANGUAGE", "Language"},
      {"SYNOPSIS", "Synopsis"},
      {"COPYRIGHT", "Copyright"},
      {"ENCODED_BY", "EncodedBy"},
      {"PART_NUMBER", "Track/Position"},
      {"TOTAL_PARTS", "Track/Position_Total"},
      {"DATE_TAGGED", "Tagged_Date"},
      {"DESCRIPTION", "Description"},
      {"TERMS_OF_USE", "TermsOfUse"},
      {"AERMS_OF_USE", "TermsOfUse"},
      {"CONTENT_TYPE", "ContentType"},
      {"DATE_ENCODED", "Encoded_Date"},
      {"DATE_RELEASE", "Released_Date"},
      {"DATE_RELEASED", "Released_Date"},
      {"DATE_RECORDED", "Recorded_Date"},
      {"ENCODER_OPTIONS", "Encoded_Library_Settings"},
      {"ENCODER_SETTINGS", "Encoded_Library_Settings"},
      {"ORIGINAL_MEDIA_TYPE", "OriginalSourceForm"},
      {"ORIGINAL_SOURCE_FORM", "OriginalSourceForm"},
  };
  return kRenames;
}

constexpr std::string_view kGeneralTagJSONFields[] = {
    "Genre",         "Movie",         "Title",         "BarCode",        "Comment",
    "Synopsis",      "Copyright",     "EncodedBy",     "Performer",      "Movie_More",
    "TermsOfUse",    "Title_More",    "ContentType",   "Description",    "Tagged_Date",
    "Encoded_Date",  "Mastered_Date", "Recorded_Date", "Released_Date",  "Track_Position",
    "Encoded_Library", "OriginalSourceForm", "Track_Position_Total", "Encoded_Library_Settings"};

std::string TagStructuredValue(const Stream& s, std::string_view key) { return CanonicalSeedValue(key, &s).value_or(""); }

bool HasSeedTextLine(const Stream& s, std::string_view label) {
  return std::any_of(s.canonicalSeed.begin(), s.canonicalSeed.end(),
                     [&](const FieldEntry& e) { return e.Options.ShowText && e.Label() == label; });
}

}  // namespace

void MatroskaTagSet::Set(MatroskaTagField field) {
  if (field.name.empty() || field.value.empty()) return;
  field.order = next++;
  const std::string name = field.name;
  values[name] = std::move(field);
}

std::vector<MatroskaTagField> MatroskaTagSet::Sorted() const {
  std::vector<MatroskaTagField> out;
  out.reserve(values.size());
  for (const auto& [name, field] : values) out.push_back(field);  // the map keeps byte order
  return out;
}

void MergeMatroskaTagSet(MatroskaTagSet& into, const MatroskaTagSet& from) {
  std::vector<MatroskaTagField> fields = from.Sorted();
  std::stable_sort(fields.begin(), fields.end(),
                   [](const MatroskaTagField& a, const MatroskaTagField& b) { return a.order < b.order; });
  for (MatroskaTagField& f : fields) {
    if (f.name.empty() || f.value.empty() || into.values.contains(f.name)) continue;
    into.Set(std::move(f));
  }
}

void MatroskaScopedTags::Set(uint64_t trackUID, uint64_t otherUID, bool otherTarget, bool hasTargets,
                             const std::vector<MatroskaTagField>& fields) {
  if (!hasTargets || otherTarget || otherUID != 0) return;
  MatroskaTagSet& set = trackUID == 0 ? general : tracks[trackUID];
  for (const MatroskaTagField& f : fields) set.Set(f);
}

void MergeMatroskaScopedTags(MatroskaScopedTags& into, const MatroskaScopedTags& from) {
  MergeMatroskaTagSet(into.general, from.general);
  for (const auto& [uid, set] : from.tracks) MergeMatroskaTagSet(into.tracks[uid], set);
}

std::string SanitizeMatroskaTagValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    const DecodedRune r = DecodeRune(value);
    char32_t rune = r.rune;
    if ((rune < 0x20 && rune != '\t' && rune != '\n' && rune != '\r') || (rune >= 0x7F && rune <= 0x9F)) {
      rune = kRuneError;
    }
    AppendRune(out, rune);
    value.remove_prefix(static_cast<size_t>(std::max(r.size, 1)));
  }
  return out;
}

bool MatroskaTagLooksTechnical(std::string_view value) {
  const std::string t = ToLower(TrimSpace(value));
  return t.ends_with(" handler") || OneOf(t, {"soundhandler", "videohandler", "soun", "vide", "handler"});
}

bool MatroskaTagSuppressesSubtree(const std::vector<std::string>& path, std::string_view value) {
  if (path.size() != 1) return false;
  if (OneOf(path[0], kDroppedTags)) return true;
  return OneOf(path[0], {"TIMECODE", "HANDLER_NAME"}) && MatroskaTagLooksTechnical(value);
}

std::vector<MatroskaTagField> NormalizeMatroskaTag(const std::vector<std::string>& path, std::string_view value) {
  const std::string_view trimmed = TrimSpace(value);
  if (path.empty() || trimmed.empty() || trimmed == "N/A") return {};
  const std::string rawName = JoinTagPath(path);
  std::string v = SanitizeMatroskaTagValue(trimmed);
  std::vector<std::string> parts = path;
  std::string& first = parts[0];
  if (OneOf(first, kDroppedTags)) {
    first.clear();
  } else if (first == "DATE") {
    first = "Recorded_Date";
    if (const size_t t = v.find('T'); t != std::string::npos) v[t] = ' ';
  } else if (first == "SAMPLE" && parts.size() == 2 && parts[1] == "PART_NUMBER") {
    return {};
  } else if (first == "SAMPLE" && parts.size() == 2 && parts[1] == "TITLE") {
    parts = {"Title_More"};
  } else if (first == "TIMECODE" || first == "HANDLER_NAME") {
    if (MatroskaTagLooksTechnical(v)) {
      first.clear();
    } else {
      first = first == "TIMECODE" ? "TimeCode_FirstFrame" : "Title";
    }
  } else if (first == "CREATION_TIME" || first == "DATE_DIGITIZED") {
    first = first == "CREATION_TIME" ? "Encoded_Date" : "Mastered_Date";
    v += " UTC";
  } else if (const auto it = TagRenames().find(first); it != TagRenames().end()) {
    first = std::string(it->second);
  }
  for (std::string& part : parts) {
    if (part == "URL") part = "Url";
    if (part == "BARCODE") part = "BarCode";
    if (part == "COMMENT") part = "Comment";
    if (part == "ORIGINAL") part = "Original";
  }
  const std::string name = JoinTagPath(parts);
  if (name.empty()) return {};
  std::vector<MatroskaTagField> out = {{rawName, name, v, 0}};
  if (name == "TimeCode_FirstFrame") out.push_back({rawName, "TimeCode_Source", "Matroska tags", 0});
  return out;
}

bool MatroskaTagIsInternal(std::string_view rawName, std::string_view kind) {
  const size_t slash = rawName.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? rawName : rawName.substr(slash + 1);
  if (OneOf(leaf, {"BPS", "DURATION", "NUMBER_OF_BYTES", "NUMBER_OF_FRAMES", "_STATISTICS_TAGS",
                   "_STATISTICS_WRITING_APP", "_STATISTICS_WRITING_DATE_UTC"})) {
    return true;
  }
  return kind != "General" &&
         OneOf(leaf, {"ENCODER", "SOURCE_ID", "CREATION_TIME", "ENCODER_OPTIONS", "ENCODER_SETTINGS"});
}

std::string DudivEdodJSONName(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    const DecodedRune r = DecodeRune(name);
    name.remove_prefix(static_cast<size_t>(std::max(r.size, 1)));
    const char32_t c = r.rune;
    if (c == ' ' || c == '*' || c == ',' || c == '.' || c == '/' || c == ':' || c == '@') {
      out += '_';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
    }
  }
  if (out.empty()) return "Unknown";
  if (out[0] >= '0' && out[0] <= '9') out.insert(out.begin(), '_');
  return out;
}

std::string MatroskaDynamicJSONName(std::string_view name, std::set<std::string>& used) {
  std::string j = DudivEdodJSONName(name);
  if (j == "Unknown" || used.contains(j)) {
    j += '_';
    for (const char c : name) j += fmt::format("{:02X}", static_cast<uint8_t>(c));
    while (used.contains(j)) j += "_Tag";
  }
  used.insert(j);
  return j;
}

MatroskaTagJSON MatroskaTagFieldsForJSON(const MatroskaTagSet& set, std::string_view kind) {
  MatroskaTagJSON out;
  std::set<std::string> used;
  const bool general = kind == "General";
  for (const MatroskaTagField& f : set.Sorted()) {
    if (MatroskaTagIsInternal(f.rawName, kind)) continue;
    std::string n = f.name;
    if (general && n == "SOURCE") n = "Source";
    if (general && n == "INTERNAL") n = "Internal";
    if (general && n == "WRITING_LIBRARY") n = "Writing_Library";
    const std::string j = DudivEdodJSONName(n);
    if (IsKnownStructuredField(kind, j) || (general && OneOf(j, kGeneralTagJSONFields))) {
      out.known[j] = f.value;
    } else {
      out.members.push_back({MatroskaDynamicJSONName(n, used), StructuredNode::String(f.value)});
    }
  }
  return out;
}

bool StreamHasCanonicalStructuredField(std::string_view name, const Stream& stream) {
  return std::any_of(stream.canonicalSeed.begin(), stream.canonicalSeed.end(),
                     [&](const FieldEntry& e) { return e.Options.ShowStructured && e.Key() == name; });
}

void ApplyMatroskaTrackTags(std::vector<Stream>& streams, const std::map<uint64_t, MatroskaTagSet>& tracks) {
  if (tracks.empty()) return;
  for (Stream& s : streams) {
    const auto it = tracks.find(StreamTrackUID(s));
    if (it == tracks.end()) continue;
    const MatroskaTagJSON split = MatroskaTagFieldsForJSON(it->second, s.Kind);
    for (const auto& [j, value] : split.known) {
      if (!StreamHasCanonicalStructuredField(j, s)) ReplaceCanonicalSeedFill(&s, j, value, "", "");
    }
    MergeMatroskaDynamicCanonicalExtras(&s, split.members);
    for (const StructuredMember& m : split.members) {
      if (!m.Key.empty() && m.Value.Kind == StructuredNodeKind::kString && !m.Value.Text.empty()) {
        ReplaceCanonicalSeedText(&s, m.Key, m.Value.Text);
      }
    }
  }
}

void ApplyMatroskaGeneralTags(Stream* general, const MatroskaTagSet& set) {
  if (general == nullptr || set.values.empty()) return;
  Stream& g = *general;
  MatroskaTagJSON split = MatroskaTagFieldsForJSON(set, "General");
  if (const auto it = split.known.find("Title"); it != split.known.end()) {
    if (!it->second.empty()) {
      const std::string existing = TagStructuredValue(g, "Title");
      const std::string& tag = it->second;
      std::string title;
      if (existing.empty() || tag.starts_with(existing)) {
        title = tag;
      } else if (existing.starts_with(tag)) {
        title = existing;
      } else {
        title = existing + " / " + tag;
      }
      ReplaceCanonicalSeedFill(&g, "Title", title, "", "");
      ReplaceCanonicalSeedFill(&g, "Movie", title, "", "");
      split.known.erase(it);
    }
  }
  for (const auto& [j, value] : split.known) {
    if (!StreamHasCanonicalStructuredField(j, g)) ReplaceCanonicalSeedFill(&g, j, value, "", "");
  }
  for (const auto& [from, to] : {std::pair{"Title", "Movie"}, std::pair{"Title_More", "Movie_More"}}) {
    const std::string value = TagStructuredValue(g, from);
    if (!value.empty() && TagStructuredValue(g, to).empty()) ReplaceCanonicalSeedFill(&g, to, value, "", "");
  }
  MergeMatroskaDynamicCanonicalExtras(&g, split.members);
  for (const StructuredMember& m : split.members) {
    if (m.Key.empty() || m.Value.Kind != StructuredNodeKind::kString || m.Value.Text.empty()) continue;
    if (!HasSeedTextLine(g, m.Key)) ReplaceCanonicalSeedText(&g, m.Key, m.Value.Text);
  }
}

}  // namespace strev::mediaanalyzer
