// The synchronous command path: Execute, and create for a new workflow.
#include <mutex>

#include "api/application.h"
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

class scopeExit {
 public:
  explicit scopeExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~scopeExit() {
    if (fn_) fn_();
  }
  scopeExit(const scopeExit&) = delete;
  scopeExit& operator=(const scopeExit&) = delete;

 private:
  std::function<void()> fn_;
};

std::string workflowLockKey(std::string_view owner, const api::WorkflowID& workflow_id) {
  std::string key(owner);
  key.push_back('\0');
  key += workflow_id.str();
  return key;
}

std::string createLockKey(std::string_view owner, std::string_view creation_key) {
  std::string key(owner);
  key.push_back('\0');
  key += "create";
  key.push_back('\0');
  key += TrimSpace(creation_key);
  return key;
}

std::string receiptKey(std::string_view name, std::string_view idempotency_key,
                       const api::WorkflowFingerprint& accepted) {
  std::string key(name);
  key.push_back('\0');
  std::string_view trimmed = TrimSpace(idempotency_key);
  key += trimmed.empty() ? std::string_view(accepted.str()) : trimmed;
  return key;
}

bool stopped(const api::StageStatus& status) {
  return status == api::StageStatusCanceled || status == api::StageStatusInterrupted;
}

// Whether the rest of the commit runs detached from the caller's cancellation: an analysis
// stopped by the cancellation is still recorded, and so is every result of a stage whose
// external effects (image uploads, tracker submissions, client injections) may already have
// happened, so that a cancelled caller never loses the record of what was done remotely.
bool commitsDespiteCancellation(const Mutation& command, const api::ReleaseWorkflowCurrent& result) {
  if (std::holds_alternative<AnalyzeAudioCommand>(command)) return result.AudioAnalysis && stopped(result.AudioAnalysis->Status);
  if (std::holds_alternative<AnalyzeHDRCommand>(command)) return result.HDRAnalysis && stopped(result.HDRAnalysis->Status);
  if (std::holds_alternative<UploadMediaImagesCommand>(command)) return result.Media.has_value();
  if (std::holds_alternative<ExecuteUploadsCommand>(command) || std::holds_alternative<RetryFailedUploadsCommand>(command) ||
      std::holds_alternative<RetryClientInjectionsCommand>(command)) {
    return result.UploadResult.has_value();
  }
  return false;
}

bool sameMedia(const std::optional<api::MediaArtifactSet>& media, const std::optional<api::MediaArtifactSetRef>& ref) {
  return media && ref && media->ID == ref->ID && media->Revision == ref->Revision;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> Module::execute(Context& caller_ctx, std::string_view owner_id,
                                                    const Mutation& command) {
  TRY(rejectLiveTestCommand(command));
  if (auto err = caller_ctx.Err()) return Wrap(*err, "release workflow command");
  Context ctx = caller_ctx;
  if (!config_activation_authority_.Fingerprint.empty()) {
    ctx = api::WithConfigActivationAuthority(ctx, config_activation_authority_);
  }
  TRY(requireActiveConfig(ctx));
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty()) return Error::New("release workflow: owner and command are required");

  std::function<void()> release_lifetime;
  if (!HasOperationLifetimeMarker(ctx) && operation_lifetime_) {
    auto [release, granted] = operation_lifetime_();
    if (!granted) return Error::New("release workflow: runtime generation retired");
    release_lifetime = std::move(release);
  }
  scopeExit released(release_lifetime);

  auto accepted = acceptedCommandFingerprint(command);
  if (!accepted) return Wrapf(accepted.error(), "release workflow {} fingerprint", commandName(command));

  if (const auto* creation = std::get_if<CreateWorkflowCommand>(&command)) {
    std::lock_guard lock(coordinator_->CommandLock(createLockKey(owner, creation->IdempotencyKey)));
    return create(ctx, owner, *accepted, *creation);
  }

  const CommandTarget target = TRY(commandTarget(command));
  const api::WorkflowID& workflow_id = target.WorkflowID;
  MutationContext mutation = TRY(mutationContext(ctx, owner, workflow_id, command));
  // Checked before and again under the lock: an operation may have started while we waited.
  TRY(requireOperationOwnership(mutation.ctx, owner, workflow_id));
  std::lock_guard lock(coordinator_->CommandLock(workflowLockKey(owner, workflow_id)));
  TRY(requireOperationOwnership(mutation.ctx, owner, workflow_id));

  auto loaded = repository_->Load(mutation.ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow load");
  State state = std::move(*loaded);
  TRY(recoverAfterRestart(mutation.ctx, owner, state));
  Context cmd_ctx = TRY(withCommandRunLogLevel(mutation.ctx, owner, command, state));
  cmd_ctx = stages_.withTrackerGuidanceHistory(cmd_ctx, state);

  // A replay is answered before the revision check, so a stale repeat still gets its result.
  const std::string key = receiptKey(commandName(command), target.IdempotencyKey, *accepted);
  if (auto it = state.Receipts.find(key); it != state.Receipts.end()) {
    if (it->second.Fingerprint != *accepted) return ErrIdempotencyConflict;
    const api::ReleaseWorkflowCurrent& stored = it->second.Result;
    const bool media_current = sameMedia(stored.Media, state.Workflow.Media);
    if (media_current && (std::holds_alternative<RemoveHostedImagesCommand>(command) ||
                          std::holds_alternative<DeleteMediaArtifactsCommand>(command))) {
      TRY(finalizeRetainedMedia(cmd_ctx, owner, workflow_id, stored.Media, true));
    }
    if (media_current) TRY(stages_.recordReusableMedia(*this, cmd_ctx, owner, workflow_id, stored.Media, Now()));
    return CloneCommandResult(stored);
  }
  if (target.ExpectedRevision != state.Workflow.Revision) return ErrRevisionConflict;

  // What the commit may supersede.
  const api::ReleaseWorkflow before = state.Workflow;
  const auto before_extractions = state.HDRExtractions;
  const auto before_measurements = state.HDRMeasurements;
  const auto before_reuse = state.PendingDuplicateReuse;
  const Time now = Now();
  const api::WorkflowRevision revision = before.Revision + 1;

  api::ReleaseWorkflowCurrent result = TRY(apply(cmd_ctx, owner, state, revision, command, now));

  // From here on, a result that is not saved leaves no private resource behind.
  bool committed = false;
  scopeExit uncommitted([&] {
    if (!committed) cleanupUncommittedResult(owner, before, result);
  });

  StageCall call{*this, cmd_ctx, owner, state, revision, now};
  if (result.Dupes || result.TrackerApproval) TRY(stages_.restoreReusableMedia(call, before.Media, result));
  state.Workflow.Revision = revision;
  state.Workflow.UpdatedAt = now;
  result.Workflow = state.Workflow;
  result.InputReview = stages_.inputReviewContext(state);
  if (auto operation_id = ExecutingOperationFromContext(cmd_ctx)) {
    TRY(stages_.checkpointCompositeStage(call, *operation_id, command));
  }
  if (auto valid = state.Workflow.Validate(); !valid) return Wrap(valid.error(), "release workflow validate transition");
  state.Receipts[key] = CommandReceipt{*accepted, result};

  Context commit_ctx = cmd_ctx;
  if (commitsDespiteCancellation(command, result)) {
    // What must survive a cancellation (the record of an effect that happened, a stopped
    // analysis) is committed within a bound of its own.
    commit_ctx = cmd_ctx.Detached(timings_.DetachedWrite);
  } else if (auto err = cmd_ctx.Err()) {
    return Wrap(*err, "release workflow command canceled before commit");
  }
  StageCall commit_call{*this, commit_ctx, owner, state, revision, now};
  if (std::holds_alternative<DeleteMediaArtifactsCommand>(command)) {
    TRY(finalizeRetainedMedia(commit_ctx, owner, workflow_id, result.Media, true));
  }
  TRY(stages_.prepareReusableDescriptions(commit_call, result.Descriptions));
  if (auto saved = repository_->Save(commit_ctx, owner, before.Revision, state); !saved) {
    return Wrap(saved.error(), "release workflow save");
  }
  committed = true;

  // After the commit: each failure is returned although the state is saved.
  if (state.EffectResolution && before.DryRun && (!state.Workflow.DryRun || state.Workflow.DryRun->ID != before.DryRun->ID)) {
    private_->Delete(owner, workflow_id, "upload-plan:" + before.DryRun->ID.str());
  }
  if (mutation.legacy_recovery) TRY(finishLegacyInputRecovery(commit_ctx, owner, workflow_id));
  cleanupAfterCommit(owner, before, before_extractions, before_measurements, before_reuse, state, result);
  if (std::holds_alternative<RemoveHostedImagesCommand>(command)) {
    TRY(finalizeRetainedMedia(commit_ctx, owner, workflow_id, result.Media, true));
  }
  TRY(stages_.recordReusableMedia(*this, commit_ctx, owner, workflow_id, result.Media, now));
  return CloneCommandResult(result);
}

Result<api::ReleaseWorkflowCurrent> Module::create(Context& ctx, const std::string& owner_id,
                                                   const api::WorkflowFingerprint& fingerprint,
                                                   const CreateWorkflowCommand& command) {
  const Time now = Now();
  api::WorkflowID workflow_id = command.WorkflowID;
  if (workflow_id.empty()) workflow_id = api::WorkflowID(TRY(NewID("workflow")));

  api::ReleaseFactInstructionSnapshot facts;
  facts.ID = api::ReleaseFactInstructionSnapshotID(TRY(NewID("facts")));
  facts.WorkflowID = workflow_id;
  facts.Revision = 1;
  facts.Instructions = command.Instructions;
  facts.CreatedAt = now;
  auto fingerprinted = facts.WithFingerprint();
  if (!fingerprinted) return Wrap(fingerprinted.error(), "release workflow create facts");
  facts = std::move(*fingerprinted);
  if (auto valid = facts.Validate(); !valid) return Wrap(valid.error(), "release workflow create facts");

  State state;
  state.OwnerID = owner_id;
  state.Workflow.ID = workflow_id;
  state.Workflow.Revision = 1;
  state.Workflow.Status = api::WorkflowStatusDraft;
  state.Workflow.FactInstructions = {facts.ID, facts.Revision};
  state.Workflow.CreatedAt = now;
  state.Workflow.UpdatedAt = now;
  if (auto valid = state.Workflow.Validate(); !valid) return Wrap(valid.error(), "release workflow create");
  state.SourcePath = std::string(TrimSpace(command.SourcePath));
  if (state.SourcePath.empty() && command.Composite && command.Composite->Intent.Preparation) {
    state.SourcePath = std::string(TrimSpace(command.Composite->Intent.Preparation->SourcePath));
  }
  state.PreparationInput = command.PreparationInput;
  state.ProcessEpoch = coordinator_->ProcessEpoch();
  state.TrackerDecisionMode = NormalizeTrackerDecisionMode(command.TrackerDecisionMode);
  state.FactInstructions.emplace(facts.ID, facts);
  state.Composite = command.Composite;
  if (state.Composite) {
    state.Composite->StartedRevision = 1;
    state.Composite->LastCommittedRevision = 1;
  }

  auto created = repository_->Create(ctx, owner_id, command.IdempotencyKey, fingerprint, state);
  if (!created) return Wrap(created.error(), "release workflow create");
  if (created->Replayed) {
    state = std::move(created->Record);
    TRY(recoverAfterRestart(ctx, owner_id, state));
  }
  api::ReleaseWorkflowCurrent result;
  result.Workflow = state.Workflow;
  if (auto it = state.FactInstructions.find(state.Workflow.FactInstructions.ID); it != state.FactInstructions.end()) {
    result.FactInstructions = it->second;
  }
  return CloneCommandResult(result);
}

}  // namespace strev::releaseworkflow
