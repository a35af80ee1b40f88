// Steps for the release workflow engine's tables, the single active input, submission
// fences, configuration activation and the structured workflow storage.
#include "services/db/internal/steps.h"
#include "services/db/workflow_storage.h"

namespace strev::db {

Result<void> migrateAddReleaseWorkflowStates(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS release_workflow_states (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  status TEXT NOT NULL,
  creation_key TEXT NOT NULL DEFAULT '',
  creation_fingerprint TEXT NOT NULL DEFAULT '',
  state_json BLOB NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (owner_id, workflow_id)
))",
                       "CREATE UNIQUE INDEX IF NOT EXISTS idx_release_workflow_creation_key "
                       "ON release_workflow_states(owner_id, creation_key) WHERE creation_key <> ''",
                       "CREATE INDEX IF NOT EXISTS idx_release_workflow_retention "
                       "ON release_workflow_states(status, updated_at)"});
  if (!made) return Wrap(made.error(), "db: add release workflow states");
  return Ok();
}

Result<void> migrateAddReleaseWorkflowOperations(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(
      ctx, exec,
      {R"(CREATE TABLE IF NOT EXISTS release_workflow_operations (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  operation_id TEXT NOT NULL,
  expected_revision INTEGER NOT NULL,
  idempotency_key TEXT NOT NULL DEFAULT '',
  command_fingerprint TEXT NOT NULL,
  command_name TEXT NOT NULL,
  process_epoch TEXT NOT NULL,
  status TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  operation_json BLOB NOT NULL,
  started_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  PRIMARY KEY (owner_id, workflow_id, operation_id),
  FOREIGN KEY (owner_id, workflow_id) REFERENCES release_workflow_states(owner_id, workflow_id) ON DELETE CASCADE
))",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_release_workflow_operation_active "
       "ON release_workflow_operations(owner_id, workflow_id) WHERE status IN ('queued', 'running')",
       "CREATE UNIQUE INDEX IF NOT EXISTS idx_release_workflow_operation_idempotency "
       "ON release_workflow_operations(owner_id, workflow_id, command_name, idempotency_key) "
       "WHERE idempotency_key <> ''",
       "CREATE INDEX IF NOT EXISTS idx_release_workflow_operation_retention "
       "ON release_workflow_operations(status, updated_at)"});
  if (!made) return Wrap(made.error(), "db: add release workflow operations");
  return Ok();
}

Result<void> migrateAddReleaseWorkflowDurability(const Context& ctx, migrationExecutor& exec) {
  constexpr std::string_view kStateKey =
      "FOREIGN KEY (owner_id, workflow_id) REFERENCES release_workflow_states(owner_id, workflow_id) "
      "ON DELETE CASCADE";
  const std::string intents = fmt::format(R"(CREATE TABLE IF NOT EXISTS release_workflow_intents (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  request_fingerprint TEXT NOT NULL,
  goal TEXT NOT NULL,
  intent_json BLOB NOT NULL,
  accepted_at TEXT NOT NULL,
  PRIMARY KEY (owner_id, workflow_id, idempotency_key),
  {}
))",
                                          kStateKey);
  const std::string continuations = fmt::format(R"(CREATE TABLE IF NOT EXISTS release_workflow_continuations (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  continuation_json BLOB NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (owner_id, workflow_id),
  {}
))",
                                                kStateKey);
  const std::string events = fmt::format(R"(CREATE TABLE IF NOT EXISTS release_workflow_events (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  event_key TEXT NOT NULL,
  operation_id TEXT NOT NULL DEFAULT '',
  event_json BLOB NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (owner_id, workflow_id, sequence),
  UNIQUE (owner_id, workflow_id, event_key),
  {}
))",
                                         kStateKey);
  const std::string effects = fmt::format(R"(CREATE TABLE IF NOT EXISTS release_workflow_effects (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  operation_id TEXT NOT NULL,
  effect_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  scope_id TEXT NOT NULL,
  semantic_fingerprint TEXT NOT NULL,
  status TEXT NOT NULL,
  started_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  PRIMARY KEY (owner_id, workflow_id, effect_id),
  {}
))",
                                          kStateKey);
  auto made = execAll(ctx, exec,
                      {intents, continuations, events,
                       "CREATE INDEX IF NOT EXISTS idx_release_workflow_events_operation "
                       "ON release_workflow_events(owner_id, workflow_id, operation_id, sequence)",
                       effects,
                       "CREATE INDEX IF NOT EXISTS idx_release_workflow_effect_semantic "
                       "ON release_workflow_effects(owner_id, workflow_id, kind, scope_id, semantic_fingerprint, "
                       "started_at)",
                       "CREATE INDEX IF NOT EXISTS idx_release_workflow_effect_operation "
                       "ON release_workflow_effects(owner_id, workflow_id, operation_id, status)"});
  if (!made) return Wrap(made.error(), "db: add release workflow durability");
  return Ok();
}

Result<void> migrateAddReleaseWorkflowWorkLeases(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS release_workflow_work (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  operation_id TEXT NOT NULL,
  lease_owner TEXT NOT NULL,
  lease_expires_at TEXT NOT NULL,
  checkpoint_json BLOB NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  PRIMARY KEY (owner_id, workflow_id, operation_id),
  FOREIGN KEY (owner_id, workflow_id, operation_id)
    REFERENCES release_workflow_operations(owner_id, workflow_id, operation_id) ON DELETE CASCADE
))",
                       "CREATE INDEX IF NOT EXISTS idx_release_workflow_work_lease "
                       "ON release_workflow_work(completed_at, lease_expires_at)"});
  if (!made) return Wrap(made.error(), "db: add release workflow work leases");
  return Ok();
}

namespace {

// For every input record and owner, the workflow whose newest audio analysis postdates the
// input record, unless a later command of that workflow switched audio analysis off. The
// state documents are read as text (they are stored as BLOBs) and only where they are valid
// JSON objects; times are compared as instants (Julian day numbers), not as text.
constexpr std::string_view kRetainInputWorkflowBackfill = R"(
WITH states AS (
  SELECT owner_id, workflow_id, updated_at, rowid AS state_row,
         CASE WHEN json_valid(CAST(state_json AS TEXT)) THEN CAST(state_json AS TEXT) ELSE '{}' END AS doc
  FROM release_workflow_states
),
analyses AS (
  SELECT s.owner_id, s.workflow_id, s.updated_at, s.state_row, s.doc,
         json_extract(s.doc, '$.SourcePath') AS source_path,
         a.key AS analysis_id,
         CASE WHEN a.type = 'object' THEN json_extract(a.value, '$.createdAt') END AS created_at,
         CASE WHEN a.type = 'object' THEN CAST(json_extract(a.value, '$.revision') AS INTEGER) END AS revision
  FROM states s
  JOIN json_each(CASE WHEN json_type(s.doc, '$.AudioAnalyses') = 'object' THEN s.doc ELSE '{}' END,
                 '$.AudioAnalyses') a
  WHERE json_type(s.doc, '$.SourcePath') = 'text'
),
candidates AS (
  SELECT ir.canonical_path AS canonical_path, an.owner_id AS owner_id, ir.source_version AS source_version,
         an.workflow_id AS workflow_id, an.analysis_id AS analysis_id, an.updated_at AS state_updated_at,
         ROW_NUMBER() OVER (
           PARTITION BY ir.canonical_path, an.owner_id
           ORDER BY julianday(an.created_at) DESC, an.revision DESC, julianday(an.updated_at) DESC,
                    an.state_row DESC
         ) AS rank
  FROM input_records ir
  JOIN analyses an ON an.source_path = ir.canonical_path
  WHERE julianday(an.created_at) > julianday(ir.updated_at)
    AND NOT EXISTS (
      SELECT 1
      FROM json_each(CASE WHEN json_type(an.doc, '$.Receipts') = 'object' THEN an.doc ELSE '{}' END,
                     '$.Receipts') r
      WHERE substr(r.key, 1, length('set_audio_analysis_enabled')) = 'set_audio_analysis_enabled'
        AND CASE WHEN r.type = 'object'
                 THEN CAST(json_extract(r.value, '$.Result.workflow.revision') AS INTEGER) > an.revision
                      AND COALESCE(json_type(r.value, '$.Result.workflow.audioAnalysisEnabled'), 'false') = 'false'
                 ELSE 0 END
    )
)
INSERT OR IGNORE INTO input_workflow_associations
  (canonical_path, owner_id, source_version, workflow_id, audio_analysis_id, updated_at)
SELECT canonical_path, owner_id, source_version, workflow_id, analysis_id, state_updated_at
FROM candidates WHERE rank = 1
)";

}  // namespace

Result<void> migrateRetainInputWorkflow(const Context& ctx, migrationExecutor& exec) {
  auto made = exec.Exec(ctx, R"(CREATE TABLE IF NOT EXISTS input_workflow_associations (
  canonical_path TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  source_version TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  audio_analysis_id TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (canonical_path, owner_id),
  FOREIGN KEY (canonical_path) REFERENCES input_records(canonical_path) ON DELETE CASCADE
))");
  if (!made) return Wrap(made.error(), "db: create input workflow associations");
  if (auto filled = exec.Exec(ctx, kRetainInputWorkflowBackfill); !filled) {
    return Wrap(filled.error(), "db: backfill owner input workflow associations");
  }
  return Ok();
}

Result<void> migrateHDRAnalysisAssociation(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableExists(ctx, exec, "input_workflow_associations"))) return Ok();
  if (TRY(tableColumnExists(ctx, exec, "input_workflow_associations", "hdr_analysis_id"))) return Ok();
  if (auto added = addColumn(ctx, exec, "input_workflow_associations", "hdr_analysis_id", "TEXT"); !added) {
    return Wrap(added.error(), "db migrate HDR association");
  }
  return Ok();
}

// ---- workflow persistence ----

Result<void> migrateAddActiveInput(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS input_records (
  id TEXT PRIMARY KEY,
  canonical_path TEXT NOT NULL UNIQUE,
  source_version TEXT NOT NULL,
  manifest BLOB NOT NULL,
  updated_at TEXT NOT NULL
))",
                       R"(CREATE TABLE IF NOT EXISTS active_input (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  revision INTEGER NOT NULL,
  fence INTEGER NOT NULL,
  record_json BLOB NOT NULL
))",
                       "INSERT OR IGNORE INTO active_input (singleton, revision, fence, record_json) "
                       "VALUES (1, 0, 0, CAST('{\"State\":\"empty\"}' AS BLOB))"});
  if (!made) return Wrap(made.error(), "db migrate active input");
  return Ok();
}

Result<void> migrateAddSubmissionFences(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS submission_fences (
  content_version TEXT NOT NULL,
  content_digest TEXT NOT NULL,
  content_scope TEXT NOT NULL,
  content_json BLOB NOT NULL,
  tracker_site TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  operation_id TEXT NOT NULL,
  effect_id TEXT NOT NULL,
  status TEXT NOT NULL,
  started_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  confirmed_at TEXT,
  PRIMARY KEY (content_version, content_digest, tracker_site)
))",
                       "CREATE INDEX IF NOT EXISTS idx_submission_fences_effect "
                       "ON submission_fences(owner_id, workflow_id, operation_id, effect_id, status)"});
  if (!made) return Wrap(made.error(), "db: add submission fences");
  return Ok();
}

Result<void> migrateAddConfigActivation(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(ctx, exec,
                      {R"(CREATE TABLE IF NOT EXISTS config_activation (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  generation INTEGER NOT NULL,
  fingerprint TEXT NOT NULL DEFAULT '',
  impacts_json BLOB NOT NULL,
  updated_at TEXT NOT NULL,
  failed_activation_id TEXT NOT NULL DEFAULT '',
  failed_code TEXT NOT NULL DEFAULT '',
  failed_impacts_json BLOB NOT NULL DEFAULT '[]',
  failed_at TEXT NOT NULL DEFAULT ''
))",
                       "INSERT OR IGNORE INTO config_activation (singleton, generation, impacts_json, updated_at) "
                       "VALUES (1, 0, '[]', '1970-01-01T00:00:00Z')",
                       R"(CREATE TABLE IF NOT EXISTS config_activation_pending (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  activation_id TEXT NOT NULL,
  initiating_owner TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status = 'pending'),
  base_generation INTEGER NOT NULL,
  impacts_json BLOB NOT NULL,
  candidate_json BLOB NOT NULL,
  updated_at TEXT NOT NULL
))"});
  if (!made) return Wrap(made.error(), "db migrate config activation");
  return Ok();
}

Result<void> migrateAddConfigActivationFailure(const Context& ctx, migrationExecutor& exec) {
  auto columns = tableColumns(ctx, exec, "config_activation");
  if (!columns) return Wrap(columns.error(), "db migrate config activation failure columns");
  struct ColumnDecl {
    std::string_view name;
    std::string_view declaration;
  };
  static constexpr ColumnDecl kColumns[] = {
      {"failed_activation_id", "TEXT NOT NULL DEFAULT ''"},
      {"failed_code", "TEXT NOT NULL DEFAULT ''"},
      {"failed_impacts_json", "BLOB NOT NULL DEFAULT '[]'"},
      {"failed_at", "TEXT NOT NULL DEFAULT ''"},
  };
  for (const ColumnDecl& column : kColumns) {
    if (columns->contains(std::string(column.name))) continue;
    if (auto added = addColumn(ctx, exec, "config_activation", column.name, column.declaration); !added) {
      return Wrapf(added.error(), "db add config activation {}", column.name);
    }
  }
  return Ok();
}

namespace {

Result<void> migrateWorkflowOwnership(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(
      ctx, exec,
      {R"(CREATE TABLE IF NOT EXISTS release_workflow_ownership (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  ambiguous INTEGER NOT NULL,
  empty INTEGER NOT NULL,
  PRIMARY KEY (owner_id, workflow_id),
  FOREIGN KEY (owner_id, workflow_id) REFERENCES release_workflow_states(owner_id, workflow_id) ON DELETE CASCADE
))",
       R"(CREATE TABLE IF NOT EXISTS release_workflow_sources (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  source_path TEXT NOT NULL,
  PRIMARY KEY (owner_id, workflow_id, source_path),
  FOREIGN KEY (owner_id, workflow_id) REFERENCES release_workflow_states(owner_id, workflow_id) ON DELETE CASCADE
))",
       "CREATE INDEX IF NOT EXISTS idx_release_workflow_sources_path "
       "ON release_workflow_sources(source_path, owner_id, workflow_id)",
       "CREATE INDEX IF NOT EXISTS idx_input_workflow_associations_workflow "
       "ON input_workflow_associations(owner_id, workflow_id)"});
  if (!made) return Wrap(made.error(), "db migrate workflow ownership");
  return Ok();
}

Result<void> migrateWorkflowSnapshotStorage(const Context& ctx, migrationExecutor& exec) {
  auto made = execAll(
      ctx, exec,
      {R"(CREATE TABLE IF NOT EXISTS release_workflow_snapshots (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  digest TEXT NOT NULL,
  snapshot_json BLOB NOT NULL,
  PRIMARY KEY (owner_id, workflow_id, digest),
  FOREIGN KEY (owner_id, workflow_id) REFERENCES release_workflow_states(owner_id, workflow_id) ON DELETE CASCADE
))",
       R"(CREATE TABLE IF NOT EXISTS release_workflow_snapshot_refs (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  collection TEXT NOT NULL,
  entry_key TEXT NOT NULL,
  field TEXT NOT NULL,
  digest TEXT NOT NULL,
  PRIMARY KEY (owner_id, workflow_id, collection, entry_key, field),
  FOREIGN KEY (owner_id, workflow_id, digest)
    REFERENCES release_workflow_snapshots(owner_id, workflow_id, digest) ON DELETE CASCADE
))",
       "CREATE INDEX IF NOT EXISTS idx_release_workflow_snapshot_refs_digest "
       "ON release_workflow_snapshot_refs(owner_id, workflow_id, digest)",
       R"(CREATE TABLE IF NOT EXISTS release_workflow_receipts (
  owner_id TEXT NOT NULL,
  workflow_id TEXT NOT NULL,
  receipt_key TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  receipt_json BLOB NOT NULL,
  PRIMARY KEY (owner_id, workflow_id, receipt_key),
  FOREIGN KEY (owner_id, workflow_id) REFERENCES release_workflow_states(owner_id, workflow_id) ON DELETE CASCADE
))"});
  if (!made) return Wrap(made.error(), "db migrate workflow snapshot storage schema");
  return Ok();
}

// Indexes the ownership of every stored state and moves the plain payloads into the
// content-addressed storage, one row at a time (services/db/workflow_storage.h).
Result<void> convertStoredWorkflowStates(const Context& ctx, migrationExecutor& exec) {
  TRY(backfillWorkflowOwnership(ctx, exec));
  return convertWorkflowSnapshotStorage(ctx, exec);
}

}  // namespace

Result<void> migrateStructuredWorkflowStorage(const Context& ctx, migrationExecutor& exec) {
  TRY(migrateWorkflowOwnership(ctx, exec));
  TRY(migrateWorkflowSnapshotStorage(ctx, exec));
  TRY(convertStoredWorkflowStates(ctx, exec));
  auto row = exec.QueryRow(ctx,
                           "SELECT COUNT(*) FROM release_workflow_states s "
                           "LEFT JOIN release_workflow_ownership o "
                           "ON o.owner_id = s.owner_id AND o.workflow_id = s.workflow_id "
                           "WHERE o.owner_id IS NULL OR o.revision <> s.revision");
  if (!row) return Wrap(row.error(), "db verify workflow backfill");
  if (row->Int64(0) != 0) return Error::New("db: workflow ownership backfill is incomplete");
  return Ok();
}

}  // namespace strev::db
