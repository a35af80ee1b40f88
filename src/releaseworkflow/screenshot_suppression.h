// Which trackers' descriptions leave out the screenshot references imported with the release:
// those for which the workflow's own screenshots take their place. Tracker ids in the sets are
// trimmed and upper-cased.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/patch.h"
#include "api/named_types.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

using ScreenshotSuppression = std::set<std::string>;

// Every given tracker when the workflow's media set is stale, belongs to another release
// snapshot or holds a hand-made selection; otherwise (and without a media set) the trackers
// whose instructions set a screenshot count that is not the default. None when no tracker
// is suppressed.
std::optional<ScreenshotSuppression> screenshotReferenceSuppression(
    const State& state, const std::vector<api::TrackerID>& trackers,
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions);

// screenshotReferenceSuppression for the trackers of the current projection set and its
// instructions while the set, its release and its instruction snapshot are current; every
// tracker of the set (possibly none) when they are not; none without a projection set.
std::optional<ScreenshotSuppression> currentScreenshotReferenceSuppression(const State& state);

}  // namespace strev::releaseworkflow
