// The public catalogue entry of each registered tracker: its identity, a summary of what it
// offers and a fingerprint of every policy value it declares, so that a change in any of them
// changes every snapshot computed over the catalogue.
#pragma once

#include "api/named_types.h"
#include "api/snapshots.h"
#include "base/result.h"
#include "trackers/registry.h"

namespace strev::trackers {

// The capability flags of one descriptor.
api::TrackerCapabilityDescriptor catalogCapabilities(const Descriptor& d);

// The fingerprint of the descriptor's declared policy values; functions never take part.
// Fails with "tracker policy fingerprint: <cause>" when a record cannot be encoded.
Result<api::WorkflowFingerprint> descriptorPolicyFingerprint(const Descriptor& d);

// Every registered tracker's entry in name order; an absent registry gives none. Fails with
// "trackers: catalog descriptor <NAME>: <cause>" and no list.
Result<std::vector<api::TrackerCatalogDescriptor>> CatalogDescriptors(const Registry* registry);

}  // namespace strev::trackers
