// Continue: one interactive transition towards the request's goal. It records the accepted
// intent and then performs at most one of: creating the workflow, a fact change, an answer, a
// tracker approval, or the planner's next command (run at once when it is the duplicate
// decision, else started as a durable operation). It never waits for an operation.
#include <fmt/format.h>

#include <algorithm>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "json/codec.h"
#include "releaseworkflow/catalog_refresh.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/input_readiness.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_events.h"
#include "releaseworkflow/persisted_media_recovery.h"
#include "releaseworkflow/planner.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/projection_actions.h"
#include "releaseworkflow/request_context.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

const Error kContinueLiveTestSentinel =
    Error::Sentinel("live testing prohibits tracker submission and torrent-client writes");
const api::ExternalFreshness kContinueFreshnessRefresh("refresh");


bool continuationUnattendedSkipsTrackerAction(const api::InteractionMode& mode, const api::RequiredAction& action) {
  if (mode != api::InteractionUnattended || action.TrackerID.empty()) return false;
  for (const auto* k : {&api::RequiredActionAuthorizeRules, &api::RequiredActionProvideTwoFactor,
                        &api::RequiredActionAnswerQuestionnaire, &api::RequiredActionAuthenticateTracker,
                        &api::RequiredActionProvideTrackerInput, &api::RequiredActionResolveTrackerPreparation}) {
    if (action.Kind == *k) return true;
  }
  return false;
}

bool continuationIntentResolvesAction(const api::WorkflowIntent& intent, const api::ReleaseWorkflowCurrent& view,
                                      const api::RequiredAction& action) {
  if (action.Kind == api::RequiredActionReviewDuplicates) {
    auto it = intent.DuplicateDecisions.find(action.TrackerID);
    return it != intent.DuplicateDecisions.end() && !it->second.empty() && it->second.str() != "pending";
  }
  if (action.Kind == api::RequiredActionAnswerQuestionnaire) {
    auto it = intent.ProjectionInstructions.find(action.TrackerID);
    return it != intent.ProjectionInstructions.end() && it->second.Questionnaire && !it->second.Questionnaire->empty();
  }
  if (action.Kind == api::RequiredActionProvideTrackerInput) {
    if (auto it = intent.TrackerInputAnswers.find(action.TrackerID);
        it != intent.TrackerInputAnswers.end() && !it->second.empty()) {
      return true;
    }
    if (action.TrackerID.empty() && intent.Media && view.Media) {
      for (const auto& a : view.Media->RequiredActions) {
        if (a.ID == action.ID) return true;
      }
    }
    return intent.ProjectionInstructions.contains(action.TrackerID);
  }
  return false;
}

// The intent decides a tracker's duplicates otherwise than the assessment records, so the
// review is settled by the planner's next duplicate decision rather than by the user.
bool continuationHasDupeDecisionUpdate(const api::WorkflowIntent& intent, const api::ReleaseWorkflowCurrent& view) {
  if (intent.SkipRemoteDuplicates || !view.Dupes) return false;
  for (const auto& r : view.Dupes->Results) {
    auto it = intent.DuplicateDecisions.find(r.TrackerID);
    if (it == intent.DuplicateDecisions.end()) continue;
    const std::string& d = it->second.str();
    if ((d == "accepted" || d == "ignored") && it->second != r.Decision) return true;
  }
  return false;
}

// A correction patch this very request already applied (its receipt matches) is dropped from
// the request, and the preparation is aligned with the facts it produced.
Result<void> consumeAcceptedCorrectionPatch(api::ContinueReleaseWorkflowRequest& request,
                                            const api::ReleaseWorkflowCurrent& view, const State& state) {
  api::WorkflowIntent& intent = request.Intent;
  if (!intent.CorrectionPatch) return Ok();
  ReplaceFactInstructionsCommand replay;
  replay.WorkflowID = view.Workflow.ID;
  replay.CorrectionPatch = intent.CorrectionPatch;
  replay.SourcePath = intent.Preparation ? intent.Preparation->SourcePath : std::string();
  replay.IdempotencyKey = continuationIdempotencyKey(request.IdempotencyKey, "correction-patch", 0);
  std::string key(ReplaceFactInstructionsCommand::kName);
  key.push_back('\0');
  key += TrimSpace(replay.IdempotencyKey);
  auto receipt = state.Receipts.find(key);
  if (receipt == state.Receipts.end()) return Ok();
  if (receipt->second.Result.Workflow.Revision == 0) return ErrIdempotencyConflict;
  replay.ExpectedRevision = receipt->second.Result.Workflow.Revision - 1;
  auto accepted = TRY(acceptedCommandFingerprint(replay));
  if (accepted != receipt->second.Fingerprint) return ErrIdempotencyConflict;
  intent.CorrectionPatch.reset();
  if (!intent.Preparation) intent.Preparation = state.PreparationInput;
  if (view.FactInstructions && intent.Preparation && !continuationPreparationSatisfied(view.Release, intent.Preparation)) {
    const api::ReleaseFactInstructions& facts = view.FactInstructions->Instructions;
    auto [completed, satisfied] = unchangedCorrectionPreparation(view.Release, *intent.Preparation, facts);
    if (satisfied) {
      intent.Preparation = std::move(completed);
    } else {
      intent.Preparation->Instructions = facts;
    }
  }
  return Ok();
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> Module::Continue(Context& caller_ctx, std::string_view owner_id,
                                                     const api::ContinueReleaseWorkflowRequest& original) {
  api::ContinueReleaseWorkflowRequest request = original;
  if (live_test_) {
    if (request.Goal == api::WorkflowGoalUploaded) {
      logger().Log(api::LogLevel::kWarn, "workflow: operation=upload_execute state=blocked reason=live_test");
      (void)live_test_->RejectRequest(api::LiveTestEffect::kTrackerSubmission);
      return Wrap(api::NewOperationError(
                      api::OperationFailure{api::FailureLiveTestMutationDisabled,
                                            api::OperationKindUploadExecute,
                                            {},
                                            {},
                                            "Live testing prohibits tracker submission and torrent-client writes. Use "
                                            "dry-run preparation.",
                                            api::RecoveryNone},
                      kContinueLiveTestSentinel),
                  "live-test workflow goal");
    }
    request.Intent.NoSeed = true;
  }
  if (auto valid = request.Validate(); !valid) return Wrap(valid.error(), "release workflow continue");
  Context ctx = caller_ctx;
  if (request.Intent.Descriptions) ctx = TRY(withRunLogLevel(caller_ctx, request.Intent.Descriptions->Options.RunLogLevel));
  api::WorkflowIntent& intent = request.Intent;
  if (!request.Authority) {
    for (const auto& [tracker, entry] : intent.ProjectionInstructions) {
      if (!entry.ConfirmedNameFingerprint.empty()) {
        return InvalidTransition("confirmed tracker name authority is server-owned");
      }
    }
  }
  intent.TrackerInputAnswers = TRY(normalizeTrackerInputAnswers(intent.TrackerInputAnswers));

  auto acceptIntent = [&](const api::WorkflowID& workflow_id) -> Result<void> {
    auto fingerprint = api::CanonicalWorkflowFingerprint(request);
    if (!fingerprint) return Wrap(fingerprint.error(), "release workflow continue fingerprint accepted intent");
    auto payload = json::Marshal(request);
    if (!payload) return Wrap(payload.error(), "release workflow continue encode accepted intent");
    api::ReleaseWorkflowIntentRecord record;
    record.OwnerID = std::string(TrimSpace(owner_id));
    record.WorkflowID = workflow_id;
    record.IdempotencyKey = continuationIdempotencyKey(request.IdempotencyKey, "intent",
                                                       request.Authority ? request.Authority->ExpectedRevision : 0);
    record.RequestFingerprint = *fingerprint;
    record.Goal = request.Goal;
    record.IntentPayload = *payload;
    record.AcceptedAt = Now();
    if (auto accepted = durability().AcceptIntent(ctx, record); !accepted) {
      return Wrap(accepted.error(), "release workflow continue persist accepted intent");
    }
    return Ok();
  };
  auto key = [&](std::string_view label, api::WorkflowRevision revision) {
    return continuationIdempotencyKey(request.IdempotencyKey, label, revision);
  };
  auto started = [&](const Command& command, std::string_view wrap,
                     bool preparation_id) -> Result<api::ReleaseWorkflowCurrent> {
    auto status = Start(ctx, owner_id, command);
    if (!status) return Wrap(status.error(), wrap);
    auto current = TRY(Current(ctx, owner_id, status->WorkflowID));
    if (preparation_id) current.PreparationOperationID = status->ID;
    return current;
  };

  if (!request.Authority && activeInputs()) {
    // The installation's one active input decides the workflow: opening the preparation's
    // source binds it to a retained, refreshed or fresh workflow under this owner's lease.
    if (!intent.Preparation) return api::ErrPreparationSourcePathRequired;
    const api::ActiveInputRecord record = TRY(ActiveInput(ctx, owner_id));
    OpenInputRequest open;
    open.ExpectedRevision = record.Revision;
    open.Input = TRY(PreparationForInputOpen(ctx, record, *intent.Preparation));
    open.CorrectionPatch = intent.CorrectionPatch;
    open.IdempotencyKey = request.IdempotencyKey;
    open.TrackerDecisionMode = trackerDecisionModeFromContext(ctx, TrackerDecisionPostDupeGate);
    const api::ActiveInputRecord opened = TRY(OpenInput(ctx, owner_id, open));
    ctx = TRY(activeMutationContext(ctx, owner_id, opened.WorkflowID));
    TRY(acceptIntent(opened.WorkflowID));
    return Current(ctx, owner_id, opened.WorkflowID);
  }
  if (!request.Authority) {
    CreateWorkflowCommand create;
    create.SourcePath = intent.Preparation ? intent.Preparation->SourcePath : std::string();
    create.Instructions = intent.FactInstructions ? *intent.FactInstructions : intent.Preparation->Instructions;
    create.IdempotencyKey = key("create", 0);
    create.TrackerDecisionMode = trackerDecisionModeFromContext(ctx, TrackerDecisionPostDupeGate);
    auto created = execute(ctx, owner_id, create);
    if (!created) return created.error();
    TRY(acceptIntent(created->Workflow.ID));
    return Current(ctx, owner_id, created->Workflow.ID);
  }

  const api::WorkflowID workflow_id = request.Authority->WorkflowID;
  // Every later read and command runs under the active input's authority (unchanged without
  // an active-input repository), so a workflow that is no longer this owner's open input is
  // refused before anything is recorded for it.
  ctx = TRY(activeMutationContext(ctx, owner_id, workflow_id));
  auto view = TRY(Current(ctx, owner_id, workflow_id));
  if (view.Workflow.Revision != request.Authority->ExpectedRevision) return ErrRevisionConflict;
  auto loaded = repository().Load(ctx, owner_id, workflow_id);
  if (!loaded) return Wrap(loaded.error(), "release workflow continue load tracker decision policy");
  const State& state = *loaded;
  // Until the input is prepared, a continuation keeps the freshness the input was opened with
  // unless it asks for a refresh itself.
  if (activeInputs() && !view.Release && state.PreparationInput && intent.Preparation &&
      intent.Preparation->ExternalFreshness != kContinueFreshnessRefresh) {
    intent.Preparation->ExternalFreshness = state.PreparationInput->ExternalFreshness;
  }
  TRY(validateConfirmedNameProjectionInstructions(state, intent.ProjectionInstructions));
  TRY(consumeAcceptedCorrectionPatch(request, view, state));
  if (!intent.TrackerInputAnswers.empty() && !trackerInputAnswersChanged(state.TrackerInputAnswers, intent.TrackerInputAnswers)) {
    intent.TrackerInputAnswers.clear();
  }
  const TrackerDecisionMode mode = NormalizeTrackerDecisionMode(state.TrackerDecisionMode);
  TRY(acceptIntent(workflow_id));
  intent.TrackerIDs = workflowTrackerScope(state, intent.TrackerIDs);
  if (request.Approval) return InvalidTransition("final upload approval is no longer accepted");
  if (view.Operation && !isTerminalProgressStatus(view.Operation->Status)) return view;
  if (view.Workflow.Status == api::WorkflowStatusCanceled) return view;

  if (request.Goal == api::WorkflowGoalTrackersProjected) {
    return continueTrackerProjection(*this, ctx, owner_id, request, view);
  }
  const Time now = Now();
  const api::WorkflowRevision revision = view.Workflow.Revision;
  if (intent.Preparation && intent.Preparation->Force && view.Release &&
      (!continuationPreparationSatisfied(view.Release, intent.Preparation) ||
       view.Release->Release.Compatibility.ContractVersion != api::kPreparedReleaseContractVersion)) {
    ResetReleaseCommand reset;
    reset.WorkflowID = workflow_id;
    reset.ExpectedRevision = revision;
    reset.Input = *intent.Preparation;
    reset.IdempotencyKey = key("reprepare", revision);
    return started(reset, "release workflow continue reprepare", true);
  }
  if (view.Release && view.Release->Release.Compatibility.ContractVersion != api::kPreparedReleaseContractVersion) {
    return api::NewOperationError(
        api::OperationFailure{api::FailureIncompatibleGeneration, api::OperationKindPreparation, {}, {},
                              "The retained prepared release is incompatible. Prepare the input again before continuing.",
                              api::RecoveryReprepare},
        ErrInvalidTransition);
  }

  // Fact changes.
  if (view.FactInstructions && !intent.CorrectionPatch) {
    std::optional<api::ReleaseFactInstructions> desired = intent.FactInstructions;
    if (!desired && intent.Preparation) desired = intent.Preparation->Instructions;
    bool unchanged = !desired;
    if (!unchanged && intent.Preparation && continuationPreparationSatisfied(view.Release, intent.Preparation)) {
      auto prepared = api::CanonicalWorkflowFingerprint(intent.Preparation->Instructions);
      if (!prepared) return Wrap(prepared.error(), "release workflow fingerprint preparation facts");
      auto wanted = api::CanonicalWorkflowFingerprint(*desired);
      if (!wanted) return Wrap(wanted.error(), "release workflow fingerprint desired facts");
      unchanged = *prepared == *wanted;
    }
    if (!unchanged) {
      auto wanted = api::CanonicalWorkflowFingerprint(*desired);
      if (!wanted) return Wrap(wanted.error(), "release workflow continue fingerprint facts");
      auto current = api::CanonicalWorkflowFingerprint(view.FactInstructions->Instructions);
      if (!current) return Wrap(current.error(), "release workflow fingerprint current facts");
      if (*wanted != *current) {
        ReplaceFactInstructionsCommand replace;
        replace.WorkflowID = workflow_id;
        replace.ExpectedRevision = revision;
        replace.Instructions = *desired;
        replace.IdempotencyKey = key("replace-facts", revision);
        auto replaced = execute(ctx, owner_id, replace);
        if (!replaced) return replaced.error();
        return Current(ctx, owner_id, workflow_id);
      }
    }
  } else if (intent.CorrectionPatch) {
    ReplaceFactInstructionsCommand replace;
    replace.WorkflowID = workflow_id;
    replace.ExpectedRevision = revision;
    if (view.FactInstructions) replace.Instructions = view.FactInstructions->Instructions;
    replace.CorrectionPatch = intent.CorrectionPatch;
    replace.SourcePath = intent.Preparation ? intent.Preparation->SourcePath : std::string();
    replace.IdempotencyKey = key("correction-patch", 0);
    auto replaced = execute(ctx, owner_id, replace);
    if (!replaced) return replaced.error();
    return Current(ctx, owner_id, workflow_id);
  }

  auto resolve_answer = [&](const api::RequiredActionAnswer& answer, const api::RequiredActionID& id,
                            bool durable) -> Result<api::ReleaseWorkflowCurrent> {
    ResolveActionCommand resolve;
    resolve.WorkflowID = workflow_id;
    resolve.ExpectedRevision = revision;
    resolve.Answer = answer;
    resolve.IdempotencyKey = key("answer-" + id.str(), revision);
    if (durable) return started(ResolveTrackerPreparationCommand{resolve}, "release workflow continue answer", false);
    auto resolved = execute(ctx, owner_id, resolve);
    if (!resolved) return resolved.error();
    return Current(ctx, owner_id, workflow_id);
  };

  // Answers that apply whatever else is pending: a tracker's release-name confirmation, and a
  // change to rules the user already authorised.
  for (const auto& answer : request.Answers) {
    if (releaseNameConfirmationAction(view.Projections, answer.ActionID)) {
      return resolve_answer(answer, answer.ActionID, false);
    }
    if (auto found = projectionRuleAuthorizationAction(view.Projections, answer.ActionID);
        found && found->Action.Status.str() == "resolved") {
      return resolve_answer(answer, answer.ActionID, false);
    }
  }

  // Answers to pending actions.
  const api::InteractionMode interaction = continuationInteractionMode(intent);
  for (const auto& action : view.Workflow.RequiredActions) {
    if (action.Status.str() != "pending") continue;
    if (action.Kind == api::RequiredActionReviewDuplicates && view.Dupes &&
        view.Dupes->SkipRemote != intent.SkipRemoteDuplicates) {
      continue;
    }
    if (continuationUnattendedSkipsTrackerAction(interaction, action)) continue;
    if (action.Kind == api::RequiredActionReprepare && intent.Preparation) continue;
    if (continuationIntentResolvesAction(intent, view, action)) continue;
    auto answer = std::find_if(request.Answers.begin(), request.Answers.end(),
                               [&](const auto& a) { return a.ActionID == action.ID; });
    if (answer != request.Answers.end()) {
      return resolve_answer(*answer, action.ID, action.Kind == api::RequiredActionResolveTrackerPreparation);
    }
    if (request.Goal == api::WorkflowGoalDuplicatesDecided && action.Kind == api::RequiredActionProvideTrackerInput &&
        view.Projections) {
      bool ready = false;
      for (const auto& p : view.Projections->Projections) {
        ready = ready || (p.TrackerID == action.TrackerID && projectionReadyForChecks(p, view.Projections->ExecutionMode));
      }
      if (ready) continue;
    }
    if (action.Kind == api::RequiredActionReviewDuplicates &&
        (continuationHasDupeDecisionUpdate(intent, view) || !trackerIntentMatches(intent, view))) {
      continue;
    }
    if (action.Kind == api::RequiredActionAnswerQuestionnaire && TRY(projectionCatalogStale(*this, ctx, view))) continue;
    if (continuationActionBlocksAllLanesForMode(mode, view, action)) return view;
  }

  // Corrections changed since the release was prepared.
  if (view.Release && view.FactInstructions) {
    auto current = preparer().CorrectionsCurrent(ctx, view.Release->Release.Source.SourcePath,
                                                 view.FactInstructions->CorrectionRevision);
    if (!current) return Wrap(current.error(), "release workflow check current corrections");
    if (!*current) {
      std::optional<api::PrepareInput> input = intent.Preparation ? intent.Preparation : state.PreparationInput;
      if (!input) return InvalidTransition("preparation input unavailable for changed corrections");
      PrepareReleaseCommand prepare;
      prepare.WorkflowID = workflow_id;
      prepare.ExpectedRevision = revision;
      prepare.Input = *input;
      if (!intent.TrackerIDs.empty()) prepare.TrackerIDs = intent.TrackerIDs;
      prepare.IdempotencyKey = key("refresh-corrections", revision);
      return started(prepare, "release workflow refresh changed corrections", true);
    }
  }

  if (auto refresh = TRY(planSelectionDemandRefresh(*this, ctx, state, request, view))) {
    return started(*refresh, fmt::format("release workflow continue {}", kSelectionDemandRefreshLabel), true);
  }

  auto hydrate = [&](const std::optional<api::PrepareInput>& input) -> Result<void> {
    if (!input) return Ok();
    return hydrateContinuationPreparedRelease(*this, ctx, owner_id, view, *input, state.PreparationDemand);
  };
  if (auto refresh = TRY(planCatalogRefresh(*this, ctx, now, request, view))) {
    if (view.Release && continuationPreparationSatisfied(view.Release, intent.Preparation)) {
      TRY(hydrate(intent.Preparation ? intent.Preparation : state.PreparationInput));
    }
    return started(*refresh, "release workflow refresh projection catalog", false);
  }

  const bool dupes_allow = !view.Dupes || view.Dupes->SkipRemote == intent.SkipRemoteDuplicates;
  if (request.TrackerApproval && dupes_allow) {
    ApproveTrackersCommand approve;
    approve.WorkflowID = workflow_id;
    approve.ExpectedRevision = revision;
    approve.Approval = *request.TrackerApproval;
    approve.IdempotencyKey = key("approve-trackers", revision);
    auto approved = execute(ctx, owner_id, approve);
    if (!approved) return approved.error();
    return Current(ctx, owner_id, workflow_id);
  }
  if (dupes_allow) {
    for (const auto& action : view.Continuation.RequiredActions) {
      if (action.Kind == api::RequiredActionApproveTrackers && action.Status.str() == "pending") return view;
    }
  }
  if (continuationGoalReached(request, view)) return view;
  if (auto recovered = TRY(recoverPersistedMediaForContinuation(*this, ctx, owner_id, now, request, view))) {
    return std::move(*recovered);
  }

  PlannedCommand planned = planContinuationCommandWithReadiness(now, true, 0, request, view);
  if (!planned.command) {
    if (planned.label == "hdr-selection-required" || planned.label == "hdr-analysis-failed") {
      return requestedHDRFailure(planned.label, intent.HDRAnalysis, view);
    }
    return view;
  }
  if (view.Release && intent.Preparation && continuationPreparationSatisfied(view.Release, intent.Preparation)) {
    TRY(hydrate(intent.Preparation));
  }
  if (planned.command->As<DecideDuplicatesCommand>()) {
    auto decided = execute(ctx, owner_id, planned.command->mutation());
    if (!decided) return decided.error();
    return Current(ctx, owner_id, workflow_id);
  }
  return started(*planned.command, fmt::format("release workflow continue {}", planned.label),
                 planned.command->operationKind() == api::OperationKindPreparation);
}

}  // namespace strev::releaseworkflow
