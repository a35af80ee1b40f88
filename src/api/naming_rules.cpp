#include "api/naming_rules.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ReleaseInfo,
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Artist, "Artist"),
                  STREV_JSON_FIELD(Title, "Title"),
                  STREV_JSON_FIELD(Subtitle, "Subtitle"),
                  STREV_JSON_FIELD(Alt, "Alt"),
                  STREV_JSON_FIELD(Year, "Year"),
                  STREV_JSON_FIELD(Month, "Month"),
                  STREV_JSON_FIELD(Day, "Day"),
                  STREV_JSON_FIELD(Version, "Version"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Resolution, "Resolution"),
                  STREV_JSON_FIELD(Codec, "Codec"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(Ext, "Ext"),
                  STREV_JSON_FIELD(Language, "Language"),
                  STREV_JSON_FIELD(Site, "Site"),
                  STREV_JSON_FIELD(Genre, "Genre"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(Collection, "Collection"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(Size, "Size"),
                  STREV_JSON_FIELD(Group, "Group"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Season, "Season"),
                  STREV_JSON_FIELD(Episode, "Episode"),
                  STREV_JSON_FIELD(Presentation, "Presentation"),
                  STREV_JSON_FIELD(Cut, "Cut"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Other, "Other"),
                  STREV_JSON_FIELD(ReleaseFeatures, "ReleaseFeatures"))

STREV_JSON_RECORD(EditionDisplayPart,
                  STREV_JSON_FIELD(Text, "Text"),
                  STREV_JSON_FIELD(Feature, "Feature", json::kOmitEmpty))

namespace {

// Every run of white space becomes one space; the ends are trimmed.
std::string collapseSpaces(std::string_view text) {
  std::string out;
  for (std::string_view word : Fields(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string joinWords(const std::optional<std::vector<std::string>>& words, std::string_view sep) {
  return words ? Join(*words, sep) : std::string();
}

bool isSeparatorPart(const EditionDisplayPart& part) { return TrimSpace(part.Text) == "/"; }

// The form in which an edition part is looked up in the tables below.
std::string editionComparisonForm(std::string_view part) {
  std::string text;
  text.reserve(part.size());
  for (size_t i = 0; i < part.size();) {
    if (part.substr(i).starts_with("\u2019")) {
      text += '\'';
      i += std::string_view("\u2019").size();
      continue;
    }
    const char c = part[i++];
    text += (c == '.' || c == '_' || c == '-') ? ' ' : c;
  }
  return ToLower(collapseSpaces(text));
}

const std::map<std::string_view, ReleaseFeature>& editionFeatureTable() {
  static const std::map<std::string_view, ReleaseFeature> table = {
      {"extras", ReleaseFeatureExtras},
      {"hybrid", ReleaseFeatureHybrid},
      {"remaster", ReleaseFeatureRemaster},
      {"remastered", ReleaseFeatureRemaster},
      {"remastered edition", ReleaseFeatureRemaster},
      {"remastered version", ReleaseFeatureRemaster},
      {"4k remaster", ReleaseFeature4KRemaster},
      {"4k remastered", ReleaseFeature4KRemaster},
      {"restored", ReleaseFeatureRestoration},
      {"restoration", ReleaseFeatureRestoration},
      {"restored edition", ReleaseFeatureRestoration},
      {"restored version", ReleaseFeatureRestoration},
      {"4k restoration", ReleaseFeature4KRestoration},
      {"2 disc set", ReleaseFeatureTwoDiscSet},
      {"2d 3d", ReleaseFeature2D3DEdition},
      {"2d/3d", ReleaseFeature2D3DEdition},
      {"2d 3d edition", ReleaseFeature2D3DEdition},
      {"2d/3d edition", ReleaseFeature2D3DEdition},
      {"anaglyph", ReleaseFeature3DAnaglyph},
      {"3d anaglyph", ReleaseFeature3DAnaglyph},
      {"fsbs", ReleaseFeature3DFullSBS},
      {"full sbs", ReleaseFeature3DFullSBS},
      {"3d full sbs", ReleaseFeature3DFullSBS},
      {"hsbs", ReleaseFeature3DHalfSBS},
      {"half sbs", ReleaseFeature3DHalfSBS},
      {"3d half sbs", ReleaseFeature3DHalfSBS},
      {"hou", ReleaseFeature3DHalfOU},
      {"half ou", ReleaseFeature3DHalfOU},
      {"3d half ou", ReleaseFeature3DHalfOU},
  };
  return table;
}

bool isEditionWord(std::string_view form) {
  static constexpr std::string_view kWords[] = {
      "uncut",           "unrated",          "extended",           "extended cut",
      "extended edition", "final cut",       "theatrical",         "theatrical cut",
      "theatrical edition", "theatrical version", "directors cut", "director's cut",
  };
  return std::find(std::begin(kWords), std::end(kWords), form) != std::end(kWords);
}

template <class T>
void appendOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string releaseEditionLabel(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  for (std::string_view part : {a, b, c}) {
    std::string_view trimmed = TrimSpace(part);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ' ';
    out += trimmed;
  }
  return out;
}

std::string ReleaseInfo::EditionLabel() const {
  return releaseEditionLabel(joinWords(Cut, " "), joinWords(Edition, " "), joinWords(Presentation, " "));
}

std::string EditionDisplayText(std::span<const EditionDisplayPart> parts) {
  std::string out;
  for (const EditionDisplayPart& part : parts) {
    std::string_view trimmed = TrimSpace(part.Text);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ' ';
    out += trimmed;
  }
  return out;
}

bool IsSupportedReleaseVersion(std::string_view version) {
  static constexpr std::string_view kVersions[] = {"",        "REPACK",  "REPACK2", "REPACK3",
                                                   "PROPER",  "PROPER2", "PROPER3", "RERIP"};
  const std::string upper = ToUpper(TrimSpace(version));
  return std::find(std::begin(kVersions), std::end(kVersions), upper) != std::end(kVersions);
}

std::optional<std::string> NormalizeReleasePresentation(std::string_view presentation) {
  const std::string form = ToLower(collapseSpaces(presentation));
  if (form.empty()) return std::string();
  if (form == "imax") return std::string("IMAX");
  if (form == "open matte") return std::string("Open Matte");
  if (form == "imax open matte") return std::string("IMAX Open Matte");
  return std::nullopt;
}

ReleaseNameOverrides SeparateEditionOverride(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  ReleaseNameOverrides whole;
  whole.Edition = std::string(trimmed);

  std::vector<std::string> editions;
  std::vector<ReleaseFeature> features;
  std::vector<std::string> presentations;
  for (std::string_view raw : Split(trimmed, " / ")) {
    const std::string_view part = TrimSpace(raw);
    if (auto presentation = NormalizeReleasePresentation(part); presentation && !presentation->empty()) {
      appendOnce(presentations, *presentation);
      continue;
    }
    const std::string form = editionComparisonForm(part);
    const auto& table = editionFeatureTable();
    if (auto it = table.find(form); it != table.end()) {
      appendOnce(features, it->second);
    } else if (isEditionWord(form)) {
      editions.emplace_back(part);
    } else {
      return whole;
    }
  }
  if (features.empty() && presentations.empty()) return whole;

  ReleaseNameOverrides split;
  split.Edition = Join(editions, " / ");
  if (!features.empty()) split.ReleaseFeatures = std::move(features);
  if (!presentations.empty()) {
    std::string joined = Join(presentations, " ");
    const bool both = joined.find("IMAX") != std::string::npos && joined.find("Open Matte") != std::string::npos;
    split.Presentation = both ? std::string("IMAX Open Matte") : std::move(joined);
  }
  return split;
}

bool IsThreeDSubtype(const ReleaseFeature& feature) {
  return feature == ReleaseFeature3DAnaglyph || feature == ReleaseFeature3DFullSBS ||
         feature == ReleaseFeature3DHalfSBS || feature == ReleaseFeature3DHalfOU;
}

std::string ThreeDName(std::string_view three_d, const std::vector<ReleaseFeature>& features) {
  if (!IsBlank(three_d)) return "3D";
  for (const ReleaseFeature& feature : features) {
    if (IsThreeDSubtype(feature)) return "3D";
  }
  return "";
}

std::string ThreeDName(std::string_view three_d, const std::optional<std::vector<ReleaseFeature>>& features) {
  return features ? ThreeDName(three_d, *features) : ThreeDName(three_d, std::vector<ReleaseFeature>());
}

std::string SourceNameWithoutThreeD(std::string_view source) {
  constexpr std::string_view kThreeDSource = "Blu-ray 3D";
  const std::string_view trimmed = TrimSpace(source);
  // The text is ASCII whenever it folds to kThreeDSource, so dropping three bytes drops " 3D".
  if (trimmed.size() == kThreeDSource.size() && EqualFold(trimmed, kThreeDSource)) {
    return std::string(trimmed.substr(0, trimmed.size() - 3));
  }
  return std::string(source);
}

std::vector<EditionDisplayPart> EditionDisplayWithoutThreeD(std::span<const EditionDisplayPart> parts) {
  std::vector<EditionDisplayPart> kept;
  for (const EditionDisplayPart& part : parts) {
    if (IsThreeDSubtype(part.Feature)) continue;
    if (isSeparatorPart(part) && (kept.empty() || isSeparatorPart(kept.back()))) continue;
    kept.push_back(part);
  }
  while (!kept.empty() && isSeparatorPart(kept.back())) kept.pop_back();
  return kept;
}

std::string EditionNamingText(std::span<const EditionDisplayPart> parts) {
  return EditionDisplayText(EditionDisplayWithoutThreeD(parts));
}

}  // namespace strev::api

namespace strev::api {

ReleaseInfo::ReleaseInfo(const ReleaseInfo&) = default;
ReleaseInfo::ReleaseInfo(ReleaseInfo&&) noexcept = default;
ReleaseInfo& ReleaseInfo::operator=(const ReleaseInfo&) = default;
ReleaseInfo& ReleaseInfo::operator=(ReleaseInfo&&) noexcept = default;
ReleaseInfo::~ReleaseInfo() = default;
bool operator==(const ReleaseInfo&, const ReleaseInfo&) = default;

}  // namespace strev::api
