// HDR per-target results and typed artifacts: the outcome of one analysis target in the
// native shape (one outcome per native format, decoded outcomes, typed artifacts), the table
// of artifact kinds with their producing modes, file names, media types and sizes, the
// status a target's outcomes imply, and the validation of native targets. The selection of
// description images and whether an artifact counts as generated live in hdr_evidence.h.
//
// Artifact profiles: "hdr-analysis-v1" (the legacy plot, only ever synthesised),
// "hdr-analysis-v2" (a native typed artifact) and "hdr-analysis-v3" (with audio-track and
// rendering identity). JSON keys are camelCase. Every operation is a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/constant.h"
#include "api/failure.h"
#include "api/hdr_decoded.h"
#include "api/hdr_failure.h"
#include "api/hdr_request.h"
#include "api/named_types.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(HDRNativeFormat, HDRNativeHDR10Plus, "hdr10plus");       // SMPTE ST 2094-40
STREV_API_CONSTANT(HDRNativeFormat, HDRNativeDolbyVision, "dolby_vision");  // Dolby Vision RPUs

// The state of one native format within a target.
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionComplete, "complete");
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionAbsent, "absent");
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionUnsupported, "unsupported");
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionFailed, "failed");
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionCanceled, "canceled");
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionInterrupted, "interrupted");
STREV_API_CONSTANT(HDRExtractionState, HDRExtractionNotAnalyzed, "not_analyzed");

// The HDR formats a release's video carries (a media fact; no rule here applies to it).
STREV_API_CONSTANT(HDRFormat, HDRFormatSDR, "sdr");
STREV_API_CONSTANT(HDRFormat, HDRFormatHDR10, "hdr10");
STREV_API_CONSTANT(HDRFormat, HDRFormatHDR10Plus, "hdr10_plus");
STREV_API_CONSTANT(HDRFormat, HDRFormatDolbyVision, "dolby_vision");
STREV_API_CONSTANT(HDRFormat, HDRFormatHLG, "hlg");
STREV_API_CONSTANT(HDRFormat, HDRFormatHDRVivid, "hdr_vivid");
STREV_API_CONSTANT(HDRFormat, HDRFormatPQ10, "pq10");                        // PQ transfer without HDR10 metadata
STREV_API_CONSTANT(HDRFormat, HDRFormatWideColorGamut, "wide_color_gamut");  // BT.2020 without an HDR transfer

STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactHDR10PlusPlot, "hdr10plus_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactDolbyVisionL1Plot, "dolby_vision_l1_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactStructuralReport, "structural_report");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactAudioWaveform, "audio_waveform");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactAudioSpectrogram, "audio_spectrogram");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactAudioStats, "audio_stats");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactGradePlot, "grade_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactColourPlot, "colour_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactSceneContactSheet, "scene_contact_sheet");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactActiveAreaContactSheet, "active_area_contact_sheet");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactAutomaticActiveArea, "automatic_active_area");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactChromaticityPlot, "chromaticity_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactAutomaticColourBias, "automatic_colour_bias");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactHDR10PlusOverlay, "hdr10plus_overlay");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactDolbyVisionOverlay, "dolby_vision_overlay");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactPictureBrightnessPlot, "picture_brightness_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactReferenceBrightnessPlot, "reference_brightness_plot");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactHDR10PlusDifference, "hdr10plus_difference");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactDolbyVisionDifference, "dolby_vision_difference");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactAutomaticGradeDifference, "automatic_grade_difference");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactHDR10PlusSceneSheet, "hdr10plus_scene_sheet");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactDolbyVisionSceneSheet, "dolby_vision_scene_sheet");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactBoundaryHDR10PlusSceneSheet, "boundary_hdr10plus_scene_sheet");
STREV_API_CONSTANT(HDRArtifactKind, HDRArtifactBoundaryDolbyVisionSceneSheet, "boundary_dolby_vision_scene_sheet");

inline constexpr std::string_view kMIMEPNG = "image/png";
inline constexpr std::string_view kMIMEText = "text/plain";
inline constexpr std::string_view kMIMEJSON = "application/json";

// Audio images carry their own size, within 1 to 8,192 pixels each way.
inline constexpr int64_t kMaxHDRAudioImageSide = 8192;

// One row of the artifact-kind table.
struct HDRArtifactKindInfo {
  HDRArtifactKind Kind;
  HDRDecodedMode Mode;           // empty for the native plots and the structural report
  HDRNativeFormat NativeFormat;  // the format of a native plot or boundary scene sheet
  std::string_view Filename;     // base file name, without a track
  std::string_view MIME;
  int64_t Width = 0;  // fixed size; 0 × 0 for texts, JSON and audio images
  int64_t Height = 0;
  bool OwnSize = false;         // audio images: their own size, 1–8192 each way
  bool ShownByDefault = false;  // returned by DescriptionImages
  bool Selectable = false;      // returned by SelectableImages
};

// The 24 kinds, in table order.
std::span<const HDRArtifactKindInfo> HDRArtifactKinds();
// The row of `kind`, or nullptr for an unknown kind.
const HDRArtifactKindInfo* FindHDRArtifactKind(const HDRArtifactKind& kind);

// The decoded mode whose outcome authorises artifacts of `kind`; empty for the native plots,
// the structural report and unknown kinds.
HDRDecodedMode DecodedMode(const HDRArtifactKind& kind);
// Width and height of the picture a kind produces: the table's size for the native plots and
// every decoded kind, except 1200 × 900 for the three audio kinds; 0 × 0 otherwise.
std::pair<int64_t, int64_t> ImageDimensions(const HDRArtifactKind& kind);
// The base file name of `kind` ("hdr-analysis" for an unknown kind).
std::string HDRArtifactBaseFilename(const HDRArtifactKind& kind);
// Whether a retained file name may hold an artifact of `kind`: its base name, or for the
// three audio kinds "track-", 64 hexadecimal digits, "-" and the base name.
bool MatchesFilename(const HDRArtifactKind& kind, std::string_view name);

// The outcome of one native format for one target.
struct HDRFormatResult {
  HDRNativeFormat Format;
  HDRExtractionState State;
  HDRCoverage Coverage;
  bool Requested = false;   // the selection named this format explicitly
  bool Advertised = false;  // the source's HDR evidence reports this format
  std::string TrackID;      // when present, a decimal unsigned 64-bit integer
  int64_t Frames = 0;
  int64_t Retained = 0;
  int64_t Observed = 0;
  int64_t Suppressed = 0;
  int64_t Missing = 0;
  int64_t L1Samples = 0;
  int64_t Scenes = 0;
  std::string Profile;
  std::vector<HDRCheckResult> Checks;  // at most 128; always written
  std::optional<HDRAnalysisFailure> Failure;

  Result<void> Validate() const;
  friend bool operator==(const HDRFormatResult&, const HDRFormatResult&) = default;
};
STREV_JSON_DECLARE(HDRFormatResult);

// The outcomes of a target against the format selection (empty means "auto"): exactly
// HDR10+ then Dolby Vision, `Requested` exactly for formats named by a selection other than
// "auto", "not_analyzed" exactly for formats not selected.
Result<void> ValidateResults(const HDRAnalysisFormats& selection, const std::vector<HDRFormatResult>& results);

// One file produced for a target.
struct HDRTypedArtifact {
  std::string AudioTrackID;            // v3 audio artifacts only
  std::string MeasurementFingerprint;  // v3 only
  std::string RenderFingerprint;       // v3 only
  PublicResourceID ID;                 // unique within one analysis result
  HDRArtifactKind Kind;
  HDRNativeFormat Format;  // the format of a native plot; empty for every other kind
  int64_t Width = 0;
  int64_t Height = 0;
  std::string MIME;
  std::string Profile;

  // "track-" and the SHA-256 of the audio track id in hex, "-" and the base name, for an
  // artifact with an audio track; else the kind's base name.
  std::string Filename() const;
  // The native (v2) rules, given the target's format outcomes; a v3 artifact goes to validateV3.
  Result<void> Validate(const std::vector<HDRFormatResult>& formats) const;
  Result<void> validateV3(const std::vector<HDRFormatResult>& formats) const;
  friend bool operator==(const HDRTypedArtifact&, const HDRTypedArtifact&) = default;
};
STREV_JSON_DECLARE(HDRTypedArtifact);

// The outcome of one target. The legacy (v1) fields stay zero or absent in native results.
struct HDRAnalysisTargetResult {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  HDRAnalysisTargetResult() = default;
  HDRAnalysisTargetResult(const HDRAnalysisTargetResult&);
  HDRAnalysisTargetResult(HDRAnalysisTargetResult&&) noexcept;
  HDRAnalysisTargetResult& operator=(const HDRAnalysisTargetResult&);
  HDRAnalysisTargetResult& operator=(HDRAnalysisTargetResult&&) noexcept;
  ~HDRAnalysisTargetResult();

  std::vector<HDRDecodedResult> Decoded;
  std::vector<HDRFormatResult> Formats;  // v2: HDR10+ then Dolby Vision
  std::vector<HDRTypedArtifact> Artifacts;
  std::string TargetID;
  std::string Label;
  StageStatus Status;
  int64_t Frames = 0;                           // legacy
  int64_t Scenes = 0;                           // legacy
  std::string Profile;                          // legacy
  std::optional<HDRAnalysisArtifact> Artifact;  // legacy plot
  std::optional<HDRAnalysisFailure> Failure;    // legacy failure

  // The status implied by the format outcomes alone.
  StageStatus NativeStatus() const;
  // The status the target must carry given its native and decoded outcomes.
  StageStatus AnalysisStatus() const;
  // The native rules; `usedIDs` is shared by every target of one result and gains this
  // target's artifact identifiers.
  Result<void> validateNative(std::set<PublicResourceID>& usedIDs) const;

  // Whether `artifact` counts as generated (a complete outcome authorises it); stricter than
  // the description-image rule, which also accepts inconclusive measurements.
  bool ArtifactGenerationComplete(const HDRTypedArtifact& artifact) const;
  // An artifact of a decoded kind that a measured, complete or inconclusive outcome of its
  // mode lists (and, for a v3 audio artifact, a measured track of that outcome).
  bool successfulDecodedArtifact(const HDRTypedArtifact& artifact) const;
  // The images a description shows by default: completed native plots and authorised audio
  // images, ordered by audio ordinal; a completed legacy target's synthesised plot.
  std::vector<HDRTypedArtifact> DescriptionImages() const;
  // The default images, then every authorised decoded picture in artifact order.
  std::vector<HDRTypedArtifact> SelectableImages() const;
  // The authorised audio statistics texts, ordered by audio ordinal.
  std::vector<HDRTypedArtifact> AudioStatisticsEntries() const;
  friend bool operator==(const HDRAnalysisTargetResult&, const HDRAnalysisTargetResult&);
};
STREV_JSON_DECLARE(HDRAnalysisTargetResult);

}  // namespace strev::api
