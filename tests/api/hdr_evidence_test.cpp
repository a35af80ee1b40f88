#include "api/hdr_evidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "api/hdr_result.h"
#include "api/media_assets.h"
#include "api/media_binding.h"
#include "base/strings.h"
#include "json/codec.h"

namespace strev::api {
namespace hdr_evidence_test {

std::string ErrorText(const Result<void>& r) { return r ? std::string("<ok>") : r.error().message(); }

const std::string kFingerprintA(64, 'a');
const std::string kFingerprintB = std::string(60, '0') + "ABCD";
const std::string kTarget0 = HDRTargetID("/media/film0.mkv", "");
const std::string kTarget1 = HDRTargetID("/media/film1.mkv", "");

TEST(HDRDescriptionIdentityTest, Rules) {
  const std::string incomplete = "exact HDR artifact lacks complete track or rendering authority";
  struct Case {
    std::string name;
    bool audio;
    std::string track, measurement, render;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing", false, "", "", "", "<ok>"},
      {"nothing for audio", true, "", "", "", "<ok>"},
      {"picture with fingerprints", false, "", kFingerprintA, kFingerprintB, "<ok>"},
      {"audio with track and fingerprints", true, "t1", kFingerprintA, kFingerprintB, "<ok>"},
      {"picture with track", false, "t1", kFingerprintA, kFingerprintB, incomplete},
      {"audio without track", true, "", kFingerprintA, kFingerprintB, incomplete},
      {"audio blank track", true, "  ", kFingerprintA, kFingerprintB, incomplete},
      {"audio long track", true, std::string(129, 't'), kFingerprintA, kFingerprintB, incomplete},
      {"only a track", true, "t1", "", "", incomplete},
      {"one fingerprint", false, "", kFingerprintA, "", incomplete},
      {"63 digits", false, "", kFingerprintA.substr(1), kFingerprintB, incomplete},
      {"non-hex", false, "", std::string(64, 'g'), kFingerprintB, "exact HDR artifact fingerprint is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorText(validateHDRDescriptionIdentity(c.audio, c.track, c.measurement, c.render)), c.want);
  }
}

// ---- description image selection ----

HDRFormatResult FormatOutcome(const HDRNativeFormat& format, const HDRExtractionState& state) {
  HDRFormatResult f;
  f.Format = format;
  f.State = state;
  f.Coverage = state == HDRExtractionComplete ? HDRCoverageComplete : HDRCoverageAbsent;
  f.Frames = state == HDRExtractionComplete ? 100 : 0;
  return f;
}

HDRTypedArtifact Typed(const HDRArtifactKind& kind, std::string id, std::string profile = "hdr-analysis-v2") {
  HDRTypedArtifact a;
  a.ID = PublicResourceID(std::move(id));
  a.Kind = kind;
  a.Profile = std::move(profile);
  a.MIME = kind == HDRArtifactAudioStats ? "text/plain" : "image/png";
  std::tie(a.Width, a.Height) = ImageDimensions(kind);
  if (kind == HDRArtifactHDR10PlusPlot) a.Format = HDRNativeHDR10Plus;
  if (kind == HDRArtifactDolbyVisionL1Plot) a.Format = HDRNativeDolbyVision;
  return a;
}

HDRDecodedResult Outcome(const HDRDecodedMode& mode, const HDRDecodedState& state, int64_t measured,
                         std::vector<PublicResourceID> ids) {
  HDRDecodedResult r;
  r.Mode = mode;
  r.State = state;
  r.Selected = std::max<int64_t>(measured, 1);
  r.Measured = measured;
  r.Artifacts = std::move(ids);
  return r;
}

HDRAudioTrackResult AudioTrack(std::string id, int64_t ordinal, std::vector<PublicResourceID> ids) {
  HDRAudioTrackResult t;
  t.TrackID = std::move(id);
  t.Ordinal = ordinal;
  t.State = HDRDecodedComplete;
  t.PCMMeasured = true;
  t.Artifacts = std::move(ids);
  return t;
}

// A v3 target: an HDR10+ plot (complete), a Dolby Vision plot (absent), a grade plot, and the
// audio images and statistics of two tracks listed in ordinal order 2, 1.
HDRAnalysisTargetResult SelectionTarget() {
  HDRAnalysisTargetResult t;
  t.TargetID = kTarget0;
  t.Status = StageStatusCompleted;
  t.Formats = {FormatOutcome(HDRNativeHDR10Plus, HDRExtractionComplete),
               FormatOutcome(HDRNativeDolbyVision, HDRExtractionAbsent)};
  const std::string v3 = "hdr-analysis-v3";
  HDRTypedArtifact wave_b = Typed(HDRArtifactAudioWaveform, "wave-b", v3);
  wave_b.AudioTrackID = "b";
  HDRTypedArtifact wave_a = Typed(HDRArtifactAudioWaveform, "wave-a", v3);
  wave_a.AudioTrackID = "a";
  HDRTypedArtifact stats_b = Typed(HDRArtifactAudioStats, "stats-b", v3);
  stats_b.AudioTrackID = "b";
  HDRTypedArtifact stats_a = Typed(HDRArtifactAudioStats, "stats-a", v3);
  stats_a.AudioTrackID = "a";
  t.Artifacts = {wave_b,
                 Typed(HDRArtifactGradePlot, "grade", v3),
                 Typed(HDRArtifactHDR10PlusPlot, "plot-hdr10plus", v3),
                 Typed(HDRArtifactDolbyVisionL1Plot, "plot-dv", v3),
                 Typed(HDRArtifactStructuralReport, "report", v3),
                 wave_a,
                 stats_b,
                 stats_a};
  HDRDecodedResult audio = Outcome(HDRDecodedAudio, HDRDecodedComplete, 2,
                                   {PublicResourceID("wave-b"), PublicResourceID("wave-a"), PublicResourceID("stats-b"),
                                    PublicResourceID("stats-a")});
  audio.Coverage = HDRCoverageComplete;
  audio.AudioTracks =
      std::vector<HDRAudioTrackResult>{AudioTrack("b", 2, {PublicResourceID("wave-b"), PublicResourceID("stats-b")}),
                                       AudioTrack("a", 1, {PublicResourceID("wave-a"), PublicResourceID("stats-a")})};
  t.Decoded = {Outcome(HDRDecodedGrade, HDRDecodedComplete, 3, {PublicResourceID("grade")}), audio};
  return t;
}

std::vector<std::string> IDs(const std::vector<HDRTypedArtifact>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.ID.str());
  return out;
}

TEST(HDRImageSelectionTest, DefaultSelectableAndStatistics) {
  const HDRAnalysisTargetResult t = SelectionTarget();
  EXPECT_EQ(IDs(t.DescriptionImages()), (std::vector<std::string>{"plot-hdr10plus", "wave-a", "wave-b"}));
  EXPECT_EQ(IDs(t.SelectableImages()), (std::vector<std::string>{"plot-hdr10plus", "wave-a", "wave-b", "grade"}));
  EXPECT_EQ(IDs(t.AudioStatisticsEntries()), (std::vector<std::string>{"stats-a", "stats-b"}));
}

TEST(HDRImageSelectionTest, AuthorisationEdges) {
  struct Case {
    std::string name;
    std::function<void(HDRAnalysisTargetResult&)> mutate;
    std::vector<std::string> selectable;
  };
  const std::vector<Case> cases = {
      {"native plot of a failed format",
       [](auto& t) { t.Formats[0] = FormatOutcome(HDRNativeHDR10Plus, HDRExtractionFailed); },
       {"wave-a", "wave-b", "grade"}},
      {"inconclusive measured audio still shown",
       [](auto& t) { t.Decoded[1].State = HDRDecodedInconclusive; },
       {"plot-hdr10plus", "wave-a", "wave-b", "grade"}},
      {"audio measured nothing", [](auto& t) { t.Decoded[1].Measured = 0; }, {"plot-hdr10plus", "grade"}},
      {"track not PCM-measured",
       [](auto& t) { (*t.Decoded[1].AudioTracks)[1].PCMMeasured = false; },
       {"plot-hdr10plus", "wave-b", "grade"}},
      {"failed track",
       [](auto& t) { (*t.Decoded[1].AudioTracks)[0].State = HDRDecodedFailed; },
       {"plot-hdr10plus", "wave-a", "grade"}},
      {"grade failed", [](auto& t) { t.Decoded[0].State = HDRDecodedFailed; }, {"plot-hdr10plus", "wave-a", "wave-b"}},
      {"grade not listed", [](auto& t) { t.Decoded[0].Artifacts.clear(); }, {"plot-hdr10plus", "wave-a", "wave-b"}},
      {"image with another MIME",
       [](auto& t) { t.Artifacts[1].MIME = "image/jpeg"; },
       {"plot-hdr10plus", "wave-a", "wave-b"}},
      {"v2 audio image needs no track result",
       [](auto& t) {
         t.Artifacts[0].Profile = "hdr-analysis-v2";
         t.Decoded[1].AudioTracks.reset();
       },
       {"wave-b", "plot-hdr10plus", "grade"}},  // no track result: ordinal 0, original order kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDRAnalysisTargetResult t = SelectionTarget();
    c.mutate(t);
    EXPECT_EQ(IDs(t.SelectableImages()), c.selectable);
  }
}

TEST(HDRImageSelectionTest, LegacyTargetSynthesisesItsPlot) {
  HDRAnalysisTargetResult t;
  t.Status = StageStatusCompleted;
  t.Artifact = HDRAnalysisArtifact{PublicResourceID("legacy"), 3000, 1200};
  const auto images = t.DescriptionImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].ID, PublicResourceID("legacy"));
  EXPECT_EQ(images[0].Kind, HDRArtifactHDR10PlusPlot);
  EXPECT_EQ(images[0].Format, HDRNativeHDR10Plus);
  EXPECT_EQ(images[0].MIME, "image/png");
  EXPECT_EQ(images[0].Profile, "hdr-analysis-v1");
  EXPECT_EQ(images[0].Width, 3000);
  EXPECT_EQ(t.SelectableImages(), images);
  t.Status = StageStatusFailed;
  EXPECT_TRUE(t.DescriptionImages().empty());
}

TEST(HDRImageSelectionTest, ResultCanIncludeImages) {
  HDRAnalysisResult r;
  r.ProfileVersion = "hdr-analysis-v3";
  r.Status = StageStatusPartial;
  r.Targets = {SelectionTarget()};
  EXPECT_TRUE(r.CanIncludeImages());
  EXPECT_TRUE(r.CanIncludeDefaultImages());
  r.Status = StageStatusFailed;
  EXPECT_FALSE(r.CanIncludeImages());
  EXPECT_FALSE(r.CanIncludeDefaultImages());

  // Only a selectable (non-default) image: images may be included, but none by default.
  r.Status = StageStatusCompleted;
  HDRAnalysisTargetResult grade_only = SelectionTarget();
  grade_only.Formats[0] = FormatOutcome(HDRNativeHDR10Plus, HDRExtractionAbsent);
  grade_only.Decoded.pop_back();
  r.Targets = {grade_only};
  EXPECT_TRUE(r.CanIncludeImages());
  EXPECT_FALSE(r.CanIncludeDefaultImages());
  // Audio statistics alone count for both.
  HDRAnalysisTargetResult stats_only = SelectionTarget();
  stats_only.Formats[0] = FormatOutcome(HDRNativeHDR10Plus, HDRExtractionAbsent);
  stats_only.Decoded[0].Artifacts.clear();
  for (auto& a : stats_only.Artifacts) {
    if (a.Kind == HDRArtifactAudioWaveform) a.MIME = "image/webp";
  }
  r.Targets = {stats_only};
  EXPECT_TRUE(r.CanIncludeImages());
  EXPECT_TRUE(r.CanIncludeDefaultImages());
  r.Targets.clear();
  EXPECT_FALSE(r.CanIncludeImages());

  HDRAnalysisResult legacy;
  legacy.ProfileVersion = "hdr-analysis-v1";
  legacy.Status = StageStatusCompleted;
  EXPECT_TRUE(legacy.CanIncludeImages());
  EXPECT_TRUE(legacy.CanIncludeDefaultImages());
  legacy.Status = StageStatusPartial;
  EXPECT_FALSE(legacy.CanIncludeImages());
  EXPECT_FALSE(legacy.CanIncludeDefaultImages());
}

TEST(HDRArtifactGenerationTest, StricterThanSelection) {
  HDRAnalysisTargetResult t = SelectionTarget();
  const HDRTypedArtifact grade = t.Artifacts[1];
  EXPECT_TRUE(t.ArtifactGenerationComplete(grade));
  t.Decoded[0].State = HDRDecodedInconclusive;
  EXPECT_TRUE(t.successfulDecodedArtifact(grade));
  EXPECT_FALSE(t.ArtifactGenerationComplete(grade));

  t = SelectionTarget();
  EXPECT_TRUE(t.ArtifactGenerationComplete(t.Artifacts[2]));   // HDR10+ plot, format complete
  EXPECT_FALSE(t.ArtifactGenerationComplete(t.Artifacts[3]));  // Dolby Vision plot, format absent
  EXPECT_TRUE(t.ArtifactGenerationComplete(t.Artifacts[0]));
  HDRTypedArtifact changed = t.Artifacts[0];
  changed.Width += 1;  // not equal to any artifact of the target
  EXPECT_FALSE(t.ArtifactGenerationComplete(changed));
  (*t.Decoded[1].AudioTracks)[0].State = HDRDecodedInconclusive;
  EXPECT_FALSE(t.ArtifactGenerationComplete(t.Artifacts[0]));  // wave-b's track is only inconclusive
  EXPECT_TRUE(t.ArtifactGenerationComplete(t.Artifacts[5]));   // wave-a's track is complete

  HDRAnalysisTargetResult legacy;
  legacy.Status = StageStatusCompleted;
  legacy.Artifact = HDRAnalysisArtifact{PublicResourceID("legacy"), 3000, 1200};
  HDRTypedArtifact plot;
  plot.ID = PublicResourceID("legacy");
  plot.Kind = HDRArtifactHDR10PlusPlot;
  EXPECT_TRUE(legacy.ArtifactGenerationComplete(plot));
  plot.Kind = HDRArtifactDolbyVisionL1Plot;
  EXPECT_FALSE(legacy.ArtifactGenerationComplete(plot));
  plot.Kind = HDRArtifactHDR10PlusPlot;
  legacy.Status = StageStatusFailed;
  EXPECT_FALSE(legacy.ArtifactGenerationComplete(plot));
}

// ---- HDR part of exact media ----

ScreenshotImage HDRImage(std::string path, int64_t width, int64_t height) {
  ScreenshotImage image;
  image.Path = std::move(path);
  image.Purpose = ScreenshotPurposeHDRAnalysis;
  image.Width = width;
  image.Height = height;
  return image;
}

HDRDescriptionPlot NativePlot() {
  HDRDescriptionPlot p;
  p.GenerationComplete = true;
  p.ArtifactID = PublicResourceID("plot-hdr10plus");
  p.Kind = HDRArtifactHDR10PlusPlot;
  p.Format = HDRNativeHDR10Plus;
  p.TargetID = kTarget0;
  p.Label = "HDR10+";
  p.Image = HDRImage("/work/hdr/plot.png", 3000, 1200);
  return p;
}

HDRDescriptionPlot AudioPlot() {
  HDRDescriptionPlot p;
  p.AudioTrackID = "a";
  p.MeasurementFingerprint = kFingerprintA;
  p.RenderFingerprint = kFingerprintB;
  p.ArtifactID = PublicResourceID("wave-a");
  p.Kind = HDRArtifactAudioWaveform;
  p.TargetID = kTarget0;
  p.Image = HDRImage("/work/hdr/wave-a.png", 1600, 400);
  return p;
}

UploadedImageLink Upload(std::string path, std::string host, std::string scope, std::string raw) {
  UploadedImageLink link;
  link.ImagePath = std::move(path);
  link.Purpose = ScreenshotPurposeHDRAnalysis;
  link.Host = std::move(host);
  link.UsageScope = std::move(scope);
  link.RawURL = std::move(raw);
  link.ImgURL = "https://img.example/fallback.png";
  return link;
}

ExactMediaAssets HDRAssets() {
  ExactMediaAssets a;
  a.HDRAnalysis = HDRAnalysisRef{HDRAnalysisResultID("hdr_result_1"), 2};
  a.HDRPlots = std::vector<HDRDescriptionPlot>{NativePlot(), AudioPlot()};
  HDRDescriptionStats stats;
  stats.AudioTrackID = "a";
  stats.MeasurementFingerprint = kFingerprintA;
  stats.RenderFingerprint = kFingerprintB;
  stats.ArtifactID = PublicResourceID("stats-a");
  stats.TargetID = kTarget0;
  stats.Text = "peak -0.5 dBFS";
  a.HDRStats = std::vector<HDRDescriptionStats>{stats};
  a.HDRUploads = std::vector<UploadedImageLink>{
      Upload("/work/hdr/plot.png", "ptpimg", "global", "https://ptpimg.example/global.png"),
      Upload(" /work/hdr/plot.png ", "PTPImg", "tracker:BHD", "https://ptpimg.example/bhd.png")};
  a.HDRUploadHosts = std::map<std::string, std::string>{{"BHD", " ptpimg "}, {"PTP", "ptpimg"}};
  return a;
}

TEST(HDRExactAssetsTest, Rules) {
  const std::string format_rule = "exact HDR image format or identity is invalid";
  const std::string plot_rule = "exact HDR plot has invalid target, purpose, path or dimensions";
  const std::string stats_rule = "exact HDR audio statistics have invalid identity or text";
  struct Case {
    std::string name;
    std::function<void(ExactMediaAssets&)> mutate;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "<ok>"},
      {"no HDR content at all", [](auto& a) { a = ExactMediaAssets{}; }, "<ok>"},
      {"one host mapping without analysis",
       [](auto& a) {
         a = ExactMediaAssets{};
         a.HDRUploadHosts = std::map<std::string, std::string>{{"BHD", "ptpimg"}};
       },
       "exact HDR assets require analysis authority"},
      {"empty lists without analysis",
       [](auto& a) {
         a = ExactMediaAssets{};
         a.HDRPlots = std::vector<HDRDescriptionPlot>{};
         a.HDRUploadHosts = std::map<std::string, std::string>{};
       },
       "<ok>"},
      {"analysis revision zero", [](auto& a) { a.HDRAnalysis->Revision = 0; },
       "exact HDR analysis reference is invalid"},
      {"analysis without id", [](auto& a) { a.HDRAnalysis->ID = HDRAnalysisResultID(); },
       "exact HDR analysis reference is invalid"},
      {"legacy plot is an HDR10+ plot",
       [](auto& a) {
         auto& p = (*a.HDRPlots)[0];
         p.ArtifactID = PublicResourceID();
         p.Kind = HDRArtifactKind();
         p.Format = HDRNativeFormat();
       },
       "<ok>"},
      {"legacy plot of the wrong size",
       [](auto& a) {
         auto& p = (*a.HDRPlots)[0];
         p.ArtifactID = PublicResourceID();
         p.Kind = HDRArtifactKind();
         p.Format = HDRNativeFormat();
         p.Image.Width = 1920;
       },
       plot_rule},
      {"legacy plot with a kind", [](auto& a) { (*a.HDRPlots)[0].ArtifactID = PublicResourceID(); },
       "exact HDR image identity is incomplete"},
      {"hdr10plus plot with dolby vision format", [](auto& a) { (*a.HDRPlots)[0].Format = HDRNativeDolbyVision; },
       format_rule},
      {"grade plot with a format",
       [](auto& a) {
         auto& p = (*a.HDRPlots)[0];
         p.Kind = HDRArtifactGradePlot;
         p.Image.Width = 1200;
         p.Image.Height = 900;
       },
       format_rule},
      {"grade plot without format",
       [](auto& a) {
         auto& p = (*a.HDRPlots)[0];
         p.Kind = HDRArtifactGradePlot;
         p.Format = HDRNativeFormat();
         p.Image.Width = 1200;
         p.Image.Height = 900;
       },
       "<ok>"},
      {"structural report is not an image",
       [](auto& a) {
         auto& p = (*a.HDRPlots)[0];
         p.Kind = HDRArtifactStructuralReport;
         p.Format = HDRNativeFormat();
       },
       format_rule},
      {"artifact id used twice", [](auto& a) { (*a.HDRPlots)[1].ArtifactID = (*a.HDRPlots)[0].ArtifactID; },
       format_rule},
      {"non-audio plot with a track",
       [](auto& a) {
         auto& p = (*a.HDRPlots)[0];
         p.AudioTrackID = "a";
         p.MeasurementFingerprint = kFingerprintA;
         p.RenderFingerprint = kFingerprintB;
       },
       "exact HDR artifact lacks complete track or rendering authority"},
      {"audio image too wide", [](auto& a) { (*a.HDRPlots)[1].Image.Width = 8193; },
       "exact audio image dimensions are invalid"},
      {"audio image without height", [](auto& a) { (*a.HDRPlots)[1].Image.Height = 0; },
       "exact audio image dimensions are invalid"},
      {"upper-case target",
       [](auto& a) { (*a.HDRPlots)[0].TargetID = "hdr_" + ToUpper((*a.HDRPlots)[0].TargetID.substr(4)); }, plot_rule},
      {"two plots of one target, kind, format and track",
       [](auto& a) {
         HDRDescriptionPlot twin = NativePlot();
         twin.ArtifactID = PublicResourceID("plot-hdr10plus-2");
         twin.Image.Path = "/work/hdr/plot-2.png";
         a.HDRPlots->push_back(twin);
       },
       plot_rule},
      {"same kind on another target",
       [](auto& a) {
         HDRDescriptionPlot other = NativePlot();
         other.ArtifactID = PublicResourceID("plot-hdr10plus-2");
         other.TargetID = kTarget1;
         other.Image.Path = "/work/hdr/plot-2.png";
         a.HDRPlots->push_back(other);
       },
       "<ok>"},
      {"plot with screenshot purpose", [](auto& a) { (*a.HDRPlots)[0].Image.Purpose = ScreenshotPurposeFinal; },
       plot_rule},
      {"plot without path", [](auto& a) { (*a.HDRPlots)[0].Image.Path = " "; }, plot_rule},
      {"plot wrong size", [](auto& a) { (*a.HDRPlots)[0].Image.Height = 1080; }, plot_rule},
      {"statistics without fingerprints",
       [](auto& a) {
         auto& s = (*a.HDRStats)[0];
         s.AudioTrackID = s.MeasurementFingerprint = s.RenderFingerprint = "";
       },
       "<ok>"},
      {"statistics missing track", [](auto& a) { (*a.HDRStats)[0].AudioTrackID = ""; },
       "exact HDR artifact lacks complete track or rendering authority"},
      {"statistics reuse a plot artifact", [](auto& a) { (*a.HDRStats)[0].ArtifactID = PublicResourceID("wave-a"); },
       stats_rule},
      {"statistics without artifact", [](auto& a) { (*a.HDRStats)[0].ArtifactID = PublicResourceID(); }, stats_rule},
      {"statistics of 65,536 bytes", [](auto& a) { (*a.HDRStats)[0].Text = std::string(65536, 's'); }, "<ok>"},
      {"statistics of 65,537 bytes", [](auto& a) { (*a.HDRStats)[0].Text = std::string(65537, 's'); }, stats_rule},
      {"statistics blank", [](auto& a) { (*a.HDRStats)[0].Text = "\n"; }, stats_rule},
      {"two statistics of one track",
       [](auto& a) {
         HDRDescriptionStats twin = (*a.HDRStats)[0];
         twin.ArtifactID = PublicResourceID("stats-a-2");
         a.HDRStats->push_back(twin);
       },
       stats_rule},
      {"upload with another purpose", [](auto& a) { (*a.HDRUploads)[0].Purpose = ScreenshotPurposeFinal; },
       "exact HDR upload has invalid purpose"},
      {"host mapping with blank host", [](auto& a) { (*a.HDRUploadHosts)["BHD"] = " "; },
       "exact HDR upload host mapping is invalid"},
      {"host mapping with blank tracker", [](auto& a) { (*a.HDRUploadHosts)[""] = "ptpimg"; },
       "exact HDR upload host mapping is invalid"},
      {"upload of an unknown image", [](auto& a) { (*a.HDRUploads)[0].ImagePath = "/work/hdr/other.png"; },
       "exact media HDR analysis upload does not match its source channel"},
      {"upload without path", [](auto& a) { (*a.HDRUploads)[0].ImagePath = ""; },
       "exact media HDR analysis upload path is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactMediaAssets a = HDRAssets();
    c.mutate(a);
    EXPECT_EQ(ErrorText(a.validateHDRAssets()), c.want);
    EXPECT_EQ(ErrorText(a.Validate()), c.want);
  }
}

TEST(HDRArtifactEvidenceTest, DerivedPerTrackerWithScopedURLs) {
  const ExactMediaAssets assets = HDRAssets();
  // BHD has a tracker-scoped copy of the plot; the audio image has no upload.
  auto bhd = validationHDRArtifacts(assets, "BHD");
  ASSERT_EQ(bhd.size(), 2u);
  EXPECT_EQ(bhd[0].Analysis, (HDRAnalysisRef{HDRAnalysisResultID("hdr_result_1"), 2}));
  EXPECT_EQ(bhd[0].ArtifactID, PublicResourceID("plot-hdr10plus"));
  EXPECT_EQ(bhd[0].Kind, HDRArtifactHDR10PlusPlot);
  EXPECT_EQ(bhd[0].TargetID, kTarget0);
  EXPECT_TRUE(bhd[0].GenerationComplete);
  // The tracker-scoped upload names the image with blanks around its path, so it is not the
  // plot's copy; the global one is.
  EXPECT_EQ(bhd[0].ImageURLs, std::vector<std::string>{"https://ptpimg.example/global.png"});
  EXPECT_EQ(bhd[1].MeasurementFingerprint, kFingerprintA);
  EXPECT_EQ(bhd[1].RenderFingerprint, kFingerprintB);
  EXPECT_TRUE(bhd[1].ImageURLs.empty());

  struct Case {
    std::string name;
    std::function<void(ExactMediaAssets&)> mutate;
    std::string tracker;
    std::vector<std::string> want;  // URLs of the first plot
  };
  const std::vector<Case> cases = {
      {"tracker scope beats global",
       [](auto& a) { (*a.HDRUploads)[1].ImagePath = "/work/hdr/plot.png"; },
       "BHD",
       {"https://ptpimg.example/bhd.png"}},
      {"global for another tracker", [](auto&) {}, "PTP", {"https://ptpimg.example/global.png"}},
      {"blank scope counts as global",
       [](auto& a) { (*a.HDRUploads)[0].UsageScope = "  "; },
       "PTP",
       {"https://ptpimg.example/global.png"}},
      {"tracker without host gets nothing", [](auto&) {}, "HDB", {}},
      {"host must match", [](auto& a) { (*a.HDRUploadHosts)["PTP"] = "imgbox"; }, "PTP", {}},
      {"raw URL blank falls back to image URL",
       [](auto& a) { (*a.HDRUploads)[0].RawURL = " "; },
       "PTP",
       {"https://img.example/fallback.png"}},
      {"both blank then global scope is tried",
       [](auto& a) {
         auto& scoped = (*a.HDRUploads)[1];
         scoped.ImagePath = "/work/hdr/plot.png";
         scoped.RawURL = "";
         scoped.ImgURL = "";
       },
       "BHD",
       {"https://ptpimg.example/global.png"}},
      {"first matching upload ends the scope",
       [](auto& a) {
         UploadedImageLink empty = (*a.HDRUploads)[0];
         empty.RawURL = empty.ImgURL = "";
         a.HDRUploads->insert(a.HDRUploads->begin(), empty);
       },
       "PTP",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExactMediaAssets a = HDRAssets();
    c.mutate(a);
    auto evidence = validationHDRArtifacts(a, c.tracker);
    ASSERT_EQ(evidence.size(), 2u);
    EXPECT_EQ(evidence[0].ImageURLs, c.want);
  }

  EXPECT_TRUE(validationHDRArtifacts(std::nullopt, "BHD").empty());
  ExactMediaAssets invalid = HDRAssets();
  (*invalid.HDRStats)[0].Text = "";
  EXPECT_TRUE(validationHDRArtifacts(invalid, "BHD").empty());
  ExactMediaAssets legacy = HDRAssets();
  (*legacy.HDRPlots)[0].ArtifactID = PublicResourceID();
  (*legacy.HDRPlots)[0].Kind = HDRArtifactKind();
  (*legacy.HDRPlots)[0].Format = HDRNativeFormat();
  EXPECT_EQ(validationHDRArtifacts(legacy, "BHD").size(), 1u);  // a legacy plot has no artifact
}

TEST(HDRArtifactEvidenceTest, SameSelectionIgnoresURLs) {
  const auto derived = validationHDRArtifacts(HDRAssets(), "PTP");
  auto stored = derived;
  stored[0].ImageURLs = {"https://elsewhere.example/x.png"};
  EXPECT_TRUE(sameHDRArtifactSelection(derived, stored));
  EXPECT_FALSE(sameHDRArtifactSelection({}, {}));
  EXPECT_FALSE(sameHDRArtifactSelection(derived, {derived[0]}));
  struct Case {
    std::string name;
    std::function<void(HDRArtifactEvidence&)> mutate;
  };
  const std::vector<Case> cases = {
      {"revision", [](auto& e) { e.Analysis.Revision = 3; }},
      {"analysis", [](auto& e) { e.Analysis.ID = HDRAnalysisResultID("other"); }},
      {"artifact", [](auto& e) { e.ArtifactID = PublicResourceID("other"); }},
      {"kind", [](auto& e) { e.Kind = HDRArtifactDolbyVisionL1Plot; }},
      {"target", [](auto& e) { e.TargetID = kTarget1; }},
      {"measurement", [](auto& e) { e.MeasurementFingerprint = ""; }},
      {"render", [](auto& e) { e.RenderFingerprint = kFingerprintA; }},
      {"generation", [](auto& e) { e.GenerationComplete = !e.GenerationComplete; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = derived;
    c.mutate(changed[1]);
    EXPECT_FALSE(sameHDRArtifactSelection(derived, changed));
  }
}

TEST(HDRArtifactEvidenceTest, JsonKeys) {
  HDRArtifactEvidence e;
  e.Analysis = HDRAnalysisRef{HDRAnalysisResultID("r"), 1};
  e.ArtifactID = PublicResourceID("a");
  e.Kind = HDRArtifactGradePlot;
  e.TargetID = kTarget0;
  EXPECT_EQ(*json::Marshal(e), R"({"generationComplete":false,"analysis":{"id":"r","revision":1},"artifactId":"a",)"
                               R"("kind":"grade_plot","targetId":")" +
                                   kTarget0 + R"("})");
}

}  // namespace hdr_evidence_test
}  // namespace strev::api
