#include "api/source_facts.h"

#include <gtest/gtest.h>

#include "api/fingerprint.h"
#include "json/codec.h"

namespace strev::api {
namespace source_facts_test {

DiscReportFacts Report(std::string id, std::string file, double score, std::string summary, double duration = 0) {
  DiscReportFacts report;
  report.Playlist.ID = std::move(id);
  report.Playlist.File = std::move(file);
  report.Playlist.Score = score;
  report.Playlist.Duration = duration;
  report.Summary = std::move(summary);
  return report;
}

TEST(DiscFactsTest, AggregateSummaryOfOneReportHasNoHeading) {
  DiscFacts facts;
  facts.Summary = "ignored";
  facts.Items.push_back({"d1", "Disc One", "BDMV", {Report("1", "00800.mpls", 1, "  Disc Title: X\n")}, 0, ""});
  EXPECT_EQ(facts.AggregateSummary(), "Disc Title: X");
}

TEST(DiscFactsTest, AggregateSummaryHeadsEachBlock) {
  DiscFacts facts;
  facts.Items.push_back({"d1", "Disc\r\nOne  ", "BDMV",
                         {Report("1", "00800.mpls", 1, "first"), Report("2", "00801.mpls", 1, "second\n")}, 0, ""});
  facts.Items.push_back({"d2", "Disc Two", "BDMV", {Report("3", "", 1, "third"), Report("4", "x", 1, "  ")}, 0, ""});
  EXPECT_EQ(facts.AggregateSummary(),
            "Disc One — 00800.mpls\nfirst\n\nDisc One — 00801.mpls\nsecond\n\nDisc Two\nthird");

  DiscFacts blank;
  blank.Items.push_back({"d1", "A", "BDMV", {Report("1", "a", 1, " "), Report("2", "b", 1, "")}, 0, ""});
  EXPECT_EQ(blank.AggregateSummary(), "");
  EXPECT_EQ(DiscFacts{}.AggregateSummary(), "");
}

TEST(DiscFactsTest, CanonicalPrimary) {
  DiscFacts facts;
  facts.Items.push_back({"dvd0", "lower", "dvd", {}, 99, "VTS_01"});
  facts.Items.push_back({"bd1", "BD", "BDMV",
                         {Report("p0", "a", 0.5, "", 10), Report("p1", "b", 0.9, "", 20), Report("p2", "c", 0.9, "", 30)},
                         0, ""});
  EXPECT_EQ(facts.CanonicalPrimary(), (DiscPrimary{"bd1", "p1", "", 20}));

  DiscFacts dvd;
  dvd.Items.push_back({"blank", "x", "DVD", {}, 5, "  "});
  dvd.Items.push_back({"dvd1", "x", "DVD", {}, 123.5, "VTS_02 "});
  EXPECT_EQ(dvd.CanonicalPrimary(), (DiscPrimary{"dvd1", "", "VTS_02 ", 123.5}));

  EXPECT_EQ(DiscFacts{}.CanonicalPrimary(), DiscPrimary{});
}

TEST(DiscFactsTest, SelectedPlaylistsInItemAndReportOrder) {
  DiscFacts facts;
  facts.Items.push_back({"a", "", "", {Report("1", "", 0, ""), Report("2", "", 0, "")}, 0, ""});
  facts.Items.push_back({"b", "", "", {}, 0, ""});
  facts.Items.push_back({"c", "", "", {Report("3", "", 0, "")}, 0, ""});
  std::vector<std::string> ids;
  const auto playlists = facts.SelectedPlaylists();
  ASSERT_TRUE(playlists.has_value());
  for (const auto& p : *playlists) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(DiscFacts{}.SelectedPlaylists().has_value());
  DiscFacts no_reports;
  no_reports.Items.push_back({"a", "", "DVD", {}, 0, "VTS_01"});
  EXPECT_FALSE(no_reports.SelectedPlaylists().has_value());
}

TEST(DiscFactsTest, AggregateDVDVOBDudivEdod) {
  DiscEvidenceResource a;
  a.Name = "Disc\nA";
  a.Type = " dvd ";
  a.DVDVOBDudivEdodText = "  report A \n";
  DiscEvidenceResource empty = a;
  empty.DVDVOBDudivEdodText = "  ";
  DiscEvidenceResource bluray = a;
  bluray.Type = "BDMV";
  DiscEvidenceResource b = a;
  b.Name = "Disc B";
  b.DVDVOBDudivEdodText = "report B";

  EXPECT_EQ(AggregateDVDVOBDudivEdod({a, empty, bluray}, "fallback"), "report A");
  EXPECT_EQ(AggregateDVDVOBDudivEdod({empty, bluray}, "  fallback \n"), "fallback");
  EXPECT_EQ(AggregateDVDVOBDudivEdod({a, b}, "fallback"), "Disc A\nreport A\n\nDisc B\nreport B");
}

TEST(EpisodeCoverageTest, NamingPart) {
  struct Case {
    std::string part;
    std::string status;
    bool suppressed;
    std::string want;
  };
  const std::vector<Case> cases = {
      {" S01E02 ", "contradictory", false, "S01E02"},
      {"S01", "contradictory", true, "S01"},
      {"E05", "contradictory", false, ""},
      {"E05", "complete", true, ""},
      {" E05 ", "complete", false, "E05"},
      {"e05", "contradictory", true, "e05"},
  };
  for (const auto& c : cases) {
    EpisodeCoverage coverage;
    coverage.Part = c.part;
    coverage.Status = MetadataEvidenceStatus(c.status);
    EXPECT_EQ(coverage.NamingPart(c.suppressed), c.want) << c.part << " " << c.status;
  }
}

TEST(BluraySelectionTest, Normalize) {
  struct Case {
    std::string mode;
    std::string release;
    std::string want_release;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"manual", "  123 ", "123", ""},
      {"skip", "", "", ""},
      {"auto", "  ", "", ""},
      {"Manual", "123", "", R"(invalid Blu-ray selection mode "Manual")"},
      {"", "", "", R"(invalid Blu-ray selection mode "")"},
      {"auto", "x", "", "blu-ray manual selection requires a release; skip and Auto require no release"},
      {"manual", " ", "", "blu-ray manual selection requires a release; skip and Auto require no release"},
  };
  for (const auto& c : cases) {
    auto got = BluraySelection::Normalize(BluraySelection{c.mode, c.release});
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.mode;
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ((*got)->Mode, c.mode);
      EXPECT_EQ((*got)->Release, c.want_release);
    } else {
      ASSERT_FALSE(got) << c.mode;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  auto absent = BluraySelection::Normalize(std::nullopt);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(PlaylistErrorsTest, MessagesAndKinds) {
  EXPECT_EQ(BDMVRescanRequiredError{}.Message(), "BDMV rescan confirmation required");
  BDMVRescanRequiredError rescan;
  rescan.MissingPlaylists = {"00800.mpls", "00801.mpls"};
  Error err = Wrap(NewBDMVRescanRequiredError(rescan), "prepare");
  EXPECT_EQ(err.message(), "prepare: BDMV rescan confirmation required for playlist(s): 00800.mpls, 00801.mpls");
  ASSERT_NE(err.As<BDMVRescanRequiredError>(), nullptr);
  EXPECT_EQ(err.As<BDMVRescanRequiredError>()->MissingPlaylists, rescan.MissingPlaylists);

  PlaylistSelectionRequiredError selection;
  selection.Candidates.push_back(PlaylistInfo{"1", "", "", "00800.mpls", 10, {}, 1, ""});
  Error required = NewPlaylistSelectionRequiredError(selection);
  EXPECT_EQ(required.message(), "Blu-ray playlist selection is required");
  ASSERT_NE(required.As<PlaylistSelectionRequiredError>(), nullptr);
  EXPECT_EQ(required.As<PlaylistSelectionRequiredError>()->Candidates.size(), 1u);

  EXPECT_EQ((InvalidPlaylistSelectionError{"", "", "  "}.Message()), "Blu-ray playlist selection is invalid");
  EXPECT_EQ(NewInvalidPlaylistSelectionError({"", "x", " not on disc "}).message(),
            "Blu-ray playlist selection is invalid: not on disc");
}

TEST(SourceFactsJsonTest, KeysAndOmissions) {
  HDRFacts hdr;
  EXPECT_EQ(*json::Marshal(hdr), R"({"origin":"","status":""})");
  hdr.Formats = {HDRFormat("hdr10")};
  hdr.Origin = HDREvidenceOriginDiscTally;
  hdr.SourceFields = {"video.hdr_dv"};
  EXPECT_EQ(*json::Marshal(hdr),
            R"({"formats":["hdr10"],"origin":"disctally","status":"","sourceFields":["video.hdr_dv"]})");

  PackageInventory inventory;
  EXPECT_EQ(*json::Marshal(inventory), R"({"Status":"","Scope":""})");

  HDRAnalysisTarget target;
  target.ID = "t";
  EXPECT_EQ(*json::Marshal(target),
            R"({"evidence":{"uniqueHEVC":false,"hdr10plus":false,"dolbyVision":false},"id":"t","label":"",)"
            R"("selectionPolicy":"","supported":false})");
  target.Evidence.Decoded = HDRDecodedSourceEvidence{};
  target.Evidence.Decoded->FrameRateNumerator = "24000";
  EXPECT_EQ(*json::Marshal(target.Evidence),
            R"({"uniqueHEVC":false,"hdr10plus":false,"dolbyVision":false,"decoded":{"videoStreams":0,)"
            R"("rawHEVC":false,"codec":"","width":0,"height":0,"bitDepth":0,"pixelAspectNumerator":0,)"
            R"("pixelAspectDenominator":0,"range":"","matrix":"","transfer":"","primaries":"",)"
            R"("frameRateNumerator":"24000"}})");

  SourceContentIdentity identity;
  identity.Version = std::string(kSourceContentIdentityVersion);
  identity.Files.push_back({"/m/a.mkv", "a.mkv", 5, "ab"});
  EXPECT_EQ(*json::Marshal(identity),
            R"({"version":"source-content-sample-v2","digest":"","manifestFingerprint":"","files":[)"
            R"({"localPath":"/m/a.mkv","relativePath":"a.mkv","size":5,"sampleSha256":"ab"}]})");

  PlaylistInfo playlist{"1", "d", "Disc", "00800.mpls", 5400.5, {{"00001.m2ts", 7}}, 0.75, ""};
  EXPECT_EQ(*json::Marshal(playlist),
            R"({"id":"1","discId":"d","discName":"Disc","file":"00800.mpls","duration":5400.5,)"
            R"("items":[{"file":"00001.m2ts","size":7}],"score":0.75,"edition":""})");
}

TEST(SourceFactsJsonTest, ManifestRoundTrip) {
  SourceManifest manifest;
  manifest.SourcePath = "/m/Show";
  manifest.PackageInventory.Files = {"a.mkv"};
  manifest.Entries.push_back({"/m/Show/a.mkv", SourceEntryTypeFile, 9, Time::FromUnix(1700000000, 5), "", "", ""});
  manifest.SelectedPlaylists.push_back(PlaylistInfo{"1", "", "", "", 1, {}, 0, ""});
  manifest.Classification.Container = "mkv";
  auto copy = clonePreparedValue(manifest);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, manifest);

  // A time outside years 0..9999 cannot be stored: the copy fails instead of writing it.
  manifest.Entries[0].ModifiedAt = Time::FromCivil(10000, 1, 1);
  auto bad = clonePreparedValue(manifest);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "clone prepared value: marshal: Time.MarshalJSON: year outside of range [0,9999]");
}

TEST(SourceFactsTest, SafeDiscHeading) {
  EXPECT_EQ(safeDiscHeading("  My\r\nDisc \t Name\n"), "My Disc Name");
  EXPECT_EQ(safeDiscHeading("\n"), "");
}

}  // namespace source_facts_test
}  // namespace strev::api
