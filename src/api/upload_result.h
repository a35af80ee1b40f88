// The upload result: per tracker, what happened when the reviewed upload plan ran — whether
// the submission went through (under which durable receipt) and whether the registered
// torrent then reached the torrent clients.
//
// A tracker's status is not free: it follows from its submission status, its client-injection
// outcome and its failures by one derivation (DerivedStatus), which also decides what may be
// retried. Also the two image-host attempt records of the media stage.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/external_effects.h"
#include "api/failure.h"
#include "api/images.h"
#include "api/named_types.h"
#include "api/references.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// One tracker's outcome.
struct UploadTrackerResult {
  // Effect id of the durable "tracker_submission" effect under which the submission ran.
  std::string SubmissionReceiptID;
  WorkflowOperationID SubmissionOperationID;
  api::TrackerID TrackerID;
  // Equals DerivedStatus whenever a submission or client-injection status is recorded.
  StageStatus Status;
  // Empty: derived (EffectiveSubmissionStatus).
  StageStatus SubmissionStatus;
  // Empty: derived (EffectiveClientInjectionStatus).
  StageStatus ClientInjectionStatus;
  // Required for a failed injection.
  std::string ClientInjectionMessage;
  OperationFailureCode ClientFailureCode;
  std::string RemoteID;
  std::string RemoteURL;
  // Success markers: added to a torrent client / handed over for cross-seeding.
  bool ClientInjected = false;
  bool CrossSeeded = false;
  // Failures of the submission or the injection; a failure belongs to the injection when its
  // operation is "client_injection".
  std::vector<WorkflowFailure> Failures;

  // The recorded submission status; else "completed" for a failed entry all of whose
  // failures (at least one) belong to the injection; else Status.
  StageStatus EffectiveSubmissionStatus() const;
  // The recorded injection status; else "completed" with a success marker, "failed" with an
  // injection failure, "skipped" for a skipped entry or a completed submission, "pending".
  StageStatus EffectiveClientInjectionStatus() const;
  // The aggregate status that the two effective statuses and the failures imply.
  StageStatus DerivedStatus() const;
  // A failed submission that cannot have reached the tracker.
  bool SubmissionRetryable() const;
  // A completed submission whose injection failed with exactly "client_injection_failed".
  bool ClientInjectionRetryable() const;

  friend bool operator==(const UploadTrackerResult&, const UploadTrackerResult&) = default;
};
STREV_JSON_DECLARE(UploadTrackerResult);

// True when some failure's operation is "client_injection".
bool hasClientInjectionFailure(const UploadTrackerResult& result);
// True when ClientFailureCode or some failure's code equals `code`.
bool hasFailureCode(const UploadTrackerResult& result, const OperationFailureCode& code);

// The executed upload of one workflow.
struct UploadResult {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  UploadResult() = default;
  UploadResult(const UploadResult&);
  UploadResult(UploadResult&&) noexcept;
  UploadResult& operator=(const UploadResult&);
  UploadResult& operator=(UploadResult&&) noexcept;
  ~UploadResult();

  UploadResultID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  TrackerReleaseProjectionSetRef ProjectionSet;
  DupeAssessmentRef Dupes;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  MediaArtifactSetRef Media;
  DescriptionSetRef Descriptions;
  WorkflowFingerprint InputFingerprint;
  // One entry per executed tracker; unique by normalised tracker id.
  std::vector<UploadTrackerResult> Results;
  // "completed", "partial" or "failed".
  StageStatus Status;
  Time CreatedAt;

  // The first violated rule: identity, references, input fingerprint, approval, status, each
  // entry against its derived statuses, then the overall status against the entries. A
  // result that has no canonical JSON form (a time outside years 0..9999) is refused last.
  Result<void> Validate() const;
  // True when an entry with the raw submission status "completed" carries exactly this
  // tracker-submission effect's receipt and operation, for the effect's tracker (ignoring
  // case), in the effect's workflow.
  bool ConfirmsSubmission(const ReleaseWorkflowEffectRecord& effect) const;
  friend bool operator==(const UploadResult&, const UploadResult&);
};
STREV_JSON_DECLARE(UploadResult);

// A failed image-host attempt of the media stage (keys are the field names).
struct UploadImageHostFailure {
  std::string Host;
  std::string UsageScope;
  // The trackers left without images.
  std::vector<std::string> Trackers;
  // The error after secret redaction.
  std::string Message;
  friend bool operator==(const UploadImageHostFailure&, const UploadImageHostFailure&) = default;
};
STREV_JSON_DECLARE(UploadImageHostFailure);

// One image-hosting attempt: one host for a group of trackers (keys are the field names).
struct UploadImageHostAttemptResult {
  std::string Host;
  // The usage scope that the hosted images carry.
  std::string UsageScope;
  std::vector<std::string> Trackers;
  // Tried after the preferred host.
  bool Fallback = false;
  std::vector<UploadedImageLink> Links;
  std::optional<UploadImageHostFailure> Failure;
  friend bool operator==(const UploadImageHostAttemptResult&, const UploadImageHostAttemptResult&) = default;
};
STREV_JSON_DECLARE(UploadImageHostAttemptResult);

}  // namespace strev::api
