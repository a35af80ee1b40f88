// The upload dry run: every target tracker's submission prepared but not sent.
//
// `TrackerDryRunEntry` is the raw preview one tracker's prepare step returns: it carries form
// values as they would be sent, so it is shown or kept only through `Redacted`.
// `UploadDryRunResult`, with one `TrackerDryRunReport` per target tracker, is the workflow
// snapshot built from an upload plan; its previews follow the rules of api/upload_plan.h.
//
// The workflow records use camelCase JSON keys (times as RFC 3339 text); the preview records
// use their field names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/dupes.h"
#include "api/failure.h"
#include "api/images.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/preflight.h"
#include "api/projection.h"
#include "api/references.h"
#include "api/upload_plan.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// What happens, or would happen, with the torrent clients for one tracker.
struct ClientInjectionOutcome {
  // "completed", "failed", "skipped", or "pending" while the preparation is "blocked".
  StageStatus Status;
  std::string Message;
  std::vector<WorkflowFailure> Failures;
  friend bool operator==(const ClientInjectionOutcome&, const ClientInjectionOutcome&) = default;
};
STREV_JSON_DECLARE(ClientInjectionOutcome);

// The workflow view of one tracker's dry run.
struct TrackerDryRunReport {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerDryRunReport() = default;
  TrackerDryRunReport(const TrackerDryRunReport&);
  TrackerDryRunReport(TrackerDryRunReport&&) noexcept;
  TrackerDryRunReport& operator=(const TrackerDryRunReport&);
  TrackerDryRunReport& operator=(TrackerDryRunReport&&) noexcept;
  ~TrackerDryRunReport();

  std::vector<TrackerQuestionnaireRequirement> Questionnaire;
  api::TrackerID TrackerID;
  std::string DisplayName;
  std::string UploadReleaseName;
  // "completed", "failed", "skipped" or "blocked".
  StageStatus Status;
  // No query values, no user information.
  std::string Endpoint;
  // Secret-looking keys carry "[redacted]"; repeated keys are allowed.
  std::vector<UploadPlanField> Fields;
  std::vector<UploadPlanFile> Files;
  PublicResourceID PreparedOperationID;
  // Both or neither.
  PublicResourceID TorrentArtifactID;
  WorkflowFingerprint TorrentFingerprint;
  WorkflowFingerprint SemanticFingerprint;
  ClientInjectionOutcome ClientInjection;
  // Count as failure detail for a "failed" report.
  std::vector<std::string> Warnings;
  std::vector<WorkflowFailure> Failures;
  std::vector<TrackerEditionFeature> EditionFeatures;
  friend bool operator==(const TrackerDryRunReport&, const TrackerDryRunReport&);
};
STREV_JSON_DECLARE(TrackerDryRunReport);

struct UploadDryRunResult {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  UploadDryRunResult() = default;
  UploadDryRunResult(const UploadDryRunResult&);
  UploadDryRunResult(UploadDryRunResult&&) noexcept;
  UploadDryRunResult& operator=(const UploadDryRunResult&);
  UploadDryRunResult& operator=(UploadDryRunResult&&) noexcept;
  ~UploadDryRunResult();

  // Asked for in its own right, not only to review the upload plan.
  bool ExplicitDryRun = false;
  // An explicit dry run without NoSeed: client injection is requested.
  bool ClientInjectionRequested = false;
  UploadDryRunResultID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  TrackerReleaseProjectionSetRef ProjectionSet;
  DupeAssessmentRef Dupes;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  MediaArtifactSetRef Media;
  DescriptionSetRef Descriptions;
  // The upload plan's input fingerprint.
  WorkflowFingerprint InputFingerprint;
  // Always true in live-test runs.
  bool NoSeed = false;
  // The target trackers in order; unique after trimming and upper-casing.
  std::vector<api::TrackerID> TrackerIDs;
  // One per target, in the same order.
  std::vector<TrackerDryRunReport> Reports;
  int64_t SucceededCount = 0;
  int64_t FailedCount = 0;
  int64_t SkippedCount = 0;
  // "completed", "partial", "failed", "blocked" or "skipped".
  StageStatus Status;
  Time CreatedAt;

  // The first violated rule: identities and references, input fingerprint, targets, one
  // report per target in target order with its status, endpoint, fingerprints, fields and
  // client injection, the outcome counts, the overall status, and last whether the result
  // can be encoded at all.
  Result<void> Validate() const;
  friend bool operator==(const UploadDryRunResult&, const UploadDryRunResult&);
};
STREV_JSON_DECLARE(UploadDryRunResult);

// One file field of a raw preview.
struct TrackerDryRunFile {
  std::string Field;
  // Local file path.
  std::string Path;
  // The file exists and will be attached.
  bool Present = false;
  friend bool operator==(const TrackerDryRunFile&, const TrackerDryRunFile&) = default;
};
STREV_JSON_DECLARE(TrackerDryRunFile);

// A further request of the same submission, for trackers that submit in several steps.
struct TrackerDryRunDebugSection {
  std::string Title;
  std::string Endpoint;
  std::map<std::string, std::string> Payload;
  std::vector<TrackerDryRunFile> Files;
  friend bool operator==(const TrackerDryRunDebugSection&, const TrackerDryRunDebugSection&) = default;
};
STREV_JSON_DECLARE(TrackerDryRunDebugSection);

struct TrackerDryRunDiagnostics {
  DupeCheckResult Duplicate;
  friend bool operator==(const TrackerDryRunDiagnostics&, const TrackerDryRunDiagnostics&) = default;
};
STREV_JSON_DECLARE(TrackerDryRunDiagnostics);

// One tracker's raw preview as its prepare step produced it.
struct TrackerDryRunEntry {
  std::string Tracker;
  // "ready" (any letter case, surrounding blanks) means the tracker can submit.
  std::string Status;
  std::string Message;
  bool Banned = false;
  std::string BannedReason;
  // The banned-group check failed to run.
  std::string BannedCheckError;
  std::string ReleaseName;
  // The name before the tracker's naming rules changed it.
  std::string OriginalReleaseName;
  std::string UploadReleaseName;
  bool ReleaseNameChanged = false;
  std::string ReleaseNameChangeReason;
  std::string DescriptionGroup;
  std::string Description;
  std::string Endpoint;
  std::vector<TrackerEditionFeature> EditionFeatures;
  // Form fields by name, values as they would be sent.
  std::map<std::string, std::string> Payload;
  std::vector<TrackerDryRunFile> Files;
  std::vector<TrackerDryRunDebugSection> DebugSections;
  std::optional<TrackerQuestionnaire> Questionnaire;
  std::vector<RequiredAction> RequiredActions;
  ImageHostFeedback ImageHost;
  std::optional<TrackerContentFailure> ContentFailure;
  TrackerDryRunDiagnostics Diagnostics;

  // The tracker can submit.
  bool Ready() const;
  // A copy fit to show or keep: payload values pass UploadPlanPreviewField (file fields
  // show "[attachment]"), endpoints pass redactPreviewURL, in the debug sections too.
  TrackerDryRunEntry Redacted() const;
  friend bool operator==(const TrackerDryRunEntry&, const TrackerDryRunEntry&) = default;
};
STREV_JSON_DECLARE(TrackerDryRunEntry);

}  // namespace strev::api
