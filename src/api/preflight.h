// The two gates between projecting trackers and uploading: the tracker preflight (is each
// projected tracker's authentication, claims, banned-group and remote-metadata state ready?)
// and the user's tracker approval after the duplicate assessment. Also the title-search
// evidence that a tracker's title search leaves in a projection, tied to one prepared
// identity by TitleSearchIdentityFingerprint, and the content-failure record of tracker
// preparation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/identity.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/references.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// A tracker's preflight state, and what each one demands of its result.
// "ready": all four readiness flags set.
STREV_API_CONSTANT(TrackerPreflightState, TrackerPreflightReady, "ready");
// "action_required": at least one required action; the lane waits.
STREV_API_CONSTANT(TrackerPreflightState, TrackerPreflightActionRequired, "action_required");
// "failed": at least one failure; the lane fails and is not retryable.
STREV_API_CONSTANT(TrackerPreflightState, TrackerPreflightFailed, "failed");
// "expired": at least one failure; a prerequisite expired, the lane may be retried.
STREV_API_CONSTANT(TrackerPreflightState, TrackerPreflightExpired, "expired");
// "retryable": at least one failure; the lane may be retried.
STREV_API_CONSTANT(TrackerPreflightState, TrackerPreflightRetryable, "retryable");

STREV_API_CONSTANT(TrackerContentFailureCode, TrackerContentDescriptionPreparationFailed,
                   "description_preparation_failed");
STREV_API_CONSTANT(TrackerContentFailureCode, TrackerContentScreenshotPreparationFailed,
                   "screenshot_preparation_failed");

// One tracker's preflight result.
struct TrackerPreflightResult {
  api::TrackerID TrackerID;
  TrackerPreflightState State;
  bool AuthReady = false;
  bool ClaimsReady = false;
  bool BannedGroupsReady = false;
  bool RemoteMetadataReady = false;
  WorkflowFingerprint ConfigFingerprint;
  WorkflowFingerprint ProjectionFingerprint;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  Time AssessedAt;
  // Strictly after AssessedAt.
  Time FreshUntil;
  friend bool operator==(const TrackerPreflightResult&, const TrackerPreflightResult&) = default;
};
STREV_JSON_DECLARE(TrackerPreflightResult);

// The preflight snapshot of one projection set.
struct TrackerPreflightAssessment {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerPreflightAssessment() = default;
  TrackerPreflightAssessment(const TrackerPreflightAssessment&);
  TrackerPreflightAssessment(TrackerPreflightAssessment&&) noexcept;
  TrackerPreflightAssessment& operator=(const TrackerPreflightAssessment&);
  TrackerPreflightAssessment& operator=(TrackerPreflightAssessment&&) noexcept;
  ~TrackerPreflightAssessment();

  TrackerPreflightAssessmentID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  TrackerReleaseProjectionSetRef ProjectionSet;
  TrackerRuntimeSnapshotRef Runtime;
  // Empty, "normal" or "debug".
  WorkflowExecutionMode ExecutionMode;
  WorkflowFingerprint InputFingerprint;
  std::vector<TrackerPreflightResult> Results;
  StageStatus Status;
  Time CreatedAt;
  // Strictly after CreatedAt.
  Time ExpiresAt;

  Result<void> Validate() const;
  friend bool operator==(const TrackerPreflightAssessment&, const TrackerPreflightAssessment&);
};
STREV_JSON_DECLARE(TrackerPreflightAssessment);

// The trackers the user approved after the duplicate assessment.
struct TrackerApprovalSnapshot {
  TrackerApprovalSnapshotID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  TrackerSelectionRef Selection;
  TrackerReleaseProjectionSetRef ProjectionSet;
  TrackerPreflightAssessmentRef Preflight;
  DupeAssessmentRef Dupes;
  // Offered for approval, in order; none blank, no repeats.
  std::vector<TrackerID> CandidateTrackerIDs;
  // A non-empty subsequence of the candidates, in candidate order.
  std::vector<TrackerID> ApprovedTrackerIDs;
  WorkflowFingerprint InputFingerprint;
  Time CreatedAt;

  Result<void> Validate() const;
  friend bool operator==(const TrackerApprovalSnapshot&, const TrackerApprovalSnapshot&) = default;
};
STREV_JSON_DECLARE(TrackerApprovalSnapshot);

// The user's tracker approval, carried by a continuation request.
struct TrackerApproval {
  RequiredActionID ActionID;
  DupeAssessmentRef Dupes;
  WorkflowFingerprint InputFingerprint;
  std::vector<TrackerID> TrackerIDs;
  friend bool operator==(const TrackerApproval&, const TrackerApproval&) = default;
};
STREV_JSON_DECLARE(TrackerApproval);

// The user's approval of an upload after a dry run.
struct UploadApproval {
  RequiredActionID ActionID;
  UploadDryRunResultRef DryRun;
  WorkflowFingerprint InputFingerprint;
  friend bool operator==(const UploadApproval&, const UploadApproval&) = default;
};
STREV_JSON_DECLARE(UploadApproval);

// The outcome of one tracker's title search.
struct TrackerTitleSearchEvidence {
  MetadataEvidenceStatus Status;
  // The identity fingerprint the search was made for (TitleSearchIdentityFingerprint).
  WorkflowFingerprint TitleFingerprint;
  WorkflowFingerprint ResultFingerprint;
  WorkflowFingerprint ConfigFingerprint;
  std::string PolicyID;
  int64_t SubtitleInspectedTorrentCount = 0;
  int64_t EnglishSubtitleTorrentCount = 0;
  int64_t TorrentCount = 0;
  Time FreshUntil;
  Time CheckedAt;

  // A complete search made for this identity (FreshUntil is not consulted).
  bool Current(const ExternalIdentity& identity) const;
  // A complete or partial search for this identity that found at least one torrent.
  bool HasOtherTorrent(const ExternalIdentity& identity) const;
  // HasOtherTorrent, and at least one torrent has English subtitles.
  bool HasEnglishSubtitleTorrent(const ExternalIdentity& identity) const;
  // Current, no torrent has English subtitles, and every torrent found was inspected.
  bool NoEnglishSubtitleTorrent(const ExternalIdentity& identity) const;
  friend bool operator==(const TrackerTitleSearchEvidence&, const TrackerTitleSearchEvidence&) = default;
};
STREV_JSON_DECLARE(TrackerTitleSearchEvidence);

// Ties a title search to one prepared identity: the fingerprint of its source path,
// generation, TMDB id and required category. Fails with "title search requires prepared
// source and provider identity" or "title search identity: <category error>".
Result<WorkflowFingerprint> TitleSearchIdentityFingerprint(const ExternalIdentity& identity);

// Why a tracker's upload content could not be prepared.
struct TrackerContentFailure {
  std::string Tracker;
  TrackerContentFailureCode Code;
  std::string Message;
  friend bool operator==(const TrackerContentFailure&, const TrackerContentFailure&) = default;
};
STREV_JSON_DECLARE(TrackerContentFailure);

// True for an empty mode and for "normal" and "debug".
bool isSupportedWorkflowExecutionMode(const WorkflowExecutionMode& mode);

}  // namespace strev::api
