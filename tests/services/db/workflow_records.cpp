#include "workflow_records.h"

namespace strev::db::testing {

api::ReleaseWorkflowOperationRecord OperationRecord(std::string_view workflow, std::string_view operation,
                                                    std::string_view status, uint64_t sequence, std::string_view key,
                                                    std::string_view fingerprint) {
  api::ReleaseWorkflowOperationRecord record;
  record.OwnerID = std::string(kOwner);
  record.WorkflowID = api::WorkflowID(workflow);
  record.OperationID = api::WorkflowOperationID(operation);
  record.ExpectedRevision = 1;
  record.IdempotencyKey = std::string(key);
  record.CommandFingerprint = api::WorkflowFingerprint(fingerprint);
  record.ProcessEpoch = std::string(kCoordinator);
  api::WorkflowOperationStatus& s = record.Status;
  s.ID = record.OperationID;
  s.WorkflowID = record.WorkflowID;
  s.Revision = 1;
  s.Sequence = sequence;
  s.Command = "prepare";
  s.Operation = api::OperationKindPreparation;
  s.Status = api::StageStatus(status);
  s.Message = "working";
  s.StartedAt = BaseTime();
  s.UpdatedAt = BaseTime(static_cast<int64_t>(sequence));
  if (api::IsTerminalOperationStatus(s.Status)) s.CompletedAt = s.UpdatedAt;
  record.HDRCleanupRelease = {"/media/Film.2001.mkv", 3};
  return record;
}

api::ReleaseWorkflowOperationRecord Advanced(api::ReleaseWorkflowOperationRecord record, std::string_view status,
                                             std::string_view epoch) {
  api::WorkflowOperationStatus& s = record.Status;
  ++s.Sequence;
  s.Status = api::StageStatus(status);
  s.UpdatedAt = BaseTime(static_cast<int64_t>(s.Sequence));
  s.CompletedAt.reset();
  if (api::IsTerminalOperationStatus(s.Status)) s.CompletedAt = s.UpdatedAt;
  record.ProcessEpoch = std::string(epoch);
  return record;
}

api::ReleaseWorkflowWorkRecord WorkRecord(std::string_view workflow, std::string_view operation,
                                          std::string_view lease_owner, const Time& at, const Time& expires) {
  api::ReleaseWorkflowWorkRecord work;
  work.OwnerID = std::string(kOwner);
  work.WorkflowID = api::WorkflowID(workflow);
  work.OperationID = api::WorkflowOperationID(operation);
  work.LeaseOwner = std::string(lease_owner);
  work.LeaseExpiresAt = expires;
  work.Checkpoint = R"({"step":1})";
  work.UpdatedAt = at;
  return work;
}

api::WorkflowEvent Event(std::string_view workflow, std::string_view operation, uint64_t sequence,
                         std::string_view message) {
  api::WorkflowEvent event;
  event.Sequence = sequence;
  event.WorkflowID = api::WorkflowID(workflow);
  event.OperationID = api::WorkflowOperationID(operation);
  event.Command = "prepare";
  event.Scope = api::WorkflowEventScopeWorkflow;
  event.Lifecycle = api::OperationLifecycleRunning;
  event.State = api::StageStatusRunning;
  event.Message = message.empty() ? fmt::format("{} step {}", operation, sequence) : std::string(message);
  event.Timestamp = BaseTime(static_cast<int64_t>(sequence));
  return event;
}

api::ReleaseWorkflowEffectRecord SubmissionEffect(std::string_view workflow, std::string_view operation,
                                                  std::string_view effect_id, bool fenced, std::string_view coordinator,
                                                  uint64_t fence) {
  api::ReleaseWorkflowEffectRecord effect;
  effect.OwnerID = std::string(kOwner);
  effect.WorkflowID = api::WorkflowID(workflow);
  effect.OperationID = api::WorkflowOperationID(operation);
  effect.EffectID = std::string(effect_id);
  effect.Kind = api::EffectKindTrackerSubmission;
  effect.ScopeID = "PTP";
  effect.SemanticFingerprint = api::WorkflowFingerprint("fp-upload");
  effect.StartedAt = BaseTime();
  effect.UpdatedAt = BaseTime();
  if (fenced) {
    effect.Submission =
        api::SubmissionFenceAuthority{ContentIdentity(7), "https://tracker.example", std::string(coordinator), fence};
  }
  return effect;
}

}  // namespace strev::db::testing
