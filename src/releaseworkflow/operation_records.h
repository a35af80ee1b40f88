// The stored form of a durable operation and the rules every change to it follows.
//
// An operation is one ReleaseWorkflowOperationRecord (its status inside), one work row (the
// lease and a checkpoint of the status) and the workflow's event list. Every change goes
// through Module::mutateOperationIf under the operation's lock: load, change, stamp (sequence
// + 1, update time, this process's epoch), redact, derive the changed events, save under the
// loaded sequence, checkpoint the work row (which also moves the lease forward) and append the
// events. The helpers here are the pieces that the start, worker, recovery and query paths
// share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/operation.h"
#include "api/progress.h"
#include "api/workflow_repository.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::releaseworkflow {

// The work row of an operation at `now`: leased by the record's epoch until now + lease, the
// JSON form of `status` as checkpoint ("{}" when it cannot be encoded).
api::ReleaseWorkflowWorkRecord workflowWorkRecord(const api::ReleaseWorkflowOperationRecord& record,
                                                  const api::WorkflowOperationStatus& status, const Time& now,
                                                  Duration lease, std::optional<Time> completed_at);

// Redacts the user-visible texts of a status in place: its message, each item's label and
// message, each failure's message and resource.
void sanitizeWorkflowOperationStatus(api::WorkflowOperationStatus& status);

// A deep copy whose events are projected from it when it holds none. "release workflow
// <purpose> clone: ..." on failure.
Result<api::WorkflowOperationStatus> cloneWorkflowOperationStatus(std::string_view purpose,
                                                                  const api::WorkflowOperationStatus& status);

// Applies one progress update in place. Never changes the operation's own status; counters and
// progress never go down (except a preparation substep's item counters); an update that would
// reopen a settled item is dropped whole.
void applyWorkflowProgress(api::WorkflowOperationStatus& status, const api::WorkflowProgressUpdate& update);

// A stage reporter's free status word in the item vocabulary.
api::StageStatus operationItemStatus(std::string_view text);

// The final status a completed work row holds, when it is one: the operation's own, settled,
// valid and exactly one sequence after the record; else "completed operation checkpoint failed
// integrity validation".
Result<api::WorkflowOperationStatus> completedOperationCheckpoint(const api::ReleaseWorkflowOperationRecord& record,
                                                                  const api::ReleaseWorkflowWorkRecord& work);

// Who may write an operation last written by another process epoch.
enum class EpochRule {
  // Only this process's own operations: a foreign record is ErrOperationConflict and nothing
  // is written (a worker that lost its lease must not take the operation back).
  kOwnOnly,
  // Recovery and the interrupt path take the operation over.
  kTakeOver,
};

}  // namespace strev::releaseworkflow
