#include "api/validation_subject.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "api/upload_subject_fixture.h"
#include "json/codec.h"

namespace strev::api {
namespace validation_subject_test {

using fixture::FinalShot;
using fixture::FixtureSubject;
using fixture::HostedShot;
using fixture::kFingerprint;
using fixture::kSourcePath;

TrackerValidationSubject Build(std::string_view tracker, const UploadSubject& subject) {
  auto built = NewTrackerValidationSubject(tracker, subject);
  EXPECT_TRUE(built) << built.error().message();
  return built.value_or(TrackerValidationSubject{});
}

TEST(TrackerValidationSubjectTest, DerivedFromPreparedRelease) {
  UploadSubject subject = FixtureSubject();
  subject.TrackerTitleSearchEvidence["BHD"].TorrentCount = 3;
  subject.TrackerTitleSearchEvidence["bhd"].TorrentCount = 9;
  const UploadSubject before = subject;
  const TrackerValidationSubject v = Build(" bhd ", subject);
  EXPECT_EQ(subject, before);

  EXPECT_EQ(v.Tracker, "BHD");
  EXPECT_EQ(v.QuestionnaireAnswers, (std::map<std::string, std::string>{{"source", "retail"}}));
  EXPECT_EQ(v.TitleSearchEvidence.TorrentCount, 3);  // only the upper-case key
  EXPECT_EQ(v.DescriptionOverride, "[b]Show[/b]");
  EXPECT_FALSE(v.DescriptionGroupsFinal);
  EXPECT_FALSE(v.CheckSourceFolder);
  EXPECT_EQ(v.FileList, subject.PackageInventory.Files);  // the inventory's list wins
  EXPECT_EQ(v.PackageFacts.Status, MetadataEvidenceStatus("complete"));
  EXPECT_EQ(v.PackageFacts.MediaFileCount, 1);
  ASSERT_EQ(v.MediaFileFacts.Files.size(), 1u);
  EXPECT_EQ(v.MediaFileFacts.Files[0].FileName, "00001.m2ts");
  EXPECT_EQ(v.MediaFileFacts.Files[0].Resolution, "1080p");
  EXPECT_EQ(v.MediaFileFacts.OriginalLanguage, "en");
  EXPECT_TRUE(v.DudivEdodJSONReady);
  EXPECT_TRUE(v.DudivEdodTextReady);
  EXPECT_FALSE(v.SceneNFOReady);
  EXPECT_TRUE(v.DiscTallyReady);
  EXPECT_FALSE(v.DVDVOBDudivEdodReady);  // no DVD items and no VOB report text
  EXPECT_TRUE(validateWorkflowFingerprint(v.PreparedResourceFingerprint));
  EXPECT_EQ(v.AvailabilityFacts.Status, MetadataEvidencePartial);
  EXPECT_EQ(v.ProvenanceFacts.Status, MetadataEvidenceComplete);
  ASSERT_TRUE(v.ImportedScreenshotEvidence.has_value());
  EXPECT_EQ(v.ImportedScreenshotEvidence->Tracker, "BHD");

  // Without exact media: partial assets, unavailable screenshots and menus, no references.
  EXPECT_EQ(v.AssetFacts.Status, MetadataEvidencePartial);
  EXPECT_EQ(v.AssetFacts.Screenshots.Status, MetadataEvidenceUnavailable);
  EXPECT_EQ(v.AssetFacts.HostedDVDMenus.Status, MetadataEvidenceUnavailable);
  EXPECT_FALSE(v.AssetFacts.ScreenshotReferences.has_value());
  EXPECT_TRUE(v.AssetFacts.ScreenshotFingerprint.empty());
  EXPECT_TRUE(v.AssetFacts.EvidenceFingerprint.empty());
  EXPECT_EQ(v.AssetFacts.DiscTally, completeAssetEvidence(true, 1));

  // The copies share nothing with the upload subject.
  TrackerValidationSubject changed = v;
  changed.Disc.Items[0].Reports[0].Summary = "changed";
  (*changed.SubtitleLanguages)[0] = "de";
  EXPECT_EQ(subject.Disc.Items[0].Reports[0].Summary, "Disc Title: SHOW_D1");
  EXPECT_EQ((*subject.SubtitleLanguages)[0], "en");

  // The JSON form omits absent imported evidence and keeps present-and-empty answers.
  const TrackerValidationSubject ptp = Build("ptp", FixtureSubject());
  UploadSubject no_evidence = FixtureSubject();
  no_evidence.ProviderMetadata.ImportedScreenshotEvidence.reset();
  const std::string encoded = json::Marshal(Build("ptp", no_evidence)).value();
  EXPECT_EQ(encoded.find("\"ImportedScreenshotEvidence\""), std::string::npos);
  EXPECT_NE(encoded.find("\"QuestionnaireAnswers\":{}"), std::string::npos);
  EXPECT_TRUE(ptp.QuestionnaireAnswers.empty());
}

TEST(TrackerValidationSubjectTest, QuestionnaireAnswersPreferTheExactKey) {
  UploadSubject s;
  s.TrackerQuestionnaireAnswers = {{" bhd", {{"q", "lower"}}}, {"BHD", {{"q", "exact"}}}, {"Bhd ", {{"q", "mixed"}}}};
  EXPECT_EQ(Build("bhd", s).QuestionnaireAnswers.at("q"), "exact");
  s.TrackerQuestionnaireAnswers.erase("BHD");
  // Without the exact key the first matching key in byte order decides: " bhd" < "Bhd ".
  EXPECT_EQ(Build("BHD", s).QuestionnaireAnswers.at("q"), "lower");
}

ExactMediaAssets ExactScreens() {
  ExactMediaAssets media;
  media.Screenshots = std::vector<ScreenshotImage>{FinalShot("/w/1.png"), FinalShot(" /w/1.png ", "jpeg"),
                                                   FinalShot("/w/2.png", "jpeg"), FinalShot("/w/3.png", "webp")};
  media.ScreenshotUploads = std::vector<UploadedImageLink>{
      HostedShot("/w/1.png", " Tracker: bhd ", "https://i/1.png"),
      HostedShot("/w/1.png", "global", "https://i/1.png"),
      HostedShot("/w/2.png", "tracker:", "https://i/2.png"),
      HostedShot("/w/3.png", "tracker:PTP", "https://i/3.png"),
      HostedShot("/w/missing.png", "global", "https://i/4.png"),
      HostedShot("/w/3.png", "global", "")};
  (*media.ScreenshotUploads)[1].ImgURL = "";
  DVDMenuCaptureImage menu;
  menu.ScreenshotImage = FinalShot("/w/menu.png");
  menu.ScreenshotImage.Purpose = ScreenshotPurposeMenu;
  DVDMenuCaptureImage blank = menu;
  blank.ScreenshotImage.Path = " ";
  media.DVDMenus = std::vector<DVDMenuCaptureImage>{menu, blank};
  return media;
}

TEST(TrackerValidationSubjectTest, ExactMediaEvidence) {
  UploadSubject s = FixtureSubject();
  s.ExactMedia = ExactScreens();
  const TrackerValidationSubject v = Build("bhd", s);
  const AssetFacts& a = v.AssetFacts;
  EXPECT_EQ(a.Status, MetadataEvidenceComplete);
  EXPECT_TRUE(validateWorkflowFingerprint(a.EvidenceFingerprint));
  EXPECT_TRUE(validateWorkflowFingerprint(a.ScreenshotFingerprint));

  // /w/1.png came with two formats, so it counts as neither lossless nor inspected.
  AssetEvidence screenshots = completeAssetEvidence(true, 3);
  screenshots.LosslessCount = 0;
  screenshots.InspectedFormatCount = 1;
  EXPECT_EQ(a.Screenshots, screenshots);

  // The tracker-scoped and global copies of /w/1.png have the same addresses: one reference.
  ASSERT_TRUE(a.ScreenshotReferences.has_value());
  ASSERT_EQ(a.ScreenshotReferences->size(), 2u);
  EXPECT_EQ((*a.ScreenshotReferences)[0].ID, CanonicalWorkflowFingerprint(int64_t{0}).value());
  EXPECT_EQ((*a.ScreenshotReferences)[0].RawURL, "https://i/1.png");
  EXPECT_EQ((*a.ScreenshotReferences)[1].ID, CanonicalWorkflowFingerprint(int64_t{1}).value());
  EXPECT_EQ(a.HostedScreenshots, completeAssetEvidence(true, 2));
  EXPECT_EQ(a.DVDMenus, completeAssetEvidence(true, 1));
  EXPECT_EQ(a.HostedDVDMenus, completeAssetEvidence(false, 0));

  // PTP sees its own copy of /w/3.png and the global ones.
  const TrackerValidationSubject ptp = Build("PTP", s);
  EXPECT_EQ(ptp.AssetFacts.ScreenshotReferences->size(), 3u);
  EXPECT_NE(ptp.AssetFacts.ScreenshotFingerprint, a.ScreenshotFingerprint);
}

TEST(TrackerValidationSubjectTest, UnencodableValuesAreReported) {
  UploadSubject nan_disc = FixtureSubject();
  nan_disc.Disc.DurationSeconds = std::numeric_limits<double>::infinity();
  auto built = NewTrackerValidationSubject("BHD", nan_disc);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(),
            "tracker validation subject: copy disc: clone prepared value: marshal: json: unsupported value: +Inf");

  UploadSubject nan_media = FixtureSubject();
  nan_media.ExactMedia = ExactScreens();
  (*nan_media.ExactMedia->Screenshots)[0].TimestampSeconds = std::numeric_limits<double>::quiet_NaN();
  built = NewTrackerValidationSubject("BHD", nan_media);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(),
            "tracker validation subject: exact media: workflow fingerprint: marshal: json: unsupported value: NaN");

  UploadSubject far_identity = FixtureSubject();
  far_identity.Identity.ResolvedAt = Time::FromCivil(10000, 1, 1);
  built = NewTrackerValidationSubject("BHD", far_identity);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(),
            "tracker validation subject: copy identity: clone prepared value: marshal: Time.MarshalJSON: year "
            "outside of range [0,9999]");
}

TEST(DiscEvidenceTest, BlurayReports) {
  DiscFacts disc;
  disc.Summary = "whole disc";
  EXPECT_EQ(discDiscTallyAssetEvidence("BDMV", disc), completeAssetEvidence(true, 1));  // no items
  disc.Summary = " ";
  EXPECT_EQ(discDiscTallyAssetEvidence("", disc), completeAssetEvidence(false, 0));

  DiscItemFacts reported;
  reported.Reports = {{{}, "a", false}, {{}, " ", false}, {{}, "b", false}};
  DiscItemFacts silent;
  disc.Items = {reported, silent};
  EXPECT_EQ(discDiscTallyAssetEvidence(" bdmv ", disc), completeAssetEvidence(false, 2));
  disc.Items = {reported};
  EXPECT_EQ(discDiscTallyAssetEvidence("BDMV", disc), completeAssetEvidence(false, 2));
  disc.Items[0].Reports[1].Summary = "c";
  EXPECT_EQ(discDiscTallyAssetEvidence("BDMV", disc), completeAssetEvidence(true, 3));
  // Another disc kind falls back to the disc's own summary.
  EXPECT_EQ(discDiscTallyAssetEvidence("DVD", disc), completeAssetEvidence(false, 0));
}

TEST(DiscEvidenceTest, DVDVOBReports) {
  UploadSubject s;
  s.DVDVOBDudivEdodText = "vob report";
  EXPECT_EQ(preparedDVDVOBDudivEdodAssetEvidence(s), completeAssetEvidence(true, 1));

  DiscItemFacts d1;
  d1.ID = "d1";
  d1.Type = " dvd ";
  DiscItemFacts d2 = d1;
  d2.ID = "d2";
  s.Disc.Items = {d1, d2};
  DiscEvidenceResource r1;
  r1.ID = "d1";
  r1.DVDVOBDudivEdodText = "report";
  DiscEvidenceResource r2;
  r2.ID = "d2";
  s.Discs = {r1, r1, r2};
  EXPECT_EQ(preparedDVDVOBDudivEdodAssetEvidence(s), completeAssetEvidence(false, 1));
  s.Discs[2].DVDVOBDudivEdodText = "report";
  EXPECT_EQ(preparedDVDVOBDudivEdodAssetEvidence(s), completeAssetEvidence(true, 2));
}

TEST(ProvenanceFactsTest, Status) {
  struct Case {
    std::string name;
    std::string identity_path;
    PreparedGeneration identity_generation;
    IdentityProvenance tmdb;
    std::string metadata_path;
    PreparedGeneration metadata_generation;
    MetadataEvidenceStatus want;
  } cases[] = {
      {"nothing known", "", 0, IdentityProvenanceUnknown, "", 0, MetadataEvidenceUnavailable},
      {"identity by provenance only", "", 0, IdentityProvenanceExplicit, "", 0, MetadataEvidencePartial},
      {"metadata only", "", 0, {}, "/m", 0, MetadataEvidencePartial},
      {"same path in other case", "/Media/Show/", 3, {}, "/media/show", 3, MetadataEvidenceComplete},
      {"cleaned paths", "/media/./a/../show", 3, {}, "/media/show", 3, MetadataEvidenceComplete},
      {"other generation", "/media/show", 3, {}, "/media/show", 4, MetadataEvidenceContradictory},
      {"other path", "/media/show", 3, {}, "/media/other", 3, MetadataEvidenceContradictory},
      {"generation missing on one side", "/media/show", 0, {}, "/media/show", 3, MetadataEvidencePartial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadSubject s;
    s.Identity.SourcePath = c.identity_path;
    s.Identity.Generation = c.identity_generation;
    s.Identity.Provenance.TMDB = c.tmdb;
    s.ProviderMetadata.SourcePath = c.metadata_path;
    s.ProviderMetadata.Generation = c.metadata_generation;
    EXPECT_EQ(Build("BHD", s).ProvenanceFacts.Status, c.want);
  }
}

}  // namespace validation_subject_test
}  // namespace strev::api
