// Generated identifiers: a kind word, "_" and 32 lower-case hexadecimal digits written from
// 16 bytes of the operating system's cryptographic random source ("workflow_3f2a...").
#pragma once

#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/result.h"

namespace strev::api {

// A new identifier of the given kind; the kind word is trimmed of white space first.
Result<std::string> GenerateIdentifier(std::string_view kind);

// The kind word of each identifier type.
template <class IdT>
inline constexpr std::string_view kIdentifierKind = {};
template <> inline constexpr std::string_view kIdentifierKind<WorkflowID> = "workflow";
template <> inline constexpr std::string_view kIdentifierKind<WorkflowOperationID> = "operation";
template <> inline constexpr std::string_view kIdentifierKind<RequiredActionID> = "action";
template <> inline constexpr std::string_view kIdentifierKind<ReleaseFactInstructionSnapshotID> = "facts";
template <> inline constexpr std::string_view kIdentifierKind<ReleaseSnapshotID> = "release";
template <> inline constexpr std::string_view kIdentifierKind<InputReadinessSnapshotID> = "input_readiness";
template <> inline constexpr std::string_view kIdentifierKind<TrackerCatalogSnapshotID> = "catalog";
template <> inline constexpr std::string_view kIdentifierKind<TrackerRuntimeSnapshotID> = "runtime";
template <> inline constexpr std::string_view kIdentifierKind<TrackerSelectionID> = "selection";
template <> inline constexpr std::string_view kIdentifierKind<TrackerProjectionInstructionSnapshotID> =
    "projection_instructions";
template <> inline constexpr std::string_view kIdentifierKind<TrackerReleaseProjectionSetID> = "projections";
template <> inline constexpr std::string_view kIdentifierKind<TrackerPreflightAssessmentID> = "preflight";
template <> inline constexpr std::string_view kIdentifierKind<DupeAssessmentID> = "dupes";
template <> inline constexpr std::string_view kIdentifierKind<TrackerApprovalSnapshotID> = "tracker_approval";
template <> inline constexpr std::string_view kIdentifierKind<MediaArtifactSetID> = "media";
template <> inline constexpr std::string_view kIdentifierKind<DescriptionSetID> = "descriptions";
template <> inline constexpr std::string_view kIdentifierKind<UploadDryRunResultID> = "upload_dry_run";
template <> inline constexpr std::string_view kIdentifierKind<UploadResultID> = "upload_result";
template <> inline constexpr std::string_view kIdentifierKind<WorkflowResourceID> = "resource";

// A new identifier of type IdT with its kind word.
template <class IdT>
Result<IdT> NewIdentifier() {
  static_assert(!kIdentifierKind<IdT>.empty(), "identifier type has no kind word");
  return IdT(TRY(GenerateIdentifier(kIdentifierKind<IdT>)));
}

}  // namespace strev::api
