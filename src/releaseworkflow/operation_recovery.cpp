// Recovery of durable operations that another process left queued or running.
//
// Once per process a pass looks at every active operation stamped with another process
// epoch. A completed work row is published from its checkpoint; an expired lease is claimed
// and the operation either resumed from its retained command or interrupted; a live lease is
// left to one recovery worker that waits for exactly its expiry (one timer, no polling). In
// start-up mode (the active-input reset after a restart) the pass waits for live leases
// itself, up to its bound, and interrupts instead of resuming.
#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "api/active_input.h"
#include "json/codec.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "redaction/redaction.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_command.h"
#include "releaseworkflow/operation_events.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kInterruptedMessage = "Operation interrupted by process restart. Retry the stage.";
constexpr std::string_view kReasonMissingWork = "Operation command predates durable restart recovery.";
constexpr std::string_view kReasonInvalidCheckpoint = "The completed operation checkpoint failed its integrity check.";
constexpr std::string_view kReasonRestart = "Operation interrupted by process restart.";
constexpr std::string_view kReasonUnavailable = "The retained operation command is unavailable.";
constexpr std::string_view kReasonInvalid = "The retained operation command is invalid.";
constexpr std::string_view kReasonIntegrity = "The retained operation command failed its integrity check.";
constexpr std::string_view kReasonMismatch = "The retained operation command no longer matches its work receipt.";
constexpr std::string_view kReasonWorkflowGone = "The retained operation workflow is unavailable.";
constexpr std::string_view kReasonStale = "The retained operation authority is stale.";

std::string wholeSeconds(Duration d) {
  return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d + std::chrono::milliseconds(500)).count());
}

}  // namespace

Result<api::WorkflowOperationStatus> completedOperationCheckpoint(const api::ReleaseWorkflowOperationRecord& record,
                                                                  const api::ReleaseWorkflowWorkRecord& work) {
  api::WorkflowOperationStatus status;
  const Error invalid = Error::New("completed operation checkpoint failed integrity validation");
  if (!json::Unmarshal(work.Checkpoint, status)) return invalid;
  if (status.ID != record.OperationID || status.WorkflowID != record.WorkflowID ||
      status.Command != record.Status.Command || status.Sequence != record.Status.Sequence + 1 ||
      !isTerminalProgressStatus(status.Status) || !status.Validate()) {
    return invalid;
  }
  return status;
}

Result<void> Module::recoverOperationsOnce(Context& caller_ctx, bool startup, Duration timeout) {
  std::lock_guard lock(coordinator_->RecoveryMutex());
  Coordinator::RecoveryState& flags = coordinator_->RecoveryStateLocked();
  if (startup) flags.StartupRecoveryRequested = true;
  const bool requested = startup || flags.StartupRecoveryRequested;
  if (requested && timeout.count() == 0) timeout = timings_.StartupRecoveryBound;
  if (flags.OperationRecovered && (!requested || flags.StartupRecoveryCompleted)) return Ok();
  const bool entry_recovered = flags.OperationRecovered;
  const bool entry_startup_completed = flags.StartupRecoveryCompleted;

  Context ctx = caller_ctx.WithoutCancel();
  if (requested) {
    // A pass that runs out of its bound ends as "active input: busy" (below).
    ctx = caller_ctx.WithTimeout(timeout);
  }
  auto logger = logging::FromContext(caller_ctx, logger_);
  auto debug = [&](const std::string& line) {
    if (requested) logger->Log(api::LogLevel::kDebug, line);
  };

  auto pass = [&]() -> Result<void> {
    auto active = operations_->ListActiveOperations(ctx);
    if (!active) {
      debug(fmt::format("releaseworkflow: startup operation recovery state=failed stage=list cause={}",
                        redaction::RedactValue(active.error().message())));
      return Wrap(active.error(), "release workflow recover operations");
    }
    debug(fmt::format("releaseworkflow: startup operation recovery state=started active_count={}", active->size()));
    for (const auto& record : *active) {
      if (record.ProcessEpoch == coordinator_->ProcessEpoch()) continue;
      if (auto recovered = recoverOperationAfterLease(ctx, requested, record); !recovered) {
        debug(fmt::format("releaseworkflow: startup operation recovery state=failed workflow={} operation={} cause={}",
                          record.WorkflowID.str(), record.OperationID.str(),
                          redaction::RedactValue(recovered.error().message())));
        return recovered;
      }
    }
    if (requested && active_inputs_) {
      auto input = active_inputs_->LoadActiveInput(ctx);
      if (!input) return Wrap(input.error(), "release workflow load startup recovery input");
      auto authority = api::ActiveInputAuthorityFromContext(ctx);
      const bool legacy = input->State == api::ActiveInputRecovering && input->InputID.empty() &&
                          input->SourceVersion.empty() && input->ReservationID.empty() &&
                          input->RequestedPath.empty() && !input->WorkflowID.empty();
      if (authority && (input->State == api::ActiveInputActive || legacy) &&
          authority->CoordinatorID == input->CoordinatorID && authority->Fence == input->Fence) {
        auto open = operations_->ListInterruptedOperationsWithIncompleteWork(ctx, input->OwnerID, input->WorkflowID);
        if (!open) return Wrap(open.error(), "release workflow list interrupted incomplete work");
        for (const auto& record : *open) TRY(completeInterruptedWorkAfterLease(ctx, record));
      }
    }
    debug(fmt::format("releaseworkflow: startup operation recovery state=completed active_count={}", active->size()));
    if (requested) flags.StartupRecoveryCompleted = true;
    flags.OperationRecovered = true;
    return Ok();
  };

  Result<void> result = pass();
  if (requested && !caller_ctx.Done() && ctx.Err() && ctx.Err()->Is(ErrDeadlineExceeded)) {
    result = Wrap(api::ErrActiveInputBusy, "release workflow startup recovery deadline");
  }
  if (!result) {
    flags.OperationRecovered = entry_recovered;
    flags.StartupRecoveryCompleted = entry_startup_completed;
  }
  if (requested) ctx.Cancel();
  return result;
}

Result<void> Module::recoverOperationAfterLease(Context& ctx, bool startup, const api::ReleaseWorkflowOperationRecord& listed) {
  auto logger = logging::FromContext(ctx, logger_);
  auto decision = [&](std::string_view what) {
    if (!startup) return;
    logger->Log(api::LogLevel::kDebug, fmt::format("releaseworkflow: startup operation recovery {} workflow={} operation={}",
                                                   what, listed.WorkflowID.str(), listed.OperationID.str()));
  };
  for (;;) {
    auto work = durability_->LoadWork(ctx, listed.OwnerID, listed.WorkflowID, listed.OperationID);
    if (!work) {
      if (!work.error().Is(ErrNotFound)) return Wrap(work.error(), "release workflow load interrupted work lease");
      decision("decision=interrupt reason=missing_work");
      return interruptRecoveredOperation(ctx, kReasonMissingWork, listed);
    }
    if (work->CompletedAt) {
      auto checkpoint = completedOperationCheckpoint(listed, *work);
      if (!checkpoint) {
        decision("decision=interrupt reason=invalid_checkpoint");
        return interruptRecoveredOperation(ctx, kReasonInvalidCheckpoint, listed);
      }
      decision("decision=publish_checkpoint");
      std::lock_guard lock(coordinator_->OperationLock(listed.OperationID));
      auto reloaded = operations_->LoadOperation(ctx, listed.OwnerID, listed.WorkflowID, listed.OperationID);
      if (!reloaded) return Wrap(reloaded.error(), "release workflow load completed operation checkpoint");
      return publishCompletedOperationCheckpointLocked(ctx, *reloaded, std::move(*checkpoint));
    }
    const Time now = Now();
    if (work->LeaseExpiresAt.After(now)) {
      const Duration remaining = work->LeaseExpiresAt.Sub(now);
      if (!startup) {
        startRecoveryWorker(ctx, listed, remaining);
        return Ok();
      }
      logger->Log(api::LogLevel::kDebug,
                  fmt::format("releaseworkflow: startup operation recovery decision=wait_work_lease workflow={} "
                              "operation={} remaining={}",
                              listed.WorkflowID.str(), listed.OperationID.str(), wholeSeconds(remaining)));
      if (auto waited = ctx.Sleep(remaining); !waited) {
        return Wrap(*ctx.Err(), "release workflow wait for interrupted work lease");
      }
      continue;
    }
    auto reloaded = operations_->LoadOperation(ctx, listed.OwnerID, listed.WorkflowID, listed.OperationID);
    if (!reloaded) return Wrap(reloaded.error(), "release workflow reload interrupted operation");
    if (!workflowOperationActive(reloaded->Status.Status) || reloaded->ProcessEpoch == coordinator_->ProcessEpoch()) {
      return Ok();
    }
    api::ReleaseWorkflowOperationRecord mine = *reloaded;
    mine.ProcessEpoch = coordinator_->ProcessEpoch();
    if (auto claimed = durability_->ClaimWork(ctx, workflowWorkRecord(mine, mine.Status, now, timings_.LeaseLength, std::nullopt));
        !claimed) {
      if (claimed.error().Is(ErrOperationConflict)) return Ok();  // another process won
      return Wrap(claimed.error(), "release workflow claim interrupted work");
    }
    if (startup) {
      decision("decision=interrupt reason=expired_work");
      return interruptRecoveredOperation(ctx, kReasonRestart, *reloaded);
    }
    return resumeRecoveredOperation(ctx, *reloaded);
  }
}

Result<void> Module::resumeRecoveredOperation(Context& ctx, const api::ReleaseWorkflowOperationRecord& record) {
  const std::string resource = internal::OperationCommandResourceID(record.OperationID);
  auto value = private_->Get(record.OwnerID, record.WorkflowID, resource, Now());
  if (!value) return interruptRecoveredOperation(ctx, kReasonUnavailable, record);
  // The on-disk vault hands back the stored value; the in-memory store the value itself.
  std::shared_ptr<const DurableOperationCommand> retained = std::dynamic_pointer_cast<const DurableOperationCommand>(*value);
  if (!retained || !retained->command) return interruptRecoveredOperation(ctx, kReasonInvalid, record);
  const Command& command = *retained->command;
  auto accepted = acceptedCommandFingerprint(command.mutation());
  if (!accepted || *accepted != record.CommandFingerprint) return interruptRecoveredOperation(ctx, kReasonIntegrity, record);
  auto target = commandTarget(command.mutation());
  if (!target || target->WorkflowID != record.WorkflowID || target->ExpectedRevision != record.ExpectedRevision) {
    return interruptRecoveredOperation(ctx, kReasonMismatch, record);
  }
  auto state = repository_->Load(ctx, record.OwnerID, record.WorkflowID);
  if (!state) {
    if (state.error().Is(ErrNotFound)) return interruptRecoveredOperation(ctx, kReasonWorkflowGone, record);
    return Wrap(state.error(), "release workflow load interrupted operation authority");
  }
  const bool receipt =
      state->Receipts.contains(internal::ReceiptKey(command.name(), target->IdempotencyKey, *accepted));
  if (state->Workflow.Revision != record.ExpectedRevision && !receipt) {
    return interruptRecoveredOperation(ctx, kReasonStale, record);
  }
  if (!receipt && command.As<AnalyzeAudioCommand>()) {
    private_->Delete(record.OwnerID, record.WorkflowID, "audio-analysis:" + std::string(TrimSpace(record.OperationID.str())));
  }
  if (!receipt && command.As<AnalyzeHDRCommand>()) {
    private_->Delete(record.OwnerID, record.WorkflowID, "hdr-analysis:" + std::string(TrimSpace(record.OperationID.str())));
  }
  if (auto fenced = durability_->MarkOperationEffectsUnknown(ctx, record.OwnerID, record.WorkflowID, record.OperationID, Now());
      !fenced) {
    return Wrap(fenced.error(), "release workflow fence interrupted effects");
  }
  auto taken = mutateOperation(ctx, record.OwnerID, record.WorkflowID, record.OperationID,
                               [](api::WorkflowOperationStatus&) {}, EpochRule::kTakeOver);
  if (!taken) return Wrap(taken.error(), "release workflow claim interrupted operation record");
  auto [release, granted] = borrowOperationLifetime();
  if (!granted) return Error::New("release workflow: runtime generation retired");
  api::ReleaseWorkflowOperationRecord resumed = record;
  resumed.ProcessEpoch = coordinator_->ProcessEpoch();
  resumed.Status = std::move(*taken);
  dispatchOperationWorker(WithRecoveredOperation(ctx), record.OwnerID, command, std::move(release), resumed);
  return Ok();
}

void Module::startRecoveryWorker(Context& ctx, const api::ReleaseWorkflowOperationRecord& record, Duration remaining) {
  auto [release, granted] = borrowOperationLifetime();
  auto logger = logging::FromContext(ctx, logger_);
  // Runs on the worker's task too: everything it uses is its own copy.
  auto fail = [logger, workflow = record.WorkflowID, operation = record.OperationID](std::string_view cause) {
    logger->Log(api::LogLevel::kError,
                fmt::format("releaseworkflow: workflow={} operation={} stage=restart_recovery state=failed cause={}",
                            workflow.str(), operation.str(), cause));
  };
  if (!granted) {
    fail("release workflow: runtime generation retired");
    return;
  }
  Context worker_ctx = ctx.WithoutCancel().WithCancel();
  auto done = std::make_shared<DoneSignal>();
  if (!coordinator_->RegisterRecoveryWorker({"", {}, [worker_ctx] { worker_ctx.Cancel(); }, done})) {
    worker_ctx.Cancel();
    if (release) release();
    fail("release workflow: coordinator shutting down");
    return;
  }
  // As an operation worker, the task keeps the coordinator alive until it has finished.
  std::thread([this, coordinator = coordinator_, worker_ctx, record, remaining, done, release = std::move(release),
               fail] {
    if (worker_ctx.Sleep(remaining)) {
      std::lock_guard lock(coordinator->RecoveryMutex());
      if (!worker_ctx.Done() && !coordinator->RecoveryStateLocked().StartupRecoveryRequested) {
        Context step = worker_ctx;
        if (auto recovered = recoverOperationAfterLease(step, false, record); !recovered) {
          fail(redaction::RedactValue(recovered.error().message()));
        }
      }
    }
    worker_ctx.Cancel();
    if (release) release();
    coordinator->FinishRecoveryWorker(done);
  }).detach();
}

Result<void> Module::completeInterruptedWorkAfterLease(Context& ctx, const api::ReleaseWorkflowOperationRecord& listed) {
  for (;;) {
    auto work = durability_->LoadWork(ctx, listed.OwnerID, listed.WorkflowID, listed.OperationID);
    if (!work) return Wrap(work.error(), "release workflow load interrupted incomplete work");
    if (work->CompletedAt) return Ok();
    const Time now = Now();
    if (work->LeaseExpiresAt.After(now)) {
      if (!ctx.Sleep(work->LeaseExpiresAt.Sub(now))) {
        return Wrap(*ctx.Err(), "release workflow wait for interrupted terminal work lease");
      }
      continue;
    }
    auto reloaded = operations_->LoadOperation(ctx, listed.OwnerID, listed.WorkflowID, listed.OperationID);
    if (!reloaded) return Wrap(reloaded.error(), "release workflow reload interrupted terminal operation");
    if (reloaded->Status.Status != api::StageStatusInterrupted) {
      return Wrap(ErrOperationConflict, "release workflow interrupted terminal operation changed");
    }
    api::ReleaseWorkflowOperationRecord mine = *reloaded;
    mine.ProcessEpoch = coordinator_->ProcessEpoch();
    if (auto claimed = durability_->ClaimWork(ctx, workflowWorkRecord(mine, mine.Status, now, timings_.LeaseLength, std::nullopt));
        !claimed) {
      return Wrap(claimed.error(), "release workflow claim interrupted terminal work");
    }
    if (auto done = durability_->CompleteWork(ctx, workflowWorkRecord(mine, mine.Status, now, timings_.LeaseLength, now)); !done) {
      return Wrap(done.error(), "release workflow complete interrupted terminal work");
    }
    logging::FromContext(ctx, logger_)
        ->Log(api::LogLevel::kDebug,
              fmt::format("releaseworkflow: startup operation recovery decision=complete_terminal_work workflow={} "
                          "operation={}",
                          listed.WorkflowID.str(), listed.OperationID.str()));
    private_->Delete(listed.OwnerID, listed.WorkflowID, internal::OperationCommandResourceID(listed.OperationID));
    return Ok();
  }
}

Result<void> Module::interruptRecoveredOperation(Context& ctx, std::string_view reason,
                                                 const api::ReleaseWorkflowOperationRecord& record) {
  auto interrupted = mutateOperation(
      ctx, record.OwnerID, record.WorkflowID, record.OperationID,
      [&](api::WorkflowOperationStatus& status) {
        status.Status = api::StageStatusInterrupted;
        status.Message = std::string(kInterruptedMessage);
        status.CompletedAt = Now();
        api::WorkflowFailure failure;
        failure.Failure = {api::FailureStaleReview, status.Operation, {}, {}, std::string(kInterruptedMessage),
                           api::RecoveryRetry};
        failure.Resource = redaction::RedactValue(reason);
        status.Failures = {failure};
      },
      EpochRule::kTakeOver);
  if (!interrupted) return Wrap(interrupted.error(), "release workflow interrupt operation");
  api::ReleaseWorkflowOperationRecord mine = record;
  mine.ProcessEpoch = coordinator_->ProcessEpoch();
  mine.Status = *interrupted;
  const Time now = Now();
  if (auto done = durability_->CompleteWork(ctx, workflowWorkRecord(mine, mine.Status, now, timings_.LeaseLength, now));
      !done && !done.error().Is(ErrOperationConflict)) {
    return Wrap(done.error(), "release workflow complete interrupted work");
  }
  private_->Delete(record.OwnerID, record.WorkflowID, internal::OperationCommandResourceID(record.OperationID));
  return Ok();
}

Result<void> Module::publishCompletedOperationCheckpointLocked(Context& ctx, const api::ReleaseWorkflowOperationRecord& stored,
                                                               api::WorkflowOperationStatus status) {
  const std::string resource = internal::OperationCommandResourceID(stored.OperationID);
  if (!workflowOperationActive(stored.Status.Status)) {
    private_->Delete(stored.OwnerID, stored.WorkflowID, resource);
    return Ok();
  }
  if (status.Sequence != stored.Status.Sequence + 1) {
    return Errorf("release workflow completed operation checkpoint sequence={} does not follow receipt sequence={}",
                  status.Sequence, stored.Status.Sequence);
  }
  api::WorkflowOperationStatus before =
      TRY(cloneWorkflowOperationStatus("capture operation state before recovered completion", stored.Status));
  api::ReleaseWorkflowOperationRecord record = stored;
  record.Status = std::move(status);
  record.Status.Events.clear();
  record.ProcessEpoch = coordinator_->ProcessEpoch();
  record.Status.Events = projectOperationEventChanges(before, record.Status);
  if (auto saved = operations_->SaveOperation(ctx, stored.Status.Sequence, record); !saved) {
    if (saved.error().Is(ErrRevisionConflict)) {
      auto reloaded = operations_->LoadOperation(ctx, stored.OwnerID, stored.WorkflowID, stored.OperationID);
      if (reloaded && !workflowOperationActive(reloaded->Status.Status)) {
        private_->Delete(stored.OwnerID, stored.WorkflowID, resource);
        return Ok();
      }
    }
    return Wrap(saved.error(), "release workflow publish completed operation checkpoint");
  }
  private_->Delete(stored.OwnerID, stored.WorkflowID, resource);
  if (auto appended = durability_->AppendEvents(ctx, record.OwnerID, record.WorkflowID, record.Status.Events); !appended) {
    return Wrap(appended.error(), "release workflow append recovered completion events");
  }
  return Ok();
}

Result<bool> Module::convergeCompletedOperationCheckpoint(Context& ctx, const api::ReleaseWorkflowOperationRecord& record) {
  if (!workflowOperationActive(record.Status.Status)) return false;
  auto work = durability_->LoadWork(ctx, record.OwnerID, record.WorkflowID, record.OperationID);
  if (!work) {
    if (work.error().Is(ErrNotFound)) return false;
    return Wrap(work.error(), "release workflow load completed operation checkpoint");
  }
  if (!work->CompletedAt) return false;
  std::unique_lock lock(coordinator_->OperationLock(record.OperationID), std::try_to_lock);
  if (!lock.owns_lock()) return false;  // usually the worker completing it right now
  auto reloaded = operations_->LoadOperation(ctx, record.OwnerID, record.WorkflowID, record.OperationID);
  if (!reloaded) return Wrap(reloaded.error(), "release workflow reload operation for checkpoint convergence");
  if (workflowOperationActive(reloaded->Status.Status)) {
    auto checkpoint = TRY(completedOperationCheckpoint(*reloaded, *work));
    TRY(publishCompletedOperationCheckpointLocked(ctx, *reloaded, std::move(checkpoint)));
  }
  return true;
}

}  // namespace strev::releaseworkflow
