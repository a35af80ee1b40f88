#include "releaseworkflow/upload_execution_stage.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "api/external_effects.h"
#include "api/failure.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/reconciliation.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kUploadFailedMessage = "Tracker upload failed. Review the tracker result and retry.";
constexpr std::string_view kUploadNoOutcomeMessage =
    "Tracker upload did not return an outcome. Review the tracker result and retry.";
constexpr std::string_view kUploadNotPreparedMessage =
    "Tracker upload was not attempted because its operation could not be prepared.";
constexpr std::string_view kUploadSubmissionUnknownMessage =
    "The tracker submission began but its outcome was not recorded. Verify it on the tracker before trying again.";
constexpr std::string_view kUnattendedSkipMessage =
    "Client injection skipped because unattended mode cannot resolve the required tracker decision.";
constexpr std::string_view kInjectionReconcilePrompt =
    "Verify that the client injection did not complete before retrying the retained registered tracker artifact.";
constexpr std::string_view kSubmissionReconcilePrompt =
    "Verify that the tracker submission did not complete before preparing and reviewing a replacement exact upload "
    "plan.";

Error uploadExecutionRefusal(const api::OperationFailureCode& code, std::string_view message,
                             const api::OperationRecovery& recovery, Error cause) {
  api::OperationFailure failure;
  failure.Code = code;
  failure.Operation = api::OperationKindUploadExecute;
  failure.Message = std::string(message);
  failure.Recovery = recovery;
  return api::NewOperationError(std::move(failure), std::move(cause));
}

bool uploadExecutionOpenAction(const api::RequiredAction& action) {
  return action.Status.empty() || action.Status == api::RequiredActionStatusPending;
}

std::string uploadExecutionNormalizedID(const api::TrackerID& id) { return ToUpper(TrimSpace(id.str())); }

api::InteractionMode uploadInteraction(const ExecuteUploadsCommand& command) {
  return command.Interaction.empty() ? api::InteractionInteractive : command.Interaction;
}

std::vector<api::TrackerID> uploadRequested(const TrackerIDList& ids) { return ids ? *ids : std::vector<api::TrackerID>{}; }

api::UploadTrackerResult skippedUploadResult(const api::TrackerID& tracker) {
  api::UploadTrackerResult r;
  r.TrackerID = tracker;
  r.Status = api::StageStatusSkipped;
  r.SubmissionStatus = api::StageStatusSkipped;
  r.ClientInjectionStatus = api::StageStatusSkipped;
  return r;
}

api::UploadTrackerResult failedUploadResult(const api::TrackerID& tracker, std::string_view message) {
  api::UploadTrackerResult r;
  r.TrackerID = tracker;
  r.Status = api::StageStatusFailed;
  r.SubmissionStatus = api::StageStatusFailed;
  r.ClientInjectionStatus = api::StageStatusPending;
  api::WorkflowFailure failure;
  failure.Failure.Code = api::FailureInternal;
  failure.Failure.Operation = api::OperationKindUploadExecute;
  failure.Failure.Message = std::string(message);
  failure.Failure.Recovery = api::RecoveryRetry;
  failure.TrackerID = tracker;
  r.Failures.push_back(std::move(failure));
  return r;
}

// A submission that began and never completed: not retryable, confirmed through a reconcile
// action when the effect that began it is known.
api::UploadTrackerResult unknownSubmissionResult(const api::TrackerID& tracker,
                                                 const std::optional<api::ReleaseWorkflowEffectRecord>& effect) {
  api::UploadTrackerResult r = failedUploadResult(tracker, kUploadSubmissionUnknownMessage);
  api::OperationFailure& failure = r.Failures.front().Failure;
  failure.Code = api::FailureUnknownSubmissionOutcome;
  failure.Recovery = api::RecoveryConfirm;
  if (effect) {
    r.SubmissionReceiptID = effect->EffectID;
    r.SubmissionOperationID = effect->OperationID;
  }
  return r;
}

}  // namespace

OpenSubmissions openUploadSubmissions(StageCall& call, const std::vector<api::UploadPlanTracker>& trackers,
                                      const std::vector<api::UploadTrackerResult>& returned,
                                      const std::vector<api::TrackerID>& executed) {
  OpenSubmissions open;
  auto* rows = dynamic_cast<ExternalEffectRows*>(&call.module.durability());
  if (rows == nullptr) return open;
  for (const api::UploadPlanTracker& tracker : trackers) {
    if (!tracker.Eligible) continue;
    if (std::find(executed.begin(), executed.end(), tracker.TrackerID) == executed.end()) continue;
    const bool answered = std::any_of(returned.begin(), returned.end(),
                                      [&](const auto& r) { return r.TrackerID == tracker.TrackerID; });
    if (answered) continue;
    auto effects = rows->LoadEffectsInScope(call.ctx, call.owner, call.state.Workflow.ID,
                                            api::EffectKindTrackerSubmission, tracker.TrackerID.str());
    if (!effects) {
      logging::FromContext(call.ctx, call.module.sharedLogger())
          ->Warnf("releaseworkflow: tracker submission outcome unreadable workflow={} tracker={}",
                  call.state.Workflow.ID.str(), tracker.TrackerID.str());
      open.emplace(tracker.TrackerID, std::nullopt);
      continue;
    }
    const api::ReleaseWorkflowEffectRecord* latest = nullptr;
    for (const auto& effect : *effects) {
      if (!api::isOpenWorkflowEffectStatus(effect.Status)) continue;
      if (latest == nullptr || !effect.StartedAt.Before(latest->StartedAt)) latest = &effect;
    }
    if (latest != nullptr) open.emplace(tracker.TrackerID, *latest);
  }
  return open;
}

Result<void> refuseUnconfirmedOutcome(const api::RequiredAction& action, const std::vector<api::TrackerID>& requested,
                                      const api::OperationKind& operation) {
  if (action.Status != api::RequiredActionStatusPending || action.Kind != api::RequiredActionReconcileSubmission) {
    return Ok();
  }
  if (!uploadTrackerSelected(action.TrackerID, requested)) return Ok();
  api::OperationFailure failure;
  failure.Code = api::FailureUnknownSubmissionOutcome;
  failure.Operation = operation;
  failure.Message = std::string(kUploadUnknownOutcomeMessage);
  failure.Recovery = api::RecoveryConfirm;
  return api::NewOperationError(std::move(failure), ErrInvalidTransition);
}

bool unattendedMaySkip(const api::InteractionMode& mode, const api::RequiredAction& action) {
  if (mode != api::InteractionUnattended || action.TrackerID.empty()) return false;
  const api::RequiredActionKind& kind = action.Kind;
  return kind == api::RequiredActionAuthorizeRules || kind == api::RequiredActionProvideTwoFactor ||
         kind == api::RequiredActionAnswerQuestionnaire || kind == api::RequiredActionAuthenticateTracker ||
         kind == api::RequiredActionProvideTrackerInput || kind == api::RequiredActionResolveTrackerPreparation;
}

bool uploadTrackerSelected(const api::TrackerID& tracker, const std::vector<api::TrackerID>& requested) {
  if (tracker.empty() || requested.empty()) return true;
  const std::string id = uploadExecutionNormalizedID(tracker);
  for (const api::TrackerID& wanted : normalizeContinuationTrackerIDs(requested)) {
    if (wanted.str() == id) return true;
  }
  return false;
}

void skipUnattendedUploadTrackers(api::UploadPlan& plan, const ExecuteUploadsCommand& command) {
  const api::InteractionMode mode = uploadInteraction(command);
  if (mode != api::InteractionUnattended) return;
  const std::vector<api::TrackerID> requested = uploadRequested(command.TrackerIDs);
  for (api::UploadPlanTracker& tracker : plan.Trackers) {
    if (!uploadTrackerSelected(tracker.TrackerID, requested)) continue;
    const bool skippable = std::any_of(tracker.RequiredActions.begin(), tracker.RequiredActions.end(),
                                       [&](api::RequiredAction action) {
                                         action.TrackerID = tracker.TrackerID;
                                         return unattendedMaySkip(mode, action);
                                       });
    if (!skippable) continue;
    tracker.Eligible = false;
    tracker.Status = api::StageStatusSkipped;
    tracker.RequiredActions.clear();
    tracker.ClientInjectionStatus = api::StageStatusSkipped;
    tracker.ClientFailureCode = api::OperationFailureCode();
    tracker.ClientInjectionMessage = std::string(kUnattendedSkipMessage);
  }
}

Result<std::vector<api::TrackerID>> validateUploadExecutionTrackerIDs(const std::vector<api::UploadPlanTracker>& trackers,
                                                                      const std::vector<api::TrackerID>& requested) {
  std::vector<api::TrackerID> eligible;
  std::set<std::string> eligible_ids;
  std::set<std::string> skipped_ids;
  for (const api::UploadPlanTracker& tracker : trackers) {
    if (tracker.Eligible && tracker.Status == api::StageStatusReady) {
      eligible.push_back(tracker.TrackerID);
      eligible_ids.insert(uploadExecutionNormalizedID(tracker.TrackerID));
    } else if (tracker.Status == api::StageStatusSkipped) {
      skipped_ids.insert(uploadExecutionNormalizedID(tracker.TrackerID));
    }
  }
  const bool all_skipped = !trackers.empty() && skipped_ids.size() == trackers.size();
  if (eligible.empty() && !all_skipped) return InvalidTransition("retained upload plan has no eligible trackers");
  if (requested.empty()) return eligible;

  std::set<std::string> chosen;
  for (const api::TrackerID& raw : requested) {
    const std::string id = uploadExecutionNormalizedID(raw);
    if (skipped_ids.contains(id)) continue;
    if (!eligible_ids.contains(id)) {
      return InvalidTransition(fmt::format("tracker {} is not eligible in the retained upload plan", id));
    }
    if (!chosen.insert(id).second) {
      return InvalidTransition(fmt::format("tracker {} appears more than once in the upload selection", id));
    }
  }
  std::vector<api::TrackerID> out;
  for (const api::TrackerID& id : eligible) {
    if (chosen.contains(uploadExecutionNormalizedID(id))) out.push_back(id);
  }
  return out;
}

std::vector<api::UploadTrackerResult> completeUploadExecutionResults(
    const std::vector<api::UploadPlanTracker>& trackers, const std::vector<api::UploadTrackerResult>& returned,
    bool execution_failed, const std::vector<api::TrackerID>& executed, const OpenSubmissions& open) {
  std::vector<api::UploadTrackerResult> out;
  for (const api::UploadPlanTracker& tracker : trackers) {
    auto result = std::find_if(returned.begin(), returned.end(),
                               [&](const auto& r) { return r.TrackerID == tracker.TrackerID; });
    if (result != returned.end()) {
      out.push_back(*result);
    } else if (!executed.empty() && tracker.Eligible &&
               std::find(executed.begin(), executed.end(), tracker.TrackerID) == executed.end()) {
      out.push_back(skippedUploadResult(tracker.TrackerID));
    } else if (tracker.Eligible) {
      if (auto unknown = open.find(tracker.TrackerID); unknown != open.end()) {
        out.push_back(unknownSubmissionResult(tracker.TrackerID, unknown->second));
      } else {
        out.push_back(
            failedUploadResult(tracker.TrackerID, execution_failed ? kUploadFailedMessage : kUploadNoOutcomeMessage));
      }
    } else if (tracker.Status == api::StageStatusSkipped) {
      out.push_back(skippedUploadResult(tracker.TrackerID));
    } else if (tracker.Status == api::StageStatusBlocked) {
      out.push_back(failedUploadResult(tracker.TrackerID, kUploadNotPreparedMessage));
    }
  }
  return out;
}

Result<std::shared_ptr<preparedUploads>> preparedUploadsForExecution(Module& module, Context& ctx,
                                                                     std::string_view owner_id, const State& state,
                                                                     bool no_seed,
                                                                     const std::vector<api::TrackerID>& requested,
                                                                     const Time& now) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.DryRun) {
    UploadPlanBuildOptions options;
    options.NoSeed = no_seed;
    options.TrackerIDs = requested;
    return prepareUploads(module, ctx, owner_id, state, now, std::move(options));
  }
  auto consumed = module.privateStore().Consume(owner_id, header.ID,
                                                std::string(kUploadPlanResourcePrefix) + header.DryRun->ID.str(), now);
  if (!consumed) {
    return uploadExecutionRefusal(api::FailureStaleReview, kUploadPlanUnavailableMessage, api::RecoveryReviewAgain,
                                  consumed.error());
  }
  auto record = std::dynamic_pointer_cast<preparedUploads>(*consumed);
  if (!record) {
    if (auto releasable = std::dynamic_pointer_cast<ReleasablePrivateResource>(*consumed)) (void)releasable->Release();
    return Error::New("release workflow exact upload plan has an invalid private resource type");
  }
  const api::UploadPlan& plan = record->plan;
  const bool current = record->dryRun && plan.ExpiresAt.After(now) && header.TrackerProjections &&
                       plan.ProjectionSet == *header.TrackerProjections && header.Dupes &&
                       plan.Dupes == *header.Dupes && plan.TrackerApproval == header.TrackerApproval &&
                       header.Media && plan.Media && *plan.Media == *header.Media && header.Descriptions &&
                       plan.Descriptions && *plan.Descriptions == *header.Descriptions;
  if (!current) {
    releasePreparedUploads(record);
    return uploadExecutionRefusal(api::FailureStaleReview, kUploadPlanMismatchMessage, api::RecoveryReviewAgain,
                                  ErrInvalidTransition);
  }
  return record;
}

Result<api::ReleaseWorkflowCurrent> executeUploads(StageCall& call, const ExecuteUploadsCommand& command) {
  State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  if (header.UploadResult) {
    return InvalidTransition("upload already has a retained result; retry failed trackers or change workflow inputs");
  }
  const api::InteractionMode mode = uploadInteraction(command);
  const std::vector<api::TrackerID> requested = uploadRequested(command.TrackerIDs);
  for (const api::RequiredAction& action : header.RequiredActions) {
    if (action.Status != api::RequiredActionStatusPending) continue;
    if (!uploadTrackerSelected(action.TrackerID, requested)) continue;
    TRY(refuseUnconfirmedOutcome(action, requested));
    const bool decision = action.Kind == api::RequiredActionAuthorizeRules ||
                          action.Kind == api::RequiredActionResolveTrackerPreparation;
    if (decision && !unattendedMaySkip(mode, action)) {
      return uploadExecutionRefusal(api::FailureConfirmationRequired, kUploadPendingDecisionMessage,
                                    api::RecoveryConfirm, ErrInvalidTransition);
    }
  }

  PreparedUploadsGuard guard{TRY(preparedUploadsForExecution(call.module, call.ctx, call.owner, state, command.NoSeed,
                                                              requested, call.now))};
  preparedUploads& record = *guard.record;
  skipUnattendedUploadTrackers(record.plan, command);
  if (!header.DryRun) {
    for (const api::UploadPlanTracker& tracker : record.plan.Trackers) {
      if (uploadTrackerSelected(tracker.TrackerID, requested) && !tracker.RequiredActions.empty()) {
        return uploadExecutionRefusal(api::FailureConfirmationRequired, kUploadReviewFirstMessage,
                                      api::RecoveryReviewAgain, ErrInvalidTransition);
      }
    }
  }
  const std::vector<api::TrackerID> executed =
      TRY(validateUploadExecutionTrackerIDs(record.plan.Trackers, requested));

  UploadExecutionOutcome outcome;
  if (!executed.empty()) outcome = record.execution->Execute(call.ctx, executed);
  const OpenSubmissions open = openUploadSubmissions(call, record.plan.Trackers, outcome.Results, executed);
  std::vector<api::UploadTrackerResult> results = completeUploadExecutionResults(
      record.plan.Trackers, outcome.Results, outcome.Failure.has_value(), executed, open);
  const RegisteredArtifactAuthority authority = record.execution->RegisteredArtifactAuthority();
  return publishUploadResult(call, record, std::move(results), authority);
}

Result<api::ReleaseWorkflowCurrent> publishUploadResult(StageCall& call, const preparedUploads& record,
                                                        std::vector<api::UploadTrackerResult> results,
                                                        const RegisteredArtifactAuthority& authority) {
  Module& module = call.module;
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;

  api::UploadResult result;
  result.ID = api::UploadResultID(TRY(module.NewID("upload_result")));
  result.WorkflowID = header.ID;
  result.Revision = call.revision;
  result.ProjectionSet = api::TrackerReleaseProjectionSetRef{record.projections.ID, record.projections.Revision};
  result.Dupes = api::DupeAssessmentRef{record.dupes.ID, record.dupes.Revision};
  result.TrackerApproval = record.plan.TrackerApproval;
  result.Media = api::MediaArtifactSetRef{record.media.ID, record.media.Revision};
  result.Descriptions = api::DescriptionSetRef{record.descriptions.ID, record.descriptions.Revision};
  result.InputFingerprint = record.plan.InputFingerprint;
  result.Status = derivedUploadResultStatus(results);
  result.Results = std::move(results);
  result.CreatedAt = call.now;
  if (auto valid = result.Validate(); !valid) return Wrap(valid.error(), "release workflow record upload result");

  const bool retry_may_need = std::any_of(result.Results.begin(), result.Results.end(), [](const auto& r) {
    return r.EffectiveClientInjectionStatus() == api::StageStatusFailed ||
           std::any_of(r.Failures.begin(), r.Failures.end(),
                       [](const api::WorkflowFailure& f) { return f.Failure.Code == api::FailureReceiptRetention; });
  });
  if (!authority.Torrents.empty() && retry_may_need) {
    auto retained = module.privateStore().Put(
        call.owner, header.ID, std::string(kRegisteredArtifactsResourcePrefix) + result.ID.str(),
        std::make_shared<RetainedRegisteredArtifacts>(cloneRegisteredArtifactAuthority(authority)),
        call.now.Add(kRegisteredArtifactAuthorityLifetime));
    if (!retained) {
      logging::FromContext(call.ctx, module.sharedLogger())
          ->Warnf("releaseworkflow: registered artifact authority retention failed workflow={} decision=unavailable",
                  header.ID.str());
    }
  }

  state.UploadResults[result.ID] = result;
  header.UploadResult = api::UploadResultRef{result.ID, result.Revision};
  header.Status = api::WorkflowStatusCompleted;
  header.RequiredActions.clear();
  header.Failures.clear();
  for (const api::UploadTrackerResult& entry : result.Results) {
    for (const api::WorkflowFailure& failure : entry.Failures) {
      if (failure.Failure.Code != api::FailureUnknownSubmissionOutcome) continue;
      header.Failures.push_back(failure);
      const bool injection = failure.Failure.Operation == api::OperationKindClientInjection;
      if (!injection && !(failure.Failure.Recovery == api::RecoveryConfirm && !entry.SubmissionReceiptID.empty() &&
                          !entry.SubmissionOperationID.empty())) {
        continue;
      }
      api::RequiredAction action =
          injection ? TRY(module.newReconcileAction(call.revision, call.now, entry.TrackerID,
                                                    api::EffectKindClientInjection, failure.Resource,
                                                    kInjectionReconcilePrompt))
                    : TRY(module.newReconcileAction(call.revision, call.now, entry.TrackerID,
                                                    api::EffectKindTrackerSubmission, entry.TrackerID.str(),
                                                    kSubmissionReconcilePrompt));
      if (!injection) {
        action.EffectID = entry.SubmissionReceiptID;
        action.EffectOperationID = entry.SubmissionOperationID;
      }
      header.RequiredActions.push_back(std::move(action));
    }
  }
  if (std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), uploadExecutionOpenAction)) {
    header.Status = api::WorkflowStatusBlocked;
  }
  api::ReleaseWorkflowCurrent view;
  view.UploadResult = std::move(result);
  return view;
}

}  // namespace strev::releaseworkflow
