#include "releaseworkflow/request_mapping.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace strev::releaseworkflow {

namespace {

template <class Request>
Result<void> validated(const Request& request) {
  if (auto ok = request.Validate(); !ok) return Wrap(ok.error(), "validate release workflow request");
  return Ok();
}

// The three context values, unchanged.
template <class C>
C withContext(const api::ReleaseWorkflowCommandContext& context) {
  C command;
  command.WorkflowID = context.WorkflowID;
  command.ExpectedRevision = context.ExpectedRevision;
  command.IdempotencyKey = context.IdempotencyKey;
  return command;
}

}  // namespace

Error UnsupportedRequestError(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return Errorf("unsupported release workflow request {}", status == 0 && demangled ? demangled.get() : type.name());
}

Result<Command> CommandFromRequest(const api::AnalyzeReleaseWorkflowAudioRequest& request) {
  TRY(validated(request));
  auto command = withContext<AnalyzeAudioCommand>(request.ReleaseWorkflowCommandContext);
  command.Instructions = request.Instructions;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::AnalyzeReleaseWorkflowHDRRequest& request) {
  TRY(validated(request));
  auto command = withContext<AnalyzeHDRCommand>(request.ReleaseWorkflowCommandContext);
  command.Instructions = request.Instructions;  // as received: the fingerprint normalises a copy
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::SelectReleaseWorkflowHDRComparisonRequest& request) {
  TRY(validated(request));
  auto command = withContext<SelectHDRComparisonCommand>(request.ReleaseWorkflowCommandContext);
  command.Release = request.Release;
  command.SourcePath = request.SourcePath;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::SetReleaseWorkflowAudioAnalysisEnabledRequest& request) {
  TRY(validated(request));
  auto command = withContext<SetAudioAnalysisEnabledCommand>(request.ReleaseWorkflowCommandContext);
  command.Enabled = request.Enabled;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::SetReleaseWorkflowHDRAnalysisEnabledRequest& request) {
  TRY(validated(request));
  auto command = withContext<SetHDRAnalysisEnabledCommand>(request.ReleaseWorkflowCommandContext);
  command.Enabled = request.Enabled;
  command.ArtifactIDs = request.ArtifactIDs;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::SetReleaseWorkflowMediaSelectionRequest& request) {
  TRY(validated(request));
  auto command = withContext<SetMediaSelectionCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.ArtifactIDs = request.ArtifactIDs;
  command.Selected = request.Selected;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::DeleteReleaseWorkflowMediaRequest& request) {
  TRY(validated(request));
  auto command = withContext<DeleteMediaArtifactsCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.ArtifactIDs = request.ArtifactIDs;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::ReorderReleaseWorkflowMediaRequest& request) {
  TRY(validated(request));
  auto command = withContext<ReorderMediaArtifactsCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.ArtifactIDs = request.ArtifactIDs;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::AttachReleaseWorkflowMediaRequest& request) {
  TRY(validated(request));
  auto command = withContext<AttachMediaArtifactsCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.Attachments = request.Attachments;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::UploadReleaseWorkflowImagesRequest& request) {
  TRY(validated(request));
  auto command = withContext<UploadMediaImagesCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.ArtifactIDs = request.ArtifactIDs;
  command.Host = request.Host;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::RetryReleaseWorkflowImageHostRequest& request) {
  TRY(validated(request));
  auto command = withContext<UploadMediaImagesCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.ArtifactIDs = request.ArtifactIDs;
  command.Host = request.Host;
  command.Retry = true;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::RemoveReleaseWorkflowHostedImagesRequest& request) {
  TRY(validated(request));
  auto command = withContext<RemoveHostedImagesCommand>(request.ReleaseWorkflowCommandContext);
  command.Media = request.Media;
  command.ArtifactIDs = request.ArtifactIDs;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::SaveReleaseWorkflowDescriptionOverrideRequest& request) {
  TRY(validated(request));
  auto command = withContext<SaveDescriptionOverrideCommand>(request.ReleaseWorkflowCommandContext);
  command.Descriptions = request.Override.Descriptions;
  command.GroupKey = request.Override.GroupKey;
  command.Source = request.Override.Source;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::ResetReleaseWorkflowDescriptionOverrideRequest& request) {
  TRY(validated(request));
  auto command = withContext<ResetDescriptionOverrideCommand>(request.ReleaseWorkflowCommandContext);
  command.Descriptions = request.Descriptions;
  command.GroupKey = request.GroupKey;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::RetryReleaseWorkflowUploadRequest& request) {
  TRY(validated(request));
  auto command = withContext<RetryFailedUploadsCommand>(request.ReleaseWorkflowCommandContext);
  command.Retry = request.Retry;
  command.NoSeed = request.NoSeed;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::RetryReleaseWorkflowClientInjectionRequest& request) {
  TRY(validated(request));
  auto command = withContext<RetryClientInjectionsCommand>(request.ReleaseWorkflowCommandContext);
  command.Retry = request.Retry;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::CancelReleaseWorkflowRequest& request) {
  TRY(validated(request));
  auto command = withContext<CancelWorkflowCommand>(request.ReleaseWorkflowCommandContext);
  command.Reason = request.Reason;
  return Command(std::move(command));
}

Result<Command> CommandFromRequest(const api::InvalidateReleaseWorkflowTrackersRequest& request) {
  TRY(validated(request));
  auto command = withContext<InvalidateTrackersCommand>(request.ReleaseWorkflowCommandContext);
  command.TrackerIDs = request.TrackerIDs;
  command.Reason = request.Reason;
  return Command(std::move(command));
}

}  // namespace strev::releaseworkflow
