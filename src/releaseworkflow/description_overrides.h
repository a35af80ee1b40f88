// The user's own text for one description group: saving it as the group's final source, or
// dropping it again. Either edits the override list of the instructions retained beside the
// current description set, rebuilds, takes only that group from the build and publishes a
// copy of the current set with the group (its trackers' results, failures and HDR evidence)
// replaced. The other groups keep their rendering.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/references.h"
#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// Saves `source` (also when empty) as the final override of the group `group_key` of the set
// `descriptions`, or with no source removes the group's override. Refusals wrap
// ErrInvalidTransition: no builder, a blank key, a set that is not the current one ("description
// revision is stale"), stale dependencies, a group the set does not have. The new set gets a
// new id even when the group renders the same text; the edited instructions are retained under
// it for a day.
Result<api::ReleaseWorkflowCurrent> mutateDescriptionOverride(StageCall& call, std::string_view group_key,
                                                              const api::DescriptionSetRef& descriptions,
                                                              const std::optional<std::string>& source);

Result<api::ReleaseWorkflowCurrent> saveDescriptionOverride(StageCall& call,
                                                            const SaveDescriptionOverrideCommand& command);
Result<api::ReleaseWorkflowCurrent> resetDescriptionOverride(StageCall& call,
                                                             const ResetDescriptionOverrideCommand& command);

}  // namespace strev::releaseworkflow
