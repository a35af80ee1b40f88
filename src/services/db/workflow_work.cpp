// Work leases: one row per operation being worked on, naming the process that holds it
// (the lease owner), the end of its lease, an opaque checkpoint and, once finished, the
// completion time.
//
// The store reads no clock for these rules: a claim takes another owner's lease only when
// that lease ended at or before the claimer's own time (the record's UpdatedAt), compared as
// instants. A completed row never changes again. Completion also turns the operation's
// effects and fences that are still "started" into "unknown" in the same transaction, since
// nobody is left who could learn their outcome.
#include "base/strings.h"
#include "services/db/active_input_guards.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

Result<void> validateReleaseWorkflowWorkRecord(const api::ReleaseWorkflowWorkRecord& w, bool completion) {
  if (IsBlank(w.OwnerID) || IsBlank(w.LeaseOwner) || w.WorkflowID.empty() || w.OperationID.empty() ||
      w.UpdatedAt.IsZero() || !w.LeaseExpiresAt.After(w.UpdatedAt) || w.Checkpoint.empty()) {
    return Error::New("db: release workflow work lease and checkpoint are incomplete");
  }
  if (completion && !w.CompletedAt) return Error::New("db: release workflow work completion timestamp is required");
  return Ok();
}

// Exactly one row changed; any other count means a wrong lease owner, a completed row or a
// missing one.
Result<void> requireSingleReleaseWorkflowWorkRow(int64_t changed) {
  if (changed != 1) return api::ErrWorkflowOperationConflict;
  return Ok();
}

Result<Time> parseWorkTime(const std::string& text, std::string_view label) {
  auto parsed = Time::ParseRFC3339(text);
  if (!parsed) return Wrapf(parsed.error(), "db parse release workflow work {}", label);
  return *parsed;
}

}  // namespace

Result<api::ReleaseWorkflowWorkRecord> WorkflowStore::LoadReleaseWorkflowWork(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowOperationID& operation_id) {
  TRY(checkReady());
  const std::string_view owner = TrimSpace(owner_id);
  if (owner.empty() || workflow_id.empty() || operation_id.empty()) return api::ErrWorkflowOperationNotFound;
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(ctx,
                             "SELECT owner_id, workflow_id, operation_id, lease_owner, lease_expires_at, "
                             "checkpoint_json, updated_at, completed_at FROM release_workflow_work "
                             "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ?",
                             {owner, workflow_id.str(), operation_id.str()});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrWorkflowOperationNotFound;
    return Wrap(row.error(), "db load release workflow work");
  }
  api::ReleaseWorkflowWorkRecord work;
  work.OwnerID = row->Text(0);
  work.WorkflowID = api::WorkflowID(row->Text(1));
  work.OperationID = api::WorkflowOperationID(row->Text(2));
  work.LeaseOwner = row->Text(3);
  work.LeaseExpiresAt = TRY(parseWorkTime(row->Text(4), "lease expiry"));
  work.Checkpoint = row->Text(5);
  work.UpdatedAt = TRY(parseWorkTime(row->Text(6), "update"));
  if (auto completed = row->NullableText(7)) work.CompletedAt = TRY(parseWorkTime(*completed, "completion"));
  return work;
}

Result<void> WorkflowStore::ClaimReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowWorkRecord(work, false));
  return repo_->withWriteTx(ctx, "claim release workflow work", [&](Conn& tx) -> Result<void> {
    // The active input for this workflow under the caller's authority, or a legacy recovery
    // of it; the first guard's refusal is the one reported.
    if (auto guarded = requireWorkflowInputMutation(ctx, tx, work.OwnerID, work.WorkflowID, false); !guarded) {
      if (!requireLegacyInputRecovery(ctx, tx, work.OwnerID, work.WorkflowID)) return guarded.error();
    }
    std::string stored_owner;
    std::string stored_expiry;
    {
      auto row = tx.QueryRow(ctx,
                             "SELECT lease_owner, lease_expires_at, completed_at FROM release_workflow_work "
                             "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ?",
                             {work.OwnerID, work.WorkflowID.str(), work.OperationID.str()});
      if (!row) {
        if (!row.error().Is(ErrNoRows)) return Wrap(row.error(), "db load release workflow work lease");
        auto inserted = tx.Exec(ctx,
                                "INSERT INTO release_workflow_work (owner_id, workflow_id, operation_id, lease_owner, "
                                "lease_expires_at, checkpoint_json, updated_at, completed_at) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, NULL)",
                                {work.OwnerID, work.WorkflowID.str(), work.OperationID.str(), work.LeaseOwner,
                                 FormatWorkflowStateTime(work.LeaseExpiresAt), Blob{work.Checkpoint},
                                 FormatWorkflowStateTime(work.UpdatedAt)});
        if (!inserted) return Wrap(inserted.error(), "db claim release workflow work insert");
        return Ok();
      }
      if (!row->IsNull(2)) return api::ErrWorkflowOperationConflict;
      stored_owner = row->Text(0);
      stored_expiry = row->Text(1);
    }
    auto expiry = Time::ParseRFC3339(stored_expiry);
    if (!expiry) return Wrap(expiry.error(), "db parse release workflow work lease");
    if (stored_owner != work.LeaseOwner && expiry->After(work.UpdatedAt)) return api::ErrWorkflowOperationConflict;
    auto updated =
        tx.Exec(ctx,
                "UPDATE release_workflow_work SET lease_owner = ?, lease_expires_at = ?, checkpoint_json = ?, "
                "updated_at = ? WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND completed_at IS NULL",
                {work.LeaseOwner, FormatWorkflowStateTime(work.LeaseExpiresAt), Blob{work.Checkpoint},
                 FormatWorkflowStateTime(work.UpdatedAt), work.OwnerID, work.WorkflowID.str(), work.OperationID.str()});
    if (!updated) return Wrap(updated.error(), "db claim release workflow work update");
    return requireSingleReleaseWorkflowWorkRow(*updated);
  });
}

Result<void> WorkflowStore::RenewReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowWorkRecord(work, false));
  // The stored expiry is not compared: the holder may renew after its lease ran out as long
  // as nobody claimed the row in between.
  const int64_t changed = TRY(execWorkflowInputWrite(
      *repo_, ctx, "renew release workflow work", work.OwnerID, work.WorkflowID,
      "UPDATE release_workflow_work SET lease_expires_at = ?, updated_at = ? WHERE owner_id = ? AND workflow_id = ? "
      "AND operation_id = ? AND lease_owner = ? AND completed_at IS NULL",
      {FormatWorkflowStateTime(work.LeaseExpiresAt), FormatWorkflowStateTime(work.UpdatedAt), work.OwnerID,
       work.WorkflowID.str(), work.OperationID.str(), work.LeaseOwner}));
  return requireSingleReleaseWorkflowWorkRow(changed);
}

Result<void> WorkflowStore::CheckpointReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowWorkRecord(work, false));
  const int64_t changed = TRY(execWorkflowInputWrite(
      *repo_, ctx, "checkpoint release workflow work", work.OwnerID, work.WorkflowID,
      "UPDATE release_workflow_work SET lease_expires_at = ?, checkpoint_json = ?, updated_at = ? "
      "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND lease_owner = ? AND completed_at IS NULL",
      {FormatWorkflowStateTime(work.LeaseExpiresAt), Blob{work.Checkpoint}, FormatWorkflowStateTime(work.UpdatedAt),
       work.OwnerID, work.WorkflowID.str(), work.OperationID.str(), work.LeaseOwner}));
  return requireSingleReleaseWorkflowWorkRow(changed);
}

Result<void> WorkflowStore::CompleteReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  TRY(checkReady());
  TRY(validateReleaseWorkflowWorkRecord(work, true));
  return repo_->withWriteTx(ctx, "complete release workflow work", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, work.OwnerID, work.WorkflowID, true));
    auto completed = tx.Exec(ctx,
                             "UPDATE release_workflow_work SET lease_expires_at = ?, checkpoint_json = ?, "
                             "updated_at = ?, completed_at = ? WHERE owner_id = ? AND workflow_id = ? "
                             "AND operation_id = ? AND lease_owner = ? AND completed_at IS NULL",
                             {FormatWorkflowStateTime(work.LeaseExpiresAt), Blob{work.Checkpoint},
                              FormatWorkflowStateTime(work.UpdatedAt), FormatWorkflowStateTime(*work.CompletedAt),
                              work.OwnerID, work.WorkflowID.str(), work.OperationID.str(), work.LeaseOwner});
    if (!completed) return Wrap(completed.error(), "db complete release workflow work");
    TRY(requireSingleReleaseWorkflowWorkRow(*completed));
    return markReleaseWorkflowOperationEffectsUnknown(ctx, tx, work.OwnerID, work.WorkflowID, work.OperationID,
                                                      *work.CompletedAt);
  });
}

}  // namespace strev::db
