// The fingerprints of the early workflow snapshots are stored with every workflow and compared
// by every later run, so their content is part of the persisted format: a renamed key or a
// reordered member would make each stored snapshot fail its own check. Each test here writes
// the expected canonical content out by hand, from the documented keys and order, and
// compares the snapshot's fingerprint with the SHA-256 of that text.
#include <gtest/gtest.h>

#include "api/snapshots.h"
#include "base/crypto.h"

namespace strev::api {
namespace snapshot_fingerprint_test {

const std::string kPolicy(64, 'a');
const std::string kConfigA(64, 'b');
const std::string kConfigB(64, 'c');

TEST(SnapshotFingerprintTest, TrackerCatalogContent) {
  TrackerCatalogDescriptor ptp;
  ptp.TrackerID = TrackerID(" ptp ");
  ptp.Aliases = {" passthepopcorn", "PTP"};
  ptp.Family = " Standalone ";
  ptp.BaseURL = "https://passthepopcorn.example/";
  ptp.UploadContentMode = " Torrent ";
  ptp.MetadataLocale = "en";
  ptp.ProjectorVersion = " v2 ";
  ptp.PolicyFingerprint = WorkflowFingerprint(kPolicy);
  ptp.Capabilities.DuplicateSearch = true;
  ptp.Capabilities.Authentication = true;
  ptp.ConfigurationFields = {{"api_key", "api_key", json::Value::String(""), true}};
  TrackerCatalogDescriptor bhd;
  bhd.TrackerID = TrackerID("BHD");
  bhd.DisplayName = "Beyond-HD";
  bhd.Family = "unit3d";
  bhd.BaseURL = "https://beyond-hd.example";
  bhd.UploadContentMode = "torrent";
  bhd.DescriptionGroup = "unit3d";
  bhd.ProjectorVersion = "v1";
  bhd.PolicyFingerprint = WorkflowFingerprint(kPolicy);

  TrackerCatalogSnapshot s;
  s.ID = TrackerCatalogSnapshotID("catalog_1");
  s.Revision = 3;
  s.CatalogVersion = "catalog-2026.1";
  s.Trackers = {ptp, bhd};
  s.CreatedAt = Time::FromCivil(2026, 1, 2, 3, 4, 5);

  const std::string content =
      R"({"CatalogVersion":"catalog-2026.1","Trackers":[)"
      R"({"trackerId":"BHD","displayName":"Beyond-HD","family":"unit3d","baseUrl":"https://beyond-hd.example",)"
      R"("uploadContentMode":"torrent","descriptionGroup":"unit3d","projectorVersion":"v1","policyFingerprint":")" +
      kPolicy +
      R"(","capabilities":{"duplicateSearch":false,"rules":false,"metadata":false,"localizedMetadata":false,)"
      R"("trackerData":false,"claims":false,"authentication":false,"staticBannedGroups":false,)"
      R"("dynamicBannedGroups":false,"screenshotRequirement":false,"description":false,"imageHosting":false,)"
      R"("torrentPersonalization":false}},)"
      R"({"trackerId":"PTP","displayName":"PTP","aliases":["PASSTHEPOPCORN"],"family":"standalone",)"
      R"("baseUrl":"https://passthepopcorn.example","uploadContentMode":"torrent","metadataLocale":"en",)"
      R"("projectorVersion":"v2","policyFingerprint":")" +
      kPolicy +
      R"(","capabilities":{"duplicateSearch":true,"rules":false,"metadata":false,"localizedMetadata":false,)"
      R"("trackerData":false,"claims":false,"authentication":true,"staticBannedGroups":false,)"
      R"("dynamicBannedGroups":false,"screenshotRequirement":false,"description":false,"imageHosting":false,)"
      R"("torrentPersonalization":false},)"
      R"("configurationFields":[{"key":"api_key","yamlKey":"api_key","default":"","activation":true}]}]})";
  auto fingerprint = s.ComputeFingerprint();
  ASSERT_TRUE(fingerprint) << fingerprint.error().message();
  EXPECT_EQ(fingerprint->str(), Sha256Hex(content));
}

TEST(SnapshotFingerprintTest, TrackerRuntimeContent) {
  TrackerRuntimeSnapshot s;
  s.ID = TrackerRuntimeSnapshotID("runtime_1");
  s.Revision = 2;
  s.Catalog = {TrackerCatalogSnapshotID("catalog_1"), 3};
  s.RuntimeGeneration = "generation-7";
  s.Trackers = {{TrackerID("ptp"), true, false, " 2 ", WorkflowFingerprint(kConfigB)},
                {TrackerID(" BHD "), false, true, "1", WorkflowFingerprint(kConfigA)}};
  s.CreatedAt = Time::FromCivil(2026, 1, 2, 3, 4, 5);

  const std::string content =
      R"({"Catalog":{"id":"catalog_1","revision":3},"RuntimeGeneration":"generation-7","Trackers":[)"
      R"({"trackerId":"BHD","configured":false,"default":true,"configurationVersion":"1","configFingerprint":")" +
      kConfigA +
      R"("},{"trackerId":"PTP","configured":true,"default":false,"configurationVersion":"2","configFingerprint":")" +
      kConfigB + R"("}]})";
  auto fingerprint = s.ComputeFingerprint();
  ASSERT_TRUE(fingerprint) << fingerprint.error().message();
  EXPECT_EQ(fingerprint->str(), Sha256Hex(content));
}

TEST(SnapshotFingerprintTest, TrackerSelectionContent) {
  TrackerSelection s;
  s.ID = TrackerSelectionID("selection_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 4;
  s.Catalog = {TrackerCatalogSnapshotID("catalog_1"), 3};
  s.Runtime = {TrackerRuntimeSnapshotID("runtime_1"), 2};
  s.TrackerIDs = {TrackerID(" ptp"), TrackerID("BHD"), TrackerID("bhd")};
  s.CreatedAt = Time::FromCivil(2026, 1, 2, 3, 4, 5);

  // The user's order is kept; the repeat is dropped.
  const std::string content =
      R"({"Catalog":{"id":"catalog_1","revision":3},"Runtime":{"id":"runtime_1","revision":2},)"
      R"("TrackerIDs":["PTP","BHD"]})";
  auto fingerprint = s.ComputeFingerprint();
  ASSERT_TRUE(fingerprint) << fingerprint.error().message();
  EXPECT_EQ(fingerprint->str(), Sha256Hex(content));
}

TEST(SnapshotFingerprintTest, FactInstructionContent) {
  ReleaseFactInstructionSnapshot s;
  s.ID = ReleaseFactInstructionSnapshotID("facts_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 1;
  ReleaseFactInstructions& in = s.Instructions;
  in.Identity.TMDBID = 603;
  in.Identity.KeepIMDB = true;
  in.Category = CanonicalCategory("movie");
  in.ReleaseName.Tag = "GRP";
  in.ReleaseName.NoYear = true;
  in.Metadata.Genres = std::vector<std::string>{"Drama"};
  in.SourceLookup = "  https://tracker.example/torrents/1 ";
  in.Playlist.Set = true;
  in.Playlist.Selected = {"00001.mpls"};
  in.TrackerIDs = std::map<std::string, std::string>{{" bhd ", " 42 "}};
  s.ExplicitCorrectionFields = {CorrectionFieldRef{CorrectionField("release_name.tag"), ""}};
  s.CreatedAt = Time::FromCivil(2026, 1, 2, 3, 4, 5);

  const std::string instructions =
      R"({"Identity":{"TMDBID":603,"IMDBID":null,"TVDBID":null,"TVmazeID":null,"MALID":null,"KeepIMDB":true},)"
      R"("Category":"movie",)"
      R"("ReleaseName":{"ThreeD":null,"Category":null,"Type":null,"Source":null,"Resolution":null,"Tag":"GRP",)"
      R"("Service":null,"Repack":null,"Presentation":null,"ReleaseFeatures":null,"Edition":null,"Season":null,)"
      R"("Episode":null,"EpisodeTitle":null,"ManualYear":null,"ManualDate":null,"UseSeasonEpisode":null,)"
      R"("NoSeason":null,"NoYear":true,"NoAKA":null,"NoTag":null,"NoEpisodeTitle":null,"NoDistributor":null,)"
      R"("NoEdition":null,"NoDub":null,"NoDual":null,"DualAudio":null,"Region":null},)"
      R"("Metadata":{"Distributor":null,"OriginalLanguage":null,"PersonalRelease":null,"Commentary":null,)"
      R"("WebDV":null,"StreamOptimized":null,"Anime":null,"Title":null,"AlternateTitle":null,"OriginalTitle":null,)"
      R"("Genres":["Drama"],"AudioLanguages":null,"SubtitleLanguages":null,"HardcodedSubs":null,)"
      R"("HardcodedSubtitleLanguages":null},)"
      R"("SourceLookup":"https://tracker.example/torrents/1","Bluray":null,)"
      R"("Playlist":{"Set":true,"Selected":["00001.mpls"],"UseAll":false},"TrackerIDs":{"BHD":"42"}})";

  // Without a correction revision the instructions alone are fingerprinted; with one, both
  // under their field names. The explicit fields never are.
  auto alone = s.ComputeFingerprint();
  ASSERT_TRUE(alone) << alone.error().message();
  EXPECT_EQ(alone->str(), Sha256Hex(instructions));
  s.CorrectionRevision = 3;
  auto with_revision = s.ComputeFingerprint();
  ASSERT_TRUE(with_revision) << with_revision.error().message();
  EXPECT_EQ(with_revision->str(), Sha256Hex(R"({"Instructions":)" + instructions + R"(,"CorrectionRevision":3})"));
}

TEST(SnapshotFingerprintTest, ProjectionInstructionContent) {
  TrackerProjectionInstructions ptp;
  ptp.UploadReleaseName = WorkflowPatch<std::string>::Clear();
  ptp.ScreenshotCount = 4;
  ptp.Questionnaire = std::map<std::string, std::optional<std::string>>{{"source", "retail"}, {"region", std::nullopt}};
  ptp.TrackerConfig.Anon = true;
  TrackerProjectionInstructionSnapshot s;
  s.ID = TrackerProjectionInstructionSnapshotID("projection_instructions_1");
  s.WorkflowID = WorkflowID("workflow_1");
  s.Revision = 1;
  s.Instructions = {{TrackerID(" ptp "), ptp}};
  s.CreatedAt = Time::FromCivil(2026, 1, 2, 3, 4, 5);

  auto fingerprint = s.ComputeFingerprint();
  ASSERT_TRUE(fingerprint) << fingerprint.error().message();
  // Members come out sorted by name; a cleared name is null, an unset config member null.
  EXPECT_EQ(fingerprint->str(),
            Sha256Hex(R"({"PTP":{"questionnaire":{"region":null,"source":"retail"},"screenshotCount":4,)"
                      R"("trackerConfig":{"Anon":true,"Draft":null,"ModQ":null,"Channel":null},)"
                      R"("uploadReleaseName":null}})"));
}

}  // namespace snapshot_fingerprint_test
}  // namespace strev::api
