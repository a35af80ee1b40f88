// The status vocabulary of operations and the events derived from an operation status.
//
// An operation's events are never stored by hand: they are projected from its status, one
// event for the operation and one per item, numbered from the status's sequence (sequence n
// gives n*1000 for the operation and n*1000+j+1 for item j). When a new version of an
// operation is saved, only the events that differ from the previous version (ignoring their
// numbers and timestamps) are appended to the workflow's event list.
//
// Everything here is a pure function of its arguments.
#pragma once

#include <vector>

#include "api/operation.h"
#include "api/workflow.h"

namespace strev::releaseworkflow {

// "stale", "failed", "skipped", "blocked", "partial", "canceled", "executed", "completed",
// "interrupted", "unavailable": the operation or item has settled.
bool isTerminalProgressStatus(const api::StageStatus& status);
// "queued" or "running".
bool workflowOperationActive(const api::StageStatus& status);
// "ready", "skipped", "executed", "completed".
bool stageSucceeded(const api::StageStatus& status);
// The strength of a status when two updates for one item compete: 0 for unknown words, 1 for
// waiting and unusable ones, 2 for "running", 3 for success, 4 for failures and stops.
int progressStatusRank(const api::StageStatus& status);

api::OperationLifecycle operationLifecycle(const api::StageStatus& status);
api::WorkflowDisposition operationDisposition(const api::StageStatus& status);
api::WorkflowEventSeverity operationSeverity(const api::StageStatus& status, const api::WorkflowEventScope& scope,
                                             std::string_view phase, std::string_view message);
api::WorkflowEventScope eventScope(std::string_view item_kind);

std::vector<api::WorkflowEvent> projectOperationEvents(const api::WorkflowOperationStatus& status);
// The events of `current` that are new or differ from those of `previous` (matched by scope
// and scope id); none for an unchanged operation.
std::vector<api::WorkflowEvent> projectOperationEventChanges(const api::WorkflowOperationStatus& previous,
                                                             const api::WorkflowOperationStatus& current);
// The events of the view's latest operation: its own stored events, else its projection.
std::vector<api::WorkflowEvent> projectWorkflowEvents(const api::ReleaseWorkflowCurrent& current);

}  // namespace strev::releaseworkflow
