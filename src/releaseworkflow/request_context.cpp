#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

struct operationLifetimeMarker {};
struct recoveredOperationMarker {};

const ContextKey<TrackerDecisionMode> trackerDecisionModeKey("releaseworkflow.trackerDecisionMode");
const ContextKey<operationLifetimeMarker> operationLifetimeKey("releaseworkflow.operationLifetime");
const ContextKey<api::WorkflowOperationID> executingOperationKey("releaseworkflow.executingOperation");
const ContextKey<recoveredOperationMarker> recoveredOperationKey("releaseworkflow.recoveredOperation");
const ContextKey<std::string> runLogLevelKey("releaseworkflow.runLogLevel");

}  // namespace

Context WithTrackerDecisionMode(const Context& ctx, TrackerDecisionMode mode) {
  return ctx.WithValue(trackerDecisionModeKey, std::make_shared<const TrackerDecisionMode>(std::move(mode)));
}

TrackerDecisionMode trackerDecisionModeFromContext(const Context& ctx, const TrackerDecisionMode& fallback) {
  if (auto mode = ctx.Value(trackerDecisionModeKey)) return NormalizeTrackerDecisionMode(*mode);
  return NormalizeTrackerDecisionMode(fallback);
}

Context WithOperationLifetimeMarker(const Context& ctx) {
  return ctx.WithValue(operationLifetimeKey, std::make_shared<const operationLifetimeMarker>());
}

bool HasOperationLifetimeMarker(const Context& ctx) { return ctx.Value(operationLifetimeKey) != nullptr; }

Context WithExecutingOperation(const Context& ctx, const api::WorkflowOperationID& operation_id) {
  return ctx.WithValue(executingOperationKey, std::make_shared<const api::WorkflowOperationID>(operation_id));
}

std::optional<api::WorkflowOperationID> ExecutingOperationFromContext(const Context& ctx) {
  if (auto id = ctx.Value(executingOperationKey)) return *id;
  return std::nullopt;
}

Context WithRecoveredOperation(const Context& ctx) {
  return ctx.WithValue(recoveredOperationKey, std::make_shared<const recoveredOperationMarker>());
}

bool IsRecoveredOperation(const Context& ctx) { return ctx.Value(recoveredOperationKey) != nullptr; }

Context WithRunLogLevelValue(const Context& ctx, std::string level) {
  return ctx.WithValue(runLogLevelKey, std::make_shared<const std::string>(std::move(level)));
}

std::optional<std::string> RunLogLevelFromContext(const Context& ctx) {
  if (auto level = ctx.Value(runLogLevelKey)) return *level;
  return std::nullopt;
}

}  // namespace strev::releaseworkflow
