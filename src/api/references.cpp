#include "api/references.h"

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

template <class IdT>
const json::RecordInfo& JsonRecordInfo(const TypedRef<IdT>*) {
  using Self = TypedRef<IdT>;
  static const json::RecordInfo info("TypedRef", {STREV_JSON_FIELD(ID, "id"), STREV_JSON_FIELD(Revision, "revision")});
  return info;
}

template const json::RecordInfo& JsonRecordInfo(const ReleaseFactInstructionSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const ReleaseSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const InputReadinessSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerCatalogSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerRuntimeSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerSelectionRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerProjectionInstructionSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerReleaseProjectionSetRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerPreflightAssessmentRef*);
template const json::RecordInfo& JsonRecordInfo(const DupeAssessmentRef*);
template const json::RecordInfo& JsonRecordInfo(const TrackerApprovalSnapshotRef*);
template const json::RecordInfo& JsonRecordInfo(const MediaArtifactSetRef*);
template const json::RecordInfo& JsonRecordInfo(const DescriptionSetRef*);
template const json::RecordInfo& JsonRecordInfo(const UploadDryRunResultRef*);
template const json::RecordInfo& JsonRecordInfo(const UploadResultRef*);
template const json::RecordInfo& JsonRecordInfo(const WorkflowOperationRef*);
template const json::RecordInfo& JsonRecordInfo(const AudioAnalysisRef*);
template const json::RecordInfo& JsonRecordInfo(const HDRAnalysisRef*);

STREV_JSON_RECORD(WorkflowScope,
                  STREV_JSON_FIELD(OwnerID, "OwnerID"),
                  STREV_JSON_FIELD(WorkflowID, "WorkflowID"))

STREV_JSON_RECORD(WorkflowAuthority,
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(ExpectedRevision, "expectedRevision"))

STREV_JSON_RECORD(WorkflowResourceRef,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(ContentType, "contentType", json::kOmitEmpty),
                  STREV_JSON_FIELD(SizeBytes, "sizeBytes", json::kOmitEmpty))

STREV_JSON_RECORD(WorkflowExactRefs,
                  STREV_JSON_FIELD(Release, "release", json::kOmitEmpty),
                  STREV_JSON_FIELD(Projections, "projections", json::kOmitEmpty),
                  STREV_JSON_FIELD(Preflight, "preflight", json::kOmitEmpty),
                  STREV_JSON_FIELD(Dupes, "dupes", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(Descriptions, "descriptions", json::kOmitEmpty),
                  STREV_JSON_FIELD(DryRun, "dryRun", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadResult, "uploadResult", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseRef,
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Generation, "Generation"))

STREV_JSON_RECORD(ReleaseWorkflowCommandContext,
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(ExpectedRevision, "expectedRevision"),
                  STREV_JSON_FIELD(IdempotencyKey, "idempotencyKey"))

bool ReleaseRef::Valid() const { return !IsBlank(SourcePath) && Generation != 0; }

Result<void> ReleaseWorkflowCommandContext::Validate() const {
  if (IsBlank(WorkflowID.str())) return Error::New("workflow ID is required");
  if (ExpectedRevision == 0) return Error::New("expected workflow revision is required");
  if (IsBlank(IdempotencyKey)) return Error::New("idempotency key is required");
  return Ok();
}

Result<void> validateWorkflowIdentity(const WorkflowID& id, WorkflowRevision revision) {
  if (IsBlank(id.str())) return Error::New("workflow id is required");
  if (revision == 0) return Error::New("workflow revision must be positive");
  return Ok();
}

Result<void> validateSnapshotIdentity(std::string_view id, WorkflowRevision revision, const Time& created_at) {
  if (IsBlank(id)) return Error::New("snapshot id is required");
  if (revision == 0) return Error::New("snapshot revision must be positive");
  if (created_at.IsZero()) return Error::New("snapshot creation time is required");
  return Ok();
}

Result<void> validateTypedRefParts(std::string_view id, WorkflowRevision revision, std::string_view label) {
  if (IsBlank(id)) return Errorf("{} id is required", label);
  if (revision == 0) return Errorf("{} revision must be positive", label);
  return Ok();
}

Result<void> validateOptionalTrackerApprovalRef(const std::optional<TrackerApprovalSnapshotRef>& ref) {
  if (!ref) return Ok();
  return validateTypedRef(*ref, "tracker approval");
}

Result<void> validatePathUTF8(std::string_view what, std::string_view path) {
  if (IsValidUTF8(path)) return Ok();
  return Errorf("{} {} is not valid UTF-8", what, Quote(path));
}

Result<void> validateWorkflowFingerprint(const WorkflowFingerprint& fingerprint) {
  std::string bytes;
  if (!HexDecode(fingerprint.str(), bytes) || bytes.size() != 32) {
    return Error::New("workflow fingerprint must be a SHA-256 hex value");
  }
  return Ok();
}

TrackerID normalizeTrackerID(std::string_view id) { return TrackerID(ToUpper(TrimSpace(id))); }

}  // namespace strev::api
