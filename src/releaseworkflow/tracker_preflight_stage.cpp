// The "preflight_trackers" stage: every projected tracker checked against the live tracker
// (authentication, claims, banned groups, image hosts, title search) by the preflight builder,
// published as an assessment together with a new projection set of the finalized projections.
#include <algorithm>
#include <set>
#include <string>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/stage_callbacks.h"
#include "releaseworkflow/tracker_preflight.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kUnattendedSkipped = "Tracker requires manual input and was skipped in unattended mode.";

const api::WorkflowExecutionMode& modeOrNormal(const api::WorkflowExecutionMode& mode) {
  return mode.empty() ? api::WorkflowExecutionNormal : mode;
}

bool openAction(const api::RequiredAction& action) {
  return action.Status.str().empty() || action.Status == api::RequiredActionStatusPending;
}

// The finalized projection of `tracker` (the last one when the builder repeats it), or nullptr.
template <class Projections>
auto* finalizedFor(Projections& finalized, const api::TrackerID& tracker) {
  decltype(&finalized[0]) found = nullptr;
  for (auto& projection : finalized) {
    if (projection.TrackerID == tracker) found = &projection;
  }
  return found;
}

const api::TrackerPreflightResult* resultFor(const api::TrackerPreflightAssessment& assessment,
                                             const api::TrackerID& tracker) {
  const api::TrackerPreflightResult* found = nullptr;
  for (const auto& result : assessment.Results) {
    if (result.TrackerID == tracker) found = &result;
  }
  return found;
}

// Why a tracker waiting for a rule authorization was skipped: the messages of its blocking
// decisions that ask for one, redacted.
std::string authorizationReasons(const api::TrackerReleaseProjection& projection) {
  std::vector<std::string> reasons;
  for (const auto& decision : projection.PolicyDecisions) {
    if (!decision.Blocking || decision.Decision != "authorization_required") continue;
    std::string reason(TrimSpace(redaction::RedactValue(decision.Message)));
    if (!reason.empty()) reasons.push_back(std::move(reason));
  }
  return Join(reasons, "; ");
}

api::StageStatus assessmentStatus(const std::vector<api::TrackerPreflightResult>& results) {
  static const std::set<std::string, std::less<>> kKnown = {"ready", "failed", "expired", "retryable",
                                                            "action_required"};
  auto any = [&](std::initializer_list<std::string_view> states) {
    return std::any_of(results.begin(), results.end(), [&](const auto& result) {
      return std::find(states.begin(), states.end(), result.State.str()) != states.end();
    });
  };
  if (std::any_of(results.begin(), results.end(), [&](const auto& r) { return !kKnown.contains(r.State.str()); })) {
    return api::StageStatusFailed;
  }
  if (any({"ready"})) return api::StageStatusReady;
  if (any({"expired", "retryable", "action_required"})) return api::StageStatusBlocked;
  return api::StageStatusFailed;
}

}  // namespace

Result<void> validatePreflightBuild(const std::vector<api::TrackerReleaseProjection>& finalized,
                                    const api::TrackerReleaseProjectionSet& projections,
                                    const api::TrackerPreflightAssessment& assessment) {
  if (modeOrNormal(assessment.ExecutionMode) != modeOrNormal(projections.ExecutionMode)) {
    return Error::New("preflight execution mode does not match projections");
  }
  const size_t count = projections.Projections.size();
  if (count == 0 || assessment.Results.size() != count || finalized.size() != count) {
    return Error::New("preflight must return one result and finalized projection per selected tracker");
  }
  for (const auto& projection : projections.Projections) {
    const api::TrackerPreflightResult* result = resultFor(assessment, projection.TrackerID);
    const api::TrackerReleaseProjection* final_projection = finalizedFor(finalized, projection.TrackerID);
    if (!result || !final_projection) return Errorf("preflight omitted tracker {}", projection.TrackerID.str());
    auto fingerprint = api::CanonicalWorkflowFingerprint(projection);
    if (!fingerprint) return Wrapf(fingerprint.error(), "fingerprint initial projection {}", projection.TrackerID.str());
    if (result->ConfigFingerprint != projection.ConfigFingerprint || result->ProjectionFingerprint != *fingerprint) {
      return Errorf("preflight fingerprint mismatch for tracker {}", projection.TrackerID.str());
    }
    if (final_projection->InputFingerprint != projection.InputFingerprint ||
        final_projection->CatalogFingerprint != projection.CatalogFingerprint ||
        final_projection->ConfigFingerprint != projection.ConfigFingerprint) {
      return Errorf("finalized projection dependency mismatch for tracker {}", projection.TrackerID.str());
    }
  }
  return Ok();
}

Result<void> mergePreflightActions(api::TrackerPreflightAssessment& assessment,
                                   const std::vector<api::TrackerReleaseProjection>& finalized) {
  for (auto& result : assessment.Results) {
    std::vector<api::RequiredAction> candidates = result.RequiredActions;
    if (const auto* projection = finalizedFor(finalized, result.TrackerID)) {
      candidates.insert(candidates.end(), projection->RequiredActions.begin(), projection->RequiredActions.end());
    }
    std::set<std::string> seen;
    std::vector<api::RequiredAction> kept;
    for (auto& action : candidates) {
      if (!isSharedModifiedReleaseAction(action)) action.TrackerID = result.TrackerID;
      std::string key;
      if (!action.ID.str().empty()) {
        key = "id:" + action.ID.str();
      } else {
        auto fingerprint = api::CanonicalWorkflowFingerprint(action);
        if (!fingerprint) return Wrap(fingerprint.error(), "release workflow fingerprint preflight action");
        key = "new:" + fingerprint->str();
      }
      if (seen.insert(key).second) kept.push_back(std::move(action));
    }
    result.RequiredActions = std::move(kept);
  }
  return Ok();
}

void applyPreflightInteractionPolicy(const api::InteractionMode& interaction,
                                     api::TrackerPreflightAssessment& assessment,
                                     std::vector<api::TrackerReleaseProjection>& finalized) {
  if (interaction != api::InteractionUnattended) return;
  for (auto& result : assessment.Results) {
    if (std::none_of(result.RequiredActions.begin(), result.RequiredActions.end(), openAction)) continue;
    api::TrackerReleaseProjection* projection = finalizedFor(finalized, result.TrackerID);
    if (result.Failures.empty()) {
      std::string message(kUnattendedSkipped);
      const bool awaits_authorization =
          std::any_of(result.RequiredActions.begin(), result.RequiredActions.end(),
                      [](const auto& action) { return action.Kind == api::RequiredActionAuthorizeRules; });
      if (projection && awaits_authorization) {
        if (std::string reasons = authorizationReasons(*projection); !reasons.empty()) message += " " + reasons;
      }
      api::WorkflowFailure failure;
      failure.Failure.Code = api::FailureMissingPrerequisite;
      failure.Failure.Operation = api::OperationKindDuplicateCheck;
      failure.Failure.Message = std::move(message);
      failure.Failure.Recovery = api::RecoveryCompletePrerequisite;
      failure.TrackerID = result.TrackerID;
      result.Failures.push_back(std::move(failure));
    }
    result.RequiredActions.clear();
    result.State = api::TrackerPreflightFailed;
    if (!projection) continue;
    projection->RequiredActions.clear();
    if (projection->Failures.empty()) projection->Failures = result.Failures;
    appendPreflightFailureDecision(*projection, result.Failures);
    projection->Readiness = api::ReadinessIneligible;
    projection->DupeReady = false;
    projection->UploadReady = false;
  }
}

void appendPreflightFailureDecision(api::TrackerReleaseProjection& projection,
                                    const std::vector<api::WorkflowFailure>& failures) {
  auto first = std::find_if(failures.begin(), failures.end(), [](const api::WorkflowFailure& failure) {
    return !TrimSpace(failure.Failure.Code.str()).empty() && !TrimSpace(failure.Failure.Message).empty();
  });
  if (first == failures.end()) return;
  const std::string code(TrimSpace(first->Failure.Code.str()));
  if (std::any_of(projection.PolicyDecisions.begin(), projection.PolicyDecisions.end(),
                  [&](const auto& decision) { return EqualFold(TrimSpace(decision.Code), code); })) {
    return;
  }
  api::TrackerPolicyDecision decision;
  decision.Code = code;
  decision.Decision = "ineligible";
  decision.Blocking = true;
  decision.Message = std::string(TrimSpace(first->Failure.Message));
  projection.PolicyDecisions.push_back(std::move(decision));
}

Result<void> stampPreflightActions(const Module& module, api::TrackerPreflightAssessment& assessment,
                                   api::WorkflowRevision revision, const Time& now) {
  std::optional<api::RequiredAction> shared;
  for (auto& result : assessment.Results) {
    for (auto& action : result.RequiredActions) {
      if (!TRY(stampTrackerAction(module, action, result.TrackerID, revision, now, shared))) continue;
      if (isSharedModifiedReleaseAction(action)) {
        action.ExpiresAt.reset();
        shared = action;
      } else if (!action.ExpiresAt) {
        action.ExpiresAt = result.FreshUntil;
      }
    }
  }
  return Ok();
}

std::vector<api::RequiredAction> collectPreflightActions(const std::vector<api::TrackerPreflightResult>& results) {
  std::vector<api::RequiredAction> out;
  std::set<api::RequiredActionID> seen;
  for (const auto& result : results) {
    for (const auto& action : result.RequiredActions) {
      if (seen.insert(action.ID).second) out.push_back(action);
    }
  }
  return out;
}

Result<api::ReleaseWorkflowCurrent> preflightTrackers(StageCall& call, const PreflightTrackersCommand& command) {
  State& state = call.state;
  Module& module = call.module;
  api::ReleaseWorkflow& header = state.Workflow;
  const auto& builder = module.trackerPreflight();
  if (!builder) return InvalidTransition("tracker preflight builder is unavailable");
  if (!header.TrackerCatalog || !header.TrackerRuntime || !header.TrackerProjections) {
    return InvalidTransition("tracker projection dependencies are incomplete");
  }
  auto catalog = state.Catalogs.find(header.TrackerCatalog->ID);
  auto runtime = state.Runtimes.find(header.TrackerRuntime->ID);
  auto assessed = state.Projections.find(header.TrackerProjections->ID);
  if (catalog == state.Catalogs.end() || catalog->second.Revision != header.TrackerCatalog->Revision ||
      runtime == state.Runtimes.end() || runtime->second.Revision != header.TrackerRuntime->Revision ||
      assessed == state.Projections.end() || assessed->second.Revision != header.TrackerProjections->Revision) {
    return InvalidTransition("tracker preflight dependencies are unavailable");
  }
  const api::TrackerReleaseProjectionSet projections = assessed->second;

  api::UploadSubjectInput input;
  input.Release = projections.ReleaseRef;
  for (const auto& projection : projections.Projections) input.Trackers.push_back(projection.TrackerID.str());
  input.QuestionnaireAnswers = questionnaireAnswersInput(state);
  auto subject = module.preparer().ResolveUploadSubject(call.ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve tracker preflight subject");
  if (modeOrNormal(command.ExecutionMode) != modeOrNormal(projections.ExecutionMode)) {
    return InvalidTransition("tracker preflight execution mode does not match projections");
  }
  subject->SuppressImportedScreenshotReferences =
      screenshotSuppressionFlags(currentScreenshotReferenceSuppression(state));

  auto built = builder->Build(call.ctx, *subject, catalog->second, runtime->second, projections, call.now);
  if (!built) return Wrap(built.error(), "release workflow build tracker preflight");
  api::TrackerPreflightAssessment assessment = std::move(built->Assessment);
  std::vector<api::TrackerReleaseProjection> finalized = std::move(built->Projections);
  if (auto valid = validatePreflightBuild(finalized, projections, assessment); !valid) {
    return Wrap(valid.error(), "release workflow build tracker preflight");
  }
  TRY(mergePreflightActions(assessment, finalized));
  applyPreflightInteractionPolicy(command.Interaction, assessment, finalized);
  if (!command.InputFingerprint.empty()) assessment.InputFingerprint = command.InputFingerprint;

  assessment.ID = api::TrackerPreflightAssessmentID(TRY(module.NewID("preflight")));
  assessment.WorkflowID = header.ID;
  assessment.Revision = call.revision;
  assessment.ProjectionSet = *header.TrackerProjections;
  assessment.Runtime = *header.TrackerRuntime;
  assessment.ExecutionMode = modeOrNormal(command.ExecutionMode);
  assessment.CreatedAt = call.now;
  TRY(stampPreflightActions(module, assessment, call.revision, call.now));
  for (auto& projection : finalized) {
    const api::TrackerPreflightResult* result = resultFor(assessment, projection.TrackerID);
    projection.RequiredActions = result ? result->RequiredActions : std::vector<api::RequiredAction>{};
  }
  assessment.Status = assessmentStatus(assessment.Results);
  if (auto valid = assessment.Validate(); !valid) return Wrap(valid.error(), "release workflow finalize tracker preflight");

  api::TrackerReleaseProjectionSet set = projections;
  set.ID = api::TrackerReleaseProjectionSetID(TRY(module.NewID("projections")));
  set.Revision = call.revision;
  set.Preflight = api::TrackerPreflightAssessmentRef{assessment.ID, assessment.Revision};
  set.Projections = std::move(finalized);
  set.RequiredActions = collectPreflightActions(assessment.Results);
  set.Failures.clear();
  for (const auto& result : assessment.Results) {
    set.Failures.insert(set.Failures.end(), result.Failures.begin(), result.Failures.end());
  }
  set.Status = finalizedProjectionStatus(set.Projections, set.RequiredActions);
  set.CreatedAt = call.now;
  if (auto valid = set.Validate(); !valid) return Wrap(valid.error(), "release workflow finalize tracker projections");

  state.Preflights[assessment.ID] = assessment;
  state.Projections[set.ID] = set;
  header.TrackerPreflight = *set.Preflight;
  header.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, set.Revision};
  header.Dupes.reset();
  ClearAfterDupes(header);
  ReopenCompleted(header);
  TRY(module.invalidateWorkflowPrivateResources(call.ctx, call.owner, state));
  setWorkflowStageStatus(header, set.Status, set.RequiredActions, set.Failures);

  auto rebound = TRY(rebindQuestionnaireDupes(module, call.ctx, call.owner, state, call.revision, call.now, command,
                                              set, assessment));
  api::ReleaseWorkflowCurrent result;
  result.Projections = std::move(set);
  result.Preflight = std::move(assessment);
  result.Dupes = std::move(rebound);
  return result;
}

Context withTrackerGuidanceHistory(const Context& ctx, const State& state) {
  api::WorkflowRevision upload_floor = 0;
  for (const auto& [id, upload] : state.UploadResults) upload_floor = std::max(upload_floor, upload.Revision);
  const api::WorkflowRevision started = state.Composite ? state.Composite->StartedRevision : 0;
  std::vector<api::TrackerReleaseProjection> history;
  for (const auto& [id, set] : state.Projections) {
    if (!set.Preflight || set.Revision <= upload_floor) continue;
    if (started == 0) {
      if (!state.Workflow.Release || set.Release != *state.Workflow.Release) continue;
    } else if (set.Revision < started) {
      continue;
    }
    history.insert(history.end(), set.Projections.begin(), set.Projections.end());
  }
  return api::WithTrackerGuidanceHistory(ctx, std::move(history));
}

}  // namespace strev::releaseworkflow
