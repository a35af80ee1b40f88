#include "releaseworkflow/stage_table.h"

#include "releaseworkflow/audio_analysis_stage.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/description_overrides.h"
#include "releaseworkflow/description_stage.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/image_hosting_stage.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/legacy_recovery.h"
#include "releaseworkflow/media_mutations.h"
#include "releaseworkflow/media_capture_stage.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/prepare_stage.h"
#include "releaseworkflow/tracker_approval_stage.h"
#include "releaseworkflow/required_actions.h"
#include "releaseworkflow/tracker_invalidation.h"
#include "releaseworkflow/tracker_stages.h"
#include "releaseworkflow/upload_execution_stage.h"
#include "releaseworkflow/upload_plan_stage.h"
#include "releaseworkflow/upload_retry_stage.h"

#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

// A stage this build does not carry: the command is refused by name and nothing is saved.
template <class C>
StageOperation<C> unavailable() {
  return [](StageCall&, const C&) -> Result<api::ReleaseWorkflowCurrent> { return UnavailableStage(Quote(C::kName)); };
}

}  // namespace

StageOperations DefaultStageOperations() {
  StageOperations s;
  s.replaceFactInstructions = replaceFactInstructions;
  s.prepareRelease = prepareRelease;
  s.resetRelease = resetRelease;
  s.selectBlurayCandidate = selectBlurayCandidate;
  s.evaluateInputReadiness = evaluateInputReadiness;
  s.checkDuplicates = checkDuplicates;
  s.decideDuplicates = decideDuplicates;
  s.approveTrackers = approveTrackers;
  s.captureMedia = unavailable<CaptureMediaCommand>();
  s.setMediaSelection = unavailable<SetMediaSelectionCommand>();
  s.reorderMediaArtifacts = unavailable<ReorderMediaArtifactsCommand>();
  s.attachMediaArtifacts = unavailable<AttachMediaArtifactsCommand>();
  s.deleteMediaArtifacts = unavailable<DeleteMediaArtifactsCommand>();
  s.uploadMediaImages = unavailable<UploadMediaImagesCommand>();
  s.removeHostedImages = unavailable<RemoveHostedImagesCommand>();
  s.refreshPersistedMediaStatus = unavailable<RefreshPersistedMediaStatusCommand>();
  s.analyzeAudio = unavailable<AnalyzeAudioCommand>();
  s.analyzeHDR = unavailable<AnalyzeHDRCommand>();
  s.setHDRAnalysisEnabled = unavailable<SetHDRAnalysisEnabledCommand>();
  s.selectHDRComparison = unavailable<SelectHDRComparisonCommand>();
  s.generateDescriptions = unavailable<GenerateDescriptionsCommand>();
  s.saveDescriptionOverride = unavailable<SaveDescriptionOverrideCommand>();
  s.resetDescriptionOverride = unavailable<ResetDescriptionOverrideCommand>();
  s.dryRunUploads = unavailable<DryRunUploadsCommand>();
  s.executeUploads = unavailable<ExecuteUploadsCommand>();
  s.retryFailedUploads = unavailable<RetryFailedUploadsCommand>();
  s.retryClientInjections = unavailable<RetryClientInjectionsCommand>();
  s.resolveTrackerPreparation = unavailable<ResolveTrackerPreparationCommand>();
  s.applyCompositeUploadFeedback = [](StageCall& call, const ApplyCompositeUploadFeedbackCommand& command) {
    return applyCompositeUploadFeedback(call, command);
  };

  s.setAudioAnalysisEnabled = [](StageCall& call, const SetAudioAnalysisEnabledCommand& command) {
    return call.module.setAudioAnalysisEnabled(call.state, command);
  };
  s.cancelWorkflow = [](StageCall& call, const CancelWorkflowCommand&) {
    return call.module.cancelWorkflow(call.ctx, call.owner, call.state);
  };

  s.projectTrackersWithRuleAuthorizations =
      [](StageCall&, const std::optional<std::map<api::TrackerID, api::WorkflowFingerprint>>&,
         const ProjectTrackersCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    return UnavailableStage(Quote("project_trackers"));
  };
  s.inputReviewContext = inputReviewContext;
  s.withTrackerGuidanceHistory = [](const Context& ctx, const State&) { return ctx; };
  s.restorePendingHDR = [](StageCall&, const api::ReleaseRef&, const std::vector<std::string>&) -> Result<void> {
    return Ok();
  };
  s.stageMetadataDuplicateReuse = stageMetadataDuplicateReuse;
  s.prepareReusableDescriptions = [](StageCall&, const std::optional<api::DescriptionSet>&) -> Result<void> {
    return Ok();
  };
  s.checkpointCompositeStage = [](StageCall& call, const api::WorkflowOperationID& operation_id,
                                  const Mutation& command) -> Result<void> {
    checkpointCompositeStage(call.state, operation_id, command, call.revision);
    return Ok();
  };
  s.finishLegacyInputRecovery = [](Context&, std::string_view, const api::WorkflowID&) -> Result<void> {
    return UnavailableStage(Quote("legacy input recovery"));
  };
  // ---- tracker invalidation and required-action answers ----
  s.invalidateTrackers = invalidateTrackers;
  s.resolveAction = resolveAction;
  // ---- media set publication ----
  s.publishMediaMutation = publishMediaMutation;

  // Tracker projection and preflight.
  s.projectTrackers = projectTrackers;
  s.projectTrackersWithRuleAuthorizations = projectTrackersWithRuleAuthorizations;
  s.preflightTrackers = preflightTrackers;
  s.withTrackerGuidanceHistory = withTrackerGuidanceHistory;

  // Audio analysis.
  s.analyzeAudio = analyzeAudio;

  // Media mutations and image hosting.
  s.setMediaSelection = setMediaSelection;
  s.reorderMediaArtifacts = reorderMediaArtifacts;
  s.attachMediaArtifacts = attachMediaArtifacts;
  s.deleteMediaArtifacts = deleteMediaArtifacts;
  s.refreshPersistedMediaStatus = refreshPersistedMediaStatus;
  s.uploadMediaImages = uploadMediaImages;
  s.removeHostedImages = removeHostedImages;
  // Descriptions and their overrides.
  s.generateDescriptions = generateDescriptions;
  s.saveDescriptionOverride = saveDescriptionOverride;
  s.resetDescriptionOverride = resetDescriptionOverride;
  s.prepareReusableDescriptions = prepareReusableDescriptions;
  // Media capture and reusable media.
  s.captureMedia = captureMedia;
  s.restoreReusableMedia = restoreReusableMedia;
  s.recordReusableMedia = recordReusableMedia;
  // Upload plan, dry run and upload execution.
  s.dryRunUploads = dryRunUploads;
  s.resolveTrackerPreparation = resolveTrackerPreparation;
  s.executeUploads = executeUploads;
  // Upload retries.
  s.retryFailedUploads = retryFailedUploads;
  s.retryClientInjections = retryClientInjections;
  return s;
}

StageOperations CompleteStageOperations(StageOperations stages) {
  const StageOperations defaults = DefaultStageOperations();
  auto fill = [&](auto member) {
    if (!(stages.*member)) stages.*member = defaults.*member;
  };
  fill(&StageOperations::replaceFactInstructions);
  fill(&StageOperations::prepareRelease);
  fill(&StageOperations::resetRelease);
  fill(&StageOperations::selectBlurayCandidate);
  fill(&StageOperations::evaluateInputReadiness);
  fill(&StageOperations::projectTrackers);
  fill(&StageOperations::preflightTrackers);
  fill(&StageOperations::checkDuplicates);
  fill(&StageOperations::decideDuplicates);
  fill(&StageOperations::approveTrackers);
  fill(&StageOperations::captureMedia);
  fill(&StageOperations::setMediaSelection);
  fill(&StageOperations::reorderMediaArtifacts);
  fill(&StageOperations::attachMediaArtifacts);
  fill(&StageOperations::deleteMediaArtifacts);
  fill(&StageOperations::uploadMediaImages);
  fill(&StageOperations::removeHostedImages);
  fill(&StageOperations::refreshPersistedMediaStatus);
  fill(&StageOperations::analyzeAudio);
  fill(&StageOperations::analyzeHDR);
  fill(&StageOperations::setHDRAnalysisEnabled);
  fill(&StageOperations::selectHDRComparison);
  fill(&StageOperations::generateDescriptions);
  fill(&StageOperations::saveDescriptionOverride);
  fill(&StageOperations::resetDescriptionOverride);
  fill(&StageOperations::dryRunUploads);
  fill(&StageOperations::executeUploads);
  fill(&StageOperations::retryFailedUploads);
  fill(&StageOperations::retryClientInjections);
  fill(&StageOperations::invalidateTrackers);
  fill(&StageOperations::resolveAction);
  fill(&StageOperations::resolveTrackerPreparation);
  fill(&StageOperations::applyCompositeUploadFeedback);
  fill(&StageOperations::setAudioAnalysisEnabled);
  fill(&StageOperations::cancelWorkflow);
  fill(&StageOperations::projectTrackersWithRuleAuthorizations);
  fill(&StageOperations::inputReviewContext);
  fill(&StageOperations::withTrackerGuidanceHistory);
  fill(&StageOperations::restorePendingHDR);
  fill(&StageOperations::stageMetadataDuplicateReuse);
  fill(&StageOperations::restoreReusableMedia);
  fill(&StageOperations::recordReusableMedia);
  fill(&StageOperations::prepareReusableDescriptions);
  fill(&StageOperations::checkpointCompositeStage);
  fill(&StageOperations::finishLegacyInputRecovery);
  fill(&StageOperations::publishMediaMutation);
  return stages;
}

}  // namespace strev::releaseworkflow
