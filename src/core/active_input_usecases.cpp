// The active-input use cases: the front ends' way to read, open, cancel, reconcile, recover
// and release the installation's one active input. The engine keeps the record and guards its
// transitions; the core only builds the public snapshot of it and keeps the registry of opens
// whose source verification is still running, so that another request can cancel them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/active_input.h"
#include "api/active_input_requests.h"
#include "base/strings.h"
#include "core/classify.h"
#include "core/core.h"
#include "core/workflow_usecases.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"

namespace strev::core {

namespace {

// The public view of a record: the stored source version is never shown, only a token derived
// from it and the input id.
Result<api::ActiveInputSnapshot> activeInputView(releaseworkflow::Module& workflow, Context& ctx,
                                                  const api::ActiveInputRecord& record) {
  api::ActiveInputSnapshot view;
  view.State = record.State;
  view.Revision = record.Revision;
  view.InputID = record.InputID;
  if (!record.InputID.empty()) {
    auto path = workflow.InputSourcePath(ctx, record.InputID);
    if (!path) return Wrap(path.error(), "read active input source");
    view.SourcePath = std::move(*path);
    view.SourceVersion = api::ActiveInputPublicSourceVersion(record.InputID, record.SourceVersion);
  }
  return view;
}

// The owner's snapshot; `source_path`, when given, narrows the recovery workflows listed for
// an empty record.
Result<api::ActiveInputSnapshot> activeInputSnapshot(releaseworkflow::Module& workflow, Context& ctx,
                                                     std::string_view owner_id,
                                                     std::optional<std::string_view> source_path) {
  auto record = workflow.ActiveInput(ctx, owner_id);
  if (!record) return classifyOperationError(api::OperationKindPreparation, record.error());

  // A record another process holds (or held) is shown without being touched: its input and
  // workflow belong to that process until its lease is recovered.
  if (record->State != api::ActiveInputEmpty && !workflow.OwnsActiveInput(*record)) {
    api::ActiveInputSnapshot held;
    held.State = api::ActiveInputRecovering;
    held.Revision = record->Revision;
    if (releaseworkflow::IsLegacyRecoverySlot(*record)) held.RecoveryWorkflowIDs = {record->WorkflowID};
    return held;
  }

  api::ActiveInputSnapshot view = TRY(activeInputView(workflow, ctx, *record));
  if (!record->WorkflowID.empty()) {
    auto current = workflow.Current(ctx, owner_id, record->WorkflowID);
    if (!current) return Wrap(current.error(), "get active input workflow");
    // The workflow must belong to the record just read: a change in between is reported
    // rather than pairing one record's view with another's workflow.
    auto latest = workflow.ActiveInput(ctx, owner_id);
    if (!latest) return Wrap(latest.error(), "read latest active input");
    if (latest->Revision != record->Revision) return api::ErrActiveInputChanged;
    view.Current = std::move(*current);
  }
  if (record->State == api::ActiveInputEmpty) {
    auto ids = source_path ? workflow.LegacyRecoveryWorkflowIDsForSource(ctx, owner_id, *source_path)
                           : workflow.LegacyRecoveryWorkflowIDs(ctx, owner_id);
    if (!ids) return Wrap(ids.error(), "list active input recovery workflows");
    view.RecoveryWorkflowIDs = std::move(*ids);
  }
  return view;
}

}  // namespace

Result<api::ActiveInputSnapshot> Core::GetActiveInput(Context& ctx, std::string_view owner_id) {
  return activeInputSnapshot(*workflow_, ctx, owner_id, std::nullopt);
}

Result<api::ActiveInputSnapshot> Core::GetActiveInputForSource(Context& ctx, std::string_view owner_id,
                                                               std::string_view source_path) {
  if (IsBlank(source_path)) return api::ErrPreparationSourcePathRequired;
  return activeInputSnapshot(*workflow_, ctx, owner_id, source_path);
}

Core::inputVerification Core::beginInputVerification(Context& ctx, inputOpenKey key) {
  Context verification = ctx.WithCancel();
  auto pending = std::make_shared<pendingInputOpen>();
  pending->cancel = [verification] { verification.Cancel(); };
  pending->done = std::make_shared<releaseworkflow::DoneSignal>();
  {
    std::lock_guard lock(input_open_mu_);
    input_opens_[key].insert(pending);
  }
  auto finish = [this, key = std::move(key), pending, verification]() -> Result<void> {
    std::optional<Error> ended;
    {
      std::lock_guard lock(input_open_mu_);
      ended = verification.Cause();
      if (auto it = input_opens_.find(key); it != input_opens_.end()) {
        it->second.erase(pending);
        if (it->second.empty()) input_opens_.erase(it);
      }
      pending->done->Close();
    }
    verification.Cancel();
    if (ended) return Wrap(*ended, "input verification admission");
    return Ok();
  };
  return inputVerification{std::move(verification), std::move(finish)};
}

Result<api::ActiveInputSnapshot> Core::OpenActiveInput(Context& ctx, std::string_view owner_id,
                                                       const api::OpenActiveInputRequest& original) {
  api::OpenActiveInputRequest request = original;
  request.Request = applyContinuationPreparationDefaults(original.Request, metadata_defaults_);
  if (auto valid = request.Validate(); !valid) return Wrap(valid.error(), "validate active input request");
  api::WorkflowIntent& intent = request.Request.Intent;

  auto prior = workflow_->ActiveInput(ctx, owner_id);
  if (!prior) return classifyOperationError(api::OperationKindPreparation, prior.error());
  auto preparation = workflow_->PreparationForInputOpen(ctx, *prior, *intent.Preparation);
  if (!preparation) return classifyOperationError(api::OperationKindPreparation, preparation.error());
  intent.Preparation = std::move(*preparation);

  releaseworkflow::OpenInputRequest open;
  open.ExpectedRevision = request.ExpectedRevision;
  open.Input = *intent.Preparation;
  open.CorrectionPatch = intent.CorrectionPatch;
  open.IdempotencyKey = request.Request.IdempotencyKey;
  inputVerification verification =
      beginInputVerification(ctx, inputOpenKey{std::string(owner_id), request.Request.IdempotencyKey});
  auto opened = workflow_->OpenInput(verification.ctx, owner_id, open);
  auto finished = verification.finish();
  if (!opened) return classifyOperationError(api::OperationKindPreparation, opened.error());
  if (!finished) return classifyOperationError(api::OperationKindPreparation, finished.error());

  auto current = workflow_->Current(ctx, owner_id, opened->WorkflowID);
  if (!current) return Wrap(current.error(), "read opened input workflow");

  // Fields confirmed against one input mean nothing for another: the patch goes, and the
  // opened workflow's own instructions carry on.
  const bool confirms = intent.CorrectionPatch && intent.CorrectionPatch->ConfirmFields &&
                        !intent.CorrectionPatch->ConfirmFields->empty();
  if (confirms && (opened->InputID != prior->InputID || opened->SourceVersion != prior->SourceVersion)) {
    intent.CorrectionPatch.reset();
    if (current->FactInstructions) {
      intent.FactInstructions = current->FactInstructions->Instructions;
      intent.Preparation->Instructions = current->FactInstructions->Instructions;
    }
  }

  // A retried open that still carries its patch has continued once already.
  const bool replay = prior->IdempotencyKey == request.Request.IdempotencyKey && intent.CorrectionPatch.has_value();
  if (!replay) {
    request.Request.Authority = api::WorkflowAuthority{opened->WorkflowID, current->Workflow.Revision};
    auto continued = ContinueReleaseWorkflow(ctx, owner_id, request.Request);
    if (!continued) return continued.error();
    current = std::move(continued);
  }

  api::ActiveInputSnapshot view = TRY(activeInputView(*workflow_, ctx, *opened));
  view.Current = std::move(*current);
  return view;
}

Result<api::ActiveInputSnapshot> Core::CancelActiveInputOpen(Context& ctx, std::string_view owner_id,
                                                             const api::CancelActiveInputOpenRequest& request) {
  if (auto valid = request.Validate(); !valid) return Wrap(valid.error(), "validate input open cancellation");

  // The records stay registered: each open's own finish step removes it.
  std::vector<std::shared_ptr<releaseworkflow::DoneSignal>> waits;
  {
    std::lock_guard lock(input_open_mu_);
    if (auto it = input_opens_.find(inputOpenKey{std::string(owner_id), request.IdempotencyKey});
        it != input_opens_.end()) {
      for (const auto& pending : it->second) {
        pending->cancel();
        waits.push_back(pending->done);
      }
    }
  }
  if (waits.empty()) return releaseworkflow::ErrNotFound;
  for (const auto& done : waits) {
    if (auto waited = done->Wait(ctx); !waited) {
      return Wrap(ctx.Cause().value_or(waited.error()), "wait for input verification cancellation");
    }
  }

  api::ActiveInputSnapshot snapshot = TRY(activeInputSnapshot(*workflow_, ctx, owner_id, std::nullopt));
  if (snapshot.State != api::ActiveInputEmpty && snapshot.State != api::ActiveInputActive) {
    return Wrap(api::ErrActiveInputBusy, "input verification cleanup is incomplete");
  }
  return snapshot;
}

Result<api::ActiveInputSnapshot> Core::ReconcileActiveInput(Context& ctx, std::string_view owner_id,
                                                            const api::ReconcileActiveInputRequest& request) {
  if (auto valid = request.Validate(); !valid) return Wrap(valid.error(), "validate input reconciliation request");
  releaseworkflow::ResolveActionCommand resolve;
  resolve.WorkflowID = request.Authority.WorkflowID;
  resolve.ExpectedRevision = request.Authority.ExpectedRevision;
  resolve.Answer = request.Answer;
  resolve.IdempotencyKey = request.IdempotencyKey;
  if (auto resolved = workflow_->Execute(ctx, owner_id, resolve); !resolved) {
    return Wrap(resolved.error(), "reconcile input");
  }
  return activeInputSnapshot(*workflow_, ctx, owner_id, std::nullopt);
}

Result<api::ActiveInputSnapshot> Core::RecoverLegacyActiveInput(Context& ctx, std::string_view owner_id,
                                                                const api::RecoverLegacyActiveInputRequest& request) {
  if (auto valid = request.Validate(); !valid) return Wrap(valid.error(), "validate legacy recovery request");
  auto ids = workflow_->LegacyRecoveryWorkflowIDs(ctx, owner_id);
  if (!ids) return Wrap(ids.error(), "list legacy recovery workflows");
  bool listed = false;
  for (const auto& id : *ids) listed = listed || id == request.WorkflowID;
  if (listed) {
    if (auto recovered = workflow_->RecoverLegacyInput(ctx, owner_id, request.WorkflowID); !recovered) {
      return Wrap(recovered.error(), "recover legacy input");
    }
  } else {
    // No longer listed: only this owner's recovery of this very workflow may be re-entered.
    auto record = workflow_->ActiveInput(ctx, owner_id);
    if (!record) return Wrap(record.error(), "read legacy recovery input");
    if (record->State != api::ActiveInputRecovering || record->OwnerID != owner_id ||
        record->WorkflowID != request.WorkflowID) {
      return api::ErrActiveInputChanged;
    }
    if (auto recovered = workflow_->RecoverLegacyInput(ctx, owner_id, request.WorkflowID); !recovered) {
      return Wrap(recovered.error(), "reenter legacy input recovery");
    }
  }
  return activeInputSnapshot(*workflow_, ctx, owner_id, std::nullopt);
}

Result<api::ActiveInputSnapshot> Core::ReleaseActiveInput(Context& ctx, std::string_view owner_id,
                                                          const api::ReleaseActiveInputRequest& request) {
  if (auto released = workflow_->ReleaseInput(ctx, owner_id, request.ExpectedRevision); !released) {
    return Wrap(released.error(), "release active input");
  }
  return activeInputSnapshot(*workflow_, ctx, owner_id, std::nullopt);
}

}  // namespace strev::core
