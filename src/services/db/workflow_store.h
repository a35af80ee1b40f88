// The durable workflow state of the release workflow engine in the SQLite repository:
// workflow state rows (revision compare-and-swap, creation-key idempotency), their reads,
// the external effects and the submission fences, the operation rows with their work
// leases, intents, continuations and events, and the active input with the input records.
// One object serves every workflow port of api/workflow_repository.h and api/active_input.h.
//
// Every write runs in one write transaction of the repository (withWriteTx) that first runs
// the guards it needs: the active-input guard (services/db/active_input_guards.h) and, for
// effect and fence writes, the configuration generation guard
// (services/db/config_activation.h). A failure at any step rolls the whole transaction back.
// Sentinel errors of the contracts (api/workflow_repository.h, api/external_effects.h,
// api/active_input.h) are returned unwrapped so callers match them by identity.
//
// Effects follow the begin and completion rules of api/external_effects.h
// (DecideWorkflowEffectBegin, DecideSubmissionFenceBegin, workflowEffectCompletable), the
// rules the in-memory ledger (api/effect_ledger.h) applies too. Uniqueness that matters
// across processes is held by the schema: one fence per content version, digest and tracker
// site (the primary key of "submission_fences"), one effect id per workflow, one open effect
// per workflow, kind and scope, one live operation per workflow. Stored times are compared as
// instants, never as text.
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/active_input.h"
#include "api/application.h"
#include "api/descriptions.h"
#include "api/external_effects.h"
#include "api/references.h"
#include "api/workflow_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "services/db/repository.h"
#include "services/db/sql.h"

namespace strev::db {

class WorkflowStore : public api::ReleaseWorkflowStateRepository,
                      public api::ReleaseWorkflowOperationRepository,
                      public api::ReleaseWorkflowDurabilityRepository,
                      public api::ActiveInputRepository,
                      public api::SubmissionFenceRepository,
                      public api::ReleaseWorkflowEffectReader {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit WorkflowStore(SQLiteRepository* repository) : repo_(repository) {}

  // ---- workflow state rows ----

  // Validated record; inside "create release workflow state": while a lease exists (fence
  // above 0) the context's authority must hold it for the record's owner in "opening" or
  // "switch_pending" (else ErrActiveInputLeaseLost); a creation key the owner used before
  // replays that row (same fingerprint) or fails with ErrWorkflowIdempotencyConflict; an
  // existing (owner, workflow id) is ErrWorkflowRevisionConflict; otherwise inserts and
  // builds the derived storage.
  Result<api::Replayable<api::ReleaseWorkflowStateRecord>> CreateReleaseWorkflowState(
      Context& ctx, const api::ReleaseWorkflowStateRecord& record) override;
  // The record's revision must be expected + 1 ("db: release workflow revision must advance
  // by one", before any transaction). Inside "save release workflow state": the lenient
  // input guard, the effect resolution the record carries, the conditional update (a moved
  // revision is ErrWorkflowRevisionConflict, a missing row ErrWorkflowStateNotFound), the
  // derived storage, the HDR analysis association and the reusable description.
  Result<void> SaveReleaseWorkflowState(Context& ctx, api::WorkflowRevision expected_revision,
                                        const api::ReleaseWorkflowStateRecord& record) override;
  // Replaces the payload at the record's revision without moving it ("checkpoint HDR
  // extraction resources"); a moved revision is ErrWorkflowRevisionConflict.
  Result<void> CheckpointReleaseWorkflowResources(Context& ctx, const api::ReleaseWorkflowStateRecord& record) override;
  // Refused with ErrActiveInputBusy while the active input holds the workflow, with
  // ErrExternalEffectConflict while the workflow holds a submission fence, and with
  // ErrExternalEffectOutcomeUnknown while one of its effects is open. Dependent rows go with
  // the state through the schema's cascades; fences are never touched.
  Result<void> DeleteReleaseWorkflowState(Context& ctx, std::string_view owner_id,
                                          const api::WorkflowID& workflow_id) override;
  // Removes every workflow in a terminal status ("completed", "canceled", "failed") last
  // updated before `before`, except one bound to the active input or with an open effect or
  // fence. Fences stay. Returns how many were removed.
  Result<int64_t> DeleteTerminalReleaseWorkflowStatesBefore(Context& ctx, const Time& before) override;
  // The row with its payload reassembled, read in one read-only transaction (or inside a
  // carried history deletion). The owner id is trimmed; ErrWorkflowStateNotFound when absent.
  Result<api::ReleaseWorkflowStateRecord> LoadReleaseWorkflowState(Context& ctx, std::string_view owner_id,
                                                                   const api::WorkflowID& workflow_id) override;

  // ---- the active input and the configuration activation ----

  // The stored active input, read inside a carried history deletion when there is one.
  Result<api::ActiveInputRecord> LoadActiveInput(Context& ctx) override;
  Result<api::ConfigActivation> LoadConfigActivation(Context& ctx);

  // ---- external effects and submission fences ----

  // Begins `effect` (its status is ignored) under "begin release workflow effect", or with a
  // Submission under "begin submission fence" (where the active input must be "active" for
  // the workflow and held by the submission's coordinator and fence). An open attempt fails
  // with NewExternalEffectOutcomeUnknownError carrying it; an earlier success is returned
  // with AlreadySucceeded; otherwise a "started" effect (and fence) is stored and returned.
  Result<api::WorkflowEffectBeginResult> BeginReleaseWorkflowEffect(Context& ctx,
                                                                    const api::ReleaseWorkflowEffectRecord& effect);
  // Settles the effect as `final` ("succeeded" or "failed") where workflowEffectCompletable
  // allows it, else ErrExternalEffectConflict. A fenced completion confirms its "started"
  // fence on success and deletes it on failure. A completion without the submission authority
  // of an effect that holds a fence confirms that fence on success (so no fence stays open
  // for ever) and is refused on failure, since giving the content back needs the authority.
  Result<void> CompleteReleaseWorkflowEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                                             const api::ReleaseWorkflowEffectRecord& effect);
  // Every "started" fence and effect of the operation becomes "unknown" at `at`.
  Result<void> MarkReleaseWorkflowOperationEffectsUnknown(Context& ctx, std::string_view owner_id,
                                                          const api::WorkflowID& workflow_id,
                                                          const api::WorkflowOperationID& operation_id, const Time& at);
  // Under a legacy recovery of the workflow: every "started" fence and effect becomes
  // "unknown"; returns every "unknown" effect, oldest start first (ties by effect id).
  Result<std::vector<api::ReleaseWorkflowEffectRecord>> RecoverLegacyReleaseWorkflowEffects(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const Time& at);
  Result<std::vector<api::ReleaseWorkflowEffectRecord>> LoadReleaseWorkflowEffectsInScope(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
      const api::WorkflowExternalEffectKind& kind, std::string_view scope_id) override;
  // The (owner, workflow) pairs with an open effect or fence, by owner then workflow id.
  Result<std::vector<api::WorkflowScope>> ListReleaseWorkflowRecoveryScopes(Context& ctx);
  // The owner's workflow ids with an open effect; a blank owner is ErrWorkflowStateNotFound.
  Result<std::vector<api::WorkflowID>> ListLegacyReleaseWorkflowRecoveryWorkflowIDs(Context& ctx,
                                                                                    std::string_view owner_id);
  // resolveReleaseWorkflowEffectUnknown in a transaction of its own.
  Result<void> ResolveReleaseWorkflowEffectUnknown(Context& ctx, std::string_view owner_id,
                                                   const api::WorkflowID& workflow_id,
                                                   const api::WorkflowExternalEffectKind& kind,
                                                   std::string_view scope_id, const Time& at,
                                                   const std::vector<api::WorkflowExternalEffectReceipt>& expected);
  // ErrSubmissionFenceNotFound when none. The identity must be canonical and the site not
  // blank, checked before any read.
  Result<api::SubmissionFenceRecord> LoadSubmissionFence(Context& ctx, const api::SubmissionContentIdentity& identity,
                                                         std::string_view tracker_site) override;

  // ---- operation rows (services/db/workflow_operations.cpp) ----

  // Validated and encoded first. Inside "create release workflow operation": the strict
  // input guard; the same command and idempotency key replays the stored operation when the
  // fingerprints match (else ErrWorkflowOperationConflict); another queued or running
  // operation of the workflow, or a known operation id, is ErrWorkflowOperationConflict.
  Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> CreateReleaseWorkflowOperation(
      Context& ctx, const api::ReleaseWorkflowOperationRecord& record) override;
  // The status sequence must be expected + 1 (checked before any transaction). Under the
  // lenient input guard, updates the row still at `expected_sequence`; a moved row is
  // ErrWorkflowOperationSequenceConflict, a missing one ErrWorkflowOperationNotFound.
  Result<void> SaveReleaseWorkflowOperation(Context& ctx, uint64_t expected_sequence,
                                            const api::ReleaseWorkflowOperationRecord& record) override;
  Result<api::ReleaseWorkflowOperationRecord> LoadReleaseWorkflowOperation(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
      const api::WorkflowOperationID& operation_id) override;
  Result<api::ReleaseWorkflowOperationRecord> LoadReleaseWorkflowOperationByIdempotency(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view command,
      std::string_view idempotency_key) override;
  // Greatest update time, ties by the greatest operation id.
  Result<api::ReleaseWorkflowOperationRecord> LoadLatestReleaseWorkflowOperation(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override;
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListActiveReleaseWorkflowOperations(Context& ctx) override;
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override;
  // Removes operations in a terminal status last updated before `before`, except those whose
  // work is unfinished or whose effects or fences are still open.
  Result<int64_t> DeleteTerminalReleaseWorkflowOperationsBefore(Context& ctx, const Time& before) override;

  // ---- work leases (services/db/workflow_work.cpp) ----

  Result<api::ReleaseWorkflowWorkRecord> LoadReleaseWorkflowWork(Context& ctx, std::string_view owner_id,
                                                                 const api::WorkflowID& workflow_id,
                                                                 const api::WorkflowOperationID& operation_id) override;
  // Creates the work row, or takes it when the stored lease is the caller's own or ended at or
  // before the record's UpdatedAt (the store reads no clock). Needs the strict input guard or
  // a legacy recovery of the workflow.
  Result<void> ClaimReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  Result<void> RenewReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  Result<void> CheckpointReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  // Completes the holder's row and turns the operation's "started" effects and fences
  // "unknown" at the completion time, in one transaction.
  Result<void> CompleteReleaseWorkflowWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;

  // ---- intents, continuations and events (services/db/workflow_events.cpp) ----

  Result<api::Replayable<api::ReleaseWorkflowIntentRecord>> AcceptReleaseWorkflowIntent(
      Context& ctx, const api::ReleaseWorkflowIntentRecord& intent) override;
  // Never moves the stored continuation back to an older revision (that save still succeeds).
  Result<void> SaveReleaseWorkflowContinuation(Context& ctx,
                                               const api::ReleaseWorkflowContinuationRecord& continuation) override;
  // Numbers new events 1, 2, 3 ... per workflow; an event already stored under its
  // "<operation id>:<source sequence>" comes back as stored. One bad event stores nothing.
  Result<std::vector<api::WorkflowEvent>> AppendReleaseWorkflowEvents(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
      const std::vector<api::WorkflowEvent>& events) override;
  // A limit outside 1..1000 reads 1000.
  Result<std::vector<api::WorkflowEvent>> LoadReleaseWorkflowEvents(Context& ctx, std::string_view owner_id,
                                                                    const api::WorkflowID& workflow_id,
                                                                    uint64_t after_sequence, int limit) override;

  // ---- the active input and input records (services/db/active_input_store.cpp) ----

  Result<void> CompareAndSwapActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                         const api::ActiveInputRecord& next, const Time& now) override;
  Result<void> FinalizeActiveInput(Context& ctx, const api::ActiveInputRecord& expected,
                                   const api::ActiveInputRecord& next, const api::InputRecord& input,
                                   const std::optional<api::ReleaseWorkflowStateRecord>& state, const Time& now,
                                   const std::optional<api::ActiveInputRetention>& retention) override;
  Result<void> CloseIdleActiveInput(Context& ctx, const api::ActiveInputRecord& expected, const Time& now) override;
  Result<void> RenewActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence, const Time& now,
                                const Time& lease_end) override;
  Result<void> RelinquishActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                     const Time& now) override;
  Result<api::InputRecord> SaveInputRecord(Context& ctx, const api::InputRecord& record) override;
  Result<api::InputRecord> LoadInputRecord(Context& ctx, std::string_view canonical_path) override;
  Result<api::InputRecord> LoadInputRecordByID(Context& ctx, std::string_view input_id) override;
  Result<api::InputWorkflowAssociation> LoadInputWorkflowAssociation(Context& ctx, std::string_view canonical_path,
                                                                     std::string_view owner_id,
                                                                     std::string_view source_version) override;

 private:
  Result<void> checkReady() const;
  Result<api::WorkflowEffectBeginResult> beginSubmissionFence(Context& ctx, const api::ReleaseWorkflowEffectRecord& effect);
  Result<void> completeSubmissionFence(Context& ctx, const api::ReleaseWorkflowEffectRecord& effect);

  SQLiteRepository* repo_;
};

// ---- routines on a caller's transaction ----

// The checks of a state record: owner and id, revision in 1..2^63-1, status, payload and
// times, creation fingerprint with a creation key, a valid reusable description.
Result<void> validateWorkflowStateRecord(const api::ReleaseWorkflowStateRecord& record);
// A copy without the effect resolution.
api::ReleaseWorkflowStateRecord cloneWorkflowStateRecord(const api::ReleaseWorkflowStateRecord& record);
// One state row with its payload reassembled; ErrWorkflowStateNotFound when absent (also for
// a blank owner or workflow id, without a query).
Result<api::ReleaseWorkflowStateRecord> loadWorkflowState(const Context& ctx, Conn& conn, std::string_view owner_id,
                                                          const api::WorkflowID& workflow_id);
Result<api::ReleaseWorkflowStateRecord> loadWorkflowStateByCreationKey(const Context& ctx, Conn& conn,
                                                                       std::string_view owner_id,
                                                                       std::string_view creation_key);

// The checks of an effect record; with `terminal` a completion time is required.
Result<void> validateReleaseWorkflowEffectRecord(const api::ReleaseWorkflowEffectRecord& effect, bool terminal);
// Every stored effect of the owner, workflow, kind and trimmed scope, in start order.
Result<std::vector<api::ReleaseWorkflowEffectRecord>> loadReleaseWorkflowEffectsInScope(
    const Context& ctx, Conn& conn, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowExternalEffectKind& kind, std::string_view scope_id);
// Fences before effects: every "started" one of the operation becomes "unknown" at `at`.
Result<void> markReleaseWorkflowOperationEffectsUnknown(const Context& ctx, Conn& tx, std::string_view owner_id,
                                                        const api::WorkflowID& workflow_id,
                                                        const api::WorkflowOperationID& operation_id, const Time& at);
// The user-confirmed "did not happen" of the workflow's unknown effects of the resolution's
// kind and scope: they must be exactly the expected receipts (receipts of effects resolved
// before are accepted again), and for a tracker submission no stored upload result of the
// workflow may confirm one. Each becomes "failed" at `at` and its unknown fence is deleted.
// Anything else is ErrExternalEffectConflict and changes nothing.
Result<void> resolveReleaseWorkflowEffectUnknown(const Context& ctx, Conn& tx, std::string_view owner_id,
                                                 const api::WorkflowID& workflow_id,
                                                 const api::ReleaseWorkflowEffectResolution& resolution, const Time& at);
// The fence of the identity and trimmed site; ErrSubmissionFenceNotFound when none.
Result<api::SubmissionFenceRecord> loadSubmissionFence(const Context& ctx, Conn& conn,
                                                       const api::SubmissionContentIdentity& identity,
                                                       std::string_view tracker_site);

// Passes while no lease was ever taken; otherwise applies the lenient input guard to the
// active input's own owner and workflow and requires its input record to be at the same
// path as `source_path` (else ErrActiveInputChanged).
Result<void> requireReusableMediaAuthority(const Context& ctx, Conn& tx, std::string_view source_path);
// Upserts the reusable description of the trimmed path; a blank path or an invalid
// description is ErrInvalidInput.
Result<void> saveReusableDescriptionTx(const Context& ctx, Conn& tx, std::string_view source_path,
                                       const api::ReusableDescription& description);

}  // namespace strev::db
