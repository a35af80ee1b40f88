#include "api/provider_metadata.h"

#include <gtest/gtest.h>

#include <limits>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace provider_metadata_test {

ExternalIdentity Identity(std::string path, PreparedGeneration generation, int64_t tvdb = 0) {
  ExternalIdentity identity;
  identity.SourcePath = std::move(path);
  identity.Generation = generation;
  identity.TVDBID = tvdb;
  return identity;
}

TEST(ProviderMetadataTest, IsCurrentFor) {
  struct Case {
    std::string name;
    std::string stored_path;
    PreparedGeneration stored_generation;
    std::string identity_path;
    PreparedGeneration identity_generation;
    std::string wanted;
    bool want;
  };
  const std::vector<Case> cases = {
      {"same path and generation", "/m/A.mkv", 3, "/m/A.mkv", 3, "/m/A.mkv", true},
      {"case and spaces ignored", "  /M/a.MKV ", 3, "/m/a.mkv", 3, " /m/A.mkv", true},
      {"both generations zero", "/m/a", 0, "/m/a", 0, "/m/a", true},
      {"other generation", "/m/a", 3, "/m/a", 4, "/m/a", false},
      {"other path", "/m/b", 3, "/m/a", 3, "/m/a", false},
      {"identity of another path", "/m/a", 3, "/m/b", 3, "/m/a", false},
      // A stored record without a path belongs to no source, not to every source.
      {"blank stored path", "  ", 3, "/m/a", 3, "/m/a", false},
      {"blank identity path", "/m/a", 3, "", 3, "/m/a", false},
      {"blank wanted path", "", 3, "", 3, "", false},
  };
  for (const auto& c : cases) {
    SourceScopedMetadata metadata;
    metadata.SourcePath = c.stored_path;
    metadata.Generation = c.stored_generation;
    EXPECT_EQ(metadata.IsCurrentFor(c.wanted, Identity(c.identity_path, c.identity_generation)), c.want) << c.name;
  }
}

TEST(ProviderMetadataTest, TVDBNamingAvailable) {
  SourceScopedMetadata metadata;
  metadata.SourcePath = "/m/show";
  metadata.Generation = 1;
  EXPECT_FALSE(metadata.TVDBNamingAvailable("/m/show", Identity("/m/show", 1, 42)));  // no record

  metadata.TVDB = TVDBMetadata{};
  metadata.TVDB->TVDBID = 42;
  metadata.TVDB->Name = "Show";
  // The generation is not compared.
  EXPECT_TRUE(metadata.TVDBNamingAvailable("/M/SHOW", Identity("/m/show", 7, 42)));
  EXPECT_FALSE(metadata.TVDBNamingAvailable("/m/show", Identity("/m/show", 1, 43)));
  EXPECT_FALSE(metadata.TVDBNamingAvailable("/m/other", Identity("/m/show", 1, 42)));

  metadata.TVDB->Name = " ";
  metadata.TVDB->NameEnglish = "";
  EXPECT_FALSE(metadata.TVDBNamingAvailable("/m/show", Identity("/m/show", 1, 42)));
  metadata.TVDB->NameEnglish = "Show";
  EXPECT_TRUE(metadata.TVDBNamingAvailable("/m/show", Identity("/m/show", 1, 42)));

  metadata.TVDB->TVDBID = 0;
  EXPECT_FALSE(metadata.TVDBNamingAvailable("/m/show", Identity("/m/show", 1, 0)));
}

BlurayMetadata Catalogue() {
  BlurayMetadata bluray;
  BlurayReleaseCandidate a;
  a.ReleaseID = "ABC123";
  a.URL = " https://example.invalid/a ";
  BlurayReleaseCandidate b;
  b.ReleaseID = "xyz";
  b.Accepted = true;
  bluray.Candidates = {a, b};
  bluray.SelectedReleaseID = "xyz";
  return bluray;
}

TEST(ProviderMetadataTest, SelectCandidate) {
  BlurayMetadata bluray = Catalogue();
  ASSERT_TRUE(bluray.SelectCandidate("  abc123 ", true, " best score "));
  EXPECT_EQ(bluray.SelectedReleaseID, "ABC123");
  EXPECT_EQ(bluray.SelectedURL, "https://example.invalid/a");
  EXPECT_TRUE(bluray.AutoSelected);
  EXPECT_EQ(bluray.SelectionReason, "best score");
  EXPECT_TRUE(bluray.Candidates[0].Accepted);
  EXPECT_FALSE(bluray.Candidates[1].Accepted);
  ASSERT_NE(bluray.SelectedCandidate(), nullptr);
  EXPECT_EQ(bluray.SelectedCandidate()->ReleaseID, "ABC123");

  BlurayMetadata unchanged = Catalogue();
  BlurayMetadata before = unchanged;
  EXPECT_FALSE(unchanged.SelectCandidate("nope", false, "x"));
  EXPECT_FALSE(unchanged.SelectCandidate("   ", false, "x"));
  EXPECT_EQ(unchanged, before);

  EXPECT_EQ(BlurayMetadata{}.CandidateByID("ABC123"), nullptr);
  EXPECT_EQ(Catalogue().CandidateByID("XYZ")->ReleaseID, "xyz");
}

TEST(ProviderMetadataTest, CustomEncodersWriteEmptyContainers) {
  TMDBMetadata tmdb;
  const std::string encoded = *json::Marshal(tmdb);
  EXPECT_NE(encoded.find(R"("LocalizedTitles":{})"), std::string::npos) << encoded;
  EXPECT_EQ(encoded.find("SpokenLanguages"), std::string::npos) << encoded;
  TVDBRemoteLinks links;
  EXPECT_EQ(*json::Marshal(links), R"({"Status":"","Links":[]})");

  SourceScopedMetadata metadata;
  metadata.SourcePath = "/m/a";
  EXPECT_EQ(*json::Marshal(metadata),
            R"({"SourcePath":"/m/a","Generation":0,"TMDB":null,"IMDB":null,"TVDB":null,"TVmaze":null,)"
            R"("AniList":null,"Bluray":null,"ProviderAvailability":[],"UpdatedAt":"0001-01-01T00:00:00Z"})");

  metadata.TMDB = tmdb;
  metadata.TVDB = TVDBMetadata{};
  auto copy = clonePreparedValue(metadata);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, metadata);
  EXPECT_TRUE(copy->TMDB->LocalizedTitles.empty());
  EXPECT_TRUE(copy->TVDB->RemoteLinks.Links.empty());
}

TEST(ProviderMetadataTest, EncodingFailuresNameTheRecord) {
  // TVDB remote links and TMDB records hold nothing that can fail on their own; the failure
  // of a nested candidate surfaces through the outer record with the candidate's name.
  SourceScopedMetadata metadata;
  ExternalIdentityCandidate candidate;
  candidate.Similarity = std::numeric_limits<double>::infinity();
  metadata.IdentityCandidates = std::vector<ExternalIdentityCandidate>{candidate};
  auto copy = clonePreparedValue(metadata);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(),
            "clone prepared value: marshal: api: marshal identity candidate: json: unsupported value: +Inf");
}

TEST(ProviderMetadataTest, DisplayOmissions) {
  PreparedReleaseDisplay display;
  EXPECT_EQ(*json::Marshal(display), R"({"ReleaseName":"","Providers":[],"TrackerData":[]})");
  display.HDRTargets.push_back(HDRAnalysisTarget{});
  display.Commentary = true;
  ProviderDisplay provider;
  provider.Details.IMDB = IMDBMetadata{};
  display.Providers.push_back(provider);
  const std::string encoded = *json::Marshal(display);
  EXPECT_TRUE(encoded.starts_with(R"({"hdrTargets":[{"evidence":)")) << encoded;
  EXPECT_NE(encoded.find(R"("Commentary":true,"ReleaseName":"")"), std::string::npos) << encoded;
  EXPECT_NE(encoded.find(R"("Details":{"IMDB":{"IMDBID":0,)"), std::string::npos) << encoded;
  EXPECT_EQ(encoded.find(R"("TMDB")"), std::string::npos) << encoded;
}

TEST(ProviderMetadataTest, ImportedEvidenceIsOmittedWhenAbsent) {
  SourceScopedMetadata metadata;
  EXPECT_EQ(json::Marshal(metadata)->find("ImportedScreenshotEvidence"), std::string::npos);
  metadata.ImportedScreenshotEvidence = ImportedScreenshotEvidence{};
  metadata.ImportedScreenshotEvidence->PolicyVersion = std::string(kImportedScreenshotPolicyVersion);
  metadata.ImportedScreenshotEvidence->References.push_back({"https://img.invalid/1.png"});
  const std::string encoded = *json::Marshal(metadata);
  EXPECT_TRUE(encoded.starts_with(R"({"ImportedScreenshotEvidence":{"Tracker":"",)")) << encoded;
  auto copy = clonePreparedValue(metadata);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->ImportedScreenshotEvidence, metadata.ImportedScreenshotEvidence);
}

TEST(ProviderMetadataTest, RequiresRefresh) {
  EXPECT_TRUE(RequiresRefresh(ExternalFreshness("refresh")));
  EXPECT_FALSE(RequiresRefresh(ExternalFreshness("load")));
  EXPECT_FALSE(RequiresRefresh(ExternalFreshness("")));
  EXPECT_FALSE(RequiresRefresh(ExternalFreshness("Refresh")));
}

}  // namespace provider_metadata_test
}  // namespace strev::api
