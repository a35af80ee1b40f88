#include "api/screenshot_evidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "api/upload_subject_fixture.h"

namespace strev::api {
namespace screenshot_evidence_test {

using fixture::FinalShot;
using fixture::FixtureSubject;
using fixture::HostedShot;
using fixture::kSourcePath;

TEST(ImportedScreenshotEvidenceTest, CurrentOnlyWhenBoundToThisGeneration) {
  ASSERT_TRUE(FixtureSubject().CurrentImportedScreenshotEvidence().has_value());
  EXPECT_EQ(FixtureSubject().CurrentImportedScreenshotEvidence()->TrackerID, "42");

  struct Case {
    std::string name;
    std::function<void(UploadSubject&)> change;
  } cases[] = {
      {"no evidence", [](UploadSubject& s) { s.ProviderMetadata.ImportedScreenshotEvidence.reset(); }},
      {"invalid binding", [](UploadSubject& s) { s.MediaBinding.PreparedMediaFingerprint.clear(); }},
      {"identity generation 0", [](UploadSubject& s) { s.Identity.Generation = 0; }},
      {"metadata of another generation", [](UploadSubject& s) { s.ProviderMetadata.Generation = 2; }},
      {"binding of another generation", [](UploadSubject& s) { s.MediaBinding.PreparedGeneration = 4; }},
      {"source path in other letter case",
       [](UploadSubject& s) { s.ProviderMetadata.SourcePath = ToLower(kSourcePath); }},
      {"identity of another path", [](UploadSubject& s) { s.Identity.SourcePath = "/media/other"; }},
      {"blank source path",
       [](UploadSubject& s) {
         s.SourcePath = s.ProviderMetadata.SourcePath = s.Identity.SourcePath = s.MediaBinding.SourcePath = " ";
       }},
      {"other source fingerprint", [](UploadSubject& s) { s.Identity.Resolution.SourceFingerprint = "other"; }},
      {"empty source fingerprints",
       [](UploadSubject& s) {
         s.Identity.Resolution.SourceFingerprint.clear();
         s.ProviderMetadata.ImportedScreenshotEvidence->SourceFingerprint.clear();
       }},
      {"other policy", [](UploadSubject& s) { s.ProviderMetadata.ImportedScreenshotEvidence->PolicyVersion = "v0"; }},
      {"no description fingerprint",
       [](UploadSubject& s) { s.ProviderMetadata.ImportedScreenshotEvidence->DescriptionFingerprint = {}; }},
      {"blank tracker", [](UploadSubject& s) { s.ProviderMetadata.ImportedScreenshotEvidence->Tracker = " "; }},
      {"neither torrent id nor info hash",
       [](UploadSubject& s) { s.ProviderMetadata.ImportedScreenshotEvidence->TrackerID = ""; }},
      {"no references", [](UploadSubject& s) { s.ProviderMetadata.ImportedScreenshotEvidence->References.clear(); }},
      {"reference with a trailing blank",
       [](UploadSubject& s) {
         s.ProviderMetadata.ImportedScreenshotEvidence->References.push_back({"https://img.example/2.png "});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadSubject s = FixtureSubject();
    c.change(s);
    EXPECT_FALSE(s.CurrentImportedScreenshotEvidence().has_value());
  }

  UploadSubject by_info_hash = FixtureSubject();
  by_info_hash.ProviderMetadata.ImportedScreenshotEvidence->TrackerID = "";
  by_info_hash.ProviderMetadata.ImportedScreenshotEvidence->InfoHash = "abcdef";
  EXPECT_TRUE(by_info_hash.CurrentImportedScreenshotEvidence().has_value());
}

TEST(ScreenshotUsageScopeTest, NormalisedAndMatched) {
  EXPECT_EQ(normalizeScreenshotUsageScope("  Tracker: bhd "), "tracker:BHD");
  EXPECT_EQ(normalizeScreenshotUsageScope("tracker:"), "global");
  EXPECT_EQ(normalizeScreenshotUsageScope(" TRACKER:  "), "global");
  EXPECT_EQ(normalizeScreenshotUsageScope(" Global "), "Global");
  EXPECT_TRUE(screenshotScopeAppliesTo("", "bhd"));
  EXPECT_TRUE(screenshotScopeAppliesTo("GLOBAL", "bhd"));
  EXPECT_TRUE(screenshotScopeAppliesTo("tracker:BHD", " bhd "));
  EXPECT_FALSE(screenshotScopeAppliesTo("tracker:PTP", "BHD"));
  EXPECT_FALSE(screenshotScopeAppliesTo("account:BHD", "BHD"));
}

ExactMediaAssets ScreenshotMedia(const std::string& dir) {
  ExactMediaAssets media;
  media.Screenshots = std::vector<ScreenshotImage>{FinalShot(dir + "/1.png"), FinalShot(dir + "/2.png", "png", "d2")};
  media.ScreenshotUploads = std::vector<UploadedImageLink>{
      HostedShot(dir + "/1.png", "global", "https://img.example/1.png"),
      HostedShot(dir + "/2.png", "tracker:BHD", "https://img.example/2.png"),
      HostedShot(dir + "/2.png", "tracker:PTP", "https://img.example/2-ptp.png")};
  return media;
}

TEST(ScreenshotFingerprintTest, IndependentOfLocalPathsOnly) {
  const WorkflowFingerprint base = validationScreenshotFingerprint(ScreenshotMedia("/work/a"), "BHD");
  ASSERT_TRUE(validateWorkflowFingerprint(base));
  EXPECT_TRUE(validationScreenshotFingerprint(std::nullopt, "BHD").empty());

  // Moving the images (and their links with them) changes nothing.
  EXPECT_EQ(validationScreenshotFingerprint(ScreenshotMedia("/tmp/elsewhere"), "BHD"), base);
  ExactMediaAssets moved_host_case = ScreenshotMedia("/work/a");
  (*moved_host_case.ScreenshotUploads)[0].Host = " PTPImg ";
  (*moved_host_case.ScreenshotUploads)[0].UsageScope = " tracker: ";
  EXPECT_EQ(validationScreenshotFingerprint(moved_host_case, "BHD"), base);
  // A link for another tracker does not take part.
  ExactMediaAssets other_tracker = ScreenshotMedia("/work/a");
  (*other_tracker.ScreenshotUploads)[2].RawURL = "https://img.example/changed.png";
  EXPECT_EQ(validationScreenshotFingerprint(other_tracker, "BHD"), base);
  EXPECT_NE(validationScreenshotFingerprint(ScreenshotMedia("/work/a"), "PTP"), base);

  struct Case {
    std::string name;
    std::function<void(ExactMediaAssets&)> change;
  } changes[] = {
      {"content digest", [](ExactMediaAssets& m) { (*m.Screenshots)[1].ContentSHA256 = "d3"; }},
      {"format", [](ExactMediaAssets& m) { (*m.Screenshots)[1].Format = "jpeg"; }},
      {"kept link address", [](ExactMediaAssets& m) { (*m.ScreenshotUploads)[1].RawURL = "https://img.example/x"; }},
      {"order", [](ExactMediaAssets& m) { std::swap((*m.Screenshots)[0], (*m.Screenshots)[1]); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    ExactMediaAssets media = ScreenshotMedia("/work/a");
    c.change(media);
    EXPECT_NE(validationScreenshotFingerprint(media, "BHD"), base);
  }
}

TEST(ScreenshotFingerprintTest, RepeatedPathTakesTheLaterOrdinal) {
  ExactMediaAssets repeated;
  repeated.Screenshots = std::vector<ScreenshotImage>{FinalShot("/w/1.png"), FinalShot("/w/1.png")};
  repeated.ScreenshotUploads = std::vector<UploadedImageLink>{HostedShot("/w/1.png", "", "https://i/1.png")};
  // The same content with the link tied to the second image.
  ExactMediaAssets second;
  second.Screenshots = std::vector<ScreenshotImage>{FinalShot("/w/1.png"), FinalShot("/w/2.png")};
  second.ScreenshotUploads = std::vector<UploadedImageLink>{HostedShot("/w/2.png", "", "https://i/1.png")};
  EXPECT_EQ(validationScreenshotFingerprint(repeated, "BHD"), validationScreenshotFingerprint(second, "BHD"));
}

TEST(ScreenshotFingerprintTest, UnencodableImageGivesNoFingerprint) {
  ExactMediaAssets media = ScreenshotMedia("/w");
  (*media.Screenshots)[0].TimestampSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(validationScreenshotFingerprint(media, "BHD").empty());
}

TEST(CountDistinctScreenshotReferencesTest, JoinsByIdAndAddress) {
  const WorkflowFingerprint id1(std::string(64, '1')), id2(std::string(64, '2')), id3(std::string(64, '3'));
  const std::vector<ScreenshotReference> refs = {
      {id1, "https://x", "", ""}, {id2, " https://x ", "", ""}, {id3, "https://y", "", ""}};
  EXPECT_EQ(CountDistinctScreenshotReferences(refs, refs), 2);
  // Counted references whose ids the known list does not hold are not counted.
  const std::vector<ScreenshotReference> unknown = {{WorkflowFingerprint(std::string(64, '9')), "https://y", "", ""}};
  EXPECT_EQ(CountDistinctScreenshotReferences(refs, unknown), 0);
  EXPECT_EQ(CountDistinctScreenshotReferences(refs, {refs[1]}), 1);
  // A chain through two addresses joins all three.
  const std::vector<ScreenshotReference> chain = {
      {id1, "a", "", ""}, {id2, "b", "", ""}, {id3, "a", "", ""}, {id3, "b", "", ""}};
  EXPECT_EQ(CountDistinctScreenshotReferences(chain, chain), 1);
  EXPECT_EQ(CountDistinctScreenshotReferences({}, refs), 0);
}

}  // namespace screenshot_evidence_test
}  // namespace strev::api
