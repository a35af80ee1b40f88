#include "trackers/metadata_requirements.h"

#include <gtest/gtest.h>

#include "trackers/registry.h"

namespace metadata_requirements_test {

using namespace strev;
using namespace strev::trackers;

const std::string kSource = "/media/Show.S01";

// A subject whose identity and provider records belong to the source.
api::RuleSubject subject() {
  api::RuleSubject s;
  s.SourcePath = kSource;
  s.Identity.SourcePath = kSource;
  s.Identity.Generation = 2;
  s.ProviderMetadata.SourcePath = kSource;
  s.ProviderMetadata.Generation = 2;
  return s;
}

class Def : public Definition, public BaseURLProvider, public MetadataPolicyProvider, public UploadContentModeProvider {
 public:
  explicit Def(TrackerMetadataPolicy p) : policy_(std::make_shared<TrackerMetadataPolicy>(std::move(p))) {}
  std::string Name() const override { return "META"; }
  PrepareOutcome Prepare(const Context&, const PreparationInput&) const override {
    return std::unexpected(NewPreparationFailure("META", "fake", "not used"));
  }
  std::string DefaultBaseURL() const override { return "https://meta.example"; }
  std::shared_ptr<const TrackerMetadataPolicy> MetadataPolicy() const override { return policy_; }
  trackers::UploadContentMode UploadContentMode() const override { return UploadContentNone; }

 private:
  std::shared_ptr<const TrackerMetadataPolicy> policy_;
};

std::shared_ptr<Registry> registryWith(TrackerMetadataPolicy policy) {
  auto reg = Registry::New();
  EXPECT_TRUE(reg->Register(std::make_shared<Def>(std::move(policy))));
  return reg;
}

MetadataRequirement req(std::string scope, std::vector<std::string> fields, std::string disposition) {
  MetadataRequirement r;
  r.Scope = MetadataScope(scope);
  for (auto& f : fields) r.AnyOf.push_back(MetadataField(f));
  r.Disposition = api::RuleDisposition(disposition);
  return r;
}

TEST(MetadataFields, PresenceByField) {
  struct Case {
    std::string name;
    std::function<void(api::RuleSubject&)> setup;
    std::string field;
    bool present;
  } cases[] = {
      {"tmdb record of this source", [](auto& s) {
         s.Identity.TMDBID = 7;
         s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 7};
       }, "tmdb", true},
      {"tmdb record of another source", [](auto& s) {
         s.Identity.TMDBID = 7;
         s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 7};
         s.ProviderMetadata.SourcePath = "/media/Other";
       }, "tmdb", false},
      {"tmdb record of another generation", [](auto& s) {
         s.Identity.TMDBID = 7;
         s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 7};
         s.ProviderMetadata.Generation = 1;
       }, "tmdb", false},
      {"tmdb record for another id", [](auto& s) {
         s.Identity.TMDBID = 7;
         s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 8};
       }, "tmdb", false},
      {"imdb id only, no record, blank identity path", [](auto& s) {
         s.Identity.SourcePath = " ";
         s.Identity.IMDBID = 42;
       }, "imdb_id_only", true},
      {"imdb without a record", [](auto& s) { s.Identity.IMDBID = 42; }, "imdb", false},
      {"tvdb title from the English name", [](auto& s) {
         s.Identity.TVDBID = 3;
         s.ProviderMetadata.TVDB = api::TVDBMetadata{.TVDBID = 3, .NameEnglish = "Show"};
       }, "tvdb_title", true},
      {"tvmaze needs a name", [](auto& s) {
         s.Identity.TVmazeID = 3;
         s.ProviderMetadata.TVmaze = api::TVmazeMetadata{.TVmazeID = 3};
       }, "tvmaze", false},
      {"poster from the TVmaze medium poster", [](auto& s) {
         s.Identity.TVmazeID = 3;
         s.ProviderMetadata.TVmaze = api::TVmazeMetadata{.TVmazeID = 3, .Name = "Show", .PosterMedium = "p.jpg"};
       }, "poster", true},
      {"tmdb unavailable with evidence", [](auto& s) {
         s.ProviderMetadata.ProviderAvailability = {{api::IdentityProvider("tmdb"), api::ProviderAvailabilityStatus("not_found"), "search"}};
       }, "tmdb_unavailable", true},
      {"tmdb unavailable but an id is held", [](auto& s) {
         s.Identity.TMDBID = 1;
         s.ProviderMetadata.ProviderAvailability = {{api::IdentityProvider("tmdb"), api::ProviderAvailabilityStatus("not_found"), "search"}};
       }, "tmdb_unavailable", false},
      {"tmdb unavailable evidence without a source", [](auto& s) {
         s.ProviderMetadata.ProviderAvailability = {{api::IdentityProvider("tmdb"), api::ProviderAvailabilityStatus("not_found"), " "}};
       }, "tmdb_unavailable", false},
      {"portuguese localisation", [](auto& s) {
         s.Identity.TMDBID = 7;
         s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 7};
         s.ProviderMetadata.TMDB->Localized["pt-BR"] = {};
       }, "tmdb_localized_pt_br", true},
      {"effective title", [](auto& s) { s.EffectiveMetadata.Title = "Show"; }, "title", true},
      {"empty audio languages", [](auto& s) { s.AudioLanguages = std::vector<std::string>{}; }, "audio_languages", false},
      {"unknown field", [](auto& s) { s.EffectiveMetadata.Title = "Show"; }, "titel", false},
  };
  for (const auto& c : cases) {
    auto s = subject();
    c.setup(s);
    EXPECT_EQ(MetadataFieldPresent(MetadataField(c.field), s), c.present) << c.name;
  }
}

TEST(MetadataFields, ListsAndRuleIDs) {
  auto fields = [](std::vector<std::string> names) {
    std::vector<MetadataField> out;
    for (auto& n : names) out.emplace_back(n);
    return out;
  };
  EXPECT_EQ(metadataFieldList(fields({"tmdb", "imdb", "imdb_id_only"})),
            "fetched TMDB metadata, fetched IMDb metadata or IMDb ID");
  EXPECT_EQ(metadataFieldList(fields({"nope"})), "metadata");
  EXPECT_EQ(metadataFieldList(fields({"poster"})), "metadata poster");
  struct Case {
    std::vector<std::string> fields;
    std::string rule;
  } cases[] = {
      {{"tmdb_title", "poster"}, "require_metadata_poster"},
      {{"tvdb_title", "tvdb_disambiguation"}, "require_tvdb_disambiguation"},
      {{"tmdb_origin_countries"}, "require_metadata_origin_country"},
      {{"tvdb_year"}, "require_metadata_naming_fact"},
      {{"imdb_unavailable", "imdb"}, "require_provider_availability"},
      {{"title", "audio_languages"}, "require_metadata_id"},
  };
  for (const auto& c : cases) EXPECT_EQ(metadataRequirementRule(fields(c.fields)), c.rule) << c.fields.front();
}

TEST(MetadataRequirements, Evaluation) {
  // Records fetched for another source do not satisfy the requirement, even with the right id.
  auto s = subject();
  s.Identity.TMDBID = 7;
  s.Identity.Category = api::CanonicalCategory("movie");
  s.ProviderMetadata.TMDB = api::TMDBMetadata{.TMDBID = 7};
  s.ProviderMetadata.SourcePath = "/media/Other";
  auto reg = registryWith({.Requirements = {req("any", {"tmdb", "imdb"}, "strict"), req("tv", {"tvdb_title"}, "strict")}});
  auto got = evaluateMetadataRequirementsWithRegistry(reg.get(), " meta ", s);
  EXPECT_TRUE(got.HasPolicy);
  ASSERT_EQ(got.Failures.size(), 1u);  // the tv requirement is skipped for a film
  EXPECT_EQ(got.Failures[0].Rule, "require_metadata_id");
  EXPECT_EQ(got.Failures[0].Reason, "missing required fetched TMDB metadata or fetched IMDb metadata");
  EXPECT_EQ(got.Failures[0].Disposition.str(), "strict");

  // Unknown category without the flag: only "any" requirements apply.
  s.Identity.Category = api::CanonicalCategory("unknown");
  s.ProviderMetadata.SourcePath = kSource;
  got = evaluateMetadataRequirementsWithRegistry(reg.get(), "META", s);
  EXPECT_TRUE(got.Failures.empty());

  // Without a policy: nothing, and no policy reported.
  got = evaluateMetadataRequirementsWithRegistry(Registry::New().get(), "META", s);
  EXPECT_FALSE(got.HasPolicy);
  EXPECT_FALSE(evaluateMetadataRequirementsWithRegistry(nullptr, "META", s).HasPolicy);
}

TEST(MetadataRequirements, UnknownCategoryTakesTheStrictestDisposition) {
  struct Case {
    std::vector<std::string> dispositions;
    std::string want;
  } cases[] = {
      {{"advisory", "warning"}, "advisory"},
      {{"advisory", "warning", "blocking"}, "waivable"},
      {{"advisory", "whatever"}, "strict"},
      {{}, "waivable"},
  };
  for (const auto& c : cases) {
    TrackerMetadataPolicy policy{.RequireKnownCategory = true};
    for (const auto& d : c.dispositions) policy.Requirements.push_back(req("any", {"title"}, d));
    auto got = evaluateMetadataRequirementsWithRegistry(registryWith(policy).get(), "META", subject());
    ASSERT_EQ(got.Failures.size(), 1u) << c.want;
    EXPECT_EQ(got.Failures[0].Rule, "require_metadata_category");
    EXPECT_EQ(got.Failures[0].Reason, "missing category required to select tracker metadata requirements");
    EXPECT_EQ(got.Failures[0].Disposition.str(), c.want);
  }
}

}  // namespace metadata_requirements_test
