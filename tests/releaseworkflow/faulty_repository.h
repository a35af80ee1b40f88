// A repository that forwards to the persistent one and fails chosen calls on demand, to show
// how the engine behaves when a write of admission or of a lease renewal does not go through.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "releaseworkflow/persistent_repository.h"

namespace strev::releaseworkflow::testing {

class FaultyRepository final : public Repository, public OperationRepository, public DurabilityRepository {
 public:
  explicit FaultyRepository(std::shared_ptr<PersistentRepository> inner) : inner_(std::move(inner)) {}

  // `call` fails with `err` from now on (until Heal).
  void Fail(const std::string& call, Error err) {
    std::lock_guard lock(mu_);
    faults_.insert_or_assign(call, err);
  }
  void Heal(const std::string& call) {
    std::lock_guard lock(mu_);
    faults_.erase(call);
  }
  int Calls(const std::string& call) {
    std::lock_guard lock(mu_);
    return calls_[call];
  }

  Result<void> CheckpointHDRExtractions(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, api::WorkflowRevision revision, const std::map<api::HDRExtractionID, HDRExtractionRecord>& records) override {
    return inner_->CheckpointHDRExtractions(ctx, owner_id, workflow_id, revision, records);
  }
  Result<void> CheckpointHDRMeasurements(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, api::WorkflowRevision revision, const std::map<std::string, HDRMeasurementRecord>& records) override {
    return inner_->CheckpointHDRMeasurements(ctx, owner_id, workflow_id, revision, records);
  }
  Result<void> CheckpointHDRRequest(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, api::WorkflowRevision revision, const PendingHDRRequest& request) override {
    return inner_->CheckpointHDRRequest(ctx, owner_id, workflow_id, revision, request);
  }
  Result<api::Replayable<State>> Create(Context& ctx, std::string_view owner_id, std::string_view creation_key, const api::WorkflowFingerprint& fingerprint, const State& state) override {
    return inner_->Create(ctx, owner_id, creation_key, fingerprint, state);
  }
  Result<void> Delete(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override {
    return inner_->Delete(ctx, owner_id, workflow_id);
  }
  Result<State> Load(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override {
    return inner_->Load(ctx, owner_id, workflow_id);
  }
  Result<void> Save(Context& ctx, std::string_view owner_id, api::WorkflowRevision expected_revision, const State& state) override {
    return inner_->Save(ctx, owner_id, expected_revision, state);
  }
  Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> CreateOperation( Context& ctx, const api::ReleaseWorkflowOperationRecord& record) override {
    if (auto failure = Fault("CreateOperation")) return *failure;
    return inner_->CreateOperation(ctx, record);
  }
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListActiveOperations(Context& ctx) override {
    return inner_->ListActiveOperations(ctx);
  }
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListInterruptedOperationsWithIncompleteWork( Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override {
    return inner_->ListInterruptedOperationsWithIncompleteWork(ctx, owner_id, workflow_id);
  }
  Result<api::ReleaseWorkflowOperationRecord> LoadLatestOperation(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id) override {
    return inner_->LoadLatestOperation(ctx, owner_id, workflow_id);
  }
  Result<api::ReleaseWorkflowOperationRecord> LoadOperation(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::WorkflowOperationID& operation_id) override {
    return inner_->LoadOperation(ctx, owner_id, workflow_id, operation_id);
  }
  Result<api::ReleaseWorkflowOperationRecord> LoadOperationByIdempotency(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view command, std::string_view idempotency_key) override {
    return inner_->LoadOperationByIdempotency(ctx, owner_id, workflow_id, command, idempotency_key);
  }
  Result<void> SaveOperation(Context& ctx, uint64_t expected_sequence, const api::ReleaseWorkflowOperationRecord& record) override {
    return inner_->SaveOperation(ctx, expected_sequence, record);
  }
  Result<api::WorkflowEffectBeginResult> BeginEffect(Context& ctx, const api::ReleaseWorkflowEffectRecord& effect) override {
    return inner_->BeginEffect(ctx, effect);
  }
  Result<void> CompleteEffect(Context& ctx, const api::WorkflowEffectStatus& final, const api::ReleaseWorkflowEffectRecord& effect) override {
    return inner_->CompleteEffect(ctx, final, effect);
  }
  Result<api::Replayable<api::ReleaseWorkflowIntentRecord>> AcceptIntent( Context& ctx, const api::ReleaseWorkflowIntentRecord& intent) override {
    return inner_->AcceptIntent(ctx, intent);
  }
  Result<std::vector<api::WorkflowEvent>> AppendEvents(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const std::vector<api::WorkflowEvent>& events) override {
    if (auto failure = Fault("AppendEvents")) return *failure;
    return inner_->AppendEvents(ctx, owner_id, workflow_id, events);
  }
  Result<void> CheckpointWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override {
    return inner_->CheckpointWork(ctx, work);
  }
  Result<void> ClaimWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override {
    if (auto failure = Fault("ClaimWork")) return *failure;
    return inner_->ClaimWork(ctx, work);
  }
  Result<void> CompleteWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override {
    return inner_->CompleteWork(ctx, work);
  }
  Result<std::vector<api::WorkflowID>> ListLegacyRecoveryWorkflowIDs(Context& ctx, std::string_view owner_id) override {
    return inner_->ListLegacyRecoveryWorkflowIDs(ctx, owner_id);
  }
  Result<std::vector<api::WorkflowEvent>> LoadEvents(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, uint64_t after_sequence, int limit) override {
    return inner_->LoadEvents(ctx, owner_id, workflow_id, after_sequence, limit);
  }
  Result<api::ReleaseWorkflowWorkRecord> LoadWork(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::WorkflowOperationID& operation_id) override {
    return inner_->LoadWork(ctx, owner_id, workflow_id, operation_id);
  }
  Result<void> MarkOperationEffectsUnknown(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::WorkflowOperationID& operation_id, const Time& at) override {
    return inner_->MarkOperationEffectsUnknown(ctx, owner_id, workflow_id, operation_id, at);
  }
  Result<std::vector<api::ReleaseWorkflowEffectRecord>> RecoverLegacyEffects(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const Time& at) override {
    return inner_->RecoverLegacyEffects(ctx, owner_id, workflow_id, at);
  }
  Result<void> RenewWork(Context& ctx, const api::ReleaseWorkflowWorkRecord& work) override {
    if (auto failure = Fault("RenewWork")) return *failure;
    return inner_->RenewWork(ctx, work);
  }
  Result<void> ResolveEffectUnknown(Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id, const api::WorkflowExternalEffectKind& kind, std::string_view scope_id, const Time& at, const std::vector<api::WorkflowExternalEffectReceipt>& expected) override {
    return inner_->ResolveEffectUnknown(ctx, owner_id, workflow_id, kind, scope_id, at, expected);
  }
  Result<void> SaveContinuation(Context& ctx, const api::ReleaseWorkflowContinuationRecord& record) override {
    return inner_->SaveContinuation(ctx, record);
  }
 private:
  std::optional<Error> Fault(const std::string& call) {
    std::lock_guard lock(mu_);
    ++calls_[call];
    auto it = faults_.find(call);
    if (it == faults_.end()) return std::nullopt;
    return it->second;
  }

  std::shared_ptr<PersistentRepository> inner_;
  std::mutex mu_;
  std::map<std::string, Error> faults_;
  std::map<std::string, int> calls_;
};

}  // namespace strev::releaseworkflow::testing
