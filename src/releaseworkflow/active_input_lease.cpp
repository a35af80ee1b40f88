// The lease of the active input: taking over a record whose holder stopped renewing it,
// closing the slot on request, giving the lease up at shutdown, and the fenced context every
// mutating command runs in.
//
// A record whose lease ran out is first claimed ("recovering", fence + 1, this process as
// holder), which makes every authority of the earlier holder worthless, and then brought back
// to a committed state: an interrupted "opening" goes back to "empty", an interrupted
// "switch_pending" back to the input that was active before it, a recovering "active" input
// stays active. Everything here that changes the record runs under the coordinator's
// ActiveMutex(); between processes the store's compare-and-swap decides.
#include "api/active_input.h"
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

bool IsLegacyRecoverySlot(const api::ActiveInputRecord& record) {
  return record.State == api::ActiveInputRecovering && record.InputID.empty() && record.SourceVersion.empty() &&
         !record.WorkflowID.empty() && record.ReservationID.empty() && record.RequestedPath.empty();
}

api::ActiveInputRecord EmptiedActiveInput(const api::ActiveInputRecord& from, std::string owner_id,
                                          std::string coordinator_id) {
  api::ActiveInputRecord emptied;
  emptied.State = api::ActiveInputEmpty;
  emptied.Revision = from.Revision + 1;
  emptied.Fence = from.Fence;
  emptied.OwnerID = std::move(owner_id);
  emptied.CoordinatorID = std::move(coordinator_id);
  emptied.LeaseExpiresAt = from.LeaseExpiresAt;
  return emptied;
}

void Module::stopActiveInputHeartbeat() {
  auto& active = coordinator_->ActiveStateLocked();
  if (active.HeartbeatCancel) active.HeartbeatCancel();
}

Result<api::ActiveInputRecord> Module::recoverActiveInput(Context& ctx, std::string_view owner_id, bool startup,
                                                          const api::ActiveInputRecord& expired) {
  const Time now = Now();
  api::ActiveInputRecord claim = expired;
  claim.State = api::ActiveInputRecovering;
  claim.Revision = expired.Revision + 1;
  claim.Fence = expired.Fence + 1;
  claim.CoordinatorID = coordinator_->ProcessEpoch();
  claim.LeaseExpiresAt = now.Add(active_input_timings_.LeaseLength);
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, expired, claim, now); !swapped) {
    return Wrap(swapped.error(), "release workflow claim input recovery");
  }
  TRY(startActiveInputHeartbeat(ctx, claim.Fence));
  return finishActiveInputRecovery(ctx, owner_id, startup, claim);
}

Result<api::ActiveInputRecord> Module::finishActiveInputRecovery(Context& caller_ctx, std::string_view owner_id,
                                                                 bool startup, const api::ActiveInputRecord& record) {
  Context ctx = api::WithActiveInputAuthority(caller_ctx, {coordinator_->ProcessEpoch(), record.Fence});
  const Duration no_bound{};
  if (IsLegacyRecoverySlot(record)) {
    TRY(recoverOperationsOnce(ctx, startup, no_bound));
    if (auto finished = finishLegacyInputRecoveryLocked(ctx, record.OwnerID, record.WorkflowID); !finished) {
      return Wrap(finished.error(), "release workflow finish legacy input recovery");
    }
    auto loaded = active_inputs_->LoadActiveInput(ctx);
    if (!loaded) return Wrap(loaded.error(), "release workflow read legacy recovery input");
    if (!startup || !IsLegacyRecoverySlot(*loaded)) return std::move(*loaded);
    api::ActiveInputRecord detached = EmptiedActiveInput(*loaded, loaded->OwnerID, loaded->CoordinatorID);
    if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, *loaded, detached, Now()); !swapped) {
      return Wrap(swapped.error(), "release workflow detach legacy recovery on startup");
    }
    stopActiveInputHeartbeat();
    return detached;
  }

  api::ActiveInputRecord restored = record;
  restored.Revision = record.Revision + 1;
  restored.State = record.InputID.empty() ? api::ActiveInputEmpty : api::ActiveInputActive;
  restored.ReservationID.clear();
  restored.RequestedPath.clear();
  if (!record.ReservationID.empty()) {
    restored.IdempotencyKey.clear();
    restored.RequestFingerprint = api::WorkflowFingerprint();
  }
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, record, restored, Now()); !swapped) {
    return Wrap(swapped.error(), "release workflow restore committed input");
  }
  TRY(recoverOperationsOnce(ctx, startup, no_bound));
  if (restored.State != api::ActiveInputActive || restored.OwnerID == owner_id) return restored;

  // Another owner's input: this process took it over only to settle it, not to keep it.
  api::ActiveInputRecord released = EmptiedActiveInput(restored, restored.OwnerID, coordinator_->ProcessEpoch());
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, restored, released, Now()); !swapped) {
    return Wrap(swapped.error(), "release workflow release recovered input");
  }
  return released;
}

Result<void> Module::ReleaseInput(Context& ctx, std::string_view owner_id, uint64_t expected_revision) {
  TRY(requireActiveConfig(ctx));
  std::lock_guard lock(coordinator_->ActiveMutex());
  auto record = ActiveInput(ctx, owner_id);
  if (!record) return record.error();
  if (record->Revision != expected_revision) return api::ErrActiveInputChanged;
  if (record->State == api::ActiveInputEmpty) return Ok();
  if (record->State == api::ActiveInputActive) {
    // The owner may close its idle input from any process: the lease is not consulted.
    if (auto closed = active_inputs_->CloseIdleActiveInput(ctx, *record, Now()); !closed) {
      return Wrap(closed.error(), "release workflow close input");
    }
    stopActiveInputHeartbeat();
    return Ok();
  }
  if (!OwnsActiveInput(*record)) return api::ErrActiveInputBusy;
  api::ActiveInputRecord closed =
      EmptiedActiveInput(*record, std::string(TrimSpace(owner_id)), coordinator_->ProcessEpoch());
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, *record, closed, Now()); !swapped) {
    return Wrap(swapped.error(), "release workflow close input");
  }
  stopActiveInputHeartbeat();
  return Ok();
}

Result<void> Module::Shutdown(Context& ctx) {
  TRY(coordinator_->Shutdown(ctx));
  if (!active_inputs_) return Ok();
  std::lock_guard lock(coordinator_->ActiveMutex());
  auto record = active_inputs_->LoadActiveInput(ctx);
  if (!record) return Wrap(record.error(), "release workflow load active input for shutdown");
  const Time now = Now();
  if (!OwnsActiveInput(*record) || !record->LeaseExpiresAt.After(now)) return Ok();
  // The record keeps its state with a run-out lease: the next process recovers it at once
  // instead of waiting for the lease to end.
  if (auto relinquished = active_inputs_->RelinquishActiveInput(ctx, record->CoordinatorID, record->Fence, now);
      !relinquished) {
    return Wrap(relinquished.error(), "release workflow relinquish active input");
  }
  return Ok();
}

Result<Context> Module::activeMutationContext(Context& ctx, std::string_view owner_id,
                                              const api::WorkflowID& workflow_id) {
  if (!active_inputs_) return ctx;
  const auto carried = api::ActiveInputAuthorityFromContext(ctx);
  auto input = active_inputs_->LoadActiveInput(ctx);
  if (!input) return Wrap(input.error(), "release workflow load mutation input");
  if (input->State != api::ActiveInputEmpty && input->OwnerID != owner_id) return api::ErrActiveInputBusy;
  if (input->State != api::ActiveInputEmpty && !input->LeaseExpiresAt.After(Now())) {
    // A caller that already holds an authority lost it with the lease; taking the input over
    // again is the recovery's business, not this command's.
    if (carried) return api::ErrActiveInputLeaseLost;
    std::lock_guard lock(coordinator_->ActiveMutex());
    auto reloaded = active_inputs_->LoadActiveInput(ctx);
    if (!reloaded) return Wrap(reloaded.error(), "release workflow reload mutation input");
    if (reloaded->State != api::ActiveInputEmpty && reloaded->OwnerID != owner_id) return api::ErrActiveInputBusy;
    if (reloaded->State != api::ActiveInputEmpty && !reloaded->LeaseExpiresAt.After(Now())) {
      auto recovered = recoverActiveInput(ctx, owner_id, false, *reloaded);
      if (!recovered) return recovered.error();
      input = std::move(*recovered);
    } else {
      input = std::move(*reloaded);
    }
  }
  if (input->State != api::ActiveInputActive || input->WorkflowID != workflow_id) return api::ErrActiveInputChanged;
  if (input->CoordinatorID != coordinator_->ProcessEpoch() || !input->LeaseExpiresAt.After(Now())) {
    return api::ErrActiveInputLeaseLost;
  }
  const api::ActiveInputAuthority authority{input->CoordinatorID, input->Fence};
  if (!carried) return api::WithActiveInputAuthority(ctx, authority);
  if (*carried != authority) return api::ErrActiveInputLeaseLost;
  return ctx;
}

}  // namespace strev::releaseworkflow
