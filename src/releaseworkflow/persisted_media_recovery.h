// The continuation's release of a media set that stays blocked on a workflow-wide tracker
// input once the current tracker set no longer needs it: the set's status is judged again
// against today's downstream trackers and, when it has become "completed", the refreshed set is
// published through "refresh_persisted_media_status" instead of leaving the workflow stuck.
#pragma once

#include <optional>
#include <string_view>

#include "api/continuation.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::releaseworkflow {

class Module;

inline constexpr std::string_view kPersistedMediaRefreshLabel = "refresh-persisted-media";

// The view has a current media set that is "blocked" with prepared image requirements, every
// pending action of the set is one workflow-wide "provide_tracker_input" (no tracker, a single
// id), and every pending action of the continuation is that same action.
bool persistedMediaRecoveryCandidate(const api::ReleaseWorkflowCurrent& view);

// One continuation step: nullopt when the step is not this one's (the caller plans as usual);
// else the view after the refresh, or the error that ends the step. A downstream tracker set
// that cannot be resolved exactly (an invalid transition) is not an error here. When given,
// `planner_proposed` tells whether the planner asked of a candidate proposed a command.
Result<std::optional<api::ReleaseWorkflowCurrent>> recoverPersistedMediaForContinuation(
    Module& module, Context& ctx, std::string_view owner, const Time& now,
    const api::ContinueReleaseWorkflowRequest& request, const api::ReleaseWorkflowCurrent& view,
    bool* planner_proposed = nullptr);

}  // namespace strev::releaseworkflow
