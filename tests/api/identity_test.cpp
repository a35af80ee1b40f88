#include "api/identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/corrections.h"
#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace identity_test {

struct CategoryCase {
  std::string input;
  std::string want;
  std::string error;  // empty: no error
};

TEST(IdentityTest, NormalizeCanonicalCategory) {
  const std::vector<CategoryCase> cases = {
      {" film ", "movie", ""},   {"Movie", "movie", ""},   {"TELEVISION", "tv", ""},
      {"series", "tv", ""},      {"Episode", "tv", ""},    {"tv", "tv", ""},
      {"", "unknown", ""},       {"  ", "unknown", ""},    {"Unknown", "unknown", ""},
      {"anime", "", "unsupported canonical category"},
  };
  for (const auto& c : cases) {
    auto got = NormalizeCanonicalCategory(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.input;
      EXPECT_EQ(got->str(), c.want) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(IdentityTest, RequireCategory) {
  ExternalIdentity identity;
  identity.Category = CanonicalCategory("unknown");
  auto missing = identity.RequireCategory();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing canonical category");
  const auto* payload = missing.error().As<MissingRequirementError>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->Requirement, RequirementKindCategory);

  identity.Category = CanonicalCategory("anime");
  EXPECT_FALSE(identity.RequireCategory());
  identity.Category = CanonicalCategory("");
  EXPECT_FALSE(identity.RequireCategory());

  identity.Category = CanonicalCategory("Series");
  ASSERT_TRUE(identity.RequireCategory());
  EXPECT_EQ(*identity.RequireCategory(), CanonicalCategoryTV);
}

TEST(IdentityTest, MissingRequirementMessages) {
  MissingRequirementError provider{RequirementKindProviderID, IdentityProviderTVDB};
  EXPECT_EQ(provider.Message(), "missing canonical tvdb provider ID");
  EXPECT_EQ(MissingRequirementMessage(nullptr), "missing canonical requirement");
  Error err = Wrap(NewMissingRequirementError(provider), "tracker");
  EXPECT_EQ(err.message(), "tracker: missing canonical tvdb provider ID");
  ASSERT_NE(err.As<MissingRequirementError>(), nullptr);
  EXPECT_EQ(*err.As<MissingRequirementError>(), provider);
}

TEST(IdentityTest, ProviderID) {
  ExternalIdentity identity;
  identity.TMDBID = 1;
  identity.IMDBID = 2;
  identity.TVDBID = 3;
  identity.TVmazeID = 4;
  identity.MALID = 5;
  EXPECT_EQ(identity.ProviderID(IdentityProvider("tmdb")), 1);
  EXPECT_EQ(identity.ProviderID(IdentityProvider("imdb")), 2);
  EXPECT_EQ(identity.ProviderID(IdentityProvider("tvdb")), 3);
  EXPECT_EQ(identity.ProviderID(IdentityProvider("tvmaze")), 4);
  EXPECT_EQ(identity.ProviderID(IdentityProvider("mal")), 5);
  EXPECT_EQ(identity.ProviderID(IdentityProvider("TMDB")), 0);
  EXPECT_EQ(identity.ProviderID(IdentityProvider("anidb")), 0);
}

struct RetentionCase {
  std::string name;
  std::string provenance;
  std::string state;
  std::optional<bool> keep;
  int64_t id;
  std::string want;
};

TEST(IdentityTest, WithProviderRetention) {
  const std::vector<RetentionCase> cases = {
      {"keep with id retains", "tmdb_search", "unset", true, 603, "retained"},
      {"keep absent demotes retained", "retained", "unset", std::nullopt, 603, "persisted"},
      {"keep false demotes retained", "retained", "", false, 603, "persisted"},
      {"keep with id 0 demotes retained", "retained", "unset", true, 0, "persisted"},
      {"keep absent leaves others", "provider", "unset", std::nullopt, 603, "provider"},
      {"explicit is left alone", "explicit", "unset", true, 603, "explicit"},
      {"override value is left alone", "retained", "value", std::nullopt, 603, "retained"},
      {"override clear is left alone", "tracker", "clear", true, 603, "tracker"},
  };
  for (const auto& c : cases) {
    ExternalIdentity identity;
    identity.TMDBID = c.id;
    identity.Category = CanonicalCategoryMovie;
    identity.Provenance.TMDB = IdentityProvenance(c.provenance);
    identity.Provenance.IMDB = IdentityProvenanceRetained;
    identity.Overrides.TMDB = OverrideState(c.state);
    ExternalIDOverrides flags;
    flags.KeepTMDB = c.keep;
    ExternalIdentity got = identity.WithProviderRetention(flags);
    EXPECT_EQ(got.Provenance.TMDB.str(), c.want) << c.name;
    EXPECT_EQ(got.TMDBID, c.id) << c.name;
    EXPECT_EQ(got.Category, CanonicalCategoryMovie) << c.name;
    // Each provider follows its own flag only.
    EXPECT_EQ(got.Provenance.IMDB, IdentityProvenancePersisted) << c.name;
    // The receiver is untouched.
    EXPECT_EQ(identity.Provenance.TMDB.str(), c.provenance) << c.name;
  }
}

TEST(IdentityTest, FactJsonFormUsesFieldNames) {
  ExternalIdentity identity;
  identity.SourcePath = "/m/a.mkv";
  identity.Generation = 2;
  identity.TMDBID = 603;
  identity.Category = CanonicalCategoryMovie;
  identity.Resolution.ContractVersion = std::string(kExternalIdentityContractVersion);
  EXPECT_EQ(*json::Marshal(identity),
            R"({"SourcePath":"/m/a.mkv","Generation":2,"TMDBID":603,"IMDBID":0,"TVDBID":0,"TVmazeID":0,"MALID":0,)"
            R"("Category":"movie","Provenance":{"TMDB":"","IMDB":"","TVDB":"","TVmaze":"","MAL":"","Category":""},)"
            R"("Overrides":{"TMDB":"","IMDB":"","TVDB":"","TVmaze":"","MAL":"","Category":""},"Conflict":"",)"
            R"("Resolution":{"SourceFingerprint":"","IntentFingerprint":"",)"
            R"("ContractVersion":"external-identity-v16-tmdb-spoken-languages"},"Dependencies":{)"
            R"("TMDB":{"ID":0,"TMDBID":0,"IMDBID":0,"TVDBID":0,"TVmazeID":0,"MALID":0},)"
            R"("IMDB":{"ID":0,"TMDBID":0,"IMDBID":0,"TVDBID":0,"TVmazeID":0,"MALID":0},)"
            R"("TVDB":{"ID":0,"TMDBID":0,"IMDBID":0,"TVDBID":0,"TVmazeID":0,"MALID":0},)"
            R"("TVmaze":{"ID":0,"TMDBID":0,"IMDBID":0,"TVDBID":0,"TVmazeID":0,"MALID":0},)"
            R"("MAL":{"ID":0,"TMDBID":0,"IMDBID":0,"TVDBID":0,"TVmazeID":0,"MALID":0}},)"
            R"("ResolvedAt":"0001-01-01T00:00:00Z"})");
  auto copy = clonePreparedValue(identity);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, identity);
}

TEST(IdentityTest, CandidateWritesEmptyCastAndDirectors) {
  ExternalIdentityCandidate candidate;
  candidate.Provider = IdentityProviderTMDB;
  candidate.ID = 603;
  candidate.Similarity = 0.5;
  EXPECT_EQ(*json::Marshal(candidate),
            R"({"Provider":"tmdb","ID":603,"Title":"","OriginalTitle":"","Year":0,"Category":"","MediaType":"",)"
            R"("Overview":"","PosterURL":"","Similarity":0.5,"Directors":[],"Cast":[],"CastSource":"",)"
            R"("RuntimeMinutes":0,"RuntimeKind":"","DetailsStatus":""})");
  ExternalIdentityCandidate decoded;
  ASSERT_TRUE(json::Unmarshal(R"({"provider":"imdb","Cast":null,"Directors":["A"],"Similarity":1})", decoded));
  EXPECT_EQ(decoded.Provider, IdentityProviderIMDB);
  EXPECT_TRUE(decoded.Cast.empty());
  EXPECT_EQ(decoded.Directors, std::vector<std::string>{"A"});
}

TEST(IdentityTest, CandidateThatCannotBeEncodedFailsWithItsPrefix) {
  ExternalIdentityCandidate candidate;
  candidate.Similarity = std::numeric_limits<double>::quiet_NaN();
  auto encoded = json::Marshal(candidate);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "api: marshal identity candidate: json: unsupported value: NaN");
  auto fingerprint = CanonicalWorkflowFingerprint(std::vector<ExternalIdentityCandidate>{candidate});
  ASSERT_FALSE(fingerprint);
  EXPECT_EQ(fingerprint.error().message(),
            "workflow fingerprint: marshal: api: marshal identity candidate: json: unsupported value: NaN");
}

TEST(IdentityTest, IsManual) {
  EXPECT_TRUE(IsManual(FactProvenanceManual));
  EXPECT_TRUE(IsManual(FactProvenanceManualEmpty));
  EXPECT_FALSE(IsManual(FactProvenanceAutomatic));
  EXPECT_FALSE(IsManual(FactProvenance("")));
  EXPECT_FALSE(IsManual(FactProvenance("Manual")));
}

}  // namespace identity_test
}  // namespace strev::api
