#include "api/operation.h"

#include "api/fingerprint.h"
#include "api/references.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(WorkflowOperationItem,
                  STREV_JSON_FIELD(BlurayCandidate, "blurayCandidate", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Phase, "phase", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Completed, "completed", json::kOmitEmpty),
                  STREV_JSON_FIELD(Total, "total", json::kOmitEmpty),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty))

STREV_JSON_RECORD(WorkflowOperationResult,
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(WorkflowRevision, "workflowRevision"),
                  STREV_JSON_FIELD(RefID, "refId"),
                  STREV_JSON_FIELD(RefRevision, "refRevision"))

STREV_JSON_RECORD(WorkflowEvent,
                  STREV_JSON_FIELD(Sequence, "sequence"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(OperationID, "operationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Command, "command", json::kOmitEmpty),
                  STREV_JSON_FIELD(Phase, "phase", json::kOmitEmpty),
                  STREV_JSON_FIELD(Scope, "scope"),
                  STREV_JSON_FIELD(ScopeID, "scopeId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Lifecycle, "lifecycle"),
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(Disposition, "disposition"),
                  STREV_JSON_FIELD(Severity, "severity"),
                  STREV_JSON_FIELD(Completed, "completed", json::kOmitEmpty),
                  STREV_JSON_FIELD(Total, "total", json::kOmitEmpty),
                  STREV_JSON_FIELD(FailureCode, "failureCode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Recovery, "recovery", json::kOmitEmpty),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty),
                  STREV_JSON_FIELD(Timestamp, "timestamp"))

STREV_JSON_RECORD(WorkflowOperationStatus,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(ResultRevision, "resultRevision", json::kOmitEmpty),
                  STREV_JSON_FIELD(Sequence, "sequence"),
                  STREV_JSON_FIELD(Command, "command"),
                  STREV_JSON_FIELD(Operation, "operation"),
                  STREV_JSON_FIELD(Phase, "phase", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(Progress, "progress"),
                  STREV_JSON_FIELD(Completed, "completed"),
                  STREV_JSON_FIELD(Total, "total"),
                  STREV_JSON_FIELD(Message, "message", json::kOmitEmpty),
                  STREV_JSON_FIELD(Items, "items", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(Events, "events", json::kOmitEmpty),
                  STREV_JSON_FIELD(Result, "result", json::kOmitEmpty),
                  STREV_JSON_FIELD(StartedAt, "startedAt"),
                  STREV_JSON_FIELD(UpdatedAt, "updatedAt"),
                  STREV_JSON_FIELD(CompletedAt, "completedAt", json::kOmitEmpty))

STREV_JSON_RECORD(RequiredActionOption,
                  STREV_JSON_FIELD(Value, "value"),
                  STREV_JSON_FIELD(Label, "label"),
                  STREV_JSON_FIELD(Playlist, "playlist", json::kOmitEmpty))

STREV_JSON_RECORD(RequiredAction,
                  STREV_JSON_FIELD(ReleaseRule, "releaseRule", json::kOmitEmpty),
                  STREV_JSON_FIELD(CorrectionConfirmation, "correctionConfirmation", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(WorkflowRevision, "workflowRevision"),
                  STREV_JSON_FIELD(TrackerID, "trackerId", json::kOmitEmpty),
                  STREV_JSON_FIELD(EffectKind, "effectKind", json::kOmitEmpty),
                  STREV_JSON_FIELD(EffectScopeID, "effectScopeId", json::kOmitEmpty),
                  STREV_JSON_FIELD(EffectID, "effectId", json::kOmitEmpty),
                  STREV_JSON_FIELD(EffectOperationID, "effectOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Prompt, "prompt"),
                  STREV_JSON_FIELD(Options, "options", json::kOmitEmpty),
                  STREV_JSON_FIELD(AllowsFreeText, "allowsFreeText", json::kOmitEmpty),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(ExpiresAt, "expiresAt", json::kOmitEmpty))

STREV_JSON_RECORD(RequiredActionAnswer,
                  STREV_JSON_FIELD(ActionID, "actionId"),
                  STREV_JSON_FIELD(WorkflowRevision, "workflowRevision"),
                  STREV_JSON_FIELD(SelectedValues, "selectedValues", json::kOmitEmpty),
                  STREV_JSON_FIELD(TextValue, "textValue", json::kOmitEmpty),
                  STREV_JSON_FIELD(Confirmed, "confirmed", json::kOmitEmpty))

strev::Result<WorkflowOperationStatus> WorkflowOperationStatus::Clone() const { return cloneWorkflowValue(*this); }

strev::Result<void> WorkflowOperationStatus::Validate() const {
  if (auto ok = validateTypedRefParts(ID.str(), Revision, "workflow operation"); !ok) {
    return Wrap(ok.error(), "workflow operation");
  }
  if (IsBlank(WorkflowID.str()) || IsBlank(Command) || StartedAt.IsZero() || UpdatedAt.IsZero()) {
    return Error::New("workflow operation requires workflow id, command, and timestamps");
  }
  if (Sequence == 0) return Error::New("workflow operation sequence must be positive");
  if (Progress < 0 || Progress > 100) return Error::New("workflow operation progress must be between 0 and 100");
  if (Completed < 0 || Total < 0 || (Total != 0 && Total < Completed)) {
    return Error::New("workflow operation counts are invalid");
  }
  if (IsTerminalOperationStatus(Status)) {
    if (!CompletedAt) return Error::New("terminal workflow operation requires completion time");
  } else if (CompletedAt) {
    return Error::New("non-terminal workflow operation cannot have completion time");
  }
  if (Result) {
    if (Result->Kind.empty() || IsBlank(Result->RefID) || Result->WorkflowRevision == 0 || Result->RefRevision == 0) {
      return Error::New("workflow operation result requires kind, workflow revision, and exact ref");
    }
    if (ResultRevision != 0 && ResultRevision != Result->WorkflowRevision) {
      return Error::New("workflow operation result revision mismatch");
    }
  }
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), "workflow operation");
  return Ok();
}

}  // namespace strev::api

namespace strev::api {

RequiredAction::RequiredAction(const RequiredAction&) = default;
RequiredAction::RequiredAction(RequiredAction&&) noexcept = default;
RequiredAction& RequiredAction::operator=(const RequiredAction&) = default;
RequiredAction& RequiredAction::operator=(RequiredAction&&) noexcept = default;
RequiredAction::~RequiredAction() = default;
bool operator==(const RequiredAction&, const RequiredAction&) = default;

WorkflowOperationStatus::WorkflowOperationStatus(const WorkflowOperationStatus&) = default;
WorkflowOperationStatus::WorkflowOperationStatus(WorkflowOperationStatus&&) noexcept = default;
WorkflowOperationStatus& WorkflowOperationStatus::operator=(const WorkflowOperationStatus&) = default;
WorkflowOperationStatus& WorkflowOperationStatus::operator=(WorkflowOperationStatus&&) noexcept = default;
WorkflowOperationStatus::~WorkflowOperationStatus() = default;
bool operator==(const WorkflowOperationStatus&, const WorkflowOperationStatus&) = default;

WorkflowEvent::WorkflowEvent(const WorkflowEvent&) = default;
WorkflowEvent::WorkflowEvent(WorkflowEvent&&) noexcept = default;
WorkflowEvent& WorkflowEvent::operator=(const WorkflowEvent&) = default;
WorkflowEvent& WorkflowEvent::operator=(WorkflowEvent&&) noexcept = default;
WorkflowEvent::~WorkflowEvent() = default;
bool operator==(const WorkflowEvent&, const WorkflowEvent&) noexcept = default;

}  // namespace strev::api
