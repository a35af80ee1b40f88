// Workflow state rows: validation, reads, create, save, checkpoint and delete.
#include <limits>

#include "base/strings.h"
#include "json/codec.h"
#include "pathing/pathing.h"
#include "services/db/active_input_guards.h"
#include "services/db/config_activation.h"
#include "services/db/errors.h"
#include "services/db/workflow_storage.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

constexpr uint64_t kMaxWorkflowRevision = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr Duration kRollbackTimeout = std::chrono::seconds(5);

constexpr std::string_view kSelectState =
    "SELECT owner_id, workflow_id, revision, status, creation_key, creation_fingerprint, state_json, created_at, "
    "updated_at FROM release_workflow_states ";

Result<api::ReleaseWorkflowStateRecord> scanWorkflowState(Result<Rows> row) {
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrWorkflowStateNotFound;
    return Wrap(row.error(), "db load release workflow state");
  }
  api::ReleaseWorkflowStateRecord record;
  record.OwnerID = row->Text(0);
  record.WorkflowID = api::WorkflowID(row->Text(1));
  const int64_t revision = row->Int64(2);
  if (revision < 0) return Error::New("db load release workflow state: negative revision");
  record.Revision = static_cast<api::WorkflowRevision>(revision);
  record.Status = api::WorkflowStatus(row->Text(3));
  record.CreationKey = row->Text(4);
  record.CreationFingerprint = api::WorkflowFingerprint(row->Text(5));
  record.Payload = row->Text(6);
  auto created = Time::ParseRFC3339(row->Text(7));
  if (!created) return Wrap(created.error(), "db load release workflow state created_at");
  auto updated = Time::ParseRFC3339(row->Text(8));
  if (!updated) return Wrap(updated.error(), "db load release workflow state updated_at");
  record.CreatedAt = *created;
  record.UpdatedAt = *updated;
  return record;
}

Result<api::ReleaseWorkflowStateRecord> scanStoredWorkflowState(const Context& ctx, Conn& conn, Result<Rows> row) {
  api::ReleaseWorkflowStateRecord record = TRY(scanWorkflowState(std::move(row)));
  return loadWorkflowSnapshotStorage(ctx, conn, std::move(record));
}

std::string workflowTime(const Time& t) { return FormatWorkflowStateTime(t); }

// Rolls back an open transaction on a way out that did not commit.
void rollbackQuietly(const Context& ctx, Conn& conn) {
  if (conn.InTransaction()) (void)conn.Exec(ctx.Detached(kRollbackTimeout), "ROLLBACK");
}

// A create while an input lease exists must be made by the lease holder while it opens or
// switches the input for this owner.
Result<void> requireCreationInputLease(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record) {
  const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
  if (stored.Fence == 0) return Ok();
  auto authority = api::ActiveInputAuthorityFromContext(ctx);
  if (!authority || authority->Fence != stored.Fence || authority->CoordinatorID != stored.CoordinatorID ||
      stored.OwnerID != record.OwnerID || !stored.LeaseExpiresAt.After(Time::Now()) ||
      (stored.State != api::ActiveInputOpening && stored.State != api::ActiveInputSwitchPending)) {
    return api::ErrActiveInputLeaseLost;
  }
  return Ok();
}

// A moved or missing row after a conditional update that changed nothing.
Result<void> revisionConflictOrMissing(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record) {
  auto row = tx.QueryRow(ctx, "SELECT revision FROM release_workflow_states WHERE owner_id = ? AND workflow_id = ?",
                         {record.OwnerID, record.WorkflowID.str()});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrWorkflowStateNotFound;
    return Wrap(row.error(), "db load release workflow state");
  }
  return api::ErrWorkflowRevisionConflict;
}

}  // namespace

// ---- validation and reads ----

Result<void> validateWorkflowStateRecord(const api::ReleaseWorkflowStateRecord& record) {
  if (IsBlank(record.OwnerID) || IsBlank(record.WorkflowID.str())) {
    return Error::New("db: release workflow owner and id are required");
  }
  if (record.Revision < 1 || record.Revision > kMaxWorkflowRevision) {
    return Error::New("db: release workflow revision is invalid");
  }
  if (record.Status.empty() || record.Payload.empty() || record.CreatedAt.IsZero() ||
      record.UpdatedAt.Before(record.CreatedAt)) {
    return Error::New("db: release workflow status, payload, and timestamps are required");
  }
  if (!record.CreationKey.empty() && record.CreationFingerprint.empty()) {
    return Error::New("db: release workflow creation fingerprint is required with creation key");
  }
  if (record.DescriptionReuse && !record.DescriptionReuse->Valid()) {
    return Error::New("db: release workflow reusable description is invalid");
  }
  return Ok();
}

api::ReleaseWorkflowStateRecord cloneWorkflowStateRecord(const api::ReleaseWorkflowStateRecord& record) {
  api::ReleaseWorkflowStateRecord copy = record;
  if (record.DescriptionReuse) copy.DescriptionReuse = record.DescriptionReuse->Clone();
  copy.EffectResolution.reset();
  return copy;
}

Result<api::ReleaseWorkflowStateRecord> loadWorkflowState(const Context& ctx, Conn& conn, std::string_view owner_id,
                                                          const api::WorkflowID& workflow_id) {
  if (owner_id.empty() || IsBlank(workflow_id.str())) return api::ErrWorkflowStateNotFound;
  return scanStoredWorkflowState(
      ctx, conn,
      conn.QueryRow(ctx, fmt::format("{}WHERE owner_id = ? AND workflow_id = ?", kSelectState),
                    {owner_id, workflow_id.str()}));
}

Result<api::ReleaseWorkflowStateRecord> loadWorkflowStateByCreationKey(const Context& ctx, Conn& conn,
                                                                       std::string_view owner_id,
                                                                       std::string_view creation_key) {
  if (owner_id.empty() || creation_key.empty()) return api::ErrWorkflowStateNotFound;
  return scanStoredWorkflowState(
      ctx, conn,
      // The empty-key condition lets the partial unique index on (owner_id, creation_key) serve.
      conn.QueryRow(ctx, fmt::format("{}WHERE owner_id = ? AND creation_key = ? AND creation_key <> ''", kSelectState),
                    {owner_id, creation_key}));
}

Result<void> WorkflowStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

Result<api::ReleaseWorkflowStateRecord> WorkflowStore::LoadReleaseWorkflowState(Context& ctx, std::string_view owner_id,
                                                                                const api::WorkflowID& workflow_id) {
  TRY(checkReady());
  const std::string_view owner = TrimSpace(owner_id);
  if (Conn* tx = repo_->historyTransaction(ctx)) return loadWorkflowState(ctx, *tx, owner, workflow_id);
  Lease lease = TRY(repo_->readConn(ctx));
  Conn& conn = lease.conn();
  if (auto begun = conn.Exec(ctx, "BEGIN"); !begun) return Wrap(begun.error(), "db read release workflow begin");
  auto loaded = loadWorkflowState(ctx, conn, owner, workflow_id);
  if (!loaded) {
    rollbackQuietly(ctx, conn);
    return loaded;
  }
  if (auto committed = conn.Exec(ctx, "COMMIT"); !committed) {
    rollbackQuietly(ctx, conn);
    return Wrap(committed.error(), "db read release workflow commit");
  }
  return loaded;
}

Result<api::ActiveInputRecord> WorkflowStore::LoadActiveInput(Context& ctx) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  return loadActiveInput(ctx, lease.conn());
}

Result<api::ConfigActivation> WorkflowStore::LoadConfigActivation(Context& ctx) {
  TRY(checkReady());
  return db::LoadConfigActivation(*repo_, ctx);
}

// ---- reusable descriptions ----

Result<void> requireReusableMediaAuthority(const Context& ctx, Conn& tx, std::string_view source_path) {
  const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
  if (stored.Fence == 0) return Ok();
  TRY(requireWorkflowInputMutation(ctx, tx, stored.OwnerID, stored.WorkflowID, true));
  auto row = tx.QueryRow(ctx, "SELECT canonical_path FROM input_records WHERE id = ?", {stored.InputID});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrActiveInputChanged;
    return Wrap(row.error(), "db reusable media: active source");
  }
  if (!pathing::SamePath(row->Text(0), source_path)) return api::ErrActiveInputChanged;
  return Ok();
}

Result<void> saveReusableDescriptionTx(const Context& ctx, Conn& tx, std::string_view source_path,
                                       const api::ReusableDescription& description) {
  const std::string_view path = TrimSpace(source_path);
  if (path.empty() || !description.Valid()) return ErrInvalidInput;
  TRY(requireReusableMediaAuthority(ctx, tx, path));
  auto document = json::Marshal(description);
  if (!document) return Wrap(document.error(), "db reusable description: encode");
  auto saved = tx.Exec(ctx,
                       "INSERT INTO description_reusable (source_path, data_json) VALUES (?, ?) "
                       "ON CONFLICT(source_path) DO UPDATE SET data_json = excluded.data_json",
                       {path, Blob{*document}});
  if (!saved) return Wrap(saved.error(), "db reusable description: save");
  return Ok();
}

// ---- create, save, checkpoint, delete ----

Result<api::Replayable<api::ReleaseWorkflowStateRecord>> WorkflowStore::CreateReleaseWorkflowState(
    Context& ctx, const api::ReleaseWorkflowStateRecord& record) {
  TRY(checkReady());
  TRY(validateWorkflowStateRecord(record));
  const PreparedWorkflowStorage storage = TRY(prepareWorkflowStorage(record));
  api::Replayable<api::ReleaseWorkflowStateRecord> result;
  TRY(repo_->withWriteTx(ctx, "create release workflow state", [&](Conn& tx) -> Result<void> {
    result = {};
    TRY(requireCreationInputLease(ctx, tx, record));
    if (!record.CreationKey.empty()) {
      auto earlier = loadWorkflowStateByCreationKey(ctx, tx, record.OwnerID, record.CreationKey);
      if (earlier) {
        if (earlier->CreationFingerprint != record.CreationFingerprint) return api::ErrWorkflowIdempotencyConflict;
        result = {std::move(*earlier), true};
        return Ok();
      }
      if (!earlier.error().Is(api::ErrWorkflowStateNotFound)) return earlier.error();
    }
    auto existing = tx.QueryRow(ctx, "SELECT 1 FROM release_workflow_states WHERE owner_id = ? AND workflow_id = ?",
                                {record.OwnerID, record.WorkflowID.str()});
    if (existing) return api::ErrWorkflowRevisionConflict;
    if (!existing.error().Is(ErrNoRows)) return Wrap(existing.error(), "db load release workflow state");
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO release_workflow_states (owner_id, workflow_id, revision, status, creation_key, "
                            "creation_fingerprint, state_json, created_at, updated_at) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            {record.OwnerID, record.WorkflowID.str(), static_cast<long long>(record.Revision),
                             record.Status.str(), record.CreationKey, record.CreationFingerprint.str(),
                             Blob{storage.StateJSON(record.Payload)}, workflowTime(record.CreatedAt),
                             workflowTime(record.UpdatedAt)});
    if (!inserted) return Wrap(inserted.error(), "db create release workflow state");
    TRY(writeWorkflowStorage(ctx, tx, record, storage));
    result = {cloneWorkflowStateRecord(record), false};
    return Ok();
  }));
  return result;
}

Result<void> WorkflowStore::SaveReleaseWorkflowState(Context& ctx, api::WorkflowRevision expected_revision,
                                                     const api::ReleaseWorkflowStateRecord& record) {
  TRY(checkReady());
  TRY(validateWorkflowStateRecord(record));
  if (record.Revision != expected_revision + 1) {
    return Error::New("db: release workflow revision must advance by one");
  }
  const PreparedWorkflowStorage storage = TRY(prepareWorkflowStorage(record));
  return repo_->withWriteTx(ctx, "save release workflow state", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, true));
    if (record.EffectResolution) {
      TRY(resolveReleaseWorkflowEffectUnknown(ctx, tx, record.OwnerID, record.WorkflowID, *record.EffectResolution,
                                              record.UpdatedAt));
    }
    auto updated = tx.Exec(ctx,
                           "UPDATE release_workflow_states SET revision = ?, status = ?, state_json = ?, updated_at = ? "
                           "WHERE owner_id = ? AND workflow_id = ? AND revision = ?",
                           {static_cast<long long>(record.Revision), record.Status.str(),
                            Blob{storage.StateJSON(record.Payload)}, workflowTime(record.UpdatedAt), record.OwnerID,
                            record.WorkflowID.str(), static_cast<long long>(expected_revision)});
    if (!updated) return Wrap(updated.error(), "db save release workflow state");
    if (*updated != 1) return revisionConflictOrMissing(ctx, tx, record);
    TRY(writeWorkflowStorage(ctx, tx, record, storage));
    // An invalid payload has no HDR analysis to point at; it must not fail the save here.
    auto retained = tx.Exec(ctx,
                            "UPDATE input_workflow_associations SET hdr_analysis_id = "
                            "CASE WHEN json_valid(?) THEN json_extract(?, '$.Workflow.hdrAnalysis.id') END "
                            "WHERE owner_id = ? AND workflow_id = ?",
                            {record.Payload, record.Payload, record.OwnerID, record.WorkflowID.str()});
    if (!retained) return Wrap(retained.error(), "db retain HDR analysis association");
    if (record.DescriptionReuse) {
      TRY(saveReusableDescriptionTx(ctx, tx, record.DescriptionReuse->SourcePath,
                                    record.DescriptionReuse->Description));
    }
    return Ok();
  });
}

Result<void> WorkflowStore::CheckpointReleaseWorkflowResources(Context& ctx,
                                                               const api::ReleaseWorkflowStateRecord& record) {
  TRY(checkReady());
  TRY(validateWorkflowStateRecord(record));
  const PreparedWorkflowStorage storage = TRY(prepareWorkflowStorage(record));
  return repo_->withWriteTx(ctx, "checkpoint HDR extraction resources", [&](Conn& tx) -> Result<void> {
    TRY(requireWorkflowInputMutation(ctx, tx, record.OwnerID, record.WorkflowID, true));
    auto updated = tx.Exec(ctx,
                           "UPDATE release_workflow_states SET state_json = ? "
                           "WHERE owner_id = ? AND workflow_id = ? AND revision = ?",
                           {Blob{storage.StateJSON(record.Payload)}, record.OwnerID, record.WorkflowID.str(),
                            static_cast<long long>(record.Revision)});
    if (!updated) return Wrap(updated.error(), "db checkpoint HDR resources");
    if (*updated != 1) return revisionConflictOrMissing(ctx, tx, record);
    return writeWorkflowStorage(ctx, tx, record, storage);
  });
}

namespace {

// Refuses to remove a workflow whose effects or fences are still open.
Result<void> requireNoOpenEffects(const Context& ctx, Conn& tx, const std::string& owner, const std::string& workflow) {
  auto row = tx.QueryRow(ctx,
                         "SELECT kind, effect_id, scope_id, status FROM release_workflow_effects "
                         "WHERE owner_id = ? AND workflow_id = ? AND status IN ('started', 'unknown') "
                         "ORDER BY effect_id LIMIT 1",
                         {owner, workflow});
  if (row) {
    return Wrapf(api::ErrExternalEffectOutcomeUnknown, "{} effect {} on {} is {}", row->Text(0), row->Text(1),
                 Quote(row->Text(2)), row->Text(3));
  }
  if (!row.error().Is(ErrNoRows)) return Wrap(row.error(), "db check workflow effects");
  return Ok();
}

}  // namespace

Result<void> WorkflowStore::DeleteReleaseWorkflowState(Context& ctx, std::string_view owner_id,
                                                       const api::WorkflowID& workflow_id) {
  TRY(checkReady());
  const std::string owner(TrimSpace(owner_id));
  if (owner.empty() || IsBlank(workflow_id.str())) return Error::New("db: release workflow owner and id are required");
  return repo_->withWriteTx(ctx, "delete release workflow state", [&](Conn& tx) -> Result<void> {
    const api::ActiveInputRecord input = TRY(loadActiveInput(ctx, tx));
    if (input.State != api::ActiveInputEmpty && input.OwnerID == owner && input.WorkflowID == workflow_id) {
      return api::ErrActiveInputBusy;
    }
    auto fenced = tx.QueryRow(ctx, "SELECT COUNT(*) FROM submission_fences WHERE owner_id = ? AND workflow_id = ?",
                              {owner, workflow_id.str()});
    if (!fenced) return Wrap(fenced.error(), "db check workflow submission fences");
    if (fenced->Int64(0) != 0) return api::ErrExternalEffectConflict;
    fenced->Close();
    TRY(requireNoOpenEffects(ctx, tx, owner, workflow_id.str()));
    auto deleted = tx.Exec(ctx, "DELETE FROM release_workflow_states WHERE owner_id = ? AND workflow_id = ?",
                           {owner, workflow_id.str()});
    if (!deleted) return Wrap(deleted.error(), "db delete release workflow state");
    if (*deleted == 0) return api::ErrWorkflowStateNotFound;
    return Ok();
  });
}

Result<int64_t> WorkflowStore::DeleteTerminalReleaseWorkflowStatesBefore(Context& ctx, const Time& before) {
  TRY(checkReady());
  int64_t removed = 0;
  TRY(repo_->withWriteTx(ctx, "delete terminal release workflow states", [&](Conn& tx) -> Result<void> {
    removed = 0;
    const api::ActiveInputRecord input = TRY(loadActiveInput(ctx, tx));
    struct candidate {
      std::string owner;
      std::string workflow;
    };
    std::vector<candidate> doomed;
    {
      // Times are compared as instants after parsing: rows written by older builds may hold
      // times of another width, which do not order as text.
      auto rows = tx.Query(ctx,
                           "SELECT s.owner_id, s.workflow_id, s.updated_at FROM release_workflow_states s "
                           "WHERE s.status IN ('completed', 'canceled', 'failed') "
                           "AND NOT EXISTS (SELECT 1 FROM release_workflow_effects e WHERE e.owner_id = s.owner_id "
                           "AND e.workflow_id = s.workflow_id AND e.status IN ('started', 'unknown')) "
                           "AND NOT EXISTS (SELECT 1 FROM submission_fences f WHERE f.owner_id = s.owner_id "
                           "AND f.workflow_id = s.workflow_id AND f.status IN ('started', 'unknown')) "
                           "ORDER BY s.owner_id, s.workflow_id");
      if (!rows) return Wrap(rows.error(), "db list terminal release workflow states");
      while (true) {
        auto next = rows->Next();
        if (!next) return Wrap(next.error(), "db list terminal release workflow states");
        if (!*next) break;
        auto updated = Time::ParseRFC3339(rows->Text(2));
        if (!updated || !updated->Before(before)) continue;
        candidate c{rows->Text(0), rows->Text(1)};
        if (input.State != api::ActiveInputEmpty && input.OwnerID == c.owner && input.WorkflowID.str() == c.workflow) {
          continue;
        }
        doomed.push_back(std::move(c));
      }
    }
    for (const candidate& c : doomed) {
      auto deleted = tx.Exec(ctx, "DELETE FROM release_workflow_states WHERE owner_id = ? AND workflow_id = ?",
                             {c.owner, c.workflow});
      if (!deleted) return Wrap(deleted.error(), "db delete terminal release workflow states");
      removed += *deleted;
    }
    return Ok();
  }));
  return removed;
}

}  // namespace strev::db
