// The read side of the engine: the workflow's current view, one operation, its events, and
// the cancellation of an operation.
//
// Queries write only when the call owns the active input (no active-input repository, or the
// context carries the active-input authority): then they run the recovery of earlier
// processes first and store the continuation they computed. Any other query is read-only.
#include <fmt/format.h>

#include <deque>
#include <mutex>

#include "api/active_input.h"
#include "base/strings.h"
#include "json/codec.h"
#include "logging/logger.h"
#include "redaction/redaction.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_events.h"

namespace strev::releaseworkflow {

namespace {

constexpr int64_t kEventPage = 1000;

template <class Ref, class Map, class Out>
void currentSnapshot(const std::optional<Ref>& ref, const Map& snapshots, std::optional<Out>& out) {
  if (!ref) return;
  if (auto it = snapshots.find(ref->ID); it != snapshots.end()) out = it->second;
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> Module::Current(Context& ctx, std::string_view owner_id,
                                                    const api::WorkflowID& workflow_id) {
  const std::string owner(TrimSpace(owner_id));
  const bool owns_input = !active_inputs_ || api::ActiveInputAuthorityFromContext(ctx).has_value();
  if (owns_input) TRY(recoverOperationsOnce(ctx, false, Duration::zero()));
  auto loaded = repository_->Load(ctx, owner, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow current query");
  State state = std::move(*loaded);
  if (owns_input) TRY(recoverAfterRestart(ctx, owner, state));

  std::optional<api::WorkflowOperationStatus> operation;
  auto latest = operations_->LoadLatestOperation(ctx, owner, workflow_id);
  if (!latest && !latest.error().Is(ErrNotFound)) return Wrap(latest.error(), "release workflow current operation query");
  if (latest) {
    operation = latest->Status;
    if (isTerminalProgressStatus(operation->Status)) {
      TRY(waitForOperationCleanup(ctx, latest->OperationID));
      auto reloaded = repository_->Load(ctx, owner, workflow_id);
      if (!reloaded) return Wrap(reloaded.error(), "release workflow current terminal query");
      state = std::move(*reloaded);
    }
    if (operation->Events.empty()) operation->Events = projectOperationEvents(*operation);
  }

  api::ReleaseWorkflowCurrent view;
  const api::ReleaseWorkflow& header = state.Workflow;
  view.Workflow = header;
  view.InputReview = stages_.inputReviewContext(state);
  view.Operation = operation;
  if (auto it = state.FactInstructions.find(header.FactInstructions.ID); it != state.FactInstructions.end()) {
    view.FactInstructions = it->second;
  }
  currentSnapshot(header.Release, state.Releases, view.Release);
  currentSnapshot(header.InputReadiness, state.InputReadiness, view.InputReadiness);
  currentSnapshot(header.TrackerCatalog, state.Catalogs, view.Catalog);
  currentSnapshot(header.TrackerRuntime, state.Runtimes, view.Runtime);
  currentSnapshot(header.Selection, state.Selections, view.Selection);
  currentSnapshot(header.ProjectionInstructions, state.ProjectionInstructions, view.ProjectionInstructions);
  currentSnapshot(header.TrackerProjections, state.Projections, view.Projections);
  currentSnapshot(header.TrackerPreflight, state.Preflights, view.Preflight);
  currentSnapshot(header.Dupes, state.Dupes, view.Dupes);
  currentSnapshot(header.TrackerApproval, state.TrackerApprovals, view.TrackerApproval);
  currentSnapshot(header.Media, state.Media, view.Media);
  currentSnapshot(header.HDRAnalysis, state.HDRAnalyses, view.HDRAnalysis);
  currentSnapshot(header.AudioAnalysis, state.AudioAnalyses, view.AudioAnalysis);
  currentSnapshot(header.Descriptions, state.Descriptions, view.Descriptions);
  currentSnapshot(header.DryRun, state.DryRuns, view.DryRun);
  currentSnapshot(header.UploadResult, state.UploadResults, view.UploadResult);
  if (state.Corrections) {
    auto corrections = state.Corrections->Clone();
    if (!corrections) return Wrap(corrections.error(), "release workflow current corrections");
    view.Corrections = std::move(*corrections);
  }
  if (header.Media && owns_input) {
    if (auto finalized = finalizeRetainedMedia(ctx, owner, workflow_id, view.Media, false); !finalized) {
      logging::FromContext(ctx, logger_)
          ->Log(api::LogLevel::kWarn,
                fmt::format("releaseworkflow: workflow={} stage=media_cleanup state=retry_pending cause={}",
                            workflow_id.str(), redaction::RedactValue(finalized.error().message())));
    }
  }
  view.HDRComparison = header.HDRComparison;
  if (view.Release && state.HDRPendingRequest) {
    const api::ReleaseRef& wanted = state.HDRPendingRequest->Instructions.Release;
    if (wanted.SourcePath == view.Release->Release.Source.SourcePath && wanted.Generation == view.Release->Release.Generation) {
      view.HDRPendingRequest = state.HDRPendingRequest->Instructions;
    }
  }

  view.Continuation = projectWorkflowContinuationForState(&state, Now(), view);
  view.Workflow.RequiredActions = view.Continuation.RequiredActions;
  // The view shows the latest events, in order: a long-lived workflow's first thousand events
  // say nothing about where it stands now.
  std::deque<api::WorkflowEvent> latest_events;
  for (uint64_t cursor = 0;;) {
    auto page = durability_->LoadEvents(ctx, owner, workflow_id, cursor, static_cast<int>(kEventPage));
    if (!page) return Wrap(page.error(), "release workflow load retained events");
    for (api::WorkflowEvent& event : *page) {
      cursor = event.Sequence;
      latest_events.push_back(std::move(event));
      if (static_cast<int64_t>(latest_events.size()) > kEventPage) latest_events.pop_front();
    }
    if (static_cast<int64_t>(page->size()) < kEventPage) break;
  }
  view.Continuation.Events.assign(std::make_move_iterator(latest_events.begin()),
                                  std::make_move_iterator(latest_events.end()));

  if (owns_input) {
    auto payload = json::Marshal(view.Continuation);
    if (!payload) return Wrap(payload.error(), "release workflow encode materialized continuation");
    api::ReleaseWorkflowContinuationRecord record;
    record.OwnerID = owner;
    record.WorkflowID = workflow_id;
    record.Revision = header.Revision;
    record.Payload = std::move(*payload);
    record.UpdatedAt = header.UpdatedAt;
    if (auto saved = durability_->SaveContinuation(ctx, record); !saved) {
      return Wrap(saved.error(), "release workflow save materialized continuation");
    }
  }
  auto copy = CloneCommandResult(view);
  if (!copy) return Wrap(copy.error(), "release workflow current query clone");
  return copy;
}

Result<api::WorkflowOperationStatus> Module::Operation(Context& ctx, std::string_view owner_id,
                                                       const api::WorkflowID& workflow_id,
                                                       const api::WorkflowOperationID& operation_id) {
  const std::string owner(TrimSpace(owner_id));
  const bool owns_input = !active_inputs_ || api::ActiveInputAuthorityFromContext(ctx).has_value();
  if (owns_input) TRY(recoverOperationsOnce(ctx, false, Duration::zero()));
  auto loaded = operations_->LoadOperation(ctx, owner, workflow_id, operation_id);
  if (!loaded) {
    if (!loaded.error().Is(ErrNotFound)) return Wrap(loaded.error(), "release workflow operation query");
    // Operations of older versions live only inside the workflow state.
    std::lock_guard lock(coordinator_->CommandLock(internal::WorkflowLockKey(owner, workflow_id)));
    auto state = repository_->Load(ctx, owner, workflow_id);
    if (!state) return Wrap(state.error(), "release workflow operation legacy query");
    if (owns_input) TRY(recoverAfterRestart(ctx, owner, *state));
    auto it = state->Operations.find(operation_id);
    if (it == state->Operations.end()) return loaded.error();
    return cloneWorkflowOperationStatus("query legacy operation", it->second);
  }
  auto converged = convergeCompletedOperationCheckpoint(ctx, *loaded);
  if (!converged) return Wrap(converged.error(), "release workflow converge completed operation");
  if (*converged) {
    loaded = operations_->LoadOperation(ctx, owner, workflow_id, operation_id);
    if (!loaded) return Wrap(loaded.error(), "release workflow reload converged operation");
  }
  if (isTerminalProgressStatus(loaded->Status.Status)) TRY(waitForOperationCleanup(ctx, operation_id));
  return cloneWorkflowOperationStatus("query operation", loaded->Status);
}

Result<std::vector<api::WorkflowEvent>> Module::OperationEvents(Context& ctx, std::string_view owner_id,
                                                                const api::WorkflowID& workflow_id,
                                                                const api::WorkflowOperationID& operation_id,
                                                                uint64_t after_sequence, int64_t limit) {
  const std::string owner(TrimSpace(owner_id));
  const bool owns_input = !active_inputs_ || api::ActiveInputAuthorityFromContext(ctx).has_value();
  if (owns_input) TRY(recoverOperationsOnce(ctx, false, Duration::zero()));
  auto loaded = operations_->LoadOperation(ctx, owner, workflow_id, operation_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow operation events query");
  if (limit < 1 || limit > kEventPage) limit = kEventPage;
  std::vector<api::WorkflowEvent> out;
  uint64_t cursor = after_sequence;
  for (;;) {
    auto page = durability_->LoadEvents(ctx, owner, workflow_id, cursor, static_cast<int>(kEventPage));
    if (!page) return Wrap(page.error(), "release workflow load operation events");
    for (api::WorkflowEvent& event : *page) {
      cursor = event.Sequence;
      if (event.OperationID != operation_id) continue;
      out.push_back(std::move(event));
      if (static_cast<int64_t>(out.size()) == limit) return out;
    }
    if (static_cast<int64_t>(page->size()) < kEventPage) return out;
  }
}

Result<api::WorkflowOperationStatus> Module::CancelOperation(Context& caller_ctx, std::string_view owner_id,
                                                             const api::WorkflowID& workflow_id,
                                                             const api::WorkflowOperationID& operation_id) {
  const std::string owner(TrimSpace(owner_id));
  CancelWorkflowCommand probe;
  probe.WorkflowID = workflow_id;
  MutationContext mutation = TRY(mutationContext(caller_ctx, owner, workflow_id, probe));
  Context& ctx = mutation.ctx;
  TRY(recoverOperationsOnce(ctx, false, Duration::zero()));
  auto loaded = operations_->LoadOperation(ctx, owner, workflow_id, operation_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow cancel operation");
  if (!workflowOperationActive(loaded->Status.Status)) {
    return cloneWorkflowOperationStatus("cancel terminal operation", loaded->Status);
  }
  if (auto worker = coordinator_->FindOperationWorker(operation_id); worker && worker->Cancel) worker->Cancel();
  auto reread = operations_->LoadOperation(ctx, loaded->OwnerID, workflow_id, operation_id);
  if (!reread) return Wrap(reread.error(), "release workflow read cancellation acknowledgement");
  if (workflowOperationActive(reread->Status.Status)) reread->Status.Message = "Cancellation requested.";
  return cloneWorkflowOperationStatus("acknowledge cancellation", reread->Status);
}

}  // namespace strev::releaseworkflow
