#include "releaseworkflow/operation_records.h"

#include <algorithm>
#include <mutex>

#include "base/strings.h"
#include "json/codec.h"
#include "redaction/redaction.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_events.h"

namespace strev::releaseworkflow {

namespace {

std::string trimmedField(std::string_view text) { return std::string(TrimSpace(text)); }

std::string itemSortKey(const api::WorkflowOperationItem& item) {
  std::string key = item.Kind;
  key.push_back('\0');
  key += item.Label;
  key.push_back('\0');
  key += item.ID;
  return key;
}

constexpr std::string_view kSubstepKind = "preparation_substep";

}  // namespace

api::ReleaseWorkflowWorkRecord workflowWorkRecord(const api::ReleaseWorkflowOperationRecord& record,
                                                  const api::WorkflowOperationStatus& status, const Time& now,
                                                  Duration lease, std::optional<Time> completed_at) {
  api::ReleaseWorkflowWorkRecord work;
  work.OwnerID = record.OwnerID;
  work.WorkflowID = record.WorkflowID;
  work.OperationID = record.OperationID;
  work.LeaseOwner = record.ProcessEpoch;
  work.LeaseExpiresAt = now.Add(lease);
  auto checkpoint = json::Marshal(status);
  work.Checkpoint = checkpoint ? std::move(*checkpoint) : std::string("{}");
  work.UpdatedAt = now;
  work.CompletedAt = completed_at;
  return work;
}

void sanitizeWorkflowOperationStatus(api::WorkflowOperationStatus& status) {
  status.Message = redaction::RedactValue(status.Message);
  for (api::WorkflowOperationItem& item : status.Items) {
    item.Label = redaction::RedactValue(item.Label);
    item.Message = redaction::RedactValue(item.Message);
  }
  for (api::WorkflowFailure& failure : status.Failures) {
    failure.Failure.Message = redaction::RedactValue(failure.Failure.Message);
    failure.Resource = redaction::RedactValue(failure.Resource);
  }
}

Result<api::WorkflowOperationStatus> cloneWorkflowOperationStatus(std::string_view purpose,
                                                                  const api::WorkflowOperationStatus& status) {
  auto copy = api::cloneWorkflowValue(status);
  if (!copy) return Wrapf(copy.error(), "release workflow {} clone", purpose);
  if (copy->Events.empty()) copy->Events = projectOperationEvents(*copy);
  return copy;
}

void applyWorkflowProgress(api::WorkflowOperationStatus& status, const api::WorkflowProgressUpdate& update) {
  const std::string item_id = trimmedField(update.ItemID);
  auto found = item_id.empty() ? status.Items.end()
                               : std::find_if(status.Items.begin(), status.Items.end(),
                                              [&](const api::WorkflowOperationItem& item) { return item.ID == item_id; });
  // A settled item is never reopened by a late "running" update.
  if (found != status.Items.end() && isTerminalProgressStatus(found->Status) && !isTerminalProgressStatus(update.Status)) {
    return;
  }
  status.Phase = trimmedField(update.Phase);
  status.Message = trimmedField(update.Message);
  const int64_t c = std::max<int64_t>(update.Completed, 0);
  const int64_t t = std::max<int64_t>(update.Total, 0);
  if (!update.ItemOnly) {
    status.Completed = std::max(status.Completed, c);
    status.Total = std::max(status.Total, t);
    if (status.Total > 0) {
      status.Progress = std::max(status.Progress, std::min<int64_t>(100, status.Completed * 100 / status.Total));
    }
  }
  if (item_id.empty()) return;
  if (found == status.Items.end()) {
    api::WorkflowOperationItem item;
    item.BlurayCandidate = update.BlurayCandidate;
    item.ID = item_id;
    item.Kind = trimmedField(update.Kind);
    item.Label = trimmedField(update.Label);
    item.Phase = trimmedField(update.Phase);
    item.Status = update.Status;
    item.Completed = c;
    item.Total = t;
    item.Message = trimmedField(update.Message);
    status.Items.push_back(std::move(item));
  } else {
    api::WorkflowOperationItem& item = *found;
    if (TrimSpace(update.Kind) != kSubstepKind && item.Kind != kSubstepKind) {
      item.Completed = std::max(item.Completed, c);
      item.Total = std::max(item.Total, t);
    } else {
      item.Completed = c;
      item.Total = t;
    }
    if (progressStatusRank(update.Status) >= progressStatusRank(item.Status)) {
      item.Phase = trimmedField(update.Phase);
      item.Status = update.Status;
      item.Message = trimmedField(update.Message);
    }
    item.BlurayCandidate = update.BlurayCandidate;
    item.Kind = trimmedField(update.Kind);
    item.Label = trimmedField(update.Label);
  }
  std::stable_sort(status.Items.begin(), status.Items.end(),
                   [](const api::WorkflowOperationItem& a, const api::WorkflowOperationItem& b) {
                     return itemSortKey(a) < itemSortKey(b);
                   });
}

api::StageStatus operationItemStatus(std::string_view text) {
  const std::string word = ToLower(TrimSpace(text));
  if (word == "error" || word == "failed") return api::StageStatusFailed;
  if (word == "ready" || word == "success" || word == "succeeded" || word == "completed" || word == "bypassed") {
    return api::StageStatusCompleted;
  }
  if (word == "queued" || word == "pending") return api::StageStatusQueued;
  if (word == "skipped") return api::StageStatusSkipped;
  if (word == "blocked") return api::StageStatusBlocked;
  if (word == "canceled" || word == "cancelled") return api::StageStatusCanceled;
  if (word == "interrupted") return api::StageStatusInterrupted;
  return api::StageStatusRunning;
}

Result<api::WorkflowOperationStatus> Module::mutateOperationIf(Context& caller_ctx, std::string_view owner_id,
                                                               const api::WorkflowID& workflow_id,
                                                               const api::WorkflowOperationID& operation_id,
                                                               const OperationChange& change, EpochRule rule) {
  std::lock_guard lock(coordinator_->OperationLock(operation_id));
  // A cancelled command still gets its changes written.
  Context ctx = caller_ctx.WithoutCancel();
  auto loaded = operations_->LoadOperation(ctx, owner_id, workflow_id, operation_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow load operation for update");
  api::ReleaseWorkflowOperationRecord record = std::move(*loaded);
  const bool own_epoch = record.ProcessEpoch == coordinator_->ProcessEpoch();
  // A worker whose operation was taken over by another process (its lease ran out) must not
  // take it back by writing progress or a completion.
  if (!own_epoch && rule == EpochRule::kOwnOnly) return ErrOperationConflict;
  const uint64_t expected = record.Status.Sequence;
  api::WorkflowOperationStatus before = TRY(cloneWorkflowOperationStatus("capture operation state before update", record.Status));
  record.Status.Events.clear();
  if (!change(record.Status)) return before;

  const Time now = Now();
  record.Status.Sequence = expected + 1;
  record.Status.UpdatedAt = now;
  record.ProcessEpoch = coordinator_->ProcessEpoch();
  sanitizeWorkflowOperationStatus(record.Status);
  record.Status.Events = projectOperationEventChanges(before, record.Status);
  if (auto saved = operations_->SaveOperation(ctx, expected, record); !saved) {
    return Wrap(saved.error(), "release workflow save operation update");
  }
  auto checkpointed = durability_->CheckpointWork(ctx, workflowWorkRecord(record, record.Status, now, timings_.LeaseLength, std::nullopt));
  // The work row of a record taken over from another epoch is still leased by that epoch.
  if (!checkpointed && own_epoch) return Wrap(checkpointed.error(), "release workflow checkpoint operation");
  auto appended = durability_->AppendEvents(ctx, record.OwnerID, record.WorkflowID, record.Status.Events);
  if (!appended) return Wrap(appended.error(), "release workflow append operation events");
  record.Status.Events = std::move(*appended);
  return cloneWorkflowOperationStatus("update operation", record.Status);
}

Result<api::WorkflowOperationStatus> Module::mutateOperation(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowOperationID& operation_id, const std::function<void(api::WorkflowOperationStatus&)>& change,
    EpochRule rule) {
  return mutateOperationIf(
      ctx, owner_id, workflow_id, operation_id,
      [&](api::WorkflowOperationStatus& status) {
        change(status);
        return true;
      },
      rule);
}

}  // namespace strev::releaseworkflow
