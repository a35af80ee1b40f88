#include "api/preparation_input.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace preparation_input_test {

Request fullRequest() {
  Request r;
  r.SourcePath = "  /media/Film.2020.mkv ";
  r.Options.KeepFolder = true;
  r.Options.KeepImages = true;
  r.Options.OnlyID = true;
  r.Options.SkipAutoTorrent = true;
  r.Options.InteractionMode = InteractionMode("unattended");
  r.Options.HDRAnalysis = HDRAnalysisRequest{};
  r.SourceLookupURL = " https://tracker.example/torrents/7 ";
  r.DescriptionOverrideURL = "https://paste.example/raw/1";
  r.ExternalIDOverrides.TMDBID = 603;
  r.ExternalIDOverrides.KeepIMDB = true;
  r.ReleaseNameOverrides.Category = "Film";
  r.ReleaseNameOverrides.Tag = "GRP";
  r.MetadataOverrides.Title = "Film";
  r.MetadataOverrides.Genres = std::vector<std::string>{"Drama"};
  r.TrackerIDOverrides = {{"BHD", "42"}};
  r.PlaylistInstruction = PlaylistInstruction{true, {"00800.MPLS"}, false};
  r.Bluray = BluraySelection{"manual", " 12345 "};
  r.TorrentOverrides.InfoHash = "abcdef";
  r.ClientOverrides.Client = "qbit";
  r.ClientOverrides.ForceRecheck = false;
  r.ConfirmBDMVRescan = true;
  return r;
}

TEST(MapPreparationRequestTest, CopiesEveryOverride) {
  Request r = fullRequest();
  auto got = MapPreparationRequest(r, PreparationIntentUpload);
  ASSERT_TRUE(got) << got.error().message();
  const PrepareInput& in = *got;
  EXPECT_EQ(in.SourcePath, "/media/Film.2020.mkv");
  EXPECT_EQ(in.Intent, "upload");
  EXPECT_TRUE(in.ExternalFreshness.empty());
  EXPECT_FALSE(in.VerifiedSource);
  EXPECT_FALSE(in.Force);
  EXPECT_FALSE(in.RequirePrepared);
  EXPECT_FALSE(in.Controls.BlurayDetails);

  EXPECT_EQ(in.Instructions.Identity, r.ExternalIDOverrides);
  EXPECT_EQ(in.Instructions.ReleaseName, r.ReleaseNameOverrides);
  EXPECT_EQ(in.Instructions.Metadata, r.MetadataOverrides);
  EXPECT_EQ(in.Instructions.SourceLookup, "https://tracker.example/torrents/7");
  EXPECT_EQ(in.Instructions.TrackerIDs, (std::map<std::string, std::string>{{"BHD", "42"}}));
  EXPECT_EQ(in.Instructions.Playlist, r.PlaylistInstruction);
  EXPECT_EQ(in.Instructions.Bluray, (BluraySelection{"manual", "12345"}));
  EXPECT_EQ(in.Instructions.Category, CanonicalCategory("movie"));

  EXPECT_EQ(in.Policy, (PreparationPolicy{true, true, true}));
  EXPECT_EQ(in.Search.InfoHash, "abcdef");
  EXPECT_TRUE(in.Search.Skip);
  EXPECT_EQ(in.Search.Client, std::optional<std::string>("qbit"));
  EXPECT_TRUE(in.Controls.CaptureHDRMetadata);
  EXPECT_EQ(in.Controls.Interaction, "unattended");
  EXPECT_TRUE(in.Controls.ConfirmBDMVRescan);
  EXPECT_EQ(in.Controls.ForceRecheck, std::optional<bool>(false)) << "an explicit no is kept";

  // The input owns its values: changing the request afterwards changes nothing.
  const PrepareInput before = in;
  r.MetadataOverrides.Genres->push_back("Crime");
  r.TrackerIDOverrides["PTP"] = "1";
  r.PlaylistInstruction.Selected.push_back("00801.MPLS");
  r.ClientOverrides.Client = "other";
  EXPECT_EQ(in, before);
}

TEST(MapPreparationRequestTest, AbsentOverridesStayAbsent) {
  Request r;
  r.SourcePath = "/media/Film.2020.mkv";
  auto got = MapPreparationRequest(r, PreparationIntentUpload);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->Instructions.Category) << "no category override is not \"unknown\"";
  EXPECT_FALSE(got->Instructions.TrackerIDs);
  EXPECT_FALSE(got->Instructions.Bluray);
  EXPECT_TRUE(got->Instructions.SourceLookup.empty());
  EXPECT_FALSE(got->Search.Client);
  EXPECT_FALSE(got->Controls.ForceRecheck);
  EXPECT_FALSE(got->Controls.CaptureHDRMetadata);
  EXPECT_TRUE(got->Search.InfoHash.empty());
}

TEST(MapPreparationRequestTest, ErrorOrder) {
  struct Case {
    std::string name;
    std::function<void(Request&)> change;
    std::string want;
  } cases[] = {
      {"blank path before anything else",
       [](auto& r) {
         r.SourcePath = "   ";
         r.Bluray = BluraySelection{"bogus", ""};
         r.SourceLookupURL = "ftp://x";
       },
       "preparation source path is required"},
      {"manual Blu-ray without release", [](auto& r) { r.Bluray = BluraySelection{"manual", " "}; },
       "blu-ray manual selection requires a release; skip and Auto require no release"},
      {"Blu-ray before category",
       [](auto& r) {
         r.Bluray = BluraySelection{"bogus", ""};
         r.ReleaseNameOverrides.Category = "anime";
       },
       "invalid Blu-ray selection mode \"bogus\""},
      {"unsupported category", [](auto& r) { r.ReleaseNameOverrides.Category = "anime"; },
       "canonical category instruction: unsupported canonical category"},
      {"category before URLs",
       [](auto& r) {
         r.ReleaseNameOverrides.Category = "anime";
         r.SourceLookupURL = "javascript:alert(1)";
       },
       "canonical category instruction: unsupported canonical category"},
      {"source lookup with credentials", [](auto& r) { r.SourceLookupURL = "https://me:pw@tracker.example/t/1"; },
       "source lookup URL must be an absolute http or https URL without user info"},
      {"relative source lookup", [](auto& r) { r.SourceLookupURL = "torrents/1"; },
       "source lookup URL must be an absolute http or https URL without user info"},
      {"description URL to a local file", [](auto& r) { r.DescriptionOverrideURL = "file:///home/me/desc.txt"; },
       "description override URL must be an absolute http or https URL without user info"},
      {"blank URLs mean none",
       [](auto& r) {
         r.SourceLookupURL = "  ";
         r.DescriptionOverrideURL = " ";
       },
       ""},
  };
  for (const auto& c : cases) {
    Request r = fullRequest();
    c.change(r);
    auto got = MapPreparationRequest(r, PreparationIntentUpload);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(PrepareResultTest, CloneKeepsTheSourceIdentity) {
  PrepareResult result;
  result.Release.Generation = 2;
  result.Release.Source.SourcePath = "/media/Film.2020.mkv";
  result.Release.SourceIdentity.Digest = std::string(64, '9');
  result.EquivalentPreviousRelease = ReleaseRef{"/media/Film.2020.mkv", 1};
  result.Diagnostics = {PreparationDiagnostic{"reused", DiagnosticSeverity("info"), "Reused.", {}}};
  auto copy = result.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Release.SourceIdentity, result.Release.SourceIdentity);
  EXPECT_EQ(*copy, result);

  result.Release.PreparedAt = Time::FromCivil(10000, 1, 1);
  auto refused = result.Clone();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "clone prepared value: marshal: Time.MarshalJSON: year outside of range [0,9999]");
}

TEST(PrepareInputTest, UnserialisedMembersStayOutOfJson) {
  PrepareInput in;
  in.SourcePath = "/media/x.mkv";
  in.VerifiedSource = VerifiedInputSource{};
  in.MetadataRequirements.Version = "tracker-metadata-v2";
  const std::string encoded = *json::Marshal(in);
  EXPECT_EQ(encoded.find("VerifiedSource"), std::string::npos);
  EXPECT_EQ(encoded.find("MetadataRequirements"), std::string::npos);
  EXPECT_NE(encoded.find(R"("Search":{"Skip":false,"Client":null})"), std::string::npos) << encoded;
}

}  // namespace preparation_input_test
}  // namespace strev::api
