// Operation rows: one row per durable operation of a workflow, its whole status kept as one
// JSON document (the status's own members at the top level and "hdr_cleanup_release"), with
// copies of the status word, sequence, command and times in columns for the conditions,
// orderings and indexes. The columns are never read back.
//
// The schema holds two rules across processes: one queued or running operation per
// workflow, and one operation per (command, non-empty idempotency key) of a workflow.
#include <limits>

#include "base/strings.h"
#include "json/codec.h"
#include "json/record.h"
#include "services/db/internal/content_rows.h"
#include "services/db/active_input_guards.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

constexpr uint64_t kMaxOperationRevision = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The stored document of an operation.
struct workflowOperationPayload {
  api::WorkflowOperationStatus Status;
  api::ReleaseRef HDRCleanupRelease;
};

STREV_JSON_RECORD(workflowOperationPayload,
                  STREV_JSON_EMBED(Status),
                  STREV_JSON_FIELD(HDRCleanupRelease, "hdr_cleanup_release"))

constexpr std::string_view kSelectOperation =
    "SELECT owner_id, workflow_id, operation_id, expected_revision, idempotency_key, command_fingerprint, "
    "process_epoch, operation_json FROM release_workflow_operations ";


Result<void> validateWorkflowOperationRecord(const api::ReleaseWorkflowOperationRecord& r) {
  if (IsBlank(r.OwnerID) || IsBlank(r.WorkflowID.str()) || IsBlank(r.OperationID.str()) || IsBlank(r.ProcessEpoch)) {
    return Error::New("db: release workflow operation owner, identity, and process epoch are required");
  }
  if (r.ExpectedRevision < 1 || r.ExpectedRevision > kMaxOperationRevision || r.ExpectedRevision != r.Status.Revision) {
    return Error::New("db: release workflow operation revision is invalid");
  }
  if (r.CommandFingerprint.empty() || r.Status.ID != r.OperationID || r.Status.WorkflowID != r.WorkflowID) {
    return Error::New("db: release workflow operation binding is invalid");
  }
  if (auto ok = r.Status.Validate(); !ok) return Wrap(ok.error(), "db: release workflow operation status");
  return Ok();
}

Result<std::string> encodeWorkflowOperationRecord(const api::ReleaseWorkflowOperationRecord& r) {
  TRY(validateWorkflowOperationRecord(r));
  auto document = json::Marshal(workflowOperationPayload{r.Status, r.HDRCleanupRelease});
  if (!document) return Wrap(document.error(), "db encode release workflow operation");
  return std::move(*document);
}

// A deep copy; when the status cannot be copied, the record as it is.
api::ReleaseWorkflowOperationRecord cloneWorkflowOperationRecord(const api::ReleaseWorkflowOperationRecord& r) {
  api::ReleaseWorkflowOperationRecord copy = r;
  if (auto status = r.Status.Clone()) copy.Status = std::move(*status);
  return copy;
}

// One row of kSelectOperation, from a single-row result or a cursor.
Result<api::ReleaseWorkflowOperationRecord> scanWorkflowOperation(const Rows& row) {
  api::ReleaseWorkflowOperationRecord record;
  record.OwnerID = row.Text(0);
  record.WorkflowID = api::WorkflowID(row.Text(1));
  record.OperationID = api::WorkflowOperationID(row.Text(2));
  const int64_t revision = row.Int64(3);
  record.ExpectedRevision = revision < 0 ? 0 : static_cast<api::WorkflowRevision>(revision);
  record.IdempotencyKey = row.Text(4);
  record.CommandFingerprint = api::WorkflowFingerprint(row.Text(5));
  record.ProcessEpoch = row.Text(6);
  workflowOperationPayload payload;
  if (auto ok = json::Unmarshal(row.Text(7), payload); !ok) {
    return Wrap(ok.error(), "db load release workflow operation payload");
  }
  record.Status = std::move(payload.Status);
  record.HDRCleanupRelease = std::move(payload.HDRCleanupRelease);
  return cloneWorkflowOperationRecord(record);
}

Result<api::ReleaseWorkflowOperationRecord> loadOneOperation(Result<Rows> row) {
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrWorkflowOperationNotFound;
    return Wrap(row.error(), "db load release workflow operation");
  }
  return scanWorkflowOperation(*row);
}

Result<api::ReleaseWorkflowOperationRecord> loadWorkflowOperation(const Context& ctx, Conn& conn,
                                                                  std::string_view owner_id,
                                                                  const api::WorkflowID& workflow_id,
                                                                  const api::WorkflowOperationID& operation_id) {
  return loadOneOperation(
      conn.QueryRow(ctx, fmt::format("{}WHERE owner_id = ? AND workflow_id = ? AND operation_id = ?", kSelectOperation),
                    {owner_id, workflow_id.str(), operation_id.str()}));
}

Result<api::ReleaseWorkflowOperationRecord> loadActiveWorkflowOperation(const Context& ctx, Conn& conn,
                                                                        std::string_view owner_id,
                                                                        const api::WorkflowID& workflow_id) {
  return loadOneOperation(
      conn.QueryRow(ctx,
                    fmt::format("{}WHERE owner_id = ? AND workflow_id = ? AND status IN ('queued', 'running') LIMIT 1",
                                kSelectOperation),
                    {owner_id, workflow_id.str()}));
}

Result<api::ReleaseWorkflowOperationRecord> loadWorkflowOperationByIdempotency(const Context& ctx, Conn& conn,
                                                                               std::string_view owner_id,
                                                                               const api::WorkflowID& workflow_id,
                                                                               std::string_view command,
                                                                               std::string_view key) {
  return loadOneOperation(conn.QueryRow(
      ctx,
      fmt::format("{}WHERE owner_id = ? AND workflow_id = ? AND command_name = ? AND idempotency_key = ? LIMIT 1",
                  kSelectOperation),
      {owner_id, workflow_id.str(), command, key}));
}

// Every row of a list query; the first row that fails to scan ends the call with its error.
Result<std::vector<api::ReleaseWorkflowOperationRecord>> scanWorkflowOperations(Result<Rows> rows,
                                                                                std::string_view query_label,
                                                                                std::string_view iterate_label) {
  if (!rows) return Wrapf(rows.error(), "db {}", query_label);
  std::vector<api::ReleaseWorkflowOperationRecord> records;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrapf(next.error(), "db {}", iterate_label);
    if (!*next) break;
    records.push_back(TRY(scanWorkflowOperation(*rows)));
  }
  return records;
}

// A failed lookup that is anything but a missing row.
bool lookupFailed(const Result<api::ReleaseWorkflowOperationRecord>& found) {
  return !found && !found.error().Is(api::ErrWorkflowOperationNotFound);
}

}  // namespace

Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> WorkflowStore::CreateReleaseWorkflowOperation(
    Context& ctx, const api::ReleaseWorkflowOperationRecord& record) {
  TRY(checkReady());
  const std::string document = TRY(encodeWorkflowOperationRecord(record));
  api::Replayable<api::ReleaseWorkflowOperationRecord> result;
  TRY(repo_->withWriteTx(ctx, "create release workflow operation", [&](Conn& tx) -> Result<void> {
    result = {};
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, false));
    if (!record.IdempotencyKey.empty()) {
      auto earlier = loadWorkflowOperationByIdempotency(ctx, tx, record.OwnerID, record.WorkflowID,
                                                        record.Status.Command, record.IdempotencyKey);
      if (earlier) {
        if (earlier->CommandFingerprint != record.CommandFingerprint) return api::ErrWorkflowOperationConflict;
        result = {std::move(*earlier), true};
        return Ok();
      }
      if (lookupFailed(earlier)) return earlier.error();
    }
    auto active = loadActiveWorkflowOperation(ctx, tx, record.OwnerID, record.WorkflowID);
    if (active) return api::ErrWorkflowOperationConflict;
    if (lookupFailed(active)) return active.error();
    auto known = loadWorkflowOperation(ctx, tx, record.OwnerID, record.WorkflowID, record.OperationID);
    if (known) return api::ErrWorkflowOperationConflict;
    if (lookupFailed(known)) return known.error();

    const api::WorkflowOperationStatus& status = record.Status;
    auto inserted = tx.Exec(
        ctx,
        "INSERT INTO release_workflow_operations (owner_id, workflow_id, operation_id, "
        "expected_revision, idempotency_key, command_fingerprint, command_name, process_epoch, "
        "status, sequence, operation_json, started_at, updated_at, completed_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)",
        {record.OwnerID, record.WorkflowID.str(), record.OperationID.str(),
         static_cast<long long>(record.ExpectedRevision), record.IdempotencyKey, record.CommandFingerprint.str(),
         status.Command, record.ProcessEpoch, status.Status.str(), static_cast<long long>(status.Sequence),
         Blob{document}, FormatWorkflowStateTime(status.StartedAt), FormatWorkflowStateTime(status.UpdatedAt)});
    if (!inserted) return Wrap(inserted.error(), "db create release workflow operation");
    result = {cloneWorkflowOperationRecord(record), false};
    return Ok();
  }));
  return result;
}

Result<void> WorkflowStore::SaveReleaseWorkflowOperation(Context& ctx, uint64_t expected_sequence,
                                                         const api::ReleaseWorkflowOperationRecord& record) {
  TRY(checkReady());
  const std::string document = TRY(encodeWorkflowOperationRecord(record));
  if (expected_sequence == std::numeric_limits<uint64_t>::max() || record.Status.Sequence != expected_sequence + 1) {
    return Error::New("db: release workflow operation sequence must advance by one");
  }
  const api::WorkflowOperationStatus& status = record.Status;
  return repo_->withWriteTx(ctx, "save release workflow operation", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, true));
    auto updated =
        tx.Exec(ctx,
                "UPDATE release_workflow_operations SET process_epoch = ?, status = ?, sequence = ?, "
                "operation_json = ?, updated_at = ?, completed_at = ? "
                "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ? AND sequence = ?",
                {record.ProcessEpoch, status.Status.str(), static_cast<long long>(status.Sequence), Blob{document},
                 FormatWorkflowStateTime(status.UpdatedAt), optionalTime(status.CompletedAt), record.OwnerID,
                 record.WorkflowID.str(), record.OperationID.str(), static_cast<long long>(expected_sequence)});
    if (!updated) return Wrap(updated.error(), "db save release workflow operation");
    if (*updated == 1) return Ok();
    TRY(loadWorkflowOperation(ctx, tx, record.OwnerID, record.WorkflowID, record.OperationID));
    return api::ErrWorkflowOperationSequenceConflict;
  });
}

Result<api::ReleaseWorkflowOperationRecord> WorkflowStore::LoadReleaseWorkflowOperation(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowOperationID& operation_id) {
  TRY(checkReady());
  const std::string_view owner = TrimSpace(owner_id);
  if (owner.empty() || IsBlank(workflow_id.str()) || IsBlank(operation_id.str())) {
    return api::ErrWorkflowOperationNotFound;
  }
  Lease lease = TRY(repo_->readConn(ctx));
  return loadWorkflowOperation(ctx, lease.conn(), owner, workflow_id, operation_id);
}

Result<api::ReleaseWorkflowOperationRecord> WorkflowStore::LoadReleaseWorkflowOperationByIdempotency(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view command,
    std::string_view idempotency_key) {
  TRY(checkReady());
  const std::string_view key = TrimSpace(idempotency_key);
  // An operation created without a key was created under no key: it is never a replay.
  if (key.empty()) return api::ErrWorkflowOperationNotFound;
  Lease lease = TRY(repo_->readConn(ctx));
  return loadWorkflowOperationByIdempotency(ctx, lease.conn(), TrimSpace(owner_id), workflow_id, TrimSpace(command),
                                            key);
}

Result<api::ReleaseWorkflowOperationRecord> WorkflowStore::LoadLatestReleaseWorkflowOperation(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  // Every stored time has the same fixed width, so the text orders as the instants do.
  return loadOneOperation(lease->QueryRow(
      ctx,
      fmt::format("{}WHERE owner_id = ? AND workflow_id = ? ORDER BY updated_at DESC, operation_id DESC LIMIT 1",
                  kSelectOperation),
      {TrimSpace(owner_id), workflow_id.str()}));
}

Result<std::vector<api::ReleaseWorkflowOperationRecord>> WorkflowStore::ListActiveReleaseWorkflowOperations(
    Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  return scanWorkflowOperations(
      lease->Query(ctx, fmt::format("{}WHERE status IN ('queued', 'running') ORDER BY updated_at, operation_id",
                                    kSelectOperation)),
      "list active release workflow operations", "iterate active release workflow operations");
}

Result<std::vector<api::ReleaseWorkflowOperationRecord>>
WorkflowStore::ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(Context& ctx, std::string_view owner_id,
                                                                          const api::WorkflowID& workflow_id) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  return scanWorkflowOperations(
      lease->Query(ctx,
                   "SELECT o.owner_id, o.workflow_id, o.operation_id, o.expected_revision, o.idempotency_key, "
                   "o.command_fingerprint, o.process_epoch, o.operation_json FROM release_workflow_operations o "
                   "WHERE o.owner_id = ? AND o.workflow_id = ? AND o.status = 'interrupted' AND EXISTS ("
                   "SELECT 1 FROM release_workflow_work w WHERE w.owner_id = o.owner_id "
                   "AND w.workflow_id = o.workflow_id AND w.operation_id = o.operation_id "
                   "AND w.completed_at IS NULL) ORDER BY o.updated_at, o.operation_id",
                   {TrimSpace(owner_id), workflow_id.str()}),
      "list interrupted incomplete release workflow work", "iterate interrupted incomplete release workflow work");
}

Result<int64_t> WorkflowStore::DeleteTerminalReleaseWorkflowOperationsBefore(Context& ctx, const Time& before) {
  TRY(checkReady());
  int64_t removed = 0;
  TRY(repo_->withWriteTx(ctx, "delete terminal release workflow operations", [&](Conn& tx) -> Result<void> {
    removed = 0;
    struct candidate {
      std::string owner, workflow, operation;
    };
    std::vector<candidate> doomed;
    {
      // Compared as instants after parsing: rows of older builds may hold times of another width.
      auto rows = tx.Query(ctx,
                           "SELECT o.owner_id, o.workflow_id, o.operation_id, o.status, o.updated_at "
                           "FROM release_workflow_operations o WHERE NOT EXISTS (SELECT 1 FROM release_workflow_work w "
                           "WHERE w.owner_id = o.owner_id AND w.workflow_id = o.workflow_id "
                           "AND w.operation_id = o.operation_id AND w.completed_at IS NULL) "
                           "AND NOT EXISTS (SELECT 1 FROM release_workflow_effects e WHERE e.owner_id = o.owner_id "
                           "AND e.workflow_id = o.workflow_id AND e.operation_id = o.operation_id "
                           "AND e.status IN ('started', 'unknown')) "
                           "AND NOT EXISTS (SELECT 1 FROM submission_fences f WHERE f.owner_id = o.owner_id "
                           "AND f.workflow_id = o.workflow_id AND f.operation_id = o.operation_id "
                           "AND f.status IN ('started', 'unknown')) "
                           "ORDER BY o.owner_id, o.workflow_id, o.operation_id");
      if (!rows) return Wrap(rows.error(), "db list terminal release workflow operations");
      while (true) {
        auto next = rows->Next();
        if (!next) return Wrap(next.error(), "db list terminal release workflow operations");
        if (!*next) break;
        if (!api::IsTerminalOperationStatus(api::StageStatus(rows->Text(3)))) continue;
        auto updated = Time::ParseRFC3339(rows->Text(4));
        if (!updated || !updated->Before(before)) continue;
        doomed.push_back({rows->Text(0), rows->Text(1), rows->Text(2)});
      }
    }
    for (const candidate& c : doomed) {
      auto deleted = tx.Exec(ctx,
                             "DELETE FROM release_workflow_operations "
                             "WHERE owner_id = ? AND workflow_id = ? AND operation_id = ?",
                             {c.owner, c.workflow, c.operation});
      if (!deleted) return Wrap(deleted.error(), "db delete terminal release workflow operations");
      removed += *deleted;
    }
    return Ok();
  }));
  return removed;
}

}  // namespace strev::db
