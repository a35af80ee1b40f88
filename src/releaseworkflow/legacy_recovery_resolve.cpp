// The user's answer to a reconcile action of an effect whose outcome is unknown.
#include <algorithm>

#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/legacy_recovery.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

Result<api::ReleaseWorkflowCurrent> resolveReconcileSubmission(StageCall& call, const ResolveActionCommand& command) {
  api::ReleaseWorkflow& header = call.state.Workflow;
  auto found = std::find_if(header.RequiredActions.begin(), header.RequiredActions.end(),
                            [&](const api::RequiredAction& a) { return a.ID == command.Answer.ActionID; });
  if (found == header.RequiredActions.end()) return InvalidTransition("required action is not pending");
  if (found->Kind.str() != "reconcile_submission") return UnavailableStage(Quote(ResolveActionCommand::kName));
  const api::RequiredAction action = *found;
  if (!(action.Status.str().empty() || action.Status.str() == "pending") ||
      command.Answer.WorkflowRevision != header.Revision) {
    return InvalidTransition("required action is not pending");
  }
  if (command.Answer.SelectedValues != std::vector<std::string>{"not_completed"}) {
    return InvalidTransition("reconcile action answer must be \"not_completed\"");
  }
  api::ReleaseWorkflowEffectResolution resolution;
  resolution.Kind = action.EffectKind;
  resolution.ScopeID = action.EffectScopeID;
  if (!action.EffectID.empty() || !action.EffectOperationID.empty()) {
    resolution.Expected.push_back({action.EffectID, action.EffectOperationID, false});
  }
  call.state.EffectResolution = std::move(resolution);
  discardReconcileDependents(call.module.privateStore(), call.owner, call.state, action);
  removeReconcileAction(header, action);
  for (auto& other : header.RequiredActions) other.WorkflowRevision = call.revision;
  if (header.Status == api::WorkflowStatusBlocked && !hasPendingRequiredAction(header.RequiredActions)) {
    header.Status = header.UploadResult ? api::WorkflowStatusCompleted : api::WorkflowStatusActive;
  }
  return api::ReleaseWorkflowCurrent{};
}

}  // namespace strev::releaseworkflow
