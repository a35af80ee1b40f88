// Admission of a long-running command as a durable operation: Start and the operations of
// admission that the worker and recovery share (dispatch, lifetime borrow, the settling of a
// failed admission).
//
// Admission writes, in order, the retained command, the operation record, the work lease and
// the queued event, then starts the worker. Once the record exists every failure settles it
// as "failed", so no operation is left queued without a worker.
#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "api/application.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "redaction/redaction.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_command.h"
#include "releaseworkflow/operation_events.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kSetupFailed = "Operation setup failed. Retry the stage.";
constexpr std::string_view kStaleResult = "The operation result is no longer current. Reprepare the workflow.";

api::WorkflowFailure setupFailure(const api::WorkflowOperationStatus& status, std::string_view admission_message) {
  api::WorkflowFailure failure;
  failure.Failure.Code = api::FailureInternal;
  failure.Failure.Operation = status.Operation;
  failure.Failure.Message = std::string(kSetupFailed);
  failure.Failure.Recovery = api::RecoveryRetry;
  failure.Resource = redaction::RedactValue(admission_message);
  return failure;
}

template <class Ref, class Map>
bool snapshotCurrent(const std::optional<Ref>& ref, const Map& snapshots, const api::WorkflowOperationResult& result) {
  if (!ref || ref->ID.str() != result.RefID || ref->Revision != result.RefRevision) return false;
  auto it = snapshots.find(ref->ID);
  return it != snapshots.end() && it->second.Revision == result.RefRevision;
}

}  // namespace

std::pair<std::function<void()>, bool> Module::borrowOperationLifetime() {
  if (!operation_lifetime_) return {[] {}, true};
  return operation_lifetime_();
}

bool Module::operationResultIsCurrent(std::string_view owner_id, const std::optional<api::WorkflowOperationResult>& result,
                                      const State& state) {
  if (!result || result->WorkflowRevision == 0 || result->RefRevision == 0 || TrimSpace(result->RefID).empty()) {
    return false;
  }
  const api::ReleaseWorkflow& w = state.Workflow;
  const std::string& kind = result->Kind.str();
  if (kind == "release") return snapshotCurrent(w.Release, state.Releases, *result);
  if (kind == "input_readiness") return snapshotCurrent(w.InputReadiness, state.InputReadiness, *result);
  if (kind == "tracker_projections") return snapshotCurrent(w.TrackerProjections, state.Projections, *result);
  if (kind == "tracker_preflight") return snapshotCurrent(w.TrackerPreflight, state.Preflights, *result);
  if (kind == "dupes") return snapshotCurrent(w.Dupes, state.Dupes, *result);
  if (kind == "media") return snapshotCurrent(w.Media, state.Media, *result);
  if (kind == "hdr_analysis") return snapshotCurrent(w.HDRAnalysis, state.HDRAnalyses, *result);
  if (kind == "audio_analysis") return snapshotCurrent(w.AudioAnalysis, state.AudioAnalyses, *result);
  if (kind == "descriptions") return snapshotCurrent(w.Descriptions, state.Descriptions, *result);
  if (kind == "upload_result") return snapshotCurrent(w.UploadResult, state.UploadResults, *result);
  if (kind == "dry_run") {
    if (!snapshotCurrent(w.DryRun, state.DryRuns, *result)) return false;
    // The dry run is only as good as the upload plan it retained.
    return private_->Get(owner_id, w.ID, "upload-plan:" + w.DryRun->ID.str(), Now()).has_value();
  }
  if (kind == "already_uploaded") {
    return w.AllSelectedTrackersAlreadyUploaded() && w.ID.str() == result->RefID && w.Revision == result->RefRevision;
  }
  return false;
}

Result<api::WorkflowOperationStatus> Module::markOperationResultStale(Context& ctx,
                                                                      const api::ReleaseWorkflowOperationRecord& record) {
  auto marked = mutateOperationIf(
      ctx, record.OwnerID, record.WorkflowID, record.OperationID,
      [&](api::WorkflowOperationStatus& status) {
        if (status.Status == api::StageStatusStale) return false;
        status.Status = api::StageStatusStale;
        status.Message = std::string(kStaleResult);
        status.ResultRevision = 0;
        status.Result.reset();
        status.CompletedAt = Now();
        api::WorkflowFailure failure;
        failure.Failure = {api::FailureStaleResult, status.Operation, {}, {}, std::string(kStaleResult),
                           api::RecoveryReprepare};
        status.Failures = {failure};
        return true;
      },
      EpochRule::kTakeOver);
  if (!marked) return Wrap(marked.error(), "release workflow mark stale operation result");
  return marked;
}

Result<std::optional<api::WorkflowOperationStatus>> Module::loadActiveOperationReceipt(
    Context& ctx, std::string_view owner_id, const CommandTarget& target, std::string_view command_name,
    const api::WorkflowFingerprint& accepted) {
  if (TrimSpace(target.IdempotencyKey).empty()) return std::nullopt;
  auto loaded = operations_->LoadOperationByIdempotency(ctx, owner_id, target.WorkflowID, command_name,
                                                        TrimSpace(target.IdempotencyKey));
  if (!loaded) {
    if (loaded.error().Is(ErrNotFound)) return std::nullopt;
    return Wrap(loaded.error(), "release workflow load active operation receipt");
  }
  if (isTerminalProgressStatus(loaded->Status.Status)) return std::nullopt;
  if (loaded->CommandFingerprint != accepted) return ErrOperationConflict;
  return TRY(cloneWorkflowOperationStatus("load active operation receipt", loaded->Status));
}

Result<std::optional<api::WorkflowOperationStatus>> Module::loadOperationReceipt(Context& ctx, std::string_view owner_id,
                                                                                const api::WorkflowID& workflow_id,
                                                                                const ReceiptLookup& lookup) {
  if (TrimSpace(lookup.idempotency_key).empty()) return std::nullopt;
  auto loaded = operations_->LoadOperationByIdempotency(ctx, owner_id, workflow_id, lookup.command_name,
                                                        TrimSpace(lookup.idempotency_key));
  if (!loaded) {
    if (loaded.error().Is(ErrNotFound)) return std::nullopt;
    return Wrap(loaded.error(), "release workflow load operation receipt");
  }
  if (loaded->CommandFingerprint == lookup.accepted) {
    const api::StageStatus& status = loaded->Status.Status;
    const bool produced = status == api::StageStatusCompleted || status == api::StageStatusPartial ||
                          status == api::StageStatusExecuted;
    if (produced && !operationResultIsCurrent(owner_id, loaded->Status.Result, *lookup.state)) {
      return TRY(markOperationResultStale(ctx, *loaded));
    }
    return TRY(cloneWorkflowOperationStatus("load operation receipt", loaded->Status));
  }
  if (loaded->CommandFingerprint == lookup.legacy) return TRY(markOperationResultStale(ctx, *loaded));
  return ErrOperationConflict;
}

Result<api::WorkflowOperationStatus> Module::Start(Context& caller_ctx, std::string_view owner_id,
                                                   const Command& command) {
  const Mutation& mutation = command.mutation();
  TRY(rejectLiveTestCommand(mutation));
  if (auto err = caller_ctx.Err()) return Wrap(*err, "release workflow start operation");
  Context ctx = caller_ctx;
  if (!config_activation_authority_.Fingerprint.empty()) {
    ctx = api::WithConfigActivationAuthority(ctx, config_activation_authority_);
  }
  TRY(requireActiveConfig(ctx));
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty()) return Error::New("release workflow: owner and command are required");
  const std::string_view name = command.name();
  if (!operationKindForCommand(&command).LongRunning) {
    return Error::Wrapping(fmt::format("{}: command {} is not long-running", ErrInvalidTransition.message(), name),
                           {ErrInvalidTransition});
  }
  const CommandTarget target = TRY(commandTarget(mutation));
  const api::WorkflowID& workflow_id = target.WorkflowID;
  MutationContext admitted = TRY(mutationContext(ctx, owner, workflow_id, mutation));
  ctx = admitted.ctx;
  TRY(recoverOperationsOnce(ctx, false, Duration::zero()));

  auto accepted = acceptedCommandFingerprint(mutation);
  if (!accepted) return Wrapf(accepted.error(), "release workflow {} fingerprint", name);
  auto legacy = commandFingerprint(mutation);
  if (!legacy) return Wrapf(legacy.error(), "release workflow {} legacy fingerprint", name);

  // A repeated start of a running operation answers without waiting for the lock.
  if (auto active = TRY(loadActiveOperationReceipt(ctx, owner, target, name, *accepted))) return std::move(*active);

  std::unique_lock lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
  State state;
  Context cmd_ctx = ctx;
  for (;;) {
    auto loaded = repository_->Load(ctx, owner, workflow_id);
    if (!loaded) return Wrap(loaded.error(), "release workflow start load");
    state = std::move(*loaded);
    TRY(recoverAfterRestart(ctx, owner, state));
    cmd_ctx = TRY(withCommandRunLogLevel(ctx, owner, mutation, state));
    auto settled = TRY(loadOperationReceipt(cmd_ctx, owner, workflow_id,
                                            {name, target.IdempotencyKey, *accepted, *legacy, &state}));
    if (!settled) break;
    // A settled operation is answered once its worker has cleaned up. That worker may need
    // this workflow's command lock on its way out, so the wait happens outside the lock and
    // everything is read again afterwards.
    if (!isTerminalProgressStatus(settled->Status) || !coordinator_->FindOperationWorker(settled->ID)) {
      return std::move(*settled);
    }
    lock.unlock();
    auto waited = waitForOperationCleanup(ctx, settled->ID);
    lock.lock();
    TRY(waited);
  }

  auto [release, granted] = borrowOperationLifetime();
  if (!granted) return Error::New("release workflow: runtime generation retired");
  bool handed_over = false;
  struct Releaser {
    std::function<void()>& release;
    bool& handed_over;
    ~Releaser() {
      if (!handed_over && release) release();
    }
  } releaser{release, handed_over};

  if (target.ExpectedRevision != state.Workflow.Revision) return ErrRevisionConflict;
  const api::WorkflowOperationID operation_id(TRY(NewID("operation")));
  const Time now = Now();

  api::WorkflowOperationStatus status;
  status.ID = operation_id;
  status.WorkflowID = workflow_id;
  status.Revision = target.ExpectedRevision;
  status.Sequence = 1;
  status.Command = std::string(name);
  status.Operation = command.operationKind();
  status.Phase = std::string(name);
  status.Status = api::StageStatusQueued;
  status.Message = "Operation queued.";
  status.StartedAt = now;
  status.UpdatedAt = now;
  const auto* composite = command.As<CompositeUploadCommand>();
  if (composite) {
    TRY(bindCompositeOperation(*this, cmd_ctx, owner, state, *composite, operation_id));
    applyCompositeStageProgress(status, "", api::StageStatusPending, 0, api::ReleaseWorkflowCurrent{});
    status.Phase = std::string(name);
    status.Message = "Operation queued.";
  }

  api::ReleaseWorkflowOperationRecord record;
  record.OwnerID = owner;
  record.WorkflowID = workflow_id;
  record.OperationID = operation_id;
  record.ExpectedRevision = target.ExpectedRevision;
  record.IdempotencyKey = std::string(TrimSpace(target.IdempotencyKey));
  record.CommandFingerprint = *accepted;
  record.ProcessEpoch = coordinator_->ProcessEpoch();
  record.Status = status;

  const std::string resource = internal::OperationCommandResourceID(operation_id);
  if (auto kept = private_->Put(owner, workflow_id, resource, std::make_shared<DurableOperationCommand>(command),
                                now.Add(timings_.CommandRetention));
      !kept) {
    if (composite) unbindCompositeOperation(*this, cmd_ctx, owner, workflow_id, operation_id, "start_failed");
    return Wrap(kept.error(), "release workflow retain operation command");
  }
  auto created = operations_->CreateOperation(cmd_ctx, record);
  if (!created) {
    private_->Delete(owner, workflow_id, resource);
    if (composite) unbindCompositeOperation(*this, cmd_ctx, owner, workflow_id, operation_id, "start_failed");
    return Wrap(created.error(), "release workflow create operation");
  }
  if (created->Replayed) {
    private_->Delete(owner, workflow_id, resource);
    return TRY(cloneWorkflowOperationStatus("start idempotent operation", created->Record.Status));
  }

  if (auto claimed = durability_->ClaimWork(cmd_ctx, workflowWorkRecord(record, status, now, timings_.LeaseLength, std::nullopt));
      !claimed) {
    if (failAcceptedOperation(cmd_ctx, false, "Operation work could not be claimed. Retry the stage.", record) &&
        composite) {
      unbindCompositeOperation(*this, cmd_ctx, owner, workflow_id, operation_id, "admission_failed");
    }
    return Wrap(claimed.error(), "release workflow claim operation work");
  }
  auto appended = durability_->AppendEvents(cmd_ctx, owner, workflow_id, projectOperationEvents(status));
  if (!appended) {
    if (failAcceptedOperation(cmd_ctx, true, "Operation queue could not be published. Retry the stage.", record) &&
        composite) {
      unbindCompositeOperation(*this, cmd_ctx, owner, workflow_id, operation_id, "admission_failed");
    }
    return Wrap(appended.error(), "release workflow append queued operation event");
  }
  status.Events = std::move(*appended);
  record.Status.Events = status.Events;
  handed_over = true;
  dispatchOperationWorker(cmd_ctx, owner, command, std::move(release), record);
  return TRY(cloneWorkflowOperationStatus("start operation", status));
}

void Module::dispatchOperationWorker(const Context& ctx, const std::string& owner_id, const Command& command,
                                     std::function<void()> release, const api::ReleaseWorkflowOperationRecord& record) {
  // The worker outlives the request that admitted it: only its own cancel function and the
  // coordinator's shutdown stop it.
  Context worker_ctx = ctx.WithoutCancel().WithCancel();
  auto done = std::make_shared<DoneSignal>();
  if (!coordinator_->RegisterOperationWorker(record.OperationID,
                                             {owner_id, record.WorkflowID, [worker_ctx] { worker_ctx.Cancel(); }, done})) {
    // The operation stays queued under its lease until recovery takes it.
    worker_ctx.Cancel();
    if (release) release();
    return;
  }
  // The task keeps the coordinator alive: Shutdown returns as soon as the done signal is
  // closed, and the module and its coordinator may be gone before the task has left
  // FinishOperationWorker.
  std::thread([this, coordinator = coordinator_, worker_ctx, owner_id, command, release = std::move(release), record] {
    runOperation(WithOperationLifetimeMarker(worker_ctx), owner_id, command, record);
    worker_ctx.Cancel();
    if (release) release();
    coordinator->FinishOperationWorker(record.OperationID);
  }).detach();
}

Result<void> Module::waitForOperationCleanup(const Context& ctx, const api::WorkflowOperationID& operation_id) {
  auto worker = coordinator_->FindOperationWorker(operation_id);
  if (!worker || !worker->Done) return Ok();
  if (auto waited = worker->Done->Wait(ctx); !waited) {
    return Wrap(waited.error(), "release workflow wait for operation cleanup");
  }
  return Ok();
}

bool Module::failAcceptedOperation(Context& caller_ctx, bool work_claimed, std::string_view message,
                                   const api::ReleaseWorkflowOperationRecord& record) {
  Context ctx = caller_ctx.Detached(timings_.DetachedWrite);
  if (work_claimed) {
    auto completed = completeOperation(
        ctx,
        [&](api::WorkflowOperationStatus& status) {
          status.Status = api::StageStatusFailed;
          status.Message = std::string(kSetupFailed);
          status.CompletedAt = Now();
          status.Failures = {setupFailure(status, message)};
        },
        record);
    if (completed) return true;
    auto stored = operations_->LoadOperation(ctx, record.OwnerID, record.WorkflowID, record.OperationID);
    if (stored && isTerminalProgressStatus(stored->Status.Status)) return true;
  }
  if (auto published = publishOperationAdmissionFailure(ctx, message, record); !published) {
    logging::FromContext(ctx, logger_)
        ->Log(api::LogLevel::kWarn,
              fmt::format("releaseworkflow: workflow={} operation={} stage=admission_cleanup state=failed cause={}",
                          record.WorkflowID.str(), record.OperationID.str(),
                          redaction::RedactValue(published.error().message())));
    return false;
  }
  return true;
}

Result<void> Module::publishOperationAdmissionFailure(Context& ctx, std::string_view message,
                                                      const api::ReleaseWorkflowOperationRecord& accepted) {
  std::lock_guard lock(coordinator_->OperationLock(accepted.OperationID));
  const std::string resource = internal::OperationCommandResourceID(accepted.OperationID);
  auto loaded = operations_->LoadOperation(ctx, accepted.OwnerID, accepted.WorkflowID, accepted.OperationID);
  if (!loaded) return Wrap(loaded.error(), "release workflow load admission operation");
  api::ReleaseWorkflowOperationRecord record = std::move(*loaded);
  if (!workflowOperationActive(record.Status.Status)) {
    private_->Delete(record.OwnerID, record.WorkflowID, resource);
    return Ok();
  }
  api::WorkflowOperationStatus before = TRY(cloneWorkflowOperationStatus("capture admission operation state", record.Status));
  const uint64_t expected = record.Status.Sequence;
  const Time now = Now();
  api::WorkflowOperationStatus& status = record.Status;
  status.Events.clear();
  status.Status = api::StageStatusFailed;
  status.Message = std::string(kSetupFailed);
  status.CompletedAt = now;
  status.Failures = {setupFailure(status, message)};
  status.Sequence = expected + 1;
  status.UpdatedAt = now;
  record.ProcessEpoch = coordinator_->ProcessEpoch();
  sanitizeWorkflowOperationStatus(status);
  status.Events = projectOperationEventChanges(before, status);
  if (auto saved = operations_->SaveOperation(ctx, expected, record); !saved) {
    return Wrap(saved.error(), "release workflow save admission operation");
  }
  private_->Delete(record.OwnerID, record.WorkflowID, resource);
  if (auto appended = durability_->AppendEvents(ctx, record.OwnerID, record.WorkflowID, status.Events); !appended) {
    return Wrap(appended.error(), "release workflow append admission events");
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
