#include "api/failure.h"

#include "json/record.h"

namespace strev::api {

bool IsTerminalOperationStatus(const StageStatus& s) {
  return s == StageStatusCompleted || s == StageStatusPartial || s == StageStatusFailed ||
         s == StageStatusInterrupted || s == StageStatusExecuted || s == StageStatusCanceled ||
         s == StageStatusBlocked || s == StageStatusStale || s == StageStatusUnavailable;
}

STREV_JSON_RECORD(OperationFailure,
                  STREV_JSON_FIELD(Code, "Code"),
                  STREV_JSON_FIELD(Operation, "Operation"),
                  STREV_JSON_FIELD(HDRAnalysisCode, "HDRAnalysisCode", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioAnalysisCode, "AudioAnalysisCode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Message, "Message"),
                  STREV_JSON_FIELD(Recovery, "Recovery"))

STREV_JSON_RECORD(WorkflowFailure,
                  STREV_JSON_FIELD(Failure, "failure"),
                  STREV_JSON_FIELD(TrackerID, "trackerId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Resource, "resource", json::kOmitEmpty))

Error NewOperationError(OperationFailure failure, std::optional<Error> cause) {
  std::string message = failure.Message;
  std::vector<Error> causes;
  if (cause) causes.push_back(std::move(*cause));
  return Error::Typed(OperationErrorPayload{std::move(failure)}, std::move(message), std::move(causes));
}

std::string RecoveryAdvice(const OperationFailure& failure) {
  const OperationRecovery& recovery = failure.Recovery;
  if (recovery == RecoveryRetry) {
    if (failure.Operation == OperationKindClientInjection) {
      return "retry only client delivery using the registered torrent; do not repeat successful tracker uploads.";
    }
    return "resolve the reported problem before retrying the failed operation.";
  }
  if (recovery == RecoveryConfirm) {
    if (failure.Code == FailureUnknownSubmissionOutcome) {
      return "Verify the outcome on the tracker, image host or torrent client before confirming it did not "
             "complete. Do not retry while its outcome is uncertain.";
    }
    return "rerun interactively or with --unattended_confirm/--uac to review the required confirmation.";
  }
  if (recovery == RecoveryReprepare || recovery == RecoveryRefreshRelease) {
    return "reopen the source and prepare it again before continuing.";
  }
  if (recovery == RecoveryEditInput) {
    return "correct the input options or source path before running this command again.";
  }
  if (recovery == RecoveryReviewAgain) return "reload the current input and review it again before continuing.";
  if (recovery == RecoverySelectTrackers) {
    return "select eligible trackers with --trackers before running this command again.";
  }
  if (recovery == RecoveryAuthenticateTrackers) {
    return "authenticate the affected trackers through Tracker Auth in the WebUI before retrying.";
  }
  if (recovery == RecoveryCompletePrerequisite) return "complete the reported prerequisite before retrying.";
  return "";
}

std::optional<OperationFailure> AsOperationFailure(const Error& err) {
  if (const auto* payload = err.As<OperationErrorPayload>()) return payload->failure;
  return std::nullopt;
}

}  // namespace strev::api
