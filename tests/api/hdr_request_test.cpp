#include "api/hdr_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "json/codec.h"

namespace strev::api {
namespace hdr_request_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }
template <class T>
std::string ErrorText(const Result<T>& r) {
  return r ? std::string("<ok>") : r.error().message();
}

TEST(HDRPlaylistTest, NormalizeVectors) {
  struct Case {
    std::string input;
    std::string want;  // the playlist, or the error message
  };
  const std::string range = "HDR playlist must be a number between 0 and 99999";
  const std::string numeric = "HDR playlist must be a numeric MPLS basename";
  const std::vector<Case> cases = {
      {"800", "00800.MPLS"},
      {"00800", "00800.MPLS"},
      {"00800.mpls", "00800.MPLS"},
      {" 00800.MpLs\t", "00800.MPLS"},
      {"0", "00000.MPLS"},
      {"99999.mpls", "99999.MPLS"},
      {".MPLS", range},
      {"", range},
      {"   ", range},
      {"123456", range},
      {"123456.MPLS", range},
      {"12a", numeric},
      {"-1", numeric},
      {"1 2", numeric},
      {"12.m2ts", range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = NormalizeHDRPlaylist(c.input);
    EXPECT_EQ(got ? *got : got.error().message(), c.want);
  }
}

TEST(HDRTargetIDTest, Vectors) {
  // Expected values: the first 16 bytes of SHA-256 over path, a zero byte and the playlist.
  EXPECT_EQ(HDRTargetID("/media/Disc", "00800.MPLS"), "hdr_d67aa3c4c69e51d1e4363e4759024f37");
  EXPECT_EQ(HDRTargetID("/media/film.mkv", ""), "hdr_0c6c0bf15890ced800c3e7acc299e06e");
  EXPECT_EQ(HDRTargetID("", ""), "hdr_6e340b9cffb37a989ca544e6bb780a2c");
  // The separator keeps path and playlist apart.
  EXPECT_NE(HDRTargetID("/a", "b"), HDRTargetID("/ab", ""));

  const std::string valid = HDRTargetID("/media/film.mkv", "");
  EXPECT_EQ(valid.size(), 36u);
  EXPECT_TRUE(ValidHDRTargetID(valid));
  std::string upper = valid;
  upper[4] = 'C';
  EXPECT_FALSE(ValidHDRTargetID(upper));
  EXPECT_FALSE(ValidHDRTargetID(valid.substr(0, 35)));
  EXPECT_FALSE(ValidHDRTargetID(valid + "0"));
  EXPECT_FALSE(ValidHDRTargetID("HDR_" + valid.substr(4)));
  EXPECT_FALSE(ValidHDRTargetID("hdr-" + valid.substr(4)));
  EXPECT_FALSE(ValidHDRTargetID("hdr_0c6c0bf15890ced800c3e7acc299e06g"));
  EXPECT_FALSE(ValidHDRTargetID(""));
}

TEST(HDRNamedValuesTest, FormatsAndPeakSourceNormaliseExactly) {
  EXPECT_EQ(*NormalizeHDRAnalysisFormats(HDRAnalysisFormats()), HDRFormatsAuto);
  for (const auto& f : {HDRFormatsAuto, HDRFormatsBoth, HDRFormatsHDR10Plus, HDRFormatsDolbyVision}) {
    EXPECT_EQ(*NormalizeHDRAnalysisFormats(f), f);
  }
  for (const char* bad : {"Auto", " both", "dolby_vision", "hdr10+"}) {
    EXPECT_EQ(ErrorText(NormalizeHDRAnalysisFormats(HDRAnalysisFormats(bad))), "HDR format selection is invalid");
  }
  EXPECT_EQ(*NormalizeHDRPeakSource(HDRPeakSource()), HDRPeakHistogram);
  for (const auto& p : {HDRPeakHistogram, HDRPeakHistogram99, HDRPeakMaxSCL, HDRPeakMaxSCLLuminance}) {
    EXPECT_EQ(*NormalizeHDRPeakSource(p), p);
  }
  EXPECT_EQ(ErrorText(NormalizeHDRPeakSource(HDRPeakSource("MAX-SCL"))), "HDR peak source is invalid");
  EXPECT_TRUE(IsNativeHDRProfile("hdr-analysis-v2"));
  EXPECT_TRUE(IsNativeHDRProfile("hdr-analysis-v3"));
  EXPECT_FALSE(IsNativeHDRProfile("hdr-analysis-v1"));
  EXPECT_FALSE(IsNativeHDRProfile(" hdr-analysis-v3"));
}

std::vector<std::string> Targets(int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.push_back(HDRTargetID("/media/film" + std::to_string(i) + ".mkv", ""));
  return ids;
}

HDRAnalysisInstructions Instructions() {
  HDRAnalysisInstructions in;
  in.Release = ReleaseRef{"/media/Film", 2};
  in.TargetIDs = Targets(2);
  return in;
}

HDRDecodedOptions SceneSync() {
  HDRDecodedOptions o;
  o.SceneSync = true;
  return o;
}

HDRDecodedOptions Boundary() {
  HDRDecodedOptions o;
  o.BoundarySync = true;
  return o;
}

TEST(HDRAnalysisInstructionsTest, NormalizeFillsDefaults) {
  const HDRAnalysisInstructions in = Instructions();
  auto out = in.Normalize();
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->ProfileVersion, "hdr-analysis-v2");
  EXPECT_EQ(out->Formats, HDRFormatsAuto);
  EXPECT_EQ(out->PeakSource, HDRPeakHistogram);
  EXPECT_EQ(out->TargetIDs, in.TargetIDs);
  EXPECT_EQ(in, Instructions());

  HDRAnalysisInstructions boundary = Instructions();
  boundary.Decoded = Boundary();
  EXPECT_EQ(boundary.Normalize()->ProfileVersion, "hdr-analysis-v3");
  HDRAnalysisInstructions scene = Instructions();
  scene.Decoded = SceneSync();
  EXPECT_EQ(scene.Normalize()->ProfileVersion, "hdr-analysis-v2");

  HDRAnalysisInstructions v1 = Instructions();
  v1.ProfileVersion = "hdr-analysis-v1";
  EXPECT_EQ(v1.Normalize()->Formats, HDRAnalysisFormats());

  HDRAnalysisInstructions automatic = Instructions();
  automatic.Decoded = HDRDecodedOptions{.Automatic = true, .Audio = true};
  EXPECT_FALSE(automatic.Normalize()->Decoded->Audio);

  EXPECT_EQ(*json::Marshal(Instructions()), R"({"release":{"SourcePath":"/media/Film","Generation":2},"targetIds":[")" +
                                                Targets(2)[0] + R"(",")" + Targets(2)[1] +
                                                R"("],"peakSource":"","profileVersion":""})");
}

TEST(HDRAnalysisInstructionsTest, NormalizeRulesInOrder) {
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisInstructions&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"generation zero",
       [](auto& i) {
         i.Release.Generation = 0;
         i.TargetIDs.clear();
       },
       "HDR analysis requires an exact release"},
      {"blank path", [](auto& i) { i.Release.SourcePath = " "; }, "HDR analysis requires an exact release"},
      {"no targets", [](auto& i) { i.TargetIDs.clear(); }, "HDR analysis requires between 1 and 16 targets"},
      {"17 targets", [](auto& i) { i.TargetIDs = Targets(17); }, "HDR analysis requires between 1 and 16 targets"},
      {"16 targets", [](auto& i) { i.TargetIDs = Targets(16); }, "<ok>"},
      {"same target twice",
       [](auto& i) {
         i.TargetIDs = {Targets(1)[0], Targets(1)[0]};
       },
       "HDR analysis target IDs must be valid and unique"},
      {"upper-case target", [](auto& i) { i.TargetIDs[1] = "hdr_" + ToUpper(i.TargetIDs[1].substr(4)); },
       "HDR analysis target IDs must be valid and unique"},
      {"bad peak source", [](auto& i) { i.PeakSource = HDRPeakSource("peak"); }, "HDR peak source is invalid"},
      {"profile case", [](auto& i) { i.ProfileVersion = "HDR-analysis-v2"; }, "HDR analysis profile is unsupported"},
      {"profile blanks", [](auto& i) { i.ProfileVersion = " hdr-analysis-v2"; }, "HDR analysis profile is unsupported"},
      {"v2 with boundary",
       [](auto& i) {
         i.ProfileVersion = "hdr-analysis-v2";
         i.Decoded = Boundary();
       },
       "new decoded options require v3 HDR analysis"},
      {"v2 with decoder threads",
       [](auto& i) {
         i.ProfileVersion = "hdr-analysis-v2";
         i.Decoded = SceneSync();
         i.Decoded->VideoDecoderThreads = 2;
       },
       "new decoded options require v3 HDR analysis"},
      {"native bad formats", [](auto& i) { i.Formats = HDRAnalysisFormats("hdr10"); },
       "HDR format selection is invalid"},
      {"v1 both",
       [](auto& i) {
         i.ProfileVersion = "hdr-analysis-v1";
         i.Formats = HDRFormatsBoth;
       },
       "v1 HDR analysis supports HDR10+ only"},
      {"v1 hdr10plus",
       [](auto& i) {
         i.ProfileVersion = "hdr-analysis-v1";
         i.Formats = HDRFormatsHDR10Plus;
       },
       "<ok>"},
      {"v1 decoded",
       [](auto& i) {
         i.ProfileVersion = "hdr-analysis-v1";
         i.Decoded = SceneSync();
       },
       "decoded checks require v2 HDR analysis"},
      {"invalid decoded options", [](auto& i) { i.Decoded = HDRDecodedOptions{}; },
       "decoded HDR options require at least one check"},
      {"pending comparison source refused",
       [](auto& i) {
         i.Decoded = HDRDecodedOptions{};
         i.Decoded->Comparison = HDRComparisonOptions{"", 0, HDRCrop{0, 0, 1920, 1080}, true, false};
       },
       "HDR comparison requires a source, explicit bounded frame offset and check"},
      {"retry without options",
       [](auto& i) {
         i.DecodedRetry = HDRDecodedRetry{"attempt", {HDRDecodedSceneSync}};
       },
       "decoded retry requires retained attempt and requested modes"},
      {"retry of an unrequested mode",
       [](auto& i) {
         i.Decoded = SceneSync();
         i.DecodedRetry = HDRDecodedRetry{"attempt", {HDRDecodedActiveArea}};
       },
       "decoded retry contains duplicate or unrequested modes"},
      {"retry of audio under automatic options",
       [](auto& i) {
         i.Decoded = HDRDecodedOptions{.Automatic = true, .SceneSync = true};
         i.DecodedRetry = HDRDecodedRetry{"attempt", {HDRDecodedAudio}};
       },
       "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisInstructions in = Instructions();
    c.mutate(in);
    EXPECT_EQ(ErrorText(in.Normalize()), c.want);
  }
}

TEST(HDRAnalysisRequestTest, NormalizeRules) {
  HDRAnalysisRequest empty;
  auto out = empty.Normalize();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Formats, HDRFormatsAuto);
  EXPECT_EQ(out->PeakSource, HDRPeakHistogram);
  EXPECT_TRUE(out->TargetIDs.empty());
  EXPECT_EQ(*json::Marshal(empty), "{}");

  struct Case {
    std::string name;
    std::function<void(HDRAnalysisRequest&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"17 targets", [](auto& r) { r.TargetIDs = Targets(17); }, "too many HDR targets"},
      {"16 targets", [](auto& r) { r.TargetIDs = Targets(16); }, "<ok>"},
      {"repeated target",
       [](auto& r) {
         r.TargetIDs = {Targets(1)[0], Targets(1)[0]};
       },
       "HDR target IDs must be valid and unique"},
      {"invalid target", [](auto& r) { r.TargetIDs = {"hdr_x"}; }, "HDR target IDs must be valid and unique"},
      {"bad formats", [](auto& r) { r.Formats = HDRAnalysisFormats("none"); }, "HDR format selection is invalid"},
      {"bad peak", [](auto& r) { r.PeakSource = HDRPeakSource("p"); }, "HDR peak source is invalid"},
      {"decoded checked first",
       [](auto& r) {
         r.Decoded = HDRDecodedOptions{.Sampled = true};
         r.Formats = HDRAnalysisFormats("none");
       },
       "sampled picture measurement requires automatic HDR analysis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisRequest r;
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Normalize()), c.want);
  }
}

HDRAnalysisRequest PendingComparison() {
  HDRAnalysisRequest r;
  r.Decoded = HDRDecodedOptions{};
  r.Decoded->Comparison = HDRComparisonOptions{"", 12, HDRCrop{0, 0, 1920, 1080}, true, false};
  return r;
}

TEST(HDRComparisonSelectionTest, RequiresPendingComparisonAndValidatesTheRest) {
  const std::string shape = "comparison selection requires a path and pending comparison options without a source ID";
  HDRComparisonSelection sel{"/media/Other.mkv"};
  EXPECT_EQ(ErrorText(sel.Validate(PendingComparison())), "<ok>");
  // The comparison's offset, crop and checks are still validated.
  HDRAnalysisRequest bad_crop = PendingComparison();
  bad_crop.Decoded->Comparison->Crop.Width = 1921;
  EXPECT_EQ(ErrorText(sel.Validate(bad_crop)), "HDR comparison requires an even, bounded common crop");
  HDRAnalysisRequest no_offset = PendingComparison();
  no_offset.Decoded->Comparison->FrameOffset.reset();
  EXPECT_EQ(ErrorText(sel.Validate(no_offset)),
            "HDR comparison requires a source, explicit bounded frame offset and check");

  HDRAnalysisRequest named = PendingComparison();
  named.Decoded->Comparison->SourceID = "cmp_1";
  EXPECT_EQ(ErrorText(sel.Validate(named)), shape);
  EXPECT_EQ(ErrorText(sel.Validate(std::nullopt)), shape);
  HDRAnalysisRequest no_comparison;
  no_comparison.Decoded = SceneSync();
  EXPECT_EQ(ErrorText(sel.Validate(no_comparison)), shape);
  EXPECT_EQ(ErrorText(HDRComparisonSelection{" "}.Validate(PendingComparison())), shape);
  EXPECT_EQ(ErrorText(HDRComparisonSelection{std::string(32769, 'p')}.Validate(PendingComparison())), shape);
  EXPECT_EQ(ErrorText(HDRComparisonSelection{std::string(32768, 'p')}.Validate(PendingComparison())), "<ok>");
}

ReleaseWorkflowCommandContext Context() { return ReleaseWorkflowCommandContext{WorkflowID("workflow_1"), 3, "key-1"}; }

TEST(HDRCommandsTest, Validate) {
  AnalyzeReleaseWorkflowHDRRequest analyze{Context(), Instructions()};
  EXPECT_EQ(ErrorText(analyze.Validate()), "<ok>");
  analyze.ReleaseWorkflowCommandContext.IdempotencyKey = " ";
  EXPECT_EQ(ErrorText(analyze.Validate()), "idempotency key is required");
  analyze = {Context(), Instructions()};
  analyze.Instructions.TargetIDs.clear();
  EXPECT_EQ(ErrorText(analyze.Validate()), "HDR analysis requires between 1 and 16 targets");

  SetReleaseWorkflowHDRAnalysisEnabledRequest enable{Context(), true, {PublicResourceID("not checked here")}};
  EXPECT_EQ(ErrorText(enable.Validate()), "<ok>");
  enable.ReleaseWorkflowCommandContext.ExpectedRevision = 0;
  EXPECT_EQ(ErrorText(enable.Validate()), "expected workflow revision is required");

  struct Case {
    std::string name;
    SelectReleaseWorkflowHDRComparisonRequest request;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", {Context(), ReleaseRef{"/media/Film", 2}, "/media/Other.mkv"}, "<ok>"},
      {"context first", {ReleaseWorkflowCommandContext{}, ReleaseRef{}, ""}, "workflow ID is required"},
      {"no generation",
       {Context(), ReleaseRef{"/media/Film", 0}, "/x"},
       "HDR comparison requires an exact prepared release"},
      {"empty path", {Context(), ReleaseRef{"", 2}, "/x"}, "HDR comparison requires an exact prepared release"},
      {"path of spaces is not trimmed here", {Context(), ReleaseRef{" ", 2}, "/x"}, "<ok>"},
      {"blank source",
       {Context(), ReleaseRef{"/media/Film", 2}, "\t"},
       "HDR comparison requires an explicit bounded source path"},
      {"long source",
       {Context(), ReleaseRef{"/media/Film", 2}, std::string(32769, 's')},
       "HDR comparison requires an explicit bounded source path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorText(c.request.Validate()), c.want);
  }
}

TEST(HDRCommandsTest, JsonCarriesContextKeysAtTopLevel) {
  SetReleaseWorkflowHDRAnalysisEnabledRequest enable{Context(), false, {}};
  EXPECT_EQ(*json::Marshal(enable),
            R"({"workflowId":"workflow_1","expectedRevision":3,"idempotencyKey":"key-1","enabled":false})");
  SelectReleaseWorkflowHDRComparisonRequest back;
  ASSERT_TRUE(json::Unmarshal(
      R"({"workflowId":"w","expectedRevision":9,"idempotencyKey":"k","release":{"SourcePath":"/s","Generation":1},)"
      R"("sourcePath":"/o"})",
      back));
  EXPECT_EQ(back.ReleaseWorkflowCommandContext.ExpectedRevision, 9u);
  EXPECT_EQ(back.Release, (ReleaseRef{"/s", 1}));
  EXPECT_EQ(back.SourcePath, "/o");
}

}  // namespace hdr_request_test
}  // namespace strev::api
