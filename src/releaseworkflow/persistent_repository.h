// PersistentRepository: the engine's Repository, OperationRepository and DurabilityRepository
// over the contracts' workflow ports (api/workflow_repository.h), which the SQLite store
// implements. It turns a State into a state record and back (repairing older states on
// load) and maps the store's sentinel errors onto the engine's; everything else passes
// straight through. It holds no state and takes no lock of its own.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/workflow_repository.h"
#include "base/error.h"
#include "base/result.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The store's error mapped onto the engine's, tested in this order anywhere in the chain
// (the engine's sentinel then replaces the whole chain): state or operation not found →
// ErrNotFound; revision or operation-sequence conflict → ErrRevisionConflict; idempotency
// conflict → ErrIdempotencyConflict; operation conflict → ErrOperationConflict. Every other
// error, the three external-effect errors included (whose outcome-unknown form carries the
// open attempt's receipt), comes back unchanged.
Error mapPersistentRepositoryError(const Error& err);

// The state record of a State for an owner (trimmed): the whole State as the JSON payload
// ("persist workflow state: marshal: ..."), identity, revision, status and times from the
// header, and copies of the side records that travel with one save. Creation key and
// fingerprint are left empty.
Result<api::ReleaseWorkflowStateRecord> workflowStateRecord(std::string_view owner_id, const State& state);

// The State of a stored record, normalised. Failures: "persist workflow state: unmarshal:
// ...", "persist workflow state: row metadata does not match payload" (the payload names
// another owner, workflow or revision than its row).
Result<State> decodeWorkflowState(const api::ReleaseWorkflowStateRecord& record);

class PersistentRepository final : public Repository,
                                   public OperationRepository,
                                   public DurabilityRepository,
                                   public ExternalEffectRows {
 public:
  // `states` must also serve the operation and durability ports. Failures: "release workflow:
  // durable state repository is required", "release workflow: durable operation repository is
  // required", "release workflow: durable intent, event, and effect repository is required".
  static Result<std::shared_ptr<PersistentRepository>> New(std::shared_ptr<api::ReleaseWorkflowStateRepository> states);

  // ---- Repository ----
  // Each loads the state, requires `revision` to be the stored one (ErrRevisionConflict),
  // replaces one member and stores the state at that revision without raising it.
  Result<void> CheckpointHDRExtractions(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                        api::WorkflowRevision revision,
                                        const std::map<api::HDRExtractionID, HDRExtractionRecord>& records) override;
  Result<void> CheckpointHDRMeasurements(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                         api::WorkflowRevision revision,
                                         const std::map<std::string, HDRMeasurementRecord>& records) override;
  // The request must be for the workflow's current prepared release (else
  // ErrInvalidTransition); its instructions are stored normalised.
  Result<void> CheckpointHDRRequest(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                    api::WorkflowRevision revision, const PendingHDRRequest& request) override;
  Result<api::Replayable<State>> Create(Context& ctx, std::string_view owner_id, std::string_view creation_key,
                                        const api::WorkflowFingerprint& fingerprint, const State& state) override;
  Result<void> Delete(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override;
  Result<State> Load(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override;
  Result<void> Save(Context& ctx, std::string_view owner_id, api::WorkflowRevision expected_revision,
                    const State& state) override;

  // ---- OperationRepository ----
  Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> CreateOperation(
      Context& ctx, const api::ReleaseWorkflowOperationRecord& record) override;
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListActiveOperations(Context& ctx) override;
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListInterruptedOperationsWithIncompleteWork(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override;
  Result<api::ReleaseWorkflowOperationRecord> LoadLatestOperation(Context& ctx, std::string_view owner_id,
                                                                  const api::WorkflowID& workflow_id) override;
  Result<api::ReleaseWorkflowOperationRecord> LoadOperation(Context& ctx, std::string_view owner_id,
                                                            const api::WorkflowID& workflow_id,
                                                            const api::WorkflowOperationID& operation_id) override;
  Result<api::ReleaseWorkflowOperationRecord> LoadOperationByIdempotency(Context& ctx, std::string_view owner_id,
                                                                         const api::WorkflowID& workflow_id,
                                                                         std::string_view command,
                                                                         std::string_view idempotency_key) override;
  Result<void> SaveOperation(Context& ctx, uint64_t expected_sequence,
                             const api::ReleaseWorkflowOperationRecord& record) override;

  // ---- DurabilityRepository ----
  Result<api::WorkflowEffectBeginResult> BeginEffect(Context& ctx, const api::ReleaseWorkflowEffectRecord& effect) override;
  Result<void> CompleteEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                              const api::ReleaseWorkflowEffectRecord& effect) override;
  Result<api::Replayable<api::ReleaseWorkflowIntentRecord>> AcceptIntent(
      Context& ctx, const api::ReleaseWorkflowIntentRecord& intent) override;
  Result<std::vector<api::WorkflowEvent>> AppendEvents(Context& ctx, std::string_view owner_id,
                                                       const api::WorkflowID& workflow_id,
                                                       const std::vector<api::WorkflowEvent>& events) override;
  Result<void> CheckpointWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  Result<void> ClaimWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  Result<void> CompleteWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  Result<std::vector<api::WorkflowID>> ListLegacyRecoveryWorkflowIDs(Context& ctx, std::string_view owner_id) override;
  Result<std::vector<api::WorkflowEvent>> LoadEvents(Context& ctx, std::string_view owner_id,
                                                     const api::WorkflowID& workflow_id, uint64_t after_sequence,
                                                     int limit) override;
  Result<api::ReleaseWorkflowWorkRecord> LoadWork(Context& ctx, std::string_view owner_id,
                                                  const api::WorkflowID& workflow_id,
                                                  const api::WorkflowOperationID& operation_id) override;
  Result<void> MarkOperationEffectsUnknown(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                           const api::WorkflowOperationID& operation_id, const Time& at) override;
  Result<std::vector<api::ReleaseWorkflowEffectRecord>> RecoverLegacyEffects(Context& ctx, std::string_view owner_id,
                                                                             const api::WorkflowID& workflow_id,
                                                                             const Time& at) override;
  Result<void> RenewWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override;
  Result<void> ResolveEffectUnknown(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                    const api::WorkflowExternalEffectKind& kind, std::string_view scope_id,
                                    const Time& at,
                                    const std::vector<api::WorkflowExternalEffectReceipt>& expected) override;
  Result<void> SaveContinuation(Context& ctx, const api::ReleaseWorkflowContinuationRecord& record) override;

  // ---- ExternalEffectRows ----
  // Through the store's effect reader; "release workflow: effect reader is unavailable" when
  // the store offers none.
  Result<std::vector<api::ReleaseWorkflowEffectRecord>> LoadEffectsInScope(
      Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
      const api::WorkflowExternalEffectKind& kind, std::string_view scope_id) override;

 private:
  PersistentRepository(std::shared_ptr<api::ReleaseWorkflowStateRepository> states,
                       api::ReleaseWorkflowOperationRepository* operations,
                       api::ReleaseWorkflowDurabilityRepository* durability)
      : states_(std::move(states)), operations_(operations), durability_(durability) {}

  // Loads the state at exactly `revision`, lets `change` replace one member and writes the
  // payload back without raising the revision.
  Result<void> checkpoint(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                          api::WorkflowRevision revision, const std::function<Result<void>(State&)>& change);

  std::shared_ptr<api::ReleaseWorkflowStateRepository> states_;
  api::ReleaseWorkflowOperationRepository* operations_;    // the same object as states_
  api::ReleaseWorkflowDurabilityRepository* durability_;  // the same object as states_
};

}  // namespace strev::releaseworkflow
