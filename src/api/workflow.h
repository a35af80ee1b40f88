// The release workflow header and its current view.
//
// ReleaseWorkflow is one release on its way to one or more trackers: its identity and
// revision, a typed reference to the current snapshot of every stage that has a result, the
// overall status, the open required actions and the failures. ReleaseWorkflowCurrent is what
// front ends read: the header, the snapshots themselves, the current operation and the
// continuation view of what can happen next. Also the workflow vocabularies (status, goals,
// dispositions, execution and interaction modes), the user's intent that drives a workflow
// towards a goal, and the tracker-guidance history a request context may carry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/audio_analysis.h"
#include "api/constant.h"
#include "api/corrections.h"
#include "api/descriptions.h"
#include "api/dry_run.h"
#include "api/dupes.h"
#include "api/hdr_request.h"
#include "api/hdr_result.h"
#include "api/media_artifacts.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/patch.h"
#include "api/preflight.h"
#include "api/preparation_input.h"
#include "api/projection.h"
#include "api/readiness.h"
#include "api/references.h"
#include "api/snapshots.h"
#include "api/upload_result.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

STREV_API_CONSTANT(WorkflowStatus, WorkflowStatusDraft, "draft");
STREV_API_CONSTANT(WorkflowStatus, WorkflowStatusActive, "active");
STREV_API_CONSTANT(WorkflowStatus, WorkflowStatusBlocked, "blocked");
STREV_API_CONSTANT(WorkflowStatus, WorkflowStatusCompleted, "completed");
STREV_API_CONSTANT(WorkflowStatus, WorkflowStatusCanceled, "canceled");
STREV_API_CONSTANT(WorkflowStatus, WorkflowStatusFailed, "failed");

// The goals, in the order of the road.
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalPrepared, "prepared");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalInputReady, "input_ready");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalTrackersProjected, "trackers_projected");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalTrackersAssessed, "trackers_assessed");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalDuplicatesDecided, "duplicates_decided");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalMediaReady, "media_ready");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalDescriptionsReady, "descriptions_ready");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalUploadReviewed, "upload_reviewed");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalDryRun, "dry_run");
STREV_API_CONSTANT(WorkflowGoal, WorkflowGoalUploaded, "uploaded");
bool validWorkflowGoal(const WorkflowGoal& goal);

STREV_API_CONSTANT(WorkflowExecutionMode, WorkflowExecutionNormal, "normal");
STREV_API_CONSTANT(WorkflowExecutionMode, WorkflowExecutionDebug, "debug");
// The empty mode, "normal" and "debug".
bool validWorkflowExecutionMode(const WorkflowExecutionMode& mode);
// The mode unchanged, or "normal" when empty (no trimming or case change).
WorkflowExecutionMode NormalizeWorkflowExecutionMode(const WorkflowExecutionMode& mode);

STREV_API_CONSTANT(InteractionMode, InteractionInteractive, "interactive");
STREV_API_CONSTANT(InteractionMode, InteractionUnattended, "unattended");
STREV_API_CONSTANT(InteractionMode, InteractionUnattendedConfirm, "unattended_confirm");
// The empty mode (interactive) and the three modes.
bool validWorkflowInteraction(const InteractionMode& mode);

STREV_API_CONSTANT(WorkflowDisposition, WorkflowDispositionNone, "none");
STREV_API_CONSTANT(WorkflowDisposition, WorkflowDispositionSucceeded, "succeeded");
STREV_API_CONSTANT(WorkflowDisposition, WorkflowDispositionPartial, "partial");
STREV_API_CONSTANT(WorkflowDisposition, WorkflowDispositionFailed, "failed");
STREV_API_CONSTANT(WorkflowDisposition, WorkflowDispositionCanceled, "canceled");
STREV_API_CONSTANT(WorkflowDisposition, WorkflowDispositionNeedsAction, "needs_action");

// A selected tracker the user confirmed to leave out of submission.
struct SubmissionExclusion {
  api::TrackerID TrackerID;
  std::string Reason;
  Time ConfirmedAt;
  friend bool operator==(const SubmissionExclusion&, const SubmissionExclusion&) = default;
};
STREV_JSON_DECLARE(SubmissionExclusion);

// The header of one release workflow.
struct ReleaseWorkflow {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ReleaseWorkflow() = default;
  ReleaseWorkflow(const ReleaseWorkflow&);
  ReleaseWorkflow(ReleaseWorkflow&&) noexcept;
  ReleaseWorkflow& operator=(const ReleaseWorkflow&);
  ReleaseWorkflow& operator=(ReleaseWorkflow&&) noexcept;
  ~ReleaseWorkflow();

  std::vector<SubmissionExclusion> SubmissionExclusions;
  WorkflowID ID;
  // At least 1; raised by every saved change.
  WorkflowRevision Revision = 0;
  ReleaseFactInstructionSnapshotRef FactInstructions;
  std::optional<ReleaseSnapshotRef> Release;
  std::optional<InputReadinessSnapshotRef> InputReadiness;
  std::optional<TrackerCatalogSnapshotRef> TrackerCatalog;
  std::optional<TrackerRuntimeSnapshotRef> TrackerRuntime;
  std::optional<TrackerSelectionRef> Selection;
  std::optional<TrackerProjectionInstructionSnapshotRef> ProjectionInstructions;
  std::optional<TrackerReleaseProjectionSetRef> TrackerProjections;
  std::optional<TrackerPreflightAssessmentRef> TrackerPreflight;
  std::optional<DupeAssessmentRef> Dupes;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  std::optional<MediaArtifactSetRef> Media;
  std::optional<HDRComparisonSourceRef> HDRComparison;
  bool HDRAnalysisEnabled = false;
  std::optional<HDRImageSelection> HDRImages;
  std::optional<HDRAnalysisRef> HDRAnalysis;
  bool AudioAnalysisEnabled = false;
  std::optional<AudioAnalysisRef> AudioAnalysis;
  std::optional<DescriptionSetRef> Descriptions;
  std::optional<UploadDryRunResultRef> DryRun;
  std::optional<UploadResultRef> UploadResult;
  WorkflowStatus Status;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  Time CreatedAt;
  // Not before CreatedAt.
  Time UpdatedAt;

  // The first violated rule: identity, timestamps, the fact instructions, then each stage's
  // dependencies in road order, then the status rules. A header without a canonical JSON
  // form (a time outside years 0..9999) is refused last, since it could never be saved.
  Result<void> Validate() const;
  // "completed", no tracker projections and at least one submission exclusion: every
  // selected tracker was left out because the release is already there.
  bool AllSelectedTrackersAlreadyUploaded() const;
  friend bool operator==(const ReleaseWorkflow&, const ReleaseWorkflow&);
};
STREV_JSON_DECLARE(ReleaseWorkflow);

// One tracker's lane in the continuation view.
struct TrackerLaneOutcome {
  api::TrackerID TrackerID;
  std::string DisplayName;
  WorkflowGoal Goal;
  OperationLifecycle Lifecycle;
  WorkflowDisposition Disposition;
  api::UploadEligibility UploadEligibility;
  api::UploadSkipReason UploadSkipReason;
  std::string UploadSkipDetail;
  WorkflowExactRefs Refs;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  bool Retryable = false;
  friend bool operator==(const TrackerLaneOutcome&, const TrackerLaneOutcome&) = default;
};
STREV_JSON_DECLARE(TrackerLaneOutcome);

// Whether a continue request towards one goal can start now.
struct GoalAvailability {
  WorkflowGoal Goal;
  bool Available = false;
  std::string ReasonCode;
  std::string Reason;
  friend bool operator==(const GoalAvailability&, const GoalAvailability&) = default;
};
STREV_JSON_DECLARE(GoalAvailability);

// The engine's projection of what the workflow can do next.
struct WorkflowContinuation {
  bool DuplicateReusePending = false;
  OperationLifecycle Lifecycle;
  WorkflowDisposition Disposition;
  WorkflowExactRefs Refs;
  std::vector<TrackerLaneOutcome> TrackerOutcomes;
  std::vector<RequiredAction> RequiredActions;
  std::vector<GoalAvailability> AvailableGoals;
  std::vector<WorkflowEvent> Events;
  friend bool operator==(const WorkflowContinuation&, const WorkflowContinuation&) = default;
};
STREV_JSON_DECLARE(WorkflowContinuation);

// The workflow as front ends read it.
struct ReleaseWorkflowCurrent {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  ReleaseWorkflowCurrent() = default;
  ReleaseWorkflowCurrent(const ReleaseWorkflowCurrent&);
  ReleaseWorkflowCurrent(ReleaseWorkflowCurrent&&) noexcept;
  ReleaseWorkflowCurrent& operator=(const ReleaseWorkflowCurrent&);
  ReleaseWorkflowCurrent& operator=(ReleaseWorkflowCurrent&&) noexcept;
  ~ReleaseWorkflowCurrent();

  std::optional<api::InputReviewContext> InputReview;
  WorkflowOperationID PreparationOperationID;
  ReleaseWorkflow Workflow;
  std::optional<ReleaseFactInstructionSnapshot> FactInstructions;
  std::optional<ReleaseSnapshot> Release;
  std::optional<ReleaseCorrectionsSnapshot> Corrections;
  std::optional<InputReadinessSnapshot> InputReadiness;
  std::optional<TrackerCatalogSnapshot> Catalog;
  std::optional<TrackerRuntimeSnapshot> Runtime;
  std::optional<TrackerSelection> Selection;
  std::optional<TrackerProjectionInstructionSnapshot> ProjectionInstructions;
  std::optional<TrackerReleaseProjectionSet> Projections;
  std::optional<TrackerPreflightAssessment> Preflight;
  std::optional<DupeAssessment> Dupes;
  std::optional<TrackerApprovalSnapshot> TrackerApproval;
  std::optional<MediaArtifactSet> Media;
  std::optional<HDRComparisonSourceRef> HDRComparison;
  std::optional<HDRAnalysisResult> HDRAnalysis;
  std::optional<HDRAnalysisInstructions> HDRPendingRequest;
  std::optional<AudioAnalysisResult> AudioAnalysis;
  std::optional<DescriptionSet> Descriptions;
  std::optional<UploadDryRunResult> DryRun;
  std::optional<api::UploadResult> UploadResult;
  std::optional<WorkflowOperationStatus> Operation;
  WorkflowContinuation Continuation;
  friend bool operator==(const ReleaseWorkflowCurrent&, const ReleaseWorkflowCurrent&);
};
STREV_JSON_DECLARE(ReleaseWorkflowCurrent);

// What the user wants from the next steps of a workflow.
struct WorkflowIntent {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  WorkflowIntent() = default;
  WorkflowIntent(const WorkflowIntent&);
  WorkflowIntent(WorkflowIntent&&) noexcept;
  WorkflowIntent& operator=(const WorkflowIntent&);
  WorkflowIntent& operator=(WorkflowIntent&&) noexcept;
  ~WorkflowIntent();

  std::optional<ReleaseFactInstructions> FactInstructions;
  std::optional<ReleaseCorrectionPatch> CorrectionPatch;
  std::optional<PrepareInput> Preparation;
  // Empty: the preparation input's interaction mode applies.
  InteractionMode Interaction;
  WorkflowExecutionMode ExecutionMode;
  std::vector<TrackerID> TrackerIDs;
  std::map<TrackerID, std::map<std::string, std::optional<std::string>>> TrackerInputAnswers;
  std::map<TrackerID, TrackerProjectionInstructions> ProjectionInstructions;
  bool SkipRemoteDuplicates = false;
  uint8_t DuplicateCheckCount = 0;
  std::map<TrackerID, DupeDecision> DuplicateDecisions;
  // Each bound to the duplicate assessment it was given for.
  std::map<TrackerID, DupeAssessmentID> StaffTokenConfirmations;
  std::optional<HDRAnalysisRequest> HDRAnalysis;
  std::optional<MediaCaptureInstructions> Media;
  std::optional<WorkflowMediaSelection> MediaSelection;
  bool SkipImageHostUpload = false;
  std::optional<DescriptionInstructions> Descriptions;
  std::vector<TrackerID> UploadTrackerIDs;
  bool NoSeed = false;
  friend bool operator==(const WorkflowIntent&, const WorkflowIntent&);
};
STREV_JSON_DECLARE(WorkflowIntent);

// A derived context carrying the projections whose guidance was already shown to the user.
Context WithTrackerGuidanceHistory(const Context& ctx, std::vector<TrackerReleaseProjection> projections);

// True when some projection of the context's guidance history (or, when the context carries
// none, `current`) has exactly this tracker id and a policy decision whose code and message
// equal the given ones exactly.
bool TrackerGuidanceWasPresented(const Context& ctx, const TrackerID& tracker_id, std::string_view code,
                                 std::string_view message, const std::optional<TrackerReleaseProjection>& current);

}  // namespace strev::api
