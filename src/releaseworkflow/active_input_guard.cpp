// Who may change a workflow right now: the owner's active input and the workflow's running
// durable operation.
//
// With an active-input repository configured, a command may change a workflow only while it
// is this owner's active input, "active", held by this process's coordinator under a live
// lease; the context then carries the input's authority, which the store checks again in
// the write transaction. A legacy workflow that the active input is "recovering" accepts only
// the answer to its recovery action. Without a repository every command may proceed and the
// context is unchanged.
#include "api/active_input.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

Result<Module::MutationContext> Module::mutationContext(Context& ctx, std::string_view owner_id,
                                                        const api::WorkflowID& workflow_id, const Mutation& command) {
  if (!active_inputs_) return MutationContext{ctx, false};
  const std::string& epoch = coordinator_->ProcessEpoch();
  const Time now = Now();

  auto legacy = active_inputs_->LoadActiveInput(ctx);
  if (!legacy) return Wrap(legacy.error(), "release workflow read legacy mutation input");
  if (IsLegacyRecoverySlot(*legacy) && legacy->OwnerID == owner_id && legacy->WorkflowID == workflow_id) {
    if (!std::holds_alternative<ResolveActionCommand>(command)) return api::ErrActiveInputBusy;
    if (legacy->CoordinatorID != epoch || !legacy->LeaseExpiresAt.After(now)) return api::ErrActiveInputLeaseLost;
    const api::ActiveInputAuthority slot{legacy->CoordinatorID, legacy->Fence};
    if (auto carried = api::ActiveInputAuthorityFromContext(ctx); carried && *carried != slot) {
      return api::ErrActiveInputLeaseLost;
    }
    return MutationContext{api::WithActiveInputAuthority(ctx, slot), true};
  }

  auto fenced = activeMutationContext(ctx, owner_id, workflow_id);
  if (!fenced) return fenced.error();
  return MutationContext{std::move(*fenced), false};
}

Result<void> Module::requireOperationOwnership(Context& ctx, std::string_view owner_id,
                                               const api::WorkflowID& workflow_id) {
  auto active = operations_->ListActiveOperations(ctx);
  if (!active) return Wrap(active.error(), "release workflow list active operations");
  for (const auto& operation : *active) {
    if (operation.OwnerID != owner_id || operation.WorkflowID != workflow_id) continue;
    auto executing = ExecutingOperationFromContext(ctx);
    if (executing && *executing == operation.OperationID) return Ok();
    return ErrOperationConflict;
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
