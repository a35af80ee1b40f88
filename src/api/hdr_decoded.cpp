#include "api/hdr_decoded.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(HDRCrop,
                  STREV_JSON_FIELD(Left, "left"),
                  STREV_JSON_FIELD(Top, "top"),
                  STREV_JSON_FIELD(Width, "width"),
                  STREV_JSON_FIELD(Height, "height"))

STREV_JSON_RECORD(HDRComparisonOptions,
                  STREV_JSON_FIELD(SourceID, "sourceId"),
                  STREV_JSON_FIELD(FrameOffset, "frameOffset"),
                  STREV_JSON_FIELD(Crop, "crop"),
                  STREV_JSON_FIELD(Grade, "grade"),
                  STREV_JSON_FIELD(Colour, "colour"))

STREV_JSON_RECORD(HDRDecodedOptions,
                  STREV_JSON_FIELD(Automatic, "automatic", json::kOmitEmpty),
                  STREV_JSON_FIELD(BoundarySync, "boundarySync", json::kOmitEmpty),
                  STREV_JSON_FIELD(AllAudioTracks, "allAudioTracks", json::kOmitEmpty),
                  STREV_JSON_FIELD(VideoDecoderThreads, "videoDecoderThreads", json::kOmitEmpty),
                  STREV_JSON_FIELD(Audio, "audio", json::kOmitEmpty),
                  STREV_JSON_FIELD(Sampled, "sampled", json::kOmitEmpty),
                  STREV_JSON_FIELD(SceneSync, "sceneSync"),
                  STREV_JSON_FIELD(ActiveArea, "activeArea"),
                  STREV_JSON_FIELD(Comparison, "comparison", json::kOmitEmpty))

STREV_JSON_RECORD(HDRDecodedRetry,
                  STREV_JSON_FIELD(AnalysisAttemptID, "analysisAttemptId"),
                  STREV_JSON_FIELD(Modes, "modes"))

STREV_JSON_RECORD(HDRAudioTrackResult,
                  STREV_JSON_FIELD(TrackID, "trackId"),
                  STREV_JSON_FIELD(Ordinal, "ordinal"),
                  STREV_JSON_FIELD(Language, "language", json::kOmitEmpty),
                  STREV_JSON_FIELD(Codec, "codec"),
                  STREV_JSON_FIELD(ChannelLayout, "channelLayout"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(PCMMeasured, "pcmMeasured"),
                  STREV_JSON_FIELD(Channels, "channels"),
                  STREV_JSON_FIELD(SampleRate, "sampleRate"),
                  STREV_JSON_FIELD(SampleFrames, "sampleFrames"),
                  STREV_JSON_FIELD(Artifacts, "artifacts"),
                  STREV_JSON_FIELD(Failure, "failure", json::kOmitEmpty))

STREV_JSON_RECORD(HDRDecodedResult,
                  STREV_JSON_FIELD(Coverage, "coverage", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioTracks, "audioTracks", json::kOmitEmpty),
                  STREV_JSON_FIELD(Checks, "checks", json::kOmitEmpty),
                  STREV_JSON_FIELD(Mode, "mode"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(Reason, "reason", json::kOmitEmpty),
                  STREV_JSON_FIELD(Profile, "profile"),
                  STREV_JSON_FIELD(Selected, "selected"),
                  STREV_JSON_FIELD(Measured, "measured"),
                  STREV_JSON_FIELD(Artifacts, "artifacts"))

namespace {

constexpr int64_t kMaxFrameOffset = 500000;
constexpr int64_t kMaxCropWidth = 8192;
constexpr int64_t kMaxCropHeight = 4320;
constexpr size_t kMaxSourceIDBytes = 128;
constexpr size_t kMaxAttemptIDBytes = 128;
constexpr size_t kMaxTrackTextBytes = 128;
constexpr int64_t kMaxSampleRate = 768000;
constexpr int64_t kSecondsPerDay = 86400;

bool IsEven(int64_t v) { return v % 2 == 0; }

// The v2 form rules; validateV3 applies them to a copy without its v3 members.
Result<void> ValidateV2Form(const HDRDecodedResult& r) {
  const bool v2_mode = r.Mode == HDRDecodedAutomatic || r.Mode == HDRDecodedAudio || r.Mode == HDRDecodedSceneSync ||
                       r.Mode == HDRDecodedActiveArea || r.Mode == HDRDecodedGrade || r.Mode == HDRDecodedColour;
  if (!v2_mode || !IsHDRDecodedState(r.State)) return Error::New("invalid decoded HDR outcome");

  size_t max_artifacts = 2;
  int64_t max_selected = 600;
  if (r.Mode == HDRDecodedAutomatic) {
    max_artifacts = 16;
    max_selected = 500000;
  } else if (r.Mode == HDRDecodedAudio) {
    max_artifacts = 3;
  }
  if (r.Artifacts.size() > max_artifacts || r.Reason.size() > 256 || r.Profile.size() > 64 || r.Selected < 0 ||
      r.Selected > max_selected || r.Measured < 0 || r.Measured > r.Selected || r.Checks.size() > 32) {
    return Error::New("decoded HDR outcome exceeds bounds");
  }
  for (const HDRCheckResult& check : r.Checks) {
    if (check.Code.empty() || check.Code.size() > 128 || check.Message.empty() || check.Message.size() > 1024 ||
        !IsHDRCheckState(check.State)) {
      return Error::New("invalid decoded HDR check");
    }
  }
  if (r.State == HDRDecodedComplete && (r.Profile.empty() || r.Measured != r.Selected || r.Measured <= 0)) {
    return Error::New("complete decoded HDR result requires complete measurement coverage");
  }
  return Ok();
}

Result<void> ValidateAudioTracks(const HDRDecodedResult& r) {
  const std::vector<HDRAudioTrackResult>& tracks = *r.AudioTracks;
  if (static_cast<int64_t>(tracks.size()) != r.Selected) {
    return Error::New("audio selection differs from track outcomes");
  }
  const std::set<PublicResourceID> outcome_ids(r.Artifacts.begin(), r.Artifacts.end());
  std::set<std::string> track_ids;
  std::set<PublicResourceID> claimed;
  int64_t previous_ordinal = 0;
  int64_t measured_tracks = 0;
  bool every_track_complete = true;
  for (const HDRAudioTrackResult& track : tracks) {
    if (IsBlank(track.TrackID) || track.TrackID.size() > kMaxTrackTextBytes ||
        !track_ids.insert(track.TrackID).second || track.Ordinal <= previous_ordinal ||
        track.Language.size() > kMaxTrackTextBytes || track.Codec.size() > kMaxTrackTextBytes ||
        track.ChannelLayout.size() > kMaxTrackTextBytes || track.Artifacts.size() > 3) {
      return Error::New("invalid ordered audio track authority");
    }
    previous_ordinal = track.Ordinal;
    if (!IsHDRDecodedState(track.State)) return Error::New("audio track is not terminal");
    if (track.Failure) TRY(validateAudioAnalysisFailure(track.Failure->Code, track.Failure->Message));
    if (track.PCMMeasured) {
      // The rate is bounded before it is multiplied, so the day's frame count cannot overflow.
      const bool rate_ok = track.SampleRate >= 1 && track.SampleRate <= kMaxSampleRate;
      if (track.Channels < 1 || track.Channels > 8 || !rate_ok || track.SampleFrames < 1 ||
          track.SampleFrames > track.SampleRate * kSecondsPerDay ||
          (track.State != HDRDecodedComplete && track.State != HDRDecodedInconclusive)) {
        return Error::New("audio PCM completion lacks valid sample authority");
      }
      ++measured_tracks;
    } else if (!track.Artifacts.empty() || track.SampleFrames != 0 || track.State == HDRDecodedComplete) {
      return Error::New("unmeasured audio track owns measured output");
    }
    const bool complete = track.PCMMeasured && track.State == HDRDecodedComplete && track.Artifacts.size() == 3 &&
                          !track.Failure;
    if (track.State == HDRDecodedComplete && !complete) return Error::New("completed audio track lacks every variant");
    if (!complete) every_track_complete = false;
    for (const PublicResourceID& id : track.Artifacts) {
      if (!outcome_ids.contains(id) || !claimed.insert(id).second) {
        return Error::New("audio artifact has ambiguous track ownership");
      }
    }
  }
  if (measured_tracks != r.Measured || claimed.size() != r.Artifacts.size() ||
      (r.Coverage == HDRCoverageComplete && !every_track_complete)) {
    return Error::New("audio aggregate disagrees with track completion");
  }
  return Ok();
}

}  // namespace

bool IsHDRDecodedMode(const HDRDecodedMode& mode) {
  return std::find(HDRDecodedModes.begin(), HDRDecodedModes.end(), mode) != HDRDecodedModes.end();
}

bool IsHDRDecodedState(const HDRDecodedState& s) {
  return s == HDRDecodedComplete || s == HDRDecodedInconclusive || s == HDRDecodedFailed ||
         s == HDRDecodedUnsupported || s == HDRDecodedNotRun || s == HDRDecodedCanceled || s == HDRDecodedInterrupted;
}

bool HDRCrop::Valid() const {
  // Left and top are bounded before they are subtracted, so the sums cannot overflow.
  return Left >= 0 && Top >= 0 && Left <= kMaxCropWidth && Top <= kMaxCropHeight && Width >= 2 && Height >= 2 &&
         IsEven(Width) && IsEven(Height) && Width <= kMaxCropWidth - Left && Height <= kMaxCropHeight - Top;
}

Result<void> HDRDecodedOptions::validate(bool allowPendingSource) const {
  const bool comparison = Comparison.has_value();
  if (BoundarySync && (Automatic || Sampled || SceneSync || comparison)) {
    return Error::New("boundary synchronization cannot include automatic, sampled, legacy scene or comparison checks");
  }
  if (AllAudioTracks && !Automatic && !Audio) return Error::New("all audio tracks requires audio analysis");
  if (VideoDecoderThreads < 0 || VideoDecoderThreads > 64) {
    return Error::New("video decoder threads must be between 0 and 64");
  }
  if (VideoDecoderThreads != 0 && !Automatic && !BoundarySync && !SceneSync && !ActiveArea && !comparison) {
    return Error::New("video decoder threads requires picture analysis");
  }
  if (Sampled && !Automatic) return Error::New("sampled picture measurement requires automatic HDR analysis");
  if (Audio && !Automatic && !BoundarySync && (SceneSync || ActiveArea || comparison)) {
    return Error::New("HDR audio-only analysis cannot include picture checks or a comparison source");
  }
  if (!Automatic && !BoundarySync && !Audio && !SceneSync && !ActiveArea && !comparison) {
    return Error::New("decoded HDR options require at least one check");
  }
  if (!comparison) return Ok();
  const HDRComparisonOptions& c = *Comparison;
  const bool source_ok = (!c.SourceID.empty() || allowPendingSource) && c.SourceID.size() <= kMaxSourceIDBytes;
  const bool offset_ok = c.FrameOffset && *c.FrameOffset >= -kMaxFrameOffset && *c.FrameOffset <= kMaxFrameOffset;
  if (!source_ok || !offset_ok || (!c.Grade && !c.Colour)) {
    return Error::New("HDR comparison requires a source, explicit bounded frame offset and check");
  }
  if (!c.Crop.Valid()) return Error::New("HDR comparison requires an even, bounded common crop");
  return Ok();
}

Result<HDRDecodedOptions> HDRDecodedOptions::normalize(bool allowPendingSource) const {
  TRY(validate(allowPendingSource));
  HDRDecodedOptions out = *this;
  if (out.Automatic) {
    out.Audio = false;
    out.SceneSync = false;
    out.ActiveArea = false;
  }
  return out;
}

bool HDRDecodedOptions::RequiresV3() const { return BoundarySync || AllAudioTracks || VideoDecoderThreads != 0; }

bool HDRDecodedOptions::Requested(const HDRDecodedMode& mode) const {
  if (mode == HDRDecodedAutomatic) return Automatic;
  if (mode == HDRDecodedBoundarySync) return BoundarySync;
  if (mode == HDRDecodedAudio) return Automatic || Audio;
  if (mode == HDRDecodedSceneSync) return SceneSync && !Automatic;
  if (mode == HDRDecodedActiveArea) return ActiveArea && !Automatic;
  if (mode == HDRDecodedGrade) return !Automatic && Comparison && Comparison->Grade;
  if (mode == HDRDecodedColour) return !Automatic && Comparison && Comparison->Colour;
  return false;
}

Result<void> HDRDecodedRetry::Validate(const std::optional<HDRDecodedOptions>& options) const {
  const size_t max_modes = options && options->RequiresV3() ? 7 : 6;
  if (!options || IsBlank(AnalysisAttemptID) || AnalysisAttemptID.size() > kMaxAttemptIDBytes || Modes.empty() ||
      Modes.size() > max_modes) {
    return Error::New("decoded retry requires retained attempt and requested modes");
  }
  std::set<HDRDecodedMode> seen;
  for (const HDRDecodedMode& mode : Modes) {
    if (!IsHDRDecodedMode(mode) || !options->Requested(mode) || !seen.insert(mode).second) {
      return Error::New("decoded retry contains duplicate or unrequested modes");
    }
  }
  return Ok();
}

bool HDRDecodedResult::IsV3Form() const {
  return !Coverage.empty() || AudioTracks.has_value() || Mode == HDRDecodedBoundarySync;
}

Result<void> HDRDecodedResult::Validate() const {
  if (IsV3Form()) return validateV3();
  return ValidateV2Form(*this);
}

Result<void> HDRDecodedResult::validateV3() const {
  if (Coverage != HDRCoverageComplete && Coverage != HDRCoveragePartial && Coverage != HDRCoverageUnknown) {
    return Error::New("v3 decoded outcome requires execution coverage");
  }
  HDRDecodedResult copy = *this;
  copy.Coverage = HDRCoverage();
  copy.AudioTracks.reset();
  const size_t track_count = AudioTracks ? AudioTracks->size() : 0;
  if (Mode == HDRDecodedBoundarySync) {
    const bool known_profile =
        std::find(kHDRBoundaryProfiles.begin(), kHDRBoundaryProfiles.end(), Profile) != kHDRBoundaryProfiles.end();
    if (Selected > 216 || !known_profile) return Error::New("invalid bounded boundary outcome");
    copy.Mode = HDRDecodedSceneSync;
  } else if (Mode == HDRDecodedAudio) {
    if (Selected > 64 || track_count > 64 || Artifacts.size() > 192) {
      return Error::New("audio outcome exceeds track bounds");
    }
    copy.Artifacts.clear();
  } else if (AudioTracks) {
    return Error::New("non-audio outcome contains audio tracks");
  }
  TRY(ValidateV2Form(copy));
  if (State == HDRDecodedComplete && Coverage != HDRCoverageComplete) {
    return Error::New("complete outcome has incomplete execution coverage");
  }
  if (Coverage == HDRCoverageComplete) {
    const bool completed_work =
        Selected > 0 && Selected == Measured && (State == HDRDecodedComplete || State == HDRDecodedInconclusive);
    const bool empty_audio = Mode == HDRDecodedAudio && State == HDRDecodedNotRun && Reason == kHDRReasonNoAudio &&
                             Selected == 0 && Measured == 0 && Artifacts.empty() && track_count == 0;
    if (!completed_work && !empty_audio) {
      return Error::New("complete execution coverage lacks completed selected work");
    }
  }
  std::set<PublicResourceID> ids;
  for (const PublicResourceID& id : Artifacts) {
    if (id.empty() || !ids.insert(id).second) return Error::New("duplicate or empty decoded artifact");
  }
  if (!AudioTracks) return Ok();
  return ValidateAudioTracks(*this);
}

}  // namespace strev::api
