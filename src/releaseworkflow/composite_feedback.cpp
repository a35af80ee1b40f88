// Answers to a paused composite upload: checked against the pending action they name,
// applied once as "apply_composite_upload_feedback" and resumed as the session's next run
// under "<feedback key>:composite:<n>". A resent answer replays the first one's run.
#include <fmt/format.h>

#include <algorithm>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/duplicate_questionnaire.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/fingerprint_record.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/projection_actions.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

Error deprecatedAuthFeedbackError() {
  constexpr std::string_view kMessage =
      "Tracker authentication must be resolved outside the upload workflow. Start a fresh attempt.";
  return api::NewOperationError(api::OperationFailure{api::FailureTrackerAuthRequired,
                                                      api::OperationKindUploadExecute,
                                                      {},
                                                      {},
                                                      std::string(kMessage),
                                                      api::RecoveryAuthenticateTrackers},
                                InvalidTransition(kMessage));
}

// The action kind each feedback kind answers.
std::string_view answeredKind(const api::ReleaseWorkflowUploadFeedbackKind& kind) {
  static const std::pair<std::string_view, std::string_view> kTable[] = {
      {"playlistSelection", "select_playlist"},
      {"metadataSelection", "select_metadata"},
      {"rescanConfirmation", "confirm_rescan"},
      {"trackerAuthentication", "authenticate_tracker"},
      {"twoFactor", "provide_two_factor"},
      {"trackerInput", "provide_tracker_input"},
      {"questionnaire", "answer_questionnaire"},
      {"ruleAuthorization", "authorize_rules"},
      {"trackerPreparation", "resolve_tracker_preparation"},
      {"duplicateReview", "review_duplicates"},
      {"trackerApproval", "approve_trackers"},
      {"uploadApproval", "approve_upload"},
      {"reprepare", "reprepare"},
      {"reconciliation", "reconcile_submission"},
  };
  for (const auto& [feedback, action] : kTable) {
    if (kind.str() == feedback) return action;
  }
  return {};
}

std::string feedbackReceiptKey(std::string_view idempotency_key, const api::WorkflowFingerprint& accepted) {
  std::string key(ApplyCompositeUploadFeedbackCommand::kName);
  key.push_back('\0');
  std::string_view trimmed = TrimSpace(idempotency_key);
  key += trimmed.empty() ? accepted.str() : std::string(trimmed);
  return key;
}

Result<api::ReleaseWorkflowCurrent> resolveThroughStage(StageCall& call, const ApplyCompositeUploadFeedbackCommand& command,
                                                        const api::RequiredAction& action,
                                                        std::vector<std::string> values, std::optional<bool> confirmed,
                                                        std::optional<std::string> text = std::nullopt) {
  ResolveActionCommand resolve;
  resolve.WorkflowID = command.WorkflowID;
  resolve.ExpectedRevision = command.ExpectedRevision;
  resolve.Answer.ActionID = action.ID;
  resolve.Answer.WorkflowRevision = command.ExpectedRevision;
  resolve.Answer.SelectedValues = std::move(values);
  resolve.Answer.Confirmed = confirmed;
  resolve.Answer.TextValue = std::move(text);
  resolve.IdempotencyKey = command.IdempotencyKey;
  return call.module.stages().resolveAction(call, resolve);
}

Result<void> projectAgain(StageCall& call, const ApplyCompositeUploadFeedbackCommand& command,
                          const api::RequiredAction& action) {
  State& state = call.state;
  const auto& w = state.Workflow;
  if (!w.Selection || !w.TrackerProjections) return InvalidTransition("tracker feedback projection authority is unavailable");
  state.PendingDuplicateReuse.reset();
  if (action.Kind == api::RequiredActionReviewDuplicates && command.Response.Kind.str() == "questionnaire" && w.Dupes) {
    PendingDuplicateReuse reuse;
    reuse.Assessment = *w.Dupes;
    reuse.QuestionnaireOnly = true;
    state.PendingDuplicateReuse = reuse;
  }
  CompositeUploadSession& session = *state.Composite;
  session.Intent.StaffTokenConfirmations.clear();
  session.Intent.DuplicateDecisions.clear();
  for (const auto& id : session.DuplicateAllowUpload) session.Intent.DuplicateDecisions[id] = api::DupeDecision("ignored");
  ProjectTrackersCommand project;
  project.WorkflowID = command.WorkflowID;
  project.ExpectedRevision = command.ExpectedRevision;
  if (auto selection = state.Selections.find(w.Selection->ID); selection != state.Selections.end()) {
    project.TrackerIDs = selection->second.TrackerIDs;
  }
  project.Instructions = session.Intent.ProjectionInstructions;
  // The rule authorizations the user already gave stay valid across new answers.
  RuleAuthorizations authorizations;
  if (auto set = state.Projections.find(w.TrackerProjections->ID); set != state.Projections.end()) {
    project.ExecutionMode = set->second.ExecutionMode;
    authorizations = projectionRuleAuthorizations(set->second);
  }
  auto projected = call.module.stages().projectTrackersWithRuleAuthorizations(call, authorizations, project);
  if (!projected) return projected.error();
  return Ok();
}

// The projection set the workflow header references, when stored.
std::optional<api::TrackerReleaseProjectionSet> currentFeedbackProjections(const State& state) {
  const auto& ref = state.Workflow.TrackerProjections;
  if (!ref) return std::nullopt;
  auto found = state.Projections.find(ref->ID);
  if (found == state.Projections.end()) return std::nullopt;
  return found->second;
}

}  // namespace

CompositeUploadFeedbackResponse normalizedCompositeFeedback(const api::ReleaseWorkflowUploadFeedback& feedback) {
  const auto& r = feedback.Response;
  CompositeUploadFeedbackResponse out;
  out.Kind = r.Kind;
  const std::string& kind = r.Kind.str();
  auto trackerOf = [](const api::TrackerID& id) { return api::normalizeTrackerID(id.str()); };
  if (kind == "playlistSelection" && r.PlaylistSelection) {
    out.SelectedValues = cloneTrimmedStrings(r.PlaylistSelection->Selected);
    out.UseAll = r.PlaylistSelection->UseAll;
  } else if (kind == "metadataSelection" && r.MetadataSelection) {
    out.SelectedValues = cloneTrimmedStrings(r.MetadataSelection->SelectedValues);
    out.Facts = r.MetadataSelection->Facts;
  } else if (kind == "rescanConfirmation" && r.RescanConfirmation) {
    out.Confirmed = r.RescanConfirmation->Confirmed;
  } else if (kind == "ruleAuthorization" && r.RuleAuthorization) {
    out.Confirmed = r.RuleAuthorization->Confirmed;
  } else if (kind == "trackerPreparation" && r.TrackerPreparation) {
    out.Confirmed = r.TrackerPreparation->Confirmed;
  } else if (kind == "trackerInput" && r.TrackerInput) {
    out.TrackerID = trackerOf(r.TrackerInput->TrackerID);
    out.Projection = r.TrackerInput->Projection;
  } else if (kind == "questionnaire" && r.Questionnaire) {
    out.TrackerID = trackerOf(r.Questionnaire->TrackerID);
    out.Questionnaire = r.Questionnaire->Answers;
  } else if (kind == "duplicateReview" && r.DuplicateReview) {
    out.TrackerID = trackerOf(r.DuplicateReview->TrackerID);
    out.DuplicateDecision = r.DuplicateReview->Decision;
    out.Confirmed = r.DuplicateReview->StaffTokenConfirmed;
  } else if (kind == "trackerApproval" && r.TrackerApproval) {
    out.Confirmed = r.TrackerApproval->Confirmed;
    out.TrackerIDs = normalizeContinuationTrackerIDs(r.TrackerApproval->TrackerIDs);
  } else if (kind == "uploadApproval" && r.UploadApproval) {
    out.Confirmed = r.UploadApproval->Confirmed;
    out.TrackerIDs = normalizeContinuationTrackerIDs(r.UploadApproval->TrackerIDs);
  } else if (kind == "reprepare" && r.Reprepare) {
    out.Confirmed = r.Reprepare->Confirmed;
    out.Preparation = r.Reprepare->Preparation;
  } else if (kind == "reconciliation" && r.Reconciliation) {
    out.Reconciliation = r.Reconciliation->Selection;
  }
  return out;
}

Result<void> validateCompositeFeedbackAction(const api::RequiredAction& action,
                                             const CompositeUploadFeedbackResponse& response) {
  if (!response.TrackerID.empty() && !action.TrackerID.empty() &&
      api::normalizeTrackerID(action.TrackerID.str()) != response.TrackerID) {
    return InvalidTransition("feedback tracker does not match action");
  }
  if (action.Options.empty()) return Ok();
  auto offered = [&](std::string_view value) {
    return std::any_of(action.Options.begin(), action.Options.end(), [&](const auto& o) { return o.Value == value; });
  };
  for (const auto& value : response.SelectedValues) {
    if (!offered(value)) return InvalidTransition("feedback option is not available");
  }
  for (const auto& id : response.TrackerIDs) {
    if (!offered(id.str())) return InvalidTransition(fmt::format("feedback tracker {} is not available", id.str()));
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> applyCompositeUploadFeedback(StageCall& call,
                                                                 const ApplyCompositeUploadFeedbackCommand& command) {
  State& state = call.state;
  if (!state.Composite) return InvalidTransition("composite upload session is unavailable");
  CompositeUploadSession& session = *state.Composite;
  api::WorkflowIntent& intent = session.Intent;
  const CompositeUploadFeedbackResponse& response = command.Response;
  const std::string& kind = response.Kind.str();

  std::optional<api::RequiredAction> action;
  for (const auto& a : state.Workflow.RequiredActions) {
    if (a.ID == command.ActionID && a.Status.str() == "pending") {
      action = a;
      break;
    }
  }
  if (!action && kind == "trackerApproval") {
    // The approval action is projected from the evidence, never stored on the workflow.
    auto projected = projectedTrackerApprovalAction(state, call.now);
    if (!projected) return projected.error();
    if (projected->Action && projected->Action->ID == command.ActionID) action = projected->Action;
  }
  if (!action) return RevisionConflict("upload feedback action is stale");

  api::ReleaseWorkflowCurrent result;
  bool stage_settles = false;
  auto requirePreparation = [&]() -> Result<api::PrepareInput*> {
    if (!intent.Preparation) return InvalidTransition("preparation intent is unavailable");
    return &*intent.Preparation;
  };

  if (action->Kind == api::RequiredActionReconcileSubmission) {
    result = TRY(resolveThroughStage(call, command, *action, {response.Reconciliation}, std::nullopt));
    stage_settles = true;
  } else if (kind == "playlistSelection") {
    api::PrepareInput* prep = TRY(requirePreparation());
    prep->Instructions.Playlist = api::PlaylistInstruction{true, response.SelectedValues, response.UseAll};
    prep->Force = true;
    intent.FactInstructions = prep->Instructions;
  } else if (kind == "metadataSelection") {
    if (response.Facts) {
      auto facts = TRY(compositeUploadFactInstructions(nullptr, *response.Facts));
      api::PrepareInput* prep = TRY(requirePreparation());
      prep->Instructions = facts;
      intent.FactInstructions = facts;
      prep->Force = true;
    } else {
      if (response.SelectedValues.size() != 1 || !intent.Preparation) {
        return InvalidTransition("metadata feedback requires one retained candidate or replacement facts");
      }
      intent.Preparation->Instructions.Bluray = api::BluraySelection{"manual", response.SelectedValues[0]};
      intent.Preparation->Force = true;
      intent.FactInstructions = intent.Preparation->Instructions;
    }
  } else if (kind == "rescanConfirmation") {
    api::PrepareInput* prep = TRY(requirePreparation());
    prep->Controls.ConfirmBDMVRescan = true;
    prep->Force = true;
  } else if (kind == "ruleAuthorization") {
    const bool workflow_wide = action->Kind == api::RequiredActionAuthorizeRules &&
                               action->ReleaseRule == "modified_release" && action->TrackerID.empty();
    if (response.Confirmed || workflow_wide) {
      result = TRY(resolveThroughStage(call, command, *action, {}, response.Confirmed));
      stage_settles = true;
    } else {
      const api::TrackerID tracker = api::normalizeTrackerID(action->TrackerID.str());
      if (tracker.empty()) return InvalidTransition("tracker rule rejection requires tracker ID");
      if (std::find(session.RemoveTrackers.begin(), session.RemoveTrackers.end(), tracker) ==
          session.RemoveTrackers.end()) {
        session.RemoveTrackers.push_back(tracker);
      }
      call.module.logger().Log(api::LogLevel::kInfo,
                               fmt::format("release workflow: declined tracker rule override tracker={} decision=skip",
                                           tracker.str()));
    }
  } else if (kind == "trackerPreparation") {
    result = TRY(resolveThroughStage(call, command, *action, {}, response.Confirmed));
    stage_settles = true;
  } else if (kind == "duplicateReview") {
    const api::TrackerID tracker = response.TrackerID.empty() ? action->TrackerID : response.TrackerID;
    intent.DuplicateDecisions[tracker] = response.DuplicateDecision;
    intent.StaffTokenConfirmations.erase(tracker);
    if (response.Confirmed && state.Workflow.Dupes) intent.StaffTokenConfirmations[tracker] = state.Workflow.Dupes->ID;
  } else if (kind == "questionnaire") {
    auto& entry = intent.ProjectionInstructions[response.TrackerID.empty() ? action->TrackerID : response.TrackerID];
    entry.Questionnaire = response.Questionnaire;
    TRY(projectAgain(call, command, *action));
  } else if (kind == "trackerInput") {
    if (response.Projection) {
      const api::TrackerID tracker = response.TrackerID.empty() ? action->TrackerID : response.TrackerID;
      auto rebuilt = compositeUploadProjectionInstructions({{tracker, *response.Projection}});
      api::TrackerProjectionInstructions entry = rebuilt.empty() ? api::TrackerProjectionInstructions{} : rebuilt.begin()->second;
      if (session.RequestedScreenshotCount) {
        entry.ScreenshotCount = session.RequestedScreenshotCount;
        entry.ScreenshotCountIsDefault = session.RequestedScreenshotCountIsDefault;
      }
      const std::string reviewed_name = entry.UploadReleaseName.Value;
      intent.ProjectionInstructions[tracker] = std::move(entry);
      if (releaseNameConfirmationAction(currentFeedbackProjections(state), action->ID)) {
        // A name given for a release-name confirmation is a review of that name: the review
        // stage writes the instructions, and the session keeps what it wrote.
        result = TRY(resolveThroughStage(call, command, *action, {}, true, reviewed_name));
        const api::TrackerProjectionInstructions* reviewed = nullptr;
        if (result.ProjectionInstructions) {
          auto found = result.ProjectionInstructions->Instructions.find(tracker);
          if (found != result.ProjectionInstructions->Instructions.end()) reviewed = &found->second;
        }
        if (!reviewed) return InvalidTransition("reviewed tracker name instructions are unavailable");
        api::TrackerProjectionInstructions& kept = state.Composite->Intent.ProjectionInstructions[tracker];
        kept.UploadReleaseName = reviewed->UploadReleaseName;
        kept.ConfirmedNameFingerprint = reviewed->ConfirmedNameFingerprint;
        stage_settles = true;
      } else {
        TRY(projectAgain(call, command, *action));
      }
    }
  } else if (kind == "trackerApproval") {
    if (!state.Workflow.Dupes) return RevisionConflict("duplicate assessment is unavailable");
    ApproveTrackersCommand approve;
    approve.WorkflowID = command.WorkflowID;
    approve.ExpectedRevision = command.ExpectedRevision;
    approve.IdempotencyKey = command.IdempotencyKey;
    approve.Approval.ActionID = action->ID;
    approve.Approval.Dupes = *state.Workflow.Dupes;
    if (auto dupes = state.Dupes.find(state.Workflow.Dupes->ID); dupes != state.Dupes.end()) {
      approve.Approval.InputFingerprint = dupes->second.InputFingerprint;
    }
    approve.Approval.TrackerIDs = response.TrackerIDs;
    result = TRY(call.module.stages().approveTrackers(call, approve));
    stage_settles = true;
  } else if (kind == "uploadApproval") {
    return InvalidTransition("final upload approval is no longer accepted");
  } else if (kind == "reprepare") {
    api::PrepareInput* prep = TRY(requirePreparation());
    if (response.Preparation) {
      auto facts = TRY(compositeUploadFactInstructions(nullptr, response.Preparation->Facts));
      prep->Instructions = facts;
      intent.FactInstructions = facts;
      prep->Policy.KeepFolder = response.Preparation->Policy.KeepFolder.value_or(false);
      prep->Policy.KeepImages = response.Preparation->Policy.KeepImages.value_or(false);
      prep->Policy.OnlyID = response.Preparation->Policy.OnlyID.value_or(false);
    }
    prep->Force = true;
  } else if (kind == "reconciliation") {
    // Answered above when the action is the reconciliation it names.
  } else {
    return deprecatedAuthFeedbackError();
  }

  // The session may have been replaced by a stage handler's edit of the state.
  CompositeUploadSession& after = *state.Composite;
  if (!stage_settles) {
    auto& actions = state.Workflow.RequiredActions;
    actions.erase(std::remove_if(actions.begin(), actions.end(), [&](const auto& a) { return a.ID == action->ID; }),
                  actions.end());
  }
  const bool open = std::any_of(state.Workflow.RequiredActions.begin(), state.Workflow.RequiredActions.end(),
                                [](const auto& a) { return a.Status.empty() || a.Status.str() == "pending"; });
  if (!open && state.Workflow.Status == api::WorkflowStatusBlocked) state.Workflow.Status = api::WorkflowStatusActive;
  after.ActiveOperationID = {};
  after.FeedbackSequence += 1;
  after.LastCommittedRevision = call.revision;
  internal::FingerprintRecord record("release workflow fingerprint retained upload feedback");
  record.Add("ActionID", command.ActionID).Add("Response", command.Response);
  after.FeedbackReceipts[command.IdempotencyKey] =
      CompositeUploadFeedbackReceipt{TRY(record.Finish()), call.revision, after.FeedbackSequence};
  if (kind == "trackerApproval") return result;
  return api::ReleaseWorkflowCurrent{};
}

Result<api::ReleaseWorkflowCurrent> Module::SubmitUploadFeedback(Context& ctx, std::string_view owner_id,
                                                                 const api::WorkflowID& workflow_id,
                                                                 const api::ReleaseWorkflowUploadFeedback& feedback) {
  const std::string& kind = feedback.Response.Kind.str();
  if (kind == "trackerAuthentication" || kind == "twoFactor") return deprecatedAuthFeedbackError();
  if (auto valid = feedback.Validate(); !valid) return Wrap(valid.error(), "release workflow upload feedback");

  ApplyCompositeUploadFeedbackCommand command;
  command.WorkflowID = workflow_id;
  command.ExpectedRevision = feedback.Action.WorkflowRevision;
  command.ActionID = feedback.Action.ID;
  command.Response = normalizedCompositeFeedback(feedback);
  command.IdempotencyKey = feedback.IdempotencyKey;

  auto state = repository().Load(ctx, owner_id, workflow_id);
  if (!state) return Wrap(state.error(), "release workflow load upload feedback receipt");
  auto accepted = acceptedCommandFingerprint(command);
  if (!accepted) return Wrap(accepted.error(), "release workflow fingerprint upload feedback");

  auto resume = [&](api::WorkflowRevision revision, uint64_t sequence, const CompositeUploadSession& session,
                    std::string_view wrap) -> Result<api::ReleaseWorkflowCurrent> {
    CompositeUploadCommand next;
    next.WorkflowID = workflow_id;
    next.ExpectedRevision = revision;
    next.SessionFingerprint = session.RequestFingerprint;
    next.Goal = session.Goal;
    next.IdempotencyKey = compositeUploadOperationKey(feedback.IdempotencyKey, sequence);
    auto started = Start(ctx, owner_id, next);
    if (!started) return Wrap(started.error(), wrap);
    auto current = TRY(Current(ctx, owner_id, workflow_id));
    current.Operation = std::move(*started);
    return current;
  };

  if (auto receipt = state->Receipts.find(feedbackReceiptKey(feedback.IdempotencyKey, *accepted));
      receipt != state->Receipts.end()) {
    if (receipt->second.Fingerprint != *accepted) return ErrIdempotencyConflict;
    if (!state->Composite) return InvalidTransition("composite upload session is unavailable");
    auto retained = state->Composite->FeedbackReceipts.find(feedback.IdempotencyKey);
    if (retained == state->Composite->FeedbackReceipts.end()) return Current(ctx, owner_id, workflow_id);
    return resume(retained->second.Revision, retained->second.Sequence, *state->Composite,
                  "release workflow replay composite upload feedback");
  }

  TRY(requireOperationOwnership(ctx, owner_id, workflow_id));
  auto view = TRY(Current(ctx, owner_id, workflow_id));
  if (view.Workflow.Revision != feedback.Action.WorkflowRevision) return ErrRevisionConflict;
  const api::RequiredAction* action = nullptr;
  for (const auto& a : view.Continuation.RequiredActions) {
    if (a.ID == feedback.Action.ID && a.Status.str() == "pending") {
      action = &a;
      break;
    }
  }
  if (action == nullptr) return RevisionConflict("upload feedback action is stale");
  if (action->WorkflowRevision != view.Workflow.Revision) return RevisionConflict("upload feedback action revision is stale");
  if (action->ExpiresAt && !action->ExpiresAt->After(Now())) return RevisionConflict("upload feedback action expired");
  if (action->Kind.str() != answeredKind(feedback.Response.Kind) &&
      !duplicateQuestionnaireFeedbackAllowed(view, *action, command.Response)) {
    return InvalidTransition("upload feedback kind does not match action");
  }
  TRY(validateCompositeFeedbackAction(*action, command.Response));

  command.ExpectedRevision = view.Workflow.Revision;
  auto applied = execute(ctx, owner_id, command);
  if (!applied) return applied.error();
  auto reloaded = repository().Load(ctx, owner_id, workflow_id);
  if (!reloaded) return Wrap(reloaded.error(), "release workflow reload feedback session");
  if (!reloaded->Composite) return InvalidTransition("composite upload session is unavailable");
  return resume(applied->Workflow.Revision, reloaded->Composite->FeedbackSequence, *reloaded->Composite,
                "release workflow resume composite upload");
}

}  // namespace strev::releaseworkflow
