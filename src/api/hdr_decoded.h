// Decoded HDR checks: the options that ask an HDR analysis to decode pictures and audio of a
// target and measure them, the retry of some modes on a retained attempt, and the outcome of
// each mode with its per-track audio results.
//
// Outcomes have two forms: the v2 form (no coverage, no audio track list, never
// "boundary_sync") and the v3 form (any of those present). JSON keys are camelCase.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/audio_analysis.h"
#include "api/constant.h"
#include "api/hdr_failure.h"
#include "api/named_types.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedAutomatic, "automatic");
STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedBoundarySync, "boundary_sync");
STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedAudio, "audio");
STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedSceneSync, "scene_sync");
STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedActiveArea, "active_area");
STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedGrade, "grade");
STREV_API_CONSTANT(HDRDecodedMode, HDRDecodedColour, "colour");

// Every decoded mode in canonical order; result validation relies on this order.
inline const std::array<HDRDecodedMode, 7> HDRDecodedModes{HDRDecodedAutomatic, HDRDecodedBoundarySync, HDRDecodedAudio,
                                                           HDRDecodedSceneSync, HDRDecodedActiveArea,   HDRDecodedGrade,
                                                           HDRDecodedColour};
bool IsHDRDecodedMode(const HDRDecodedMode& mode);

STREV_API_CONSTANT(HDRDecodedState, HDRDecodedComplete, "complete");
STREV_API_CONSTANT(HDRDecodedState, HDRDecodedInconclusive, "inconclusive");
STREV_API_CONSTANT(HDRDecodedState, HDRDecodedFailed, "failed");
STREV_API_CONSTANT(HDRDecodedState, HDRDecodedUnsupported, "unsupported");
STREV_API_CONSTANT(HDRDecodedState, HDRDecodedNotRun, "not_run");
STREV_API_CONSTANT(HDRDecodedState, HDRDecodedCanceled, "canceled");
STREV_API_CONSTANT(HDRDecodedState, HDRDecodedInterrupted, "interrupted");
bool IsHDRDecodedState(const HDRDecodedState& state);

// Reasons the rules know: an audio outcome with nothing to measure, and measured work whose
// image was not produced or not identified.
inline constexpr std::string_view kHDRReasonNoAudio = "no_audio";
inline constexpr std::string_view kHDRReasonRenderUnavailable = "render_unavailable";
inline constexpr std::string_view kHDRReasonRenderIdentityUnavailable = "render_identity_unavailable";

// How much of the work ran to its end. Format outcomes use all four; v3 decoded outcomes
// use "complete", "partial" and "unknown".
STREV_API_CONSTANT(HDRCoverage, HDRCoverageComplete, "complete");
STREV_API_CONSTANT(HDRCoverage, HDRCoveragePartial, "partial");
STREV_API_CONSTANT(HDRCoverage, HDRCoverageAbsent, "absent");
STREV_API_CONSTANT(HDRCoverage, HDRCoverageUnknown, "unknown");

// Measurement profiles of a boundary synchronisation outcome.
inline constexpr std::array<std::string_view, 3> kHDRBoundaryProfiles{
    "hdr-boundary-pq16-v1", "hdr-boundary-pq16-colour-v2", "hdr-boundary-pq16-colour-v3"};

// The common picture area compared, in pixels.
struct HDRCrop {
  int64_t Left = 0;
  int64_t Top = 0;
  int64_t Width = 0;
  int64_t Height = 0;

  // Left and top at least 0; width and height at least 2 and even; the area within 8192 × 4320.
  bool Valid() const;
  friend bool operator==(const HDRCrop&, const HDRCrop&) = default;
};
STREV_JSON_DECLARE(HDRCrop);

// Grade and colour comparison against a staged second source.
struct HDRComparisonOptions {
  std::string SourceID;                // empty only while the source is still to be chosen
  std::optional<int64_t> FrameOffset;  // null when unset; must be given
  HDRCrop Crop;
  bool Grade = false;
  bool Colour = false;
  friend bool operator==(const HDRComparisonOptions&, const HDRComparisonOptions&) = default;
};
STREV_JSON_DECLARE(HDRComparisonOptions);

struct HDRDecodedOptions {
  bool Automatic = false;           // one-pass automatic analysis; implies audio measurement
  bool BoundarySync = false;        // v3 only
  bool AllAudioTracks = false;      // v3 only
  int64_t VideoDecoderThreads = 0;  // 0 (automatic) to 64; v3 only when not 0
  bool Audio = false;               // audio-only measurement
  bool Sampled = false;             // sampled pictures inside the automatic analysis
  bool SceneSync = false;           // legacy scene synchronisation
  bool ActiveArea = false;
  std::optional<HDRComparisonOptions> Comparison;

  // The first violated rule. A comparison may lack its source only when `allowPendingSource`.
  Result<void> validate(bool allowPendingSource) const;
  Result<void> Validate() const { return validate(false); }
  // The validated copy; `Automatic` clears `Audio`, `SceneSync` and `ActiveArea`.
  Result<HDRDecodedOptions> normalize(bool allowPendingSource) const;
  Result<HDRDecodedOptions> Normalize() const { return normalize(false); }

  // Boundary synchronisation, all audio tracks or explicit decoder threads.
  bool RequiresV3() const;
  // Whether these options ask for `mode`; any unknown mode is never requested.
  bool Requested(const HDRDecodedMode& mode) const;
  friend bool operator==(const HDRDecodedOptions&, const HDRDecodedOptions&) = default;
};
STREV_JSON_DECLARE(HDRDecodedOptions);

// A re-run of some decoded modes on a retained attempt.
struct HDRDecodedRetry {
  std::string AnalysisAttemptID;
  std::vector<HDRDecodedMode> Modes;

  // Checked against the analysis' decoded options, which must be present.
  Result<void> Validate(const std::optional<HDRDecodedOptions>& options) const;
  friend bool operator==(const HDRDecodedRetry&, const HDRDecodedRetry&) = default;
};
STREV_JSON_DECLARE(HDRDecodedRetry);

// One audio track inside a v3 "audio" outcome.
struct HDRAudioTrackResult {
  std::string TrackID;
  int64_t Ordinal = 0;  // strictly increasing along the list, the first at least 1
  std::string Language;
  std::string Codec;
  std::string ChannelLayout;
  HDRDecodedState State;
  bool PCMMeasured = false;
  int64_t Channels = 0;                     // 1 to 8 when measured
  int64_t SampleRate = 0;                   // 1 to 768,000 when measured
  int64_t SampleFrames = 0;                 // 1 to SampleRate × 86,400 when measured, else 0
  std::vector<PublicResourceID> Artifacts;  // at most 3: waveform, spectrogram, statistics
  std::optional<AudioAnalysisFailure> Failure;
  friend bool operator==(const HDRAudioTrackResult&, const HDRAudioTrackResult&) = default;
};
STREV_JSON_DECLARE(HDRAudioTrackResult);

// The outcome of one decoded mode of one target.
struct HDRDecodedResult {
  HDRCoverage Coverage;  // v3 only
  // v3 "audio" outcome only; present (even empty) marks the v3 form.
  std::optional<std::vector<HDRAudioTrackResult>> AudioTracks;
  std::vector<HDRCheckResult> Checks;
  HDRDecodedMode Mode;
  HDRDecodedState State;
  std::string Reason;
  std::string Profile;  // measurement profile; required when complete
  int64_t Selected = 0;
  int64_t Measured = 0;
  std::vector<PublicResourceID> Artifacts;

  // True when a coverage, an audio track list or mode "boundary_sync" is present.
  bool IsV3Form() const;
  // Dispatches a v3 form to validateV3; checks the v2 form itself.
  Result<void> Validate() const;
  Result<void> validateV3() const;
  friend bool operator==(const HDRDecodedResult&, const HDRDecodedResult&) = default;
};
STREV_JSON_DECLARE(HDRDecodedResult);

}  // namespace strev::api
