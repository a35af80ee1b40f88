#include "releaseworkflow/catalog_refresh.h"

#include "api/prepared_release.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner.h"

namespace strev::releaseworkflow {

namespace {

Error projectionPrerequisiteMissing() {
  return api::NewOperationError(
      api::OperationFailure{api::FailureMissingPrerequisite, api::OperationKindDuplicateCheck, {}, {},
                            "Prepare the selected source before reviewing tracker questions.",
                            api::RecoveryCompletePrerequisite},
      ErrInvalidTransition);
}

Error continuationGenerationIncompatible() {
  return api::NewOperationError(
      api::OperationFailure{api::FailureIncompatibleGeneration, api::OperationKindPreparation, {}, {},
                            "The retained prepared release is incompatible. Prepare the input again before continuing.",
                            api::RecoveryReprepare},
      ErrInvalidTransition);
}

}  // namespace

Result<bool> projectionCatalogStale(Module& module, Context& ctx, const api::ReleaseWorkflowCurrent& view) {
  auto* checker = dynamic_cast<TrackerProjectionCatalogChecker*>(module.trackerProjector().get());
  if (checker == nullptr || !view.Projections || view.Workflow.Status == api::WorkflowStatusCompleted ||
      view.Workflow.UploadResult) {
    return false;
  }
  for (const auto& action : view.Workflow.RequiredActions) {
    if (action.Kind == api::RequiredActionReconcileSubmission && action.Status.str() == "pending") return false;
  }
  if (!view.Catalog) return true;
  auto current = checker->CatalogCurrent(ctx, *view.Catalog);
  if (!current) return Wrap(current.error(), "release workflow check projection catalog");
  return !*current;
}

Result<std::optional<Command>> planCatalogRefresh(Module& module, Context& ctx, const Time& now,
                                                  const api::ContinueReleaseWorkflowRequest& request,
                                                  const api::ReleaseWorkflowCurrent& view) {
  if (workflowGoalRank(request.Goal) < 3) return std::optional<Command>{};
  if (!TRY(projectionCatalogStale(module, ctx, view))) return std::optional<Command>{};
  api::ReleaseWorkflowCurrent without = view;
  without.Projections.reset();
  return planContinuationCommand(now, request, without).command;
}

Result<api::ReleaseWorkflowCurrent> continueTrackerProjection(Module& module, Context& ctx, std::string_view owner,
                                                              const api::ContinueReleaseWorkflowRequest& request,
                                                              api::ReleaseWorkflowCurrent view) {
  if (view.Release && view.Release->Release.Compatibility.ContractVersion != api::kPreparedReleaseContractVersion) {
    return continuationGenerationIncompatible();
  }
  if (!view.Release || !continuationPreparationSatisfied(view.Release, request.Intent.Preparation)) {
    return projectionPrerequisiteMissing();
  }
  if (view.FactInstructions) {
    auto current = module.preparer().CorrectionsCurrent(ctx, view.Release->Release.Source.SourcePath,
                                                        view.FactInstructions->CorrectionRevision);
    if (!current) return Wrap(current.error(), "release workflow check projection corrections");
    if (!*current) return projectionPrerequisiteMissing();
  }
  if (TRY(projectionCatalogStale(module, ctx, view))) view.Projections.reset();
  if (continuationGoalReached(request, view)) {
    api::UploadSubjectInput input;
    input.Release = {view.Release->Release.Source.SourcePath, view.Release->Release.Generation};
    if (auto subject = module.preparer().ResolveUploadSubject(ctx, input); !subject) {
      return Wrap(subject.error(), "release workflow resolve current projection generation");
    }
    return view;
  }
  PlannedCommand planned = planContinuationCommandWithReadiness(module.Now(), true, 0, request, view);
  if (!planned.command) return view;
  auto started = module.Start(ctx, owner, *planned.command);
  if (!started) return Wrap(started.error(), "release workflow continue tracker projection");
  return module.Current(ctx, owner, started->WorkflowID);
}

Result<void> hydrateContinuationPreparedRelease(Module& module, Context& ctx, std::string_view owner,
                                                const api::ReleaseWorkflowCurrent& view,
                                                const api::PrepareInput& source,
                                                const api::MetadataRequirementSet& demand) {
  if (!view.Release) return Ok();
  api::PrepareInput input = source;
  input.SourcePath = view.Release->Release.Source.SourcePath;
  input.MetadataRequirements = demand;
  input.ExternalFreshness = {};
  input.Force = false;
  input.RequirePrepared = true;
  input.Controls.BlurayDetails.reset();
  input.Controls.CaptureHDRMetadata = false;
  input.Controls.ConfirmBDMVRescan = false;
  input.Controls.ForceRecheck.reset();
  TRY(module.attachVerifiedInput(ctx, owner, view.Workflow.ID, input));
  auto prepared = module.preparer().Prepare(ctx, input);
  if (!prepared) return Wrap(prepared.error(), "release workflow hydrate continuation prepared release");
  if (prepared->Release.Generation != view.Release->Release.Generation ||
      !(prepared->Release.Compatibility == view.Release->Release.Compatibility)) {
    return InvalidTransition("persisted prepared generation changed");
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
