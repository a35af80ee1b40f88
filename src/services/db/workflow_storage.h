// The derived storage of a workflow state row, kept in step with every write of the row in the
// same transaction:
//
// - the content-addressed snapshot storage: the engine's payload is stored as a small
//   envelope ({"$strevWorkflowStorage":1, ...}) in state_json plus one row per distinct
//   snapshot, addressed by the SHA-256 of its exact text, one reference row per use and one
//   row per command receipt. Loading reverses the split and verifies every digest and count;
//   a payload with nothing to split is stored as it is.
// - the ownership index: one classification row per workflow (revision, ambiguous, empty) and
//   one row per source path it owns, so history cleanup can find the workflows of a path
//   without decoding every state, and can tell when that knowledge is incomplete.
//
// Nothing here begins or commits a transaction: every function runs on the caller's open
// transaction or migration connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/workflow_repository.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db {

// The index cannot be trusted for some workflow: a state without its ownership row, with one
// of another revision, or one whose owned paths are not completely known.
inline const Error ErrWorkflowOwnershipUncertain = Error::Sentinel(
    "db: workflow ownership is incomplete or ambiguous; retain history and repair the workflow before cleanup");

// The version member of the storage envelope, and the one version written or read.
inline constexpr std::string_view kWorkflowStorageVersionKey = "$strevWorkflowStorage";
inline constexpr int kWorkflowStorageVersion = 1;

// ---- snapshot storage ----

// Replaces the workflow's reference and receipt rows by those of `record.Payload` and returns
// what state_json must hold: the envelope, or the payload unchanged when it has nothing to
// split (not an object, or no splittable collection and no receipts). Snapshots no longer
// referenced are deleted.
Result<std::string> saveWorkflowSnapshotStorage(const Context& ctx, Conn& tx,
                                                const api::ReleaseWorkflowStateRecord& record);

// The record with its payload reassembled from the envelope in `record.Payload`; a plain
// payload comes back unchanged. Every inconsistency fails: "db: unsupported workflow storage
// format", "db: retained workflow snapshot digest mismatch", "db: retained workflow snapshot
// is missing", "db: workflow receipt collection is missing", "db: retained workflow receipt
// is invalid", "db: retained workflow receipts are incomplete", "db: retained workflow
// snapshot references are incomplete".
Result<api::ReleaseWorkflowStateRecord> loadWorkflowSnapshotStorage(const Context& ctx, Conn& conn,
                                                                    api::ReleaseWorkflowStateRecord record);

// After the state row of `record` (full payload) was inserted or updated: the ownership
// index, then the snapshot storage, then state_json of the row at the record's revision set
// to the storage form ("db store workflow snapshot references: ...").
Result<void> syncWorkflowStorage(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record);

// True when state_json text holds a storage envelope of any version other than 0.
bool isWorkflowStorageEnvelope(std::string_view state_json);

// ---- ownership index ----

// What a state document says about the paths it owns.
struct WorkflowOwnershipClassification {
  // Trimmed, not blank, no byte-equal repeats, in discovery order.
  std::vector<std::string> Paths;
  bool Ambiguous = false;
  bool Empty = false;
};

// The paths named by the document (top-level source path, preparation request, composite
// preparation request, then every release snapshot's source path); keys matched without
// regard to case. ErrWorkflowOwnershipUncertain when the payload is not a decodable object.
Result<std::vector<std::string>> decodeWorkflowOwnership(std::string_view payload);

// The classification of a state document; never fails (an undecodable document is ambiguous).
WorkflowOwnershipClassification classifyOrphanHistoryWorkflow(std::string_view payload);

// Whether a state document carries results that make its ownership matter: stage results
// referenced or held, operation results, receipt results or composite progress. True for a
// document that does not decode.
bool orphanHistoryWorkflowHasAuthority(std::string_view payload);

// Appends the trimmed path unless it is blank or already listed byte for byte.
void addOrphanHistoryPath(std::vector<std::string>& paths, std::string_view path);

// Rewrites the ownership row and the source rows of the record's workflow from its full
// payload and the workflow's input associations.
Result<void> syncWorkflowOwnership(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record);

// ErrWorkflowOwnershipUncertain unless every state has an ownership row of its revision that
// is not ambiguous ("db inspect workflow ownership: ..." when the query fails).
Result<void> requireWorkflowOwnershipCertain(const Context& ctx, Conn& conn);

// ---- conversion of stored states (migration step "2026_11_structured_workflow_storage") ----

// Indexes every stored state (restoring envelopes first), walking the rows one at a time in
// key order, then checks that every state has an ownership row of its revision.
Result<void> backfillWorkflowOwnership(const Context& ctx, Conn& exec);
// Converts every stored plain payload into the snapshot storage, one row at a time in key
// order; a row already holding an envelope must load without error and is left as it is.
Result<void> convertWorkflowSnapshotStorage(const Context& ctx, Conn& exec);

}  // namespace strev::db
