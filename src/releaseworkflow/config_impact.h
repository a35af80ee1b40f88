// ApplyConfigImpact: what an activated configuration change does to the workflow of the
// current active input.
//
// The persistence layer's activation hands it the stored state record once per recorded
// impact, in order, inside the activation's write transaction. It drops the stage results
// the new settings make wrong (for a tracker change only the affected trackers' lanes),
// advances the revision by one and the update time by one nanosecond, and returns the new
// record; an unchanged record (a finished upload, a "presentation" impact) is returned as it
// came. It is pure: no repository, clock or module is involved. On any error the returned
// record is empty and the caller aborts the whole activation.
#pragma once

#include <vector>

#include "api/application.h"
#include "api/operation.h"
#include "api/workflow_repository.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// Errors: the decoder's (unchanged), "release workflow: revision exhausted during config
// activation" (revision at or beyond 2^63 - 1), "release workflow: unknown config impact",
// "release workflow: config impact produced invalid workflow: ...", the encoder's.
Result<api::ReleaseWorkflowStateRecord> ApplyConfigImpact(const api::ConfigImpactDetail& impact,
                                                          const api::ReleaseWorkflowStateRecord& record);

// Drops the lanes of the given trackers: the projection set, preflight and duplicate
// assessment are rewritten without them under new ids and marked "stale"; everything
// downstream is cleared. Falls back to a full reset when no lane would remain.
void invalidateTrackerLanes(State& state, const std::vector<api::TrackerID>& tracker_ids);

// Copies without the entries of the given (normalised) trackers; entries without a tracker
// id always stay.
std::vector<api::RequiredAction> filterConfigImpactActions(const std::vector<api::RequiredAction>& actions,
                                                           const std::vector<api::TrackerID>& tracker_ids);
std::vector<api::WorkflowFailure> filterConfigImpactFailures(const std::vector<api::WorkflowFailure>& failures,
                                                             const std::vector<api::TrackerID>& tracker_ids);

// One nanosecond later, unless that is not later (the latest representable time).
Time nextConfigActivationTime(const Time& t);

}  // namespace strev::releaseworkflow
