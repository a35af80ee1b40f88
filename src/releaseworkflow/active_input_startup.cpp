// The start-up reset of the active input: a new run begins with an empty slot whenever no
// work of an earlier process is still live.
//
// The slot an earlier process left is waited for while its lease is live (bounded), taken
// over once the lease ran out, settled (interrupted operations recovered, a composite session
// whose operation settled ended, reconcile actions without a cause dropped) and then closed as
// idle, retrying while work is still winding down. Two flags on the coordinator make a
// repeated call after success a no-op and let a call after a failure continue where the
// failed one stopped.
#include <algorithm>
#include <array>
#include <chrono>

#include "api/active_input.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

bool settledProgressStatus(const api::StageStatus& status) {
  static constexpr std::array<std::string_view, 10> kSettled = {
      "stale", "failed", "skipped", "blocked", "partial", "canceled", "executed", "completed", "interrupted",
      "unavailable"};
  return std::find(kSettled.begin(), kSettled.end(), status.str()) != kSettled.end();
}

std::string roundedSeconds(Duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return fmt::format("{}s", (seconds + 500) / 1000);
}

}  // namespace

Result<void> Module::ResetIdleInputOnStartup(Context& ctx) {
  if (!active_inputs_) return Ok();
  std::lock_guard lock(coordinator_->ActiveMutex());
  Coordinator::ActiveState& flags = coordinator_->ActiveStateLocked();
  const std::string& epoch = coordinator_->ProcessEpoch();
  const Duration no_bound{};
  auto markDone = [&flags] {
    flags.StartupResetPending = false;
    flags.StartupResetDone = true;
    return Ok();
  };
  auto wait = [this](const Context& c, Duration d) -> Result<void> {
    if (active_input_timings_.Sleep) return active_input_timings_.Sleep(c, d);
    return c.Sleep(d);
  };

  auto loaded = active_inputs_->LoadActiveInput(ctx);
  if (!loaded) return Wrap(loaded.error(), "release workflow load active input for startup reset");
  api::ActiveInputRecord record = std::move(*loaded);
  if (record.State == api::ActiveInputEmpty) return markDone();
  if (OwnsActiveInput(record) && flags.StartupResetDone && !flags.StartupResetPending &&
      record.State != api::ActiveInputRecovering) {
    return Ok();
  }

  if (record.State == api::ActiveInputActive && !OwnsActiveInput(record) && record.LeaseExpiresAt.After(Now())) {
    auto closed = active_inputs_->CloseIdleActiveInput(ctx, record, Now());
    if (closed) {
      stopActiveInputHeartbeat();
      return markDone();
    }
    if (!closed.error().Is(api::ErrActiveInputBusy)) {
      return Wrap(closed.error(), "release workflow close idle foreign input on startup");
    }
  }

  if (!OwnsActiveInput(record)) {
    const auto give_up = std::chrono::steady_clock::now() + active_input_timings_.StartupForeignWait;
    while (record.State != api::ActiveInputEmpty && record.CoordinatorID != epoch &&
           record.LeaseExpiresAt.After(Now())) {
      const Duration remaining = record.LeaseExpiresAt.Sub(Now());
      logger_->Debugf("active input: startup reset decision=wait_foreign_lease revision={} remaining={}",
                      record.Revision, roundedSeconds(remaining));
      const Duration left = std::chrono::duration_cast<Duration>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wrap(api::ErrActiveInputBusy, "release workflow wait for prior input lease");
      if (auto slept = wait(ctx, std::min(remaining, left)); !slept) {
        return Wrap(slept.error(), "release workflow wait for prior input lease");
      }
      auto reloaded = active_inputs_->LoadActiveInput(ctx);
      if (!reloaded) return Wrap(reloaded.error(), "release workflow reload active input after input lease");
      record = std::move(*reloaded);
    }
    if (record.State == api::ActiveInputEmpty) return markDone();
  }

  if (OwnsActiveInput(record)) {
    Context held = api::WithActiveInputAuthority(ctx, {record.CoordinatorID, record.Fence});
    if (record.State == api::ActiveInputRecovering) {
      flags.StartupResetPending = true;
      flags.StartupResetDone = false;
      auto finished = finishActiveInputRecovery(held, record.OwnerID, true, record);
      if (!finished) return Wrap(finished.error(), "release workflow finish input recovery on startup");
      record = std::move(*finished);
    } else if (record.State == api::ActiveInputActive && flags.StartupResetPending) {
      if (auto recovered = recoverOperationsOnce(held, true, no_bound); !recovered) {
        return Wrap(recovered.error(), "release workflow resume interrupted operation recovery on startup");
      }
    } else if (record.State == api::ActiveInputActive) {
      TRY(recoverOperationsOnce(held, true, no_bound));
      return markDone();
    } else {
      return api::ErrActiveInputBusy;
    }
  }

  const bool expired = record.State != api::ActiveInputEmpty && !record.LeaseExpiresAt.After(Now());
  logger_->Debugf("active input: startup reset state=found input_state={} revision={} lease_expired={}",
                  record.State.str(), record.Revision, expired);

  if (record.State != api::ActiveInputEmpty && !OwnsActiveInput(record)) {
    logger_->Debugf("active input: startup reset decision=recover input_state={} revision={}", record.State.str(),
                    record.Revision);
    flags.StartupResetPending = true;
    flags.StartupResetDone = false;
    auto recovered = recoverActiveInput(ctx, record.OwnerID, true, record);
    if (!recovered) return Wrap(recovered.error(), "release workflow recover expired input on startup");
    record = std::move(*recovered);
    logger_->Debugf("active input: startup reset decision=recovered input_state={} revision={}", record.State.str(),
                    record.Revision);
  }
  if (record.State == api::ActiveInputEmpty) return markDone();

  if (record.State != api::ActiveInputActive) {
    logger_->Debugf("active input: startup reset decision=defer state={} revision={}", record.State.str(),
                    record.Revision);
    return markDone();
  }

  Context held = api::WithActiveInputAuthority(ctx, {epoch, record.Fence});
  if (auto settled = settleRecoveryActions(held, record.OwnerID, record.WorkflowID); !settled) {
    return Wrap(settled.error(), "release workflow settle discarded input actions on startup");
  }
  auto state = repository_->Load(held, record.OwnerID, record.WorkflowID);
  if (!state) return Wrap(state.error(), "release workflow load active workflow for startup reset");
  if (state->Composite && !state->Composite->ActiveOperationID.empty()) {
    auto operation = operations_->LoadOperation(held, record.OwnerID, record.WorkflowID,
                                                state->Composite->ActiveOperationID);
    if (!operation) return Wrap(operation.error(), "release workflow load composite operation for startup reset");
    if (settledProgressStatus(operation->Status.Status)) {
      if (auto ended = checkpointCompositeTerminalSession(*this, held, record.OwnerID, record.WorkflowID,
                                                          state->Composite->ActiveOperationID,
                                                          "interrupted_by_restart", std::nullopt);
          !ended) {
        return Wrap(ended.error(), "release workflow settle composite session on startup");
      }
    }
  }

  const auto give_up = std::chrono::steady_clock::now() + active_input_timings_.StartupIdleWait;
  bool logged_wait = false;
  for (;;) {
    auto closed = active_inputs_->CloseIdleActiveInput(held, record, Now());
    if (closed) {
      stopActiveInputHeartbeat();
      logger_->Debugf("active input: startup reset decision=closed state={} revision={}", record.State.str(),
                      record.Revision);
      return markDone();
    }
    if (!closed.error().Is(api::ErrActiveInputBusy) || std::chrono::steady_clock::now() >= give_up) {
      return Wrap(closed.error(), "release workflow reset idle input on startup");
    }
    if (!logged_wait) {
      logger_->Debugf("active input: startup reset decision=wait_idle revision={}", record.Revision);
      logged_wait = true;
    }
    if (auto slept = wait(ctx, active_input_timings_.StartupIdleRetry); !slept) {
      return Wrap(slept.error(), "release workflow wait for idle input cleanup");
    }
  }
}

}  // namespace strev::releaseworkflow
