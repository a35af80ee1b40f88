#include "api/audio_analysis.h"

#include <cmath>
#include <set>

#include "api/failure.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(AudioAnalysisFailure,
                  STREV_JSON_FIELD(Code, "code"),
                  STREV_JSON_FIELD(Message, "message"))

STREV_JSON_RECORD(AudioAnalysisResourceLimits,
                  STREV_JSON_FIELD(DecoderThreads, "decoderThreads", json::kOmitEmpty))

STREV_JSON_RECORD(AudioAnalysisInstructions,
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ResourceID, "resourceId"),
                  STREV_JSON_FIELD(Selection, "selection"),
                  STREV_JSON_FIELD(TrackIDs, "trackIds"),
                  STREV_JSON_FIELD(Variants, "variants"),
                  STREV_JSON_FIELD(ProfileVersion, "profileVersion"),
                  STREV_JSON_FIELD(ResourceLimits, "resourceLimits", json::kOmitEmpty))

STREV_JSON_RECORD(AudioAnalysisSubject,
                  STREV_JSON_FIELD(MediaBinding, "MediaBinding"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(ResourceID, "ResourceID"),
                  STREV_JSON_FIELD(ManifestFingerprint, "ManifestFingerprint"),
                  STREV_JSON_FIELD(PrimaryTrackID, "PrimaryTrackID"),
                  STREV_JSON_FIELD(Tracks, "Tracks"))

STREV_JSON_RECORD(AudioAnalysisArtifact,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Variant, "variant"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Width, "width", json::kOmitEmpty),
                  STREV_JSON_FIELD(Height, "height", json::kOmitEmpty),
                  STREV_JSON_FIELD(Text, "text", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failure, "failure", json::kOmitEmpty))

STREV_JSON_RECORD(AudioAnalysisTrackResult,
                  STREV_JSON_FIELD(TrackID, "trackId"),
                  STREV_JSON_FIELD(Ordinal, "ordinal"),
                  STREV_JSON_FIELD(Title, "title", json::kOmitEmpty),
                  STREV_JSON_FIELD(Codec, "codec", json::kOmitEmpty),
                  STREV_JSON_FIELD(Language, "language", json::kOmitEmpty),
                  STREV_JSON_FIELD(ChannelLayout, "channelLayout", json::kOmitEmpty),
                  STREV_JSON_FIELD(Channels, "channels"),
                  STREV_JSON_FIELD(SampleRate, "sampleRate"),
                  STREV_JSON_FIELD(SampleFrames, "sampleFrames"),
                  STREV_JSON_FIELD(Duration, "durationSeconds"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Artifacts, "artifacts"),
                  STREV_JSON_FIELD(Failure, "failure", json::kOmitEmpty))

STREV_JSON_RECORD(AudioAnalysisResult,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ResourceID, "resourceId"),
                  STREV_JSON_FIELD(ManifestFingerprint, "manifestFingerprint"),
                  STREV_JSON_FIELD(AttemptID, "attemptId"),
                  STREV_JSON_FIELD(Selection, "selection"),
                  STREV_JSON_FIELD(TrackIDs, "trackIds"),
                  STREV_JSON_FIELD(Variants, "variants"),
                  STREV_JSON_FIELD(ProfileVersion, "profileVersion"),
                  STREV_JSON_FIELD(ResourceLimits, "resourceLimits"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Tracks, "tracks"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(CompletedAt, "completedAt", json::kOmitEmpty))

namespace {

bool KnownAudioFailureCode(const AudioAnalysisFailureCode& code) {
  for (const auto* known :
       {&AudioFailureCanceled, &AudioFailureInterrupted, &AudioFailureStaleSource, &AudioFailureNoAudio,
        &AudioFailureInvalidSelection, &AudioFailureAmbiguousBinding, &AudioFailureUnsupportedSource,
        &AudioFailureUnsupportedCodec, &AudioFailureUnsupportedLayout, &AudioFailureFFmpegUnavailable,
        &AudioFailureDecodeFailed, &AudioFailureMalformedPCM, &AudioFailureOutputFailed,
        &AudioFailureResourceUnavailable}) {
    if (code == *known) return true;
  }
  return false;
}

bool KnownVariant(const AudioAnalysisVariant& v) {
  return v == AudioAnalysisVariantStats || v == AudioAnalysisVariantWaveform || v == AudioAnalysisVariantSpectrogram;
}

bool KnownStageStatus(const StageStatus& s) {
  for (const auto* known : {&StageStatusPending, &StageStatusQueued, &StageStatusReady, &StageStatusBlocked,
                            &StageStatusStale, &StageStatusFailed, &StageStatusPartial, &StageStatusSkipped,
                            &StageStatusRunning, &StageStatusCompleted, &StageStatusExecuted,
                            &StageStatusInterrupted, &StageStatusCanceled, &StageStatusUnavailable}) {
    if (s == *known) return true;
  }
  return false;
}

Result<void> ValidateAudioArtifact(const AudioAnalysisArtifact& artifact, int64_t ordinal,
                                   std::set<std::string>& used_ids) {
  if (artifact.Status == StageStatusFailed) {
    if (!artifact.Failure) return Errorf("audio analysis track {} failed artifact requires failure detail", ordinal);
    if (auto ok = validateAudioAnalysisFailure(artifact.Failure->Code, artifact.Failure->Message); !ok) {
      return Wrapf(ok.error(), "audio analysis track {} artifact failure", ordinal);
    }
    return Ok();
  }
  if (artifact.Status == StageStatusCompleted) {
    if (artifact.ID.empty() || artifact.Failure) {
      return Errorf("audio analysis track {} completed artifact is invalid", ordinal);
    }
    if (artifact.Variant == AudioAnalysisVariantStats) {
      if (IsBlank(artifact.Text) || artifact.Text.size() > kAudioAnalysisMaxStatsBytes || artifact.Width != 0 ||
          artifact.Height != 0) {
        return Errorf("audio analysis track {} completed statistics are invalid", ordinal);
      }
    } else if (artifact.Width < 1 || artifact.Height < 1 || !artifact.Text.empty()) {
      return Errorf("audio analysis track {} completed image is invalid", ordinal);
    }
    if (!used_ids.insert(artifact.ID.str()).second) return Error::New("audio analysis artifact IDs must be unique");
    return Ok();
  }
  if (KnownStageStatus(artifact.Status)) {
    return Errorf("audio analysis track {} artifact has invalid terminal status {}", ordinal,
                  Quote(artifact.Status.str()));
  }
  return Errorf("audio analysis track {} artifact has unknown status {}", ordinal, Quote(artifact.Status.str()));
}

}  // namespace

Result<void> validateAudioAnalysisFailure(const AudioAnalysisFailureCode& code, std::string_view message) {
  if (!KnownAudioFailureCode(code)) return Error::New("failure code is invalid");
  if (IsBlank(message)) return Error::New("failure message is required");
  return Ok();
}

Error NewAudioAnalysisError(AudioAnalysisFailureCode code, std::string message, std::optional<Error> cause) {
  AudioAnalysisFailure failure{std::move(code), std::move(message)};
  if (!validateAudioAnalysisFailure(failure.Code, failure.Message)) {
    failure = AudioAnalysisFailure{AudioFailureResourceUnavailable, "audio analysis resources are unavailable"};
  }
  std::string text = failure.Message;
  std::vector<Error> causes;
  if (cause) causes.push_back(std::move(*cause));
  return Error::Typed(AudioAnalysisError(std::move(failure)), std::move(text), std::move(causes));
}

std::optional<AudioAnalysisFailure> AsAudioAnalysisFailure(const Error& err) {
  const auto* payload = err.As<AudioAnalysisError>();
  if (payload == nullptr) return std::nullopt;
  if (!validateAudioAnalysisFailure(payload->Failure().Code, payload->Failure().Message)) return std::nullopt;
  return payload->Failure();
}

Result<AudioAnalysisResourceLimits> AudioAnalysisResourceLimits::normalize() const {
  AudioAnalysisResourceLimits out = *this;
  if (out.DecoderThreads == 0) out.DecoderThreads = kAudioAnalysisDefaultDecoderThreads;
  if (out.DecoderThreads < 1 || out.DecoderThreads > kAudioAnalysisMaxDecoderThreads) {
    return Errorf("audio analysis decoder threads must be between 1 and {}", kAudioAnalysisMaxDecoderThreads);
  }
  return out;
}

Result<AudioAnalysisInstructions> AudioAnalysisInstructions::Normalize() const {
  AudioAnalysisInstructions out = *this;
  out.ResourceID = std::string(TrimSpace(out.ResourceID));
  out.ProfileVersion = std::string(TrimSpace(out.ProfileVersion));
  if (out.ProfileVersion.empty()) out.ProfileVersion = std::string(kAudioAnalysisProfileV3);
  out.ResourceLimits = TRY(ResourceLimits.normalize());
  if (out.Release.Generation == 0 || IsBlank(out.Release.SourcePath)) {
    return Error::New("audio analysis release reference is required");
  }
  if (out.ResourceID.empty()) return Error::New("audio analysis resource ID is required");
  if (out.Selection != AudioAnalysisSelectionAll && out.Selection != AudioAnalysisSelectionPrimary &&
      out.Selection != AudioAnalysisSelectionSelected) {
    return Error::New("audio analysis selection mode is invalid");
  }
  std::set<std::string> seen_tracks;
  for (std::string& id : out.TrackIDs) {
    id = std::string(TrimSpace(id));
    if (id.empty()) return Error::New("audio analysis track IDs must not be empty");
    if (!seen_tracks.insert(id).second) return Error::New("audio analysis track IDs must be unique");
  }
  if (out.TrackIDs.empty()) return Error::New("audio analysis requires at least one track");
  std::set<AudioAnalysisVariant> seen_variants;
  for (const AudioAnalysisVariant& v : out.Variants) {
    if (!KnownVariant(v)) return Error::New("audio analysis output variant is invalid");
    if (!seen_variants.insert(v).second) return Error::New("audio analysis variants must be unique");
  }
  if (out.Variants.empty()) return Error::New("audio analysis requires at least one output variant");
  if (out.ProfileVersion != kAudioAnalysisProfileV3) return Error::New("audio analysis profile is unsupported");
  return out;
}

Result<void> AudioAnalysisResult::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) {
    return Wrap(ok.error(), "audio analysis");
  }
  if (IsBlank(WorkflowID.str()) || IsBlank(Release.SourcePath) || Release.Generation == 0) {
    return Error::New("audio analysis requires workflow and release identity");
  }
  if (IsBlank(ResourceID) || IsBlank(ManifestFingerprint) || IsBlank(AttemptID)) {
    return Error::New("audio analysis requires resource, manifest, and attempt identity");
  }
  AudioAnalysisInstructions instructions{Release,   ResourceID,     Selection,     TrackIDs,
                                         Variants,  ProfileVersion, ResourceLimits};
  if (TrimSpace(instructions.ProfileVersion) == kAudioAnalysisProfileV2) {
    instructions.ProfileVersion = std::string(kAudioAnalysisProfileV3);
  }
  auto normalized = instructions.Normalize();
  if (!normalized) return Wrap(normalized.error(), "audio analysis selection");
  if (!CompletedAt) return Error::New("terminal audio analysis requires completion time");
  if (CompletedAt->Before(CreatedAt)) return Error::New("audio analysis completion time precedes creation");
  if (Tracks.size() != normalized->TrackIDs.size()) {
    return Error::New("audio analysis result must contain one result per selected track");
  }

  const std::set<AudioAnalysisVariant> requested(normalized->Variants.begin(), normalized->Variants.end());
  std::set<std::string> used_ids;
  int64_t successful_outputs = 0;
  int64_t failed_work = 0;
  for (size_t i = 0; i < Tracks.size(); ++i) {
    const AudioAnalysisTrackResult& track = Tracks[i];
    const int64_t ordinal = track.Ordinal;
    // NaN durations fail here: they compare false against every bound.
    if (IsBlank(track.TrackID) || track.TrackID != normalized->TrackIDs[i] || track.Ordinal < 1 ||
        track.Channels < 0 || track.Channels > 8 || track.SampleRate < 0 || track.SampleFrames < 0 ||
        !(track.Duration >= 0)) {
      return Errorf("audio analysis track {} has invalid identity or decoded facts", i + 1);
    }
    double expected = 0;
    if (track.SampleRate == 0) {
      if (track.SampleFrames != 0 || track.Duration != 0) {
        return Errorf("audio analysis track {} has duration without a sample rate", ordinal);
      }
    } else {
      expected = static_cast<double>(track.SampleFrames) / static_cast<double>(track.SampleRate);
    }
    if (!(std::fabs(track.Duration - expected) <= 1e-9)) {
      return Errorf("audio analysis track {} duration does not match its sample-frame count", ordinal);
    }
    if (track.Failure) {
      if (auto ok = validateAudioAnalysisFailure(track.Failure->Code, track.Failure->Message); !ok) {
        return Wrapf(ok.error(), "audio analysis track {} failure", ordinal);
      }
    }

    std::set<AudioAnalysisVariant> seen_variants;
    int64_t completed = 0;
    int64_t failed = 0;
    for (const AudioAnalysisArtifact& artifact : track.Artifacts) {
      if (!requested.contains(artifact.Variant)) {
        return Errorf("audio analysis track {} contains an unrequested artifact", ordinal);
      }
      if (!seen_variants.insert(artifact.Variant).second) {
        return Errorf("audio analysis track {} contains a duplicate artifact variant", ordinal);
      }
      TRY(ValidateAudioArtifact(artifact, ordinal, used_ids));
      if (artifact.Status == StageStatusCompleted) ++completed;
      if (artifact.Status == StageStatusFailed) ++failed;
    }
    successful_outputs += completed;
    failed_work += failed;

    // Every artifact is requested and distinct, so the counts say whether each variant is there.
    const bool every_variant = track.Artifacts.size() == requested.size();
    const bool decoded = track.Channels > 0 && track.SampleRate > 0;
    if (track.Status == StageStatusFailed) {
      if (completed > 0 || (!track.Failure && failed == 0)) {
        return Errorf("audio analysis track {} failed without failure detail", ordinal);
      }
      if (track.Artifacts.empty()) ++failed_work;
    } else if (track.Status == StageStatusPartial) {
      if (!decoded || !every_variant || completed == 0 || failed == 0) {
        return Errorf("audio analysis track {} partial result is incomplete", ordinal);
      }
    } else if (track.Status == StageStatusCompleted) {
      if (!decoded || !every_variant || failed != 0 || track.Failure) {
        return Errorf("audio analysis track {} completed without every requested artifact", ordinal);
      }
    } else if (KnownStageStatus(track.Status)) {
      return Errorf("audio analysis track {} has invalid terminal status {}", ordinal, Quote(track.Status.str()));
    } else {
      return Errorf("audio analysis track {} has unknown status {}", ordinal, Quote(track.Status.str()));
    }
  }

  if (Status == StageStatusCompleted) {
    if (successful_outputs == 0 || failed_work != 0) {
      return Error::New("completed audio analysis requires only successful artifacts");
    }
  } else if (Status == StageStatusPartial) {
    if (successful_outputs == 0 || failed_work == 0) {
      return Error::New("partial audio analysis requires successful and failed work");
    }
  } else if (Status == StageStatusFailed) {
    if (failed_work == 0 || successful_outputs != 0) {
      return Error::New("failed audio analysis requires only failed work");
    }
  } else if (Status == StageStatusCanceled || Status == StageStatusInterrupted || Status == StageStatusUnavailable) {
    // accepted as they are
  } else if (KnownStageStatus(Status)) {
    return Error::New("audio analysis result must be terminal");
  } else {
    return Errorf("audio analysis result has unknown status {}", Quote(Status.str()));
  }
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

AudioAnalysisResult::AudioAnalysisResult(const AudioAnalysisResult&) = default;
AudioAnalysisResult::AudioAnalysisResult(AudioAnalysisResult&&) noexcept = default;
AudioAnalysisResult& AudioAnalysisResult::operator=(const AudioAnalysisResult&) = default;
AudioAnalysisResult& AudioAnalysisResult::operator=(AudioAnalysisResult&&) noexcept = default;
AudioAnalysisResult::~AudioAnalysisResult() = default;
bool operator==(const AudioAnalysisResult&, const AudioAnalysisResult&) = default;

}  // namespace strev::api
