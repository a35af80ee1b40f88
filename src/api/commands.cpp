#include "api/commands.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

#define STREV_CONTEXT_EMBED STREV_JSON_EMBED(ReleaseWorkflowCommandContext)

STREV_JSON_RECORD(ReplaceReleaseWorkflowFactsRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Instructions, "instructions"))
STREV_JSON_RECORD(PrepareReleaseWorkflowRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Input, "input"))
STREV_JSON_RECORD(ResetReleaseWorkflowRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Input, "input"))
STREV_JSON_RECORD(SelectReleaseWorkflowCandidateRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(ReleaseID, "releaseId"))
STREV_JSON_RECORD(ProjectReleaseWorkflowTrackersRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"),
                  STREV_JSON_FIELD(Instructions, "instructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExecutionMode, "executionMode", json::kOmitEmpty))
STREV_JSON_RECORD(PreflightReleaseWorkflowTrackersRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(Interaction, "interaction", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExecutionMode, "executionMode", json::kOmitEmpty))
STREV_JSON_RECORD(CheckReleaseWorkflowDuplicatesRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(SkipRemote, "skipRemote"))
STREV_JSON_RECORD(DecideReleaseWorkflowDuplicatesRequest,
                  STREV_JSON_FIELD(StaffTokenConfirmations, "staffTokenConfirmations", json::kOmitEmpty),
                  STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Decisions, "decisions"))
STREV_JSON_RECORD(CaptureReleaseWorkflowMediaRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Instructions, "instructions"))
STREV_JSON_RECORD(PreviewReleaseWorkflowFrameRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(DiscID, "discId", json::kOmitEmpty),
                  STREV_JSON_FIELD(TimestampSeconds, "timestampSeconds"))
STREV_JSON_RECORD(SetReleaseWorkflowAudioAnalysisEnabledRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Enabled, "enabled"))
STREV_JSON_RECORD(AnalyzeReleaseWorkflowAudioRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Instructions, "instructions"))
STREV_JSON_RECORD(SetReleaseWorkflowMediaSelectionRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"), STREV_JSON_FIELD(Selected, "selected"))
STREV_JSON_RECORD(DeleteReleaseWorkflowMediaRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"))
STREV_JSON_RECORD(ReorderReleaseWorkflowMediaRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"))
STREV_JSON_RECORD(AttachReleaseWorkflowMediaRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(Attachments, "attachments"))
STREV_JSON_RECORD(UploadReleaseWorkflowImagesRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(Host, "host", json::kOmitEmpty))
STREV_JSON_RECORD(RemoveReleaseWorkflowHostedImagesRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"))
STREV_JSON_RECORD(RetryReleaseWorkflowImageHostRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"), STREV_JSON_FIELD(Host, "host"))
STREV_JSON_RECORD(GenerateReleaseWorkflowDescriptionsRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Instructions, "instructions"))
STREV_JSON_RECORD(SaveReleaseWorkflowDescriptionOverrideRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Override, "override"))
STREV_JSON_RECORD(ResetReleaseWorkflowDescriptionOverrideRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(Descriptions, "descriptions"), STREV_JSON_FIELD(GroupKey, "groupKey"))
STREV_JSON_RECORD(DryRunReleaseWorkflowRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(NoSeed, "noSeed"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty))
STREV_JSON_RECORD(UploadReleaseWorkflowRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(NoSeed, "noSeed"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty))
STREV_JSON_RECORD(FailedTrackerRetryRef, STREV_JSON_FIELD(Result, "result"), STREV_JSON_FIELD(TrackerIDs, "trackerIds"))
STREV_JSON_RECORD(ClientInjectionRetryRef, STREV_JSON_FIELD(Result, "result"),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"))
STREV_JSON_RECORD(RetryReleaseWorkflowUploadRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Retry, "retry"),
                  STREV_JSON_FIELD(NoSeed, "noSeed"))
STREV_JSON_RECORD(RetryReleaseWorkflowClientInjectionRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Retry, "retry"))
STREV_JSON_RECORD(CancelReleaseWorkflowRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Reason, "reason", json::kOmitEmpty))
STREV_JSON_RECORD(InvalidateReleaseWorkflowTrackersRequest, STREV_CONTEXT_EMBED,
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds"), STREV_JSON_FIELD(Reason, "reason"))
STREV_JSON_RECORD(ResolveReleaseWorkflowActionRequest, STREV_CONTEXT_EMBED, STREV_JSON_FIELD(Answer, "answer"))

STREV_JSON_RECORD(CreateReleaseWorkflowRequest, STREV_JSON_FIELD(Instructions, "instructions"),
                  STREV_JSON_FIELD(IdempotencyKey, "idempotencyKey"))
STREV_JSON_RECORD(GetReleaseWorkflowRequest, STREV_JSON_FIELD(WorkflowID, "workflowId"))
STREV_JSON_RECORD(GetReleaseWorkflowMediaPlanRequest, STREV_JSON_FIELD(WorkflowID, "workflowId"))
STREV_JSON_RECORD(ReleaseWorkflowOperationRequest, STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(OperationID, "operationId"))

STREV_JSON_RECORD(ReleaseWorkflowCapabilityFeatures,
                  STREV_JSON_FIELD(CompositeUpload, "compositeUpload"),
                  STREV_JSON_FIELD(TypedFeedback, "typedFeedback"),
                  STREV_JSON_FIELD(StrictEligibleTrackerContinuation, "strictEligibleTrackerContinuation"))
STREV_JSON_RECORD(ReleaseWorkflowCapabilityField, STREV_JSON_FIELD(Key, "key"), STREV_JSON_FIELD(YAMLKey, "yamlKey"),
                  STREV_JSON_FIELD(Activation, "activation"))
STREV_JSON_RECORD(ReleaseWorkflowCapabilityTracker, STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(DisplayName, "displayName"), STREV_JSON_FIELD(Configured, "configured"),
                  STREV_JSON_FIELD(Default, "default"), STREV_JSON_FIELD(Capabilities, "capabilities"),
                  STREV_JSON_FIELD(ConfigFields, "configFields", json::kOmitEmpty))
STREV_JSON_RECORD(ReleaseWorkflowCapabilityResource, STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(DisplayName, "displayName"), STREV_JSON_FIELD(Configured, "configured"))
STREV_JSON_RECORD(ReleaseWorkflowCapabilities,
                  STREV_JSON_FIELD(ApplicationVersion, "applicationVersion"),
                  STREV_JSON_FIELD(APIVersion, "apiVersion"),
                  STREV_JSON_FIELD(OwnerID, "ownerId"),
                  STREV_JSON_FIELD(Scopes, "scopes"),
                  STREV_JSON_FIELD(Features, "features"),
                  STREV_JSON_FIELD(UploadOptionSchemaHash, "uploadOptionSchemaHash"),
                  STREV_JSON_FIELD(Trackers, "trackers"),
                  STREV_JSON_FIELD(TorrentClients, "torrentClients"),
                  STREV_JSON_FIELD(ImageHosts, "imageHosts"))

#undef STREV_CONTEXT_EMBED

Result<void> validateWorkflowTrackerIDList(const std::vector<TrackerID>& ids) {
  std::set<TrackerID> seen;
  for (const auto& id : ids) {
    TrackerID normalized = normalizeTrackerID(id.str());
    if (normalized.empty()) return Error::New("tracker ID is required");
    if (!seen.insert(normalized).second) return Errorf("tracker {} appears more than once", normalized.str());
  }
  return Ok();
}

namespace {

Result<void> mediaReferenceRule(const MediaArtifactSetRef& media) {
  if (IsBlank(media.ID.str()) || media.Revision == 0) return Error::New("exact media artifact set is required");
  return Ok();
}

Result<void> noBlankArtifactIDs(const std::vector<PublicResourceID>& ids) {
  for (const auto& id : ids) {
    if (IsBlank(id.str())) return Error::New("media artifact ID is required");
  }
  return Ok();
}

Result<void> mediaMutationRule(const MediaArtifactSetRef& media, const std::vector<PublicResourceID>& ids) {
  TRY(mediaReferenceRule(media));
  if (ids.empty()) return Error::New("at least one media artifact ID is required");
  return noBlankArtifactIDs(ids);
}

Result<void> descriptionOverrideRule(const DescriptionSetRef& descriptions, const std::string& group_key) {
  if (IsBlank(descriptions.ID.str()) || descriptions.Revision == 0) {
    return Error::New("exact description set is required");
  }
  if (IsBlank(group_key)) return Error::New("description group key is required");
  return Ok();
}

Result<void> priorUploadResultRule(const UploadResultRef& result) {
  if (IsBlank(result.ID.str()) || result.Revision == 0) return Error::New("exact prior upload result is required");
  return Ok();
}

// Every command is fingerprinted for idempotency, so a request without a canonical JSON form
// is refused here rather than when the engine hashes it.
template <class T>
Result<void> encodable(const T& request) {
  return validateWorkflowEncodable(request);
}

}  // namespace

// Requests whose only rule is the command context's.
#define STREV_CONTEXT_ONLY_VALIDATE(T)                     \
  Result<void> T::Validate() const {                       \
    TRY(ReleaseWorkflowCommandContext.Validate());         \
    return encodable(*this);                               \
  }

STREV_CONTEXT_ONLY_VALIDATE(SelectReleaseWorkflowCandidateRequest)
STREV_CONTEXT_ONLY_VALIDATE(ProjectReleaseWorkflowTrackersRequest)
STREV_CONTEXT_ONLY_VALIDATE(PreflightReleaseWorkflowTrackersRequest)
STREV_CONTEXT_ONLY_VALIDATE(CheckReleaseWorkflowDuplicatesRequest)
STREV_CONTEXT_ONLY_VALIDATE(DecideReleaseWorkflowDuplicatesRequest)
STREV_CONTEXT_ONLY_VALIDATE(CaptureReleaseWorkflowMediaRequest)
STREV_CONTEXT_ONLY_VALIDATE(SetReleaseWorkflowAudioAnalysisEnabledRequest)
STREV_CONTEXT_ONLY_VALIDATE(GenerateReleaseWorkflowDescriptionsRequest)
STREV_CONTEXT_ONLY_VALIDATE(DryRunReleaseWorkflowRequest)
STREV_CONTEXT_ONLY_VALIDATE(UploadReleaseWorkflowRequest)
STREV_CONTEXT_ONLY_VALIDATE(CancelReleaseWorkflowRequest)
STREV_CONTEXT_ONLY_VALIDATE(ResolveReleaseWorkflowActionRequest)

#undef STREV_CONTEXT_ONLY_VALIDATE

// Requests that carry fact instructions or a preparation input meet the rules of the
// preparation mapping too, since the web API hands them to the engine unmapped.
Result<void> ReplaceReleaseWorkflowFactsRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(validateFactInstructionAddresses(Instructions));
  return encodable(*this);
}

Result<void> PrepareReleaseWorkflowRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(validatePrepareInput(Input));
  return encodable(*this);
}

Result<void> ResetReleaseWorkflowRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(validatePrepareInput(Input));
  return encodable(*this);
}

Result<void> PreviewReleaseWorkflowFrameRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  // NaN compares false with everything, so it would slip past the sign test.
  if (!std::isfinite(TimestampSeconds)) return Error::New("frame preview timestamp must be a finite number");
  if (TimestampSeconds < 0) return Error::New("frame preview timestamp must not be negative");
  return encodable(*this);
}

Result<void> AnalyzeReleaseWorkflowAudioRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(Instructions.Normalize());
  return encodable(*this);
}

Result<void> SetReleaseWorkflowMediaSelectionRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(mediaMutationRule(Media, ArtifactIDs));
  return encodable(*this);
}

Result<void> DeleteReleaseWorkflowMediaRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(mediaMutationRule(Media, ArtifactIDs));
  return encodable(*this);
}

Result<void> ReorderReleaseWorkflowMediaRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(mediaMutationRule(Media, ArtifactIDs));
  return encodable(*this);
}

Result<void> RemoveReleaseWorkflowHostedImagesRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(mediaMutationRule(Media, ArtifactIDs));
  return encodable(*this);
}

Result<void> AttachReleaseWorkflowMediaRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  if (Attachments.empty()) return Error::New("at least one media attachment is required");
  for (const auto& attachment : Attachments) {
    if (IsBlank(attachment.Resource.ID.str())) return Error::New("staged media resource ID is required");
  }
  return encodable(*this);
}

Result<void> UploadReleaseWorkflowImagesRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(mediaReferenceRule(Media));
  TRY(noBlankArtifactIDs(ArtifactIDs));
  return encodable(*this);
}

Result<void> RetryReleaseWorkflowImageHostRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(mediaReferenceRule(Media));
  TRY(noBlankArtifactIDs(ArtifactIDs));
  if (ArtifactIDs.empty()) return Error::New("at least one media artifact ID is required");
  if (IsBlank(Host)) return Error::New("image host is required");
  return encodable(*this);
}

Result<void> SaveReleaseWorkflowDescriptionOverrideRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(descriptionOverrideRule(Override.Descriptions, Override.GroupKey));
  return encodable(*this);
}

Result<void> ResetReleaseWorkflowDescriptionOverrideRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(descriptionOverrideRule(Descriptions, GroupKey));
  return encodable(*this);
}

Result<void> RetryReleaseWorkflowUploadRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(priorUploadResultRule(Retry.Result));
  if (Retry.TrackerIDs.empty()) return Error::New("at least one failed tracker ID is required");
  return encodable(*this);
}

Result<void> RetryReleaseWorkflowClientInjectionRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  TRY(priorUploadResultRule(Retry.Result));
  if (Retry.TrackerIDs.empty()) return Error::New("at least one failed client injection tracker ID is required");
  TRY(validateWorkflowTrackerIDList(Retry.TrackerIDs));
  return encodable(*this);
}

Result<void> InvalidateReleaseWorkflowTrackersRequest::Validate() const {
  TRY(ReleaseWorkflowCommandContext.Validate());
  if (TrackerIDs.empty()) return Error::New("at least one tracker ID is required");
  return encodable(*this);
}

Result<void> GetReleaseWorkflowRequest::Validate() const {
  if (IsBlank(WorkflowID.str())) return Error::New("workflow ID is required");
  return Ok();
}

Result<void> GetReleaseWorkflowMediaPlanRequest::Validate() const {
  if (IsBlank(WorkflowID.str())) return Error::New("workflow ID is required");
  return Ok();
}

Result<void> ReleaseWorkflowOperationRequest::Validate() const {
  if (IsBlank(WorkflowID.str())) return Error::New("workflow ID is required");
  if (IsBlank(OperationID.str())) return Error::New("workflow operation ID is required");
  return Ok();
}

ReleaseWorkflowCapabilityFeatures SupportedReleaseWorkflowCapabilityFeatures() {
  return ReleaseWorkflowCapabilityFeatures{true, true, true};
}

std::vector<ReleaseWorkflowCapabilityResource> ReleaseWorkflowCapabilityTorrentClients(
    const std::vector<std::string>& names) {
  std::vector<std::string> cleaned;
  for (const auto& name : names) {
    std::string trimmed(TrimSpace(name));
    if (!trimmed.empty()) cleaned.push_back(std::move(trimmed));
  }
  std::sort(cleaned.begin(), cleaned.end(), [](const std::string& a, const std::string& b) {
    const std::string la = ToLower(a);
    const std::string lb = ToLower(b);
    if (la != lb) return la < lb;
    return a < b;
  });
  cleaned.erase(std::unique(cleaned.begin(), cleaned.end()), cleaned.end());
  std::vector<ReleaseWorkflowCapabilityResource> out;
  out.reserve(cleaned.size());
  for (auto& name : cleaned) out.push_back({name, name, true});
  return out;
}

}  // namespace strev::api
