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
  std::string message = failure.Message.empty() ? std::string("operation failed") : failure.Message;
  std::vector<Error> causes;
  if (cause) causes.push_back(std::move(*cause));
  return Error::Typed(OperationErrorPayload{std::move(failure)}, std::move(message), std::move(causes));
}

std::optional<OperationFailure> AsOperationFailure(const Error& err) {
  if (const auto* payload = err.As<OperationErrorPayload>()) return payload->failure;
  return std::nullopt;
}

}  // namespace strev::api
