#include "api/hdr_decoded.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/hdr_failure.h"
#include "json/codec.h"

namespace strev::api {
namespace hdr_decoded_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }

TEST(HDRFailureTest, ValidationIsExact) {
  EXPECT_TRUE((HDRAnalysisFailure{HDRFailureAbsentHDR10Plus, "No HDR10+ metadata was found."}.Validate()));
  EXPECT_EQ(ErrorText(HDRAnalysisFailure{HDRAnalysisFailureCode("Read_Failed"), "x"}.Validate()),
            "HDR analysis failure code is invalid");
  EXPECT_EQ(ErrorText(HDRAnalysisFailure{HDRFailureReadFailed, "\t "}.Validate()),
            "HDR analysis failure message is required");
}

TEST(HDRFailureTest, ErrorSubstitutesInvalidFailuresAndKeepsCause) {
  const Error cause = Error::Sentinel("disk gone");
  const Error good = NewHDRAnalysisError(HDRFailureReadFailed, "Reading the source failed.", cause);
  EXPECT_EQ(good.message(), "Reading the source failed.");
  const Error bad = Wrap(NewHDRAnalysisError(HDRAnalysisFailureCode("READ_FAILED"), "Reading failed.", cause), "hdr");
  EXPECT_EQ(bad.message(), "hdr: HDR analysis resources are unavailable");
  EXPECT_TRUE(bad.Is(cause));
  auto failure = AsHDRAnalysisFailure(Wrap(bad, "core"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, (HDRAnalysisFailure{HDRFailureResourceUnavailable, "HDR analysis resources are unavailable"}));
  EXPECT_EQ(AsHDRAnalysisFailure(good)->Code, HDRFailureReadFailed);
  EXPECT_FALSE(AsHDRAnalysisFailure(cause).has_value());
}

HDRComparisonOptions Comparison() {
  HDRComparisonOptions c;
  c.SourceID = "cmp_1";
  c.FrameOffset = 0;
  c.Crop = HDRCrop{0, 0, 3840, 2160};
  c.Grade = true;
  return c;
}

TEST(HDRDecodedOptionsTest, ValidateRulesInOrder) {
  struct Case {
    std::string name;
    HDRDecodedOptions options;
    bool allow_pending;
    std::string want;
  };
  auto with = [](std::function<void(HDRDecodedOptions&)> f) {
    HDRDecodedOptions o;
    f(o);
    return o;
  };
  const std::vector<Case> cases = {
      {"automatic and sampled", with([](auto& o) { o.Automatic = o.Sampled = true; }), false, "<ok>"},
      {"boundary with audio", with([](auto& o) { o.BoundarySync = o.Audio = true; }), false, "<ok>"},
      {"boundary with automatic", with([](auto& o) { o.BoundarySync = o.Automatic = true; }), false,
       "boundary synchronization cannot include automatic, sampled, legacy scene or comparison checks"},
      {"boundary with comparison", with([](auto& o) {
         o.BoundarySync = true;
         o.Comparison = Comparison();
       }),
       false, "boundary synchronization cannot include automatic, sampled, legacy scene or comparison checks"},
      {"all tracks without audio", with([](auto& o) { o.SceneSync = o.AllAudioTracks = true; }), false,
       "all audio tracks requires audio analysis"},
      {"threads 65", with([](auto& o) {
         o.Automatic = true;
         o.VideoDecoderThreads = 65;
       }),
       false, "video decoder threads must be between 0 and 64"},
      {"threads negative", with([](auto& o) {
         o.Automatic = true;
         o.VideoDecoderThreads = -1;
       }),
       false, "video decoder threads must be between 0 and 64"},
      {"threads with audio only", with([](auto& o) {
         o.Audio = true;
         o.VideoDecoderThreads = 8;
       }),
       false, "video decoder threads requires picture analysis"},
      {"threads 64 with active area", with([](auto& o) {
         o.ActiveArea = true;
         o.VideoDecoderThreads = 64;
       }),
       false, "<ok>"},
      {"sampled alone", with([](auto& o) { o.Sampled = true; }), false,
       "sampled picture measurement requires automatic HDR analysis"},
      {"audio with scene sync", with([](auto& o) { o.Audio = o.SceneSync = true; }), false,
       "HDR audio-only analysis cannot include picture checks or a comparison source"},
      {"audio with comparison", with([](auto& o) {
         o.Audio = true;
         o.Comparison = Comparison();
       }),
       false, "HDR audio-only analysis cannot include picture checks or a comparison source"},
      {"nothing asked", HDRDecodedOptions{}, false, "decoded HDR options require at least one check"},
      {"comparison", with([](auto& o) { o.Comparison = Comparison(); }), false, "<ok>"},
      {"comparison pending source refused", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->SourceID = "";
       }),
       false, "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"comparison pending source allowed", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->SourceID = "";
       }),
       true, "<ok>"},
      {"comparison long source", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->SourceID = std::string(129, 's');
       }),
       true, "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"offset 500000", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->FrameOffset = 500000;
       }),
       false, "<ok>"},
      {"offset -500001", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->FrameOffset = -500001;
       }),
       false, "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"offset 500001", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->FrameOffset = 500001;
       }),
       false, "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"offset absent", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->FrameOffset.reset();
       }),
       false, "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"no comparison check", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->Grade = false;
       }),
       false, "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"crop width 3", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->Crop.Width = 3;
       }),
       false, "HDR comparison requires an even, bounded common crop"},
      {"crop past right edge", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->Crop = HDRCrop{8000, 0, 400, 2};
       }),
       false, "HDR comparison requires an even, bounded common crop"},
      {"crop to the exact edge", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->Crop = HDRCrop{7792, 4318, 400, 2};
       }),
       false, "<ok>"},
      {"crop huge width does not wrap", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->Crop = HDRCrop{8, 0, INT64_MAX - 1, 2};
       }),
       false, "HDR comparison requires an even, bounded common crop"},
      {"crop negative top", with([](auto& o) {
         o.Comparison = Comparison();
         o.Comparison->Crop.Top = -2;
       }),
       false, "HDR comparison requires an even, bounded common crop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorText(c.options.validate(c.allow_pending)), c.want);
  }
}

TEST(HDRDecodedOptionsTest, NormalizeClearsWhatAutomaticImplies) {
  HDRDecodedOptions o;
  o.Automatic = o.Audio = o.SceneSync = o.ActiveArea = true;
  auto n = o.Normalize();
  ASSERT_TRUE(n) << n.error().message();
  HDRDecodedOptions want;
  want.Automatic = true;
  EXPECT_EQ(*n, want);
  EXPECT_TRUE(o.Audio);  // the receiver is unchanged
  EXPECT_FALSE(HDRDecodedOptions{}.Normalize());
}

TEST(HDRDecodedOptionsTest, RequestedModesAndV3) {
  HDRDecodedOptions automatic;
  automatic.Automatic = automatic.SceneSync = true;
  HDRDecodedOptions picture;
  picture.SceneSync = picture.ActiveArea = true;
  picture.Comparison = Comparison();
  picture.Comparison->Colour = true;
  picture.Comparison->Grade = false;
  struct Row {
    HDRDecodedMode mode;
    bool automatic;
    bool picture;
  };
  const std::vector<Row> rows = {
      {HDRDecodedAutomatic, true, false}, {HDRDecodedBoundarySync, false, false},  {HDRDecodedAudio, true, false},
      {HDRDecodedSceneSync, false, true}, {HDRDecodedActiveArea, false, true},     {HDRDecodedGrade, false, false},
      {HDRDecodedColour, false, true},    {HDRDecodedMode("other"), false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(automatic.Requested(row.mode), row.automatic) << row.mode.str();
    EXPECT_EQ(picture.Requested(row.mode), row.picture) << row.mode.str();
  }
  EXPECT_FALSE(picture.RequiresV3());
  HDRDecodedOptions v3 = picture;
  v3.VideoDecoderThreads = 4;
  EXPECT_TRUE(v3.RequiresV3());
  EXPECT_TRUE((HDRDecodedOptions{.AllAudioTracks = true}.RequiresV3()));
  EXPECT_TRUE((HDRDecodedOptions{.BoundarySync = true}.RequiresV3()));
}

TEST(HDRDecodedOptionsTest, JsonWritesUnsetFrameOffsetAsNull) {
  HDRDecodedOptions o;
  o.Comparison = Comparison();
  o.Comparison->FrameOffset.reset();
  EXPECT_EQ(*json::Marshal(o),
            R"({"sceneSync":false,"activeArea":false,"comparison":{"sourceId":"cmp_1","frameOffset":null,)"
            R"("crop":{"left":0,"top":0,"width":3840,"height":2160},"grade":true,"colour":false}})");
}

TEST(HDRDecodedRetryTest, Rules) {
  HDRDecodedOptions automatic;
  automatic.Automatic = true;
  HDRDecodedOptions boundary;
  boundary.BoundarySync = boundary.Audio = true;
  const std::string attempt_msg = "decoded retry requires retained attempt and requested modes";
  const std::string mode_msg = "decoded retry contains duplicate or unrequested modes";
  struct Case {
    std::string name;
    std::optional<HDRDecodedOptions> options;
    HDRDecodedRetry retry;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"audio under automatic", automatic, {"attempt_1", {HDRDecodedAudio}}, "<ok>"},
      {"scene sync under automatic", automatic, {"attempt_1", {HDRDecodedSceneSync}}, mode_msg},
      {"repeated mode", automatic, {"attempt_1", {HDRDecodedAudio, HDRDecodedAudio}}, mode_msg},
      {"unknown mode", automatic, {"attempt_1", {HDRDecodedMode("Audio")}}, mode_msg},
      {"no options", std::nullopt, {"attempt_1", {HDRDecodedAudio}}, attempt_msg},
      {"blank attempt", automatic, {"  ", {HDRDecodedAudio}}, attempt_msg},
      {"long attempt", automatic, {std::string(129, 'a'), {HDRDecodedAudio}}, attempt_msg},
      {"no modes", automatic, {"attempt_1", {}}, attempt_msg},
      {"seven modes without v3",
       automatic,
       {"attempt_1", std::vector<HDRDecodedMode>(7, HDRDecodedAudio)},
       attempt_msg},
      {"seven modes with v3 reach the mode rule",
       boundary,
       {"attempt_1", std::vector<HDRDecodedMode>(HDRDecodedModes.begin(), HDRDecodedModes.end())},
       mode_msg},
      {"boundary and audio under v3", boundary, {"attempt_1", {HDRDecodedBoundarySync, HDRDecodedAudio}}, "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorText(c.retry.Validate(c.options)), c.want);
  }
}

HDRDecodedResult V2Outcome(HDRDecodedMode mode) {
  HDRDecodedResult r;
  r.Mode = mode;
  r.State = HDRDecodedComplete;
  r.Profile = "hdr-grade-v1";
  r.Selected = 10;
  r.Measured = 10;
  r.Artifacts = {PublicResourceID("img_1")};
  return r;
}

TEST(HDRDecodedResultTest, V2FormRules) {
  struct Case {
    std::string name;
    std::function<void(HDRDecodedResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"inconclusive partial measurement",
       [](auto& r) {
         r.State = HDRDecodedInconclusive;
         r.Measured = 3;
       },
       "<ok>"},
      {"unknown mode", [](auto& r) { r.Mode = HDRDecodedMode("colour_v2"); }, "invalid decoded HDR outcome"},
      {"unknown state", [](auto& r) { r.State = HDRDecodedState("done"); }, "invalid decoded HDR outcome"},
      {"grade with 3 artifacts",
       [](auto& r) {
         r.Artifacts = {PublicResourceID("a"), PublicResourceID("b"), PublicResourceID("c")};
       },
       "decoded HDR outcome exceeds bounds"},
      {"grade selects 601", [](auto& r) { r.Selected = r.Measured = 601; }, "decoded HDR outcome exceeds bounds"},
      {"automatic selects 500000",
       [](auto& r) {
         r.Mode = HDRDecodedAutomatic;
         r.Selected = r.Measured = 500000;
       },
       "<ok>"},
      {"automatic selects 500001",
       [](auto& r) {
         r.Mode = HDRDecodedAutomatic;
         r.Selected = r.Measured = 500001;
       },
       "decoded HDR outcome exceeds bounds"},
      {"measured above selected", [](auto& r) { r.Measured = 11; }, "decoded HDR outcome exceeds bounds"},
      {"negative selected",
       [](auto& r) {
         r.Selected = -1;
         r.Measured = -1;
       },
       "decoded HDR outcome exceeds bounds"},
      {"long reason", [](auto& r) { r.Reason = std::string(257, 'r'); }, "decoded HDR outcome exceeds bounds"},
      {"long profile", [](auto& r) { r.Profile = std::string(65, 'p'); }, "decoded HDR outcome exceeds bounds"},
      {"33 checks",
       [](auto& r) {
         r.Checks.assign(33, HDRCheckResult{"c", HDRCheckPass, "m"});
       },
       "decoded HDR outcome exceeds bounds"},
      {"check without message",
       [](auto& r) {
         r.Checks = {HDRCheckResult{"c", HDRCheckPass, ""}};
       },
       "invalid decoded HDR check"},
      {"check with long code",
       [](auto& r) {
         r.Checks = {HDRCheckResult{std::string(129, 'c'), HDRCheckPass, "m"}};
       },
       "invalid decoded HDR check"},
      {"check with unknown state",
       [](auto& r) {
         r.Checks = {HDRCheckResult{"c", HDRCheckState("ok"), "m"}};
       },
       "invalid decoded HDR check"},
      {"complete with 9 of 10", [](auto& r) { r.Measured = 9; },
       "complete decoded HDR result requires complete measurement coverage"},
      {"complete without profile", [](auto& r) { r.Profile = ""; },
       "complete decoded HDR result requires complete measurement coverage"},
      {"complete with nothing selected", [](auto& r) { r.Selected = r.Measured = 0; },
       "complete decoded HDR result requires complete measurement coverage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRDecodedResult r = V2Outcome(HDRDecodedGrade);
    c.mutate(r);
    EXPECT_FALSE(r.IsV3Form());
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

HDRAudioTrackResult AudioTrack(std::string id, int64_t ordinal) {
  HDRAudioTrackResult t;
  t.TrackID = id;
  t.Ordinal = ordinal;
  t.Codec = "ac3";
  t.ChannelLayout = "5.1";
  t.State = HDRDecodedComplete;
  t.PCMMeasured = true;
  t.Channels = 6;
  t.SampleRate = 48000;
  t.SampleFrames = 480000;
  t.Artifacts = {PublicResourceID(id + "-wave"), PublicResourceID(id + "-spec"), PublicResourceID(id + "-stats")};
  return t;
}

HDRDecodedResult V3Audio() {
  HDRDecodedResult r;
  r.Coverage = HDRCoverageComplete;
  r.Mode = HDRDecodedAudio;
  r.State = HDRDecodedComplete;
  r.Profile = "hdr-audio-v1";
  r.Selected = 2;
  r.Measured = 2;
  r.AudioTracks = std::vector<HDRAudioTrackResult>{AudioTrack("t1", 1), AudioTrack("t2", 3)};
  for (const auto& t : *r.AudioTracks) r.Artifacts.insert(r.Artifacts.end(), t.Artifacts.begin(), t.Artifacts.end());
  return r;
}

TEST(HDRDecodedResultTest, V3AudioRules) {
  struct Case {
    std::string name;
    std::function<void(HDRDecodedResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"empty audio outcome",
       [](auto& r) {
         r.State = HDRDecodedNotRun;
         r.Reason = "no_audio";
         r.Profile = "";
         r.Selected = r.Measured = 0;
         r.Artifacts.clear();
         r.AudioTracks->clear();
       },
       "<ok>"},
      {"empty audio outcome with wrong reason",
       [](auto& r) {
         r.State = HDRDecodedNotRun;
         r.Reason = "skipped";
         r.Profile = "";
         r.Selected = r.Measured = 0;
         r.Artifacts.clear();
         r.AudioTracks->clear();
       },
       "complete execution coverage lacks completed selected work"},
      {"missing coverage with tracks", [](auto& r) { r.Coverage = HDRCoverage(); },
       "v3 decoded outcome requires execution coverage"},
      {"absent coverage is not a decoded coverage", [](auto& r) { r.Coverage = HDRCoverageAbsent; },
       "v3 decoded outcome requires execution coverage"},
      {"65 selected", [](auto& r) { r.Selected = 65; }, "audio outcome exceeds track bounds"},
      {"193 artifacts", [](auto& r) { r.Artifacts.resize(193, PublicResourceID("x")); },
       "audio outcome exceeds track bounds"},
      {"complete state with partial coverage", [](auto& r) { r.Coverage = HDRCoveragePartial; },
       "complete outcome has incomplete execution coverage"},
      {"complete coverage with failed state", [](auto& r) { r.State = HDRDecodedFailed; },
       "complete execution coverage lacks completed selected work"},
      {"duplicate artifact", [](auto& r) { r.Artifacts[1] = r.Artifacts[0]; }, "duplicate or empty decoded artifact"},
      {"empty artifact", [](auto& r) { r.Artifacts[0] = PublicResourceID(); }, "duplicate or empty decoded artifact"},
      {"selection differs",
       [](auto& r) {
         r.Selected = 3;
         r.Measured = 3;
       },
       "audio selection differs from track outcomes"},
      {"repeated track", [](auto& r) { (*r.AudioTracks)[1].TrackID = "t1"; }, "invalid ordered audio track authority"},
      {"ordinal not increasing", [](auto& r) { (*r.AudioTracks)[1].Ordinal = 1; },
       "invalid ordered audio track authority"},
      {"first ordinal zero", [](auto& r) { (*r.AudioTracks)[0].Ordinal = 0; }, "invalid ordered audio track authority"},
      {"long codec", [](auto& r) { (*r.AudioTracks)[0].Codec = std::string(129, 'c'); },
       "invalid ordered audio track authority"},
      {"four artifacts", [](auto& r) { (*r.AudioTracks)[0].Artifacts.push_back(PublicResourceID("t2-wave")); },
       "invalid ordered audio track authority"},
      {"track state unknown", [](auto& r) { (*r.AudioTracks)[0].State = HDRDecodedState("ok"); },
       "audio track is not terminal"},
      {"track failure invalid",
       [](auto& r) {
         (*r.AudioTracks)[0].Failure = AudioAnalysisFailure{AudioFailureDecodeFailed, " "};
       },
       "failure message is required"},
      {"rate 768001", [](auto& r) { (*r.AudioTracks)[0].SampleRate = 768001; },
       "audio PCM completion lacks valid sample authority"},
      {"more than a day of frames", [](auto& r) { (*r.AudioTracks)[0].SampleFrames = 48000LL * 86400 + 1; },
       "audio PCM completion lacks valid sample authority"},
      {"exactly a day of frames", [](auto& r) { (*r.AudioTracks)[0].SampleFrames = 48000LL * 86400; }, "<ok>"},
      {"nine channels", [](auto& r) { (*r.AudioTracks)[0].Channels = 9; },
       "audio PCM completion lacks valid sample authority"},
      {"unmeasured track with output", [](auto& r) { (*r.AudioTracks)[0].PCMMeasured = false; },
       "unmeasured audio track owns measured output"},
      {"complete track missing a variant", [](auto& r) { (*r.AudioTracks)[0].Artifacts.pop_back(); },
       "completed audio track lacks every variant"},
      {"track artifact not in outcome", [](auto& r) { (*r.AudioTracks)[0].Artifacts[0] = PublicResourceID("other"); },
       "audio artifact has ambiguous track ownership"},
      {"artifact claimed by two tracks",
       [](auto& r) { (*r.AudioTracks)[1].Artifacts[0] = PublicResourceID("t1-wave"); },
       "audio artifact has ambiguous track ownership"},
      {"measured count differs",
       [](auto& r) {
         r.State = HDRDecodedInconclusive;
         r.Coverage = HDRCoveragePartial;
         r.Measured = 1;
       },
       "audio aggregate disagrees with track completion"},
      {"unclaimed outcome artifact", [](auto& r) { r.Artifacts.push_back(PublicResourceID("orphan")); },
       "audio aggregate disagrees with track completion"},
      {"complete coverage with an inconclusive track",
       [](auto& r) {
         r.State = HDRDecodedInconclusive;
         (*r.AudioTracks)[1].State = HDRDecodedInconclusive;
       },
       "audio aggregate disagrees with track completion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRDecodedResult r = V3Audio();
    c.mutate(r);
    EXPECT_TRUE(r.IsV3Form());
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

TEST(HDRDecodedResultTest, V3BoundaryAndPictureRules) {
  HDRDecodedResult boundary;
  boundary.Mode = HDRDecodedBoundarySync;
  boundary.Coverage = HDRCoverageComplete;
  boundary.State = HDRDecodedComplete;
  boundary.Profile = "hdr-boundary-pq16-colour-v3";
  boundary.Selected = boundary.Measured = 216;
  boundary.Artifacts = {PublicResourceID("b1"), PublicResourceID("b2")};
  EXPECT_EQ(ErrorText(boundary.Validate()), "<ok>");

  HDRDecodedResult r = boundary;
  r.Selected = r.Measured = 217;
  EXPECT_EQ(ErrorText(r.Validate()), "invalid bounded boundary outcome");
  r = boundary;
  r.Profile = "hdr-boundary-pq16-v4";
  EXPECT_EQ(ErrorText(r.Validate()), "invalid bounded boundary outcome");
  // A boundary outcome without coverage is still of the v3 form and needs one.
  r = boundary;
  r.Coverage = HDRCoverage();
  EXPECT_EQ(ErrorText(r.Validate()), "v3 decoded outcome requires execution coverage");
  // The v2 bounds of the scene-sync mode apply to boundary outcomes.
  r = boundary;
  r.Artifacts.push_back(PublicResourceID("b3"));
  EXPECT_EQ(ErrorText(r.Validate()), "decoded HDR outcome exceeds bounds");

  HDRDecodedResult grade = V2Outcome(HDRDecodedGrade);
  grade.Coverage = HDRCoverageComplete;
  EXPECT_EQ(ErrorText(grade.Validate()), "<ok>");
  grade.AudioTracks = std::vector<HDRAudioTrackResult>{};
  EXPECT_EQ(ErrorText(grade.Validate()), "non-audio outcome contains audio tracks");
}

}  // namespace hdr_decoded_test
}  // namespace strev::api
