#include "api/upload_subject.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/hdr_artifacts.h"
#include "api/upload_subject_fixture.h"
#include "json/codec.h"

namespace strev::api {
namespace upload_subject_test {

using fixture::FixtureRelease;
using fixture::FixtureSubject;
using fixture::kSourcePath;

TEST(UploadSubjectTest, ResolvedFromPreparedRelease) {
  const UploadSubject s = FixtureSubject();
  EXPECT_EQ(s.DiscType, "BDMV");
  EXPECT_EQ(s.SeasonInt, 1);
  EXPECT_EQ(s.EpisodeInt, 2);
  EXPECT_EQ(s.FileList.size(), 2u);  // files and playlists of the manifest, not its directory
  EXPECT_FALSE(s.Options.KeepFolder);
  EXPECT_EQ(s.Options.Screens, 4);
  EXPECT_TRUE(s.MediaBinding.Valid());
  EXPECT_EQ(s.MediaBinding.PreparedGeneration, 3u);

  // The JSON form leaves out the members that are not serialised, the staff token first.
  const std::string encoded = json::Marshal(s).value();
  for (const char* key : {"\"StaffUploadTokens\"", "secret-token", "\"SourceIdentity\"", "\"SourceManifest\"",
                          "\"ClientSearchPolicy\"", "\"TrackerHDRArtifacts\"", "\"ModifiedReleaseDecision\""}) {
    EXPECT_EQ(encoded.find(key), std::string::npos) << key;
  }
  EXPECT_NE(encoded.find("\"DescriptionGroups\""), std::string::npos);

  UploadSubject read_back;
  ASSERT_TRUE(json::Unmarshal(encoded, read_back));
  UploadSubject expected = s;
  expected.StaffUploadTokens.clear();
  expected.SourceIdentity = {};
  expected.SourceManifest = {};
  EXPECT_EQ(read_back, expected);
}

TEST(UploadSubjectTest, TrackerDescriptionOverride) {
  auto group = [](std::vector<std::string> trackers, std::string raw, std::string rendered, bool final) {
    DescriptionBuilderGroup g;
    g.Trackers = std::move(trackers);
    g.RawDescription = std::move(raw);
    g.Description = std::move(rendered);
    g.Final = final;
    return g;
  };
  struct Case {
    std::string name;
    std::vector<DescriptionBuilderGroup> groups;
    bool all_final;
    std::string tracker;
    std::string want_text;
    bool want_final;
  } cases[] = {
      {"raw text wins", {group({"BHD"}, " raw ", "rendered", false)}, false, "BHD", "raw", false},
      {"blank raw falls back to rendered", {group({"BHD"}, "  ", " rendered ", false)}, false, "BHD", "rendered",
       false},
      {"empty first group leaves the tracker to a later one",
       {group({"BHD"}, "", "", false), group({"bhd"}, "", "second", true)}, false, "BHD", "second", true},
      {"empty final group ends the search", {group({"BHD"}, "", "", true), group({"BHD"}, "x", "", false)}, false,
       "BHD", "", true},
      {"all groups final", {group({"BHD"}, "", "", false)}, true, "BHD", "", true},
      {"case and blanks in the group", {group({" bhd "}, "text", "", false)}, false, "BHD", "text", false},
      {"no group matches", {group({"PTP"}, "text", "", true)}, false, "BHD", "fallback", false},
      {"no group matches, all final", {group({"PTP"}, "text", "", false)}, true, "BHD", "fallback", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadSubject s;
    s.DescriptionGroups = c.groups;
    s.DescriptionGroupsFinal = c.all_final;
    s.DescriptionOverride = "  fallback ";
    const auto [text, final] = s.TrackerDescriptionOverride(c.tracker);
    EXPECT_EQ(text, c.want_text);
    EXPECT_EQ(final, c.want_final);
  }
}

TEST(UploadSubjectTest, CanonicalSeasonEpisodeNeverFallsBackToTheParsedName) {
  UploadSubject s;
  s.Release.Season = 3;
  s.Release.Episode = 4;
  EXPECT_EQ(s.CanonicalSeasonEpisode(), std::make_pair(int64_t{0}, int64_t{0}));
}

TEST(UploadSubjectTest, EditionLabels) {
  const UploadSubject s = FixtureSubject();
  EXPECT_EQ(s.EditionLabel(), "Director's Cut");
  EXPECT_EQ(s.EditionDisplayLabel(), "Director's Cut Extended");

  UploadSubject plain;
  plain.Edition = " Remastered ";
  plain.Presentation = "IMAX";
  EXPECT_EQ(plain.EditionLabel(), "Remastered IMAX");
  EXPECT_EQ(plain.EditionDisplayLabel(), "Remastered IMAX");
}

TEST(UploadSubjectTest, ThreeDNames) {
  const auto doc = [](bool manual, bool present) {
    ReleaseNameComponent c;
    c.Role = ReleaseNameRoleThreeD;
    c.Value = present ? "3D" : "";
    c.AvailableValue = "3D";
    c.Manual = manual;
    c.Present = present;
    return ReleaseNameDocument{std::string(kReleaseNameDocumentVersion), std::vector<ReleaseNameComponent>{c}};
  };
  struct Case {
    std::string name;
    std::function<void(UploadSubject&)> setup;
    std::string want_name;
    std::string want_source;  // for "Blu-ray 3D"
  } cases[] = {
      {"2D", [](UploadSubject&) {}, "", "Blu-ray 3D"},
      {"3D value", [](UploadSubject& s) { s.Is3D = "MVC"; }, "3D", "Blu-ray"},
      {"3D feature", [](UploadSubject& s) { s.ReleaseFeatures = {ReleaseFeature3DHalfSBS}; }, "3D", "Blu-ray"},
      {"switched off in the name",
       [&](UploadSubject& s) {
         s.Is3D = "MVC";
         s.GeneratedName = doc(true, false);
       },
       "", "Blu-ray"},
      {"automatic absent component keeps 3D",
       [&](UploadSubject& s) {
         s.Is3D = "MVC";
         s.GeneratedName = doc(false, false);
       },
       "3D", "Blu-ray"},
      {"override switches off", [](UploadSubject& s) { s.ReleaseNameOverrides.ThreeD = false; }, "", "Blu-ray"},
      {"override switches on without facts", [](UploadSubject& s) { s.ReleaseNameOverrides.ThreeD = true; }, "",
       "Blu-ray 3D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadSubject s;
    c.setup(s);
    EXPECT_EQ(s.ThreeDName(), c.want_name);
    EXPECT_EQ(s.ThreeDSourceName(" Blu-ray 3D "), c.want_source == "Blu-ray 3D" ? " Blu-ray 3D " : c.want_source);
    EXPECT_EQ(s.ThreeDSourceName("UHD BluRay"), "UHD BluRay");
  }
}

ExactMediaAssets HDRMedia() {
  HDRDescriptionPlot plot;
  plot.GenerationComplete = true;
  plot.ArtifactID = PublicResourceID("plot-hdr10plus");
  plot.Kind = HDRArtifactHDR10PlusPlot;
  plot.Format = HDRNativeHDR10Plus;
  plot.TargetID = HDRTargetID("/media/film0.mkv", "");
  plot.Label = "HDR10+";
  plot.Image.Path = "/work/hdr/plot.png";
  plot.Image.Purpose = ScreenshotPurposeHDRAnalysis;
  plot.Image.Width = 3000;
  plot.Image.Height = 1200;
  ExactMediaAssets media;
  media.HDRAnalysis = HDRAnalysisRef{HDRAnalysisResultID("hdr_result_1"), 2};
  media.HDRPlots = std::vector<HDRDescriptionPlot>{plot};
  return media;
}

TEST(UploadSubjectTest, HDRArtifactEvidence) {
  const std::vector<HDRArtifactEvidence> derived = validationHDRArtifacts(HDRMedia(), "BHD");
  ASSERT_EQ(derived.size(), 1u);
  std::vector<HDRArtifactEvidence> same = derived;
  same[0].ImageURLs = {"https://img.example/stored.png"};
  std::vector<HDRArtifactEvidence> other = same;
  other[0].RenderFingerprint = std::string(64, 'e');

  auto subject = [&](std::optional<ExactMediaAssets> media, std::vector<HDRArtifactEvidence> stored, bool final) {
    UploadSubject s;
    s.ExactMedia = std::move(media);
    s.TrackerHDRArtifacts["BHD"] = std::move(stored);
    s.DescriptionGroups = {DescriptionBuilderGroup{"g", {"BHD"}, "text", "", "", "", true, final, {}}};
    return s;
  };
  ExactMediaAssets invalid = HDRMedia();
  invalid.HDRAnalysis->Revision = 0;
  ExactMediaAssets no_analysis;

  EXPECT_TRUE(subject(invalid, same, true).HDRArtifactEvidence("BHD").empty());
  EXPECT_EQ(subject(HDRMedia(), same, false).HDRArtifactEvidence("BHD"), derived);
  // A final override keeps its stored image addresses while the selection is the same.
  EXPECT_EQ(subject(HDRMedia(), same, true).HDRArtifactEvidence("BHD"), same);
  EXPECT_EQ(subject(HDRMedia(), other, true).HDRArtifactEvidence("BHD"), derived);
  EXPECT_EQ(subject(no_analysis, same, false).HDRArtifactEvidence("BHD"), same);
  EXPECT_EQ(subject(std::nullopt, same, false).HDRArtifactEvidence("BHD"), same);
  EXPECT_TRUE(subject(std::nullopt, same, false).HDRArtifactEvidence("PTP").empty());
}

TEST(DescriptionBuilderGroupTest, SourceAndClone) {
  DescriptionBuilderGroup g;
  g.Description = "rendered";
  g.RawDescription = " \t";
  EXPECT_EQ(g.Source(), "rendered");
  g.RawDescription = " raw ";
  EXPECT_EQ(g.Source(), " raw ");

  g.Trackers = {"BHD"};
  g.ImageHost.AllowedHosts = std::vector<std::string>{"ptpimg"};
  const std::vector<DescriptionBuilderGroup> groups = {g, DescriptionBuilderGroup{}};
  std::vector<DescriptionBuilderGroup> copy = CloneDescriptionBuilderGroups(groups);
  ASSERT_EQ(copy, groups);
  EXPECT_FALSE(copy[1].ImageHost.AllowedHosts.has_value());  // absent stays absent
  copy[0].Trackers[0] = "PTP";
  (*copy[0].ImageHost.AllowedHosts)[0] = "imgbox";
  EXPECT_EQ(groups[0].Trackers[0], "BHD");
  EXPECT_EQ((*groups[0].ImageHost.AllowedHosts)[0], "ptpimg");
}

}  // namespace upload_subject_test
}  // namespace strev::api
