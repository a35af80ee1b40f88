// The request records of workflow commands, the queries that read a workflow, and the
// capability record through which the web API tells its clients what it supports.
//
// Nearly every command carries a ReleaseWorkflowCommandContext (the workflow, the revision the
// client last saw, an idempotency key); its three keys stand at the top level of the
// request's JSON object. Each request's Validate rejects malformed input before the engine
// looks at the workflow: the command-context rule first, then the request's own rules, and
// last a check that the request has a canonical JSON form (no NaN or infinite number, no time
// outside years 0..9999), since every command is fingerprinted for idempotency.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/audio_analysis.h"
#include "api/descriptions.h"
#include "api/dupes.h"
#include "api/media_artifacts.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/patch.h"
#include "api/preparation_input.h"
#include "api/references.h"
#include "api/snapshots.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The version of the workflow API that the capability record reports.
inline constexpr std::string_view kReleaseWorkflowAPIVersion = "1.0.0";

// The tracker-list rule: each id trimmed and upper-cased must not be empty ("tracker ID is
// required") nor repeat ("tracker %s appears more than once", the normalised id).
Result<void> validateWorkflowTrackerIDList(const std::vector<TrackerID>& ids);

// ---- Requests that embed the command context ----

struct ReplaceReleaseWorkflowFactsRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  ReleaseFactInstructions Instructions;
  Result<void> Validate() const;
  friend bool operator==(const ReplaceReleaseWorkflowFactsRequest&, const ReplaceReleaseWorkflowFactsRequest&) = default;
};
STREV_JSON_DECLARE(ReplaceReleaseWorkflowFactsRequest);

struct PrepareReleaseWorkflowRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  PrepareInput Input;
  Result<void> Validate() const;
  friend bool operator==(const PrepareReleaseWorkflowRequest&, const PrepareReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(PrepareReleaseWorkflowRequest);

struct ResetReleaseWorkflowRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  PrepareInput Input;
  Result<void> Validate() const;
  friend bool operator==(const ResetReleaseWorkflowRequest&, const ResetReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(ResetReleaseWorkflowRequest);

struct SelectReleaseWorkflowCandidateRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  // The candidate release chosen.
  std::string ReleaseID;
  Result<void> Validate() const;
  friend bool operator==(const SelectReleaseWorkflowCandidateRequest&,
                         const SelectReleaseWorkflowCandidateRequest&) = default;
};
STREV_JSON_DECLARE(SelectReleaseWorkflowCandidateRequest);

struct ProjectReleaseWorkflowTrackersRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  std::vector<TrackerID> TrackerIDs;
  // Validated inside the projection-instruction snapshot.
  std::optional<std::map<TrackerID, TrackerProjectionInstructions>> Instructions;
  WorkflowExecutionMode ExecutionMode;
  Result<void> Validate() const;
  friend bool operator==(const ProjectReleaseWorkflowTrackersRequest&,
                         const ProjectReleaseWorkflowTrackersRequest&) = default;
};
STREV_JSON_DECLARE(ProjectReleaseWorkflowTrackersRequest);

struct PreflightReleaseWorkflowTrackersRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  WorkflowFingerprint InputFingerprint;
  InteractionMode Interaction;
  WorkflowExecutionMode ExecutionMode;
  Result<void> Validate() const;
  friend bool operator==(const PreflightReleaseWorkflowTrackersRequest&,
                         const PreflightReleaseWorkflowTrackersRequest&) = default;
};
STREV_JSON_DECLARE(PreflightReleaseWorkflowTrackersRequest);

struct CheckReleaseWorkflowDuplicatesRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  // Search no tracker remotely.
  bool SkipRemote = false;
  Result<void> Validate() const;
  friend bool operator==(const CheckReleaseWorkflowDuplicatesRequest&,
                         const CheckReleaseWorkflowDuplicatesRequest&) = default;
};
STREV_JSON_DECLARE(CheckReleaseWorkflowDuplicatesRequest);

// The context comes second here, after the staff-token confirmations.
struct DecideReleaseWorkflowDuplicatesRequest {
  // The assessment for which the user confirmed holding a staff-issued token, per tracker.
  std::optional<std::map<TrackerID, DupeAssessmentID>> StaffTokenConfirmations;
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  // The engine accepts only "accepted" and "ignored" here.
  std::map<TrackerID, DupeDecision> Decisions;
  Result<void> Validate() const;
  friend bool operator==(const DecideReleaseWorkflowDuplicatesRequest&,
                         const DecideReleaseWorkflowDuplicatesRequest&) = default;
};
STREV_JSON_DECLARE(DecideReleaseWorkflowDuplicatesRequest);

struct CaptureReleaseWorkflowMediaRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaCaptureInstructions Instructions;
  Result<void> Validate() const;
  friend bool operator==(const CaptureReleaseWorkflowMediaRequest&, const CaptureReleaseWorkflowMediaRequest&) = default;
};
STREV_JSON_DECLARE(CaptureReleaseWorkflowMediaRequest);

struct PreviewReleaseWorkflowFrameRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  std::string DiscID;
  // Not negative, and a finite number.
  double TimestampSeconds = 0;
  Result<void> Validate() const;
  friend bool operator==(const PreviewReleaseWorkflowFrameRequest&, const PreviewReleaseWorkflowFrameRequest&) = default;
};
STREV_JSON_DECLARE(PreviewReleaseWorkflowFrameRequest);

struct SetReleaseWorkflowAudioAnalysisEnabledRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  bool Enabled = false;
  Result<void> Validate() const;
  friend bool operator==(const SetReleaseWorkflowAudioAnalysisEnabledRequest&,
                         const SetReleaseWorkflowAudioAnalysisEnabledRequest&) = default;
};
STREV_JSON_DECLARE(SetReleaseWorkflowAudioAnalysisEnabledRequest);

struct AnalyzeReleaseWorkflowAudioRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  AudioAnalysisInstructions Instructions;
  Result<void> Validate() const;
  friend bool operator==(const AnalyzeReleaseWorkflowAudioRequest&, const AnalyzeReleaseWorkflowAudioRequest&) = default;
};
STREV_JSON_DECLARE(AnalyzeReleaseWorkflowAudioRequest);

struct SetReleaseWorkflowMediaSelectionRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaArtifactSetRef Media;
  std::vector<PublicResourceID> ArtifactIDs;
  bool Selected = false;
  Result<void> Validate() const;
  friend bool operator==(const SetReleaseWorkflowMediaSelectionRequest&,
                         const SetReleaseWorkflowMediaSelectionRequest&) = default;
};
STREV_JSON_DECLARE(SetReleaseWorkflowMediaSelectionRequest);

struct DeleteReleaseWorkflowMediaRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaArtifactSetRef Media;
  std::vector<PublicResourceID> ArtifactIDs;
  Result<void> Validate() const;
  friend bool operator==(const DeleteReleaseWorkflowMediaRequest&, const DeleteReleaseWorkflowMediaRequest&) = default;
};
STREV_JSON_DECLARE(DeleteReleaseWorkflowMediaRequest);

struct ReorderReleaseWorkflowMediaRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaArtifactSetRef Media;
  // The new order.
  std::vector<PublicResourceID> ArtifactIDs;
  Result<void> Validate() const;
  friend bool operator==(const ReorderReleaseWorkflowMediaRequest&, const ReorderReleaseWorkflowMediaRequest&) = default;
};
STREV_JSON_DECLARE(ReorderReleaseWorkflowMediaRequest);

struct AttachReleaseWorkflowMediaRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  // Not checked.
  std::optional<MediaArtifactSetRef> Media;
  std::vector<MediaAttachment> Attachments;
  Result<void> Validate() const;
  friend bool operator==(const AttachReleaseWorkflowMediaRequest&, const AttachReleaseWorkflowMediaRequest&) = default;
};
STREV_JSON_DECLARE(AttachReleaseWorkflowMediaRequest);

struct UploadReleaseWorkflowImagesRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaArtifactSetRef Media;
  // Empty: every image.
  std::vector<PublicResourceID> ArtifactIDs;
  // Empty: the configured hosts.
  std::string Host;
  Result<void> Validate() const;
  friend bool operator==(const UploadReleaseWorkflowImagesRequest&, const UploadReleaseWorkflowImagesRequest&) = default;
};
STREV_JSON_DECLARE(UploadReleaseWorkflowImagesRequest);

struct RemoveReleaseWorkflowHostedImagesRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaArtifactSetRef Media;
  std::vector<PublicResourceID> ArtifactIDs;
  Result<void> Validate() const;
  friend bool operator==(const RemoveReleaseWorkflowHostedImagesRequest&,
                         const RemoveReleaseWorkflowHostedImagesRequest&) = default;
};
STREV_JSON_DECLARE(RemoveReleaseWorkflowHostedImagesRequest);

struct RetryReleaseWorkflowImageHostRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  MediaArtifactSetRef Media;
  std::vector<PublicResourceID> ArtifactIDs;
  std::string Host;
  Result<void> Validate() const;
  friend bool operator==(const RetryReleaseWorkflowImageHostRequest&,
                         const RetryReleaseWorkflowImageHostRequest&) = default;
};
STREV_JSON_DECLARE(RetryReleaseWorkflowImageHostRequest);

// The engine validates the instructions when it generates.
struct GenerateReleaseWorkflowDescriptionsRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  DescriptionInstructions Instructions;
  Result<void> Validate() const;
  friend bool operator==(const GenerateReleaseWorkflowDescriptionsRequest&,
                         const GenerateReleaseWorkflowDescriptionsRequest&) = default;
};
STREV_JSON_DECLARE(GenerateReleaseWorkflowDescriptionsRequest);

struct SaveReleaseWorkflowDescriptionOverrideRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  DescriptionOverrideMutation Override;
  Result<void> Validate() const;
  friend bool operator==(const SaveReleaseWorkflowDescriptionOverrideRequest&,
                         const SaveReleaseWorkflowDescriptionOverrideRequest&) = default;
};
STREV_JSON_DECLARE(SaveReleaseWorkflowDescriptionOverrideRequest);

struct ResetReleaseWorkflowDescriptionOverrideRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  DescriptionSetRef Descriptions;
  std::string GroupKey;
  Result<void> Validate() const;
  friend bool operator==(const ResetReleaseWorkflowDescriptionOverrideRequest&,
                         const ResetReleaseWorkflowDescriptionOverrideRequest&) = default;
};
STREV_JSON_DECLARE(ResetReleaseWorkflowDescriptionOverrideRequest);

struct DryRunReleaseWorkflowRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  bool NoSeed = false;
  std::vector<TrackerID> TrackerIDs;
  Result<void> Validate() const;
  friend bool operator==(const DryRunReleaseWorkflowRequest&, const DryRunReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(DryRunReleaseWorkflowRequest);

struct UploadReleaseWorkflowRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  bool NoSeed = false;
  std::vector<TrackerID> TrackerIDs;
  Result<void> Validate() const;
  friend bool operator==(const UploadReleaseWorkflowRequest&, const UploadReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(UploadReleaseWorkflowRequest);

// The upload result whose failures are retried, and the trackers whose submission is retried.
struct FailedTrackerRetryRef {
  UploadResultRef Result;
  std::vector<TrackerID> TrackerIDs;
  friend bool operator==(const FailedTrackerRetryRef&, const FailedTrackerRetryRef&) = default;
};
STREV_JSON_DECLARE(FailedTrackerRetryRef);

// The upload result whose injections are retried, and the trackers whose injection is retried.
struct ClientInjectionRetryRef {
  UploadResultRef Result;
  std::vector<TrackerID> TrackerIDs;
  friend bool operator==(const ClientInjectionRetryRef&, const ClientInjectionRetryRef&) = default;
};
STREV_JSON_DECLARE(ClientInjectionRetryRef);

struct RetryReleaseWorkflowUploadRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  FailedTrackerRetryRef Retry;
  bool NoSeed = false;
  Result<void> Validate() const;
  friend bool operator==(const RetryReleaseWorkflowUploadRequest&, const RetryReleaseWorkflowUploadRequest&) = default;
};
STREV_JSON_DECLARE(RetryReleaseWorkflowUploadRequest);

struct RetryReleaseWorkflowClientInjectionRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  ClientInjectionRetryRef Retry;
  Result<void> Validate() const;
  friend bool operator==(const RetryReleaseWorkflowClientInjectionRequest&,
                         const RetryReleaseWorkflowClientInjectionRequest&) = default;
};
STREV_JSON_DECLARE(RetryReleaseWorkflowClientInjectionRequest);

struct CancelReleaseWorkflowRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  std::string Reason;
  Result<void> Validate() const;
  friend bool operator==(const CancelReleaseWorkflowRequest&, const CancelReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(CancelReleaseWorkflowRequest);

struct InvalidateReleaseWorkflowTrackersRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  std::vector<TrackerID> TrackerIDs;
  std::string Reason;
  Result<void> Validate() const;
  friend bool operator==(const InvalidateReleaseWorkflowTrackersRequest&,
                         const InvalidateReleaseWorkflowTrackersRequest&) = default;
};
STREV_JSON_DECLARE(InvalidateReleaseWorkflowTrackersRequest);

struct ResolveReleaseWorkflowActionRequest {
  api::ReleaseWorkflowCommandContext ReleaseWorkflowCommandContext;
  RequiredActionAnswer Answer;
  Result<void> Validate() const;
  friend bool operator==(const ResolveReleaseWorkflowActionRequest&,
                         const ResolveReleaseWorkflowActionRequest&) = default;
};
STREV_JSON_DECLARE(ResolveReleaseWorkflowActionRequest);

// ---- Requests without a command context ----

struct CreateReleaseWorkflowRequest {
  ReleaseFactInstructions Instructions;
  std::string IdempotencyKey;
  friend bool operator==(const CreateReleaseWorkflowRequest&, const CreateReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(CreateReleaseWorkflowRequest);

struct GetReleaseWorkflowRequest {
  api::WorkflowID WorkflowID;
  Result<void> Validate() const;
  friend bool operator==(const GetReleaseWorkflowRequest&, const GetReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(GetReleaseWorkflowRequest);

struct GetReleaseWorkflowMediaPlanRequest {
  api::WorkflowID WorkflowID;
  Result<void> Validate() const;
  friend bool operator==(const GetReleaseWorkflowMediaPlanRequest&, const GetReleaseWorkflowMediaPlanRequest&) = default;
};
STREV_JSON_DECLARE(GetReleaseWorkflowMediaPlanRequest);

struct ReleaseWorkflowOperationRequest {
  api::WorkflowID WorkflowID;
  WorkflowOperationID OperationID;
  Result<void> Validate() const;
  friend bool operator==(const ReleaseWorkflowOperationRequest&, const ReleaseWorkflowOperationRequest&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowOperationRequest);

// ---- The capability record ----

struct ReleaseWorkflowCapabilityFeatures {
  bool CompositeUpload = false;
  bool TypedFeedback = false;
  bool StrictEligibleTrackerContinuation = false;
  friend bool operator==(const ReleaseWorkflowCapabilityFeatures&, const ReleaseWorkflowCapabilityFeatures&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowCapabilityFeatures);

// The features this build reports: all three.
ReleaseWorkflowCapabilityFeatures SupportedReleaseWorkflowCapabilityFeatures();

struct ReleaseWorkflowCapabilityField {
  std::string Key;
  // The field's key in the configuration file.
  std::string YAMLKey;
  // Changing the field requires a configuration activation.
  bool Activation = false;
  friend bool operator==(const ReleaseWorkflowCapabilityField&, const ReleaseWorkflowCapabilityField&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowCapabilityField);

struct ReleaseWorkflowCapabilityTracker {
  TrackerID ID;
  std::string DisplayName;
  bool Configured = false;
  // Among the default trackers.
  bool Default = false;
  TrackerCapabilityDescriptor Capabilities;
  std::vector<ReleaseWorkflowCapabilityField> ConfigFields;
  friend bool operator==(const ReleaseWorkflowCapabilityTracker&, const ReleaseWorkflowCapabilityTracker&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowCapabilityTracker);

struct ReleaseWorkflowCapabilityResource {
  std::string ID;
  std::string DisplayName;
  bool Configured = false;
  friend bool operator==(const ReleaseWorkflowCapabilityResource&, const ReleaseWorkflowCapabilityResource&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowCapabilityResource);

// What the web API reports about itself to a caller with the "workflow:read" scope.
struct ReleaseWorkflowCapabilities {
  std::string ApplicationVersion;
  // kReleaseWorkflowAPIVersion.
  std::string APIVersion;
  // The caller's owner id, trimmed.
  std::string OwnerID;
  std::vector<std::string> Scopes;
  ReleaseWorkflowCapabilityFeatures Features;
  // Trimmed; clients compare it to detect a changed upload-option schema.
  std::string UploadOptionSchemaHash;
  std::vector<ReleaseWorkflowCapabilityTracker> Trackers;
  std::vector<ReleaseWorkflowCapabilityResource> TorrentClients;
  std::vector<ReleaseWorkflowCapabilityResource> ImageHosts;
  friend bool operator==(const ReleaseWorkflowCapabilities&, const ReleaseWorkflowCapabilities&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowCapabilities);

// One entry per configured torrent client name: trimmed, blank and repeated names dropped,
// sorted by the lower-cased name and, between names that differ only in case, by the name's
// bytes, so the list is the same on every call. Id and display name are the name; configured
// is true.
std::vector<ReleaseWorkflowCapabilityResource> ReleaseWorkflowCapabilityTorrentClients(
    const std::vector<std::string>& names);

}  // namespace strev::api
