// The ports behind which the release-workflow engine keeps all its durable state: workflow
// state rows, operation rows, everything that makes long work and external effects survive a
// crash (intents, events, work leases, effects, continuations, legacy recovery), and the
// submission fences (api/external_effects.h). The persistence store implements them.
//
// Every record carries the owner id first: each workflow row belongs to one owner ("cli", a
// web login's identifier, or "api:" and a token owner), and no operation reads across owners.
// Every mutating operation runs in one write transaction; a conflict error means the caller's
// view is stale, and callers retry nothing blindly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/descriptions.h"
#include "api/external_effects.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/references.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::api {

STREV_API_CONSTANT(Error, ErrWorkflowStateNotFound, Error::Sentinel("api: release workflow state not found"));
STREV_API_CONSTANT(Error, ErrWorkflowRevisionConflict, Error::Sentinel("api: release workflow revision conflict"));
STREV_API_CONSTANT(Error, ErrWorkflowIdempotencyConflict,
                   Error::Sentinel("api: release workflow idempotency conflict"));
STREV_API_CONSTANT(Error, ErrWorkflowOperationNotFound, Error::Sentinel("api: release workflow operation not found"));
STREV_API_CONSTANT(Error, ErrWorkflowOperationConflict, Error::Sentinel("api: release workflow operation conflict"));
STREV_API_CONSTANT(Error, ErrWorkflowOperationSequenceConflict,
                   Error::Sentinel("api: release workflow operation sequence conflict"));

// A stored record and whether it was there already (an idempotent replay) rather than created.
template <class T>
struct Replayable {
  T Record;
  bool Replayed = false;
};

// The unknown-outcome effects of one kind and scope that a state save settles; they must be
// exactly the expected receipts.
struct ReleaseWorkflowEffectResolution {
  WorkflowExternalEffectKind Kind;
  std::string ScopeID;
  std::vector<WorkflowExternalEffectReceipt> Expected;
  friend bool operator==(const ReleaseWorkflowEffectResolution&, const ReleaseWorkflowEffectResolution&) = default;
};

// One workflow's state row.
struct ReleaseWorkflowStateRecord {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  // Moves forward with every save, under an expected-revision check.
  WorkflowRevision Revision = 0;
  // Stored beside the payload for queries.
  WorkflowStatus Status;
  // Idempotency key of the creating request; may be empty.
  std::string CreationKey;
  WorkflowFingerprint CreationFingerprint;
  // The whole persisted workflow state (JSON text).
  std::string Payload;
  Time CreatedAt;
  Time UpdatedAt;
  // Stored in the same transaction as the save; not serialised.
  std::optional<ReusableDescriptionRecord> DescriptionReuse;
  // Settled in the same transaction as the save; not serialised.
  std::optional<ReleaseWorkflowEffectResolution> EffectResolution;
  friend bool operator==(const ReleaseWorkflowStateRecord&, const ReleaseWorkflowStateRecord&) = default;
};

// One long-running operation's row.
struct ReleaseWorkflowOperationRecord {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  WorkflowOperationID OperationID;
  // The workflow revision the command was issued against.
  WorkflowRevision ExpectedRevision = 0;
  std::string IdempotencyKey;
  // Canonical fingerprint of the command.
  WorkflowFingerprint CommandFingerprint;
  // "process_" and 32 hex digits: the process that runs it.
  std::string ProcessEpoch;
  // Public status; its sequence number orders saves.
  WorkflowOperationStatus Status;
  // The generation whose provisional HDR captures are cleaned when the operation ends.
  ReleaseRef HDRCleanupRelease;
  friend bool operator==(const ReleaseWorkflowOperationRecord&, const ReleaseWorkflowOperationRecord&) = default;
};

// The work lease of a running operation: claimed when a worker starts, renewed every 20
// seconds to now plus 60 seconds, checkpointed with progress, completed at the end.
struct ReleaseWorkflowWorkRecord {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  WorkflowOperationID OperationID;
  std::string LeaseOwner;
  Time LeaseExpiresAt;
  // Resumable progress (JSON text).
  std::string Checkpoint;
  Time UpdatedAt;
  std::optional<Time> CompletedAt;
  friend bool operator==(const ReleaseWorkflowWorkRecord&, const ReleaseWorkflowWorkRecord&) = default;
};

// An accepted request to drive a workflow towards a goal.
struct ReleaseWorkflowIntentRecord {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  std::string IdempotencyKey;
  WorkflowFingerprint RequestFingerprint;
  WorkflowGoal Goal;
  // JSON text.
  std::string IntentPayload;
  Time AcceptedAt;
  friend bool operator==(const ReleaseWorkflowIntentRecord&, const ReleaseWorkflowIntentRecord&) = default;
};

// The saved continuation view of a workflow.
struct ReleaseWorkflowContinuationRecord {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  // The revision it was computed at.
  WorkflowRevision Revision = 0;
  // JSON text.
  std::string Payload;
  Time UpdatedAt;
  friend bool operator==(const ReleaseWorkflowContinuationRecord&, const ReleaseWorkflowContinuationRecord&) = default;
};

// Workflow state rows.
class ReleaseWorkflowStateRepository {
 public:
  virtual ~ReleaseWorkflowStateRepository() = default;

  // Replaces the payload at the record's revision without moving it; a moved revision gives
  // ErrWorkflowRevisionConflict.
  virtual Result<void> CheckpointReleaseWorkflowResources(Context& ctx, const ReleaseWorkflowStateRecord& record) = 0;
  // When the owner holds an active input, the context's active-input authority must match
  // it, be unexpired, and the input must be "opening" or "switch_pending" (else
  // ErrActiveInputLeaseLost). A non-empty creation key already used by the owner returns the
  // stored record replayed when the fingerprints match, else ErrWorkflowIdempotencyConflict.
  // An existing workflow id gives ErrWorkflowRevisionConflict. Otherwise inserts.
  virtual Result<Replayable<ReleaseWorkflowStateRecord>> CreateReleaseWorkflowState(
      Context& ctx, const ReleaseWorkflowStateRecord& record) = 0;
  // Removes the workflow and what hangs on it, never its submission fences and never an
  // effect whose outcome is open: refused with ErrExternalEffectConflict while the workflow
  // holds submission fences, and with ErrExternalEffectOutcomeUnknown while any of its
  // effects is "started" or "unknown". ErrWorkflowStateNotFound when absent.
  virtual Result<void> DeleteReleaseWorkflowState(Context& ctx, std::string_view owner_id,
                                                  const WorkflowID& workflow_id) = 0;
  // Removes workflows in a terminal status older than `before` and returns how many. A
  // workflow that still has a "started" or "unknown" effect or fence is kept (its outcome is
  // yet to be reconciled), and submission fences are never removed: they are what keeps one
  // content from being submitted twice to one site.
  virtual Result<int64_t> DeleteTerminalReleaseWorkflowStatesBefore(Context& ctx, const Time& before) = 0;
  // ErrWorkflowStateNotFound when absent.
  virtual Result<ReleaseWorkflowStateRecord> LoadReleaseWorkflowState(Context& ctx, std::string_view owner_id,
                                                                      const WorkflowID& workflow_id) = 0;
  // Writes revision, status, payload and update time only when the stored revision equals
  // `expected_revision` (else ErrWorkflowRevisionConflict, nothing written), applying the
  // record's DescriptionReuse and EffectResolution in the same transaction.
  virtual Result<void> SaveReleaseWorkflowState(Context& ctx, WorkflowRevision expected_revision,
                                                const ReleaseWorkflowStateRecord& record) = 0;
};

// Operation rows.
class ReleaseWorkflowOperationRepository {
 public:
  virtual ~ReleaseWorkflowOperationRepository() = default;

  // The same owner, workflow and key with the same command fingerprint returns the stored
  // operation replayed; another operation queued or running for the workflow, or the key
  // with another command, gives ErrWorkflowOperationConflict; otherwise inserts.
  virtual Result<Replayable<ReleaseWorkflowOperationRecord>> CreateReleaseWorkflowOperation(
      Context& ctx, const ReleaseWorkflowOperationRecord& record) = 0;
  // Removes operations in a terminal status older than `before`; returns how many.
  virtual Result<int64_t> DeleteTerminalReleaseWorkflowOperationsBefore(Context& ctx, const Time& before) = 0;
  // Every "queued" or "running" operation of every owner, oldest update first.
  virtual Result<std::vector<ReleaseWorkflowOperationRecord>> ListActiveReleaseWorkflowOperations(Context& ctx) = 0;
  // The workflow's operations interrupted while their work was not completed.
  virtual Result<std::vector<ReleaseWorkflowOperationRecord>> ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(
      Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id) = 0;
  // The newest operation; ErrWorkflowOperationNotFound when none.
  virtual Result<ReleaseWorkflowOperationRecord> LoadLatestReleaseWorkflowOperation(Context& ctx,
                                                                                    std::string_view owner_id,
                                                                                    const WorkflowID& workflow_id) = 0;
  // ErrWorkflowOperationNotFound when absent.
  virtual Result<ReleaseWorkflowOperationRecord> LoadReleaseWorkflowOperation(
      Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id,
      const WorkflowOperationID& operation_id) = 0;
  // The operation of that command created under that key; ErrWorkflowOperationNotFound.
  virtual Result<ReleaseWorkflowOperationRecord> LoadReleaseWorkflowOperationByIdempotency(
      Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id, std::string_view command,
      std::string_view idempotency_key) = 0;
  // Writes epoch, status, sequence, payload and times only when the stored sequence equals
  // `expected_sequence`, else ErrWorkflowOperationSequenceConflict.
  virtual Result<void> SaveReleaseWorkflowOperation(Context& ctx, uint64_t expected_sequence,
                                                    const ReleaseWorkflowOperationRecord& record) = 0;
};

// What makes long work and external effects survive a crash.
class ReleaseWorkflowDurabilityRepository {
 public:
  virtual ~ReleaseWorkflowDurabilityRepository() = default;

  // The same owner, workflow and key with the same request fingerprint returns the stored
  // intent replayed; another fingerprint gives ErrWorkflowIdempotencyConflict; an unknown
  // workflow ErrWorkflowStateNotFound.
  virtual Result<Replayable<ReleaseWorkflowIntentRecord>> AcceptReleaseWorkflowIntent(
      Context& ctx, const ReleaseWorkflowIntentRecord& intent) = 0;
  // Numbers the events on from the workflow's highest sequence and stores them;
  // ErrWorkflowStateNotFound for an unknown workflow.
  virtual Result<std::vector<WorkflowEvent>> AppendReleaseWorkflowEvents(Context& ctx, std::string_view owner_id,
                                                                         const WorkflowID& workflow_id,
                                                                         const std::vector<WorkflowEvent>& events) = 0;
  // Begins an effect by DecideWorkflowEffectBegin, or for a record with a Submission (after
  // checking the context's active-input fence) by DecideSubmissionFenceBegin: every earlier
  // effect of the owner, workflow, kind and scope is considered, not only the newest, so a
  // succeeded effect is never repeated after a later failure of another one. An open earlier
  // attempt fails with NewExternalEffectOutcomeUnknownError carrying it.
  virtual Result<WorkflowEffectBeginResult> BeginReleaseWorkflowEffect(Context& ctx,
                                                                       const ReleaseWorkflowEffectRecord& effect) = 0;
  // Extends the lease and stores the checkpoint, only for the lease owner of uncompleted work.
  virtual Result<void> CheckpointReleaseWorkflowWork(Context& ctx, const ReleaseWorkflowWorkRecord& work) = 0;
  // Creates the work row under the record's lease owner and expiry; work held by another
  // unexpired lease gives ErrWorkflowOperationConflict.
  virtual Result<void> ClaimReleaseWorkflowWork(Context& ctx, const ReleaseWorkflowWorkRecord& work) = 0;
  // Settles the effect of (owner, workflow, operation, effect id) as `final` ("succeeded" or
  // "failed") when workflowEffectCompletable allows it, together with its fence; otherwise
  // ErrExternalEffectConflict.
  virtual Result<void> CompleteReleaseWorkflowEffect(Context& ctx, const WorkflowEffectStatus& final,
                                                     const ReleaseWorkflowEffectRecord& effect) = 0;
  // Sets the completion time, only for the lease owner of uncompleted work.
  virtual Result<void> CompleteReleaseWorkflowWork(Context& ctx, const ReleaseWorkflowWorkRecord& work) = 0;
  // The owner's workflows that need legacy recovery.
  virtual Result<std::vector<WorkflowID>> ListLegacyReleaseWorkflowRecoveryWorkflowIDs(Context& ctx,
                                                                                       std::string_view owner_id) = 0;
  // Events with a sequence above `after_sequence`, ascending, at most `limit`.
  virtual Result<std::vector<WorkflowEvent>> LoadReleaseWorkflowEvents(Context& ctx, std::string_view owner_id,
                                                                       const WorkflowID& workflow_id,
                                                                       uint64_t after_sequence, int limit) = 0;
  virtual Result<ReleaseWorkflowWorkRecord> LoadReleaseWorkflowWork(Context& ctx, std::string_view owner_id,
                                                                    const WorkflowID& workflow_id,
                                                                    const WorkflowOperationID& operation_id) = 0;
  // Every "started" effect and "started" submission fence of the operation becomes "unknown".
  virtual Result<void> MarkReleaseWorkflowOperationEffectsUnknown(Context& ctx, std::string_view owner_id,
                                                                  const WorkflowID& workflow_id,
                                                                  const WorkflowOperationID& operation_id,
                                                                  const Time& at) = 0;
  // The workflow's effects that legacy recovery must reconcile.
  virtual Result<std::vector<ReleaseWorkflowEffectRecord>> RecoverLegacyReleaseWorkflowEffects(
      Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id, const Time& at) = 0;
  // Extends the lease, only for the lease owner of uncompleted work.
  virtual Result<void> RenewReleaseWorkflowWork(Context& ctx, const ReleaseWorkflowWorkRecord& work) = 0;
  // Settles the workflow's unknown-outcome effects of that kind and scope as not completed;
  // they must be exactly `expected`, and a stored upload result that already confirms the
  // tracker submission (UploadResult::ConfirmsSubmission) gives ErrExternalEffectConflict.
  virtual Result<void> ResolveReleaseWorkflowEffectUnknown(Context& ctx, std::string_view owner_id,
                                                           const WorkflowID& workflow_id,
                                                           const WorkflowExternalEffectKind& kind,
                                                           std::string_view scope_id, const Time& at,
                                                           const std::vector<WorkflowExternalEffectReceipt>& expected) = 0;
  // Upsert.
  virtual Result<void> SaveReleaseWorkflowContinuation(Context& ctx,
                                                       const ReleaseWorkflowContinuationRecord& continuation) = 0;
};

// Optional capability of a durability repository: the stored effects of one scope, read so
// that a caller can tell an effect that began and never completed from one never begun.
class ReleaseWorkflowEffectReader {
 public:
  virtual ~ReleaseWorkflowEffectReader() = default;
  // Every stored effect of the owner, workflow, kind and trimmed scope, in start order.
  virtual Result<std::vector<ReleaseWorkflowEffectRecord>> LoadReleaseWorkflowEffectsInScope(
      Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id, const WorkflowExternalEffectKind& kind,
      std::string_view scope_id) = 0;
};

}  // namespace strev::api
