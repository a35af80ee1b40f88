#include "api/hdr_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/codec.h"

namespace strev::api {
namespace hdr_result_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }

const std::string kFingerprintA(64, 'a');
const std::string kFingerprintB(64, 'b');

std::string TargetID(int i) { return HDRTargetID("/media/film" + std::to_string(i) + ".mkv", ""); }

HDRAnalysisResult Envelope(std::string profile, int targets) {
  HDRAnalysisResult r;
  r.ID = HDRAnalysisResultID("hdr_result_1");
  r.WorkflowID = WorkflowID("workflow_1");
  r.Revision = 2;
  r.Release = ReleaseRef{"/media", 1};
  r.ManifestFingerprint = "manifest";
  r.AttemptID = "attempt_1";
  for (int i = 0; i < targets; ++i) r.TargetIDs.push_back(TargetID(i));
  r.PeakSource = HDRPeakHistogram;
  r.ProfileVersion = std::move(profile);
  r.Status = StageStatusCompleted;
  r.CreatedAt = Time::FromUnix(1700000000);
  r.CompletedAt = Time::FromUnix(1700000100);
  return r;
}

// ---- legacy ("hdr-analysis-v1") ----

HDRAnalysisTargetResult LegacyCompleted(int i) {
  HDRAnalysisTargetResult t;
  t.TargetID = TargetID(i);
  t.Label = "Video";
  t.Status = StageStatusCompleted;
  t.Frames = 100;
  t.Scenes = 10;
  t.Profile = "A";
  t.Artifact = HDRAnalysisArtifact{PublicResourceID("plot-" + std::to_string(i)), 3000, 1200};
  return t;
}

HDRAnalysisTargetResult LegacyFailed(int i) {
  HDRAnalysisTargetResult t;
  t.TargetID = TargetID(i);
  t.Status = StageStatusFailed;
  t.Failure = HDRAnalysisFailure{HDRFailureAbsentHDR10Plus, "No HDR10+ metadata was found."};
  return t;
}

HDRAnalysisResult Legacy() {
  HDRAnalysisResult r = Envelope("hdr-analysis-v1", 2);
  r.Targets = {LegacyCompleted(0), LegacyCompleted(1)};
  return r;
}

TEST(HDRAnalysisResultTest, CommonEnvelopeRules) {
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"blank id", [](auto& r) { r.ID = HDRAnalysisResultID(" "); }, "HDR analysis: snapshot id is required"},
      {"revision zero", [](auto& r) { r.Revision = 0; }, "HDR analysis: snapshot revision must be positive"},
      {"no creation time",
       [](auto& r) {
         r.CreatedAt = Time();
         r.CompletedAt = Time();
       },
       "HDR analysis: snapshot creation time is required"},
      {"no workflow", [](auto& r) { r.WorkflowID = WorkflowID(); },
       "HDR analysis requires workflow, manifest, attempt and completion authority"},
      {"no manifest", [](auto& r) { r.ManifestFingerprint = ""; },
       "HDR analysis requires workflow, manifest, attempt and completion authority"},
      {"no attempt", [](auto& r) { r.AttemptID = ""; },
       "HDR analysis requires workflow, manifest, attempt and completion authority"},
      {"no completion", [](auto& r) { r.CompletedAt.reset(); },
       "HDR analysis requires workflow, manifest, attempt and completion authority"},
      {"completion before creation", [](auto& r) { r.CompletedAt = Time::FromUnix(1699999999); },
       "HDR analysis requires workflow, manifest, attempt and completion authority"},
      {"no release", [](auto& r) { r.Release.Generation = 0; }, "HDR analysis requires an exact release"},
      {"upper-case target id",
       [](auto& r) {
         r.TargetIDs[0][5] = 'A';
         r.Targets[0].TargetID = r.TargetIDs[0];
       },
       "HDR analysis target IDs must be valid and unique"},
      {"bad peak source", [](auto& r) { r.PeakSource = HDRPeakSource("x"); }, "HDR peak source is invalid"},
      {"unsupported profile", [](auto& r) { r.ProfileVersion = "hdr-analysis-v4"; },
       "HDR analysis profile is unsupported"},
      {"v1 with decoded options", [](auto& r) { r.Decoded = HDRDecodedOptions{.SceneSync = true}; },
       "decoded checks require v2 HDR analysis"},
      {"v1 with both formats", [](auto& r) { r.Formats = HDRFormatsBoth; }, "v1 HDR analysis supports HDR10+ only"},
      {"missing target outcome", [](auto& r) { r.Targets.pop_back(); }, "HDR analysis requires one outcome per target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisResult r = Legacy();
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

TEST(HDRAnalysisResultTest, LegacyRules) {
  const std::string plot_rule = "completed HDR target requires a valid plot and summary";
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"empty profile reads as legacy", [](auto& r) { r.ProfileVersion = ""; }, "<ok>"},
      {"frames equal scenes", [](auto& r) { r.Targets[0].Frames = 10; }, "<ok>"},
      {"v2 authority", [](auto& r) { r.Targets[1].Formats.resize(1); }, "legacy HDR result contains v2 authority"},
      {"v2 decoded authority", [](auto& r) { r.Targets[1].Decoded.resize(1); },
       "legacy HDR result contains v2 authority"},
      {"order", [](auto& r) { std::swap(r.Targets[0], r.Targets[1]); }, "HDR analysis target order is invalid"},
      {"failed without failure",
       [](auto& r) {
         r.Targets[1] = LegacyFailed(1);
         r.Targets[1].Failure.reset();
         r.Status = StageStatusPartial;
       },
       "failed HDR target requires failure detail"},
      {"failed with invalid failure",
       [](auto& r) {
         r.Targets[1] = LegacyFailed(1);
         r.Targets[1].Failure->Code = HDRAnalysisFailureCode("Absent_HDR10Plus");
         r.Status = StageStatusPartial;
       },
       "failed HDR target requires failure detail"},
      {"failed with plot",
       [](auto& r) {
         r.Targets[1] = LegacyFailed(1);
         r.Targets[1].Artifact = HDRAnalysisArtifact{PublicResourceID("p"), 3000, 1200};
         r.Status = StageStatusPartial;
       },
       "failed HDR target requires failure detail"},
      {"10 frames 11 scenes",
       [](auto& r) {
         r.Targets[0].Frames = 10;
         r.Targets[0].Scenes = 11;
       },
       plot_rule},
      {"shared plot id", [](auto& r) { r.Targets[1].Artifact->ID = r.Targets[0].Artifact->ID; }, plot_rule},
      {"plot without id", [](auto& r) { r.Targets[0].Artifact->ID = PublicResourceID(); }, plot_rule},
      {"plot wrong size", [](auto& r) { r.Targets[0].Artifact->Height = 1080; }, plot_rule},
      {"no plot", [](auto& r) { r.Targets[0].Artifact.reset(); }, plot_rule},
      {"no scenes", [](auto& r) { r.Targets[0].Scenes = 0; }, plot_rule},
      {"completed with failure",
       [](auto& r) {
         r.Targets[0].Failure = HDRAnalysisFailure{HDRFailureReadFailed, "Reading failed."};
       },
       plot_rule},
      {"running target", [](auto& r) { r.Targets[0].Status = StageStatusRunning; },
       "HDR target outcome must be terminal"},
      {"partial target", [](auto& r) { r.Targets[0].Status = StageStatusPartial; },
       "HDR target outcome must be terminal"},
      {"failed aggregate with success", [](auto& r) { r.Status = StageStatusFailed; },
       "failed HDR analysis cannot contain completed targets"},
      {"partial aggregate all failed",
       [](auto& r) {
         r.Targets = {LegacyFailed(0), LegacyFailed(1)};
         r.Status = StageStatusPartial;
       },
       "partial HDR analysis requires successful and failed targets"},
      {"partial aggregate all completed", [](auto& r) { r.Status = StageStatusPartial; },
       "partial HDR analysis requires successful and failed targets"},
      {"partial aggregate mixed",
       [](auto& r) {
         r.Targets[1] = LegacyFailed(1);
         r.Status = StageStatusPartial;
       },
       "<ok>"},
      {"completed aggregate with a failure", [](auto& r) { r.Targets[1] = LegacyFailed(1); },
       "completed HDR analysis requires every target"},
      {"canceled aggregate with failed targets",
       [](auto& r) {
         r.Targets = {LegacyFailed(0), LegacyFailed(1)};
         r.Status = StageStatusCanceled;
       },
       "<ok>"},
      {"unavailable aggregate", [](auto& r) { r.Status = StageStatusUnavailable; }, "<ok>"},
      {"stale aggregate", [](auto& r) { r.Status = StageStatusStale; }, "HDR analysis outcome must be terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisResult r = Legacy();
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

// ---- native ("hdr-analysis-v2") ----

HDRFormatResult CompleteHDR10Plus() {
  HDRFormatResult f;
  f.Format = HDRNativeHDR10Plus;
  f.State = HDRExtractionComplete;
  f.Coverage = HDRCoverageComplete;
  f.Advertised = true;
  f.Frames = f.Retained = f.Observed = 240;
  f.Scenes = 4;
  return f;
}

HDRFormatResult AbsentDolbyVision() {
  HDRFormatResult f;
  f.Format = HDRNativeDolbyVision;
  f.State = HDRExtractionAbsent;
  f.Coverage = HDRCoverageAbsent;
  return f;
}

HDRTypedArtifact Typed(const HDRArtifactKind& kind, std::string id, std::string profile) {
  HDRTypedArtifact a;
  a.ID = PublicResourceID(std::move(id));
  a.Kind = kind;
  a.Profile = std::move(profile);
  a.MIME = "image/png";
  std::tie(a.Width, a.Height) = ImageDimensions(kind);
  if (kind == HDRArtifactHDR10PlusPlot || kind == HDRArtifactBoundaryHDR10PlusSceneSheet) a.Format = HDRNativeHDR10Plus;
  if (kind == HDRArtifactAudioStats) {
    a.MIME = "text/plain";
    a.Width = a.Height = 0;
  }
  if (a.Profile == "hdr-analysis-v3") {
    a.MeasurementFingerprint = kFingerprintA;
    a.RenderFingerprint = kFingerprintB;
  }
  return a;
}

HDRDecodedResult Measured(const HDRDecodedMode& mode, std::vector<std::string> ids, int64_t units) {
  HDRDecodedResult r;
  r.Mode = mode;
  r.State = HDRDecodedComplete;
  r.Profile = "hdr-measure-v1";
  r.Selected = r.Measured = units;
  for (auto& id : ids) r.Artifacts.push_back(PublicResourceID(std::move(id)));
  return r;
}

HDRAnalysisTargetResult NativeTarget(int i) {
  const std::string n = std::to_string(i);
  HDRAnalysisTargetResult t;
  t.TargetID = TargetID(i);
  t.Label = "Video " + n;
  t.Status = StageStatusCompleted;
  t.Formats = {CompleteHDR10Plus(), AbsentDolbyVision()};
  t.Decoded = {Measured(HDRDecodedSceneSync, {"scene-" + n}, 12)};
  t.Artifacts = {Typed(HDRArtifactHDR10PlusPlot, "plot-" + n, "hdr-analysis-v2"),
                 Typed(HDRArtifactSceneContactSheet, "scene-" + n, "hdr-analysis-v2")};
  return t;
}

HDRAnalysisResult Native() {
  HDRAnalysisResult r = Envelope("hdr-analysis-v2", 2);
  r.Decoded = HDRDecodedOptions{.SceneSync = true};
  r.Targets = {NativeTarget(0), NativeTarget(1)};
  return r;
}

TEST(HDRAnalysisResultTest, NativeRules) {
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"target order", [](auto& r) { std::swap(r.Targets[0], r.Targets[1]); }, "HDR target order is invalid"},
      {"nested target rule", [](auto& r) { r.Targets[1].Scenes = 1; },
       "v2 HDR target contains legacy authoritative fields"},
      {"identifier shared across targets", [](auto& r) { r.Targets[1].Artifacts[0].ID = PublicResourceID("plot-0"); },
       "HDR artifact identity is invalid"},
      {"format contradicts selection", [](auto& r) { r.Targets[0].Formats[0].Requested = true; },
       "HDR outcome contradicts format selection"},
      {"hdr10plus selection with dolby vision analysed", [](auto& r) { r.Formats = HDRFormatsHDR10Plus; },
       "HDR outcome contradicts format selection"},
      {"outcome with coverage", [](auto& r) { r.Targets[0].Decoded[0].Coverage = HDRCoverageComplete; },
       "legacy HDR outcome contains v3 authority"},
      {"outcome with empty track list",
       [](auto& r) { r.Targets[0].Decoded[0].AudioTracks = std::vector<HDRAudioTrackResult>{}; },
       "legacy HDR outcome contains v3 authority"},
      {"unrequested outcome", [](auto& r) { r.Targets[0].Decoded.push_back(Measured(HDRDecodedActiveArea, {}, 3)); },
       "decoded outcome contradicts requested modes"},
      {"repeated outcome", [](auto& r) { r.Targets[0].Decoded.push_back(r.Targets[0].Decoded[0]); },
       "decoded outcome contradicts requested modes"},
      {"outcome out of bounds",
       [](auto& r) { r.Targets[0].Decoded[0].Selected = r.Targets[0].Decoded[0].Measured = 601; },
       "decoded HDR outcome exceeds bounds"},
      {"outcome lists a native plot",
       [](auto& r) { r.Targets[0].Decoded[0].Artifacts.push_back(PublicResourceID("plot-0")); },
       "decoded outcome references an unavailable image"},
      {"outcome lists a missing image",
       [](auto& r) { r.Targets[0].Decoded[0].Artifacts.push_back(PublicResourceID("nowhere")); },
       "decoded outcome references an unavailable image"},
      {"requested mode without outcome",
       [](auto& r) {
         r.Targets[1].Decoded.clear();
         r.Targets[1].Artifacts.pop_back();
       },
       "requested decoded mode has no terminal outcome"},
      {"no options, no outcomes",
       [](auto& r) {
         r.Decoded.reset();
         for (auto& t : r.Targets) {
           t.Decoded.clear();
           t.Artifacts.pop_back();
         }
       },
       "<ok>"},
      {"aggregate partial with all completed", [](auto& r) { r.Status = StageStatusPartial; },
       "HDR aggregate disagrees with target results"},
      {"aggregate follows first interrupted target",
       [](auto& r) {
         r.Targets[1].Formats[1].State = HDRExtractionInterrupted;
         r.Targets[1].Formats[1].Coverage = HDRCoverageUnknown;
         r.Targets[1].Status = StageStatusInterrupted;
         r.Status = StageStatusInterrupted;
       },
       "<ok>"},
      {"aggregate partial from a failed target",
       [](auto& r) {
         r.Targets[1].Formats[0].State = HDRExtractionFailed;
         r.Targets[1].Formats[0].Coverage = HDRCoverageUnknown;
         r.Targets[1].Formats[0].Frames = 0;
         r.Targets[1].Artifacts.erase(r.Targets[1].Artifacts.begin());
         r.Targets[1].Status = StageStatusPartial;  // rescued by its complete decoded outcome
         r.Status = StageStatusPartial;
       },
       "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisResult r = Native();
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

// ---- v3 ("hdr-analysis-v3") ----

HDRAnalysisTargetResult V3Target(int i) {
  const std::string n = std::to_string(i);
  HDRAnalysisTargetResult t;
  t.TargetID = TargetID(i);
  t.Label = "Video " + n;
  t.Status = StageStatusCompleted;
  t.Formats = {CompleteHDR10Plus(), AbsentDolbyVision()};

  HDRDecodedResult boundary = Measured(HDRDecodedBoundarySync, {"sheet-" + n}, 8);
  boundary.Coverage = HDRCoverageComplete;
  boundary.Profile = "hdr-boundary-pq16-v1";

  HDRAudioTrackResult track;
  track.TrackID = "track-" + n;
  track.Ordinal = 1;
  track.Codec = "eac3";
  track.ChannelLayout = "5.1(side)";
  track.State = HDRDecodedComplete;
  track.PCMMeasured = true;
  track.Channels = 6;
  track.SampleRate = 48000;
  track.SampleFrames = 96000;
  for (const char* kind : {"wave-", "spec-", "stats-"}) track.Artifacts.push_back(PublicResourceID(kind + n));
  HDRDecodedResult audio = Measured(HDRDecodedAudio, {}, 1);
  audio.Coverage = HDRCoverageComplete;
  audio.Artifacts = track.Artifacts;
  audio.AudioTracks = std::vector<HDRAudioTrackResult>{track};
  t.Decoded = {boundary, audio};

  const std::string v3 = "hdr-analysis-v3";
  HDRTypedArtifact wave = Typed(HDRArtifactAudioWaveform, "wave-" + n, v3);
  HDRTypedArtifact spec = Typed(HDRArtifactAudioSpectrogram, "spec-" + n, v3);
  HDRTypedArtifact stats = Typed(HDRArtifactAudioStats, "stats-" + n, v3);
  for (HDRTypedArtifact* a : {&wave, &spec, &stats}) a->AudioTrackID = track.TrackID;
  wave.Width = spec.Width = 1600;
  wave.Height = spec.Height = 400;
  t.Artifacts = {Typed(HDRArtifactHDR10PlusPlot, "plot-" + n, v3),
                 Typed(HDRArtifactBoundaryHDR10PlusSceneSheet, "sheet-" + n, v3), wave, spec, stats};
  return t;
}

HDRAnalysisResult V3Result() {
  HDRAnalysisResult r = Envelope("hdr-analysis-v3", 2);
  r.Decoded = HDRDecodedOptions{.BoundarySync = true, .AllAudioTracks = true, .Audio = true};
  r.Targets = {V3Target(0), V3Target(1)};
  return r;
}

TEST(HDRAnalysisResultTest, V3Rules) {
  const std::string shape = "invalid v3 target shape or status";
  const std::string order = "v3 modes differ from ordered request";
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      // An empty stored profile passes the instructions (which default it to v3 for these
      // options) but is then read by the legacy rules.
      {"empty stored profile", [](auto& r) { r.ProfileVersion = ""; }, "legacy HDR result contains v2 authority"},
      {"v2 profile with v3 options", [](auto& r) { r.ProfileVersion = "hdr-analysis-v2"; },
       "new decoded options require v3 HDR analysis"},
      {"target order", [](auto& r) { std::swap(r.Targets[0], r.Targets[1]); }, shape},
      {"legacy plot",
       [](auto& r) {
         r.Targets[0].Artifact = HDRAnalysisArtifact{PublicResourceID("x"), 3000, 1200};
       },
       shape},
      {"legacy frames", [](auto& r) { r.Targets[0].Frames = 1; }, shape},
      {"legacy profile", [](auto& r) { r.Targets[0].Profile = "A"; }, shape},
      {"eight outcomes", [](auto& r) { r.Targets[0].Decoded.resize(8, r.Targets[0].Decoded[0]); }, shape},
      {"217 artifacts", [](auto& r) { r.Targets[0].Artifacts.resize(217, r.Targets[0].Artifacts[0]); }, shape},
      {"status disagrees", [](auto& r) { r.Targets[0].Status = StageStatusPartial; }, shape},
      {"format selection", [](auto& r) { r.Targets[0].Formats[0].Requested = true; },
       "HDR outcome contradicts format selection"},
      {"format outcome invalid", [](auto& r) { r.Targets[0].Formats[0].TrackID = "video"; },
       "HDR track identity is invalid"},
      {"outcomes reordered", [](auto& r) { std::swap(r.Targets[0].Decoded[0], r.Targets[0].Decoded[1]); }, order},
      {"outcome without coverage", [](auto& r) { r.Targets[0].Decoded[0].Coverage = HDRCoverage(); }, order},
      {"unrequested outcome",
       [](auto& r) {
         HDRDecodedResult scene = Measured(HDRDecodedSceneSync, {}, 2);
         scene.Coverage = HDRCoverageComplete;
         r.Targets[0].Decoded.push_back(scene);
       },
       order},
      {"unknown mode",
       [](auto& r) {
         HDRDecodedResult odd = Measured(HDRDecodedMode("histogram"), {}, 2);
         odd.Coverage = HDRCoverageComplete;
         r.Targets[0].Decoded.push_back(odd);
       },
       order},
      {"outcome fails its own rules", [](auto& r) { r.Targets[0].Decoded[0].Profile = "hdr-boundary-unknown"; },
       "invalid bounded boundary outcome"},
      {"audio outcome without track summaries",
       [](auto& r) {
         auto& audio = r.Targets[0].Decoded[1];
         audio.AudioTracks.reset();
         audio.Artifacts.clear();
       },
       "public audio outcome lacks track summaries"},
      {"artifact of an unmeasured outcome",
       [](auto& r) {
         auto& boundary = r.Targets[0].Decoded[0];
         boundary.State = HDRDecodedFailed;
         boundary.Coverage = HDRCoveragePartial;
         boundary.Measured = 0;
         r.Targets[0].Status = StageStatusPartial;
         r.Status = StageStatusPartial;
       },
       "artifact lacks successful measurement authority"},
      {"requested mode without outcome",
       [](auto& r) {
         r.Targets[1].Decoded.pop_back();
         r.Targets[1].Artifacts.resize(2);
       },
       "requested v3 mode has no terminal outcome"},
      {"artifact id reused across targets", [](auto& r) { r.Targets[1].Artifacts[0].ID = PublicResourceID("plot-0"); },
       "duplicate or incompatible v3 artifact"},
      {"two plots of one kind and format",
       [](auto& r) { r.Targets[0].Artifacts.push_back(Typed(HDRArtifactHDR10PlusPlot, "plot-x", "hdr-analysis-v3")); },
       "duplicate or incompatible v3 artifact"},
      {"v2 artifact in a v3 result",
       [](auto& r) { r.Targets[0].Artifacts[0] = Typed(HDRArtifactHDR10PlusPlot, "plot-0", "hdr-analysis-v2"); },
       "duplicate or incompatible v3 artifact"},
      {"artifact fails its own rules", [](auto& r) { r.Targets[0].Artifacts[0].MeasurementFingerprint = ""; },
       "v3 artifact lacks measurement or rendering identity"},
      {"audio artifact no outcome lists",
       [](auto& r) {
         HDRTypedArtifact extra = r.Targets[0].Artifacts[2];
         extra.ID = PublicResourceID("wave-extra");
         extra.AudioTrackID = "track-9";
         r.Targets[0].Artifacts.push_back(extra);
       },
       "v3 artifact lacks owning outcome"},
      {"audio artifact of another track", [](auto& r) { r.Targets[0].Artifacts[2].AudioTrackID = "track-1"; },
       "audio artifact belongs to another track"},
      {"outcome lists an artifact that does not exist", [](auto& r) { r.Targets[0].Artifacts.pop_back(); },
       "v3 artifact count or reference mismatch"},
      {"aggregate disagrees", [](auto& r) { r.Status = StageStatusPartial; }, "v3 aggregate disagrees with targets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisResult r = V3Result();
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

TEST(HDRAnalysisResultTest, V3AggregateTakesTheFirstStoppedTarget) {
  HDRAnalysisResult r = Envelope("hdr-analysis-v3", 3);
  r.Decoded = V3Result().Decoded;
  r.Targets = {V3Target(0), V3Target(1), V3Target(2)};
  r.Targets[1].Formats[1].State = HDRExtractionInterrupted;
  r.Targets[1].Formats[1].Coverage = HDRCoverageUnknown;
  r.Targets[1].Status = StageStatusInterrupted;
  r.Targets[2].Formats[1].State = HDRExtractionCanceled;
  r.Targets[2].Formats[1].Coverage = HDRCoverageUnknown;
  r.Targets[2].Status = StageStatusCanceled;
  r.Status = StageStatusCanceled;
  EXPECT_EQ(ErrorText(r.Validate()), "v3 aggregate disagrees with targets");
  r.Status = StageStatusInterrupted;
  EXPECT_EQ(ErrorText(r.Validate()), "<ok>");
}

TEST(HDRAnalysisResultTest, JsonRoundTripKeepsValidity) {
  const HDRAnalysisResult r = V3Result();
  const std::string text = *json::Marshal(r);
  EXPECT_TRUE(text.starts_with(R"({"decoded":{"boundarySync":true,"allAudioTracks":true,"audio":true,)"
                               R"("sceneSync":false,"activeArea":false},"id":"hdr_result_1")"))
      << text;
  HDRAnalysisResult back;
  ASSERT_TRUE(json::Unmarshal(text, back));
  EXPECT_EQ(back, r);
  EXPECT_EQ(ErrorText(back.Validate()), "<ok>");
}

}  // namespace hdr_result_test
}  // namespace strev::api
