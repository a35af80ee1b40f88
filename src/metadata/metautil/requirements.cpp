#include "metadata/metautil/requirements.h"

#include <functional>

#include "api/content_repository.h"
#include "api/prepared_release.h"
#include "api/snapshots.h"
#include "base/strings.h"

namespace strev::metautil {

namespace {

bool requirementNonBlank(std::string_view text) { return !TrimSpace(text).empty(); }

// "TV", "MOVIE" or empty: the word a category decides on.
std::string requirementCategoryWord(std::string_view category) {
  const std::string word = api::NormalizeCategory(category).str();
  return word == "TV" || word == "MOVIE" ? word : std::string();
}

bool requirementGoodStatus(const api::MetadataEvidenceStatus& status) {
  return status.str() == "complete" || status.str() == "partial";
}

// What the field test reads of one prepared release, with the provider links decided once.
struct RequirementFacts {
  const api::PreparedRelease& release;
  const api::ReleaseFactInstructions& instructions;
  const api::TMDBMetadata* tmdb = nullptr;
  const api::IMDBMetadata* imdb = nullptr;
  const api::TVDBMetadata* tvdb = nullptr;
  const api::TVmazeMetadata* tvmaze = nullptr;

  RequirementFacts(const api::PreparedRelease& r, const api::ReleaseFactInstructions& i) : release(r), instructions(i) {
    const api::ExternalIdentity& id = r.Identity;
    const api::SourceScopedMetadata& p = r.ProviderMetadata;
    if (p.TMDB && id.TMDBID > 0 && id.TMDBID == p.TMDB->TMDBID) {
      const std::string wanted = requirementCategoryWord(id.Category.str());
      if (wanted.empty() || wanted == requirementCategoryWord(p.TMDB->Category)) tmdb = &*p.TMDB;
    }
    if (p.IMDB && id.IMDBID > 0 && id.IMDBID == p.IMDB->IMDBID) imdb = &*p.IMDB;
    if (p.TVDB && id.TVDBID > 0 && id.TVDBID == p.TVDB->TVDBID) tvdb = &*p.TVDB;
    if (p.TVmaze && id.TVmazeID > 0 && id.TVmazeID == p.TVmaze->TVmazeID) tvmaze = &*p.TVmaze;
  }

  bool year() const {
    const api::ExternalIdentity& id = release.Identity;
    const bool tv = id.Category.str() == "tv";
    if (tv && release.ProviderMetadata.TVDBNamingAvailable(release.Source.SourcePath, id)) {
      const api::TVDBMetadata* t = release.ProviderMetadata.TVDB ? &*release.ProviderMetadata.TVDB : nullptr;
      if (t && t->Year > 0 && t->YearFromAlias) return true;
      const auto& d = t ? t->NameDisambiguation : api::TVDBNameDisambiguation{};
      return t && d.IncludeYear && d.SeriesYear > 0 && requirementGoodStatus(d.Status);
    }
    if (const auto& manual = instructions.ReleaseName.ManualYear) return *manual > 0;
    if (tv) return false;
    return release.Naming.Year > 0 || (tmdb && tmdb->Year > 0) || (imdb && imdb->Year > 0) || (tvdb && tvdb->Year > 0);
  }

  bool ptbr() const {
    if (!tmdb) return false;
    auto found = tmdb->Localized.find("pt-BR");
    const api::TMDBLocalizedData data = found == tmdb->Localized.end() ? api::TMDBLocalizedData{} : found->second;
    if (!requirementNonBlank(data.Title)) return false;
    const bool episode = ToUpper(release.Identity.Category.str()) == "TV" && release.Episode.Season > 0;
    return requirementNonBlank(episode ? data.EpisodeOverview : data.Overview);
  }

  bool present(std::string_view field) const {
    const api::ExternalIdentity& id = release.Identity;
    const auto& overrides = instructions.Metadata;
    if (field == "imdb") return imdb;
    if (field == "tmdb") return tmdb;
    if (field == "tvdb") return tvdb;
    if (field == "tvmaze") return tvmaze && requirementNonBlank(tvmaze->Name);
    if (field == "imdb_id_only") return id.IMDBID > 0;
    if (field == "tmdb_id_only") return id.TMDBID > 0;
    if (field == "tvdb_id_only") return id.TVDBID > 0;
    if (field == "tvmaze_id_only") return id.TVmazeID > 0;
    if (field == "tvdb_year") return tvdb && tvdb->Year > 0;
    if (field == "imdb_title") return imdb && requirementNonBlank(imdb->Title);
    if (field == "tmdb_title") return tmdb && requirementNonBlank(tmdb->Title);
    if (field == "tvdb_title") return tvdb && (requirementNonBlank(tvdb->NameEnglish) || requirementNonBlank(tvdb->Name));
    if (field == "title") {
      return requirementNonBlank(release.Naming.Title) || (tmdb && requirementNonBlank(tmdb->Title)) ||
             (imdb && requirementNonBlank(imdb->Title)) ||
             (tvdb && (requirementNonBlank(tvdb->NameEnglish) || requirementNonBlank(tvdb->Name))) ||
             (tvmaze && requirementNonBlank(tvmaze->Name));
    }
    if (field == "original_title") {
      return (tmdb && requirementNonBlank(tmdb->OriginalTitle)) || (tvdb && requirementNonBlank(tvdb->Name)) ||
             requirementNonBlank(release.Naming.Title);
    }
    if (field == "genres") {
      if (overrides.Genres) {
        for (const auto& g : *overrides.Genres) {
          if (requirementNonBlank(g)) return true;
        }
        return false;
      }
      return (tmdb && requirementNonBlank(tmdb->Genres)) || (imdb && requirementNonBlank(imdb->Genres)) ||
             (tvdb && requirementNonBlank(tvdb->Genres)) || (tvmaze && requirementNonBlank(tvmaze->Genres));
    }
    if (field == "poster") {
      return (tmdb && requirementNonBlank(tmdb->Poster)) || (imdb && requirementNonBlank(imdb->Cover)) ||
             (tvdb && requirementNonBlank(tvdb->Poster)) ||
             (tvmaze && (requirementNonBlank(tvmaze->Poster) || requirementNonBlank(tvmaze->PosterMedium)));
    }
    if (field == "original_language") {
      if (overrides.OriginalLanguage) return requirementNonBlank(*overrides.OriginalLanguage);
      return (tmdb && requirementNonBlank(tmdb->OriginalLanguage)) ||
             (imdb && requirementNonBlank(imdb->OriginalLanguage)) ||
             (tvdb && requirementNonBlank(tvdb->OriginalLanguage)) || (tvmaze && requirementNonBlank(tvmaze->Language));
    }
    if (field == "tvdb_disambiguation") {
      return tvdb && requirementNonBlank(tvdb->NameDisambiguation.Source) &&
             requirementGoodStatus(tvdb->NameDisambiguation.Status);
    }
    if (field == "tmdb_localized_pt_br") return ptbr();
    if (field == "tmdb_origin_countries") {
      if (!tmdb) return false;
      for (const auto& c : tmdb->OriginCountry) {
        if (requirementNonBlank(c)) return true;
      }
      return false;
    }
    if (field == "year") return year();
    return false;
  }
};

bool requirementInScope(const api::MetadataRequirement& requirement, std::string_view category) {
  const std::string scope(TrimSpace(requirement.Scope.str()));
  return scope.empty() || scope == "any" || ToLower(scope) == ToLower(TrimSpace(category));
}

}  // namespace

bool PreparedRequirementsSatisfied(const api::MetadataRequirementSet& set, const api::PreparedRelease& release,
                                   const api::ReleaseFactInstructions& instructions) {
  if (!set.Requirements) return true;
  const RequirementFacts facts(release, instructions);
  for (const auto& requirement : *set.Requirements) {
    if (!requirementInScope(requirement, release.Identity.Category.str())) continue;
    bool met = false;
    for (const auto& field : requirement.AnyOf) {
      if (facts.present(field.str())) {
        met = true;
        break;
      }
    }
    if (!met) return false;
  }
  return true;
}

}  // namespace strev::metautil
