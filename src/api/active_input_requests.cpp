#include "api/active_input_requests.h"

#include "api/preparation_input.h"

#include "base/crypto.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ActiveInputSnapshot,
                  STREV_JSON_FIELD(State, "state"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(InputID, "inputId", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourcePath, "sourcePath", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourceVersion, "sourceVersion", json::kOmitEmpty),
                  STREV_JSON_FIELD(Current, "current", json::kOmitEmpty),
                  STREV_JSON_FIELD(RecoveryWorkflowIDs, "recoveryWorkflowIds", json::kOmitEmpty))

STREV_JSON_RECORD(OpenActiveInputRequest,
                  STREV_JSON_FIELD(ExpectedRevision, "expectedRevision"),
                  STREV_JSON_FIELD(Request, "request"))

STREV_JSON_RECORD(CancelActiveInputOpenRequest, STREV_JSON_FIELD(IdempotencyKey, "idempotencyKey"))

STREV_JSON_RECORD(ReleaseActiveInputRequest, STREV_JSON_FIELD(ExpectedRevision, "expectedRevision"))

STREV_JSON_RECORD(RecoverLegacyActiveInputRequest, STREV_JSON_FIELD(WorkflowID, "workflowId"))

STREV_JSON_RECORD(ReconcileActiveInputRequest,
                  STREV_JSON_FIELD(Authority, "authority"),
                  STREV_JSON_FIELD(Answer, "answer"),
                  STREV_JSON_FIELD(IdempotencyKey, "idempotencyKey"))

std::string ActiveInputPublicSourceVersion(std::string_view input_id, std::string_view source_version) {
  std::string material(input_id);
  material.push_back('\0');
  material.append(source_version);
  return Sha256Hex(material);
}

Result<void> OpenActiveInputRequest::Validate() const {
  if (!Request.Intent.Preparation || Request.Authority) {
    return Error::New("open input requires preparation without workflow authority");
  }
  if (IsBlank(Request.Intent.Preparation->SourcePath)) return ErrPreparationSourcePathRequired;
  return Request.Validate();
}

Result<void> CancelActiveInputOpenRequest::Validate() const {
  if (IsBlank(IdempotencyKey)) return Error::New("input open cancellation requires its idempotency key");
  return Ok();
}

Result<void> RecoverLegacyActiveInputRequest::Validate() const {
  if (IsBlank(WorkflowID.str())) return Error::New("legacy recovery workflow is required");
  return Ok();
}

Result<void> ReconcileActiveInputRequest::Validate() const {
  if (IsBlank(Authority.WorkflowID.str()) || Authority.ExpectedRevision == 0 || IsBlank(Answer.ActionID.str()) ||
      Answer.WorkflowRevision != Authority.ExpectedRevision || IsBlank(IdempotencyKey)) {
    return Error::New("input reconciliation requires exact workflow authority, action answer, and idempotency key");
  }
  return Ok();
}

}  // namespace strev::api
