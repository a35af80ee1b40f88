#include "api/hdr_artifacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "json/codec.h"

namespace strev::api {
namespace hdr_artifacts_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }

const std::string kFingerprintA(64, 'a');
const std::string kFingerprintB = std::string(63, '0') + "F";

// The artifact-kind table as documented, transcribed independently of the implementation.
struct KindRow {
  std::string kind;
  std::string mode;
  std::string filename;
  std::string mime;
  int64_t width;  // -1: the image's own size
  int64_t height;
  bool shown_by_default;
  bool selectable;
};
const std::vector<KindRow>& DocumentedKinds() {
  static const std::vector<KindRow> rows = {
      {"hdr10plus_plot", "", "hdr10plus.png", "image/png", 3000, 1200, true, true},
      {"dolby_vision_l1_plot", "", "dolby-vision-l1.png", "image/png", 3000, 1200, true, true},
      {"structural_report", "", "hdr-analysis.json", "application/json", 0, 0, false, false},
      {"audio_waveform", "audio", "audio_waveform.png", "image/png", -1, -1, true, true},
      {"audio_spectrogram", "audio", "audio_spectrogram.png", "image/png", -1, -1, true, true},
      {"audio_stats", "audio", "audio-stats.txt", "text/plain", 0, 0, false, false},
      {"grade_plot", "grade", "hdr-grade.png", "image/png", 1200, 900, false, true},
      {"colour_plot", "colour", "hdr-colour.png", "image/png", 1200, 900, false, true},
      {"scene_contact_sheet", "scene_sync", "hdr-scene-sync.png", "image/png", 1200, 900, false, true},
      {"active_area_contact_sheet", "active_area", "hdr-active-area.png", "image/png", 1200, 900, false, true},
      {"automatic_active_area", "automatic", "automatic_active_area.png", "image/png", 1200, 900, false, true},
      {"chromaticity_plot", "automatic", "chromaticity_plot.png", "image/png", 2300, 620, false, true},
      {"automatic_colour_bias", "automatic", "automatic_colour_bias.png", "image/png", 2000, 650, false, true},
      {"hdr10plus_overlay", "automatic", "hdr10plus_overlay.png", "image/png", 1800, 720, false, true},
      {"dolby_vision_overlay", "automatic", "dolby_vision_overlay.png", "image/png", 1800, 720, false, true},
      {"picture_brightness_plot", "automatic", "picture_brightness_plot.png", "image/png", 1800, 720, false, true},
      {"reference_brightness_plot", "automatic", "reference_brightness_plot.png", "image/png", 1800, 720, false, true},
      {"hdr10plus_difference", "automatic", "hdr10plus_difference.png", "image/png", 1800, 800, false, true},
      {"dolby_vision_difference", "automatic", "dolby_vision_difference.png", "image/png", 1800, 800, false, true},
      {"automatic_grade_difference", "automatic", "automatic_grade_difference.png", "image/png", 1800, 800, false,
       true},
      {"hdr10plus_scene_sheet", "automatic", "hdr10plus_scene_sheet.png", "image/png", 1800, 900, false, true},
      {"dolby_vision_scene_sheet", "automatic", "dolby_vision_scene_sheet.png", "image/png", 1800, 900, false, true},
      {"boundary_hdr10plus_scene_sheet", "boundary_sync", "boundary_hdr10plus_scene_sheet.png", "image/png", 1800, 900,
       false, true},
      {"boundary_dolby_vision_scene_sheet", "boundary_sync", "boundary_dolby_vision_scene_sheet.png", "image/png", 1800,
       900, false, true},
  };
  return rows;
}

std::string NativeFormatOf(const std::string& kind) {
  if (kind == "hdr10plus_plot" || kind == "boundary_hdr10plus_scene_sheet") return "hdr10plus";
  if (kind == "dolby_vision_l1_plot" || kind == "boundary_dolby_vision_scene_sheet") return "dolby_vision";
  return "";
}

TEST(HDRArtifactKindTableTest, EveryRowMatchesTheDocumentedTable) {
  const auto table = HDRArtifactKinds();
  ASSERT_EQ(table.size(), DocumentedKinds().size());
  for (size_t i = 0; i < table.size(); ++i) {
    const KindRow& want = DocumentedKinds()[i];
    const HDRArtifactKindInfo& got = table[i];
    SCOPED_TRACE(want.kind);
    const HDRArtifactKind kind(want.kind);
    EXPECT_EQ(got.Kind, kind);
    EXPECT_EQ(DecodedMode(kind).str(), want.mode);
    EXPECT_EQ(HDRArtifactBaseFilename(kind), want.filename);
    HDRTypedArtifact artifact;
    artifact.Kind = kind;
    EXPECT_EQ(artifact.Filename(), want.filename);
    EXPECT_EQ(std::string(got.MIME), want.mime);
    EXPECT_EQ(got.NativeFormat.str(), NativeFormatOf(want.kind));
    EXPECT_EQ(got.OwnSize, want.width < 0);
    if (want.width >= 0) {
      EXPECT_EQ(got.Width, want.width);
      EXPECT_EQ(got.Height, want.height);
    }
    EXPECT_EQ(got.ShownByDefault, want.shown_by_default);
    EXPECT_EQ(got.Selectable, want.selectable);
    // The picture size a kind produces: the table's, except 1200 × 900 for the audio kinds.
    const auto dims = ImageDimensions(kind);
    if (want.kind == "audio_waveform" || want.kind == "audio_spectrogram" || want.kind == "audio_stats") {
      EXPECT_EQ(dims, (std::pair<int64_t, int64_t>{1200, 900}));
    } else {
      EXPECT_EQ(dims, (std::pair<int64_t, int64_t>{want.width, want.height}));
    }
  }
  const HDRArtifactKind unknown("hdr10plus_histogram");
  EXPECT_EQ(FindHDRArtifactKind(unknown), nullptr);
  EXPECT_TRUE(DecodedMode(unknown).empty());
  EXPECT_EQ(ImageDimensions(unknown), (std::pair<int64_t, int64_t>{0, 0}));
  HDRTypedArtifact unknown_artifact;
  unknown_artifact.Kind = unknown;
  EXPECT_EQ(unknown_artifact.Filename(), "hdr-analysis");
}

// One authorised artifact of every kind: the selections must pick exactly the table's rows.
TEST(HDRArtifactKindTableTest, SelectionsFollowTheShownAndSelectableColumns) {
  HDRAnalysisTargetResult target;
  target.Status = StageStatusCompleted;
  HDRFormatResult hdr10plus;
  hdr10plus.Format = HDRNativeHDR10Plus;
  hdr10plus.State = HDRExtractionComplete;
  HDRFormatResult dv = hdr10plus;
  dv.Format = HDRNativeDolbyVision;
  target.Formats = {hdr10plus, dv};
  for (const HDRDecodedMode& mode : HDRDecodedModes) {
    HDRDecodedResult outcome;
    outcome.Mode = mode;
    outcome.State = HDRDecodedComplete;
    outcome.Selected = outcome.Measured = 1;
    target.Decoded.push_back(outcome);
  }
  for (const KindRow& row : DocumentedKinds()) {
    HDRTypedArtifact artifact;
    artifact.ID = PublicResourceID("id-" + row.kind);
    artifact.Kind = HDRArtifactKind(row.kind);
    artifact.Format = HDRNativeFormat(NativeFormatOf(row.kind));
    artifact.MIME = row.mime;
    artifact.Profile = "hdr-analysis-v2";
    target.Artifacts.push_back(artifact);
    for (HDRDecodedResult& outcome : target.Decoded) {
      if (outcome.Mode.str() == row.mode) outcome.Artifacts.push_back(artifact.ID);
    }
  }
  auto kinds = [](const std::vector<HDRTypedArtifact>& list) {
    std::set<std::string> out;
    for (const auto& a : list) out.insert(a.Kind.str());
    return out;
  };
  std::set<std::string> shown, selectable;
  for (const KindRow& row : DocumentedKinds()) {
    if (row.shown_by_default) shown.insert(row.kind);
    if (row.selectable) selectable.insert(row.kind);
  }
  EXPECT_EQ(kinds(target.DescriptionImages()), shown);
  EXPECT_EQ(kinds(target.SelectableImages()), selectable);
  EXPECT_EQ(kinds(target.AudioStatisticsEntries()), std::set<std::string>{"audio_stats"});
}

TEST(HDRArtifactFilenameTest, PerTrackNamesAndMatching) {
  HDRTypedArtifact stats;
  stats.Kind = HDRArtifactAudioStats;
  stats.AudioTrackID = "T";
  const std::string name = stats.Filename();
  EXPECT_EQ(name, "track-" + Sha256Hex("T") + "-audio-stats.txt");
  EXPECT_TRUE(MatchesFilename(HDRArtifactAudioStats, name));
  EXPECT_TRUE(MatchesFilename(HDRArtifactAudioStats, "audio-stats.txt"));

  const std::string hex(64, 'e');
  struct Case {
    HDRArtifactKind kind;
    std::string name;
    bool want;
  };
  const std::vector<Case> cases = {
      {HDRArtifactAudioWaveform, "track-" + hex + "-audio_waveform.png", true},
      {HDRArtifactAudioWaveform, "track-" + std::string(64, 'E') + "-audio_waveform.png", true},
      {HDRArtifactAudioWaveform, "track-" + hex.substr(1) + "-audio_waveform.png", false},
      {HDRArtifactAudioWaveform, "track-" + std::string(63, 'e') + "g-audio_waveform.png", false},
      {HDRArtifactAudioWaveform, "track-" + hex + "-audio_spectrogram.png", false},
      {HDRArtifactAudioWaveform, "trick-" + hex + "-audio_waveform.png", false},
      {HDRArtifactGradePlot, "track-" + hex + "-hdr-grade.png", false},
      {HDRArtifactGradePlot, "hdr-grade.png", true},
      {HDRArtifactGradePlot, "grade_plot.png", false},
      {HDRArtifactChromaticityPlot, "chromaticity_plot.png", true},
      {HDRArtifactStructuralReport, "hdr-analysis.json", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilename(c.kind, c.name), c.want) << c.kind.str() << " " << c.name;
}

HDRFormatResult Format(const HDRNativeFormat& format, const HDRExtractionState& state) {
  HDRFormatResult r;
  r.Format = format;
  r.State = state;
  if (state == HDRExtractionComplete) {
    r.Coverage = HDRCoverageComplete;
    r.Frames = r.Retained = r.Observed = 240;
    r.Scenes = 3;
  } else if (state == HDRExtractionAbsent) {
    r.Coverage = HDRCoverageAbsent;
  } else {
    r.Coverage = HDRCoverageUnknown;
  }
  return r;
}

TEST(HDRFormatResultTest, ValidateRules) {
  struct Case {
    std::string name;
    std::function<void(HDRFormatResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"track id", [](auto& r) { r.TrackID = "18446744073709551615"; }, "<ok>"},
      {"500000 frames", [](auto& r) { r.Frames = 500000; }, "<ok>"},
      {"format with hyphen", [](auto& r) { r.Format = HDRNativeFormat("dolby-vision"); },
       "HDR result format is invalid"},
      {"state", [](auto& r) { r.State = HDRExtractionState("done"); }, "HDR extraction state is invalid"},
      {"coverage", [](auto& r) { r.Coverage = HDRCoverage(); }, "HDR coverage is invalid"},
      {"track id overflow", [](auto& r) { r.TrackID = "18446744073709551616"; }, "HDR track identity is invalid"},
      {"track id sign", [](auto& r) { r.TrackID = "+1"; }, "HDR track identity is invalid"},
      {"track id text", [](auto& r) { r.TrackID = "1a"; }, "HDR track identity is invalid"},
      {"negative count", [](auto& r) { r.Missing = -1; }, "HDR counts exceed bounds"},
      {"count 500001", [](auto& r) { r.L1Samples = 500001; }, "HDR counts exceed bounds"},
      {"complete without frames", [](auto& r) { r.Frames = 0; }, "completed HDR format requires native evidence"},
      {"complete with unknown coverage", [](auto& r) { r.Coverage = HDRCoverageUnknown; },
       "completed HDR format requires native evidence"},
      {"complete with failure",
       [](auto& r) {
         r.Failure = HDRAnalysisFailure{HDRFailureReadFailed, "Reading failed."};
       },
       "completed HDR format requires native evidence"},
      {"absent with retained",
       [](auto& r) {
         r = Format(HDRNativeHDR10Plus, HDRExtractionAbsent);
         r.Retained = 3;
       },
       "HDR absence contradicts native evidence"},
      {"absent with partial coverage",
       [](auto& r) {
         r = Format(HDRNativeHDR10Plus, HDRExtractionAbsent);
         r.Coverage = HDRCoveragePartial;
       },
       "HDR absence contradicts native evidence"},
      {"invalid failure",
       [](auto& r) {
         r = Format(HDRNativeHDR10Plus, HDRExtractionFailed);
         r.Failure = HDRAnalysisFailure{HDRAnalysisFailureCode("oops"), "x"};
       },
       "HDR analysis failure code is invalid"},
      {"129 checks",
       [](auto& r) {
         r.Checks.assign(129, HDRCheckResult{"c", HDRCheckPass, "m"});
       },
       "too many HDR checks"},
      {"check without code",
       [](auto& r) {
         r.Checks = {HDRCheckResult{"", HDRCheckPass, "m"}};
       },
       "HDR check is invalid"},
      {"check state",
       [](auto& r) {
         r.Checks = {HDRCheckResult{"c", HDRCheckState("passed"), "m"}};
       },
       "HDR check is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRFormatResult r = Format(HDRNativeHDR10Plus, HDRExtractionComplete);
    c.mutate(r);
    EXPECT_EQ(ErrorText(r.Validate()), c.want);
  }
}

TEST(HDRFormatResultTest, ResultsAgainstSelection) {
  const std::string contradicts = "HDR outcome contradicts format selection";
  auto make = [](bool req0, const HDRExtractionState& s0, bool req1, const HDRExtractionState& s1) {
    std::vector<HDRFormatResult> v = {Format(HDRNativeHDR10Plus, s0), Format(HDRNativeDolbyVision, s1)};
    v[0].Requested = req0;
    v[1].Requested = req1;
    return v;
  };
  struct Case {
    std::string name;
    std::string selection;
    std::vector<HDRFormatResult> results;
    std::string want;
  };
  const auto C = HDRExtractionComplete;
  const auto A = HDRExtractionAbsent;
  const auto N = HDRExtractionNotAnalyzed;
  const std::vector<Case> cases = {
      {"auto analysed, not requested", "auto", make(false, C, false, A), "<ok>"},
      {"empty means auto", "", make(false, C, false, A), "<ok>"},
      {"auto marks requested", "auto", make(true, C, false, A), contradicts},
      {"auto with not analysed", "auto", make(false, C, false, N), contradicts},
      {"both requested", "both", make(true, C, true, A), "<ok>"},
      {"both not requested", "both", make(false, C, true, A), contradicts},
      {"hdr10plus only", "hdr10plus", make(true, C, false, N), "<ok>"},
      {"hdr10plus with dolby vision analysed", "hdr10plus", make(true, C, false, A), contradicts},
      {"hdr10plus with dolby vision requested", "hdr10plus", make(true, C, true, N), contradicts},
      {"dolby-vision only", "dolby-vision", make(false, N, true, C), "<ok>"},
      {"underscore selection", "dolby_vision", make(false, N, true, C), "HDR format selection is invalid"},
      {"reversed order",
       "auto",
       {Format(HDRNativeDolbyVision, C), Format(HDRNativeHDR10Plus, A)},
       "HDR format outcomes must use deterministic order"},
      {"one outcome", "auto", {Format(HDRNativeHDR10Plus, C)}, "HDR format outcomes must use deterministic order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorText(ValidateResults(HDRAnalysisFormats(c.selection), c.results)), c.want);
  }
}

TEST(HDRTargetStatusTest, NativeStatus) {
  auto target = [](HDRFormatResult a, HDRFormatResult b) {
    HDRAnalysisTargetResult t;
    t.Formats = {a, b};
    return t;
  };
  HDRFormatResult complete = Format(HDRNativeHDR10Plus, HDRExtractionComplete);
  HDRFormatResult absent = Format(HDRNativeDolbyVision, HDRExtractionAbsent);
  HDRFormatResult advertised_absent = absent;
  advertised_absent.Advertised = true;
  HDRFormatResult unsupported_check = complete;
  unsupported_check.Checks = {HDRCheckResult{"l1", HDRCheckUnsupported, "m"}};
  HDRFormatResult render_canceled = complete;
  render_canceled.Checks = {HDRCheckResult{"render_canceled", HDRCheckNotRun, "m"}};
  HDRFormatResult interrupted = Format(HDRNativeDolbyVision, HDRExtractionInterrupted);
  HDRFormatResult failed = Format(HDRNativeDolbyVision, HDRExtractionFailed);

  EXPECT_EQ(target(complete, absent).NativeStatus(), StageStatusCompleted);
  EXPECT_EQ(target(complete, advertised_absent).NativeStatus(), StageStatusPartial);
  EXPECT_EQ(target(complete, failed).NativeStatus(), StageStatusPartial);
  EXPECT_EQ(target(unsupported_check, absent).NativeStatus(), StageStatusPartial);
  EXPECT_EQ(target(render_canceled, interrupted).NativeStatus(), StageStatusCanceled);
  EXPECT_EQ(target(complete, interrupted).NativeStatus(), StageStatusInterrupted);
  EXPECT_EQ(target(Format(HDRNativeHDR10Plus, HDRExtractionAbsent), absent).NativeStatus(), StageStatusFailed);
  EXPECT_EQ(HDRAnalysisTargetResult{}.NativeStatus(), StageStatusFailed);
}

HDRDecodedResult Outcome(const HDRDecodedMode& mode, const HDRDecodedState& state, int64_t measured = 1) {
  HDRDecodedResult r;
  r.Mode = mode;
  r.State = state;
  r.Profile = "p";
  r.Selected = std::max<int64_t>(measured, 1);
  r.Measured = measured;
  return r;
}

TEST(HDRTargetStatusTest, AnalysisStatusCombinesDecodedOutcomes) {
  HDRAnalysisTargetResult completed;
  completed.Formats = {Format(HDRNativeHDR10Plus, HDRExtractionComplete),
                       Format(HDRNativeDolbyVision, HDRExtractionAbsent)};
  HDRAnalysisTargetResult failed;
  failed.Formats = {Format(HDRNativeHDR10Plus, HDRExtractionAbsent), Format(HDRNativeDolbyVision, HDRExtractionAbsent)};

  auto v3 = [](HDRDecodedResult r, const HDRCoverage& coverage) {
    r.Coverage = coverage;
    return r;
  };
  HDRDecodedResult no_audio = Outcome(HDRDecodedAudio, HDRDecodedNotRun, 0);
  no_audio.Reason = "no_audio";
  HDRDecodedResult render_missing = Outcome(HDRDecodedGrade, HDRDecodedComplete);
  render_missing.Reason = "render_unavailable";

  struct Case {
    std::string name;
    const HDRAnalysisTargetResult* base;
    std::vector<HDRDecodedResult> decoded;
    StageStatus want;
  };
  const std::vector<Case> cases = {
      {"no outcomes", &completed, {}, StageStatusCompleted},
      {"skipped empty audio", &completed, {no_audio}, StageStatusCompleted},
      {"v2 complete", &completed, {Outcome(HDRDecodedGrade, HDRDecodedComplete)}, StageStatusCompleted},
      {"v2 inconclusive degrades", &completed, {Outcome(HDRDecodedGrade, HDRDecodedInconclusive)}, StageStatusPartial},
      {"v2 render reason degrades", &completed, {render_missing}, StageStatusPartial},
      {"v3 partial coverage degrades",
       &completed,
       {v3(Outcome(HDRDecodedGrade, HDRDecodedInconclusive), HDRCoveragePartial)},
       StageStatusPartial},
      {"v3 complete coverage keeps",
       &completed,
       {v3(Outcome(HDRDecodedGrade, HDRDecodedInconclusive), HDRCoverageComplete)},
       StageStatusCompleted},
      {"v3 interrupted wins over what follows",
       &completed,
       {v3(Outcome(HDRDecodedAudio, HDRDecodedInterrupted, 0), HDRCoverageUnknown),
        v3(Outcome(HDRDecodedGrade, HDRDecodedCanceled, 0), HDRCoverageUnknown)},
       StageStatusInterrupted},
      {"v2 canceled", &completed, {Outcome(HDRDecodedGrade, HDRDecodedCanceled, 0)}, StageStatusCanceled},
      {"failed natives rescued by v2 complete",
       &failed,
       {Outcome(HDRDecodedGrade, HDRDecodedComplete)},
       StageStatusPartial},
      {"failed natives not rescued by v2 inconclusive picture",
       &failed,
       {Outcome(HDRDecodedGrade, HDRDecodedInconclusive)},
       StageStatusFailed},
      {"failed natives rescued by v2 measured inconclusive audio",
       &failed,
       {Outcome(HDRDecodedAudio, HDRDecodedInconclusive)},
       StageStatusPartial},
      {"failed natives rescued by v3 measured work",
       &failed,
       {v3(Outcome(HDRDecodedGrade, HDRDecodedFailed), HDRCoveragePartial)},
       StageStatusPartial},
      {"failed natives stay failed with v3 nothing measured",
       &failed,
       {v3(Outcome(HDRDecodedGrade, HDRDecodedFailed, 0), HDRCoveragePartial)},
       StageStatusFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisTargetResult t = *c.base;
    t.Decoded = c.decoded;
    EXPECT_EQ(t.AnalysisStatus(), c.want);
  }
}

HDRTypedArtifact Artifact(const HDRArtifactKind& kind, std::string id) {
  HDRTypedArtifact a;
  a.ID = PublicResourceID(std::move(id));
  a.Kind = kind;
  a.Profile = "hdr-analysis-v2";
  a.MIME = "image/png";
  const auto dims = ImageDimensions(kind);
  a.Width = dims.first;
  a.Height = dims.second;
  if (kind == HDRArtifactHDR10PlusPlot) a.Format = HDRNativeHDR10Plus;
  if (kind == HDRArtifactDolbyVisionL1Plot) a.Format = HDRNativeDolbyVision;
  if (kind == HDRArtifactAudioStats) {
    a.MIME = "text/plain";
    a.Width = a.Height = 0;
  }
  return a;
}

std::vector<HDRFormatResult> Formats() {
  return {Format(HDRNativeHDR10Plus, HDRExtractionComplete), Format(HDRNativeDolbyVision, HDRExtractionAbsent)};
}

TEST(HDRTypedArtifactTest, NativeRules) {
  struct Case {
    std::string name;
    HDRTypedArtifact artifact;
    std::function<void(HDRTypedArtifact&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"hdr10plus plot", Artifact(HDRArtifactHDR10PlusPlot, "p"), [](auto&) {}, "<ok>"},
      {"grade plot", Artifact(HDRArtifactGradePlot, "g"), [](auto&) {}, "<ok>"},
      {"audio stats", Artifact(HDRArtifactAudioStats, "s"), [](auto&) {}, "<ok>"},
      {"audio waveform of own size", Artifact(HDRArtifactAudioWaveform, "w"),
       [](auto& a) {
         a.Width = 8192;
         a.Height = 1;
       },
       "<ok>"},
      {"structural report", Artifact(HDRArtifactStructuralReport, "r"), [](auto& a) { a.MIME = "application/json"; },
       "<ok>"},
      {"audio track id", Artifact(HDRArtifactAudioWaveform, "w"), [](auto& a) { a.AudioTrackID = "t"; },
       "legacy HDR artifact contains v3 authority"},
      {"render fingerprint", Artifact(HDRArtifactGradePlot, "g"), [](auto& a) { a.RenderFingerprint = kFingerprintA; },
       "legacy HDR artifact contains v3 authority"},
      {"boundary sheet in v2", Artifact(HDRArtifactBoundaryHDR10PlusSceneSheet, "b"), [](auto&) {},
       "legacy HDR artifact contains v3 authority"},
      {"no id", Artifact(HDRArtifactGradePlot, ""), [](auto&) {}, "HDR artifact identity is invalid"},
      {"v1 profile", Artifact(HDRArtifactGradePlot, "g"), [](auto& a) { a.Profile = "hdr-analysis-v1"; },
       "HDR artifact identity is invalid"},
      {"report with size", Artifact(HDRArtifactStructuralReport, "r"),
       [](auto& a) {
         a.MIME = "application/json";
         a.Width = 1;
       },
       "HDR report artifact is invalid"},
      {"stats as png", Artifact(HDRArtifactAudioStats, "s"), [](auto& a) { a.MIME = "image/png"; },
       "audio statistics artifact is invalid"},
      {"waveform 8193 wide", Artifact(HDRArtifactAudioWaveform, "w"), [](auto& a) { a.Width = 8193; },
       "audio image properties are invalid"},
      {"spectrogram with format", Artifact(HDRArtifactAudioSpectrogram, "s"),
       [](auto& a) { a.Format = HDRNativeHDR10Plus; }, "audio image properties are invalid"},
      {"grade 1200x901", Artifact(HDRArtifactGradePlot, "g"), [](auto& a) { a.Height = 901; },
       "decoded HDR image properties are invalid"},
      {"chromaticity with format", Artifact(HDRArtifactChromaticityPlot, "c"),
       [](auto& a) { a.Format = HDRNativeDolbyVision; }, "decoded HDR image properties are invalid"},
      {"unknown kind", Artifact(HDRArtifactKind("histogram"), "h"), [](auto&) {}, "HDR artifact kind is invalid"},
      {"plot with wrong format", Artifact(HDRArtifactHDR10PlusPlot, "p"),
       [](auto& a) { a.Format = HDRNativeDolbyVision; }, "HDR image properties are invalid"},
      {"plot wrong size", Artifact(HDRArtifactHDR10PlusPlot, "p"), [](auto& a) { a.Width = 2999; },
       "HDR image properties are invalid"},
      {"dolby vision plot without completed format", Artifact(HDRArtifactDolbyVisionL1Plot, "d"), [](auto&) {},
       "HDR image has no completed format authority"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRTypedArtifact a = c.artifact;
    c.mutate(a);
    EXPECT_EQ(ErrorText(a.Validate(Formats())), c.want);
  }
  // A completed format outcome that fails its own validation does not authorise a plot.
  std::vector<HDRFormatResult> broken = Formats();
  broken[0].Frames = 0;
  EXPECT_EQ(ErrorText(Artifact(HDRArtifactHDR10PlusPlot, "p").Validate(broken)),
            "HDR image has no completed format authority");
}

HDRTypedArtifact V3(HDRTypedArtifact a) {
  a.Profile = "hdr-analysis-v3";
  a.MeasurementFingerprint = kFingerprintA;
  a.RenderFingerprint = kFingerprintB;
  return a;
}

TEST(HDRTypedArtifactTest, V3Rules) {
  HDRTypedArtifact boundary = V3(Artifact(HDRArtifactBoundaryHDR10PlusSceneSheet, "b"));
  boundary.Format = HDRNativeHDR10Plus;
  HDRTypedArtifact waveform = V3(Artifact(HDRArtifactAudioWaveform, "w"));
  waveform.AudioTrackID = "track-1";
  waveform.Width = 1200;
  waveform.Height = 900;
  struct Case {
    std::string name;
    HDRTypedArtifact artifact;
    std::function<void(HDRTypedArtifact&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"boundary sheet", boundary, [](auto&) {}, "<ok>"},
      {"audio waveform", waveform, [](auto&) {}, "<ok>"},
      {"grade plot", V3(Artifact(HDRArtifactGradePlot, "g")), [](auto&) {}, "<ok>"},
      {"short fingerprint", boundary, [](auto& a) { a.RenderFingerprint.pop_back(); },
       "v3 artifact lacks measurement or rendering identity"},
      {"missing id", boundary, [](auto& a) { a.ID = PublicResourceID(); },
       "v3 artifact lacks measurement or rendering identity"},
      {"non-hex fingerprint", boundary, [](auto& a) { a.MeasurementFingerprint[0] = 'z'; },
       "v3 artifact fingerprint is not a SHA-256 digest"},
      {"audio without track", waveform, [](auto& a) { a.AudioTrackID = "  "; }, "audio artifact lacks track identity"},
      {"audio long track", waveform, [](auto& a) { a.AudioTrackID = std::string(129, 't'); },
       "audio artifact lacks track identity"},
      {"picture with track", V3(Artifact(HDRArtifactGradePlot, "g")), [](auto& a) { a.AudioTrackID = "t"; },
       "non-audio artifact contains track identity"},
      {"v2 rules apply to the rest", V3(Artifact(HDRArtifactGradePlot, "g")), [](auto& a) { a.Width = 1; },
       "decoded HDR image properties are invalid"},
      {"boundary wrong format", boundary, [](auto& a) { a.Format = HDRNativeDolbyVision; }, "invalid boundary sheet"},
      {"boundary wrong size", boundary, [](auto& a) { a.Height = 720; }, "invalid boundary sheet"},
      {"boundary without completed native", boundary,
       [](auto& a) {
         a.Kind = HDRArtifactBoundaryDolbyVisionSceneSheet;
         a.Format = HDRNativeDolbyVision;
       },
       "boundary sheet lacks matching native format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRTypedArtifact a = c.artifact;
    c.mutate(a);
    EXPECT_EQ(ErrorText(a.Validate(Formats())), c.want);
  }
}

HDRAnalysisTargetResult NativeTarget() {
  HDRAnalysisTargetResult t;
  t.TargetID = "hdr_0c6c0bf15890ced800c3e7acc299e06e";
  t.Label = "Video 1";
  t.Status = StageStatusCompleted;
  t.Formats = Formats();
  HDRDecodedResult grade = Outcome(HDRDecodedGrade, HDRDecodedComplete);
  grade.Artifacts = {PublicResourceID("grade")};
  t.Decoded = {grade};
  t.Artifacts = {Artifact(HDRArtifactHDR10PlusPlot, "plot"), Artifact(HDRArtifactGradePlot, "grade")};
  return t;
}

TEST(HDRTargetValidateNativeTest, Rules) {
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisTargetResult&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"inconclusive outcome still authorises",
       [](auto& t) {
         t.Decoded[0].State = HDRDecodedInconclusive;
         t.Status = StageStatusPartial;
       },
       "<ok>"},
      {"legacy frames", [](auto& t) { t.Frames = 1; }, "v2 HDR target contains legacy authoritative fields"},
      {"legacy plot",
       [](auto& t) {
         t.Artifact = HDRAnalysisArtifact{PublicResourceID("x"), 3000, 1200};
       },
       "v2 HDR target contains legacy authoritative fields"},
      {"formats reversed", [](auto& t) { std::swap(t.Formats[0], t.Formats[1]); },
       "HDR format outcomes must use deterministic order"},
      {"format invalid", [](auto& t) { t.Formats[1].Retained = 3; }, "HDR absence contradicts native evidence"},
      {"status disagrees", [](auto& t) { t.Status = StageStatusPartial; },
       "HDR target aggregate disagrees with formats"},
      {"25 artifacts", [](auto& t) { t.Artifacts.resize(25, Artifact(HDRArtifactGradePlot, "x")); },
       "too many native HDR artifacts"},
      {"7 decoded outcomes", [](auto& t) { t.Decoded.resize(7, t.Decoded[0]); }, "too many native HDR artifacts"},
      {"two artifacts of one kind", [](auto& t) { t.Artifacts[1] = Artifact(HDRArtifactHDR10PlusPlot, "plot-2"); },
       "HDR artifact identity is invalid"},
      {"v3 artifact in a v2 target", [](auto& t) { t.Artifacts[1] = V3(t.Artifacts[1]); },
       "HDR artifact identity is invalid"},
      {"artifact invalid", [](auto& t) { t.Artifacts[1].Height = 901; }, "decoded HDR image properties are invalid"},
      {"unmeasured outcome",
       [](auto& t) {
         t.Decoded[0].State = HDRDecodedInconclusive;
         t.Decoded[0].Measured = 0;
         t.Status = StageStatusPartial;
       },
       "decoded image lacks retained measurement authority"},
      {"outcome of another mode", [](auto& t) { t.Decoded[0].Mode = HDRDecodedColour; },
       "decoded image lacks retained measurement authority"},
      {"outcome does not list the image", [](auto& t) { t.Decoded[0].Artifacts.clear(); },
       "decoded image lacks retained measurement authority"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisTargetResult t = NativeTarget();
    c.mutate(t);
    std::set<PublicResourceID> used;
    EXPECT_EQ(ErrorText(t.validateNative(used)), c.want);
  }
  // The identifier set is shared between the targets of one result.
  std::set<PublicResourceID> used;
  ASSERT_TRUE(NativeTarget().validateNative(used));
  EXPECT_EQ(used, (std::set<PublicResourceID>{PublicResourceID("plot"), PublicResourceID("grade")}));
  EXPECT_EQ(ErrorText(NativeTarget().validateNative(used)), "HDR artifact identity is invalid");
}

TEST(HDRTargetJsonTest, NativeTargetOmitsLegacyMembersAndWritesChecks) {
  HDRAnalysisTargetResult t = NativeTarget();
  t.Decoded.clear();
  t.Artifacts.resize(1);
  const std::string text = *json::Marshal(t);
  EXPECT_NE(text.find(R"("checks":[])"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("artifact":)"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("decoded")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("frames":0,"scenes":0})"), std::string::npos) << text;
  HDRAnalysisTargetResult back;
  ASSERT_TRUE(json::Unmarshal(text, back));
  EXPECT_EQ(back, t);
}

}  // namespace hdr_artifacts_test
}  // namespace strev::api
