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

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/workflow_repository.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db {

class CheckedJSON;

// The index cannot be trusted for some workflow: a state without its ownership row, with one
// of another revision, or one whose owned paths are not completely known.
inline const Error ErrWorkflowOwnershipUncertain = Error::Sentinel(
    "db: workflow ownership is incomplete or ambiguous; retain history and repair the workflow before cleanup");

// The version member of the storage envelope, and the one version written or read.
inline constexpr std::string_view kWorkflowStorageVersionKey = "$strevWorkflowStorage";
inline constexpr int kWorkflowStorageVersion = 1;

// ---- ownership index ----

// What a state document says about the paths it owns.
struct WorkflowOwnershipClassification {
  // Trimmed, not blank, no byte-equal repeats, in discovery order.
  std::vector<std::string> Paths;
  bool Ambiguous = false;
  bool Empty = false;
};

// ---- snapshot storage ----

// Everything a write of a state row derives from its payload, computed before anything is
// written, so that the row is written once and the derived rows change only where they differ.
struct PreparedWorkflowStorage {
  struct SnapshotRef {
    std::string Collection;
    std::string EntryKey;
    std::string Field;
    std::string Digest;
  };
  struct Receipt {
    std::string Key;
    std::string Fingerprint;
    std::string JSON;
  };
  // The envelope state_json holds; nullopt when the payload is stored as it is (not an
  // object, or no splittable collection and no receipts).
  std::optional<std::string> Envelope;
  // Each distinct snapshot text once, by its digest.
  std::map<std::string, std::string> Snapshots;
  std::vector<SnapshotRef> Refs;
  std::vector<Receipt> Receipts;
  // The classification of the payload alone, before the input associations join it.
  WorkflowOwnershipClassification Ownership;

  // What state_json must hold for `payload`, the text this was prepared from.
  std::string_view StateJSON(std::string_view payload) const {
    return Envelope ? std::string_view(*Envelope) : payload;
  }
};

// The storage form of `record.Payload`; reads and writes nothing ("db encode workflow storage:
// ..." when the envelope cannot be written).
Result<PreparedWorkflowStorage> prepareWorkflowStorage(const api::ReleaseWorkflowStateRecord& record);

// After the state row of `record` was inserted or updated with `prepared.StateJSON(...)`, in
// the same transaction: the ownership index, then the snapshot, reference and receipt rows of
// the workflow brought to exactly those of `prepared` (rows already right are left alone;
// snapshots no longer referenced are deleted).
Result<void> writeWorkflowStorage(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record,
                                  const PreparedWorkflowStorage& prepared);

// Brings the workflow's snapshot, reference and receipt rows to those of `record.Payload` and
// returns what state_json must hold: the envelope, or the payload unchanged when it has
// nothing to split. Leaves the ownership index alone.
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

// True when state_json text holds a storage envelope of any version other than 0.
bool isWorkflowStorageEnvelope(std::string_view state_json);

// ---- ownership index ----

// The paths named by the document (top-level source path, preparation request, composite
// preparation request, then every release snapshot's source path); keys matched without
// regard to case. ErrWorkflowOwnershipUncertain when the payload is not a decodable object.
Result<std::vector<std::string>> decodeWorkflowOwnership(std::string_view payload);

// The classification of a state document; never fails (an undecodable document is ambiguous).
WorkflowOwnershipClassification classifyOrphanHistoryWorkflow(std::string_view payload);
// As classifyOrphanHistoryWorkflow for a payload the caller has already checked: `checked`
// holds the payload's text, or is nullptr when the payload is not valid JSON.
WorkflowOwnershipClassification classifyCheckedWorkflowDocument(std::string_view payload, const CheckedJSON* checked);

// Whether a state document carries results that make its ownership matter: stage results
// referenced or held, operation results, receipt results or composite progress. True for a
// document that does not decode.
bool orphanHistoryWorkflowHasAuthority(std::string_view payload);

// Appends the trimmed path unless it is blank or already listed byte for byte.
void addOrphanHistoryPath(std::vector<std::string>& paths, std::string_view path);

// Rewrites the ownership row and the source rows of the record's workflow from its full
// payload and the workflow's input associations.
Result<void> syncWorkflowOwnership(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record);
// As syncWorkflowOwnership with the payload's classification already made; source rows that
// are already right are left alone.
Result<void> syncWorkflowOwnership(const Context& ctx, Conn& tx, const api::ReleaseWorkflowStateRecord& record,
                                   WorkflowOwnershipClassification owned);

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
