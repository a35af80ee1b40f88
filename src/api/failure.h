// The user-facing failure model and the status vocabulary of operations.
//
// An OperationFailure is what both front ends show: a stable snake_case code, the kind of
// work that failed, a whole-sentence message and a recovery word. OperationError carries one
// inside an error chain; AsOperationFailure finds it through any number of wraps.
#pragma once

#include <optional>
#include <string>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/error.h"
#include "json/fwd.h"

namespace strev::api {

// StageStatus: status of an operation, item, stage or event.
STREV_API_CONSTANT(StageStatus, StageStatusPending, "pending");
STREV_API_CONSTANT(StageStatus, StageStatusQueued, "queued");
STREV_API_CONSTANT(StageStatus, StageStatusReady, "ready");
STREV_API_CONSTANT(StageStatus, StageStatusBlocked, "blocked");
STREV_API_CONSTANT(StageStatus, StageStatusStale, "stale");
STREV_API_CONSTANT(StageStatus, StageStatusFailed, "failed");
STREV_API_CONSTANT(StageStatus, StageStatusPartial, "partial");
STREV_API_CONSTANT(StageStatus, StageStatusSkipped, "skipped");
STREV_API_CONSTANT(StageStatus, StageStatusRunning, "running");
STREV_API_CONSTANT(StageStatus, StageStatusCompleted, "completed");
STREV_API_CONSTANT(StageStatus, StageStatusExecuted, "executed");
STREV_API_CONSTANT(StageStatus, StageStatusInterrupted, "interrupted");
STREV_API_CONSTANT(StageStatus, StageStatusCanceled, "canceled");
STREV_API_CONSTANT(StageStatus, StageStatusUnavailable, "unavailable");

// True for the statuses after which an operation does nothing further: "completed",
// "partial", "failed", "interrupted", "executed", "canceled", "blocked", "stale", "unavailable".
bool IsTerminalOperationStatus(const StageStatus& status);

// OperationKind: the kind of work, used to classify failures.
STREV_API_CONSTANT(OperationKind, OperationKindPreparation, "preparation");
STREV_API_CONSTANT(OperationKind, OperationKindDuplicateCheck, "duplicate_check");
STREV_API_CONSTANT(OperationKind, OperationKindMedia, "media");
STREV_API_CONSTANT(OperationKind, OperationKindImageHosting, "image_hosting");
STREV_API_CONSTANT(OperationKind, OperationKindDescription, "description");
STREV_API_CONSTANT(OperationKind, OperationKindAnalyzeHDR, "analyze_hdr");
STREV_API_CONSTANT(OperationKind, OperationKindAnalyzeAudio, "analyze_audio");
STREV_API_CONSTANT(OperationKind, OperationKindUploadDryRun, "upload_dry_run");
STREV_API_CONSTANT(OperationKind, OperationKindUploadExecute, "upload_execute");
STREV_API_CONSTANT(OperationKind, OperationKindClientInjection, "client_injection");
STREV_API_CONSTANT(OperationKind, OperationKindUnknown, "unknown");

STREV_API_CONSTANT(OperationLifecycle, OperationLifecycleQueued, "queued");
STREV_API_CONSTANT(OperationLifecycle, OperationLifecycleRunning, "running");
STREV_API_CONSTANT(OperationLifecycle, OperationLifecycleWaiting, "waiting");
STREV_API_CONSTANT(OperationLifecycle, OperationLifecycleReady, "ready");
STREV_API_CONSTANT(OperationLifecycle, OperationLifecycleTerminal, "terminal");

STREV_API_CONSTANT(WorkflowEventScope, WorkflowEventScopeWorkflow, "workflow");
STREV_API_CONSTANT(WorkflowEventScope, WorkflowEventScopeTracker, "tracker");
STREV_API_CONSTANT(WorkflowEventScope, WorkflowEventScopeArtifact, "artifact");
STREV_API_CONSTANT(WorkflowEventScope, WorkflowEventScopeClient, "client");
STREV_API_CONSTANT(WorkflowEventScope, WorkflowEventScopeHost, "host");

STREV_API_CONSTANT(WorkflowEventSeverity, WorkflowEventSeverityDebug, "debug");
STREV_API_CONSTANT(WorkflowEventSeverity, WorkflowEventSeverityInfo, "info");
STREV_API_CONSTANT(WorkflowEventSeverity, WorkflowEventSeverityWarn, "warn");
STREV_API_CONSTANT(WorkflowEventSeverity, WorkflowEventSeverityError, "error");

STREV_API_CONSTANT(RequiredActionStatus, RequiredActionStatusPending, "pending");
STREV_API_CONSTANT(RequiredActionStatus, RequiredActionStatusResolved, "resolved");
STREV_API_CONSTANT(RequiredActionStatus, RequiredActionStatusExpired, "expired");

STREV_API_CONSTANT(RequiredActionKind, RequiredActionSelectPlaylist, "select_playlist");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionSelectMetadata, "select_metadata");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionConfirmRescan, "confirm_rescan");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionConfirmCorrections, "confirm_corrections");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionReviewDuplicates, "review_duplicates");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionApproveTrackers, "approve_trackers");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionApproveUpload, "approve_upload");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionAuthorizeRules, "authorize_rules");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionResolveTrackerPreparation, "resolve_tracker_preparation");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionAnswerQuestionnaire, "answer_questionnaire");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionProvideTrackerInput, "provide_tracker_input");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionAuthenticateTracker, "authenticate_tracker");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionProvideTwoFactor, "provide_two_factor");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionReconcileSubmission, "reconcile_submission");
STREV_API_CONSTANT(RequiredActionKind, RequiredActionReprepare, "reprepare");

STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultInputReadiness, "input_readiness");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultTrackerPreflight, "tracker_preflight");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultDupes, "dupes");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultMedia, "media");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultHDRAnalysis, "hdr_analysis");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultAudioAnalysis, "audio_analysis");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultDescriptions, "descriptions");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultDryRun, "dry_run");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultUploadResult, "upload_result");
STREV_API_CONSTANT(WorkflowOperationResultKind, OperationResultAlreadyUploaded, "already_uploaded");

// OperationRecovery: what the user should do next.
STREV_API_CONSTANT(OperationRecovery, RecoveryRetry, "retry");
STREV_API_CONSTANT(OperationRecovery, RecoveryConfirm, "confirm");
STREV_API_CONSTANT(OperationRecovery, RecoveryReprepare, "reprepare");
STREV_API_CONSTANT(OperationRecovery, RecoveryRefreshRelease, "refresh_release");
STREV_API_CONSTANT(OperationRecovery, RecoveryEditInput, "edit_input");
STREV_API_CONSTANT(OperationRecovery, RecoveryReviewAgain, "review_again");
STREV_API_CONSTANT(OperationRecovery, RecoverySelectTrackers, "select_trackers");
STREV_API_CONSTANT(OperationRecovery, RecoveryAuthenticateTrackers, "authenticate_trackers");
STREV_API_CONSTANT(OperationRecovery, RecoveryCompletePrerequisite, "complete_prerequisite");
STREV_API_CONSTANT(OperationRecovery, RecoveryNone, "none");

// OperationFailureCode: the stable codes both front ends branch on.
STREV_API_CONSTANT(OperationFailureCode, FailureInternal, "internal");
STREV_API_CONSTANT(OperationFailureCode, FailureInvalidInput, "invalid_input");
STREV_API_CONSTANT(OperationFailureCode, FailureInvalidSource, "invalid_source");
STREV_API_CONSTANT(OperationFailureCode, FailureMissingPrerequisite, "missing_prerequisite");
STREV_API_CONSTANT(OperationFailureCode, FailureConfirmationRequired, "confirmation_required");
STREV_API_CONSTANT(OperationFailureCode, FailureStaleGeneration, "stale_generation");
STREV_API_CONSTANT(OperationFailureCode, FailureIncompatibleGeneration, "incompatible_generation");
STREV_API_CONSTANT(OperationFailureCode, FailureStaleReview, "stale_review");
STREV_API_CONSTANT(OperationFailureCode, FailureStaleResult, "stale_result");
STREV_API_CONSTANT(OperationFailureCode, FailureActiveInputBusy, "active_input_busy");
STREV_API_CONSTANT(OperationFailureCode, FailureUnknownSubmissionOutcome, "unknown_submission_outcome");
STREV_API_CONSTANT(OperationFailureCode, FailureTrackerAuthRequired, "tracker_auth_required");
STREV_API_CONSTANT(OperationFailureCode, FailureTrackerAuthUnavailable, "tracker_auth_unavailable");
STREV_API_CONSTANT(OperationFailureCode, FailureNoEligibleTrackers, "no_eligible_trackers");
STREV_API_CONSTANT(OperationFailureCode, FailureMissingPreparedTrackerOperation, "missing_prepared_tracker_operation");
STREV_API_CONSTANT(OperationFailureCode, FailureMissingExactTorrent, "missing_exact_torrent");
STREV_API_CONSTANT(OperationFailureCode, FailureClientInjectionFailed, "client_injection_failed");
STREV_API_CONSTANT(OperationFailureCode, FailureReceiptRetention, "receipt_retention");
STREV_API_CONSTANT(OperationFailureCode, FailureImageHostUnavailable, "image_host_unavailable");
STREV_API_CONSTANT(OperationFailureCode, FailureLiveTestMutationDisabled, "live_test_mutation_disabled");
STREV_API_CONSTANT(OperationFailureCode, FailureHDRAnalysisFailed, "hdr_analysis_failed");
STREV_API_CONSTANT(OperationFailureCode, FailureAudioAnalysisFailed, "audio_analysis_failed");

// The user-facing description of a failure (JSON keys are the field names).
struct OperationFailure {
  OperationFailureCode Code;
  OperationKind Operation;
  HDRAnalysisFailureCode HDRAnalysisCode;
  AudioAnalysisFailureCode AudioAnalysisCode;
  std::string Message;
  OperationRecovery Recovery;
  friend bool operator==(const OperationFailure&, const OperationFailure&) = default;
};
STREV_JSON_DECLARE(OperationFailure);

// The payload of an error built by NewOperationError.
struct OperationErrorPayload {
  OperationFailure failure;
};

// An error that carries a copy of `failure`; its text is the failure's message exactly (an
// empty message stays empty) and it wraps `cause`, so sentinels in the cause stay matchable.
Error NewOperationError(OperationFailure failure, std::optional<Error> cause = std::nullopt);

// The one line of advice that follows "Next step:" for a failure, chosen by its recovery
// word (exact comparison): "retry" advises retrying only client delivery for a failed
// "client_injection" operation, "confirm" advises verifying the outcome for
// "unknown_submission_outcome", "reprepare" and "refresh_release" share one line. "none", an
// empty or any other word has no advice: the result is empty.
std::string RecoveryAdvice(const OperationFailure& failure);

// The failure carried by the first OperationError found in the chain, if any.
std::optional<OperationFailure> AsOperationFailure(const Error& err);

// A failure attached to a workflow, an operation, a lane or a projection.
struct WorkflowFailure {
  OperationFailure Failure;
  api::TrackerID TrackerID;
  std::string Resource;
  friend bool operator==(const WorkflowFailure&, const WorkflowFailure&) = default;
};
STREV_JSON_DECLARE(WorkflowFailure);

}  // namespace strev::api
