// The release-workflow use cases: each makes one engine call for the caller's owner and turns
// its failure into what the front ends receive. Only fields fixed at construction are read,
// so any number of request tasks may call them at once; every serialisation is the engine's.
#include "core/workflow_usecases.h"

#include <type_traits>
#include <variant>

#include "core/classify.h"
#include "core/core.h"
#include "releaseworkflow/audio_analysis_stage.h"
#include "releaseworkflow/command.h"
#include "releaseworkflow/media_reads.h"
#include "releaseworkflow/module.h"

namespace strev::core {

void applyMetadataDefaults(api::PrepareInput& input, const config::MetadataConfig& defaults) {
  if (defaults.SkipAutoTorrent) input.Search.Skip = true;
  if (!input.Policy.KeepImages && defaults.KeepImages) input.Policy.KeepImages = true;
  if (!input.Policy.OnlyID && defaults.OnlyID) input.Policy.OnlyID = true;
}

api::ContinueReleaseWorkflowRequest applyContinuationPreparationDefaults(const api::ContinueReleaseWorkflowRequest& request,
                                                                         const config::MetadataConfig& defaults) {
  api::ContinueReleaseWorkflowRequest out = request;
  if (out.Intent.Preparation) applyMetadataDefaults(*out.Intent.Preparation, defaults);
  return out;
}

api::OperationKind releaseWorkflowOperation(const releaseworkflow::Command* command) {
  using namespace releaseworkflow;
  if (command == nullptr) return api::OperationKindUploadDryRun;
  return std::visit(
      [](const auto& c) -> api::OperationKind {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CreateWorkflowCommand> || std::is_same_v<T, PrepareReleaseCommand> ||
                      std::is_same_v<T, ReplaceFactInstructionsCommand>) {
          return api::OperationKindPreparation;
        } else if constexpr (std::is_same_v<T, CheckDuplicatesCommand> || std::is_same_v<T, DecideDuplicatesCommand>) {
          return api::OperationKindDuplicateCheck;
        } else if constexpr (std::is_same_v<T, CaptureMediaCommand> || std::is_same_v<T, SetMediaSelectionCommand> ||
                             std::is_same_v<T, AttachMediaArtifactsCommand> ||
                             std::is_same_v<T, DeleteMediaArtifactsCommand> ||
                             std::is_same_v<T, ReorderMediaArtifactsCommand> ||
                             std::is_same_v<T, RemoveHostedImagesCommand>) {
          return api::OperationKindMedia;
        } else if constexpr (std::is_same_v<T, UploadMediaImagesCommand>) {
          return api::OperationKindImageHosting;
        } else if constexpr (std::is_same_v<T, AnalyzeAudioCommand>) {
          return api::OperationKindAnalyzeAudio;
        } else if constexpr (std::is_same_v<T, AnalyzeHDRCommand>) {
          return api::OperationKindAnalyzeHDR;
        } else if constexpr (std::is_same_v<T, GenerateDescriptionsCommand>) {
          return api::OperationKindDescription;
        } else if constexpr (std::is_same_v<T, ExecuteUploadsCommand> || std::is_same_v<T, RetryFailedUploadsCommand>) {
          return api::OperationKindUploadExecute;
        } else if constexpr (std::is_same_v<T, RetryClientInjectionsCommand>) {
          return api::OperationKindClientInjection;
        } else if constexpr (std::is_same_v<T, ApproveTrackersCommand> || std::is_same_v<T, CancelWorkflowCommand>) {
          return api::OperationKindUnknown;
        } else {
          // Projection, preflight, dry run, action answers, description overrides and every
          // other step on the way to a dry run.
          return api::OperationKindUploadDryRun;
        }
      },
      command->mutation());
}

namespace {

// The engine's result with its failure classified under `kind`.
template <class T>
Result<T> workflowUsecaseClassified(const api::OperationKind& kind, Result<T> result) {
  if (!result) return classifyOperationError(kind, result.error());
  return result;
}

template <class T>
Result<T> workflowUsecaseWrapped(std::string_view prefix, Result<T> result) {
  if (!result) return wrapCoreError(Wrap(result.error(), prefix));
  return result;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> Core::ContinueReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                                  const api::ContinueReleaseWorkflowRequest& request) {
  const api::ContinueReleaseWorkflowRequest prepared = applyContinuationPreparationDefaults(request, metadata_defaults_);
  return workflowUsecaseClassified(api::OperationKindUnknown, workflow_->Continue(ctx, owner_id, prepared));
}

Result<api::ReleaseWorkflowCurrent> Core::StartReleaseWorkflowUpload(Context& ctx, std::string_view owner_id,
                                                                     const api::CreateReleaseWorkflowUploadRequest& request) {
  return workflowUsecaseClassified(api::OperationKindUploadExecute, workflow_->StartUpload(ctx, owner_id, request));
}

Result<api::ReleaseWorkflowCurrent> Core::StartLiveTestReleaseWorkflowUpload(
    Context& ctx, std::string_view owner_id, const api::CreateReleaseWorkflowUploadRequest& request) {
  return workflowUsecaseClassified(api::OperationKindUploadDryRun,
                                   workflow_->StartLiveTestUpload(ctx, owner_id, request));
}

Result<api::ReleaseWorkflowCurrent> Core::SubmitReleaseWorkflowUploadFeedback(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::ReleaseWorkflowUploadFeedback& feedback) {
  return workflowUsecaseClassified(api::OperationKindUploadExecute,
                                   workflow_->SubmitUploadFeedback(ctx, owner_id, workflow_id, feedback));
}

Result<api::ReleaseWorkflowCurrent> Core::ExecuteReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                                 const releaseworkflow::Command& command) {
  auto result = workflow_->Execute(ctx, owner_id, command);
  if (!result) return classifyOperationError(releaseWorkflowOperation(&command), result.error());
  return result;
}

Result<api::WorkflowOperationStatus> Core::StartReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                                const releaseworkflow::Command& command) {
  auto result = workflow_->Start(ctx, owner_id, command);
  if (!result) return classifyOperationError(releaseWorkflowOperation(&command), result.error());
  return result;
}

Result<api::ReleaseWorkflowCurrent> Core::CurrentReleaseWorkflow(Context& ctx, std::string_view owner_id,
                                                                 const api::WorkflowID& workflow_id) {
  return workflowUsecaseWrapped("current release workflow", workflow_->Current(ctx, owner_id, workflow_id));
}

Result<api::WorkflowOperationStatus> Core::ReleaseWorkflowOperation(Context& ctx, std::string_view owner_id,
                                                                    const api::WorkflowID& workflow_id,
                                                                    const api::WorkflowOperationID& operation_id) {
  return workflowUsecaseWrapped("release workflow operation",
                                workflow_->Operation(ctx, owner_id, workflow_id, operation_id));
}

Result<std::vector<api::WorkflowEvent>> Core::ReleaseWorkflowOperationEvents(Context& ctx, std::string_view owner_id,
                                                                             const api::WorkflowID& workflow_id,
                                                                             const api::WorkflowOperationID& operation_id,
                                                                             uint64_t after_sequence, int64_t limit) {
  return workflowUsecaseWrapped(
      "release workflow operation events",
      workflow_->OperationEvents(ctx, owner_id, workflow_id, operation_id, after_sequence, limit));
}

Result<api::WorkflowOperationStatus> Core::CancelReleaseWorkflowOperation(Context& ctx, std::string_view owner_id,
                                                                          const api::WorkflowID& workflow_id,
                                                                          const api::WorkflowOperationID& operation_id) {
  return workflowUsecaseWrapped("cancel release workflow operation",
                                workflow_->CancelOperation(ctx, owner_id, workflow_id, operation_id));
}

Result<api::MediaPlan> Core::ReleaseWorkflowMediaPlan(Context& ctx, std::string_view owner_id,
                                                      const api::WorkflowID& workflow_id) {
  return workflowUsecaseClassified(api::OperationKindMedia, workflow_->MediaPlan(ctx, owner_id, workflow_id));
}

Result<api::FramePreview> Core::PreviewReleaseWorkflowFrame(Context& ctx, std::string_view owner_id,
                                                            const api::WorkflowID& workflow_id,
                                                            api::WorkflowRevision expected_revision,
                                                            std::string_view disc_id, double timestamp_seconds) {
  return workflowUsecaseClassified(
      api::OperationKindMedia,
      workflow_->PreviewFrame(ctx, owner_id, workflow_id, expected_revision, disc_id, timestamp_seconds));
}

Result<releaseworkflow::MediaArtifactContent> Core::OpenReleaseWorkflowPreview(Context& ctx, std::string_view owner_id,
                                                                               const api::WorkflowID& workflow_id,
                                                                               const api::PublicResourceID& preview_id) {
  return workflowUsecaseClassified(api::OperationKindMedia,
                                   workflow_->PreviewArtifact(ctx, owner_id, workflow_id, preview_id.str()));
}

Result<api::WorkflowResourceRef> Core::StageReleaseWorkflowMediaResource(Context& ctx, std::string_view owner_id,
                                                                         const api::WorkflowID& workflow_id,
                                                                         api::WorkflowRevision expected_revision,
                                                                         const releaseworkflow::StagedMediaContent& content) {
  auto staged = workflow_->StageMediaResource(ctx, owner_id, workflow_id, expected_revision, content);
  if (!staged) return classifyOperationError(api::OperationKindMedia, staged.error());
  return api::WorkflowResourceRef{api::WorkflowResourceID(staged->ResourceID), staged->ContentType, staged->SizeBytes};
}

Result<releaseworkflow::MediaArtifactContent> Core::OpenReleaseWorkflowMediaArtifact(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::MediaArtifactSetRef& media,
    const api::PublicResourceID& artifact_id) {
  return workflowUsecaseClassified(api::OperationKindMedia,
                                   workflow_->MediaArtifact(ctx, owner_id, workflow_id, artifact_id, media));
}

Result<releaseworkflow::MediaArtifactContent> Core::OpenReleaseWorkflowAudioAnalysisArtifact(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::AudioAnalysisRef& analysis,
    const api::PublicResourceID& artifact_id) {
  return workflowUsecaseClassified(
      api::OperationKindAnalyzeAudio,
      releaseworkflow::AudioAnalysisArtifact(*workflow_, ctx, owner_id, workflow_id, artifact_id, analysis));
}

Result<std::string> Core::ReleaseWorkflowAudioAnalysisArtifactPath(Context& ctx, std::string_view owner_id,
                                                                   const api::WorkflowID& workflow_id,
                                                                   const api::AudioAnalysisRef& analysis,
                                                                   const api::PublicResourceID& artifact_id) {
  return workflowUsecaseClassified(
      api::OperationKindAnalyzeAudio,
      releaseworkflow::AudioAnalysisArtifactPath(*workflow_, ctx, owner_id, workflow_id, artifact_id, analysis));
}

bool Core::LiveTestEnabled() const { return live_test_ != nullptr; }

}  // namespace strev::core
