// The reconcile actions of a legacy recovery: one pending "reconcile_submission" action per
// external effect whose outcome is unknown, answered by the user once they have checked
// whether the effect happened; an effect a stored upload result proves is completed instead.
#include <algorithm>

#include "api/external_effects.h"
#include "base/strings.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kLegacyReconcileKind = "reconcile_submission";
constexpr std::string_view kReconcilePrompt =
    "Verify whether the interrupted external effect completed before allowing a fresh attempt.";

// Which tracker an effect concerns, when its scope says so.
api::TrackerID reconcileTrackerID(const api::ReleaseWorkflowEffectRecord& effect) {
  if (effect.Kind == api::EffectKindTrackerSubmission) return api::TrackerID(ToUpper(TrimSpace(effect.ScopeID)));
  if (effect.Kind == api::EffectKindClientInjection && effect.ScopeID.size() > 6 &&
      effect.ScopeID.starts_with("upload:")) {
    return api::TrackerID(ToUpper(TrimSpace(std::string_view(effect.ScopeID).substr(7))));
  }
  return api::TrackerID();
}

bool actionForEffect(const api::RequiredAction& action, const api::ReleaseWorkflowEffectRecord& effect) {
  return action.Kind.str() == kLegacyReconcileKind && action.EffectKind == effect.Kind &&
         action.EffectScopeID == effect.ScopeID;
}

}  // namespace

Result<api::RequiredAction> Module::newReconcileAction(api::WorkflowRevision revision, const Time& now,
                                                       const api::TrackerID& tracker,
                                                       const api::WorkflowExternalEffectKind& kind,
                                                       std::string_view scope_id, std::string_view prompt) const {
  if (kind.str().empty() || TrimSpace(scope_id).empty()) {
    return Error::New("release workflow reconciliation effect identity is unavailable");
  }
  auto id = NewID("action");
  if (!id) return id.error();
  api::RequiredAction action;
  action.ID = api::RequiredActionID(*id);
  action.Kind = api::RequiredActionKind(std::string(kLegacyReconcileKind));
  action.Status = api::RequiredActionStatus("pending");
  action.WorkflowRevision = revision;
  action.TrackerID = tracker;
  action.EffectKind = kind;
  action.EffectScopeID = std::string(TrimSpace(scope_id));
  action.Prompt = std::string(prompt);
  action.Options.push_back({"not_completed", "Confirmed not completed; allow a fresh exact attempt", std::nullopt});
  action.CreatedAt = now;
  return action;
}

Result<void> Module::publishLegacyRecoveryActions(Context& ctx, const std::string& owner,
                                                  const api::WorkflowID& workflow_id,
                                                  std::vector<api::ReleaseWorkflowEffectRecord> effects) {
  if (effects.empty()) return Ok();
  auto loaded = repository_->Load(ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow load legacy recovery actions");
  State& state = *loaded;
  api::ReleaseWorkflow& header = state.Workflow;
  const api::WorkflowRevision revision = header.Revision;
  const Time now = Now();
  bool changed = false;

  for (auto& effect : effects) {
    const bool confirmed = std::any_of(state.UploadResults.begin(), state.UploadResults.end(),
                                       [&](const auto& entry) { return entry.second.ConfirmsSubmission(effect); });
    if (confirmed) {
      effect.UpdatedAt = now;
      effect.CompletedAt = now;
      if (auto completed = durability_->CompleteEffect(ctx, api::EffectStatusSucceeded, effect); !completed) {
        return Wrap(completed.error(), "release workflow retain accepted legacy effect");
      }
      std::erase_if(header.RequiredActions, [&](const api::RequiredAction& a) {
        if (!actionForEffect(a, effect)) return false;
        const bool unnamed = a.EffectID.empty() && a.EffectOperationID.empty();
        return unnamed || (a.EffectID == effect.EffectID && a.EffectOperationID == effect.OperationID);
      });
      changed = true;
      continue;
    }
    auto pending = std::find_if(header.RequiredActions.begin(), header.RequiredActions.end(),
                                [&](const api::RequiredAction& a) {
                                  return actionForEffect(a, effect) && a.Status.str() == "pending";
                                });
    if (pending == header.RequiredActions.end()) {
      auto action = newReconcileAction(revision + 1, now, reconcileTrackerID(effect), effect.Kind, effect.ScopeID,
                                       kReconcilePrompt);
      if (!action) return Wrap(action.error(), "release workflow create legacy recovery action");
      action->EffectID = effect.EffectID;
      action->EffectOperationID = effect.OperationID;
      header.RequiredActions.push_back(std::move(*action));
      changed = true;
    } else if (pending->EffectID != effect.EffectID || pending->EffectOperationID != effect.OperationID) {
      pending->EffectID = effect.EffectID;
      pending->EffectOperationID = effect.OperationID;
      changed = true;
    }
  }
  if (!changed && state.ProcessEpoch == coordinator_->ProcessEpoch()) return Ok();

  state.ProcessEpoch = coordinator_->ProcessEpoch();
  header.Revision = revision + 1;
  header.UpdatedAt = now;
  for (auto& action : header.RequiredActions) action.WorkflowRevision = header.Revision;
  const bool pending_left = std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), [](const auto& a) {
    return a.Status.str().empty() || a.Status.str() == "pending";
  });
  if (pending_left) {
    header.Status = api::WorkflowStatusBlocked;
  } else if (header.Status == api::WorkflowStatusBlocked) {
    header.Status = header.UploadResult ? api::WorkflowStatusCompleted : api::WorkflowStatusActive;
  }
  if (auto valid = header.Validate(); !valid) {
    return Wrap(valid.error(), "release workflow validate legacy recovery actions");
  }
  if (auto saved = repository_->Save(ctx, owner, revision, state); !saved) {
    return Wrap(saved.error(), "release workflow save legacy recovery actions");
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
