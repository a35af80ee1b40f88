// The composite upload driver: passes over the workflow until the goal, a stop for feedback
// or a terminal reason; the stage and terminal checkpoints of the session; the progress list
// and the terminal status and result of a finished run.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/strings.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/catalog_refresh.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/persisted_media_recovery.h"
#include "releaseworkflow/continuation.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/operation_keys.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {

namespace {

constexpr int kPassLimit = 64;

const std::vector<CompositeStage> kStages = {
    {"prepare", "Prepare release"},
    {"project-trackers", "Project trackers"},
    {"preflight-trackers", "Preflight trackers"},
    {"check-duplicates", "Check duplicates"},
    {"decide-duplicates", "Resolve duplicate decisions"},
    {"capture-media", "Capture or select media"},
    {"analyze-hdr", "Analyze HDR10+ when requested"},
    {"prepare-image-requirements", "Host images"},
    {"generate-descriptions", "Generate descriptions"},
    {"review-uploads", "Prepare upload review"},
    {"execute-uploads", "Execute upload or finish dry-run"},
};

const Error kNoRemainingTrackers = Error::Sentinel("release workflow composite upload has no remaining trackers");
const Error kNoEligibleLanes = Error::Sentinel("release workflow composite upload has no eligible tracker lanes");
const Error kTransitionLimit = Error::Sentinel("release workflow composite upload transition limit exceeded");

api::OperationKind runKind(const api::WorkflowGoal& goal) {
  if (goal == api::WorkflowGoalDryRun) return api::OperationKindUploadDryRun;
  if (goal == api::WorkflowGoalUploaded) return api::OperationKindUploadExecute;
  return api::OperationKindUnknown;
}

api::OperationFailure failureOf(api::OperationFailureCode code, api::OperationKind kind, std::string message,
                                api::OperationRecovery recovery) {
  return api::OperationFailure{std::move(code), std::move(kind), {}, {}, std::move(message), std::move(recovery)};
}

struct Reading {
  CompositeUploadSession session;
  State state;
  api::ReleaseWorkflowCurrent view;
};

Result<Reading> currentCompositeUpload(Module& module, Context& ctx, std::string_view owner,
                                       const CompositeUploadCommand& command,
                                       const api::WorkflowOperationID& operation_id) {
  Reading r;
  r.view = TRY(module.Current(ctx, owner, command.WorkflowID));
  auto state = module.repository().Load(ctx, owner, command.WorkflowID);
  if (!state) return Wrap(state.error(), "release workflow load composite session");
  r.state = std::move(*state);
  if (!r.state.Composite || r.state.Composite->Version != kCompositeUploadSessionVersion ||
      r.state.Composite->RequestFingerprint != command.SessionFingerprint ||
      r.state.Composite->ActiveOperationID != operation_id) {
    return InvalidTransition("composite upload session failed integrity validation");
  }
  r.session = *r.state.Composite;
  return r;
}

Error incompatibleGeneration() {
  return api::NewOperationError(
      failureOf(api::FailureIncompatibleGeneration, api::OperationKindPreparation,
                "The retained prepared release is incompatible. Prepare the input again before continuing.",
                api::RecoveryReprepare),
      ErrInvalidTransition);
}

Result<void> hydrateCompositePreparedRelease(Module& module, Context& ctx, std::string_view owner,
                                             const CompositeUploadSession& session,
                                             const api::ReleaseWorkflowCurrent& view,
                                             const api::MetadataRequirementSet& demand) {
  if (!view.Release) return Ok();
  if (view.Release->Release.Compatibility.ContractVersion != api::kPreparedReleaseContractVersion) return incompatibleGeneration();
  if (!session.Intent.Preparation) return InvalidTransition("composite preparation intent is unavailable");
  api::PrepareInput input = *session.Intent.Preparation;
  input.SourcePath = view.Release->Release.Source.SourcePath;
  input.MetadataRequirements = demand;
  input.Force = false;
  input.ExternalFreshness = {};
  input.RequirePrepared = true;
  input.Controls.BlurayDetails.reset();
  input.Controls.ForceRecheck.reset();
  input.Controls.CaptureHDRMetadata = false;
  input.Controls.ConfirmBDMVRescan = false;
  TRY(module.attachVerifiedInput(ctx, owner, view.Workflow.ID, input));
  auto prepared = module.preparer().Prepare(ctx, input);
  if (!prepared) return Wrap(prepared.error(), "release workflow hydrate composite prepared release");
  if (prepared->Release.Generation != view.Release->Release.Generation ||
      !(prepared->Release.Compatibility == view.Release->Release.Compatibility)) {
    return InvalidTransition("persisted prepared generation changed");
  }
  return Ok();
}

void reportCompositeStage(Module& module, Context& ctx, std::string_view owner, const api::WorkflowID& workflow_id,
                          const api::WorkflowOperationID& operation_id, const api::ReleaseWorkflowCurrent& view,
                          std::string_view stage, const api::StageStatus& status, int64_t percent) {
  if (operation_id.empty()) return;
  // Progress never stops the run.
  (void)module.mutateOperation(ctx, owner, workflow_id, operation_id, [&](api::WorkflowOperationStatus& s) {
    applyCompositeStageProgress(s, stage, status, percent, view);
  });
}

bool coveredByInClientDuplicate(const api::RequiredAction& action, const api::ReleaseWorkflowCurrent& view) {
  return view.Dupes && strictDuplicateForTracker(&*view.Dupes, action.TrackerID);
}

bool allUploadedAlready(const api::ReleaseWorkflow& w) {
  return w.Status == api::WorkflowStatusCompleted && !w.TrackerProjections && !w.SubmissionExclusions.empty();
}

}  // namespace

const std::vector<CompositeStage>& compositeUploadStages() { return kStages; }

std::string_view compositeUploadStageLabel(std::string_view stage) {
  for (const auto& row : kStages) {
    if (row.id == stage) return row.label;
  }
  return "Upload";
}

int compositeCompletedStageCount(const api::ReleaseWorkflowCurrent& v) {
  if (v.UploadResult || v.DryRun) return 11;
  if (v.Descriptions) return 9;
  if (v.Media && mediaRequirementsPrepared(v.Media)) return 8;
  if (v.HDRAnalysis && v.HDRAnalysis->Status == api::StageStatusCompleted) return 7;
  if (v.Media) return 6;
  if (v.Dupes && duplicateDecisionsComplete(v.Dupes)) return 5;
  if (v.Dupes) return 4;
  if (v.Preflight) return 3;
  if (v.Projections) return 2;
  if (v.Release) return 1;
  return 0;
}

std::pair<std::vector<api::WorkflowOperationItem>, int64_t> compositeUploadProgressItems(
    std::string_view stage, const api::StageStatus& status, int64_t percent, const api::ReleaseWorkflowCurrent& view) {
  const int done = compositeCompletedStageCount(view);
  std::vector<api::WorkflowOperationItem> items;
  int64_t sum = 0;
  for (size_t i = 0; i < kStages.size(); ++i) {
    api::WorkflowOperationItem item;
    item.ID = std::string(kStages[i].id);
    item.Phase = item.ID;
    item.Kind = "upload_stage";
    item.Label = std::string(kStages[i].label);
    item.Total = 100;
    if (static_cast<int>(i) < done) {
      item.Status = api::StageStatusCompleted;
      item.Completed = 100;
    } else if (kStages[i].id == stage) {
      item.Status = status;
      item.Completed = std::clamp<int64_t>(percent, 0, 100);
    } else {
      item.Status = api::StageStatusPending;
    }
    sum += item.Completed;
    items.push_back(std::move(item));
  }
  return {std::move(items), sum};
}

void applyCompositeStageProgress(api::WorkflowOperationStatus& s, std::string_view stage,
                                 const api::StageStatus& stage_status, int64_t percent,
                                 const api::ReleaseWorkflowCurrent& view) {
  auto [items, completed] = compositeUploadProgressItems(stage, stage_status, percent, view);
  s.Items = std::move(items);
  s.Phase = std::string(stage);
  s.Total = static_cast<int64_t>(kStages.size()) * 100;
  s.Completed = std::min(completed, s.Total);
  s.Progress = s.Completed * 100 / s.Total;
  s.Message = std::string(compositeUploadStageLabel(stage));
}

bool compositeUploadGoalReached(const CompositeUploadSession& session, api::WorkflowRevision start_revision,
                                const api::ReleaseWorkflowCurrent& view) {
  const api::WorkflowIntent& intent = session.Intent;
  if (allUploadedAlready(view.Workflow)) {
    bool all = true;
    for (const auto& id : intent.TrackerIDs) {
      bool excluded = false;
      for (const auto& e : view.Workflow.SubmissionExclusions) excluded = excluded || e.TrackerID == id;
      all = all && excluded;
    }
    if (all) return true;
  }
  if (view.Dupes && view.Dupes->SkipRemote != intent.SkipRemoteDuplicates) return false;
  if (session.Goal == api::WorkflowGoalDryRun) {
    return view.DryRun && view.DryRun->Revision > start_revision &&
           dryRunMatchesIntent(view.DryRun, intent.NoSeed, intent.UploadTrackerIDs);
  }
  if (session.Goal == api::WorkflowGoalUploaded) return view.UploadResult.has_value();
  if (workflowGoalRank(session.Goal) == 0) return false;
  api::ContinueReleaseWorkflowRequest request;
  request.Goal = session.Goal;
  request.Intent = intent;
  return continuationGoalReached(request, view);
}

bool compositeUploadAllTrackersRemoved(const CompositeUploadSession& session, const api::ReleaseWorkflowCurrent& view) {
  if (!view.Selection || view.Selection->TrackerIDs.empty() || session.RemoveTrackers.empty()) return false;
  for (const auto& id : view.Selection->TrackerIDs) {
    if (std::find(session.RemoveTrackers.begin(), session.RemoveTrackers.end(), id) == session.RemoveTrackers.end()) {
      return false;
    }
  }
  return true;
}

bool compositeAllTrackerLanesAuthBlocked(const api::ReleaseWorkflowCurrent& view) {
  if (!view.Projections || view.Projections->Projections.empty() || !view.Preflight) return false;
  for (const auto& p : view.Projections->Projections) {
    if (p.Readiness.str() == "ready" && p.DupeReady) return false;
    bool blocked = false;
    for (const auto& result : view.Preflight->Results) {
      if (result.TrackerID != p.TrackerID) continue;
      for (const auto& f : result.Failures) blocked = blocked || f.Failure.Code == api::FailureTrackerAuthRequired;
    }
    if (!blocked) return false;
  }
  return true;
}

api::OperationFailure compositeNoEligibleTrackersFailure(const api::OperationKind& kind,
                                                         const api::ReleaseWorkflowCurrent& view) {
  if (compositeAllTrackerLanesAuthBlocked(view)) {
    return failureOf(api::FailureNoEligibleTrackers, kind,
                     "No selected trackers are eligible because tracker authentication is not ready. Resolve "
                     "authentication, then restart the upload workflow.",
                     api::RecoveryAuthenticateTrackers);
  }
  return failureOf(api::FailureNoEligibleTrackers, kind, "No selected trackers are eligible for this upload attempt.",
                   api::RecoverySelectTrackers);
}

std::string compositeMissingGlobalInputMessage(const std::optional<api::InputReadinessSnapshot>& readiness) {
  std::vector<std::string> labels;
  if (readiness) {
    for (const auto& f : readiness->Fields) {
      const std::string& status = f.Status.str();
      if (!f.TrackerIDs.empty() || (status != "missing" && status != "invalid") ||
          api::NormalizeRuleDisposition(f.Disposition).str() == "advisory") {
        continue;
      }
      if (f.Key == "type") labels.emplace_back("Release type");
      if (f.Key == "source") labels.emplace_back("Release source");
    }
  }
  if (labels.empty()) return "Required release input is missing or invalid. Edit the input and retry.";
  return fmt::format("Required input is missing or invalid: {}. Edit the input and retry.", fmt::join(labels, ", "));
}

std::optional<api::WorkflowOperationResult> compositeUploadResult(const api::ReleaseWorkflowCurrent& v) {
  const api::WorkflowRevision revision = v.Workflow.Revision;
  if (allUploadedAlready(v.Workflow)) {
    return api::WorkflowOperationResult{api::OperationResultAlreadyUploaded, revision, v.Workflow.ID.str(), revision};
  }
  if (v.UploadResult) {
    return api::WorkflowOperationResult{api::OperationResultUploadResult, revision, v.UploadResult->ID.str(),
                                        v.UploadResult->Revision};
  }
  if (v.DryRun) {
    return api::WorkflowOperationResult{api::OperationResultDryRun, revision, v.DryRun->ID.str(), v.DryRun->Revision};
  }
  if (v.Dupes) {
    for (const auto& action : v.Continuation.RequiredActions) {
      const bool open = action.Status.empty() || action.Status.str() == "pending";
      if (open && !coveredByInClientDuplicate(action, v)) return std::nullopt;
    }
    return api::WorkflowOperationResult{api::OperationResultDupes, revision, v.Dupes->ID.str(), v.Dupes->Revision};
  }
  return std::nullopt;
}

bool compositeUploadTerminalDuplicateResult(const api::ReleaseWorkflowCurrent& v) {
  if (!v.Selection || v.Selection->TrackerIDs.empty() || !v.Dupes) return false;
  auto result = compositeUploadResult(v);
  if (!result || result->Kind != api::OperationResultDupes) return false;
  for (const auto& id : v.Selection->TrackerIDs) {
    bool accepted = false;
    for (const auto& r : v.Dupes->Results) accepted = accepted || (r.TrackerID == id && r.Decision.str() == "accepted");
    if (!accepted) return false;
  }
  return true;
}

api::StageStatus compositeUploadTerminalStatus(const api::ReleaseWorkflowCurrent& v) {
  for (const auto& action : v.Continuation.RequiredActions) {
    if (action.Status.str() == "pending" && !coveredByInClientDuplicate(action, v)) return api::StageStatusBlocked;
  }
  if (v.UploadResult) return api::StageStatusExecuted;
  if (v.DryRun) return api::StageStatusCompleted;
  if (compositeUploadTerminalDuplicateResult(v)) return api::StageStatusCompleted;
  api::ReleaseWorkflowCurrent without = v;
  without.Operation.reset();
  const auto continuation = projectWorkflowContinuationForState(nullptr, Time(), without);
  const std::string& d = continuation.Disposition.str();
  if (d == "partial") return api::StageStatusPartial;
  if (d == "canceled") return api::StageStatusCanceled;
  if (d == "needs_action") return api::StageStatusBlocked;
  if ((d == "none" || d == "succeeded") && allUploadedAlready(v.Workflow)) return api::StageStatusCompleted;
  return api::StageStatusFailed;
}

void checkpointCompositeStage(State& state, const api::WorkflowOperationID& operation_id, const Mutation& command,
                              api::WorkflowRevision committed) {
  if (!state.Composite || state.Composite->ActiveOperationID != operation_id) return;
  CompositeUploadSession& session = *state.Composite;
  session.Cursor = std::string(commandName(command));
  session.LastCommittedRevision = committed;
  const bool approval_current = session.ApprovedDryRun && state.Workflow.DryRun &&
                                session.ApprovedDryRun->ID == state.Workflow.DryRun->ID &&
                                session.ApprovedDryRun->Revision == state.Workflow.DryRun->Revision;
  if (!approval_current) {
    session.ApprovedDryRun.reset();
    session.ApprovedFingerprint = {};
    session.ApprovedTrackerIDs.clear();
  }
  if ((std::holds_alternative<ResetReleaseCommand>(command) || std::holds_alternative<PrepareReleaseCommand>(command)) &&
      session.Intent.Preparation) {
    session.Intent.Preparation->Controls.ConfirmBDMVRescan = false;
  }
  if (std::holds_alternative<AttachMediaArtifactsCommand>(command)) session.ManualMedia.Attached = true;
}

Result<void> saveCompositeMetadata(Module& module, Context& ctx, std::string_view owner, State& state) {
  if (!state.Composite) return InvalidTransition("composite upload session is unavailable");
  const api::WorkflowRevision expected = state.Workflow.Revision;
  state.Workflow.Revision = expected + 1;
  state.Workflow.UpdatedAt = module.Now();
  for (auto& action : state.Workflow.RequiredActions) action.WorkflowRevision = expected + 1;
  state.Composite->LastCommittedRevision = expected + 1;
  if (auto valid = state.Workflow.Validate(); !valid) return Wrap(valid.error(), "validate composite metadata checkpoint");
  if (auto saved = module.repository().Save(ctx, owner, expected, state); !saved) {
    return Wrap(saved.error(), "save composite metadata checkpoint");
  }
  return Ok();
}

Result<void> checkpointCompositeTerminalSession(Module& module, Context& caller_ctx, std::string_view owner,
                                                const api::WorkflowID& workflow_id,
                                                const api::WorkflowOperationID& operation_id, std::string_view reason,
                                                const std::optional<api::OperationFailure>& failure) {
  const std::string trimmed_owner(TrimSpace(owner));
  std::lock_guard lock(module.coordinator().CommandLock(internal::WorkflowLockKey(trimmed_owner, workflow_id)));
  Context ctx = caller_ctx.WithoutCancel();
  auto state = module.repository().Load(ctx, trimmed_owner, workflow_id);
  if (!state) return Wrap(state.error(), "release workflow finish composite session");
  if (!state->Composite || state->Composite->ActiveOperationID != operation_id) return Ok();
  state->Composite->ActiveOperationID = {};
  state->Composite->LastOperationID = operation_id;
  state->Composite->TerminalReason = std::string(TrimSpace(reason));
  if (failure) {
    state->Workflow.Status = api::WorkflowStatusFailed;
    state->Workflow.RequiredActions.clear();
    state->Workflow.Failures = {api::WorkflowFailure{*failure, {}, {}}};
  }
  if (auto saved = saveCompositeMetadata(module, ctx, trimmed_owner, *state); !saved) {
    return Wrap(saved.error(), "release workflow save composite terminal checkpoint");
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> runCompositeUpload(Module& module, Context& ctx, std::string_view owner,
                                                       const CompositeUploadCommand& command) {
  const api::WorkflowOperationID operation_id = ExecutingOperationFromContext(ctx).value_or(api::WorkflowOperationID{});
  const api::WorkflowID& workflow_id = command.WorkflowID;
  const api::WorkflowRevision start_revision = command.ExpectedRevision;
  const api::OperationKind kind = runKind(command.Goal);
  Reading start = TRY(currentCompositeUpload(module, ctx, owner, command, operation_id));
  TRY(hydrateCompositePreparedRelease(module, ctx, owner, start.session, start.view, start.state.PreparationDemand));
  const bool had_release = start.view.Release.has_value();

  auto terminal = [&](std::string_view reason,
                      const std::optional<api::OperationFailure>& failure) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(checkpointCompositeTerminalSession(module, ctx, owner, workflow_id, operation_id, reason, failure));
    return module.Current(ctx, owner, workflow_id);
  };
  auto stopWith = [&](std::string_view reason, api::OperationFailure failure, bool record,
                      const Error& cause) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(checkpointCompositeTerminalSession(module, ctx, owner, workflow_id, operation_id, reason,
                                           record ? std::optional(failure) : std::nullopt));
    return api::NewOperationError(std::move(failure), cause);
  };

  for (int pass = 0; pass < kPassLimit; ++pass) {
    if (auto err = ctx.Err()) return Wrap(*err, "release workflow composite upload");
    Reading r = TRY(currentCompositeUpload(module, ctx, owner, command, operation_id));
    const api::ReleaseWorkflowCurrent& view = r.view;
    const api::WorkflowRevision revision = view.Workflow.Revision;

    api::ContinueReleaseWorkflowRequest request;
    request.Authority = api::WorkflowAuthority{view.Workflow.ID, revision};
    request.IdempotencyKey = compositeUploadOperationKey(r.session.RequestFingerprint.str(), revision);
    request.Goal = r.session.Goal;
    request.Intent = r.session.Intent;
    if (had_release && request.Intent.Preparation && !request.Intent.Preparation->Force) {
      request.Intent.Preparation.reset();
    }
    request.Intent.TrackerIDs = workflowTrackerScope(r.state, request.Intent.TrackerIDs);
    const api::WorkflowIntent& intent = request.Intent;

    if (!compositeUploadAllTrackersRemoved(r.session, view)) {
      if (auto refresh = TRY(planCatalogRefresh(module, ctx, module.Now(), request, view))) {
        auto executed = module.execute(ctx, owner, refresh->mutation());
        if (!executed) return Wrap(executed.error(), "release workflow composite refresh projection catalog");
        continue;
      }
    }
    if (compositeUploadGoalReached(r.session, start_revision, view)) return terminal("goal_reached", std::nullopt);
    if (command.Goal == api::WorkflowGoalUploaded && view.DryRun &&
        (!view.Dupes || view.Dupes->SkipRemote == intent.SkipRemoteDuplicates) &&
        view.DryRun->Revision > start_revision && view.DryRun->Status == api::StageStatusFailed &&
        dryRunMatchesIntent(view.DryRun, intent.NoSeed, intent.UploadTrackerIDs)) {
      return stopWith("dry_run_failed",
                      failureOf(api::FailureMissingPreparedTrackerOperation, api::OperationKindUploadExecute,
                                "The dry run did not prepare any tracker for upload. Review its failures and retry.",
                                api::RecoveryReviewAgain),
                      false, ErrInvalidTransition);
    }
    if (compositeUploadAllTrackersRemoved(r.session, view)) {
      return stopWith("no_trackers_remaining",
                      failureOf(api::FailureNoEligibleTrackers, kind,
                                "No trackers remain after unavailable trackers were skipped.", api::RecoverySelectTrackers),
                      false, kNoRemainingTrackers);
    }
    // A blocked media set that today's trackers no longer hold back is released first.
    bool plannable = false;
    if (TRY(recoverPersistedMediaForContinuation(module, ctx, owner, module.Now(), request, view, &plannable))) {
      continue;
    }
    if (!plannable && compositeUploadPendingAction(r.session, view)) return terminal("feedback_required", std::nullopt);
    if (TRY(applyCompositeAutomaticPolicy(module, ctx, owner, r.session, operation_id, view))) continue;
    // The images the request brought along join the captured set once it exists.
    if (!plannable && view.Media && !r.session.ManualMedia.Attachments.empty() && !r.session.ManualMedia.Attached) {
      reportCompositeStage(module, ctx, owner, workflow_id, operation_id, view, "capture-media",
                           api::StageStatusRunning, 0);
      AttachMediaArtifactsCommand attach;
      attach.WorkflowID = workflow_id;
      attach.ExpectedRevision = revision;
      attach.Media = view.Workflow.Media;
      attach.Attachments = r.session.ManualMedia.Attachments;
      attach.IdempotencyKey = compositeUploadOperationKey(r.session.RequestFingerprint.str() + ":attach-media", revision);
      auto attached = module.execute(ctx, owner, attach);
      if (!attached) return Wrap(attached.error(), "release workflow composite attach media");
      continue;
    }

    const Time now = module.Now();
    PlannedCommand planned = planContinuationCommandWithReadiness(now, true, start_revision + 1, request, view);
    if (r.session.ComparisonSelection && view.Release && planned.label == "hdr-selection-required") {
      SelectHDRComparisonCommand select;
      select.ForComposite = true;
      select.WorkflowID = workflow_id;
      select.ExpectedRevision = revision;
      select.Release = {view.Release->Release.Source.SourcePath, view.Release->Release.Generation};
      select.SourcePath = r.session.ComparisonSelection->Path;
      select.IdempotencyKey = compositeUploadOperationKey(r.session.RequestFingerprint.str() + ":comparison", revision);
      auto selected = module.execute(ctx, owner, select);
      if (!selected) return Wrap(selected.error(), "select composite HDR comparison");
      continue;
    }
    if (planned.command) {
      reportCompositeStage(module, ctx, owner, workflow_id, operation_id, view, planned.label,
                           api::StageStatusRunning, 0);
      auto executed = module.execute(ctx, owner, planned.command->mutation());
      if (!executed) return Wrapf(executed.error(), "release workflow composite {}", planned.label);
      auto after = TRY(module.Current(ctx, owner, workflow_id));
      reportCompositeStage(module, ctx, owner, workflow_id, operation_id, after, planned.label,
                           api::StageStatusCompleted, 100);
      continue;
    }
    const std::string& reason = planned.label;
    if (reason == "hdr-selection-required" || reason == "hdr-analysis-failed") {
      TRY(checkpointCompositeTerminalSession(module, ctx, owner, workflow_id, operation_id, "hdr_requirement_unmet",
                                             std::nullopt));
      return requestedHDRFailure(reason, intent.HDRAnalysis, view);
    }
    if (reason == "no-eligible-trackers") {
      return stopWith("no_eligible_trackers", compositeNoEligibleTrackersFailure(kind, view), true, kNoEligibleLanes);
    }
    if (reason == "input-not-ready") {
      return stopWith("input-not-ready",
                      failureOf(api::FailureInvalidInput, kind, compositeMissingGlobalInputMessage(view.InputReadiness),
                                api::RecoveryEditInput),
                      true, ErrInvalidTransition);
    }
    if (reason.empty() && compositeUploadTerminalDuplicateResult(view)) return terminal("terminal_duplicate", std::nullopt);
    const std::string stop = reason.empty() ? "no_viable_transition" : reason;
    return stopWith(stop,
                    failureOf(api::FailureMissingPrerequisite, kind,
                              fmt::format("Upload stopped before completion at {}. Review the workflow state and retry.",
                                          stop),
                              api::RecoveryReviewAgain),
                    true, ErrInvalidTransition);
  }
  return stopWith("transition_limit",
                  failureOf(api::FailureInternal, kind, "The upload exceeded its defensive transition limit.",
                            api::RecoveryRetry),
                  false, kTransitionLimit);
}

}  // namespace strev::releaseworkflow
