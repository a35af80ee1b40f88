#include "trackers/metadata_requirements.h"

#include <algorithm>
#include <functional>
#include <map>

#include "base/strings.h"
#include "trackers/registry.h"
#include "trackers/rule_failure.h"
#include "trackers/rule_sets.h"

namespace strev::trackers {
namespace {

bool nonBlank(std::string_view s) { return !IsBlank(s); }

bool current(const api::RuleSubject& s) { return s.ProviderMetadata.IsCurrentFor(s.SourcePath, s.Identity); }

bool matchingTMDB(const api::RuleSubject& s) {
  const auto& r = s.ProviderMetadata.TMDB;
  return current(s) && r && s.Identity.TMDBID > 0 && s.Identity.TMDBID == r->TMDBID;
}
bool matchingIMDB(const api::RuleSubject& s) {
  const auto& r = s.ProviderMetadata.IMDB;
  return current(s) && r && s.Identity.IMDBID > 0 && s.Identity.IMDBID == r->IMDBID;
}
bool matchingTVDB(const api::RuleSubject& s) {
  const auto& r = s.ProviderMetadata.TVDB;
  return current(s) && r && s.Identity.TVDBID > 0 && s.Identity.TVDBID == r->TVDBID;
}
bool matchingTVmaze(const api::RuleSubject& s) {
  const auto& r = s.ProviderMetadata.TVmaze;
  return current(s) && r && s.Identity.TVmazeID > 0 && s.Identity.TVmazeID == r->TVmazeID && nonBlank(r->Name);
}
bool matchingTVDBTitle(const api::RuleSubject& s) {
  if (!matchingTVDB(s)) return false;
  const auto& r = *s.ProviderMetadata.TVDB;
  return nonBlank(r.NameEnglish) || nonBlank(r.Name);
}
bool matchingPoster(const api::RuleSubject& s) {
  if (!current(s)) return false;
  const auto& m = s.ProviderMetadata;
  const auto& id = s.Identity;
  if (m.TMDB && id.TMDBID > 0 && id.TMDBID == m.TMDB->TMDBID && nonBlank(m.TMDB->Poster)) return true;
  if (m.IMDB && id.IMDBID > 0 && id.IMDBID == m.IMDB->IMDBID && nonBlank(m.IMDB->Cover)) return true;
  if (m.TVDB && id.TVDBID > 0 && id.TVDBID == m.TVDB->TVDBID && nonBlank(m.TVDB->Poster)) return true;
  return m.TVmaze && id.TVmazeID > 0 && id.TVmazeID == m.TVmaze->TVmazeID &&
         (nonBlank(m.TVmaze->Poster) || nonBlank(m.TVmaze->PosterMedium));
}
bool matchingUnavailable(const api::RuleSubject& s, std::string_view provider) {
  if (!current(s)) return false;
  int64_t id = 0;
  if (provider == "tmdb") id = s.Identity.TMDBID;
  else if (provider == "imdb") id = s.Identity.IMDBID;
  else if (provider == "tvdb") id = s.Identity.TVDBID;
  else if (provider == "tvmaze") id = s.Identity.TVmazeID;
  else if (provider == "mal") id = s.Identity.MALID;
  if (id > 0) return false;
  for (const auto& e : s.ProviderMetadata.ProviderAvailability)
    if (e.Provider.str() == provider && e.Status.str() == "not_found" && nonBlank(e.Source)) return true;
  return false;
}
bool idOnly(const api::RuleSubject& s, int64_t id) { return sourceMatches(s.Identity.SourcePath, s.SourcePath) && id > 0; }

struct FieldSpec {
  std::string_view label;
  std::function<bool(const api::RuleSubject&)> present;
};

const std::map<std::string, FieldSpec, std::less<>>& fieldTable() {
  static const std::map<std::string, FieldSpec, std::less<>> table = {
      {"tmdb", {"fetched TMDB metadata", matchingTMDB}},
      {"imdb", {"fetched IMDb metadata", matchingIMDB}},
      {"tvdb", {"fetched TVDB metadata", matchingTVDB}},
      {"tvmaze", {"fetched TVmaze metadata", matchingTVmaze}},
      {"tmdb_id_only", {"TMDB ID", [](const api::RuleSubject& s) { return idOnly(s, s.Identity.TMDBID); }}},
      {"imdb_id_only", {"IMDb ID", [](const api::RuleSubject& s) { return idOnly(s, s.Identity.IMDBID); }}},
      {"tvdb_id_only", {"TVDB ID", [](const api::RuleSubject& s) { return idOnly(s, s.Identity.TVDBID); }}},
      {"tvmaze_id_only", {"TVmaze ID", [](const api::RuleSubject& s) { return idOnly(s, s.Identity.TVmazeID); }}},
      {"tmdb_title",
       {"fetched TMDB title", [](const api::RuleSubject& s) { return matchingTMDB(s) && nonBlank(s.ProviderMetadata.TMDB->Title); }}},
      {"imdb_title",
       {"fetched IMDb title", [](const api::RuleSubject& s) { return matchingIMDB(s) && nonBlank(s.ProviderMetadata.IMDB->Title); }}},
      {"tvdb_title", {"fetched TVDB series title", matchingTVDBTitle}},
      {"tvdb_year",
       {"fetched TVDB series year", [](const api::RuleSubject& s) { return matchingTVDB(s) && s.ProviderMetadata.TVDB->Year > 0; }}},
      {"tvdb_disambiguation",
       {"TVDB name disambiguation",
        [](const api::RuleSubject& s) {
          if (!matchingTVDBTitle(s)) return false;
          const auto& d = s.ProviderMetadata.TVDB->NameDisambiguation;
          return nonBlank(d.Source) && (d.Status.str() == "complete" || d.Status.str() == "partial");
        }}},
      {"tmdb_origin_countries",
       {"fetched TMDB origin countries",
        [](const api::RuleSubject& s) {
          if (!matchingTMDB(s)) return false;
          const auto& c = s.ProviderMetadata.TMDB->OriginCountry;
          return std::any_of(c.begin(), c.end(), [](const std::string& v) { return nonBlank(v); });
        }}},
      {"tmdb_localized_pt_br",
       {"TMDB Portuguese localization",
        [](const api::RuleSubject& s) { return matchingTMDB(s) && s.ProviderMetadata.TMDB->Localized.contains("pt-BR"); }}},
      {"poster", {"metadata poster", matchingPoster}},
      {"tmdb_unavailable",
       {"explicit TMDB entry-unavailable evidence", [](const api::RuleSubject& s) { return matchingUnavailable(s, "tmdb"); }}},
      {"imdb_unavailable",
       {"explicit IMDb entry-unavailable evidence", [](const api::RuleSubject& s) { return matchingUnavailable(s, "imdb"); }}},
      {"tvdb_unavailable",
       {"explicit TVDB entry-unavailable evidence", [](const api::RuleSubject& s) { return matchingUnavailable(s, "tvdb"); }}},
      {"title", {"title", [](const api::RuleSubject& s) { return nonBlank(s.EffectiveMetadata.Title); }}},
      {"alternate_title",
       {"alternate title", [](const api::RuleSubject& s) { return nonBlank(s.EffectiveMetadata.AlternateTitle); }}},
      {"original_title",
       {"original title", [](const api::RuleSubject& s) { return nonBlank(s.EffectiveMetadata.OriginalTitle); }}},
      {"year", {"year", [](const api::RuleSubject& s) { return s.EffectiveMetadata.Year > 0; }}},
      {"genres", {"genres", [](const api::RuleSubject& s) { return !s.EffectiveMetadata.Genres.empty(); }}},
      {"original_language",
       {"original language", [](const api::RuleSubject& s) { return nonBlank(s.EffectiveMetadata.OriginalLanguage); }}},
      {"distributor", {"distributor", [](const api::RuleSubject& s) { return nonBlank(s.EffectiveMetadata.Distributor); }}},
      {"audio_languages",
       {"audio languages", [](const api::RuleSubject& s) { return s.AudioLanguages && !s.AudioLanguages->empty(); }}},
      {"subtitle_languages",
       {"subtitle languages", [](const api::RuleSubject& s) { return s.SubtitleLanguages && !s.SubtitleLanguages->empty(); }}},
      {"hardcoded_subs", {"hardcoded subtitles", [](const api::RuleSubject& s) { return s.HardcodedSubs; }}},
      {"hardcoded_subtitle_languages",
       {"hardcoded subtitle languages",
        [](const api::RuleSubject& s) { return s.HardcodedSubtitleLanguages && !s.HardcodedSubtitleLanguages->empty(); }}},
  };
  return table;
}

bool containsField(const std::vector<MetadataField>& fields, std::initializer_list<std::string_view> wanted) {
  for (const auto& f : fields)
    for (auto w : wanted)
      if (f.str() == w) return true;
  return false;
}

// The strictest normalised disposition of the requirements; "waivable" with none.
api::RuleDisposition metadataCategoryDisposition(const TrackerMetadataPolicy& policy) {
  if (policy.Requirements.empty()) return api::RuleDispositionWaivable;
  bool waivable = false;
  for (const auto& r : policy.Requirements) {
    const auto d = api::NormalizeRuleDisposition(r.Disposition);
    if (d == api::RuleDispositionStrict) return api::RuleDispositionStrict;
    if (d == api::RuleDispositionWaivable) waivable = true;
  }
  return waivable ? api::RuleDispositionWaivable : api::RuleDispositionAdvisory;
}

}  // namespace

bool sourceMatches(std::string_view identityPath, std::string_view sourcePath) {
  return IsBlank(identityPath) || EqualFold(TrimSpace(identityPath), TrimSpace(sourcePath));
}

bool MetadataFieldPresent(const MetadataField& field, const api::RuleSubject& subject) {
  const auto& table = fieldTable();
  auto it = table.find(field.str());
  return it != table.end() && it->second.present(subject);
}

std::string metadataFieldLabel(const MetadataField& field) {
  const auto& table = fieldTable();
  auto it = table.find(field.str());
  return it == table.end() ? std::string() : std::string(it->second.label);
}

std::string metadataFieldList(const std::vector<MetadataField>& fields) {
  std::vector<std::string> labels;
  for (const auto& f : fields)
    if (auto label = metadataFieldLabel(f); !label.empty()) labels.push_back(std::move(label));
  if (labels.empty()) return "metadata";
  if (labels.size() == 1) return labels.front();
  std::string out;
  for (size_t i = 0; i + 1 < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
  return out + " or " + labels.back();
}

std::string metadataRequirementRule(const std::vector<MetadataField>& fields) {
  if (containsField(fields, {"poster"})) return "require_metadata_poster";
  if (containsField(fields, {"tvdb_disambiguation"})) return "require_tvdb_disambiguation";
  if (containsField(fields, {"tmdb_origin_countries"})) return "require_metadata_origin_country";
  if (containsField(fields, {"tmdb_title", "imdb_title", "tvdb_title", "tvdb_year"})) return "require_metadata_naming_fact";
  if (containsField(fields, {"tmdb_unavailable", "imdb_unavailable", "tvdb_unavailable"}))
    return "require_provider_availability";
  return "require_metadata_id";
}

MetadataRequirementOutcome evaluateMetadataRequirementsWithRegistry(const Registry* registry, std::string_view tracker,
                                                                     const api::RuleSubject& subject) {
  MetadataRequirementOutcome out;
  if (!registry) return out;
  auto policy = registry->LookupMetadataPolicy(tracker);
  if (!policy) return out;
  out.HasPolicy = true;
  const std::string category = ToLower(TrimSpace(resolveCategory(subject)));
  if (policy->RequireKnownCategory && category != "movie" && category != "tv") {
    out.Failures.push_back(NewRuleFailure("require_metadata_category",
                                          "missing category required to select tracker metadata requirements",
                                          metadataCategoryDisposition(*policy)));
    return out;
  }
  for (const auto& r : policy->Requirements) {
    if (r.Scope.str() != "any" && r.Scope.str() != category) continue;
    const bool met = std::any_of(r.AnyOf.begin(), r.AnyOf.end(),
                                 [&](const MetadataField& f) { return MetadataFieldPresent(f, subject); });
    if (met) continue;
    api::RuleFailure failure;
    failure.Rule = metadataRequirementRule(r.AnyOf);
    failure.Reason = "missing required " + metadataFieldList(r.AnyOf);
    failure.Disposition = api::NormalizeRuleDisposition(r.Disposition);
    out.Failures.push_back(std::move(failure));
  }
  return out;
}

}  // namespace strev::trackers
