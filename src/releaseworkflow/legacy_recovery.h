// The rules a legacy recovery shares with the answer to its reconcile actions.
#pragma once

#include <string_view>
#include <vector>

#include "api/operation.h"
#include "api/workflow.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// Some action is pending (or has no status).
bool hasPendingRequiredAction(const std::vector<api::RequiredAction>& actions);
// An unconfirmed effect: drops what was built on it (a tracker submission's dry run, with
// its retained upload plan, and upload result; hosted images and everything after them) so
// that the workflow makes a fresh attempt.
void discardReconcileDependents(PrivateResourceStore& store, std::string_view owner_id, State& state,
                                const api::RequiredAction& action);
// The failure is an unknown-outcome failure that stands for the effect of this reconcile action.
bool reconcileActionFailure(const api::WorkflowFailure& failure, const api::RequiredAction& action);
// Removes the action and the unknown-outcome failures that stand for its effect.
void removeReconcileAction(api::ReleaseWorkflow& header, const api::RequiredAction& action);

}  // namespace strev::releaseworkflow
