// Tracker ids entering the engine are trimmed and upper-cased; lists of them are freed of
// empty and repeated ids and sorted ascending.
#pragma once

#include <vector>

#include "api/named_types.h"

namespace strev::releaseworkflow {

std::vector<api::TrackerID> NormalizeTrackerIDList(const std::vector<api::TrackerID>& ids);

}  // namespace strev::releaseworkflow
