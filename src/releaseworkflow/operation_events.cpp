#include "releaseworkflow/operation_events.h"

#include <map>
#include <string>

#include "base/strings.h"

namespace strev::releaseworkflow {

namespace {

bool oneOf(const api::StageStatus& status, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (status.str() == word) return true;
  }
  return false;
}

std::string scopeKey(const api::WorkflowEvent& event) {
  std::string key = event.Scope.str();
  key.push_back('\0');
  key += event.ScopeID;
  return key;
}

bool contentEqual(api::WorkflowEvent a, api::WorkflowEvent b) {
  a.Sequence = b.Sequence = 0;
  a.Timestamp = b.Timestamp = Time();
  return a == b;
}

}  // namespace

bool isTerminalProgressStatus(const api::StageStatus& status) {
  return oneOf(status, {"stale", "failed", "skipped", "blocked", "partial", "canceled", "executed", "completed",
                        "interrupted", "unavailable"});
}

bool workflowOperationActive(const api::StageStatus& status) {
  return status == api::StageStatusQueued || status == api::StageStatusRunning;
}

bool stageSucceeded(const api::StageStatus& status) {
  return oneOf(status, {"ready", "skipped", "executed", "completed"});
}

int progressStatusRank(const api::StageStatus& status) {
  if (oneOf(status, {"queued", "pending", "ready", "stale", "unavailable"})) return 1;
  if (status == api::StageStatusRunning) return 2;
  if (oneOf(status, {"skipped", "executed", "completed"})) return 3;
  if (oneOf(status, {"failed", "blocked", "partial", "canceled", "interrupted"})) return 4;
  return 0;
}

api::OperationLifecycle operationLifecycle(const api::StageStatus& status) {
  if (status == api::StageStatusReady) return api::OperationLifecycleReady;
  if (oneOf(status, {"queued", "pending"})) return api::OperationLifecycleQueued;
  if (status == api::StageStatusRunning) return api::OperationLifecycleRunning;
  if (status == api::StageStatusBlocked) return api::OperationLifecycleWaiting;
  return api::OperationLifecycleTerminal;
}

api::WorkflowDisposition operationDisposition(const api::StageStatus& status) {
  if (oneOf(status, {"ready", "skipped", "executed", "completed"})) return api::WorkflowDispositionSucceeded;
  if (status == api::StageStatusBlocked) return api::WorkflowDispositionNeedsAction;
  if (status == api::StageStatusPartial) return api::WorkflowDispositionPartial;
  if (oneOf(status, {"stale", "failed", "interrupted", "unavailable"})) return api::WorkflowDispositionFailed;
  if (status == api::StageStatusCanceled) return api::WorkflowDispositionCanceled;
  return api::WorkflowDispositionNone;
}

api::WorkflowEventSeverity operationSeverity(const api::StageStatus& status, const api::WorkflowEventScope& scope,
                                             std::string_view phase, std::string_view message) {
  if (oneOf(status, {"ready", "skipped"})) return api::WorkflowEventSeverityInfo;
  if (oneOf(status, {"executed", "completed"})) {
    const bool loud = scope == api::WorkflowEventScopeWorkflow || EqualFold(TrimSpace(phase), "tracker_upload") ||
                      ToLower(message).find("bypass") != std::string::npos;
    return loud ? api::WorkflowEventSeverityInfo : api::WorkflowEventSeverityDebug;
  }
  if (oneOf(status, {"blocked", "partial", "canceled"})) return api::WorkflowEventSeverityWarn;
  if (oneOf(status, {"stale", "failed", "interrupted", "unavailable"})) {
    return scope == api::WorkflowEventScopeHost ? api::WorkflowEventSeverityWarn : api::WorkflowEventSeverityError;
  }
  return api::WorkflowEventSeverityDebug;
}

api::WorkflowEventScope eventScope(std::string_view item_kind) {
  const std::string kind = ToLower(TrimSpace(item_kind));
  if (kind == "media") return api::WorkflowEventScopeArtifact;
  if (kind == "client") return api::WorkflowEventScopeClient;
  if (kind == "tracker" || kind == "upload" || kind == "description_group") return api::WorkflowEventScopeTracker;
  if (kind == "image_host") return api::WorkflowEventScopeHost;
  return api::WorkflowEventScopeWorkflow;
}

std::vector<api::WorkflowEvent> projectOperationEvents(const api::WorkflowOperationStatus& status) {
  std::vector<api::WorkflowEvent> events;
  events.reserve(status.Items.size() + 1);
  api::WorkflowEvent op;
  op.Sequence = status.Sequence * 1000;
  op.WorkflowID = status.WorkflowID;
  op.OperationID = status.ID;
  op.Command = status.Command;
  op.Phase = status.Phase;
  op.Scope = api::WorkflowEventScopeWorkflow;
  op.ScopeID = status.WorkflowID.str();
  op.Lifecycle = operationLifecycle(status.Status);
  op.State = status.Status;
  op.Disposition = operationDisposition(status.Status);
  op.Severity = operationSeverity(status.Status, op.Scope, status.Phase, status.Message);
  op.Completed = status.Completed;
  op.Total = status.Total;
  op.Message = status.Message;
  if (!status.Failures.empty()) {
    op.FailureCode = status.Failures.front().Failure.Code;
    op.Recovery = status.Failures.front().Failure.Recovery;
  }
  op.Timestamp = status.UpdatedAt;
  events.push_back(std::move(op));

  for (size_t j = 0; j < status.Items.size(); ++j) {
    const api::WorkflowOperationItem& item = status.Items[j];
    api::WorkflowEvent e;
    e.Sequence = status.Sequence * 1000 + j + 1;
    e.WorkflowID = status.WorkflowID;
    e.OperationID = status.ID;
    e.Command = status.Command;
    e.Phase = item.Phase;
    e.Scope = eventScope(item.Kind);
    e.ScopeID = item.ID;
    e.Lifecycle = operationLifecycle(item.Status);
    e.State = item.Status;
    e.Disposition = operationDisposition(item.Status);
    e.Severity = operationSeverity(item.Status, e.Scope, item.Phase, item.Message);
    e.Completed = item.Completed;
    e.Total = item.Total;
    e.Message = item.Message;
    bool matched = false;
    for (const api::WorkflowFailure& failure : status.Failures) {
      if (failure.TrackerID.empty() || failure.TrackerID.str() == item.ID) {
        e.FailureCode = failure.Failure.Code;
        e.Recovery = failure.Failure.Recovery;
        matched = true;
        break;
      }
    }
    if (!matched && e.Scope == api::WorkflowEventScopeHost && item.Status == api::StageStatusFailed) {
      e.FailureCode = api::FailureImageHostUnavailable;
      e.Recovery = api::RecoveryRetry;
    }
    e.Timestamp = status.UpdatedAt;
    events.push_back(std::move(e));
  }
  return events;
}

std::vector<api::WorkflowEvent> projectOperationEventChanges(const api::WorkflowOperationStatus& previous,
                                                             const api::WorkflowOperationStatus& current) {
  std::map<std::string, api::WorkflowEvent> before;
  for (api::WorkflowEvent& event : projectOperationEvents(previous)) before[scopeKey(event)] = std::move(event);
  std::vector<api::WorkflowEvent> changed;
  for (api::WorkflowEvent& event : projectOperationEvents(current)) {
    auto it = before.find(scopeKey(event));
    if (it != before.end() && contentEqual(it->second, event)) continue;
    changed.push_back(std::move(event));
  }
  return changed;
}

std::vector<api::WorkflowEvent> projectWorkflowEvents(const api::ReleaseWorkflowCurrent& current) {
  if (!current.Operation) return {};
  if (!current.Operation->Events.empty()) return current.Operation->Events;
  return projectOperationEvents(*current.Operation);
}

}  // namespace strev::releaseworkflow
