#include "api/effect_ledger.h"

#include <algorithm>
#include <set>

#include "api/identifiers.h"
#include "base/strings.h"

namespace strev::api {

namespace {

Result<void> validateEffectRecord(const ReleaseWorkflowEffectRecord& e, bool terminal) {
  if (IsBlank(e.OwnerID) || e.WorkflowID.empty() || e.OperationID.empty() || IsBlank(e.EffectID) ||
      IsBlank(e.Kind.str()) || IsBlank(e.ScopeID) || e.SemanticFingerprint.empty() || e.StartedAt.IsZero() ||
      e.UpdatedAt.Before(e.StartedAt)) {
    return Error::New("release workflow effect is incomplete");
  }
  if (terminal && !e.CompletedAt) return Error::New("release workflow effect terminal timestamp is required");
  if (e.Submission) {
    if (e.Kind != EffectKindTrackerSubmission) return Error::New("submission fence requires tracker submission effect");
    if (auto ok = e.Submission->Validate(); !ok) return Wrap(ok.error(), "submission fence authority");
  }
  return Ok();
}

bool sameWorkflow(const ReleaseWorkflowEffectRecord& e, std::string_view owner_id, const WorkflowID& workflow_id) {
  return TrimSpace(e.OwnerID) == TrimSpace(owner_id) && e.WorkflowID == workflow_id;
}

}  // namespace

void InMemoryEffectLedger::SetActiveInput(std::optional<ActiveInputRecord> record) {
  std::lock_guard lock(mu_);
  active_input_ = std::move(record);
}

InMemoryEffectLedger::fenceKey InMemoryEffectLedger::keyOf(const SubmissionContentIdentity& identity,
                                                           std::string_view site) {
  return {identity.Version, identity.Digest, std::string(TrimSpace(site))};
}

Result<void> InMemoryEffectLedger::requireActiveInputFence(const ReleaseWorkflowEffectRecord& effect) const {
  const auto& authority = *effect.Submission;
  if (!active_input_ || active_input_->State != ActiveInputActive ||
      TrimSpace(active_input_->OwnerID) != TrimSpace(effect.OwnerID) || active_input_->WorkflowID != effect.WorkflowID ||
      active_input_->CoordinatorID != authority.CoordinatorID || active_input_->Fence != authority.Fence ||
      !active_input_->LeaseExpiresAt.After(effect.UpdatedAt)) {
    return ErrActiveInputLeaseLost;
  }
  return Ok();
}

std::vector<ReleaseWorkflowEffectRecord> InMemoryEffectLedger::sameScope(const ReleaseWorkflowEffectRecord& effect) const {
  std::vector<ReleaseWorkflowEffectRecord> out;
  for (const auto& stored : effects_) {
    if (sameWorkflow(stored, effect.OwnerID, effect.WorkflowID) && stored.Kind == effect.Kind &&
        stored.ScopeID == TrimSpace(effect.ScopeID)) {
      out.push_back(stored);
    }
  }
  return out;
}

ReleaseWorkflowEffectRecord* InMemoryEffectLedger::find(std::string_view owner_id, const WorkflowID& workflow_id,
                                                         const WorkflowOperationID& operation_id,
                                                         std::string_view effect_id) {
  for (auto& stored : effects_) {
    if (sameWorkflow(stored, owner_id, workflow_id) && stored.OperationID == operation_id &&
        stored.EffectID == TrimSpace(effect_id)) {
      return &stored;
    }
  }
  return nullptr;
}

Result<WorkflowEffectBeginResult> InMemoryEffectLedger::BeginEffect(Context&, const ReleaseWorkflowEffectRecord& effect) {
  TRY(validateEffectRecord(effect, false));
  std::lock_guard lock(mu_);
  ReleaseWorkflowEffectRecord record = effect;
  record.OwnerID = std::string(TrimSpace(effect.OwnerID));
  record.EffectID = std::string(TrimSpace(effect.EffectID));
  record.ScopeID = std::string(TrimSpace(effect.ScopeID));
  record.Status = EffectStatusStarted;
  record.CompletedAt.reset();
  if (find(record.OwnerID, record.WorkflowID, record.OperationID, record.EffectID) != nullptr) {
    return Wrap(ErrExternalEffectConflict, "effect id is already used");
  }

  const auto scope = sameScope(record);
  std::optional<SubmissionFenceRecord> fence;
  EffectBeginDecision decision;
  if (record.Submission) {
    TRY(requireActiveInputFence(record));
    auto it = fences_.find(keyOf(record.Submission->ContentIdentity, record.Submission->TrackerSite));
    if (it != fences_.end()) fence = it->second;
    decision = TRY(DecideSubmissionFenceBegin(scope, fence, record));
  } else {
    decision = DecideWorkflowEffectBegin(scope, record.SemanticFingerprint);
  }

  switch (decision.Action) {
    case EffectBeginAction::kOutcomeUnknown:
      return NewExternalEffectOutcomeUnknownError(std::move(*decision.Existing));
    case EffectBeginAction::kAlreadySucceeded:
      return WorkflowEffectBeginResult{std::move(*decision.Existing), true};
    case EffectBeginAction::kStart:
      break;
  }
  if (record.Submission) {
    SubmissionFenceRecord created;
    created.ContentIdentity = record.Submission->ContentIdentity;
    created.TrackerSite = std::string(TrimSpace(record.Submission->TrackerSite));
    created.OwnerID = record.OwnerID;
    created.WorkflowID = record.WorkflowID;
    created.OperationID = record.OperationID;
    created.EffectID = record.EffectID;
    created.Status = EffectStatusStarted;
    created.StartedAt = record.StartedAt;
    created.UpdatedAt = record.UpdatedAt;
    fences_[keyOf(created.ContentIdentity, created.TrackerSite)] = std::move(created);
  }
  effects_.push_back(record);
  return WorkflowEffectBeginResult{std::move(record), false};
}

Result<void> InMemoryEffectLedger::CompleteEffect(Context&, const WorkflowEffectStatus& final,
                                                  const ReleaseWorkflowEffectRecord& effect) {
  if (final != EffectStatusSucceeded && final != EffectStatusFailed) {
    return Error::New("release workflow effect terminal status is invalid");
  }
  TRY(validateEffectRecord(effect, true));
  std::lock_guard lock(mu_);
  ReleaseWorkflowEffectRecord* stored = find(effect.OwnerID, effect.WorkflowID, effect.OperationID, effect.EffectID);
  const bool fenced = effect.Submission.has_value();
  if (stored == nullptr || !workflowEffectCompletable(stored->Status, final, fenced)) {
    return ErrExternalEffectConflict;
  }
  if (fenced) {
    TRY(requireActiveInputFence(effect));
    auto it = fences_.find(keyOf(effect.Submission->ContentIdentity, effect.Submission->TrackerSite));
    if (it == fences_.end() || it->second.Status != EffectStatusStarted ||
        TrimSpace(it->second.OwnerID) != TrimSpace(effect.OwnerID) || it->second.WorkflowID != effect.WorkflowID ||
        it->second.OperationID != effect.OperationID || it->second.EffectID != stored->EffectID) {
      return ErrExternalEffectConflict;
    }
    if (final == EffectStatusSucceeded) {
      it->second.Status = EffectStatusSucceeded;
      it->second.UpdatedAt = effect.UpdatedAt;
      it->second.ConfirmedAt = effect.CompletedAt;
    } else {
      // A failed submission gives the content back: the next attempt begins afresh.
      fences_.erase(it);
    }
  } else {
    // A fence held by this effect is settled with it, so it cannot stay open for ever: a late
    // success confirms it; a failure would give the content back, which only the holder of
    // the submission authority may do (a fenced completion).
    for (auto& [key, fence] : fences_) {
      if ((fence.Status != EffectStatusStarted && fence.Status != EffectStatusUnknown) ||
          TrimSpace(fence.OwnerID) != TrimSpace(stored->OwnerID) || fence.WorkflowID != stored->WorkflowID ||
          fence.OperationID != stored->OperationID || fence.EffectID != stored->EffectID) {
        continue;
      }
      if (final != EffectStatusSucceeded) {
        return Wrap(ErrExternalEffectConflict, "a fenced submission fails only under its submission authority");
      }
      fence.Status = EffectStatusSucceeded;
      fence.UpdatedAt = effect.UpdatedAt;
      fence.ConfirmedAt = effect.CompletedAt;
    }
  }
  stored->Status = final;
  stored->UpdatedAt = effect.UpdatedAt;
  stored->CompletedAt = effect.CompletedAt;
  return Ok();
}

Result<void> InMemoryEffectLedger::MarkOperationEffectsUnknown(Context&, std::string_view owner_id,
                                                               const WorkflowID& workflow_id,
                                                               const WorkflowOperationID& operation_id, const Time& at) {
  if (IsBlank(owner_id) || workflow_id.empty() || operation_id.empty() || at.IsZero()) {
    return Error::New("release workflow unknown effect identity and timestamp are required");
  }
  std::lock_guard lock(mu_);
  for (auto& [key, fence] : fences_) {
    if (TrimSpace(fence.OwnerID) == TrimSpace(owner_id) && fence.WorkflowID == workflow_id &&
        fence.OperationID == operation_id && fence.Status == EffectStatusStarted) {
      fence.Status = EffectStatusUnknown;
      fence.UpdatedAt = at;
    }
  }
  for (auto& effect : effects_) {
    if (sameWorkflow(effect, owner_id, workflow_id) && effect.OperationID == operation_id &&
        effect.Status == EffectStatusStarted) {
      effect.Status = EffectStatusUnknown;
      effect.UpdatedAt = at;
      effect.CompletedAt = at;
    }
  }
  return Ok();
}

Result<void> InMemoryEffectLedger::ResolveEffectUnknown(Context&, std::string_view owner_id,
                                                        const WorkflowID& workflow_id,
                                                        const WorkflowExternalEffectKind& kind, std::string_view scope_id,
                                                        const Time& at,
                                                        const std::vector<WorkflowExternalEffectReceipt>& expected,
                                                        const std::vector<UploadResult>& stored_results) {
  if (IsBlank(owner_id) || workflow_id.empty() || kind.empty() || IsBlank(scope_id) || at.IsZero()) {
    return Error::New("release workflow effect reconciliation identity and timestamp are required");
  }
  std::lock_guard lock(mu_);
  const std::string scope(TrimSpace(scope_id));
  std::vector<ReleaseWorkflowEffectRecord*> unknown;
  for (auto& effect : effects_) {
    if (sameWorkflow(effect, owner_id, workflow_id) && effect.Kind == kind && effect.ScopeID == scope &&
        effect.Status == EffectStatusUnknown) {
      unknown.push_back(&effect);
    }
  }
  std::set<std::string> named;
  for (const auto& receipt : expected) {
    ReleaseWorkflowEffectRecord* effect = find(owner_id, workflow_id, receipt.OperationID, receipt.EffectID);
    if (effect == nullptr || effect->Kind != kind || effect->ScopeID != scope) return ErrExternalEffectConflict;
    if (effect->Status == EffectStatusFailed) continue;  // resolved before
    if (effect->Status != EffectStatusUnknown) return ErrExternalEffectConflict;
    named.insert(effect->EffectID);
  }
  for (const auto* effect : unknown) {
    if (!named.contains(effect->EffectID)) return ErrExternalEffectConflict;
    if (kind == EffectKindTrackerSubmission) {
      for (const auto& result : stored_results) {
        if (result.ConfirmsSubmission(*effect)) return ErrExternalEffectConflict;
      }
    }
  }
  for (auto* effect : unknown) {
    std::erase_if(fences_, [&](const auto& entry) {
      const SubmissionFenceRecord& fence = entry.second;
      return fence.Status == EffectStatusUnknown && TrimSpace(fence.OwnerID) == TrimSpace(owner_id) &&
             fence.WorkflowID == workflow_id && fence.OperationID == effect->OperationID &&
             fence.EffectID == effect->EffectID;
    });
    effect->Status = EffectStatusFailed;
    effect->UpdatedAt = at;
    effect->CompletedAt = at;
  }
  return Ok();
}

Result<void> InMemoryEffectLedger::PurgeWorkflow(std::string_view owner_id, const WorkflowID& workflow_id) {
  std::lock_guard lock(mu_);
  std::vector<ReleaseWorkflowEffectRecord> effects;
  std::vector<SubmissionFenceRecord> fences;
  for (const auto& effect : effects_) {
    if (sameWorkflow(effect, owner_id, workflow_id)) effects.push_back(effect);
  }
  for (const auto& [key, fence] : fences_) {
    if (TrimSpace(fence.OwnerID) == TrimSpace(owner_id) && fence.WorkflowID == workflow_id) fences.push_back(fence);
  }
  TRY(requireNoOpenWorkflowEffects(effects, fences));
  std::erase_if(effects_, [&](const auto& effect) { return sameWorkflow(effect, owner_id, workflow_id); });
  return Ok();
}

Result<SubmissionFenceRecord> InMemoryEffectLedger::LoadSubmissionFence(Context&,
                                                                        const SubmissionContentIdentity& identity,
                                                                        std::string_view tracker_site) {
  if (IsBlank(tracker_site)) return Error::New("submission fence tracker site is required");
  auto canonical = NewSubmissionContentIdentity(identity.Scope, identity.Files.value_or(
                                                                    std::vector<SubmissionContentFile>{}));
  if (!canonical) return Wrap(canonical.error(), "submission fence identity");
  if (canonical->Version != identity.Version || canonical->Digest != identity.Digest) {
    return Error::New("submission fence identity is not canonical");
  }
  std::lock_guard lock(mu_);
  auto it = fences_.find(keyOf(identity, tracker_site));
  if (it == fences_.end()) return ErrSubmissionFenceNotFound;
  return it->second;
}

std::vector<ReleaseWorkflowEffectRecord> InMemoryEffectLedger::Effects() const {
  std::lock_guard lock(mu_);
  return effects_;
}

std::vector<SubmissionFenceRecord> InMemoryEffectLedger::Fences() const {
  std::lock_guard lock(mu_);
  std::vector<SubmissionFenceRecord> out;
  for (const auto& [key, fence] : fences_) out.push_back(fence);
  return out;
}

InMemoryWorkflowExternalEffectReporter::InMemoryWorkflowExternalEffectReporter(
    std::shared_ptr<InMemoryEffectLedger> ledger, WorkflowScope scope, WorkflowOperationID operation_id,
    const Clock& clock)
    : ledger_(std::move(ledger)), scope_(std::move(scope)), operation_id_(std::move(operation_id)), clock_(clock) {}

Result<WorkflowExternalEffectReceipt> InMemoryWorkflowExternalEffectReporter::Begin(
    Context& ctx, const WorkflowExternalEffect& effect) {
  if (effect.Submission) {
    auto authority = ActiveInputAuthorityFromContext(ctx);
    if (!authority || authority->CoordinatorID != effect.Submission->CoordinatorID ||
        authority->Fence != effect.Submission->Fence) {
      return Wrap(ErrActiveInputLeaseLost, "submission fence authority does not match the active input");
    }
  }
  ReleaseWorkflowEffectRecord record;
  record.OwnerID = scope_.OwnerID;
  record.WorkflowID = scope_.WorkflowID;
  record.OperationID = operation_id_;
  record.EffectID = TRY(GenerateIdentifier("effect"));
  record.Kind = effect.Kind;
  record.ScopeID = std::string(TrimSpace(effect.ScopeID));
  record.SemanticFingerprint = effect.SemanticFingerprint;
  record.Status = EffectStatusStarted;
  record.StartedAt = clock_.Now().UTC();
  record.UpdatedAt = record.StartedAt;
  record.Submission = effect.Submission;

  auto begun = TRY(ledger_->BeginEffect(ctx, record));
  if (begun.AlreadySucceeded) return WorkflowExternalEffectReceipt{begun.Effect.EffectID, begun.Effect.OperationID, true};
  std::lock_guard lock(mu_);
  open_[begun.Effect.EffectID] = begun.Effect;
  return begun.Effect.Receipt();
}

Result<void> InMemoryWorkflowExternalEffectReporter::Complete(Context& ctx, const WorkflowExternalEffectReceipt& receipt,
                                                              bool succeeded) {
  ReleaseWorkflowEffectRecord record;
  {
    std::lock_guard lock(mu_);
    auto it = open_.find(std::string(TrimSpace(receipt.EffectID)));
    if (it == open_.end() || it->second.OperationID != receipt.OperationID) {
      return Wrapf(ErrExternalEffectConflict, "effect {} was not begun by this operation", Quote(receipt.EffectID));
    }
    record = it->second;
  }
  const Time now = clock_.Now().UTC();
  record.UpdatedAt = now.Before(record.StartedAt) ? record.StartedAt : now;
  record.CompletedAt = record.UpdatedAt;
  TRY(ledger_->CompleteEffect(ctx, succeeded ? EffectStatusSucceeded : EffectStatusFailed, record));
  std::lock_guard lock(mu_);
  open_.erase(record.EffectID);
  return Ok();
}

}  // namespace strev::api
