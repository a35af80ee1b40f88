#include "releaseworkflow/required_actions.h"

#include <algorithm>

#include "api/external_effects.h"
#include "base/strings.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/projection_actions.h"
#include "releaseworkflow/reconciliation.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kStaleRequiredAction = "required action is stale or unknown";
constexpr std::string_view kReconcileNotCompleted = "not_completed";

bool openAfterAnswer(const api::RequiredAction& action) {
  return action.Status.empty() || action.Status == api::RequiredActionStatusPending;
}

std::optional<api::DupeAssessment> answeredDupeAssessment(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  std::optional<api::DupeAssessmentID> id;
  if (header.Dupes) {
    id = header.Dupes->ID;
  } else if (state.PendingDuplicateReuse) {
    id = state.PendingDuplicateReuse->Assessment.ID;
  }
  if (!id) return std::nullopt;
  auto found = state.Dupes.find(*id);
  if (found == state.Dupes.end()) return std::nullopt;
  return found->second;
}

bool strictForAction(const std::optional<api::DupeAssessment>& assessment, const api::RequiredAction& action) {
  return strictDuplicateForTracker(assessment ? &*assessment : nullptr, action.TrackerID);
}

bool unknownOutcomeOfEffect(const api::WorkflowFailure& failure, const api::RequiredAction& action) {
  if (failure.Failure.Code != api::FailureUnknownSubmissionOutcome) return false;
  if (action.EffectKind == api::EffectKindClientInjection) return failure.Resource == action.EffectScopeID;
  return failure.TrackerID == action.TrackerID && failure.Failure.Operation == api::OperationKindUploadExecute;
}

// Steps of a "reconcile_submission" answer up to the removal of the action; returns the new
// upload result of a client-injection reconciliation, or a finished view for image hosting.
struct ReconciledAnswer {
  std::optional<api::UploadResult> upload;
  std::optional<api::ReleaseWorkflowCurrent> finished;
};

Result<ReconciledAnswer> reconcileAnswer(StageCall& call, const api::RequiredAction& action,
                                         const api::RequiredActionAnswer& answer) {
  if (answer.SelectedValues != std::vector<std::string>{std::string(kReconcileNotCompleted)} || answer.TextValue ||
      answer.Confirmed) {
    return InvalidTransition("reconciliation requires exact confirmation that the external effect did not complete");
  }
  if (action.EffectKind.empty() || TrimSpace(action.EffectScopeID).empty()) {
    return InvalidTransition("reconciliation effect identity is unavailable");
  }
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  api::ReleaseWorkflowEffectResolution resolution;
  resolution.Kind = action.EffectKind;
  resolution.ScopeID = action.EffectScopeID;
  if (!action.EffectID.empty() || !action.EffectOperationID.empty()) {
    resolution.Expected.push_back({action.EffectID, action.EffectOperationID, false});
  }
  state.EffectResolution = std::move(resolution);

  if (action.EffectKind == api::EffectKindImageHosting) {
    api::ReleaseWorkflowCurrent view = TRY(resolveImageHostingAction(call, action));
    if (auto checked = call.module.invalidateUnavailablePrivateAuthority(call.owner, header, call.now); !checked) {
      return Wrap(checked.error(), "release workflow reconcile image-host private authority");
    }
    if (!header.Media) view.Media.reset();
    return ReconciledAnswer{std::nullopt, std::move(view)};
  }
  ReconciledAnswer out;
  if (action.EffectKind == api::EffectKindClientInjection && action.EffectScopeID.size() >= 7 &&
      action.EffectScopeID.starts_with("upload:") && header.UploadResult) {
    out.upload = TRY(reconcileClientInjectionResult(call, action));
  } else {
    header.DryRun.reset();
    header.UploadResult.reset();
    if (header.Status == api::WorkflowStatusCompleted) header.Status = api::WorkflowStatusActive;
  }
  std::erase_if(header.Failures, [&](const api::WorkflowFailure& f) { return unknownOutcomeOfEffect(f, action); });
  return out;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> resolveAction(StageCall& call, const ResolveActionCommand& command) {
  const api::RequiredActionAnswer& answer = command.Answer;
  if (answer.WorkflowRevision != command.ExpectedRevision) return ErrRevisionConflict;
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;

  std::optional<api::TrackerReleaseProjectionSet> projections;
  if (header.TrackerProjections) {
    if (auto found = state.Projections.find(header.TrackerProjections->ID); found != state.Projections.end()) {
      projections = found->second;
    }
  }
  const std::optional<api::DupeAssessment> assessment = answeredDupeAssessment(state);

  if (auto action = releaseNameConfirmationAction(projections, answer.ActionID)) {
    if (strictForAction(assessment, *action)) return InvalidTransition(kStaleRequiredAction);
    return reviewTrackerReleaseName(call, *action, answer);
  }
  if (projections) {
    for (const auto& action : projections->RequiredActions) {
      if (action.ID == answer.ActionID && action.Kind == api::RequiredActionAuthorizeRules &&
          action.ReleaseRule == "modified_release" && action.TrackerID.empty()) {
        return authorizeModifiedRelease(call, *projections, action, answer);
      }
    }
  }
  if (auto found = projectionRuleAuthorizationAction(projections, answer.ActionID)) {
    if (strictForAction(assessment, found->Action)) return InvalidTransition(kStaleRequiredAction);
    return authorizeTrackerRules(call, found->Projection, found->Action, answer);
  }

  // A workflow-level action: a staged duplicate reuse does not survive its answer.
  state.PendingDuplicateReuse.reset();
  auto position = std::find_if(header.RequiredActions.begin(), header.RequiredActions.end(), [&](const auto& a) {
    return a.ID == answer.ActionID && a.Status == api::RequiredActionStatusPending;
  });
  if (position == header.RequiredActions.end()) return InvalidTransition(kStaleRequiredAction);
  const size_t index = static_cast<size_t>(position - header.RequiredActions.begin());
  const api::RequiredAction action = *position;

  std::optional<api::UploadResult> upload;
  if (action.Kind == api::RequiredActionReprepare) {
    return InvalidTransition("reprepare action must be completed by preparing the release");
  } else if (action.Kind == api::RequiredActionResolveTrackerPreparation) {
    return call.module.stages().resolveTrackerPreparation(call, ResolveTrackerPreparationCommand{command});
  } else if (action.Kind == api::RequiredActionAuthorizeRules) {
    if (!(answer.Confirmed && *answer.Confirmed) || answer.TextValue || !answer.SelectedValues.empty()) {
      return InvalidTransition("rule authorization requires explicit confirmation");
    }
  } else if (action.Kind == api::RequiredActionReconcileSubmission) {
    ReconciledAnswer reconciled = TRY(reconcileAnswer(call, action, answer));
    if (reconciled.finished) return std::move(*reconciled.finished);
    upload = std::move(reconciled.upload);
  } else if (action.Kind != api::RequiredActionProvideTrackerInput) {
    return InvalidTransition(kStaleRequiredAction);
  }

  header.RequiredActions.erase(header.RequiredActions.begin() + static_cast<std::ptrdiff_t>(index));
  if (action.Kind == api::RequiredActionReconcileSubmission) {
    if (auto checked = call.module.invalidateUnavailablePrivateAuthority(call.owner, header, call.now); !checked) {
      return Wrap(checked.error(), "release workflow reconcile private authority");
    }
  }
  if (header.Status == api::WorkflowStatusBlocked &&
      std::none_of(header.RequiredActions.begin(), header.RequiredActions.end(), openAfterAnswer)) {
    header.Status = header.UploadResult ? api::WorkflowStatusCompleted : api::WorkflowStatusActive;
  }
  api::ReleaseWorkflowCurrent view;
  view.UploadResult = std::move(upload);
  return view;
}

}  // namespace strev::releaseworkflow
