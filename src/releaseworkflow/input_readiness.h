// The input readiness stage: whether the prepared release carries the facts every tracker in
// scope needs before the trackers are projected.
#pragma once

#include <vector>

#include "api/prepared_release.h"
#include "api/readiness.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The version written into the requirements fingerprint of the evaluation made without
// tracker rules; a change of what that evaluation checks must change it.
inline constexpr std::string_view kGlobalInputReadinessVersion = "global-input-v2";

// The four facts every upload needs ("category", "type", "source", "resolution", in that
// order, all "strict"), judged against the prepared release, and a requirements fingerprint
// binding the evaluation to this version and tracker list. Nothing else is set.
api::InputReadinessEvaluation defaultInputReadinessEvaluation(const std::vector<api::TrackerID>& trackers,
                                                              const api::PreparedRelease& release);

// Remembers which release (and readiness) the user last reviewed before a stage drops them:
// when the workflow references a release and either a readiness or no review is held yet.
void retainInputReview(State& state);

}  // namespace strev::releaseworkflow
