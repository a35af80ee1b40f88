#include "api/hdr_result.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "api/failure.h"
#include "api/hdr_request.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(HDRAnalysisResult,
                  STREV_JSON_FIELD(Decoded, "decoded", json::kOmitEmpty),
                  STREV_JSON_FIELD(Formats, "formats", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ManifestFingerprint, "manifestFingerprint"),
                  STREV_JSON_FIELD(RenderFingerprint, "renderFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(AttemptID, "attemptId"),
                  STREV_JSON_FIELD(TargetIDs, "targetIds"),
                  STREV_JSON_FIELD(PeakSource, "peakSource"),
                  STREV_JSON_FIELD(ProfileVersion, "profileVersion"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Targets, "targets"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(CompletedAt, "completedAt", json::kOmitEmpty))

namespace {

constexpr size_t kMaxV3Decoded = 7;
constexpr size_t kMaxV3Artifacts = 216;
constexpr size_t kMaxV3AudioArtifacts = 192;
constexpr size_t kMaxV3PlainArtifacts = 24;

// The modes whose outcomes a native (v2) target must match against its request, in order.
const std::array<HDRDecodedMode, 6> kNativeRequestModes{HDRDecodedAutomatic, HDRDecodedAudio,
                                                        HDRDecodedSceneSync, HDRDecodedActiveArea,
                                                        HDRDecodedGrade,     HDRDecodedColour};

bool Requested(const std::optional<HDRDecodedOptions>& options, const HDRDecodedMode& mode) {
  return options && options->Requested(mode);
}

bool HasOutcome(const HDRAnalysisTargetResult& target, const HDRDecodedMode& mode) {
  return std::any_of(target.Decoded.begin(), target.Decoded.end(),
                     [&](const HDRDecodedResult& outcome) { return outcome.Mode == mode; });
}

// The aggregate of target statuses shared by the native and v3 rules: the first canceled or
// interrupted target decides; otherwise every target completed, any completed or partial,
// or failed.
StageStatus AggregateTargetStatus(const std::vector<HDRAnalysisTargetResult>& targets) {
  for (const HDRAnalysisTargetResult& target : targets) {
    if (target.Status == StageStatusCanceled || target.Status == StageStatusInterrupted) return target.Status;
  }
  const bool all_completed =
      !targets.empty() && std::all_of(targets.begin(), targets.end(), [](const HDRAnalysisTargetResult& t) {
        return t.Status == StageStatusCompleted;
      });
  if (all_completed) return StageStatusCompleted;
  const bool any_success = std::any_of(targets.begin(), targets.end(), [](const HDRAnalysisTargetResult& t) {
    return t.Status == StageStatusCompleted || t.Status == StageStatusPartial;
  });
  return any_success ? StageStatusPartial : StageStatusFailed;
}

Result<void> ValidateLegacyResult(const HDRAnalysisResult& r) {
  std::set<PublicResourceID> plot_ids;
  size_t completed = 0;
  for (size_t i = 0; i < r.Targets.size(); ++i) {
    const HDRAnalysisTargetResult& target = r.Targets[i];
    if (!target.Formats.empty() || !target.Artifacts.empty() || !target.Decoded.empty()) {
      return Error::New("legacy HDR result contains v2 authority");
    }
    if (target.TargetID != r.TargetIDs[i]) return Error::New("HDR analysis target order is invalid");
    if (target.Status == StageStatusFailed) {
      if (target.Artifact || !target.Failure || !target.Failure->Validate()) {
        return Error::New("failed HDR target requires failure detail");
      }
    } else if (target.Status == StageStatusCompleted) {
      const auto& plot = target.Artifact;
      if (!plot || plot->ID.empty() || plot_ids.contains(plot->ID) || plot->Width != 3000 || plot->Height != 1200 ||
          target.Frames < 1 || target.Scenes < 1 || target.Frames < target.Scenes || target.Failure) {
        return Error::New("completed HDR target requires a valid plot and summary");
      }
      plot_ids.insert(plot->ID);
      ++completed;
    } else {
      return Error::New("HDR target outcome must be terminal");
    }
  }
  const size_t n = r.Targets.size();
  if (r.Status == StageStatusFailed) {
    if (completed != 0) return Error::New("failed HDR analysis cannot contain completed targets");
  } else if (r.Status == StageStatusPartial) {
    if (completed == 0 || completed >= n) {
      return Error::New("partial HDR analysis requires successful and failed targets");
    }
  } else if (r.Status == StageStatusCompleted) {
    if (completed != n) return Error::New("completed HDR analysis requires every target");
  } else if (r.Status != StageStatusCanceled && r.Status != StageStatusInterrupted &&
             r.Status != StageStatusUnavailable) {
    return Error::New("HDR analysis outcome must be terminal");
  }
  return Ok();
}

}  // namespace

Result<void> HDRAnalysisResult::Validate() const {
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), "HDR analysis");
  if (WorkflowID.empty() || ManifestFingerprint.empty() || AttemptID.empty() || !CompletedAt ||
      CompletedAt->Before(CreatedAt)) {
    return Error::New("HDR analysis requires workflow, manifest, attempt and completion authority");
  }
  HDRAnalysisInstructions instructions;
  instructions.Decoded = Decoded;
  instructions.Formats = Formats;
  instructions.Release = Release;
  instructions.TargetIDs = TargetIDs;
  instructions.PeakSource = PeakSource;
  instructions.ProfileVersion = ProfileVersion;
  TRY(instructions.Normalize());
  if (Targets.size() != TargetIDs.size()) return Error::New("HDR analysis requires one outcome per target");
  if (ProfileVersion == kHDRAnalysisProfileV3) return validateV3Result();
  if (ProfileVersion == kHDRAnalysisProfileV2) return validateNativeResult();
  return ValidateLegacyResult(*this);
}

Result<void> HDRAnalysisResult::validateNativeResult() const {
  if (Targets.size() != TargetIDs.size()) return Error::New("HDR analysis requires one outcome per target");
  std::set<PublicResourceID> used_ids;
  for (size_t i = 0; i < Targets.size(); ++i) {
    const HDRAnalysisTargetResult& target = Targets[i];
    if (target.TargetID != TargetIDs[i]) return Error::New("HDR target order is invalid");
    TRY(target.validateNative(used_ids));
    TRY(ValidateResults(Formats, target.Formats));
    std::set<HDRDecodedMode> seen;
    for (const HDRDecodedResult& outcome : target.Decoded) {
      if (!outcome.Coverage.empty() || outcome.AudioTracks || outcome.Mode == HDRDecodedBoundarySync) {
        return Error::New("legacy HDR outcome contains v3 authority");
      }
      if (!Requested(Decoded, outcome.Mode) || !seen.insert(outcome.Mode).second) {
        return Error::New("decoded outcome contradicts requested modes");
      }
      TRY(outcome.Validate());
      for (const PublicResourceID& id : outcome.Artifacts) {
        const bool available = std::any_of(target.Artifacts.begin(), target.Artifacts.end(),
                                           [&](const HDRTypedArtifact& artifact) {
                                             return artifact.ID == id && DecodedMode(artifact.Kind) == outcome.Mode;
                                           });
        if (!available) return Error::New("decoded outcome references an unavailable image");
      }
    }
    if (Decoded) {
      for (const HDRDecodedMode& mode : kNativeRequestModes) {
        if (HasOutcome(target, mode) != Decoded->Requested(mode)) {
          return Error::New("requested decoded mode has no terminal outcome");
        }
      }
    }
  }
  if (Status != AggregateTargetStatus(Targets)) return Error::New("HDR aggregate disagrees with target results");
  return Ok();
}

Result<void> HDRAnalysisResult::validateV3Result() const {
  if (Targets.size() != TargetIDs.size()) return Error::New("HDR analysis requires one outcome per target");
  std::set<PublicResourceID> result_ids;
  for (size_t i = 0; i < Targets.size(); ++i) {
    const HDRAnalysisTargetResult& target = Targets[i];
    if (target.TargetID != TargetIDs[i] || target.Artifact || target.Failure || target.Frames != 0 ||
        target.Scenes != 0 || !target.Profile.empty() || target.Decoded.size() > kMaxV3Decoded ||
        target.Artifacts.size() > kMaxV3Artifacts || target.Status != target.AnalysisStatus()) {
      return Error::New("invalid v3 target shape or status");
    }
    TRY(ValidateResults(Formats, target.Formats));
    for (const HDRFormatResult& format : target.Formats) TRY(format.Validate());

    // Artifact identifiers listed by outcomes, with the mode that owns each, and the audio
    // track each audio artifact was listed for.
    std::map<PublicResourceID, HDRDecodedMode> owned;
    std::map<PublicResourceID, std::string> track_of;
    int previous_rank = -1;
    for (const HDRDecodedResult& outcome : target.Decoded) {
      const auto position = std::find(HDRDecodedModes.begin(), HDRDecodedModes.end(), outcome.Mode);
      const int rank = static_cast<int>(position - HDRDecodedModes.begin());
      if (position == HDRDecodedModes.end() || !Requested(Decoded, outcome.Mode) || rank <= previous_rank ||
          outcome.Coverage.empty()) {
        return Error::New("v3 modes differ from ordered request");
      }
      previous_rank = rank;
      TRY(outcome.validateV3());
      const size_t track_count = outcome.AudioTracks ? outcome.AudioTracks->size() : 0;
      if (outcome.Mode == HDRDecodedAudio && outcome.Selected != static_cast<int64_t>(track_count)) {
        return Error::New("public audio outcome lacks track summaries");
      }
      for (const PublicResourceID& id : outcome.Artifacts) {
        if (owned.contains(id) || outcome.Measured < 1 ||
            (outcome.State != HDRDecodedComplete && outcome.State != HDRDecodedInconclusive)) {
          return Error::New("artifact lacks successful measurement authority");
        }
        owned[id] = outcome.Mode;
      }
      if (outcome.AudioTracks) {
        for (const HDRAudioTrackResult& track : *outcome.AudioTracks) {
          for (const PublicResourceID& id : track.Artifacts) track_of[id] = track.TrackID;
        }
      }
    }
    if (Decoded) {
      for (const HDRDecodedMode& mode : HDRDecodedModes) {
        if (Decoded->Requested(mode) != HasOutcome(target, mode)) {
          return Error::New("requested v3 mode has no terminal outcome");
        }
      }
    }

    std::set<std::string> keys;
    size_t audio_artifacts = 0;
    size_t plain_artifacts = 0;
    for (const HDRTypedArtifact& artifact : target.Artifacts) {
      std::string key = artifact.Kind.str();
      key.push_back('\0');
      key += artifact.Format.str();
      key.push_back('\0');
      key += artifact.AudioTrackID;
      if (result_ids.contains(artifact.ID) || keys.contains(key) || artifact.Profile != kHDRAnalysisProfileV3) {
        return Error::New("duplicate or incompatible v3 artifact");
      }
      result_ids.insert(artifact.ID);
      keys.insert(std::move(key));
      TRY(artifact.Validate(target.Formats));
      const HDRDecodedMode mode = DecodedMode(artifact.Kind);
      if (!mode.empty()) {
        const auto owner = owned.find(artifact.ID);
        if (owner == owned.end() || owner->second != mode) return Error::New("v3 artifact lacks owning outcome");
        owned.erase(owner);
      }
      if (mode == HDRDecodedAudio) {
        const auto track = track_of.find(artifact.ID);
        if (track == track_of.end() || track->second != artifact.AudioTrackID) {
          return Error::New("audio artifact belongs to another track");
        }
        ++audio_artifacts;
      } else {
        ++plain_artifacts;
      }
    }
    if (!owned.empty() || audio_artifacts > kMaxV3AudioArtifacts || plain_artifacts > kMaxV3PlainArtifacts) {
      return Error::New("v3 artifact count or reference mismatch");
    }
  }
  if (Status != AggregateTargetStatus(Targets)) return Error::New("v3 aggregate disagrees with targets");
  return Ok();
}

bool HDRAnalysisResult::CanIncludeImages() const {
  if (!IsNativeHDRProfile(ProfileVersion)) return Status == StageStatusCompleted;
  if (Status != StageStatusCompleted && Status != StageStatusPartial) return false;
  return std::any_of(Targets.begin(), Targets.end(), [](const HDRAnalysisTargetResult& target) {
    return !target.SelectableImages().empty() || !target.AudioStatisticsEntries().empty();
  });
}

bool HDRAnalysisResult::CanIncludeDefaultImages() const {
  if (!IsNativeHDRProfile(ProfileVersion)) return CanIncludeImages();
  if (Status != StageStatusCompleted && Status != StageStatusPartial) return false;
  return std::any_of(Targets.begin(), Targets.end(), [](const HDRAnalysisTargetResult& target) {
    return !target.DescriptionImages().empty() || !target.AudioStatisticsEntries().empty();
  });
}

}  // namespace strev::api
