// Settling the reconcile actions of a workflow whose unresolved effects are gone: an action
// a stored upload result proves is dropped; any other one is discarded together with the
// results that rested on the unknown effect, so the workflow needs a fresh attempt instead.
#include <algorithm>

#include "api/external_effects.h"
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/legacy_recovery.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kSettledReconcileKind = "reconcile_submission";

bool pendingAction(const api::RequiredAction& action) {
  return action.Status.str().empty() || action.Status.str() == "pending";
}

// Whether an unknown-outcome failure of the header stands for this action's effect.
bool failureOfAction(const api::WorkflowFailure& failure, const api::RequiredAction& action) {
  if (failure.Failure.Code != api::FailureUnknownSubmissionOutcome) return false;
  if (action.EffectKind == api::EffectKindTrackerSubmission) {
    return failure.TrackerID == action.TrackerID && failure.Failure.Operation == api::OperationKindUploadExecute;
  }
  if (action.EffectKind == api::EffectKindClientInjection || action.EffectKind == api::EffectKindImageHosting) {
    return failure.Resource == action.EffectScopeID;
  }
  return false;
}

void reopenCompletedHeader(api::ReleaseWorkflow& header) {
  if (header.Status == api::WorkflowStatusCompleted) header.Status = api::WorkflowStatusActive;
}

bool retainedSubmissionConfirmsAction(const State& state, const api::RequiredAction& action) {
  for (const auto& [id, result] : state.UploadResults) {
    for (const auto& tracker : result.Results) {
      if (!action.EffectID.empty() || !action.EffectOperationID.empty()) {
        if (tracker.SubmissionReceiptID != action.EffectID ||
            tracker.SubmissionOperationID != action.EffectOperationID) {
          continue;
        }
      }
      api::ReleaseWorkflowEffectRecord effect;
      effect.WorkflowID = state.Workflow.ID;
      effect.OperationID = tracker.SubmissionOperationID;
      effect.EffectID = tracker.SubmissionReceiptID;
      effect.Kind = action.EffectKind;
      effect.ScopeID = action.EffectScopeID;
      if (result.ConfirmsSubmission(effect)) return true;
    }
  }
  return false;
}

}  // namespace

void discardReconcileDependents(PrivateResourceStore& store, std::string_view owner_id, State& state,
                                const api::RequiredAction& action) {
  api::ReleaseWorkflow& header = state.Workflow;
  if (action.EffectKind == api::EffectKindImageHosting) {
    // The hosted images may or may not exist: everything built from them is redone.
    header.Media.reset();
    header.Descriptions.reset();
    header.DryRun.reset();
    header.UploadResult.reset();
    reopenCompletedHeader(header);
  } else if (action.EffectKind == api::EffectKindClientInjection && action.EffectScopeID.size() > 6 &&
             action.EffectScopeID.starts_with("upload:") && header.UploadResult) {
    auto stored = state.UploadResults.find(header.UploadResult->ID);
    if (stored == state.UploadResults.end() || stored->second.Revision != header.UploadResult->Revision) {
      header.DryRun.reset();
      header.UploadResult.reset();
      reopenCompletedHeader(header);
    }
  } else {
    if (header.DryRun) store.Delete(owner_id, header.ID, "upload-plan:" + header.DryRun->ID.str());
    header.DryRun.reset();
    header.UploadResult.reset();
    reopenCompletedHeader(header);
  }
}

bool reconcileActionFailure(const api::WorkflowFailure& failure, const api::RequiredAction& action) {
  return failureOfAction(failure, action);
}

void removeReconcileAction(api::ReleaseWorkflow& header, const api::RequiredAction& action) {
  std::erase_if(header.Failures, [&](const api::WorkflowFailure& f) { return failureOfAction(f, action); });
  std::erase_if(header.RequiredActions, [&](const api::RequiredAction& a) { return a.ID == action.ID; });
}

bool hasPendingRequiredAction(const std::vector<api::RequiredAction>& actions) {
  return std::any_of(actions.begin(), actions.end(), pendingAction);
}

Result<bool> Module::settleRecoveryActions(Context& ctx, std::string_view owner_id,
                                           const api::WorkflowID& workflow_id) {
  auto listed = durability_->ListLegacyRecoveryWorkflowIDs(ctx, owner_id);
  if (!listed) return Wrap(listed.error(), "release workflow inspect recovery effects");
  if (std::find(listed->begin(), listed->end(), workflow_id) != listed->end()) {
    logger_->Debugf("releaseworkflow: startup recovery decision=retain_actions reason=unresolved_effect workflow={}",
                    workflow_id.str());
    return false;
  }
  auto loaded = repository_->Load(ctx, owner_id, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow load completed recovery");
  State& state = *loaded;
  api::ReleaseWorkflow& header = state.Workflow;
  const api::WorkflowRevision revision = header.Revision;
  const Time now = Now();
  int count = 0;

  const std::vector<api::RequiredAction> actions = header.RequiredActions;
  for (const auto& action : actions) {
    if (action.Kind.str() != kSettledReconcileKind || action.Status.str() != "pending") continue;
    const bool confirmed =
        action.EffectKind == api::EffectKindTrackerSubmission && retainedSubmissionConfirmsAction(state, action);
    if (!confirmed) discardReconcileDependents(*private_, owner_id, state, action);
    removeReconcileAction(header, action);
    ++count;
  }
  if (count == 0) return true;

  if (auto checked = invalidateUnavailablePrivateAuthority(owner_id, header, now); !checked) {
    return Wrap(checked.error(), "release workflow settle private authority");
  }
  header.Revision = revision + 1;
  header.UpdatedAt = now;
  for (auto& action : header.RequiredActions) action.WorkflowRevision = header.Revision;
  if (header.Status == api::WorkflowStatusBlocked && !hasPendingRequiredAction(header.RequiredActions)) {
    header.Status = header.UploadResult ? api::WorkflowStatusCompleted : api::WorkflowStatusActive;
  }
  state.ProcessEpoch = coordinator_->ProcessEpoch();
  if (auto valid = header.Validate(); !valid) return Wrap(valid.error(), "release workflow validate completed recovery");
  if (auto saved = repository_->Save(ctx, owner_id, revision, state); !saved) {
    return Wrap(saved.error(), "release workflow save completed recovery");
  }
  logger_->Debugf("releaseworkflow: startup recovery decision=discard_actions workflow={} count={}", workflow_id.str(),
                  count);
  return true;
}

}  // namespace strev::releaseworkflow
