#include "api/external_effects.h"

#include <algorithm>

#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(SubmissionFenceAuthority,
                  STREV_JSON_FIELD(ContentIdentity, "ContentIdentity"),
                  STREV_JSON_FIELD(TrackerSite, "TrackerSite"),
                  STREV_JSON_FIELD(CoordinatorID, "CoordinatorID"),
                  STREV_JSON_FIELD(Fence, "Fence"))

STREV_JSON_RECORD(WorkflowExternalEffect,
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(ScopeID, "ScopeID"),
                  STREV_JSON_FIELD(SemanticFingerprint, "SemanticFingerprint"),
                  STREV_JSON_FIELD(Submission, "Submission"))

STREV_JSON_RECORD(WorkflowExternalEffectReceipt,
                  STREV_JSON_FIELD(EffectID, "EffectID"),
                  STREV_JSON_FIELD(OperationID, "OperationID"),
                  STREV_JSON_FIELD(AlreadySucceeded, "AlreadySucceeded"))

STREV_JSON_RECORD(SubmissionFenceRecord,
                  STREV_JSON_FIELD(ContentIdentity, "ContentIdentity"),
                  STREV_JSON_FIELD(TrackerSite, "TrackerSite"),
                  STREV_JSON_FIELD(OwnerID, "OwnerID"),
                  STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
                  STREV_JSON_FIELD(OperationID, "OperationID"),
                  STREV_JSON_FIELD(EffectID, "EffectID"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(StartedAt, "StartedAt"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"),
                  STREV_JSON_FIELD(ConfirmedAt, "ConfirmedAt"))

STREV_JSON_RECORD(ReleaseWorkflowEffectRecord,
                  STREV_JSON_FIELD(OwnerID, "OwnerID"),
                  STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
                  STREV_JSON_FIELD(OperationID, "OperationID"),
                  STREV_JSON_FIELD(EffectID, "EffectID"),
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(ScopeID, "ScopeID"),
                  STREV_JSON_FIELD(SemanticFingerprint, "SemanticFingerprint"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(StartedAt, "StartedAt"),
                  STREV_JSON_FIELD(UpdatedAt, "UpdatedAt"),
                  STREV_JSON_FIELD(CompletedAt, "CompletedAt"),
                  STREV_JSON_FIELD(Submission, "Submission"))

bool isWorkflowExternalEffectKind(const WorkflowExternalEffectKind& kind) {
  return kind == EffectKindTrackerSubmission || kind == EffectKindImageHosting || kind == EffectKindClientInjection;
}

bool isOpenWorkflowEffectStatus(const WorkflowEffectStatus& status) {
  return status == EffectStatusStarted || status == EffectStatusUnknown;
}

Result<void> SubmissionFenceAuthority::ValidateSubmission() const {
  if (IsBlank(TrackerSite)) return Error::New("submission fence authority is incomplete");
  if (TrackerSite.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Error::New("submission fence tracker site is invalid");
  }
  auto canonical = NewSubmissionContentIdentity(ContentIdentity.Scope, ContentIdentity.Files.value_or(
                                                                           std::vector<SubmissionContentFile>{}));
  if (!canonical) return Wrap(canonical.error(), "submission fence content identity");
  if (canonical->Version != ContentIdentity.Version || canonical->Digest != ContentIdentity.Digest) {
    return Error::New("submission fence content identity is not canonical");
  }
  return Ok();
}

Result<void> SubmissionFenceAuthority::Validate() const {
  TRY(ValidateSubmission());
  if (IsBlank(CoordinatorID) || Fence == 0) return Error::New("submission fence authority is incomplete");
  return Ok();
}

Error NewExternalEffectOutcomeUnknownError(ReleaseWorkflowEffectRecord effect) {
  return Error::Typed(ExternalEffectOutcomeUnknownError{std::move(effect)}, ErrExternalEffectOutcomeUnknown.message(),
                      {ErrExternalEffectOutcomeUnknown});
}

std::optional<WorkflowExternalEffectReceipt> OutcomeUnknownReceipt(const Error& err) {
  const auto* payload = err.As<ExternalEffectOutcomeUnknownError>();
  if (payload == nullptr) return std::nullopt;
  return payload->Effect.Receipt();
}

namespace {

struct reporterSlot {
  std::shared_ptr<WorkflowExternalEffectReporter> reporter;
};
const ContextKey<reporterSlot> workflowExternalEffectReporterContextKey("api.workflowExternalEffectReporter");

}  // namespace

Context WithWorkflowExternalEffectReporter(const Context& ctx,
                                           std::shared_ptr<WorkflowExternalEffectReporter> reporter) {
  return ctx.WithValue(workflowExternalEffectReporterContextKey,
                       std::make_shared<const reporterSlot>(reporterSlot{std::move(reporter)}));
}

std::shared_ptr<WorkflowExternalEffectReporter> WorkflowExternalEffectReporterFromContext(const Context& ctx) {
  auto slot = ctx.Value(workflowExternalEffectReporterContextKey);
  return slot ? slot->reporter : nullptr;
}

Result<void> validateWorkflowExternalEffect(const WorkflowExternalEffect& effect) {
  if (effect.Kind.empty()) return Error::New("workflow external effect kind is required");
  if (!isWorkflowExternalEffectKind(effect.Kind)) {
    return Errorf("unsupported workflow external effect kind {}", Quote(effect.Kind.str()));
  }
  if (IsBlank(effect.ScopeID) || effect.SemanticFingerprint.empty()) {
    return Error::New("workflow external effect scope and semantic fingerprint are required");
  }
  if (!effect.Submission) return Ok();
  if (effect.Kind != EffectKindTrackerSubmission) {
    return Error::New("submission fence is only valid for tracker submission");
  }
  auto valid = effect.Submission->ValidateSubmission();
  if (!valid) return Wrap(valid.error(), "workflow external effect submission fence");
  return Ok();
}

Result<WorkflowExternalEffectReceipt> BeginWorkflowExternalEffect(Context& ctx, const WorkflowExternalEffect& effect) {
  TRY(validateWorkflowExternalEffect(effect));
  auto reporter = WorkflowExternalEffectReporterFromContext(ctx);
  if (!reporter) {
    if (effect.Submission) return Error::New("workflow submission fence reporter is required");
    return WorkflowExternalEffectReceipt{};
  }
  auto receipt = reporter->Begin(ctx, effect);
  if (!receipt) return Wrap(receipt.error(), "workflow external effect begin");
  return receipt;
}

Result<void> CompleteWorkflowExternalEffect(Context& ctx, const WorkflowExternalEffectReceipt& receipt,
                                            bool succeeded) {
  if (IsBlank(receipt.EffectID) || receipt.AlreadySucceeded) return Ok();
  auto reporter = WorkflowExternalEffectReporterFromContext(ctx);
  if (!reporter) return Ok();
  auto done = reporter->Complete(ctx, receipt, succeeded);
  if (!done) return Wrap(done.error(), "workflow external effect complete");
  return Ok();
}

namespace {

bool newerEffect(const ReleaseWorkflowEffectRecord& a, const ReleaseWorkflowEffectRecord& b) {
  if (a.StartedAt != b.StartedAt) return a.StartedAt.After(b.StartedAt);
  return a.EffectID > b.EffectID;
}

// The newest effect that satisfies `pred`, or none.
template <class Pred>
std::optional<ReleaseWorkflowEffectRecord> newestWhere(const std::vector<ReleaseWorkflowEffectRecord>& effects,
                                                       Pred pred) {
  const ReleaseWorkflowEffectRecord* best = nullptr;
  for (const auto& effect : effects) {
    if (!pred(effect)) continue;
    if (best == nullptr || newerEffect(effect, *best)) best = &effect;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<ReleaseWorkflowEffectRecord> newestOpen(const std::vector<ReleaseWorkflowEffectRecord>& effects) {
  return newestWhere(effects, [](const auto& e) { return isOpenWorkflowEffectStatus(e.Status); });
}

std::optional<ReleaseWorkflowEffectRecord> newestSucceededWith(const std::vector<ReleaseWorkflowEffectRecord>& effects,
                                                               const WorkflowFingerprint& fingerprint) {
  return newestWhere(effects, [&](const auto& e) {
    return e.Status == EffectStatusSucceeded && e.SemanticFingerprint == fingerprint;
  });
}

}  // namespace

EffectBeginDecision DecideWorkflowEffectBegin(const std::vector<ReleaseWorkflowEffectRecord>& same_scope,
                                              const WorkflowFingerprint& fingerprint) {
  if (auto open = newestOpen(same_scope)) return {EffectBeginAction::kOutcomeUnknown, std::move(open)};
  if (auto done = newestSucceededWith(same_scope, fingerprint)) {
    return {EffectBeginAction::kAlreadySucceeded, std::move(done)};
  }
  return {EffectBeginAction::kStart, std::nullopt};
}

Result<EffectBeginDecision> DecideSubmissionFenceBegin(const std::vector<ReleaseWorkflowEffectRecord>& same_scope,
                                                       const std::optional<SubmissionFenceRecord>& fence,
                                                       const ReleaseWorkflowEffectRecord& request) {
  // The fence decides for the content, but an effect of this workflow's scope that has no
  // fence (one begun before fences were kept, or without a submission authority) is still a
  // submission to this tracker: while its outcome is open, or when it succeeded with this very
  // submission, starting afresh would submit the release twice.
  if (auto open = newestOpen(same_scope)) return EffectBeginDecision{EffectBeginAction::kOutcomeUnknown, std::move(open)};
  if (fence) {
    ReleaseWorkflowEffectRecord existing = request;
    existing.Status = fence->Status;
    if (fence->Status == EffectStatusSucceeded) {
      // Only the earlier operation and effect ids are told: the fence may belong to another
      // owner (a web login session id) and another workflow, which the asker must not learn.
      existing.OperationID = fence->OperationID;
      existing.EffectID = fence->EffectID;
      return EffectBeginDecision{EffectBeginAction::kAlreadySucceeded, std::move(existing)};
    }
    if (isOpenWorkflowEffectStatus(fence->Status)) {
      if (fence->OwnerID == request.OwnerID && fence->WorkflowID == request.WorkflowID) {
        existing.OperationID = fence->OperationID;
        existing.EffectID = fence->EffectID;
        existing.StartedAt = fence->StartedAt;
        existing.UpdatedAt = fence->UpdatedAt;
      } else {
        existing.OperationID = {};
        existing.EffectID.clear();
      }
      return EffectBeginDecision{EffectBeginAction::kOutcomeUnknown, std::move(existing)};
    }
    return Wrapf(ErrExternalEffectConflict, "submission fence status {}", Quote(fence->Status.str()));
  }
  if (auto done = newestSucceededWith(same_scope, request.SemanticFingerprint)) {
    return EffectBeginDecision{EffectBeginAction::kAlreadySucceeded, std::move(done)};
  }
  return EffectBeginDecision{EffectBeginAction::kStart, std::nullopt};
}

bool workflowEffectCompletable(const WorkflowEffectStatus& current, const WorkflowEffectStatus& final, bool fenced) {
  if (final != EffectStatusSucceeded && final != EffectStatusFailed) return false;
  if (current == EffectStatusStarted) return true;
  return current == EffectStatusUnknown && final == EffectStatusSucceeded && !fenced;
}

Result<void> requireNoOpenWorkflowEffects(const std::vector<ReleaseWorkflowEffectRecord>& effects,
                                          const std::vector<SubmissionFenceRecord>& fences) {
  if (auto open = newestOpen(effects)) {
    return Wrapf(ErrExternalEffectOutcomeUnknown, "{} effect {} on {} is {}", open->Kind.str(), open->EffectID,
                 Quote(open->ScopeID), open->Status.str());
  }
  for (const auto& fence : fences) {
    if (isOpenWorkflowEffectStatus(fence.Status)) {
      return Wrapf(ErrExternalEffectOutcomeUnknown, "submission to {} is {}", Quote(fence.TrackerSite),
                   fence.Status.str());
    }
  }
  return Ok();
}

}  // namespace strev::api
