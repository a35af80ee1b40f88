// apply: one command's change to the loaded State through the stage-operation table, and the
// checks and context values that surround it (live-test refusal, run log level).
#include "api/application.h"
#include "api/logger.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

// How a command treats the duplicate assessment staged for reuse before its stage runs.
enum class reuseRule { keep, stage, clear };

reuseRule duplicateReuseRule(const Mutation& command) {
  if (std::holds_alternative<PreflightTrackersCommand>(command) || std::holds_alternative<ResolveActionCommand>(command) ||
      std::holds_alternative<ProjectTrackersCommand>(command) ||
      std::holds_alternative<EvaluateInputReadinessCommand>(command) ||
      std::holds_alternative<CheckDuplicatesCommand>(command) ||
      std::holds_alternative<ResolveTrackerPreparationCommand>(command)) {
    return reuseRule::keep;
  }
  if (std::holds_alternative<ReplaceFactInstructionsCommand>(command)) return reuseRule::stage;
  if (const auto* prepare = std::get_if<PrepareReleaseCommand>(&command)) {
    const api::PrepareInput& input = prepare->Input;
    // Only an ordinary metadata refresh keeps the assessment for reuse.
    const bool refresh = !input.Force && input.ExternalFreshness.empty() && !input.Controls.CaptureHDRMetadata &&
                         !input.Controls.ConfirmBDMVRescan && !input.Controls.ForceRecheck.value_or(false);
    return refresh ? reuseRule::stage : reuseRule::clear;
  }
  return reuseRule::clear;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> Module::apply(Context& ctx, std::string_view owner_id, State& state,
                                                  api::WorkflowRevision revision, const Mutation& command,
                                                  const Time& now) {
  switch (duplicateReuseRule(command)) {
    case reuseRule::keep:
      break;
    case reuseRule::stage:
      stages_.stageMetadataDuplicateReuse(state, now);
      break;
    case reuseRule::clear:
      state.PendingDuplicateReuse.reset();
      break;
  }

  StageCall call{*this, ctx, owner_id, state, revision, now};
  const StageOperations& s = stages_;
  return std::visit(
      [&](const auto& c) -> Result<api::ReleaseWorkflowCurrent> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, ReplaceFactInstructionsCommand>) return s.replaceFactInstructions(call, c);
        else if constexpr (std::is_same_v<T, PrepareReleaseCommand>) return s.prepareRelease(call, c);
        else if constexpr (std::is_same_v<T, ResetReleaseCommand>) return s.resetRelease(call, c);
        else if constexpr (std::is_same_v<T, SelectBlurayCandidateCommand>) return s.selectBlurayCandidate(call, c);
        else if constexpr (std::is_same_v<T, EvaluateInputReadinessCommand>) return s.evaluateInputReadiness(call, c);
        else if constexpr (std::is_same_v<T, ProjectTrackersCommand>) return s.projectTrackers(call, c);
        else if constexpr (std::is_same_v<T, PreflightTrackersCommand>) return s.preflightTrackers(call, c);
        else if constexpr (std::is_same_v<T, CheckDuplicatesCommand>) return s.checkDuplicates(call, c);
        else if constexpr (std::is_same_v<T, DecideDuplicatesCommand>) return s.decideDuplicates(call, c);
        else if constexpr (std::is_same_v<T, ApproveTrackersCommand>) return s.approveTrackers(call, c);
        else if constexpr (std::is_same_v<T, CaptureMediaCommand>) return s.captureMedia(call, c);
        else if constexpr (std::is_same_v<T, SetMediaSelectionCommand>) return s.setMediaSelection(call, c);
        else if constexpr (std::is_same_v<T, ReorderMediaArtifactsCommand>) return s.reorderMediaArtifacts(call, c);
        else if constexpr (std::is_same_v<T, AttachMediaArtifactsCommand>) return s.attachMediaArtifacts(call, c);
        else if constexpr (std::is_same_v<T, DeleteMediaArtifactsCommand>) return s.deleteMediaArtifacts(call, c);
        else if constexpr (std::is_same_v<T, UploadMediaImagesCommand>) return s.uploadMediaImages(call, c);
        else if constexpr (std::is_same_v<T, RemoveHostedImagesCommand>) return s.removeHostedImages(call, c);
        else if constexpr (std::is_same_v<T, RefreshPersistedMediaStatusCommand>) return s.refreshPersistedMediaStatus(call, c);
        else if constexpr (std::is_same_v<T, AnalyzeAudioCommand>) return s.analyzeAudio(call, c);
        else if constexpr (std::is_same_v<T, SetAudioAnalysisEnabledCommand>) return s.setAudioAnalysisEnabled(call, c);
        else if constexpr (std::is_same_v<T, AnalyzeHDRCommand>) return s.analyzeHDR(call, c);
        else if constexpr (std::is_same_v<T, SetHDRAnalysisEnabledCommand>) return s.setHDRAnalysisEnabled(call, c);
        else if constexpr (std::is_same_v<T, SelectHDRComparisonCommand>) return s.selectHDRComparison(call, c);
        else if constexpr (std::is_same_v<T, GenerateDescriptionsCommand>) return s.generateDescriptions(call, c);
        else if constexpr (std::is_same_v<T, SaveDescriptionOverrideCommand>) return s.saveDescriptionOverride(call, c);
        else if constexpr (std::is_same_v<T, ResetDescriptionOverrideCommand>) return s.resetDescriptionOverride(call, c);
        else if constexpr (std::is_same_v<T, DryRunUploadsCommand>) return s.dryRunUploads(call, c);
        else if constexpr (std::is_same_v<T, ExecuteUploadsCommand>) return s.executeUploads(call, c);
        else if constexpr (std::is_same_v<T, RetryFailedUploadsCommand>) return s.retryFailedUploads(call, c);
        else if constexpr (std::is_same_v<T, RetryClientInjectionsCommand>) return s.retryClientInjections(call, c);
        else if constexpr (std::is_same_v<T, InvalidateTrackersCommand>) return s.invalidateTrackers(call, c);
        else if constexpr (std::is_same_v<T, ResolveActionCommand>) return s.resolveAction(call, c);
        else if constexpr (std::is_same_v<T, ResolveTrackerPreparationCommand>) return s.resolveTrackerPreparation(call, c);
        else if constexpr (std::is_same_v<T, ApplyCompositeUploadFeedbackCommand>) return s.applyCompositeUploadFeedback(call, c);
        else if constexpr (std::is_same_v<T, CancelWorkflowCommand>) return s.cancelWorkflow(call, c);
        else if constexpr (std::is_same_v<T, CreateWorkflowCommand>) {
          return Error::New("release workflow create command cannot update existing state");
        } else if constexpr (std::is_same_v<T, CompositeUploadCommand>) {
          return Error::New("release workflow composite command cannot update one workflow stage");
        } else {
          static_assert(sizeof(T) == 0, "every catalogue type has a stage");
        }
      },
      command);
}

Result<api::ReleaseWorkflowCurrent> Module::setAudioAnalysisEnabled(State& state,
                                                                    const SetAudioAnalysisEnabledCommand& command) {
  api::ReleaseWorkflow& header = state.Workflow;
  const bool changed = command.Enabled != header.AudioAnalysisEnabled || (!command.Enabled && header.AudioAnalysis);
  header.AudioAnalysisEnabled = command.Enabled;
  if (!command.Enabled) {
    header.AudioAnalysis.reset();
    state.PendingAudioAnalysis.reset();
    state.PendingAudioAnalysisWorkflowID = api::WorkflowID();
  }
  if (changed) ResetDescriptions(header);
  return api::ReleaseWorkflowCurrent{};
}

Result<void> Module::rejectLiveTestCommand(const Mutation& command) {
  if (!live_test_) return Ok();
  api::OperationKind kind;
  if (std::holds_alternative<RetryClientInjectionsCommand>(command)) {
    kind = api::OperationKindClientInjection;
  } else if (std::holds_alternative<ExecuteUploadsCommand>(command) ||
             std::holds_alternative<RetryFailedUploadsCommand>(command)) {
    kind = api::OperationKindUploadExecute;
  } else if (const auto* composite = std::get_if<CompositeUploadCommand>(&command);
             composite && composite->Goal == api::WorkflowGoalUploaded) {
    kind = api::OperationKindUploadExecute;
  } else {
    return Ok();
  }
  logger_->Warnf("workflow: operation={} state=blocked reason=live_test", kind);
  const auto effect = kind == api::OperationKindClientInjection ? api::LiveTestEffect::kClientMutation
                                                                : api::LiveTestEffect::kTrackerSubmission;
  return Wrap(live_test_->RejectMutation(effect), "live-test workflow command");
}

Result<Context> Module::withRunLogLevel(const Context& ctx, std::string_view level) const {
  const std::string_view trimmed = TrimSpace(level);
  if (trimmed.empty()) return ctx;
  auto parsed = api::ParseLogLevel(trimmed);
  if (!parsed) return Wrap(parsed.error(), "release workflow run log level");
  // A per-run level needs the application logger; any other logger keeps its own levels.
  auto application = std::dynamic_pointer_cast<logging::Logger>(logger_);
  if (!application) return ctx;
  auto operation_logger = logging::NewOperationLogger(application, *parsed);
  if (!operation_logger) return Wrap(operation_logger.error(), "release workflow run log level");
  return logging::WithOperationLogger(WithRunLogLevelValue(ctx, *parsed), *operation_logger);
}

Result<Context> Module::withCommandRunLogLevel(const Context& ctx, std::string_view owner_id, const Mutation& command,
                                               const State& state) {
  if (RunLogLevelFromContext(ctx)) return ctx;
  std::string level;
  if (const auto* generate = std::get_if<GenerateDescriptionsCommand>(&command)) {
    level = generate->Instructions.Options.RunLogLevel;
  } else if (std::holds_alternative<CompositeUploadCommand>(command) ||
             std::holds_alternative<ApplyCompositeUploadFeedbackCommand>(command)) {
    if (state.Composite && state.Composite->Intent.Descriptions) {
      level = state.Composite->Intent.Descriptions->Options.RunLogLevel;
    }
  } else if (std::holds_alternative<DryRunUploadsCommand>(command) ||
             std::holds_alternative<ExecuteUploadsCommand>(command) ||
             std::holds_alternative<RetryFailedUploadsCommand>(command) ||
             std::holds_alternative<RetryClientInjectionsCommand>(command) ||
             std::holds_alternative<ResolveTrackerPreparationCommand>(command)) {
    if (state.Workflow.Descriptions) {
      auto retained = private_->Get(owner_id, state.Workflow.ID, "description:" + state.Workflow.Descriptions->ID.str(),
                                    Now());
      // A description set whose instructions are gone has no level to offer.
      if (retained) {
        if (const auto* instructions = PrivateRecordValue<api::DescriptionInstructions>(*retained)) {
          level = instructions->Options.RunLogLevel;
        }
      }
    }
  }
  return withRunLogLevel(ctx, level);
}

}  // namespace strev::releaseworkflow
