// Restart repair: a workflow last written by another process (another epoch) may have been
// left in the middle of a stage. The loaded State is repaired in place before the caller
// uses it, and the repair is saved once, stamped with this process's epoch, so later loads
// in the same process skip it. Durable operation records are settled elsewhere; this only
// touches the aggregate.
#include <algorithm>
#include <set>

#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kInterruptedMessage =
    "Operation interrupted by process restart. Prepare and review the workflow again.";
constexpr std::string_view kInterruptedFailureMessage = "Operation interrupted by process restart.";
constexpr std::string_view kLegacyCompositeMessage =
    "Legacy tracker exclusions cannot be safely attributed. Start a fresh upload workflow.";
constexpr std::string_view kLegacyCompositeReason = "legacy_tracker_exclusions_require_fresh_workflow";

struct authRetry {
  std::set<api::RequiredActionID> action_ids;
  bool retry = false;
};

bool asksForAuthentication(const api::RequiredActionKind& kind) {
  return kind == api::RequiredActionAuthenticateTracker || kind == api::RequiredActionProvideTwoFactor;
}

bool open(const api::RequiredAction& action) {
  return action.Status.empty() || action.Status == api::RequiredActionStatusPending;
}

// The actions of the current preflight assessment, and whether it asks for tracker
// authentication again.
authRetry currentPreflightAuthRetry(const State& state) {
  authRetry out;
  const auto& ref = state.Workflow.TrackerPreflight;
  if (!ref) return out;
  auto it = state.Preflights.find(ref->ID);
  if (it == state.Preflights.end() || it->second.Revision != ref->Revision) return out;
  for (const auto& result : it->second.Results) {
    for (const auto& action : result.RequiredActions) {
      if (!action.ID.empty()) out.action_ids.insert(action.ID);
      if (asksForAuthentication(action.Kind)) out.retry = true;
    }
    for (const auto& failure : result.Failures) {
      if (failure.Failure.Code == api::FailureTrackerAuthRequired) out.retry = true;
    }
  }
  return out;
}

bool needsRepair(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (header.Status == api::WorkflowStatusFailed) return header.Dupes && !header.UploadResult;
  if (header.Status == api::WorkflowStatusCanceled || header.Status == api::WorkflowStatusCompleted) return false;
  if (header.Release || header.Status == api::WorkflowStatusActive || header.Status == api::WorkflowStatusBlocked) {
    return true;
  }
  return std::any_of(state.Operations.begin(), state.Operations.end(),
                     [](const auto& entry) { return entry.second.Status == api::StageStatusRunning; });
}

bool actionRemoved(const api::RequiredAction& action, const authRetry& auth, const api::ReleaseWorkflow& header) {
  if (auth.action_ids.contains(action.ID)) return true;
  const api::RequiredActionKind& kind = action.Kind;
  if (kind == api::RequiredActionReprepare || kind == api::RequiredActionApproveUpload ||
      kind == api::RequiredActionApproveTrackers || asksForAuthentication(kind)) {
    return true;
  }
  if (kind == api::RequiredActionReviewDuplicates) return !header.Dupes;
  if (kind == api::RequiredActionReconcileSubmission) return !header.UploadResult && !header.Media;
  if (kind == api::RequiredActionResolveTrackerPreparation) return !header.DryRun;
  return false;
}

bool failureRemoved(const api::WorkflowFailure& failure, bool auth_retry, bool pending_reconcile, bool interrupted) {
  const api::OperationFailureCode& code = failure.Failure.Code;
  if ((code == api::FailureTrackerAuthRequired || code == api::FailureNoEligibleTrackers) && auth_retry) return true;
  if (code == api::FailureStaleReview) return true;
  if (code == api::FailureUnknownSubmissionOutcome) return !pending_reconcile;
  return interrupted;
}

void clearAuthenticationDependents(api::ReleaseWorkflow& header) {
  ClearFromProjections(header);
  ReopenCompleted(header);
}

}  // namespace

Result<void> Module::recoverAfterRestart(Context& ctx, std::string_view owner_id, State& state) {
  const std::string& epoch = coordinator_->ProcessEpoch();
  if (state.ProcessEpoch == epoch) return Ok();
  // Adopting the epoch only in memory: the caller's next save stores it.
  auto adopt = [&]() -> Result<void> {
    state.ProcessEpoch = epoch;
    return Ok();
  };
  if (IsRecoveredOperation(ctx)) return adopt();
  auto active = operations_->ListActiveOperations(ctx);
  if (!active) return Wrap(active.error(), "release workflow list active operations during restart recovery");
  for (const auto& operation : *active) {
    // This process is running an operation of the workflow right now: never repair under it.
    if (operation.OwnerID == owner_id && operation.WorkflowID == state.Workflow.ID && operation.ProcessEpoch == epoch) {
      return adopt();
    }
  }
  const authRetry auth = currentPreflightAuthRetry(state);
  if (!needsRepair(state) && !auth.retry) return adopt();

  api::ReleaseWorkflow& header = state.Workflow;
  const Time now = Now();
  const api::WorkflowRevision revision = header.Revision;
  const api::WorkflowRevision next = revision + 1;

  bool interrupted = false;
  for (auto& [id, operation] : state.Operations) {
    if (operation.Status != api::StageStatusRunning) continue;
    operation.Revision = next;
    operation.Status = api::StageStatusInterrupted;
    operation.Message = std::string(kInterruptedMessage);
    api::WorkflowFailure failure;
    failure.Failure.Code = api::FailureStaleReview;
    failure.Failure.Operation = operation.Operation;
    failure.Failure.Message = std::string(kInterruptedFailureMessage);
    failure.Failure.Recovery = api::RecoveryReviewAgain;
    operation.Failures = {failure};
    operation.CompletedAt = now;
    interrupted = true;
  }

  if (state.Composite && state.Composite->Version < kCompositeUploadSessionVersion &&
      !state.Composite->RemoveTrackers.empty() &&
      (auth.retry || std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(),
                                 [](const api::RequiredAction& a) { return asksForAuthentication(a.Kind); }))) {
    // Trackers removed by a legacy session cannot be told apart from ones that need a fresh
    // login: the workflow is failed for good rather than resumed on a guess.
    header.Revision = next;
    header.UpdatedAt = now;
    header.RequiredActions.clear();
    header.Status = api::WorkflowStatusFailed;
    api::WorkflowFailure failure;
    failure.Failure.Code = api::FailureStaleReview;
    failure.Failure.Operation = api::OperationKindUploadExecute;
    failure.Failure.Message = std::string(kLegacyCompositeMessage);
    failure.Failure.Recovery = api::RecoveryNone;
    header.Failures = {failure};
    state.Composite->ActiveOperationID = api::WorkflowOperationID();
    state.Composite->TerminalReason = std::string(kLegacyCompositeReason);
    state.ProcessEpoch = epoch;
    if (auto valid = header.Validate(); !valid) {
      return Wrap(valid.error(), "release workflow legacy auth restart recovery validate");
    }
    if (auto saved = saveRecoveredState(ctx, owner_id, revision, state); !saved) {
      return Wrap(saved.error(), "release workflow legacy auth restart recovery save");
    }
    return Ok();
  }

  const bool pending_reconcile =
      std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), [](const api::RequiredAction& a) {
        return a.Kind == api::RequiredActionReconcileSubmission && a.Status == api::RequiredActionStatusPending;
      });
  TRY(invalidateUnavailablePrivateAuthority(owner_id, header, now));
  if (auth.retry) clearAuthenticationDependents(header);
  header.Revision = next;
  header.UpdatedAt = now;
  std::erase_if(header.RequiredActions,
                [&](const api::RequiredAction& action) { return actionRemoved(action, auth, header); });
  for (auto& action : header.RequiredActions) action.WorkflowRevision = next;
  if (!(header.Status == api::WorkflowStatusFailed && header.Dupes)) {
    header.Status = std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), open)
                        ? api::WorkflowStatusBlocked
                        : api::WorkflowStatusActive;
  }
  std::erase_if(header.Failures, [&](const api::WorkflowFailure& failure) {
    return failureRemoved(failure, auth.retry, pending_reconcile, interrupted);
  });
  state.ProcessEpoch = epoch;
  if (auto valid = header.Validate(); !valid) return Wrap(valid.error(), "release workflow restart recovery validate");
  if (auto saved = saveRecoveredState(ctx, owner_id, revision, state); !saved) {
    return Wrap(saved.error(), "release workflow restart recovery save");
  }
  return Ok();
}

Result<void> Module::saveRecoveredState(Context& ctx, std::string_view owner_id,
                                        api::WorkflowRevision expected_revision, State& state) {
  auto saved = repository_->Save(ctx, owner_id, expected_revision, state);
  if (saved) return Ok();
  Error failure = Wrap(saved.error(), "save recovered workflow");
  if (!saved.error().Is(ErrRevisionConflict)) return failure;
  // Another request of this process may have repaired it first: then go on with its state.
  auto stored = repository_->Load(ctx, owner_id, state.Workflow.ID);
  if (!stored) return Wrap(stored.error(), "reload concurrent restart recovery");
  if (stored->ProcessEpoch != coordinator_->ProcessEpoch()) return failure;
  state = std::move(*stored);
  return Ok();
}

}  // namespace strev::releaseworkflow
