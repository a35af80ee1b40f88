// Projections are built against a snapshot of the tracker catalogue; when the catalogue has
// changed since, they are rebuilt before the workflow goes further. Also the continuation
// towards "trackers_projected" and the hydration of the retained prepared release before a
// planned command that works on it.
#pragma once

#include <optional>

#include "api/continuation.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/command.h"

namespace strev::releaseworkflow {

class Module;

// The capability a tracker projection builder may offer: whether a catalogue snapshot is
// still the current catalogue. Without it no catalogue is ever stale.
class TrackerProjectionCatalogChecker {
 public:
  virtual ~TrackerProjectionCatalogChecker() = default;
  virtual Result<bool> CatalogCurrent(Context& ctx, const api::TrackerCatalogSnapshot& catalog) = 0;
};

Result<bool> projectionCatalogStale(Module& module, Context& ctx, const api::ReleaseWorkflowCurrent& view);
// For goals at or beyond "trackers_projected" over a stale catalogue: the command the planner
// gives for the view without its projections; else none.
Result<std::optional<Command>> planCatalogRefresh(Module& module, Context& ctx, const Time& now,
                                                  const api::ContinueReleaseWorkflowRequest& request,
                                                  const api::ReleaseWorkflowCurrent& view);
// One continuation step towards "trackers_projected".
Result<api::ReleaseWorkflowCurrent> continueTrackerProjection(Module& module, Context& ctx, std::string_view owner,
                                                              const api::ContinueReleaseWorkflowRequest& request,
                                                              api::ReleaseWorkflowCurrent view);
// Has the preparer establish the view's retained prepared release again from `input`, with the
// source verified when the workflow's active input was opened (api::ErrActiveInputChanged once it
// moved on).
Result<void> hydrateContinuationPreparedRelease(Module& module, Context& ctx, std::string_view owner,
                                                const api::ReleaseWorkflowCurrent& view,
                                                const api::PrepareInput& input,
                                                const api::MetadataRequirementSet& demand);

}  // namespace strev::releaseworkflow
