// Audio analysis contracts: what one analysis of chosen audio tracks must produce (per track
// a waveform image, a spectrogram image and a statistics text), what the analyser may see,
// the result snapshot the workflow stores with its validation, and the failure record and
// typed error through which every audio stage (and the audio part of an HDR analysis)
// reports.
//
// Tagged records use camelCase keys; `AudioAnalysisSubject` uses its field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/language_facts.h"
#include "api/media_binding.h"
#include "api/named_types.h"
#include "api/references.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// Which tracks are analysed; there is no default.
STREV_API_CONSTANT(AudioAnalysisSelectionMode, AudioAnalysisSelectionPrimary, "primary");
STREV_API_CONSTANT(AudioAnalysisSelectionMode, AudioAnalysisSelectionSelected, "selected");
STREV_API_CONSTANT(AudioAnalysisSelectionMode, AudioAnalysisSelectionAll, "all");

// The outputs of one track.
STREV_API_CONSTANT(AudioAnalysisVariant, AudioAnalysisVariantStats, "stats");  // a text
STREV_API_CONSTANT(AudioAnalysisVariant, AudioAnalysisVariantWaveform, "waveform");
STREV_API_CONSTANT(AudioAnalysisVariant, AudioAnalysisVariantSpectrogram, "spectrogram");

// The role of an audio track, assigned from its title; empty when unknown.
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleProgramme, "programme");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleAudioDescription, "audio_description");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleVoiceOver, "voice_over");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleCommentary, "commentary");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleCompatibility, "compatibility");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleIsolatedScore, "isolated_score");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleHistorical, "historical");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleInterview, "interview");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleNovelty, "novelty");
STREV_API_CONSTANT(AudioTrackRole, AudioTrackRoleAlternateMix, "alternate_mix");

STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureCanceled, "canceled");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureInterrupted, "interrupted");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureStaleSource, "stale_source");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureNoAudio, "no_audio");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureInvalidSelection, "invalid_selection");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureAmbiguousBinding, "ambiguous_binding");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureUnsupportedSource, "unsupported_source");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureUnsupportedCodec, "unsupported_codec");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureUnsupportedLayout, "unsupported_layout");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureFFmpegUnavailable, "ffmpeg_unavailable");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureDecodeFailed, "decode_failed");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureMalformedPCM, "malformed_pcm");
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureOutputFailed, "output_failed");
// A needed resource is unavailable; also what an invalid failure is replaced by.
STREV_API_CONSTANT(AudioAnalysisFailureCode, AudioFailureResourceUnavailable, "resource_unavailable");

// The only supported profile; a stored "audio-analysis-v2" result is read as this one.
inline constexpr std::string_view kAudioAnalysisProfileV3 = "audio-analysis-v3";
inline constexpr std::string_view kAudioAnalysisProfileV2 = "audio-analysis-v2";

inline constexpr int64_t kAudioAnalysisDefaultDecoderThreads = 2;
inline constexpr int64_t kAudioAnalysisMaxDecoderThreads = 16;
inline constexpr size_t kAudioAnalysisMaxStatsBytes = 65536;

// JSON "code", "message".
struct AudioAnalysisFailure {
  AudioAnalysisFailureCode Code;
  std::string Message;
  friend bool operator==(const AudioAnalysisFailure&, const AudioAnalysisFailure&) = default;
};
STREV_JSON_DECLARE(AudioAnalysisFailure);

// The code must be one of the fourteen (exact comparison) and the message not blank.
Result<void> validateAudioAnalysisFailure(const AudioAnalysisFailureCode& code, std::string_view message);

// An error whose text is the failure's message and which wraps `cause`. A (code, message)
// pair that does not validate becomes "resource_unavailable" with "audio analysis resources
// are unavailable"; the cause stays attached either way.
Error NewAudioAnalysisError(AudioAnalysisFailureCode code, std::string message,
                            std::optional<Error> cause = std::nullopt);

// The payload of an error made by NewAudioAnalysisError. It can only be made there, so it
// never holds an invalid failure.
class AudioAnalysisError {
 public:
  const AudioAnalysisFailure& Failure() const { return failure_; }

 private:
  explicit AudioAnalysisError(AudioAnalysisFailure failure) : failure_(std::move(failure)) {}
  friend Error NewAudioAnalysisError(AudioAnalysisFailureCode, std::string, std::optional<Error>);

  AudioAnalysisFailure failure_;
};

// The failure of the first AudioAnalysisError in the chain, when there is one and it is valid.
std::optional<AudioAnalysisFailure> AsAudioAnalysisFailure(const Error& err);

// JSON "decoderThreads", omitted when 0 (a normalised value is never 0).
struct AudioAnalysisResourceLimits {
  int64_t DecoderThreads = 0;  // 0 means the default 2; else 1 to 16

  // 0 becomes 2; 1 to 16 stay; anything else is an error.
  Result<AudioAnalysisResourceLimits> normalize() const;
  friend bool operator==(const AudioAnalysisResourceLimits&, const AudioAnalysisResourceLimits&) = default;
};
STREV_JSON_DECLARE(AudioAnalysisResourceLimits);

// What one audio analysis must do; stored in the workflow and fingerprinted.
struct AudioAnalysisInstructions {
  ReleaseRef Release;
  std::string ResourceID;  // the analysed media resource of the release
  AudioAnalysisSelectionMode Selection;
  std::vector<std::string> TrackIDs;
  std::vector<AudioAnalysisVariant> Variants;
  std::string ProfileVersion;
  AudioAnalysisResourceLimits ResourceLimits;

  // The normalised copy (trimmed ids and profile, default profile and decoder threads), or
  // the first violated rule. The receiver is not changed.
  Result<AudioAnalysisInstructions> Normalize() const;
  friend bool operator==(const AudioAnalysisInstructions&, const AudioAnalysisInstructions&) = default;
};
STREV_JSON_DECLARE(AudioAnalysisInstructions);

// What the analyser may see of a release; resolved by the prepared-release module.
struct AudioAnalysisSubject {
  PreparedMediaBinding MediaBinding;
  ReleaseRef Release;
  std::string SourcePath;
  std::string VideoPath;  // the media file that holds the tracks
  std::string SourceFingerprint;
  std::string ResourceID;
  std::string ManifestFingerprint;
  std::string PrimaryTrackID;
  std::vector<MediaTrackFacts> Tracks;
  friend bool operator==(const AudioAnalysisSubject&, const AudioAnalysisSubject&) = default;
};
STREV_JSON_DECLARE(AudioAnalysisSubject);

// One output of one track.
struct AudioAnalysisArtifact {
  PublicResourceID ID;
  AudioAnalysisVariant Variant;
  StageStatus Status;  // "completed" or "failed" in a valid result
  int64_t Width = 0;   // zero for "stats"
  int64_t Height = 0;
  std::string Text;  // the statistics text of "stats"
  std::optional<AudioAnalysisFailure> Failure;
  friend bool operator==(const AudioAnalysisArtifact&, const AudioAnalysisArtifact&) = default;
};
STREV_JSON_DECLARE(AudioAnalysisArtifact);

// One analysed track.
struct AudioAnalysisTrackResult {
  std::string TrackID;
  int64_t Ordinal = 0;  // 1-based
  std::string Title;
  std::string Codec;
  std::string Language;
  std::string ChannelLayout;
  int64_t Channels = 0;
  int64_t SampleRate = 0;
  int64_t SampleFrames = 0;
  double Duration = 0;  // seconds; JSON "durationSeconds"
  StageStatus Status;
  std::vector<AudioAnalysisArtifact> Artifacts;
  std::optional<AudioAnalysisFailure> Failure;
  friend bool operator==(const AudioAnalysisTrackResult&, const AudioAnalysisTrackResult&) = default;
};
STREV_JSON_DECLARE(AudioAnalysisTrackResult);

// The snapshot of one audio analysis.
struct AudioAnalysisResult {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  AudioAnalysisResult() = default;
  AudioAnalysisResult(const AudioAnalysisResult&);
  AudioAnalysisResult(AudioAnalysisResult&&) noexcept;
  AudioAnalysisResult& operator=(const AudioAnalysisResult&);
  AudioAnalysisResult& operator=(AudioAnalysisResult&&) noexcept;
  ~AudioAnalysisResult();

  AudioAnalysisResultID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseRef Release;
  std::string ResourceID;
  std::string ManifestFingerprint;
  std::string AttemptID;  // the managed attempt whose files back the result
  AudioAnalysisSelectionMode Selection;
  std::vector<std::string> TrackIDs;
  std::vector<AudioAnalysisVariant> Variants;
  std::string ProfileVersion;
  AudioAnalysisResourceLimits ResourceLimits;
  StageStatus Status;
  std::vector<AudioAnalysisTrackResult> Tracks;
  Time CreatedAt;
  std::optional<Time> CompletedAt;

  // The first violated rule, checked in a fixed order.
  Result<void> Validate() const;
  friend bool operator==(const AudioAnalysisResult&, const AudioAnalysisResult&);
};
STREV_JSON_DECLARE(AudioAnalysisResult);

}  // namespace strev::api
