// The built-in tracker catalogue: the one place that knows which trackers the system
// supports. It builds every tracker definition, registers each into a fresh registry and sets
// the default priority order. Every front end and the core take their registry from here.
#pragma once

#include <memory>
#include <vector>

#include "base/result.h"
#include "trackers/impl/profile.h"
#include "trackers/registry.h"

namespace strev::trackers::impl {

// A new, fully populated registry; nothing is shared between two calls. A registration
// failure is "trackers: " before its cause, and no registry.
Result<std::shared_ptr<Registry>> NewRegistry();
// The same for callers that cannot go on without it: a failure stops the program with
// "trackers: invalid built-in registry: <cause>".
std::shared_ptr<Registry> MustNewRegistry();

// The 67 definitions in registration order: the 40 UNIT3D sites, the 3 AZ-family sites, the
// 24 standalone trackers.
std::vector<std::shared_ptr<const Definition>> builtInDefinitions();

// The profiles, in registration order, per family.
std::vector<TrackerProfile> unit3DProfiles();
std::vector<TrackerProfile> azFamilyProfiles();
std::vector<TrackerProfile> standaloneProfiles();

// The default priority order, lower case.
const std::vector<std::string>& defaultPriorityOrder();

// LST's API-key expiry guidance, a new object on every call, and its message function.
std::shared_ptr<APIKeyGuidance> lstAPIKeyGuidance();
std::string lstAPIKeyGuidanceMessage(const APIKeyExpiry& expiry, Time now);

// SC's fixed banned-group list, a new copy on every call.
std::vector<std::string> scBannedGroups();

}  // namespace strev::trackers::impl
