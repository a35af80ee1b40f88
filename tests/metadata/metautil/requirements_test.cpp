// Whether a prepared release meets trackers' metadata requirements: scopes, provider links,
// the user's overrides and the year rules with and without TheTVDB naming.
#include "metadata/metautil/requirements.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/prepared_release.h"
#include "api/snapshots.h"

namespace strev::metautil {
namespace requirements_test {

constexpr std::string_view kPath = "/media/Show.S01.mkv";

api::MetadataRequirementSet Need(std::string scope, std::vector<std::string> any_of) {
  api::MetadataRequirement r;
  r.Scope = api::MetadataRequirementScope(std::move(scope));
  for (auto& f : any_of) r.AnyOf.push_back(api::MetadataRequirementField(std::move(f)));
  api::MetadataRequirementSet set;
  set.Requirements = std::vector<api::MetadataRequirement>{r};
  return set;
}

api::PreparedRelease Release(std::string category) {
  api::PreparedRelease r;
  r.Source.SourcePath = std::string(kPath);
  r.Identity.SourcePath = std::string(kPath);
  r.Identity.Category = api::CanonicalCategory(std::move(category));
  r.ProviderMetadata.SourcePath = std::string(kPath);
  return r;
}

void LinkTMDB(api::PreparedRelease& r, std::string category = "movie") {
  r.Identity.TMDBID = 603;
  r.ProviderMetadata.TMDB = api::TMDBMetadata{};
  r.ProviderMetadata.TMDB->TMDBID = 603;
  r.ProviderMetadata.TMDB->Category = std::move(category);
  r.ProviderMetadata.TMDB->Title = "The Film";
}

void LinkIMDb(api::PreparedRelease& r) {
  r.Identity.IMDBID = 133093;
  r.ProviderMetadata.IMDB = api::IMDBMetadata{};
  r.ProviderMetadata.IMDB->IMDBID = 133093;
}

// TheTVDB naming for a TV release: a record of the identity's id with a name.
void LinkTVDB(api::PreparedRelease& r, int64_t year, bool from_alias) {
  r.Identity.TVDBID = 81189;
  r.ProviderMetadata.TVDB = api::TVDBMetadata{};
  r.ProviderMetadata.TVDB->TVDBID = 81189;
  r.ProviderMetadata.TVDB->Name = "Show";
  r.ProviderMetadata.TVDB->Year = year;
  r.ProviderMetadata.TVDB->YearFromAlias = from_alias;
}

struct Case {
  std::string name;
  api::MetadataRequirementSet set;
  std::function<void(api::PreparedRelease&, api::ReleaseFactInstructions&)> setup;
  std::string category;
  bool want;
};

TEST(PreparedRequirementsTest, Table) {
  auto none = [](api::PreparedRelease&, api::ReleaseFactInstructions&) {};
  const std::vector<Case> cases = {
      {"an empty set", {}, none, "movie", true},
      {"a movie requirement of a TV release is out of scope", Need("movie", {"imdb"}), none, "tv", true},
      {"an in-scope requirement without fields is never met", Need("any", {}), none, "movie", false},
      {"a scope in other letter case applies", Need("MOVIE", {"imdb"}), none, "movie", false},
      {"a linked IMDb record alone meets tmdb-or-imdb", Need("any", {"tmdb", "imdb"}),
       [](auto& r, auto&) { LinkIMDb(r); }, "movie", true},
      {"an id without its record meets the id-only field", Need("any", {"imdb_id_only"}),
       [](auto& r, auto&) { r.Identity.IMDBID = 7; }, "movie", true},
      {"an id without its record does not meet the provider field", Need("any", {"imdb", "tmdb_title"}),
       [](auto& r, auto&) { r.Identity.IMDBID = 7; r.Identity.TMDBID = 8; }, "movie", false},
      {"a record of another id is not linked", Need("any", {"imdb"}),
       [](auto& r, auto&) { LinkIMDb(r); r.Identity.IMDBID = 1; }, "movie", false},
      {"a movie TMDB record for a TV identity is not linked", Need("any", {"tmdb"}),
       [](auto& r, auto&) { LinkTMDB(r, "movie"); }, "tv", false},
      {"a TMDB record of the same category is linked", Need("any", {"tmdb_title"}),
       [](auto& r, auto&) { LinkTMDB(r, "Movie"); }, "movie", true},
      {"an unknown field is never present", Need("any", {"imdb_rating"}), [](auto& r, auto&) { LinkIMDb(r); },
       "movie", false},
      {"genres from a linked record", Need("any", {"genres"}),
       [](auto& r, auto&) { LinkIMDb(r); r.ProviderMetadata.IMDB->Genres = "Drama"; }, "movie", true},
      {"a genre override of blanks hides the providers' genres", Need("any", {"genres"}),
       [](auto& r, auto& i) {
         LinkIMDb(r);
         r.ProviderMetadata.IMDB->Genres = "Drama";
         i.Metadata.Genres = std::vector<std::string>{" ", ""};
       },
       "movie", false},
      {"an original-language override decides", Need("any", {"original_language"}),
       [](auto&, auto& i) { i.Metadata.OriginalLanguage = "ja"; }, "movie", true},
      {"the parsed title is a title", Need("any", {"title"}), [](auto& r, auto&) { r.Naming.Title = "Film"; },
       "movie", true},
      {"the parsed year of a movie", Need("any", {"year"}), [](auto& r, auto&) { r.Naming.Year = 1999; }, "movie",
       true},
      {"a manual year of 0 is no year, whatever was parsed", Need("any", {"year"}),
       [](auto& r, auto& i) { r.Naming.Year = 1999; i.ReleaseName.ManualYear = 0; }, "movie", false},
      {"a TV release without TheTVDB naming has no parsed year", Need("tv", {"year"}),
       [](auto& r, auto&) { r.Naming.Year = 2019; }, "tv", false},
      {"a manual year of a TV release without TheTVDB naming", Need("tv", {"year"}),
       [](auto&, auto& i) { i.ReleaseName.ManualYear = 2019; }, "tv", true},
      {"with TheTVDB naming the manual year is ignored", Need("tv", {"year"}),
       [](auto& r, auto& i) { LinkTVDB(r, 2019, false); i.ReleaseName.ManualYear = 2019; }, "tv", false},
      {"with TheTVDB naming an alias year counts", Need("tv", {"year"}),
       [](auto& r, auto&) { LinkTVDB(r, 2019, true); }, "tv", true},
      {"with TheTVDB naming a disambiguation with the year counts", Need("tv", {"year"}),
       [](auto& r, auto&) {
         LinkTVDB(r, 2019, false);
         auto& d = r.ProviderMetadata.TVDB->NameDisambiguation;
         d.IncludeYear = true;
         d.SeriesYear = 2019;
         d.Status = api::MetadataEvidenceStatus("partial");
       },
       "tv", true},
      {"pt-BR texts of a season need the episode overview", Need("any", {"tmdb_localized_pt_br"}),
       [](auto& r, auto&) {
         LinkTMDB(r, "tv");
         r.Episode.Season = 1;
         r.ProviderMetadata.TMDB->Localized["pt-BR"] = {"Série", "Resumo", "", "", "", "", "", ""};
       },
       "tv", false},
      {"pt-BR texts of a film need the overview", Need("any", {"tmdb_localized_pt_br"}),
       [](auto& r, auto&) {
         LinkTMDB(r);
         r.ProviderMetadata.TMDB->Localized["pt-BR"] = {"Filme", "Resumo", "", "", "", "", "", ""};
       },
       "movie", true},
  };
  for (const auto& c : cases) {
    api::PreparedRelease release = Release(c.category);
    api::ReleaseFactInstructions instructions;
    c.setup(release, instructions);
    EXPECT_EQ(PreparedRequirementsSatisfied(c.set, release, instructions), c.want) << c.name;
  }
}

TEST(PreparedRequirementsTest, TheFirstUnmetRequirementDecides) {
  api::MetadataRequirementSet set = Need("any", {"title"});
  set.Requirements->push_back(Need("movie", {"poster"}).Requirements->front());
  api::PreparedRelease release = Release("movie");
  release.Naming.Title = "Film";
  EXPECT_FALSE(PreparedRequirementsSatisfied(set, release, {}));
  LinkIMDb(release);
  release.ProviderMetadata.IMDB->Cover = "https://img/cover.jpg";
  EXPECT_TRUE(PreparedRequirementsSatisfied(set, release, {}));
}

}  // namespace requirements_test
}  // namespace strev::metautil
