// The heartbeat that keeps this process's active-input lease alive.
//
// One task per process renews the lease of the fence it was started for every period, each
// time to now + the lease length. A renewal that fails for a passing reason (a busy database,
// a slow disk) is logged and tried again after a short wait while the lease is still good by
// this task's own reckoning: one busy error must not cost running uploads their lease. The
// task ends only when it is stopped, when the store says the lease is lost, or when the
// lease has run out by its reckoning (no renewal could succeed any more).
#include <thread>

#include "api/active_input.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

Option WithActiveInputTimings(ActiveInputTimings timings) {
  return [timings](Module& m) -> Result<void> {
    if (timings.LeaseLength.count() <= 0 || timings.HeartbeatPeriod.count() <= 0 ||
        timings.ReplaceWait.count() <= 0 || timings.RenewalRetry.count() <= 0) {
      return Error::New("release workflow: active input timings must be positive");
    }
    m.active_input_timings_ = timings;
    return Ok();
  };
}

namespace {

struct HeartbeatTask {
  std::shared_ptr<api::ActiveInputRepository> inputs;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<api::Logger> logger;
  ActiveInputTimings timings;
  std::string coordinator_id;
  uint64_t fence = 0;

  Result<void> wait(const Context& ctx, Duration d) const {
    if (timings.Sleep) return timings.Sleep(ctx, d);
    return ctx.Sleep(d);
  }

  void run(Context ctx) const {
    // The caller set the lease to now + the lease length when it claimed or reserved it.
    Time expires = clock->Now().UTC().Add(timings.LeaseLength);
    Duration next = timings.HeartbeatPeriod;
    for (;;) {
      if (!wait(ctx, next) || ctx.Done()) return;
      const Time now = clock->Now().UTC();
      const Time lease_end = now.Add(timings.LeaseLength);
      auto renewed = inputs->RenewActiveInput(ctx, coordinator_id, fence, now, lease_end);
      if (renewed) {
        expires = lease_end;
        next = timings.HeartbeatPeriod;
        continue;
      }
      if (ctx.Done()) return;
      if (renewed.error().Is(api::ErrActiveInputLeaseLost)) {
        logger->Warnf("release workflow: active input heartbeat ended: fence {}: {}", fence,
                      renewed.error().message());
        return;
      }
      // Retry while a retry can still land before the lease runs out.
      const Duration left = expires.Sub(now);
      if (left.count() <= 0) {
        logger->Warnf("release workflow: active input lease ran out: fence {}: {}", fence, renewed.error().message());
        return;
      }
      next = std::min(timings.RenewalRetry, left);
      logger->Warnf("release workflow: renew active input lease (retrying): fence {}: {}", fence,
                    renewed.error().message());
    }
  }
};

}  // namespace

Result<void> Module::startActiveInputHeartbeat(Context& ctx, uint64_t fence) {
  if (coordinator_->ShuttingDown()) return Error::New("release workflow coordinator is shutting down");
  auto& active = coordinator_->ActiveStateLocked();
  if (active.HeartbeatCancel) active.HeartbeatCancel();
  if (active.HeartbeatDone) {
    Context bounded = ctx.WithTimeout(active_input_timings_.ReplaceWait);
    if (auto waited = active.HeartbeatDone->Wait(bounded); !waited) {
      return Wrap(waited.error(), "release workflow replace input heartbeat");
    }
  }
  if (!active_inputs_) {
    active.HeartbeatCancel = nullptr;
    active.HeartbeatDone = nullptr;
    return Error::New("release workflow: active input capability and owner are required");
  }
  // Keeps the caller's values (its authority among them) but not its cancellation.
  Context heartbeat_ctx = ctx.WithoutCancel().WithCancel();
  auto done = std::make_shared<DoneSignal>();
  active.HeartbeatCancel = [heartbeat_ctx] { heartbeat_ctx.Cancel(); };
  active.HeartbeatDone = done;
  HeartbeatTask task{active_inputs_, clock_, logger_, active_input_timings_, coordinator_->ProcessEpoch(), fence};
  std::thread([task = std::move(task), heartbeat_ctx, done] {
    task.run(heartbeat_ctx);
    done->Close();
  }).detach();
  return Ok();
}

}  // namespace strev::releaseworkflow
