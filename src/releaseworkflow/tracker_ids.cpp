#include "releaseworkflow/tracker_ids.h"

#include <algorithm>

#include "api/fingerprint.h"

namespace strev::releaseworkflow {

std::vector<api::TrackerID> NormalizeTrackerIDList(const std::vector<api::TrackerID>& ids) {
  std::vector<api::TrackerID> out;
  for (const auto& id : ids) {
    api::TrackerID normalized = api::normalizeTrackerID(id.str());
    if (!normalized.empty()) out.push_back(std::move(normalized));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace strev::releaseworkflow
