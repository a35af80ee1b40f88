// The continuation's re-preparation when the selected trackers now require metadata that the
// prepared release was not prepared for and does not already carry.
#include "api/readiness.h"
#include "metadata/metautil/requirements.h"
#include "releaseworkflow/catalog_refresh.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

// The same version and the same requirements in the same order; whether programme tracks are
// inspected does not change what the preparation fetched.
bool sameSelectionDemand(const api::MetadataRequirementSet& a, const api::MetadataRequirementSet& b) {
  static const std::vector<api::MetadataRequirement> kNone;
  const auto& ra = a.Requirements ? *a.Requirements : kNone;
  const auto& rb = b.Requirements ? *b.Requirements : kNone;
  if (a.Version != b.Version || ra.size() != rb.size()) return false;
  for (size_t i = 0; i < ra.size(); ++i) {
    if (ra[i].Scope != rb[i].Scope || ra[i].Disposition != rb[i].Disposition || ra[i].AnyOf != rb[i].AnyOf) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<std::optional<PrepareReleaseCommand>> planSelectionDemandRefresh(Module& module, Context& ctx,
                                                                        const State& state,
                                                                        const api::ContinueReleaseWorkflowRequest& request,
                                                                        const api::ReleaseWorkflowCurrent& view) {
  if (!view.Release || workflowGoalRank(request.Goal) <= 1 || !module.inputReadiness()) return std::nullopt;
  std::vector<api::TrackerID> trackers = request.Intent.TrackerIDs;
  if (trackers.empty() && view.Selection) trackers = view.Selection->TrackerIDs;
  api::MetadataRequirementSet demand;
  if (!trackers.empty()) {
    auto collected = module.inputReadiness()->Requirements(ctx, normalizeContinuationTrackerIDs(trackers));
    if (!collected) return Wrap(collected.error(), "release workflow collect selected input requirements");
    demand = std::move(*collected);
  }
  auto normalized = demand.Normalize();
  if (!normalized) return Wrap(normalized.error(), "release workflow normalize selected input requirements");
  if (sameSelectionDemand(*normalized, state.PreparationDemand)) return std::nullopt;
  if (view.FactInstructions && metautil::PreparedRequirementsSatisfied(*normalized, view.Release->Release,
                                                                        view.FactInstructions->Instructions)) {
    return std::nullopt;
  }
  const std::optional<api::PrepareInput>& input =
      request.Intent.Preparation ? request.Intent.Preparation : state.PreparationInput;
  if (!input) return std::nullopt;
  PrepareReleaseCommand command;
  command.WorkflowID = view.Workflow.ID;
  command.ExpectedRevision = view.Workflow.Revision;
  command.Input = *input;
  command.Input.ExternalFreshness = {};
  if (!trackers.empty()) command.TrackerIDs = trackers;
  command.IdempotencyKey =
      continuationIdempotencyKey(request.IdempotencyKey, kSelectionDemandRefreshLabel, view.Workflow.Revision);
  return command;
}

}  // namespace strev::releaseworkflow
