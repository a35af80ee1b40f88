// The active input's transitions, lease renewal and release, the idle close, and the input
// records with their workflow associations.
//
// Every change of the singleton row is one write transaction that reads the stored record,
// applies the rules of api::ValidateActiveInputTransition with the facts it reads from the
// other tables in the same transaction, and writes the next record. Every rule uses the time
// the caller passes. Lease ends are compared as instants, never as text: rows of older
// builds may hold times of another width.
#include <limits>

#include "base/strings.h"
#include "pathing/pathing.h"
#include "services/db/active_input_guards.h"
#include "services/db/internal/corrections_tx.h"
#include "services/db/workflow_storage.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

constexpr uint64_t kMaxActiveInputCounter = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 1;

// True when some unfinished work row's lease runs past `at`.
Result<bool> liveWorkLease(const Context& ctx, Conn& tx, const Time& at, std::string_view label) {
  auto rows = tx.Query(ctx, "SELECT lease_expires_at FROM release_workflow_work WHERE completed_at IS NULL");
  if (!rows) return Wrapf(rows.error(), "db {}", label);
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrapf(next.error(), "db {}", label);
    if (!*next) return false;
    auto expiry = Time::ParseRFC3339(rows->Text(0));
    if (!expiry) return Wrapf(expiry.error(), "db {}", label);
    if (expiry->After(at)) return true;
  }
}

Result<bool> exists(const Context& ctx, Conn& tx, std::string_view label, std::string_view sql,
                    std::initializer_list<Arg> args) {
  auto row = tx.QueryRow(ctx, sql, args);
  if (!row) return Wrapf(row.error(), "db {}", label);
  return row->Int64(0) != 0;
}

// What the transition rules read from the other tables. The legacy facts are read only for
// a legacy claim ("empty" to "recovering").
Result<api::ActiveInputTransitionFacts> transitionFacts(const Context& ctx, Conn& tx,
                                                        const api::ActiveInputRecord& stored,
                                                        const api::ActiveInputRecord& next, const Time& now) {
  api::ActiveInputTransitionFacts facts;
  if (stored.State == api::ActiveInputEmpty && next.State == api::ActiveInputRecovering) {
    facts.LiveWorkLease = TRY(liveWorkLease(ctx, tx, now, "inspect legacy recovery work leases"));
    if (auto loaded = loadWorkflowState(ctx, tx, next.OwnerID, next.WorkflowID); !loaded) {
      facts.LegacyWorkflowLoadError = loaded.error();
    }
    facts.LegacyWorkflowHasOpenEffect =
        TRY(exists(ctx, tx, "inspect legacy recovery effects",
                   "SELECT EXISTS (SELECT 1 FROM release_workflow_effects WHERE owner_id = ? AND workflow_id = ? "
                   "AND status IN ('started', 'unknown'))",
                   {next.OwnerID, next.WorkflowID.str()}));
  }
  // An open tracker submission settled by a fence of its own does not hold the input, unless
  // it belongs to the workflow being left or entered.
  facts.UnsettledEffects = TRY(
      exists(ctx, tx, "inspect active input effects",
             "SELECT EXISTS (SELECT 1 FROM release_workflow_effects e WHERE e.status IN ('started', 'unknown') AND ("
             "e.kind <> ? OR NOT EXISTS (SELECT 1 FROM submission_fences f WHERE f.owner_id = e.owner_id "
             "AND f.workflow_id = e.workflow_id AND f.operation_id = e.operation_id AND f.effect_id = e.effect_id "
             "AND f.status IN ('started', 'unknown', 'succeeded')) "
             "OR (e.owner_id = ? AND e.workflow_id = ?) OR (e.owner_id = ? AND e.workflow_id = ?)))",
             {api::EffectKindTrackerSubmission.str(), stored.OwnerID, stored.WorkflowID.str(), next.OwnerID,
              next.WorkflowID.str()}));
  facts.ActiveOperations = TRY(
      exists(ctx, tx, "inspect active input work",
             "SELECT EXISTS (SELECT 1 FROM release_workflow_operations WHERE status IN ('queued', 'running'))", {}));
  return facts;
}

// Inserts the record, or for a known canonical path keeps its id and takes the new source
// version, manifest and update time; returns the record under its stored id. A new id that
// already names another path fails.
Result<api::InputRecord> saveInputRecord(const Context& ctx, Conn& tx, const api::InputRecord& input) {
  auto saved = tx.Exec(ctx,
                       "INSERT INTO input_records (id, canonical_path, source_version, manifest, updated_at) "
                       "VALUES (?, ?, ?, ?, ?) ON CONFLICT(canonical_path) DO UPDATE SET "
                       "source_version = excluded.source_version, manifest = excluded.manifest, "
                       "updated_at = excluded.updated_at",
                       {input.ID, input.CanonicalPath, input.SourceVersion, Blob{input.Manifest},
                        FormatWorkflowStateTime(input.UpdatedAt)});
  if (!saved) return Wrap(saved.error(), "db save input record");
  auto row = tx.QueryRow(ctx, "SELECT id FROM input_records WHERE canonical_path = ?", {input.CanonicalPath});
  if (!row) return Wrap(row.error(), "db resolve input record");
  api::InputRecord stored = input;
  stored.ID = row->Text(0);
  return stored;
}

// The prepared generation and correction revision that a finalised input must still find.
Result<void> verifyRetention(const Context& ctx, Conn& tx, const api::ActiveInputRetention& retention) {
  if (retention.Release.Generation == 0) return api::ErrActiveInputChanged;
  {
    auto row = tx.QueryRow(ctx, "SELECT generation FROM prepared_release_current WHERE source_path = ?",
                           {retention.Release.SourcePath});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return api::ErrActiveInputChanged;
      return Wrap(row.error(), "db verify active input prepared generation");
    }
    if (row->Int64(0) < 0 || static_cast<uint64_t>(row->Int64(0)) != retention.Release.Generation) {
      return api::ErrActiveInputChanged;
    }
  }
  auto corrections = loadReleaseCorrectionsTx(ctx, tx, retention.Release.SourcePath);
  if (!corrections) return Wrap(corrections.error(), "db verify active input corrections");
  if (corrections->snapshot.Revision != retention.CorrectionRevision) {
    return api::NewCorrectionRevisionConflictError(retention.CorrectionRevision, corrections->snapshot.Revision);
  }
  return Ok();
}

// The workflow state a finalisation saves: the row one revision back moves to the record.
Result<void> finalizeWorkflowState(const Context& ctx, Conn& tx, const api::ActiveInputRecord& next,
                                   const api::ReleaseWorkflowStateRecord& state) {
  if (state.OwnerID != next.OwnerID || state.WorkflowID != next.WorkflowID || state.Revision == 0) {
    return api::ErrActiveInputChanged;
  }
  const PreparedWorkflowStorage storage = TRY(prepareWorkflowStorage(state));
  auto updated = tx.Exec(ctx,
                         "UPDATE release_workflow_states SET revision = ?, status = ?, state_json = ?, updated_at = ? "
                         "WHERE owner_id = ? AND workflow_id = ? AND revision = ?",
                         {static_cast<long long>(state.Revision), state.Status.str(), Blob{storage.StateJSON(state.Payload)},
                          FormatWorkflowStateTime(state.UpdatedAt), state.OwnerID, state.WorkflowID.str(),
                          static_cast<long long>(state.Revision - 1)});
  if (!updated) return Wrap(updated.error(), "db finalize active workflow");
  if (*updated != 1) return api::ErrWorkflowRevisionConflict;
  return writeWorkflowStorage(ctx, tx, state, storage);
}

// The holder checks of renewal and relinquishment.
Result<void> requireLeaseHolder(const api::ActiveInputRecord& stored, std::string_view coordinator_id, uint64_t fence,
                                const Time& now) {
  if (stored.State == api::ActiveInputEmpty || stored.CoordinatorID != coordinator_id || stored.Fence != fence ||
      !stored.LeaseExpiresAt.After(now)) {
    return api::ErrActiveInputLeaseLost;
  }
  return Ok();
}

Result<api::InputRecord> loadInputRecord(const Context& ctx, Conn& conn, std::string_view canonical_path) {
  auto row = conn.QueryRow(ctx,
                           "SELECT id, canonical_path, source_version, manifest, updated_at FROM input_records "
                           "WHERE canonical_path = ?",
                           {canonical_path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::ErrInputRecordNotFound;
    return Wrap(row.error(), "db load input record");
  }
  api::InputRecord input;
  input.ID = row->Text(0);
  input.CanonicalPath = row->Text(1);
  input.SourceVersion = row->Text(2);
  input.Manifest = row->Text(3);
  auto updated = Time::ParseRFC3339(row->Text(4));
  if (!updated) return Wrap(updated.error(), "db parse input update");
  input.UpdatedAt = *updated;
  return input;
}

// What a finalisation adds to a transition.
struct finalizeArgs {
  const api::InputRecord& input;
  const std::optional<api::ReleaseWorkflowStateRecord>& state;
  const std::optional<api::ActiveInputRetention>& retention;
};

// Compare-and-swap, or with `finalize` the finalisation of an open, in one transaction.
Result<void> transitionActiveInput(SQLiteRepository& repo, const Context& ctx, const api::ActiveInputRecord& expected,
                                   const api::ActiveInputRecord& next, const Time& now, const finalizeArgs* finalize) {
  if (finalize) {
    TRY(api::validateActiveInputFinalize(next, finalize->input, std::nullopt));
    if (finalize->retention &&
        !pathing::SamePath(finalize->retention->Release.SourcePath, finalize->input.CanonicalPath)) {
      return api::ErrActiveInputChanged;
    }
  }
  TRY(api::validateActiveInputTransitionRequest(expected, next));
  return repo.withWriteTx(ctx, "transition active input", [&](Conn& tx) -> Result<void> {
    const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
    if (stored.Revision != expected.Revision || stored.Fence != expected.Fence ||
        stored.CoordinatorID != expected.CoordinatorID) {
      return api::ErrActiveInputChanged;
    }
    const api::ActiveInputTransitionFacts facts = TRY(transitionFacts(ctx, tx, stored, next, now));
    TRY(api::ValidateActiveInputTransition(stored, expected, next, now, facts));
    if (finalize) {
      if (finalize->retention) TRY(verifyRetention(ctx, tx, *finalize->retention));
      const api::InputRecord saved = TRY(saveInputRecord(ctx, tx, finalize->input));
      if (saved.ID != next.InputID) return api::ErrActiveInputChanged;
      auto associated = tx.Exec(ctx,
                                "INSERT INTO input_workflow_associations (canonical_path, owner_id, source_version, "
                                "workflow_id, audio_analysis_id, hdr_analysis_id, updated_at) "
                                "VALUES (?, ?, ?, ?, '', NULL, ?) ON CONFLICT(canonical_path, owner_id) DO UPDATE SET "
                                "source_version = excluded.source_version, workflow_id = excluded.workflow_id, "
                                "audio_analysis_id = '', hdr_analysis_id = NULL, updated_at = excluded.updated_at",
                                {saved.CanonicalPath, next.OwnerID, saved.SourceVersion, next.WorkflowID.str(),
                                 FormatWorkflowStateTime(now)});
      if (!associated) return Wrap(associated.error(), "db associate input workflow");
      if (finalize->state) TRY(finalizeWorkflowState(ctx, tx, next, *finalize->state));
    }
    return writeActiveInput(ctx, tx, next);
  });
}

}  // namespace

Result<void> WorkflowStore::CompareAndSwapActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                                      const api::ActiveInputRecord& next, const Time& now) {
  TRY(checkReady());
  return transitionActiveInput(*repo_, ctx, expected, next, now, nullptr);
}

Result<void> WorkflowStore::FinalizeActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                                const api::ActiveInputRecord& next, const api::InputRecord& input,
                                                const std::optional<api::ReleaseWorkflowStateRecord>& state,
                                                const Time& now,
                                                const std::optional<api::ActiveInputRetention>& retention) {
  TRY(checkReady());
  const finalizeArgs finalize{input, state, retention};
  return transitionActiveInput(*repo_, ctx, expected, next, now, &finalize);
}

Result<void> WorkflowStore::CloseIdleActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                                 const Time& now) {
  TRY(checkReady());
  if (expected.State != api::ActiveInputActive || expected.Revision >= kMaxActiveInputCounter) {
    return api::ErrActiveInputChanged;
  }
  const Time at = now.UTC();
  return repo_->withWriteTx(ctx, "close idle active input", [&](Conn& tx) -> Result<void> {
    const api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
    if (stored.State != api::ActiveInputActive || stored.Revision != expected.Revision ||
        stored.Fence != expected.Fence || stored.OwnerID != expected.OwnerID ||
        stored.CoordinatorID != expected.CoordinatorID) {
      return api::ErrActiveInputChanged;
    }
    if (TRY(exists(ctx, tx, "inspect idle active input operations",
                   "SELECT EXISTS (SELECT 1 FROM release_workflow_operations WHERE status IN ('queued', 'running'))",
                   {}))) {
      return api::ErrActiveInputBusy;
    }
    if (TRY(liveWorkLease(ctx, tx, at, "inspect idle active input work leases"))) return api::ErrActiveInputBusy;
    api::ActiveInputRecord closed;
    closed.State = api::ActiveInputEmpty;
    closed.Revision = stored.Revision + 1;
    closed.Fence = stored.Fence;
    closed.OwnerID = stored.OwnerID;
    closed.CoordinatorID = stored.CoordinatorID;
    closed.LeaseExpiresAt = stored.LeaseExpiresAt;
    return writeActiveInput(ctx, tx, closed);
  });
}

Result<void> WorkflowStore::RenewActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                             const Time& now, const Time& lease_end) {
  TRY(checkReady());
  return repo_->withWriteTx(ctx, "renew active input", [&](Conn& tx) -> Result<void> {
    api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
    TRY(requireLeaseHolder(stored, coordinator_id, fence, now));
    if (!lease_end.After(stored.LeaseExpiresAt)) return api::ErrActiveInputLeaseLost;
    stored.LeaseExpiresAt = lease_end;
    return writeActiveInput(ctx, tx, stored);
  });
}

Result<void> WorkflowStore::RelinquishActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                                  const Time& now) {
  TRY(checkReady());
  return repo_->withWriteTx(ctx, "relinquish active input", [&](Conn& tx) -> Result<void> {
    api::ActiveInputRecord stored = TRY(loadActiveInput(ctx, tx));
    TRY(requireLeaseHolder(stored, coordinator_id, fence, now));
    stored.LeaseExpiresAt = now.UTC();
    return writeActiveInput(ctx, tx, stored);
  });
}

// ---- input records ----

Result<api::InputRecord> WorkflowStore::SaveInputRecord(Context& ctx, const api::InputRecord& record) {
  TRY(checkReady());
  if (IsBlank(record.ID) || IsBlank(record.CanonicalPath) || record.SourceVersion.empty() || record.Manifest.empty() ||
      record.UpdatedAt.IsZero()) {
    return Error::New("db: input record is incomplete");
  }
  api::InputRecord saved;
  TRY(repo_->withWriteTx(ctx, "save input record", [&](Conn& tx) -> Result<void> {
    saved = TRY(saveInputRecord(ctx, tx, record));
    return Ok();
  }));
  return saved;
}

Result<api::InputRecord> WorkflowStore::LoadInputRecord(Context& ctx, std::string_view canonical_path) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  return loadInputRecord(ctx, lease.conn(), canonical_path);
}

Result<api::InputRecord> WorkflowStore::LoadInputRecordByID(Context& ctx, std::string_view input_id) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  std::string path;
  {
    auto row = lease->QueryRow(ctx, "SELECT canonical_path FROM input_records WHERE id = ?", {input_id});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return api::ErrInputRecordNotFound;
      return Wrap(row.error(), "db resolve input id");
    }
    path = row->Text(0);
  }
  return loadInputRecord(ctx, lease.conn(), path);
}

Result<api::InputWorkflowAssociation> WorkflowStore::LoadInputWorkflowAssociation(Context& ctx,
                                                                                  std::string_view canonical_path,
                                                                                  std::string_view owner_id,
                                                                                  std::string_view source_version) {
  TRY(checkReady());
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(ctx,
                             "SELECT workflow_id, audio_analysis_id, hdr_analysis_id FROM input_workflow_associations "
                             "WHERE canonical_path = ? AND owner_id = ? AND source_version = ?",
                             {canonical_path, owner_id, source_version});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return api::InputWorkflowAssociation{};
    return Wrap(row.error(), "db load input workflow association");
  }
  api::InputWorkflowAssociation association;
  association.WorkflowID = api::WorkflowID(row->Text(0));
  association.AudioAnalysisID = api::AudioAnalysisResultID(row->Text(1));
  association.HDRAnalysisID = api::HDRAnalysisResultID(row->Text(2));
  return association;
}

}  // namespace strev::db
