#include "api/media_binding.h"

#include <gtest/gtest.h>

#include <limits>

#include "api/fingerprint.h"
#include "api/prepared_release.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "json/codec.h"

namespace strev::api {
namespace media_binding_test {

const std::string kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

DiscReportFacts Report(std::string id) {
  DiscReportFacts report;
  report.Playlist.ID = std::move(id);
  report.Playlist.File = report.Playlist.ID + ".mpls";
  return report;
}

PreparedRelease Release(std::string facts_fingerprint, PreparedGeneration generation) {
  PreparedRelease release;
  release.Generation = generation;
  release.Compatibility = {"source", std::move(facts_fingerprint), "policy",
                           std::string(kPreparedReleaseContractVersion)};
  release.Source.SourcePath = "/media/Disc";
  release.SourceIdentity.Version = std::string(kSourceContentIdentityVersion);
  release.SourceIdentity.Digest = kDigest;
  release.Disc.Type = "BDMV";
  release.Disc.Items.push_back({"d1", "Disc", "BDMV", {Report("00800")}, 0, ""});
  release.Naming.ReleaseName = std::move(facts_fingerprint);
  return release;
}

TEST(MediaBindingTest, GenerationsShareTheCompatibilityKeyButNotTheBinding) {
  PreparedRelease first = Release("facts-a", 1);
  PreparedRelease second = Release("facts-b", 2);
  second.Compatibility.PolicyFingerprint = "other policy";
  auto a = first.MediaBinding();
  auto b = second.MediaBinding();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->PreparedMediaFingerprint, b->PreparedMediaFingerprint);
  EXPECT_EQ(a->CompatibilityKey, b->CompatibilityKey);
  EXPECT_TRUE(Valid(a->CompatibilityKey));
  EXPECT_EQ(a->SourcePath, "/media/Disc");
  EXPECT_EQ(a->PreparedGeneration, 1u);

  // The policy fingerprint is not part of the binding.
  PreparedRelease same = Release("facts-a", 1);
  same.Compatibility.PolicyFingerprint = "changed";
  EXPECT_EQ(same.MediaBinding()->PreparedMediaFingerprint, a->PreparedMediaFingerprint);

  // The disc structure is part of both.
  PreparedRelease other_disc = Release("facts-a", 1);
  other_disc.Disc.Items[0].Reports.push_back(Report("00801"));
  EXPECT_NE(other_disc.MediaBinding()->PreparedMediaFingerprint, a->PreparedMediaFingerprint);
  EXPECT_NE(*other_disc.MediaCompatibilityKey(), a->CompatibilityKey);
}

TEST(MediaBindingTest, FingerprintInputsAreTheReducedRecords) {
  PreparedRelease release = Release("facts", 3);
  release.Disc.Items.clear();
  const std::string binding_input =
      R"({"ContractVersion":"prepared-release-v85-partial-season","SourceFingerprint":"source",)"
      R"("FactInstructionFingerprint":"facts","Generation":3,"Discs":[],"SelectedPlaylists":null})";
  EXPECT_EQ(release.MediaBinding()->PreparedMediaFingerprint, Sha256Hex(binding_input));

  release.SourceIdentity.Digest = ToUpper(kDigest);
  const std::string key_input =
      R"({"Version":"media-compatibility-v1","SourceVersion":"source-content-sample-v2","SourceDigest":")" +
      kDigest + R"(","DiscType":"BDMV","DiscItems":[],"SelectedPlaylists":null})";
  EXPECT_EQ(release.MediaCompatibilityKey()->str(), Sha256Hex(key_input));
}

TEST(MediaBindingTest, UpperCaseDigestGivesTheSameKey) {
  PreparedRelease lower = Release("facts", 1);
  PreparedRelease upper = Release("facts", 1);
  upper.SourceIdentity.Digest = ToUpper(kDigest);
  EXPECT_EQ(*lower.MediaCompatibilityKey(), *upper.MediaCompatibilityKey());
}

TEST(MediaBindingTest, WithoutVerifiedIdentity) {
  const PreparedRelease release = Release("facts", 1);
  PreparedRelease read_back;
  ASSERT_TRUE(json::Unmarshal(*json::Marshal(release), read_back));
  auto key = read_back.MediaCompatibilityKey();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message(), "prepared release: verified source identity is required for media reuse");
  auto binding = read_back.MediaBinding();
  ASSERT_TRUE(binding);
  EXPECT_TRUE(binding->CompatibilityKey.empty());
  EXPECT_EQ(binding->PreparedMediaFingerprint, release.MediaBinding()->PreparedMediaFingerprint);

  PreparedRelease old_scheme = Release("facts", 1);
  old_scheme.SourceIdentity.Version = "source-content-sample-v1";
  EXPECT_FALSE(old_scheme.MediaCompatibilityKey());
  PreparedRelease short_digest = Release("facts", 1);
  short_digest.SourceIdentity.Digest.pop_back();
  EXPECT_FALSE(short_digest.MediaCompatibilityKey());
}

TEST(MediaBindingTest, IncompleteBindingAndEncodingFailure) {
  PreparedRelease no_generation = Release("facts", 0);
  auto binding = no_generation.MediaBinding();
  ASSERT_FALSE(binding);
  EXPECT_EQ(binding.error().message(), "prepared release: incomplete media binding");

  PreparedRelease no_path = Release("facts", 1);
  no_path.Source.SourcePath = "  ";
  EXPECT_EQ(no_path.MediaBinding().error().message(), "prepared release: incomplete media binding");

  PreparedRelease nan = Release("facts", 1);
  nan.Disc.Items[0].DurationSeconds = std::numeric_limits<double>::infinity();
  EXPECT_EQ(nan.MediaBinding().error().message(),
            "prepared release: fingerprint prepared media: workflow fingerprint: marshal: "
            "json: unsupported value: +Inf");
  EXPECT_EQ(nan.MediaCompatibilityKey().error().message(),
            "prepared release: fingerprint media compatibility: workflow fingerprint: marshal: "
            "json: unsupported value: +Inf");
}

TEST(MediaBindingTest, BindingValidity) {
  struct Case {
    std::string name;
    PreparedMediaBinding binding;
    bool want;
  };
  const std::vector<Case> cases = {
      {"complete without key", {"/m", "fp", 1, MediaCompatibilityKey()}, true},
      {"invalid key is not checked", {"/m", "fp", 1, MediaCompatibilityKey("x")}, true},
      {"generation 0", {"/m", "fp", 0, MediaCompatibilityKey(kDigest)}, false},
      {"blank path", {" ", "fp", 1, MediaCompatibilityKey(kDigest)}, false},
      {"blank fingerprint", {"/m", "\t", 1, MediaCompatibilityKey(kDigest)}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.binding.Valid(), c.want) << c.name;
}

TEST(MediaBindingTest, CompatibilityKeyValidity) {
  EXPECT_TRUE(Valid(MediaCompatibilityKey(kDigest)));
  EXPECT_TRUE(Valid(MediaCompatibilityKey(ToUpper(kDigest))));
  EXPECT_FALSE(Valid(MediaCompatibilityKey(kDigest.substr(1))));
  EXPECT_FALSE(Valid(MediaCompatibilityKey(kDigest + "0")));
  EXPECT_FALSE(Valid(MediaCompatibilityKey("g" + kDigest.substr(1))));
  EXPECT_FALSE(Valid(MediaCompatibilityKey()));
}

ReusableMediaAsset Asset() {
  ReusableMediaAsset asset;
  asset.Binding = {"/m", "fp", 1, MediaCompatibilityKey()};
  asset.CompatibilityKey = MediaCompatibilityKey(kDigest);
  asset.CaptureFingerprint = WorkflowFingerprint("capture");
  asset.ContentSHA256 = kDigest;
  asset.Kind = MediaArtifactKind("screenshot");
  asset.Image.Path = "/tmp/shot.png";
  asset.Image.Purpose = ScreenshotPurposeFinal;
  return asset;
}

TEST(MediaBindingTest, AssetValidity) {
  struct Case {
    std::string name;
    void (*change)(ReusableMediaAsset&);
    bool want;
  };
  const std::vector<Case> cases = {
      {"complete", [](ReusableMediaAsset&) {}, true},
      {"menu capture", [](ReusableMediaAsset& a) { a.Image.Purpose = ScreenshotPurposeMenu; }, true},
      {"analysis image", [](ReusableMediaAsset& a) { a.Image.Purpose = ScreenshotPurposeHDRAnalysis; }, false},
      {"purpose in capitals", [](ReusableMediaAsset& a) { a.Image.Purpose = ScreenshotPurpose("Final"); }, false},
      {"invalid binding", [](ReusableMediaAsset& a) { a.Binding.PreparedGeneration = 0; }, false},
      {"invalid key", [](ReusableMediaAsset& a) { a.CompatibilityKey = MediaCompatibilityKey("abc"); }, false},
      {"blank capture", [](ReusableMediaAsset& a) { a.CaptureFingerprint = WorkflowFingerprint(" "); }, false},
      {"short content hash", [](ReusableMediaAsset& a) { a.ContentSHA256.pop_back(); }, false},
      {"blank image path", [](ReusableMediaAsset& a) { a.Image.Path = " "; }, false},
      {"no kind", [](ReusableMediaAsset& a) { a.Kind = MediaArtifactKind(); }, false},
  };
  for (const auto& c : cases) {
    ReusableMediaAsset asset = Asset();
    c.change(asset);
    EXPECT_EQ(asset.Valid(), c.want) << c.name;
  }
  EXPECT_TRUE(IsAnalysis(ScreenshotPurposeHDRAnalysis));
  EXPECT_TRUE(IsAnalysis(ScreenshotPurposeAudioAnalysis));
  EXPECT_FALSE(IsAnalysis(ScreenshotPurposeMenu));
}

TEST(MediaBindingTest, JsonForm) {
  EXPECT_EQ(*json::Marshal(PreparedMediaBinding{"/m", "fp", 2, MediaCompatibilityKey()}),
            R"({"SourcePath":"/m","PreparedMediaFingerprint":"fp","PreparedGeneration":2,"CompatibilityKey":""})");
  EXPECT_EQ(*json::Marshal(ReusableMediaCommit{WorkflowID("w"), MediaArtifactSetID("m"), 3}),
            R"({"WorkflowID":"w","MediaID":"m","Revision":3})");
  auto copy = clonePreparedValue(Asset());
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, Asset());
}

}  // namespace media_binding_test
}  // namespace strev::api
