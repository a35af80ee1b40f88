#include "releaseworkflow/effect_reporter.h"

#include "api/active_input.h"
#include "api/identifiers.h"
#include "base/strings.h"

namespace strev::releaseworkflow {

DurableExternalEffectReporter::DurableExternalEffectReporter(std::shared_ptr<EffectDurability> durability,
                                                             api::WorkflowScope scope,
                                                             api::WorkflowOperationID operation_id, const Clock& clock,
                                                             IdentifierGenerator ids, Duration completion_timeout)
    : durability_(std::move(durability)),
      scope_(std::move(scope)),
      operation_id_(std::move(operation_id)),
      clock_(clock),
      ids_(ids ? std::move(ids) : IdentifierGenerator(api::GenerateIdentifier)),
      completion_timeout_(completion_timeout) {
  scope_.OwnerID = std::string(TrimSpace(scope_.OwnerID));
}

Result<api::WorkflowExternalEffectReceipt> DurableExternalEffectReporter::Begin(Context& ctx,
                                                                               const api::WorkflowExternalEffect& effect) {
  if (effect.Submission) {
    auto authority = api::ActiveInputAuthorityFromContext(ctx);
    if (!authority || IsBlank(authority->CoordinatorID) || authority->Fence == 0 ||
        authority->CoordinatorID != effect.Submission->CoordinatorID || authority->Fence != effect.Submission->Fence) {
      return api::ErrActiveInputLeaseLost;
    }
  }
  api::ReleaseWorkflowEffectRecord record;
  record.OwnerID = scope_.OwnerID;
  record.WorkflowID = scope_.WorkflowID;
  record.OperationID = operation_id_;
  record.EffectID = TRY(ids_("effect"));
  record.Kind = effect.Kind;
  record.ScopeID = std::string(TrimSpace(effect.ScopeID));
  record.SemanticFingerprint = effect.SemanticFingerprint;
  record.Status = api::EffectStatusStarted;
  record.StartedAt = clock_.Now().UTC();
  record.UpdatedAt = record.StartedAt;
  record.Submission = effect.Submission;

  auto begun = durability_->BeginEffect(ctx, record);
  if (!begun) return Wrap(begun.error(), "release workflow fence external effect");
  if (begun->AlreadySucceeded && begun->Effect.Status == api::EffectStatusSucceeded) {
    return api::WorkflowExternalEffectReceipt{begun->Effect.EffectID, begun->Effect.OperationID, true};
  }
  // The fence authority is kept with the attempt: a fenced submission settles its fence.
  begun->Effect.Submission = effect.Submission;
  std::lock_guard lock(mu_);
  attempts_[begun->Effect.EffectID] = begun->Effect;
  return begun->Effect.Receipt();
}

Result<void> DurableExternalEffectReporter::Complete(Context& ctx, const api::WorkflowExternalEffectReceipt& receipt,
                                                     bool succeeded) {
  api::ReleaseWorkflowEffectRecord record;
  {
    std::lock_guard lock(mu_);
    auto it = attempts_.find(std::string(TrimSpace(receipt.EffectID)));
    if (it == attempts_.end()) return api::ErrExternalEffectConflict;
    record = std::move(it->second);
    attempts_.erase(it);
  }
  const Time now = clock_.Now().UTC();
  record.UpdatedAt = now.Before(record.StartedAt) ? record.StartedAt : now;
  record.CompletedAt = record.UpdatedAt;
  Context detached = ctx.Detached(completion_timeout_);
  auto done = durability_->CompleteEffect(detached, succeeded ? api::EffectStatusSucceeded : api::EffectStatusFailed,
                                          record);
  if (!done) return Wrap(done.error(), "release workflow retain external effect receipt");
  return Ok();
}

}  // namespace strev::releaseworkflow
