#include "releaseworkflow/persistent_repository.h"

#include "api/external_effects.h"
#include "base/strings.h"
#include "json/codec.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {

namespace {

template <class T>
Result<T> mapped(Result<T> result) {
  if (!result) return mapPersistentRepositoryError(result.error());
  return result;
}

std::string trimmed(std::string_view owner_id) { return std::string(TrimSpace(owner_id)); }

}  // namespace

Error mapPersistentRepositoryError(const Error& err) {
  if (err.Is(api::ErrWorkflowStateNotFound)) return ErrNotFound;
  if (err.Is(api::ErrWorkflowRevisionConflict)) return ErrRevisionConflict;
  if (err.Is(api::ErrWorkflowIdempotencyConflict)) return ErrIdempotencyConflict;
  if (err.Is(api::ErrWorkflowOperationNotFound)) return ErrNotFound;
  if (err.Is(api::ErrWorkflowOperationConflict)) return ErrOperationConflict;
  if (err.Is(api::ErrWorkflowOperationSequenceConflict)) return ErrRevisionConflict;
  return err;
}

Result<api::ReleaseWorkflowStateRecord> workflowStateRecord(std::string_view owner_id, const State& state) {
  auto payload = json::Marshal(state);
  if (!payload) return Wrap(payload.error(), "persist workflow state: marshal");
  api::ReleaseWorkflowStateRecord record;
  record.OwnerID = trimmed(owner_id);
  record.WorkflowID = state.Workflow.ID;
  record.Revision = state.Workflow.Revision;
  record.Status = state.Workflow.Status;
  record.Payload = std::move(*payload);
  record.CreatedAt = state.Workflow.CreatedAt;
  record.UpdatedAt = state.Workflow.UpdatedAt;
  if (state.DescriptionReuse) record.DescriptionReuse = state.DescriptionReuse->Clone();
  record.EffectResolution = state.EffectResolution;
  return record;
}

Result<State> decodeWorkflowState(const api::ReleaseWorkflowStateRecord& record) {
  State state;
  if (auto decoded = json::Unmarshal(record.Payload, state); !decoded) {
    return Wrap(decoded.error(), "persist workflow state: unmarshal");
  }
  if (state.OwnerID != record.OwnerID || state.Workflow.ID != record.WorkflowID ||
      state.Workflow.Revision != record.Revision) {
    return Error::New("persist workflow state: row metadata does not match payload");
  }
  NormalizeState(state);
  return state;
}

Result<std::shared_ptr<PersistentRepository>> PersistentRepository::New(
    std::shared_ptr<api::ReleaseWorkflowStateRepository> states) {
  if (!states) return Error::New("release workflow: durable state repository is required");
  auto* operations = dynamic_cast<api::ReleaseWorkflowOperationRepository*>(states.get());
  if (operations == nullptr) return Error::New("release workflow: durable operation repository is required");
  auto* durability = dynamic_cast<api::ReleaseWorkflowDurabilityRepository*>(states.get());
  if (durability == nullptr) {
    return Error::New("release workflow: durable intent, event, and effect repository is required");
  }
  return std::shared_ptr<PersistentRepository>(new PersistentRepository(std::move(states), operations, durability));
}

// ---- states ----

Result<api::Replayable<State>> PersistentRepository::Create(Context& ctx, std::string_view owner_id,
                                                            std::string_view creation_key,
                                                            const api::WorkflowFingerprint& fingerprint,
                                                            const State& state) {
  api::ReleaseWorkflowStateRecord record = TRY(workflowStateRecord(owner_id, state));
  record.CreationKey = std::string(TrimSpace(creation_key));
  record.CreationFingerprint = fingerprint;
  auto created = states_->CreateReleaseWorkflowState(ctx, record);
  if (!created) return mapPersistentRepositoryError(created.error());
  State stored = TRY(decodeWorkflowState(created->Record));
  return api::Replayable<State>{std::move(stored), created->Replayed};
}

Result<void> PersistentRepository::Delete(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) {
  return mapped(states_->DeleteReleaseWorkflowState(ctx, trimmed(owner_id), workflow_id));
}

Result<State> PersistentRepository::Load(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) {
  auto record = states_->LoadReleaseWorkflowState(ctx, trimmed(owner_id), workflow_id);
  if (!record) return mapPersistentRepositoryError(record.error());
  return decodeWorkflowState(*record);
}

Result<void> PersistentRepository::Save(Context& ctx, std::string_view owner_id,
                                        api::WorkflowRevision expected_revision, const State& state) {
  api::ReleaseWorkflowStateRecord record = TRY(workflowStateRecord(owner_id, state));
  return mapped(states_->SaveReleaseWorkflowState(ctx, expected_revision, record));
}

Result<void> PersistentRepository::checkpoint(Context& ctx, std::string_view owner_id,
                                              const api::WorkflowID& workflow_id, api::WorkflowRevision revision,
                                              const std::function<Result<void>(State&)>& change) {
  State state = TRY(Load(ctx, owner_id, workflow_id));
  // Checked here and again by the store's conditional write, so a save that commits in
  // between still makes the checkpoint fail instead of overwriting a newer revision.
  if (state.Workflow.Revision != revision) return ErrRevisionConflict;
  TRY(change(state));
  api::ReleaseWorkflowStateRecord record = TRY(workflowStateRecord(owner_id, state));
  return mapped(states_->CheckpointReleaseWorkflowResources(ctx, record));
}

Result<void> PersistentRepository::CheckpointHDRExtractions(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, api::WorkflowRevision revision,
    const std::map<api::HDRExtractionID, HDRExtractionRecord>& records) {
  return checkpoint(ctx, owner_id, workflow_id, revision, [&](State& state) -> Result<void> {
    state.HDRExtractions = records;
    return Ok();
  });
}

Result<void> PersistentRepository::CheckpointHDRMeasurements(Context& ctx, std::string_view owner_id,
                                                             const api::WorkflowID& workflow_id,
                                                             api::WorkflowRevision revision,
                                                             const std::map<std::string, HDRMeasurementRecord>& records) {
  return checkpoint(ctx, owner_id, workflow_id, revision, [&](State& state) -> Result<void> {
    state.HDRMeasurements = records;
    return Ok();
  });
}

Result<void> PersistentRepository::CheckpointHDRRequest(Context& ctx, std::string_view owner_id,
                                                        const api::WorkflowID& workflow_id,
                                                        api::WorkflowRevision revision,
                                                        const PendingHDRRequest& request) {
  return checkpoint(ctx, owner_id, workflow_id, revision, [&](State& state) -> Result<void> {
    const auto& ref = state.Workflow.Release;
    if (!ref) return InvalidTransition("workflow has no current release snapshot");
    auto snapshot = state.Releases.find(ref->ID);
    if (snapshot == state.Releases.end() || snapshot->second.Revision != ref->Revision) {
      return InvalidTransition("workflow has no current release snapshot");
    }
    auto normalized = request.Instructions.Normalize();
    const api::PreparedRelease& release = snapshot->second.Release;
    if (!normalized || normalized->Release.SourcePath != release.Source.SourcePath ||
        normalized->Release.Generation != release.Generation) {
      return ErrInvalidTransition;
    }
    state.HDRPendingRequest = PendingHDRRequest{std::move(*normalized), request.RetryAfterSequence,
                                                request.NativeRetryAfterSequence};
    return Ok();
  });
}

// ---- operations ----

Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> PersistentRepository::CreateOperation(
    Context& ctx, const api::ReleaseWorkflowOperationRecord& record) {
  return mapped(operations_->CreateReleaseWorkflowOperation(ctx, record));
}

Result<std::vector<api::ReleaseWorkflowOperationRecord>> PersistentRepository::ListActiveOperations(Context& ctx) {
  return mapped(operations_->ListActiveReleaseWorkflowOperations(ctx));
}

Result<std::vector<api::ReleaseWorkflowOperationRecord>>
PersistentRepository::ListInterruptedOperationsWithIncompleteWork(Context& ctx, std::string_view owner_id,
                                                                  const api::WorkflowID& workflow_id) {
  return mapped(operations_->ListInterruptedReleaseWorkflowOperationsWithIncompleteWork(ctx, owner_id, workflow_id));
}

Result<api::ReleaseWorkflowOperationRecord> PersistentRepository::LoadLatestOperation(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) {
  return mapped(operations_->LoadLatestReleaseWorkflowOperation(ctx, trimmed(owner_id), workflow_id));
}

Result<api::ReleaseWorkflowOperationRecord> PersistentRepository::LoadOperation(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowOperationID& operation_id) {
  return mapped(operations_->LoadReleaseWorkflowOperation(ctx, trimmed(owner_id), workflow_id, operation_id));
}

Result<api::ReleaseWorkflowOperationRecord> PersistentRepository::LoadOperationByIdempotency(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view command,
    std::string_view idempotency_key) {
  return mapped(
      operations_->LoadReleaseWorkflowOperationByIdempotency(ctx, owner_id, workflow_id, command, idempotency_key));
}

Result<void> PersistentRepository::SaveOperation(Context& ctx, uint64_t expected_sequence,
                                                 const api::ReleaseWorkflowOperationRecord& record) {
  return mapped(operations_->SaveReleaseWorkflowOperation(ctx, expected_sequence, record));
}

// ---- durability ----

Result<api::WorkflowEffectBeginResult> PersistentRepository::BeginEffect(Context& ctx,
                                                                         const api::ReleaseWorkflowEffectRecord& effect) {
  return mapped(durability_->BeginReleaseWorkflowEffect(ctx, effect));
}

Result<void> PersistentRepository::CompleteEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                                                  const api::ReleaseWorkflowEffectRecord& effect) {
  return mapped(durability_->CompleteReleaseWorkflowEffect(ctx, final, effect));
}

Result<api::Replayable<api::ReleaseWorkflowIntentRecord>> PersistentRepository::AcceptIntent(
    Context& ctx, const api::ReleaseWorkflowIntentRecord& intent) {
  return mapped(durability_->AcceptReleaseWorkflowIntent(ctx, intent));
}

Result<std::vector<api::WorkflowEvent>> PersistentRepository::AppendEvents(Context& ctx, std::string_view owner_id,
                                                                           const api::WorkflowID& workflow_id,
                                                                           const std::vector<api::WorkflowEvent>& events) {
  return mapped(durability_->AppendReleaseWorkflowEvents(ctx, owner_id, workflow_id, events));
}

Result<void> PersistentRepository::CheckpointWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  return mapped(durability_->CheckpointReleaseWorkflowWork(ctx, work));
}

Result<void> PersistentRepository::ClaimWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  return mapped(durability_->ClaimReleaseWorkflowWork(ctx, work));
}

Result<void> PersistentRepository::CompleteWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  return mapped(durability_->CompleteReleaseWorkflowWork(ctx, work));
}

Result<std::vector<api::WorkflowID>> PersistentRepository::ListLegacyRecoveryWorkflowIDs(Context& ctx,
                                                                                       std::string_view owner_id) {
  return mapped(durability_->ListLegacyReleaseWorkflowRecoveryWorkflowIDs(ctx, trimmed(owner_id)));
}

Result<std::vector<api::WorkflowEvent>> PersistentRepository::LoadEvents(Context& ctx, std::string_view owner_id,
                                                                         const api::WorkflowID& workflow_id,
                                                                         uint64_t after_sequence, int limit) {
  return mapped(durability_->LoadReleaseWorkflowEvents(ctx, owner_id, workflow_id, after_sequence, limit));
}

Result<api::ReleaseWorkflowWorkRecord> PersistentRepository::LoadWork(Context& ctx, std::string_view owner_id,
                                                                      const api::WorkflowID& workflow_id,
                                                                      const api::WorkflowOperationID& operation_id) {
  return mapped(durability_->LoadReleaseWorkflowWork(ctx, owner_id, workflow_id, operation_id));
}

Result<void> PersistentRepository::MarkOperationEffectsUnknown(Context& ctx, std::string_view owner_id,
                                                               const api::WorkflowID& workflow_id,
                                                               const api::WorkflowOperationID& operation_id,
                                                               const Time& at) {
  return mapped(durability_->MarkReleaseWorkflowOperationEffectsUnknown(ctx, owner_id, workflow_id, operation_id, at));
}

Result<std::vector<api::ReleaseWorkflowEffectRecord>> PersistentRepository::RecoverLegacyEffects(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const Time& at) {
  return mapped(durability_->RecoverLegacyReleaseWorkflowEffects(ctx, owner_id, workflow_id, at));
}

Result<std::vector<api::ReleaseWorkflowEffectRecord>> PersistentRepository::LoadEffectsInScope(
    Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
    const api::WorkflowExternalEffectKind& kind, std::string_view scope_id) {
  auto* reader = dynamic_cast<api::ReleaseWorkflowEffectReader*>(states_.get());
  if (reader == nullptr) return Error::New("release workflow: effect reader is unavailable");
  return mapped(reader->LoadReleaseWorkflowEffectsInScope(ctx, owner_id, workflow_id, kind, scope_id));
}

Result<void> PersistentRepository::RenewWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) {
  return mapped(durability_->RenewReleaseWorkflowWork(ctx, work));
}

Result<void> PersistentRepository::ResolveEffectUnknown(Context& ctx, std::string_view owner_id,
                                                        const api::WorkflowID& workflow_id,
                                                        const api::WorkflowExternalEffectKind& kind,
                                                        std::string_view scope_id, const Time& at,
                                                        const std::vector<api::WorkflowExternalEffectReceipt>& expected) {
  return mapped(durability_->ResolveReleaseWorkflowEffectUnknown(ctx, owner_id, workflow_id, kind, scope_id, at, expected));
}

Result<void> PersistentRepository::SaveContinuation(Context& ctx, const api::ReleaseWorkflowContinuationRecord& record) {
  return mapped(durability_->SaveReleaseWorkflowContinuation(ctx, record));
}

}  // namespace strev::releaseworkflow
