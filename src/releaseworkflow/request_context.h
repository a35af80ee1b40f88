// Values the engine carries in a request context: the tracker decision mode a front end
// chose, and the markers and values that the engine's own workers put on the contexts of the
// commands they run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/named_types.h"
#include "base/context.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The web UI's routes set "webui_controls"; the public API's continuation route and the
// command line set "post_dupe_gate".
Context WithTrackerDecisionMode(const Context& ctx, TrackerDecisionMode mode);
// The context's mode normalised, else the fallback normalised.
TrackerDecisionMode trackerDecisionModeFromContext(const Context& ctx, const TrackerDecisionMode& fallback);

// Put on every worker context of a durable operation: commands run inside it borrow no
// runtime generation of their own.
Context WithOperationLifetimeMarker(const Context& ctx);
bool HasOperationLifetimeMarker(const Context& ctx);

// The durable operation whose worker runs the command: it alone may change its workflow
// while the operation is active.
Context WithExecutingOperation(const Context& ctx, const api::WorkflowOperationID& operation_id);
std::optional<api::WorkflowOperationID> ExecutingOperationFromContext(const Context& ctx);

// Marks the context of an operation this process resumed after recovery: restart repair then
// only adopts the epoch, so the operation does not interrupt its own workflow.
Context WithRecoveredOperation(const Context& ctx);
bool IsRecoveredOperation(const Context& ctx);

// The run log level a command applied (a canonical level name); present means no further
// level is applied.
Context WithRunLogLevelValue(const Context& ctx, std::string level);
std::optional<std::string> RunLogLevelFromContext(const Context& ctx);

}  // namespace strev::releaseworkflow
