#include "api/prepared_release.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace prepared_release_test {

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

PreparedRelease SampleRelease() {
  PreparedRelease release;
  release.Generation = 2;
  release.Compatibility = {"src-fp", "facts-fp", "policy-fp", std::string(kPreparedReleaseContractVersion)};
  release.Source.SourcePath = "/media/Film (2020)";
  release.Source.Entries.push_back({"/media/Film (2020)/film.mkv", SourceEntryTypeFile, 10,
                                    Time::FromUnix(1700000000, 0).In(3600), "", "", ""});
  release.SourceIdentity.Version = std::string(kSourceContentIdentityVersion);
  release.SourceIdentity.Digest = kDigest;
  release.SourceIdentity.ManifestFingerprint = "manifest";
  release.SourceIdentity.Files.push_back({"/media/Film (2020)/film.mkv", "film.mkv", 10, kDigest});
  release.Naming.Resolution = "1080p";
  release.Media.Type = "ENCODE";
  release.Media.Source = "BluRay";
  release.Media.Tracks.push_back(MediaTrackFacts{});
  release.Media.Tracks[0].Languages = std::vector<std::string>{"fr"};
  release.Identity.Category = CanonicalCategoryMovie;
  release.ProviderMetadata.TMDB = TMDBMetadata{};
  release.ProviderMetadata.IdentityCandidates = std::vector<ExternalIdentityCandidate>{ExternalIdentityCandidate{}};
  release.ProviderMetadata.TVDB = TVDBMetadata{};
  release.PreparedAt = Time::FromUnix(1700000100, 5);
  return release;
}

TEST(PreparedReleaseTest, CloneKeepsSourceIdentityThatJsonDrops) {
  const PreparedRelease release = SampleRelease();
  auto copy = release.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, release);
  EXPECT_EQ(copy->SourceIdentity, release.SourceIdentity);

  PreparedRelease read_back;
  ASSERT_TRUE(json::Unmarshal(*json::Marshal(release), read_back));
  EXPECT_EQ(read_back.SourceIdentity, SourceContentIdentity{});
  EXPECT_EQ(json::Marshal(release)->find("sampleSha256"), std::string::npos);
  read_back.SourceIdentity = release.SourceIdentity;
  EXPECT_EQ(read_back, release);

  // The plain deep copy drops the field that is not serialised; Clone restores it.
  auto raw = clonePreparedValue(release);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->SourceIdentity, SourceContentIdentity{});

  // The copy shares nothing.
  (*copy->Media.Tracks[0].Languages)[0] = "de";
  EXPECT_EQ((*release.Media.Tracks[0].Languages)[0], "fr");
}

TEST(PreparedReleaseTest, CloneRefusesValuesThatCannotBeStored) {
  PreparedRelease release = SampleRelease();
  release.Disc.DurationSeconds = std::numeric_limits<double>::quiet_NaN();
  auto copy = release.Clone();
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(), "clone prepared value: marshal: json: unsupported value: NaN");

  release = SampleRelease();
  release.PreparedAt = Time::FromCivil(-1, 12, 31);
  copy = release.Clone();
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message(),
            "clone prepared value: marshal: Time.MarshalJSON: year outside of range [0,9999]");
}

TEST(PreparedReleaseTest, MissingRequiredUploadFacts) {
  PreparedRelease release;
  release.Identity.Category = CanonicalCategory("Unknown");
  release.Media.Type = " ";
  EXPECT_EQ(release.MissingRequiredUploadFacts(),
            (std::vector<std::string>{"category", "type", "source", "resolution"}));
  release.Identity.Category = CanonicalCategory("  ");
  release.Media.Type = "REMUX";
  EXPECT_EQ(release.MissingRequiredUploadFacts(), (std::vector<std::string>{"category", "source", "resolution"}));
  EXPECT_TRUE(SampleRelease().MissingRequiredUploadFacts().empty());
}

TEST(PreparedReleaseTest, AssessmentRequirements) {
  struct Case {
    std::string status;
    bool want;
  };
  const std::vector<Case> cases = {
      {"present", true}, {"not_applicable", true}, {"missing", false}, {"", false}, {"Present", false}};
  for (const auto& c : cases) {
    ReleaseAssessments assessments;
    assessments.DudivEdodUniqueID = UniqueIDStatus(c.status);
    assessments.DudivEdodEncodeSettings = EncodeSettingsStatus(c.status);
    EXPECT_EQ(assessments.UniqueIDRequirementSatisfied(), c.want) << c.status;
    EXPECT_EQ(assessments.EncodeSettingsRequirementSatisfied(), c.want) << c.status;
  }
}

TEST(PreparedReleaseTest, StaleContentCorrectionsMatchTheConflictSentinel) {
  StaleContentCorrectionsError stale;
  stale.CurrentBinding.SourceFingerprint = "fp";
  Error err = Wrap(NewStaleContentCorrectionsError(stale), "prepare");
  EXPECT_EQ(err.message(), "prepare: saved content corrections require confirmation for the current source identity");
  EXPECT_TRUE(err.Is(ErrReleaseCorrectionConflict));
  ASSERT_NE(err.As<StaleContentCorrectionsError>(), nullptr);
  EXPECT_EQ(err.As<StaleContentCorrectionsError>()->CurrentBinding.SourceFingerprint, "fp");
}

TEST(PreparedReleaseTest, FactJsonForm) {
  PreparedRelease release;
  const std::string encoded = *json::Marshal(release);
  EXPECT_TRUE(encoded.starts_with(R"({"Generation":0,"Compatibility":{"SourceFingerprint":"",)")) << encoded;
  EXPECT_NE(encoded.find(R"("Naming":{"Filename":"")"), std::string::npos);
  EXPECT_NE(encoded.find(R"("GeneratedName":null)"), std::string::npos);
  EXPECT_TRUE(encoded.ends_with(R"("PreparedAt":"0001-01-01T00:00:00Z"})")) << encoded;
}

}  // namespace prepared_release_test
}  // namespace strev::api
