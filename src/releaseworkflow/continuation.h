// The continuation view of a workflow: where it stands and what can happen next, recomputed
// from its current view (and its State, where given) whenever it is asked for. One lane per
// projected tracker, advanced stage by stage; the lanes reduced to the workflow's lifecycle and
// disposition; the ten goals with the reason each cannot be asked for now; the events of the
// latest operation.
//
// Pure functions: no storage, no locks, no failures.
#pragma once

#include <utility>
#include <vector>

#include "api/workflow.h"
#include "base/time.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// `state` may be null; `now` zero switches the freshness test of "media_ready" off.
api::WorkflowContinuation projectWorkflowContinuationForState(const State* state, const Time& now,
                                                              const api::ReleaseWorkflowCurrent& current);
std::vector<api::TrackerLaneOutcome> projectTrackerLaneOutcomes(const api::ReleaseWorkflowCurrent& current);
std::pair<api::OperationLifecycle, api::WorkflowDisposition> reduceWorkflowOutcome(
    const std::vector<api::TrackerLaneOutcome>& lanes, const api::ReleaseWorkflowCurrent& current);
std::vector<api::GoalAvailability> projectAvailableGoals(const Time& now, const api::ReleaseWorkflowCurrent& current);
bool workflowRequiresDescriptions(const api::ReleaseWorkflowCurrent& current);
bool descriptionsHaveViableTracker(const std::optional<api::DescriptionSet>& descriptions);

}  // namespace strev::releaseworkflow
