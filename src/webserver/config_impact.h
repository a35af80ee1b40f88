// Which parts of existing release workflows a configuration change invalidates.
//
// The comparison is pure: both configurations are first reduced to their
// workflow-relevant part, so a setting that cannot change a workflow's outcome
// never causes an impact.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/application.h"
#include "config/config.h"
#include "json/codec.h"

namespace strev::webserver {

// One detail per impact kind whose settings differ, in the order provider,
// trackers, description, screenshot_selection, screenshot_capture,
// image_hosting, client_injection, presentation; then, when the trackers
// section differs, one more "trackers" detail naming the changed trackers (none
// named means every tracker). Identical configurations give an empty list.
std::vector<api::ConfigImpactDetail> configImpactDetails(const config::Config &previous, const config::Config &next);

// The trackers a change of the trackers section touches: none when the default
// tracker list or the preferred tracker changed (all are affected); otherwise
// the keys of the previous map whose entry is gone or differs, then the keys
// only the next map has.
std::vector<api::TrackerID> changedTrackerImpactIDs(const config::CSVList &previous_defaults,
                                                    const std::string &previous_preferred,
                                                    const std::map<std::string, config::TrackerConfig> &previous,
                                                    const config::CSVList &next_defaults,
                                                    const std::string &next_preferred,
                                                    const std::map<std::string, config::TrackerConfig> &next);

// Equal when both canonical JSON encodings succeed and are byte for byte the
// same.
template <class T>
bool configValueEqual(const T &a, const T &b) {
  auto left = json::Marshal(a);
  auto right = json::Marshal(b);
  return left.has_value() && right.has_value() && *left == *right;
}

}  // namespace strev::webserver
