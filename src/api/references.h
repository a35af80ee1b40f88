// Typed references, scopes and authorities by which workflow records name each other, and
// the shared identity checks that every workflow contract's Validate uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// A reference to one exact revision of one snapshot (JSON "id", "revision").
template <class IdT>
struct TypedRef {
  IdT ID;
  WorkflowRevision Revision = 0;
  friend bool operator==(const TypedRef&, const TypedRef&) = default;
};
template <class IdT>
const json::RecordInfo& JsonRecordInfo(const TypedRef<IdT>*);

using ReleaseFactInstructionSnapshotRef = TypedRef<ReleaseFactInstructionSnapshotID>;
using ReleaseSnapshotRef = TypedRef<ReleaseSnapshotID>;
using InputReadinessSnapshotRef = TypedRef<InputReadinessSnapshotID>;
using TrackerCatalogSnapshotRef = TypedRef<TrackerCatalogSnapshotID>;
using TrackerRuntimeSnapshotRef = TypedRef<TrackerRuntimeSnapshotID>;
using TrackerSelectionRef = TypedRef<TrackerSelectionID>;
using TrackerProjectionInstructionSnapshotRef = TypedRef<TrackerProjectionInstructionSnapshotID>;
using TrackerReleaseProjectionSetRef = TypedRef<TrackerReleaseProjectionSetID>;
using TrackerPreflightAssessmentRef = TypedRef<TrackerPreflightAssessmentID>;
using DupeAssessmentRef = TypedRef<DupeAssessmentID>;
using TrackerApprovalSnapshotRef = TypedRef<TrackerApprovalSnapshotID>;
using MediaArtifactSetRef = TypedRef<MediaArtifactSetID>;
using DescriptionSetRef = TypedRef<DescriptionSetID>;
using UploadDryRunResultRef = TypedRef<UploadDryRunResultID>;
using UploadResultRef = TypedRef<UploadResultID>;
using WorkflowOperationRef = TypedRef<WorkflowOperationID>;
using AudioAnalysisRef = TypedRef<AudioAnalysisResultID>;
using HDRAnalysisRef = TypedRef<HDRAnalysisResultID>;

// The owner and workflow that a repository call addresses. Every workflow record is scoped
// by its owner: a web session id, "cli", or "api:" followed by an API token's owner.
struct WorkflowScope {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  friend bool operator==(const WorkflowScope&, const WorkflowScope&) = default;
};
STREV_JSON_DECLARE(WorkflowScope);

// What a changing request names so that it applies only to the revision the caller saw.
struct WorkflowAuthority {
  api::WorkflowID WorkflowID;
  WorkflowRevision ExpectedRevision = 0;
  friend bool operator==(const WorkflowAuthority&, const WorkflowAuthority&) = default;
};
STREV_JSON_DECLARE(WorkflowAuthority);

// A private resource of a workflow, as offered for download or attachment.
struct WorkflowResourceRef {
  WorkflowResourceID ID;
  std::string ContentType;
  int64_t SizeBytes = 0;
  friend bool operator==(const WorkflowResourceRef&, const WorkflowResourceRef&) = default;
};
STREV_JSON_DECLARE(WorkflowResourceRef);

// The exact stage snapshots on which a continuation view or a tracker lane rests.
struct WorkflowExactRefs {
  std::optional<ReleaseSnapshotRef> Release;
  std::optional<TrackerReleaseProjectionSetRef> Projections;
  std::optional<TrackerPreflightAssessmentRef> Preflight;
  std::optional<DupeAssessmentRef> Dupes;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  std::optional<MediaArtifactSetRef> Media;
  std::optional<DescriptionSetRef> Descriptions;
  std::optional<UploadDryRunResultRef> DryRun;
  std::optional<UploadResultRef> UploadResult;
  friend bool operator==(const WorkflowExactRefs&, const WorkflowExactRefs&) = default;
};
STREV_JSON_DECLARE(WorkflowExactRefs);

// One generation of a prepared source (JSON keys "SourcePath", "Generation").
struct ReleaseRef {
  std::string SourcePath;
  PreparedGeneration Generation = 0;

  // Usable: the trimmed source path is not empty and the generation is not 0.
  bool Valid() const;
  friend bool operator==(const ReleaseRef&, const ReleaseRef&) = default;
};
STREV_JSON_DECLARE(ReleaseRef);

// The context every workflow command request embeds first; its keys stand at the top level
// of the request's JSON object.
struct ReleaseWorkflowCommandContext {
  api::WorkflowID WorkflowID;
  WorkflowRevision ExpectedRevision = 0;
  std::string IdempotencyKey;

  Result<void> Validate() const;
  friend bool operator==(const ReleaseWorkflowCommandContext&, const ReleaseWorkflowCommandContext&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowCommandContext);

// Identity checks shared by the workflow contracts, each stopping at the first failed rule.
Result<void> validateWorkflowIdentity(const WorkflowID& id, WorkflowRevision revision);
Result<void> validateSnapshotIdentity(std::string_view id, WorkflowRevision revision, const Time& created_at);
Result<void> validateTypedRefParts(std::string_view id, WorkflowRevision revision, std::string_view label);

template <class IdT>
Result<void> validateTypedRef(const TypedRef<IdT>& ref, std::string_view label) {
  return validateTypedRefParts(ref.ID.str(), ref.Revision, label);
}

// An absent tracker approval reference passes; a present one is checked as "tracker approval".
Result<void> validateOptionalTrackerApprovalRef(const std::optional<TrackerApprovalSnapshotRef>& ref);

// Paths are identities: they are fingerprinted, keyed and compared byte for byte, while the
// canonical JSON writer turns every invalid UTF-8 byte into U+FFFD, so two paths that differ
// only in such bytes would fingerprint alike. A path is therefore refused where it enters
// the system unless it is valid UTF-8: "%s %q is not valid UTF-8" with `what` ("source
// path") and the path quoted, its invalid bytes escaped as \xHH.
Result<void> validatePathUTF8(std::string_view what, std::string_view path);

}  // namespace strev::api
