// Input readiness: before a release is prepared, which outside metadata, categories, track
// languages and track origins the selected trackers need, and which are still missing. Both
// entry points are pure functions of the registry, the selection and the subject.
#pragma once

#include <vector>

#include "api/named_types.h"
#include "api/readiness.h"
#include "api/upload_subject.h"
#include "base/result.h"

namespace strev::trackers {

class Registry;

// The metadata requirements of the selected trackers merged into one "tracker-metadata-v2"
// set. A selected tracker that is not registered fails with
// "trackers: selected tracker "<ID>" is not registered".
Result<api::MetadataRequirementSet> CollectMetadataRequirements(const Registry* registry,
                                                                const std::vector<api::TrackerID>& selected);

// One outcome per field to review, merged across trackers and sorted by key, with the
// trackers' input and answer schemas and the fingerprint of what was required.
Result<api::InputReadinessEvaluation> EvaluateInputReadiness(const Registry* registry,
                                                             const std::vector<api::TrackerID>& selected,
                                                             const api::UploadSubject& subject);

}  // namespace strev::trackers
