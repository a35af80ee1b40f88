// Legacy recovery workflows: workflows of an owner that still have external effects "started"
// or "unknown" while no active input holds them. Such a workflow blocks opening its source
// (and every source when its own cannot be told) until its effects are settled; its slot, the
// "recovering" record without an input, is closed once no operation of the workflow runs and
// no unresolved effect is left.
#include "api/active_input.h"
#include "api/external_effects.h"
#include "base/strings.h"
#include "pathing/pathing.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

// The one source path the workflow's records agree on; empty when they name none or disagree
// (or the referenced release snapshot is not the stored one).
std::string workflowRecoverySourcePath(const State& state) {
  std::vector<std::string> candidates{state.SourcePath};
  if (state.PreparationInput) candidates.push_back(state.PreparationInput->SourcePath);
  if (const auto& ref = state.Workflow.Release) {
    auto found = state.Releases.find(ref->ID);
    if (found == state.Releases.end() || found->second.Revision != ref->Revision) return {};
    candidates.push_back(found->second.Release.Source.SourcePath);
  }
  std::string kept;
  for (const auto& candidate : candidates) {
    if (TrimSpace(candidate).empty()) continue;
    if (!kept.empty() && !pathing::SamePath(kept, candidate)) return {};
    kept = candidate;
  }
  return kept;
}

}  // namespace

Result<std::vector<api::WorkflowID>> Module::LegacyRecoveryWorkflowIDs(Context& ctx, std::string_view owner_id) {
  const std::string owner(TrimSpace(owner_id));
  if (!active_inputs_ || owner.empty()) return std::vector<api::WorkflowID>{};
  auto input = active_inputs_->LoadActiveInput(ctx);
  if (!input) return Wrap(input.error(), "release workflow read recovery input");
  if (input->State != api::ActiveInputEmpty) return std::vector<api::WorkflowID>{};
  auto ids = durability_->ListLegacyRecoveryWorkflowIDs(ctx, owner);
  if (!ids) return Wrap(ids.error(), "release workflow list recovery workflows");
  return std::move(*ids);
}

Result<std::vector<api::WorkflowID>> Module::LegacyRecoveryWorkflowIDsForSource(Context& ctx,
                                                                                std::string_view owner_id,
                                                                                std::string_view source_path) {
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || TrimSpace(source_path).empty()) {
    return Error::New("release workflow: recovery owner and source are required");
  }
  auto ids = durability_->ListLegacyRecoveryWorkflowIDs(ctx, owner);
  if (!ids) return Wrap(ids.error(), "release workflow list source recovery workflows");
  std::vector<api::WorkflowID> kept;
  for (const auto& id : *ids) {
    auto state = repository_->Load(ctx, owner, id);
    if (!state) {
      if (state.error().Is(ErrNotFound)) {
        kept.push_back(id);
        continue;
      }
      return Wrap(state.error(), "release workflow read recovery source");
    }
    const std::string path = workflowRecoverySourcePath(*state);
    if (path.empty() || pathing::SamePath(path, source_path)) kept.push_back(id);
  }
  return kept;
}

Result<void> Module::requireInputSourceReconciled(Context& ctx, std::string_view owner_id,
                                                  std::string_view source_path) {
  auto ids = LegacyRecoveryWorkflowIDsForSource(ctx, owner_id, source_path);
  if (!ids) return ids.error();
  if (!ids->empty()) return api::ErrExternalEffectOutcomeUnknown;
  return Ok();
}

Result<void> Module::finishLegacyInputRecoveryLocked(Context& ctx, std::string_view owner_id,
                                                     const api::WorkflowID& workflow_id) {
  auto active = operations_->ListActiveOperations(ctx);
  if (!active) return Wrap(active.error(), "release workflow inspect legacy recovery operations");
  for (const auto& operation : *active) {
    if (operation.OwnerID == owner_id && operation.WorkflowID == workflow_id) return Ok();
  }
  auto settled = settleRecoveryActions(ctx, owner_id, workflow_id);
  if (!settled) return settled.error();
  if (!*settled) return Ok();
  auto input = active_inputs_->LoadActiveInput(ctx);
  if (!input) return Wrap(input.error(), "release workflow read legacy recovery completion input");
  if (!IsLegacyRecoverySlot(*input) || input->OwnerID != owner_id || input->WorkflowID != workflow_id) {
    return api::ErrActiveInputChanged;
  }
  api::ActiveInputRecord closed = EmptiedActiveInput(*input, input->OwnerID, input->CoordinatorID);
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, *input, closed, Now()); !swapped) {
    return Wrap(swapped.error(), "release workflow close legacy recovery input");
  }
  stopActiveInputHeartbeat();
  return Ok();
}

Result<void> Module::finishLegacyInputRecovery(Context& ctx, std::string_view owner_id,
                                               const api::WorkflowID& workflow_id) {
  std::lock_guard lock(coordinator_->ActiveMutex());
  return finishLegacyInputRecoveryLocked(ctx, owner_id, workflow_id);
}

Result<api::ActiveInputRecord> Module::RecoverLegacyInput(Context& caller_ctx, std::string_view owner_id,
                                                          const api::WorkflowID& workflow_id) {
  TRY(requireActiveConfig(caller_ctx));
  const std::string owner(TrimSpace(owner_id));
  if (!active_inputs_ || owner.empty() || workflow_id.empty()) {
    return Error::New("release workflow: legacy recovery owner and workflow are required");
  }
  std::lock_guard lock(coordinator_->ActiveMutex());
  if (auto state = repository_->Load(caller_ctx, owner, workflow_id); !state) {
    return Wrap(state.error(), "release workflow load legacy recovery workflow");
  }
  auto slot = claimLegacyRecoverySlot(caller_ctx, owner, workflow_id);
  if (!slot) return slot.error();
  Context ctx = api::WithActiveInputAuthority(caller_ctx, {slot->CoordinatorID, slot->Fence});
  TRY(interruptLegacyRecoveryOperations(ctx, owner, workflow_id));
  auto effects = durability_->RecoverLegacyEffects(ctx, owner, workflow_id, Now());
  if (!effects) return Wrap(effects.error(), "release workflow recover legacy effects");
  TRY(publishLegacyRecoveryActions(ctx, owner, workflow_id, *effects));
  TRY(finishLegacyInputRecoveryLocked(ctx, owner, workflow_id));
  auto record = active_inputs_->LoadActiveInput(caller_ctx);
  if (!record) return Wrap(record.error(), "release workflow read recovered input");
  return std::move(*record);
}

Result<api::ActiveInputRecord> Module::claimLegacyRecoverySlot(Context& ctx, const std::string& owner,
                                                               const api::WorkflowID& workflow_id) {
  const Time now = Now();
  auto read = active_inputs_->LoadActiveInput(ctx);
  if (!read) return Wrap(read.error(), "release workflow read legacy recovery input");
  const api::ActiveInputRecord& current = *read;
  const bool same_slot =
      IsLegacyRecoverySlot(current) && current.OwnerID == owner && current.WorkflowID == workflow_id;
  if (same_slot && current.CoordinatorID == coordinator_->ProcessEpoch() && current.LeaseExpiresAt.After(now)) {
    return current;
  }
  api::ActiveInputRecord next;
  if (current.State == api::ActiveInputEmpty) {
    next.State = api::ActiveInputRecovering;
    next.OwnerID = owner;
    next.WorkflowID = workflow_id;
  } else if (same_slot && !current.LeaseExpiresAt.After(now)) {
    next = current;
  } else {
    return api::ErrActiveInputBusy;
  }
  next.Revision = current.Revision + 1;
  next.Fence = current.Fence + 1;
  next.CoordinatorID = coordinator_->ProcessEpoch();
  next.LeaseExpiresAt = now.Add(active_input_timings_.LeaseLength);
  if (auto swapped = active_inputs_->CompareAndSwapActiveInput(ctx, current, next, now); !swapped) {
    return Wrap(swapped.error(), "release workflow claim legacy recovery input");
  }
  TRY(startActiveInputHeartbeat(ctx, next.Fence));
  return next;
}

Result<void> Module::interruptLegacyRecoveryOperations(Context& ctx, const std::string& owner,
                                                       const api::WorkflowID& workflow_id) {
  auto active = operations_->ListActiveOperations(ctx);
  if (!active) return Wrap(active.error(), "release workflow list legacy recovery operations");
  for (const auto& operation : *active) {
    if (operation.OwnerID != owner || operation.WorkflowID != workflow_id) continue;
    TRY(interruptRecoveredOperation(ctx, "Operation interrupted for legacy effect reconciliation.", operation));
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
