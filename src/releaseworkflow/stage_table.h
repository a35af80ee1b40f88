// The stage-operation table: how a command reaches the stage that does its work.
//
// `apply` picks the entry of the command's type and calls it with the loaded State, the
// revision the commit will have and the commit time. A stage changes the State in memory
// (new snapshots under new ids at that revision, header refs pointed at them, private
// companions retained) and returns the command result carrying what it produced; on error
// the engine saves nothing and cleans up none of the stage's private resources.
//
// Beside the command entries the table holds the stage hooks the engine calls around every
// command (input review, guidance history, reusable media and descriptions, the composite
// checkpoint, legacy input recovery). Stages that this build does not carry answer
// ErrStageUnavailable naming the command; hooks whose stage is absent do what the stage does
// without its builder: nothing. The engine's own operations (audio-analysis switch and
// cancellation) are entries like any other. DefaultStageOperations is what New installs;
// WithStageOperations replaces it, every entry left empty taking the default's.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "api/descriptions.h"
#include "api/media_artifacts.h"
#include "api/readiness.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/command.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class Module;

// What a stage operation works on.
struct StageCall {
  Module& module;
  Context& ctx;
  std::string_view owner;
  State& state;
  // The revision the commit will have: the loaded revision plus one.
  api::WorkflowRevision revision = 0;
  Time now;
};

template <class C>
using StageOperation = std::function<Result<api::ReleaseWorkflowCurrent>(StageCall& call, const C& command)>;

struct StageOperations {
  // ---- input and tracker-assessment stages ----
  StageOperation<ReplaceFactInstructionsCommand> replaceFactInstructions;
  StageOperation<PrepareReleaseCommand> prepareRelease;
  StageOperation<ResetReleaseCommand> resetRelease;
  StageOperation<SelectBlurayCandidateCommand> selectBlurayCandidate;
  StageOperation<EvaluateInputReadinessCommand> evaluateInputReadiness;
  StageOperation<ProjectTrackersCommand> projectTrackers;
  StageOperation<PreflightTrackersCommand> preflightTrackers;
  StageOperation<CheckDuplicatesCommand> checkDuplicates;
  StageOperation<DecideDuplicatesCommand> decideDuplicates;
  StageOperation<ApproveTrackersCommand> approveTrackers;
  // ---- media and upload stages ----
  StageOperation<CaptureMediaCommand> captureMedia;
  StageOperation<SetMediaSelectionCommand> setMediaSelection;
  StageOperation<ReorderMediaArtifactsCommand> reorderMediaArtifacts;
  StageOperation<AttachMediaArtifactsCommand> attachMediaArtifacts;
  StageOperation<DeleteMediaArtifactsCommand> deleteMediaArtifacts;
  StageOperation<UploadMediaImagesCommand> uploadMediaImages;
  StageOperation<RemoveHostedImagesCommand> removeHostedImages;
  StageOperation<RefreshPersistedMediaStatusCommand> refreshPersistedMediaStatus;
  StageOperation<AnalyzeAudioCommand> analyzeAudio;
  StageOperation<AnalyzeHDRCommand> analyzeHDR;
  StageOperation<SetHDRAnalysisEnabledCommand> setHDRAnalysisEnabled;
  StageOperation<SelectHDRComparisonCommand> selectHDRComparison;
  StageOperation<GenerateDescriptionsCommand> generateDescriptions;
  StageOperation<SaveDescriptionOverrideCommand> saveDescriptionOverride;
  StageOperation<ResetDescriptionOverrideCommand> resetDescriptionOverride;
  StageOperation<DryRunUploadsCommand> dryRunUploads;
  StageOperation<ExecuteUploadsCommand> executeUploads;
  StageOperation<RetryFailedUploadsCommand> retryFailedUploads;
  StageOperation<RetryClientInjectionsCommand> retryClientInjections;
  StageOperation<InvalidateTrackersCommand> invalidateTrackers;
  StageOperation<ResolveActionCommand> resolveAction;
  StageOperation<ResolveTrackerPreparationCommand> resolveTrackerPreparation;
  // ---- composite upload ----
  StageOperation<ApplyCompositeUploadFeedbackCommand> applyCompositeUploadFeedback;
  // ---- the engine's own ----
  StageOperation<SetAudioAnalysisEnabledCommand> setAudioAnalysisEnabled;
  StageOperation<CancelWorkflowCommand> cancelWorkflow;

  // ---- hooks ----
  // The input-review context of a command result; none unless the state retains a review.
  std::function<std::optional<api::InputReviewContext>(const State& state)> inputReviewContext;
  // Projects the trackers with the given rule authorizations (tracker id to the fingerprint of
  // the accepted waivable failures; none: those the projections hold are asked again). The
  // answers to the projections' actions project through it.
  std::function<Result<api::ReleaseWorkflowCurrent>(
      StageCall& call, const std::optional<std::map<api::TrackerID, api::WorkflowFingerprint>>& authorizations,
      const ProjectTrackersCommand& command)>
      projectTrackersWithRuleAuthorizations;
  // The context carrying the projections whose guidance the user has already seen.
  std::function<Context(const Context& ctx, const State& state)> withTrackerGuidanceHistory;
  // After a new release is published: carries the pending HDR analysis over to it (the
  // automatic target ids are those the preparation asked for). Without an HDR stage: nothing,
  // the pending references are left for the stage that can judge them.
  std::function<Result<void>(StageCall& call, const api::ReleaseRef& release,
                             const std::vector<std::string>& automatic_targets)>
      restorePendingHDR;
  // Stages the current duplicate assessment for reuse after a metadata refresh.
  std::function<void(State& state, const Time& now)> stageMetadataDuplicateReuse;
  // After a duplicate assessment or tracker approval: restores compatible earlier media.
  std::function<Result<void>(StageCall& call, const std::optional<api::MediaArtifactSetRef>& previous_media,
                             api::ReleaseWorkflowCurrent& result)>
      restoreReusableMedia;
  // Records a committed media set as reusable for later workflows.
  std::function<Result<void>(Module& module, Context& ctx, std::string_view owner, const api::WorkflowID& workflow_id,
                             const std::optional<api::MediaArtifactSet>& media, const Time& now)>
      recordReusableMedia;
  // Prepares the reusable description of a command's description set (State::DescriptionReuse).
  std::function<Result<void>(StageCall& call, const std::optional<api::DescriptionSet>& descriptions)>
      prepareReusableDescriptions;
  // Inside a durable operation: checkpoints the composite upload stage of the command.
  std::function<Result<void>(StageCall& call, const api::WorkflowOperationID& operation_id, const Mutation& command)>
      checkpointCompositeStage;
  // Completes a legacy input recovery after the command that settled it was saved.
  std::function<Result<void>(Context& ctx, std::string_view owner, const api::WorkflowID& workflow_id)>
      finishLegacyInputRecovery;
  // Publishes a changed copy of the workflow's media set with its retained media (the media
  // stage's own rule: status refreshed, media retained under the new set, the header following
  // the set). Refuses with an invalid transition when the stages the media rests on are stale.
  std::function<Result<api::ReleaseWorkflowCurrent>(StageCall& call, api::MediaArtifactSet media,
                                                    const PrivateValue& retained)>
      publishMediaMutation;
};

StageOperations DefaultStageOperations();

// `stages` with every empty entry taken from DefaultStageOperations.
StageOperations CompleteStageOperations(StageOperations stages);

}  // namespace strev::releaseworkflow
