// "invalidate_trackers": takes chosen trackers out of the current tracker projections, marks
// what is left of the tracker stages stale, drops everything downstream of them and blocks
// the workflow on a fresh "provide_tracker_input" action, so that the user revisits the
// tracker input before the workflow goes on.
//
// Invalidation is refused once an upload result is registered or an external effect awaits
// reconciliation: dropping the result would also drop the registered-artifact authority and
// the only record of what the trackers accepted. Tracker ids that match no projection are
// refused too, so a misspelt id never blocks the workflow for nothing.
#pragma once

#include <vector>

#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

Result<api::ReleaseWorkflowCurrent> invalidateTrackers(StageCall& call, const InvalidateTrackersCommand& command);

// Drops the results of `trackers` (normalised ids) from the workflow's preflight assessment:
// none left clears the reference; else a new stale snapshot at `call.revision` bound to
// `projections` that expired when it was made.
Result<void> filterPreflight(StageCall& call, const std::vector<std::string>& trackers,
                             const api::TrackerReleaseProjectionSetRef& projections);
// The same for the duplicate assessment, bound also to `preflight` (none when it was cleared).
Result<void> filterDupes(StageCall& call, const std::vector<std::string>& trackers,
                         const api::TrackerReleaseProjectionSetRef& projections,
                         const std::optional<api::TrackerPreflightAssessmentRef>& preflight);

}  // namespace strev::releaseworkflow
