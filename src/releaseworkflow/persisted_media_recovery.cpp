#include "releaseworkflow/persisted_media_recovery.h"

#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner.h"

namespace strev::releaseworkflow {

bool persistedMediaRecoveryCandidate(const api::ReleaseWorkflowCurrent& view) {
  if (!view.Media || !view.Workflow.Media) return false;
  const api::MediaArtifactSet& media = *view.Media;
  if (media.Status != api::StageStatusBlocked || !media.ImageRequirementsPrepared) return false;
  std::optional<api::RequiredActionID> only;
  for (const auto& action : media.RequiredActions) {
    if (action.Status.str() != "pending") continue;
    if (action.Kind != api::RequiredActionProvideTrackerInput || !action.TrackerID.empty()) return false;
    if (only && *only != action.ID) return false;
    only = action.ID;
  }
  if (!only) return false;
  for (const auto& action : view.Continuation.RequiredActions) {
    if (action.Status.str() == "pending" && action.ID != *only) return false;
  }
  return true;
}

Result<std::optional<api::ReleaseWorkflowCurrent>> recoverPersistedMediaForContinuation(
    Module& module, Context& ctx, std::string_view owner, const Time& now,
    const api::ContinueReleaseWorkflowRequest& request, const api::ReleaseWorkflowCurrent& view,
    bool* planner_proposed) {
  if (planner_proposed) *planner_proposed = false;
  if (!persistedMediaRecoveryCandidate(view)) return std::nullopt;
  const PlannedCommand planned = planContinuationCommand(now, request, view);
  if (planner_proposed) *planner_proposed = planned.command.has_value();
  if (planned.command || planned.label != "capture-media") return std::nullopt;

  auto loaded = module.repository().Load(ctx, owner, view.Workflow.ID);
  if (!loaded) return Wrap(loaded.error(), "release workflow load persisted media recovery");
  const State& state = *loaded;
  if (state.Workflow.Revision != view.Workflow.Revision) return ErrRevisionConflict;
  if (!state.Workflow.Media) return std::nullopt;

  auto downstream = resolveDownstreamTrackerSet(state, {}, "media", now);
  if (!downstream) {
    if (downstream.error().Is(ErrInvalidTransition)) return std::nullopt;
    return downstream.error();
  }
  if (downstream->Projections().Projections.empty()) return std::nullopt;
  std::vector<api::TrackerReleaseProjection> all;
  if (state.Workflow.TrackerProjections) {
    if (auto set = state.Projections.find(state.Workflow.TrackerProjections->ID); set != state.Projections.end()) {
      all = set->second.Projections;
    }
  }
  api::MediaArtifactSet media = *view.Media;
  refreshMutatedMediaStatus(media, downstream->Projections().Projections, all);
  if (media.Status != api::StageStatusCompleted) return std::nullopt;

  RefreshPersistedMediaStatusCommand refresh;
  refresh.WorkflowID = view.Workflow.ID;
  refresh.ExpectedRevision = view.Workflow.Revision;
  refresh.Media = *state.Workflow.Media;
  refresh.IdempotencyKey =
      continuationIdempotencyKey(request.IdempotencyKey, kPersistedMediaRefreshLabel, view.Workflow.Revision);
  if (auto refreshed = module.execute(ctx, owner, refresh); !refreshed) {
    return Wrap(refreshed.error(), "release workflow refresh persisted media");
  }
  return TRY(module.Current(ctx, owner, view.Workflow.ID));
}

}  // namespace strev::releaseworkflow
