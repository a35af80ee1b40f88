// Opening an input: admission, reservation by compare-and-swap, verification of the source,
// the choice of workflow (active_input_choice.cpp), the commit, and the roll-back of every
// open that did not commit.
//
// The whole open runs under the coordinator's ActiveMutex(), so this process makes one
// active-input transition at a time; between processes the store's compare-and-swap and the
// lease decide. Once the reservation is written the record is "opening" (from "empty", fence
// raised) or "switch_pending" (from "active"), and every return that has not committed puts
// the previous record back; a roll-back that cannot do so gives the lease up, so the next
// admission recovers the previous committed input.
#include <chrono>

#include "api/active_input.h"
#include "base/strings.h"
#include "internal/fingerprint_record.h"
#include "internal/operation_keys.h"
#include "json/codec.h"
#include "pathing/pathing.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/input_source_path.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/persistent_repository.h"

namespace strev::releaseworkflow {

namespace {

const api::ExternalFreshness kFreshnessLoad{"load"};

// The identity of an open request: the same request with and without the "load" freshness is
// one request.
Result<api::WorkflowFingerprint> openRequestFingerprint(const OpenInputRequest& request) {
  api::PrepareInput input = request.Input;
  input.VerifiedSource.reset();
  if (input.ExternalFreshness == kFreshnessLoad) input.ExternalFreshness = api::ExternalFreshness();
  internal::FingerprintRecord record;
  record.Add("Input", input);
  if (request.CorrectionPatch) record.Add("CorrectionPatch", *request.CorrectionPatch);
  record.Add("Request", request.RequestFingerprint);
  return record.Finish();
}

// Web and API requests may name only paths inside the configured browse roots; the command
// line passes no roots and is not confined.
Result<void> requireWithinBrowseRoots(const std::optional<std::vector<std::string>>& roots, std::string_view path) {
  if (!roots) return Ok();
  for (const auto& root : *roots) {
    if (!TrimSpace(root).empty() && pathing::IsWithinRoot(root, path)) return Ok();
  }
  return Errorf("release workflow: input path {} is outside the browse roots", Quote(path));
}

}  // namespace

Result<api::PrepareInput> Module::PreparationForInputOpen(Context& ctx, const api::ActiveInputRecord& record,
                                                          const api::PrepareInput& input) {
  if (!input.ExternalFreshness.str().empty()) return input;
  api::PrepareInput out = input;
  out.ExternalFreshness = kFreshnessLoad;
  if (!active_inputs_ || !OwnsActiveInput(record) || record.State != api::ActiveInputActive) return out;
  auto stored = active_inputs_->LoadInputRecordByID(ctx, record.InputID);
  if (!stored) return Wrap(stored.error(), "release workflow read active input source");
  // Reopening the source that is already open prepares with the default freshness.
  if (namesVerifiedInput(stored->CanonicalPath, input.SourcePath)) out.ExternalFreshness = api::ExternalFreshness();
  return out;
}

Result<api::ActiveInputRecord> Module::OpenInput(Context& caller_ctx, std::string_view owner_id,
                                                 const OpenInputRequest& request) {
  TRY(requireActiveConfig(caller_ctx));
  const std::string owner(TrimSpace(owner_id));
  if (!active_inputs_ || !input_verifier_ || owner.empty() || TrimSpace(request.IdempotencyKey).empty() ||
      TrimSpace(request.Input.SourcePath).empty()) {
    return Error::New("release workflow: complete active input request is required");
  }
  std::lock_guard lock(coordinator_->ActiveMutex());
  const std::string& epoch = coordinator_->ProcessEpoch();
  auto fingerprint = openRequestFingerprint(request);
  if (!fingerprint) return fingerprint.error();

  auto loaded = active_inputs_->LoadActiveInput(caller_ctx);
  if (!loaded) return Wrap(loaded.error(), "release workflow load input admission");
  api::ActiveInputRecord current = std::move(*loaded);
  logger_->Debugf("active input: open admission decision=check state={} revision={}", current.State.str(),
                  current.Revision);
  uint64_t compare_revision = current.Revision;
  if (current.State != api::ActiveInputEmpty && !current.LeaseExpiresAt.After(Now())) {
    const bool foreign = current.OwnerID != owner;
    auto recovered = recoverActiveInput(caller_ctx, owner, false, current);
    if (!recovered) {
      if (foreign) return api::ErrActiveInputBusy;
      return recovered.error();
    }
    current = std::move(*recovered);
    if (foreign) compare_revision = current.Revision;
  }
  if (current.State != api::ActiveInputEmpty && (current.OwnerID != owner || current.CoordinatorID != epoch)) {
    return api::ErrActiveInputBusy;
  }
  if (current.State == api::ActiveInputActive && current.IdempotencyKey == request.IdempotencyKey) {
    if (current.RequestFingerprint == *fingerprint) return current;
    return ErrIdempotencyConflict;
  }
  if (compare_revision != request.ExpectedRevision) return api::ErrActiveInputChanged;
  if (current.State != api::ActiveInputActive && current.State != api::ActiveInputEmpty) {
    return api::ErrActiveInputBusy;
  }
  TRY(requireWithinBrowseRoots(request.BrowseRoots, request.Input.SourcePath));
  TRY(requireInputSourceReconciled(caller_ctx, owner, request.Input.SourcePath));

  auto reservation_id = NewID("input_open");
  if (!reservation_id) return reservation_id.error();
  api::ActiveInputRecord reserved = current;
  reserved.Revision = current.Revision + 1;
  if (current.State == api::ActiveInputEmpty) {
    reserved.State = api::ActiveInputOpening;
    reserved.Fence = current.Fence + 1;
  } else {
    reserved.State = api::ActiveInputSwitchPending;
  }
  reserved.OwnerID = owner;
  reserved.CoordinatorID = epoch;
  reserved.ReservationID = *reservation_id;
  reserved.RequestedPath = request.Input.SourcePath;
  reserved.IdempotencyKey = request.IdempotencyKey;
  reserved.RequestFingerprint = *fingerprint;
  reserved.LeaseExpiresAt = Now().Add(active_input_timings_.LeaseLength);
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(caller_ctx, current, reserved, Now()); !swapped) {
    return Wrap(swapped.error(), "release workflow reserve input");
  }

  Context ctx = api::WithActiveInputAuthority(caller_ctx, {epoch, reserved.Fence});
  bool committed = false;
  struct RollbackOnReturn {
    Module& module;
    const bool& committed;
    std::string owner;
    api::ActiveInputRecord previous;
    api::ActiveInputRecord reserved;
    ~RollbackOnReturn() {
      if (!committed) module.rollbackInputOpen(owner, previous, reserved);
    }
  } rollback{*this, committed, owner, current, reserved};

  TRY(startActiveInputHeartbeat(ctx, reserved.Fence));
  if (!current.WorkflowID.empty()) {
    TRY(cancelPriorInputWork(ctx, owner, current.WorkflowID));
    TRY(reconcileReusableMedia(ctx, owner, current.WorkflowID));
  }

  auto verified = input_verifier_(ctx, request.Input);
  if (!verified) return Wrap(verified.error(), "release workflow verify input");
  // The path the verifier resolved (links followed) must stay inside the roots as well. The
  // record's canonical path is a case-folded key, so the check reads the manifest's own path.
  if (request.BrowseRoots) {
    api::VerifiedInputSource source;
    if (auto decoded = json::Unmarshal(verified->Manifest, source); !decoded) {
      return Wrap(decoded.error(), "release workflow decode input source");
    }
    TRY(requireWithinBrowseRoots(request.BrowseRoots, source.Manifest.SourcePath.empty()
                                                          ? verified->CanonicalPath
                                                          : source.Manifest.SourcePath));
  }
  TRY(requireInputSourceReconciled(ctx, owner, verified->CanonicalPath));

  auto input_id = NewID("input");
  if (!input_id) return input_id.error();
  api::InputRecord input = std::move(*verified);
  input.ID = *input_id;
  input.UpdatedAt = Now();
  if (auto known = active_inputs_->LoadInputRecord(ctx, input.CanonicalPath); known) {
    input.ID = known->ID;
  } else if (!known.error().Is(api::ErrInputRecordNotFound)) {
    return Wrap(known.error(), "release workflow load verified input");
  }

  auto choice = chooseInputWorkflow(ctx, owner, request, current, input, *reservation_id);
  if (!choice) return choice.error();

  api::ActiveInputRecord final_record = reserved;
  final_record.Revision = reserved.Revision + 1;
  final_record.State = api::ActiveInputActive;
  final_record.InputID = input.ID;
  final_record.SourceVersion = input.SourceVersion;
  final_record.WorkflowID = choice->WorkflowID;
  final_record.ReservationID.clear();
  final_record.RequestedPath.clear();
  final_record.LeaseExpiresAt = Now().Add(active_input_timings_.LeaseLength);
  if (auto finalized = active_inputs_->FinalizeActiveInput(ctx, reserved, final_record, input, choice->StateRecord,
                                                           Now(), choice->Retention);
      !finalized) {
    return Wrap(finalized.error(), "release workflow commit verified input");
  }
  committed = true;
  return final_record;
}

Result<void> Module::cancelPriorInputWork(Context& ctx, std::string_view owner_id, const api::WorkflowID& previous) {
  auto active = operations_->ListActiveOperations(ctx);
  if (!active) return Wrap(active.error(), "release workflow list input operations");
  std::vector<std::shared_ptr<DoneSignal>> waits;
  for (const auto& operation : *active) {
    if (operation.OwnerID != owner_id || operation.WorkflowID != previous) return api::ErrActiveInputBusy;
    auto worker = coordinator_->FindOperationWorker(operation.OperationID);
    if (!worker) return api::ErrActiveInputBusy;
    if (worker->Cancel) worker->Cancel();
    if (worker->Done) waits.push_back(worker->Done);
  }
  for (const auto& done : waits) {
    if (auto waited = done->Wait(ctx); !waited) {
      return Wrap(waited.error(), "release workflow wait for input cleanup");
    }
  }
  return Ok();
}

void Module::rollbackInputOpen(std::string_view owner_id, const api::ActiveInputRecord& previous,
                               const api::ActiveInputRecord& reserved) {
  const Duration limit = active_input_timings_.RollbackWorkerWait;
  Context bounded = Context::Background().WithTimeout(limit);
  if (!previous.WorkflowID.empty()) {
    // Cancel the previous workflow's workers of this process, again under its command lock
    // so that none starts in between, and wait for them. The wait is bounded: a worker that
    // ignores its cancellation must not hold this process's transitions.
    auto collect = [&](std::vector<std::shared_ptr<DoneSignal>>& signals) {
      auto active = operations_->ListActiveOperations(bounded);
      if (!active) return;
      for (const auto& operation : *active) {
        if (operation.OwnerID != owner_id || operation.WorkflowID != previous.WorkflowID) continue;
        auto worker = coordinator_->FindOperationWorker(operation.OperationID);
        if (!worker) continue;
        if (worker->Cancel) worker->Cancel();
        if (worker->Done) signals.push_back(worker->Done);
      }
    };
    std::vector<std::shared_ptr<DoneSignal>> signals;
    collect(signals);
    // A stuck worker may hold the command lock for good: the lock is only tried until the
    // bound ends.
    std::mutex& command_lock = coordinator_->CommandLock(internal::WorkflowLockKey(owner_id, previous.WorkflowID));
    for (;;) {
      if (command_lock.try_lock()) {
        collect(signals);
        command_lock.unlock();
        break;
      }
      if (!bounded.Sleep(std::chrono::milliseconds(10))) break;
    }
    for (const auto& done : signals) {
      if (!done->Wait(bounded)) break;
    }
  }

  Context detached = Context::Background().WithTimeout(limit);
  api::ActiveInputRecord back = previous;
  back.Revision = reserved.Revision + 1;
  back.Fence = reserved.Fence;
  back.OwnerID = std::string(owner_id);
  back.CoordinatorID = coordinator_->ProcessEpoch();
  back.LeaseExpiresAt = Now().Add(active_input_timings_.LeaseLength);
  if (previous.State == api::ActiveInputEmpty) {
    back.ReservationID.clear();
    back.RequestedPath.clear();
  }
  if (active_inputs_->CompareAndSwapActiveInput(detached, reserved, back, Now())) return;

  logger_->Warnf("active input: rollback failed state=recovery_required action=reload");
  auto& heartbeat = coordinator_->ActiveStateLocked();
  if (heartbeat.HeartbeatCancel) heartbeat.HeartbeatCancel();
  if (heartbeat.HeartbeatDone) (void)heartbeat.HeartbeatDone->Wait(detached);
  heartbeat.HeartbeatCancel = nullptr;
  heartbeat.HeartbeatDone = nullptr;
  auto stored = active_inputs_->LoadActiveInput(detached);
  if (!stored) return;
  api::ActiveInputRecord same = *stored;
  same.LeaseExpiresAt = reserved.LeaseExpiresAt;
  if (same != reserved) return;
  if (!active_inputs_->RelinquishActiveInput(detached, reserved.CoordinatorID, reserved.Fence, Now())) {
    logger_->Warnf("active input: rollback lease release failed state=recovery_required action=reload");
  }
}

Result<void> Module::attachVerifiedInput(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                         api::PrepareInput& input) {
  if (!active_inputs_) return Ok();
  auto record = ActiveInput(ctx, owner_id);
  if (!record) return record.error();
  if (record->State != api::ActiveInputActive || record->WorkflowID != workflow_id) return api::ErrActiveInputChanged;
  auto stored = active_inputs_->LoadInputRecordByID(ctx, record->InputID);
  if (!stored) return Wrap(stored.error(), "release workflow load input verification");
  if (stored->SourceVersion != record->SourceVersion || !namesVerifiedInput(stored->CanonicalPath, input.SourcePath)) {
    return api::ErrActiveInputChanged;
  }
  api::VerifiedInputSource source;
  if (auto decoded = json::Unmarshal(stored->Manifest, source); !decoded) {
    return Wrap(decoded.error(), "release workflow decode input verification");
  }
  if (source.Identity.Digest != record->SourceVersion) return api::ErrActiveInputChanged;
  input.VerifiedSource = std::move(source);
  return Ok();
}

}  // namespace strev::releaseworkflow
