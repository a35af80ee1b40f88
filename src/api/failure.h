// The user-facing failure model and the status vocabulary of operations.
//
// An OperationFailure is what both front ends show: a stable snake_case code, the kind of
// work that failed, a whole-sentence message and a recovery word. OperationError carries one
// inside an error chain; AsOperationFailure finds it through any number of wraps.
#pragma once

#include <optional>
#include <string>

#include "api/named_types.h"
#include "base/error.h"
#include "json/fwd.h"

namespace strev::api {

// StageStatus: status of an operation, item, stage or event.
inline const StageStatus StageStatusPending{"pending"};
inline const StageStatus StageStatusQueued{"queued"};
inline const StageStatus StageStatusReady{"ready"};
inline const StageStatus StageStatusBlocked{"blocked"};
inline const StageStatus StageStatusStale{"stale"};
inline const StageStatus StageStatusFailed{"failed"};
inline const StageStatus StageStatusPartial{"partial"};
inline const StageStatus StageStatusSkipped{"skipped"};
inline const StageStatus StageStatusRunning{"running"};
inline const StageStatus StageStatusCompleted{"completed"};
inline const StageStatus StageStatusExecuted{"executed"};
inline const StageStatus StageStatusInterrupted{"interrupted"};
inline const StageStatus StageStatusCanceled{"canceled"};
inline const StageStatus StageStatusUnavailable{"unavailable"};

// True for the statuses after which an operation does nothing further: "completed",
// "partial", "failed", "interrupted", "executed", "canceled", "blocked", "stale", "unavailable".
bool IsTerminalOperationStatus(const StageStatus& status);

// OperationKind: the kind of work, used to classify failures.
inline const OperationKind OperationKindPreparation{"preparation"};
inline const OperationKind OperationKindDuplicateCheck{"duplicate_check"};
inline const OperationKind OperationKindMedia{"media"};
inline const OperationKind OperationKindImageHosting{"image_hosting"};
inline const OperationKind OperationKindDescription{"description"};
inline const OperationKind OperationKindAnalyzeHDR{"analyze_hdr"};
inline const OperationKind OperationKindAnalyzeAudio{"analyze_audio"};
inline const OperationKind OperationKindUploadDryRun{"upload_dry_run"};
inline const OperationKind OperationKindUploadExecute{"upload_execute"};
inline const OperationKind OperationKindClientInjection{"client_injection"};
inline const OperationKind OperationKindUnknown{"unknown"};

inline const OperationLifecycle OperationLifecycleQueued{"queued"};
inline const OperationLifecycle OperationLifecycleRunning{"running"};
inline const OperationLifecycle OperationLifecycleWaiting{"waiting"};
inline const OperationLifecycle OperationLifecycleReady{"ready"};
inline const OperationLifecycle OperationLifecycleTerminal{"terminal"};

inline const WorkflowEventScope WorkflowEventScopeWorkflow{"workflow"};
inline const WorkflowEventScope WorkflowEventScopeTracker{"tracker"};
inline const WorkflowEventScope WorkflowEventScopeArtifact{"artifact"};
inline const WorkflowEventScope WorkflowEventScopeClient{"client"};
inline const WorkflowEventScope WorkflowEventScopeHost{"host"};

inline const WorkflowEventSeverity WorkflowEventSeverityDebug{"debug"};
inline const WorkflowEventSeverity WorkflowEventSeverityInfo{"info"};
inline const WorkflowEventSeverity WorkflowEventSeverityWarn{"warn"};
inline const WorkflowEventSeverity WorkflowEventSeverityError{"error"};

inline const RequiredActionStatus RequiredActionStatusPending{"pending"};
inline const RequiredActionStatus RequiredActionStatusResolved{"resolved"};
inline const RequiredActionStatus RequiredActionStatusExpired{"expired"};

inline const RequiredActionKind RequiredActionSelectPlaylist{"select_playlist"};
inline const RequiredActionKind RequiredActionSelectMetadata{"select_metadata"};
inline const RequiredActionKind RequiredActionConfirmRescan{"confirm_rescan"};
inline const RequiredActionKind RequiredActionConfirmCorrections{"confirm_corrections"};
inline const RequiredActionKind RequiredActionReviewDuplicates{"review_duplicates"};
inline const RequiredActionKind RequiredActionApproveTrackers{"approve_trackers"};
inline const RequiredActionKind RequiredActionApproveUpload{"approve_upload"};
inline const RequiredActionKind RequiredActionAuthorizeRules{"authorize_rules"};
inline const RequiredActionKind RequiredActionResolveTrackerPreparation{"resolve_tracker_preparation"};
inline const RequiredActionKind RequiredActionAnswerQuestionnaire{"answer_questionnaire"};
inline const RequiredActionKind RequiredActionProvideTrackerInput{"provide_tracker_input"};
inline const RequiredActionKind RequiredActionAuthenticateTracker{"authenticate_tracker"};
inline const RequiredActionKind RequiredActionProvideTwoFactor{"provide_two_factor"};
inline const RequiredActionKind RequiredActionReconcileSubmission{"reconcile_submission"};
inline const RequiredActionKind RequiredActionReprepare{"reprepare"};

inline const WorkflowOperationResultKind OperationResultInputReadiness{"input_readiness"};
inline const WorkflowOperationResultKind OperationResultTrackerPreflight{"tracker_preflight"};
inline const WorkflowOperationResultKind OperationResultDupes{"dupes"};
inline const WorkflowOperationResultKind OperationResultMedia{"media"};
inline const WorkflowOperationResultKind OperationResultHDRAnalysis{"hdr_analysis"};
inline const WorkflowOperationResultKind OperationResultAudioAnalysis{"audio_analysis"};
inline const WorkflowOperationResultKind OperationResultDescriptions{"descriptions"};
inline const WorkflowOperationResultKind OperationResultDryRun{"dry_run"};
inline const WorkflowOperationResultKind OperationResultUploadResult{"upload_result"};
inline const WorkflowOperationResultKind OperationResultAlreadyUploaded{"already_uploaded"};

// OperationRecovery: what the user should do next.
inline const OperationRecovery RecoveryRetry{"retry"};
inline const OperationRecovery RecoveryConfirm{"confirm"};
inline const OperationRecovery RecoveryReprepare{"reprepare"};
inline const OperationRecovery RecoveryRefreshRelease{"refresh_release"};
inline const OperationRecovery RecoveryEditInput{"edit_input"};
inline const OperationRecovery RecoveryReviewAgain{"review_again"};
inline const OperationRecovery RecoverySelectTrackers{"select_trackers"};
inline const OperationRecovery RecoveryAuthenticateTrackers{"authenticate_trackers"};
inline const OperationRecovery RecoveryCompletePrerequisite{"complete_prerequisite"};
inline const OperationRecovery RecoveryNone{"none"};

// OperationFailureCode: the stable codes both front ends branch on.
inline const OperationFailureCode FailureInternal{"internal"};
inline const OperationFailureCode FailureInvalidInput{"invalid_input"};
inline const OperationFailureCode FailureInvalidSource{"invalid_source"};
inline const OperationFailureCode FailureMissingPrerequisite{"missing_prerequisite"};
inline const OperationFailureCode FailureConfirmationRequired{"confirmation_required"};
inline const OperationFailureCode FailureStaleGeneration{"stale_generation"};
inline const OperationFailureCode FailureIncompatibleGeneration{"incompatible_generation"};
inline const OperationFailureCode FailureStaleReview{"stale_review"};
inline const OperationFailureCode FailureStaleResult{"stale_result"};
inline const OperationFailureCode FailureActiveInputBusy{"active_input_busy"};
inline const OperationFailureCode FailureUnknownSubmissionOutcome{"unknown_submission_outcome"};
inline const OperationFailureCode FailureTrackerAuthRequired{"tracker_auth_required"};
inline const OperationFailureCode FailureTrackerAuthUnavailable{"tracker_auth_unavailable"};
inline const OperationFailureCode FailureNoEligibleTrackers{"no_eligible_trackers"};
inline const OperationFailureCode FailureMissingPreparedTrackerOperation{"missing_prepared_tracker_operation"};
inline const OperationFailureCode FailureMissingExactTorrent{"missing_exact_torrent"};
inline const OperationFailureCode FailureClientInjectionFailed{"client_injection_failed"};
inline const OperationFailureCode FailureReceiptRetention{"receipt_retention"};
inline const OperationFailureCode FailureImageHostUnavailable{"image_host_unavailable"};
inline const OperationFailureCode FailureLiveTestMutationDisabled{"live_test_mutation_disabled"};
inline const OperationFailureCode FailureHDRAnalysisFailed{"hdr_analysis_failed"};
inline const OperationFailureCode FailureAudioAnalysisFailed{"audio_analysis_failed"};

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
