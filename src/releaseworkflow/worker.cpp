// The worker of a durable operation: marks it running, keeps its work lease alive, runs the
// command with the operation's reporters in the context and writes the terminal status.
//
// Nothing leaves a worker but what it writes: an error of the command, also an exception
// thrown through it, becomes the operation's one failure; a cancelled command ends
// "canceled".
#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "base/strings.h"
#include "logging/logger.h"
#include "redaction/redaction.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_events.h"
#include "releaseworkflow/request_context.h"
#include "releaseworkflow/worker_outcome.h"

namespace strev::releaseworkflow {

namespace {

// Stops the lease renewal on every way out of the worker.
class LeaseTask {
 public:
  LeaseTask(Module& module, const Context& ctx, const api::ReleaseWorkflowOperationRecord& record)
      : ctx_(ctx.WithCancel()) {
    thread_ = std::thread([&module, ctx = ctx_, record] { module.renewOperationWorkLease(ctx, record); });
  }
  ~LeaseTask() { Stop(); }
  void Stop() {
    ctx_.Cancel();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Context ctx_;
  std::thread thread_;
};

std::string_view messageForTerminal(const api::StageStatus& status) {
  const std::string& s = status.str();
  if (s == "failed") return "Operation completed with retained failures.";
  if (s == "blocked") return "Operation requires action.";
  if (s == "partial") return "Operation completed with mixed outcomes.";
  if (s == "canceled") return "Operation canceled.";
  if (s == "executed") return "Operation executed.";
  if (s == "interrupted") return "Operation interrupted.";
  for (std::string_view word : {"completed", "ready", "stale", "queued", "pending", "running", "skipped", "unavailable"}) {
    if (s == word) return "Operation complete.";
  }
  return {};
}

}  // namespace

void Module::runOperation(Context ctx, const std::string& owner_id, const Command& command,
                          const api::ReleaseWorkflowOperationRecord& record) {
  LeaseTask lease(*this, ctx, record);
  auto running = mutateOperation(ctx, record.OwnerID, record.WorkflowID, record.OperationID,
                                 [](api::WorkflowOperationStatus& status) {
                                   status.Status = api::StageStatusRunning;
                                   status.Message = "Operation running.";
                                 });
  if (!running) {
    lease.Stop();
    failAcceptedOperation(ctx, true, "Operation could not begin. Retry the stage.", record);
    return;
  }
  Context run_ctx = WithExecutingOperation(ctx, record.OperationID);
  auto [reporting_ctx, close_reporters] = withOperationReporters(run_ctx, owner_id, record.WorkflowID, record.OperationID);

  std::optional<api::ReleaseWorkflowCurrent> current;
  std::optional<Error> err;
  try {
    const auto* composite = command.As<CompositeUploadCommand>();
    auto executed = composite ? runCompositeUpload(*this, reporting_ctx, owner_id, *composite)
                              : execute(reporting_ctx, owner_id, command.mutation());
    if (executed) {
      current = std::move(*executed);
    } else {
      err = executed.error();
    }
  } catch (const std::exception& e) {
    err = Errorf("release workflow {} aborted: {}", command.name(), e.what());
  } catch (...) {
    err = Errorf("release workflow {} aborted", command.name());
  }
  close_reporters();
  lease.Stop();

  api::StageStatus terminal = api::StageStatusFailed;
  std::optional<api::WorkflowOperationResult> result;
  if (!err) {
    const bool composite = command.As<CompositeUploadCommand>() != nullptr;
    terminal = composite ? compositeUploadTerminalStatus(*current) : terminalOperationStatus(command, *current);
    auto descriptor = composite ? Result<std::optional<api::WorkflowOperationResult>>(compositeUploadResult(*current))
                                : operationResultForCommand(command, *current);
    if (!descriptor) {
      err = descriptor.error();
    } else {
      result = std::move(*descriptor);
      const bool needs_result = terminal == api::StageStatusCompleted || terminal == api::StageStatusPartial ||
                                terminal == api::StageStatusExecuted;
      if (needs_result && !result) err = Errorf("release workflow {} terminal result descriptor is missing", command.name());
    }
  }
  const api::OperationKind& kind = record.Status.Operation;
  if (err) {
    const Error unclassified = *err;
    err = operation_error_classifier_(kind, *err);
    logging::FromContext(ctx, logger_)
        ->Log(api::LogLevel::kError,
              fmt::format("releaseworkflow: command={} operation={} stage={} state=failed cause={}", command.name(),
                          kind.str(), record.Status.Phase, redaction::RedactValue(unclassified.message())));
  }

  auto completed = completeOperation(
      ctx,
      [&](api::WorkflowOperationStatus& status) {
        status.CompletedAt = Now();
        if (err && err->Is(ErrCanceled)) {
          status.Status = api::StageStatusCanceled;
          status.Message = "Operation canceled.";
          return;
        }
        if (err) {
          api::OperationFailure failure = api::AsOperationFailure(*err).value_or(api::OperationFailure{
              api::FailureInternal, status.Operation, {}, {}, "The operation could not be completed.", api::RecoveryRetry});
          status.Status = api::StageStatusFailed;
          status.Message = failure.Message;
          status.Failures = {api::WorkflowFailure{failure, {}, {}}};
          return;
        }
        status.Status = terminal;
        status.ResultRevision = current->Workflow.Revision;
        status.Result = result;
        if (terminal != api::StageStatusBlocked) {
          status.Progress = 100;
          status.Completed = std::max(status.Completed, status.Total);
        }
        if (auto message = messageForTerminal(terminal); !message.empty()) status.Message = std::string(message);
        if (terminal == api::StageStatusFailed) {
          status.Failures.insert(status.Failures.end(), current->Workflow.Failures.begin(),
                                 current->Workflow.Failures.end());
        }
      },
      record);
  if (!completed && !completed.error().Is(ErrOperationConflict)) {
    logging::FromContext(ctx, logger_)
        ->Log(api::LogLevel::kWarn,
              fmt::format("releaseworkflow: workflow={} operation={} stage=work_completion state=retry_pending cause={}",
                          record.WorkflowID.str(), record.OperationID.str(),
                          redaction::RedactValue(completed.error().message())));
  }
}

void Module::renewOperationWorkLease(Context ctx, const api::ReleaseWorkflowOperationRecord& record) {
  Time expires = Now().Add(timings_.LeaseLength);
  Duration wait = timings_.LeaseRenewal;
  // A failed renewal is retried a few times until the lease is about to run out: a passing
  // database hiccup must not cancel a long command whose lease is still good.
  const Duration retry = std::max<Duration>(timings_.LeaseRenewal / 4, std::chrono::milliseconds(1));
  for (;;) {
    if (!ctx.Sleep(wait)) return;
    const Time now = Now();
    api::ReleaseWorkflowWorkRecord work;
    work.OwnerID = record.OwnerID;
    work.WorkflowID = record.WorkflowID;
    work.OperationID = record.OperationID;
    work.LeaseOwner = coordinator_->ProcessEpoch();
    work.LeaseExpiresAt = now.Add(timings_.LeaseLength);
    work.Checkpoint = "{}";
    work.UpdatedAt = now;
    auto renewed = durability_->RenewWork(ctx, work);
    if (renewed) {
      expires = work.LeaseExpiresAt;
      wait = timings_.LeaseRenewal;
      continue;
    }
    if (ctx.Done()) return;
    // The lease may now belong to another process: stop the command before its lease ends.
    if (renewed.error().Is(ErrOperationConflict) || !now.Add(retry).Before(expires)) {
      if (auto worker = coordinator_->FindOperationWorker(record.OperationID); worker && worker->Cancel) worker->Cancel();
      return;
    }
    wait = retry;
  }
}

Result<void> Module::completeOperation(Context& caller_ctx, const CompletionChange& change,
                                       const api::ReleaseWorkflowOperationRecord& accepted) {
  std::lock_guard lock(coordinator_->OperationLock(accepted.OperationID));
  Context ctx = caller_ctx.WithoutCancel();
  auto loaded = operations_->LoadOperation(ctx, accepted.OwnerID, accepted.WorkflowID, accepted.OperationID);
  if (!loaded) return Wrap(loaded.error(), "release workflow load operation for completion");
  api::ReleaseWorkflowOperationRecord record = std::move(*loaded);
  if (record.ProcessEpoch != coordinator_->ProcessEpoch() || !workflowOperationActive(record.Status.Status)) {
    return ErrOperationConflict;
  }
  const uint64_t expected = record.Status.Sequence;
  api::WorkflowOperationStatus before = TRY(cloneWorkflowOperationStatus("capture operation state before completion", record.Status));
  record.Status.Events.clear();
  change(record.Status);
  const Time now = Now();
  record.Status.Sequence = expected + 1;
  record.Status.UpdatedAt = now;
  record.ProcessEpoch = coordinator_->ProcessEpoch();
  sanitizeWorkflowOperationStatus(record.Status);
  record.Status.Events = projectOperationEventChanges(before, record.Status);
  if (auto done = durability_->CompleteWork(ctx, workflowWorkRecord(record, record.Status, now, timings_.LeaseLength, now));
      !done) {
    return Wrap(done.error(), "release workflow complete operation work");
  }
  auto saved = operations_->SaveOperation(ctx, expected, record);
  if (!saved) saved = operations_->SaveOperation(ctx, expected, record);
  if (!saved) return Wrap(saved.error(), "release workflow publish completed operation");
  private_->Delete(record.OwnerID, record.WorkflowID, internal::OperationCommandResourceID(record.OperationID));
  if (auto appended = durability_->AppendEvents(ctx, record.OwnerID, record.WorkflowID, record.Status.Events); !appended) {
    return Wrap(appended.error(), "release workflow append completed operation events");
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
