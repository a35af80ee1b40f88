// Projections are built against a snapshot of the tracker catalogue; when the catalogue has
// changed since, they are rebuilt before the workflow goes further. Also the continuation
// towards "trackers_projected", the re-preparation for changed tracker requirements, and the
// hydration of the retained prepared release before a planned command that works on it.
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
struct State;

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

inline constexpr std::string_view kSelectionDemandRefreshLabel = "refresh-selection-demands";
// A preparation again when the metadata the selected trackers require (the intent's trackers,
// else the current selection's) differs from what the release was prepared for and the
// prepared release does not already carry it; none below goal "input_ready", without a release,
// an input-readiness evaluator or a preparation input. The input never carries a freshness.
Result<std::optional<PrepareReleaseCommand>> planSelectionDemandRefresh(Module& module, Context& ctx,
                                                                        const State& state,
                                                                        const api::ContinueReleaseWorkflowRequest& request,
                                                                        const api::ReleaseWorkflowCurrent& view);

}  // namespace strev::releaseworkflow
