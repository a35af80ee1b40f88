// The "project_trackers" stage: the prepared release projected onto every selected tracker,
// published as the workflow's tracker context (catalogue, runtime, selection), its projection
// instructions and its projection set.
#include <algorithm>

#include "api/fingerprint.h"
#include "base/strings.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/hdr_questionnaire_evidence.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/stage_callbacks.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

using InstructionMap = std::map<api::TrackerID, api::TrackerProjectionInstructions>;

// The stored record of `ref` at exactly its revision, or nullptr.
template <class Map, class Ref>
const typename Map::mapped_type* stored(const Map& map, const Ref& ref) {
  auto it = map.find(ref.ID);
  if (it == map.end() || it->second.Revision != ref.Revision) return nullptr;
  return &it->second;
}

// The rule authorizations to project with again: those of the projections the earlier
// duplicate assessment was made against, while that assessment stays reusable.
std::optional<RuleAuthorizations> carriedRuleAuthorizations(const State& state, bool reusable) {
  if (!reusable) return std::nullopt;
  const api::ReleaseWorkflow& header = state.Workflow;
  if (header.TrackerProjections) {
    const auto* set = stored(state.Projections, *header.TrackerProjections);
    if (!set) return std::nullopt;
    return projectionRuleAuthorizations(*set);
  }
  if (!state.PendingDuplicateReuse || !state.PendingDuplicateReuse->ProjectionContext) return std::nullopt;
  const PendingDuplicateReuse& reuse = *state.PendingDuplicateReuse;
  const auto* set = stored(state.Projections, *reuse.ProjectionContext);
  if (!set) return std::nullopt;
  RuleAuthorizations carried = projectionRuleAuthorizations(*set);
  std::erase_if(carried, [&](const auto& entry) {
    const api::TrackerID tracker = api::normalizeTrackerID(entry.first.str());
    return std::any_of(reuse.InvalidatedTrackers.begin(), reuse.InvalidatedTrackers.end(),
                       [&](const api::TrackerID& invalid) { return api::normalizeTrackerID(invalid.str()) == tracker; });
  });
  return carried;
}

// Evidence of the workflow the builder needs beside what the preparer resolved.
void addWorkflowEvidence(const State& state, const Time& now, const api::ReleaseSnapshot& release,
                         const api::ReleaseRef& release_ref, const std::vector<api::TrackerID>& trackers,
                         const InstructionMap& instructions, api::UploadSubject& subject) {
  if (state.ModifiedReleaseDecision && state.ModifiedReleaseDecision->Release == release_ref) {
    subject.ModifiedReleaseDecision = state.ModifiedReleaseDecision->Confirmed;
  }
  subject.SuppressImportedScreenshotReferences =
      screenshotSuppressionFlags(screenshotReferenceSuppression(state, trackers, instructions));
  subject.TrackerDuplicateReviewCandidates = questionnaireDuplicateCandidates(state, now, release).value_or(
      DuplicateReviewCandidates{});
  applyDescriptionHDRQuestionnaireEvidence(subject, state);

  // Title searches of the earlier projections of this very release stay usable while fresh.
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections) return;
  const auto* earlier = stored(state.Projections, *header.TrackerProjections);
  if (!earlier || earlier->ReleaseRef != release_ref) return;
  std::map<std::string, api::TrackerTitleSearchEvidence> carried;
  for (const auto& projection : earlier->Projections) {
    const auto& evidence = projection.TitleSearchEvidence;
    if (evidence && evidence->Current(subject.Identity) && evidence->FreshUntil.After(now)) {
      carried[projection.TrackerID.str()] = *evidence;
    }
  }
  subject.TrackerTitleSearchEvidence = std::move(carried);
}

// Every selected tracker already holds a confirmed submission of this content: nothing is
// left to do.
void completeAlreadySubmitted(api::ReleaseWorkflow& header) {
  InvalidateTrackerStages(header);
  header.Status = api::WorkflowStatusCompleted;
  header.RequiredActions.clear();
  header.Failures.clear();
}

// The stages after the projections, which a new projection set makes run again.
void clearAfterProjections(api::ReleaseWorkflow& header) {
  header.TrackerPreflight.reset();
  header.Dupes.reset();
  ClearAfterDupes(header);
}

}  // namespace

std::map<std::string, bool> screenshotSuppressionFlags(const std::optional<std::set<std::string>>& suppression) {
  std::map<std::string, bool> flags;
  if (suppression) {
    for (const std::string& tracker : *suppression) flags[tracker] = true;
  }
  return flags;
}

Result<api::ReleaseWorkflowCurrent> projectTrackers(StageCall& call, const ProjectTrackersCommand& command) {
  const bool reusable = TRY(stageQuestionnaireDuplicateReuse(call.state, command));
  return projectTrackersWithRuleAuthorizations(call, carriedRuleAuthorizations(call.state, reusable), command);
}

Result<api::ReleaseWorkflowCurrent> projectTrackersWithRuleAuthorizations(
    StageCall& call, const std::optional<RuleAuthorizations>& authorizations, const ProjectTrackersCommand& command) {
  State& state = call.state;
  Module& module = call.module;
  const std::vector<api::TrackerID> requested = command.TrackerIDs.value_or(std::vector<api::TrackerID>{});
  const InstructionMap instructions =
      TRY(retainConfirmedNameProjectionInstructions(state, requested, command.Instructions));

  if (!state.Workflow.Release) return InvalidTransition("release is required before tracker projection");
  const auto* found = stored(state.Releases, *state.Workflow.Release);
  if (!found) return InvalidTransition("release snapshot is unavailable");
  const api::ReleaseSnapshot release = *found;
  const api::ReleaseRef release_ref{release.Release.Source.SourcePath, release.Release.Generation};

  api::UploadSubjectInput input;
  input.Release = release_ref;
  for (const auto& tracker : requested) input.Trackers.push_back(tracker.str());
  input.QuestionnaireAnswers = questionnaireAnswersInput(state);
  auto subject = module.preparer().ResolveUploadSubject(call.ctx, input);
  if (!subject) return Wrap(subject.error(), "release workflow resolve tracker projection subject");
  addWorkflowEvidence(state, call.now, release, release_ref, requested, instructions, *subject);

  std::vector<api::TrackerID> trackers = requested;
  if (const auto& history = module.submissionHistory()) {
    auto filtered = history->FilterConfirmedSubmissions(call.ctx, *subject, requested);
    if (!filtered) return Wrap(filtered.error(), "release workflow filter confirmed submissions");
    state.Workflow.SubmissionExclusions = filtered->Exclusions;
    trackers = filtered->Allowed;
    if (trackers.empty() && !filtered->Exclusions.empty()) {
      completeAlreadySubmitted(state.Workflow);
      return api::ReleaseWorkflowCurrent{};
    }
  }

  const auto& projector = module.trackerProjector();
  if (!projector) return InvalidTransition("tracker projection builder is unavailable");
  auto built =
      projector->Build(call.ctx, release, *subject, trackers, instructions, authorizations, command.ExecutionMode);
  if (!built) return Wrap(built.error(), "release workflow build tracker projections");

  TrackerContext context =
      TRY(setTrackerContext(call, std::move(built->Catalog), std::move(built->Runtime), std::move(built->Selection)));

  api::TrackerProjectionInstructionSnapshot snapshot;
  snapshot.ID = api::TrackerProjectionInstructionSnapshotID(TRY(module.NewID("projection_instructions")));
  snapshot.WorkflowID = state.Workflow.ID;
  snapshot.Revision = call.revision;
  snapshot.Instructions = instructions;
  snapshot.CreatedAt = call.now;
  auto fingerprinted = snapshot.WithFingerprint();
  if (!fingerprinted) return Wrap(fingerprinted.error(), "release workflow projection instructions");
  snapshot = std::move(*fingerprinted);
  if (auto valid = snapshot.Validate(); !valid) return Wrap(valid.error(), "release workflow projection instructions");
  state.ProjectionInstructions[snapshot.ID] = snapshot;
  state.Workflow.ProjectionInstructions = api::TrackerProjectionInstructionSnapshotRef{snapshot.ID, snapshot.Revision};

  api::TrackerReleaseProjectionSet set = std::move(built->Projections);
  set.Instructions = state.Workflow.ProjectionInstructions;
  api::TrackerReleaseProjectionSet published = TRY(publishProjections(call, std::move(set)));

  api::ReleaseWorkflowCurrent result;
  result.Catalog = std::move(context.Catalog);
  result.Runtime = std::move(context.Runtime);
  result.Selection = std::move(context.Selection);
  result.ProjectionInstructions = std::move(snapshot);
  result.Projections = std::move(published);
  return result;
}

Result<TrackerContext> setTrackerContext(StageCall& call, api::TrackerCatalogSnapshot catalog,
                                         api::TrackerRuntimeSnapshot runtime, api::TrackerSelection selection) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release) return InvalidTransition("release is required before tracker selection");

  catalog.ID = api::TrackerCatalogSnapshotID(TRY(call.module.NewID("catalog")));
  catalog.Revision = call.revision;
  catalog.CreatedAt = call.now;
  auto fingerprinted_catalog = catalog.WithFingerprint();
  if (!fingerprinted_catalog) return Wrap(fingerprinted_catalog.error(), "release workflow tracker catalog");
  catalog = std::move(*fingerprinted_catalog);
  if (auto valid = catalog.Validate(); !valid) return Wrap(valid.error(), "release workflow tracker catalog");

  runtime.ID = api::TrackerRuntimeSnapshotID(TRY(call.module.NewID("runtime")));
  runtime.Revision = call.revision;
  runtime.Catalog = api::TrackerCatalogSnapshotRef{catalog.ID, catalog.Revision};
  runtime.CreatedAt = call.now;
  auto fingerprinted_runtime = runtime.WithFingerprint();
  if (!fingerprinted_runtime) return Wrap(fingerprinted_runtime.error(), "release workflow tracker runtime");
  runtime = std::move(*fingerprinted_runtime);
  if (auto valid = runtime.Validate(); !valid) return Wrap(valid.error(), "release workflow tracker runtime");

  selection.ID = api::TrackerSelectionID(TRY(call.module.NewID("selection")));
  selection.WorkflowID = header.ID;
  selection.Revision = call.revision;
  selection.Catalog = runtime.Catalog;
  selection.Runtime = api::TrackerRuntimeSnapshotRef{runtime.ID, runtime.Revision};
  selection.CreatedAt = call.now;
  auto fingerprinted_selection = selection.WithFingerprint();
  if (!fingerprinted_selection) return Wrap(fingerprinted_selection.error(), "release workflow tracker selection");
  selection = std::move(*fingerprinted_selection);
  if (auto valid = selection.Validate(); !valid) return Wrap(valid.error(), "release workflow tracker selection");

  state.Catalogs[catalog.ID] = catalog;
  state.Runtimes[runtime.ID] = runtime;
  state.Selections[selection.ID] = selection;
  state.TrackerScope = selection.TrackerIDs;
  header.TrackerCatalog = runtime.Catalog;
  header.TrackerRuntime = selection.Runtime;
  header.Selection = api::TrackerSelectionRef{selection.ID, selection.Revision};
  header.ProjectionInstructions.reset();
  header.TrackerProjections.reset();
  clearAfterProjections(header);
  ReopenCompleted(header);
  TRY(call.module.invalidateWorkflowPrivateResources(call.ctx, call.owner, state));
  header.Status = api::WorkflowStatusActive;
  return TrackerContext{std::move(catalog), std::move(runtime), std::move(selection)};
}

Result<api::TrackerReleaseProjectionSet> publishProjections(StageCall& call, api::TrackerReleaseProjectionSet set) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Release || !header.TrackerCatalog || !header.TrackerRuntime || !header.Selection) {
    return InvalidTransition("tracker projection dependencies are incomplete");
  }
  const auto* release = stored(state.Releases, *header.Release);
  if (!release) return InvalidTransition("release snapshot is unavailable");

  set.ID = api::TrackerReleaseProjectionSetID(TRY(call.module.NewID("projections")));
  set.WorkflowID = header.ID;
  set.Revision = call.revision;
  set.Release = *header.Release;
  set.ReleaseRef = api::ReleaseRef{release->Release.Source.SourcePath, release->Release.Generation};
  set.Catalog = *header.TrackerCatalog;
  set.Runtime = *header.TrackerRuntime;
  set.Selection = *header.Selection;
  set.CreatedAt = call.now;
  TRY(stampProjectionActions(call.module, set, call.revision, call.now));
  if (auto valid = set.Validate(); !valid) return Wrap(valid.error(), "release workflow publish projections");

  state.Projections[set.ID] = set;
  header.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, set.Revision};
  clearAfterProjections(header);
  ReopenCompleted(header);
  TRY(call.module.invalidateWorkflowPrivateResources(call.ctx, call.owner, state));
  setWorkflowStageStatus(header, set.Status, set.RequiredActions, set.Failures);
  return set;
}

Result<bool> stampTrackerAction(const Module& module, api::RequiredAction& action, const api::TrackerID& tracker,
                                api::WorkflowRevision revision, const Time& now,
                                const std::optional<api::RequiredAction>& shared) {
  const bool release_wide = isSharedModifiedReleaseAction(action);
  if (release_wide && shared) {
    action = *shared;
    return false;
  }
  if (action.ID.str().empty()) action.ID = api::RequiredActionID(TRY(module.NewID("action")));
  if (action.Status != api::RequiredActionStatusResolved) action.Status = api::RequiredActionStatusPending;
  action.WorkflowRevision = revision;
  if (!release_wide) action.TrackerID = tracker;
  action.CreatedAt = now;
  return true;
}

Result<void> stampProjectionActions(const Module& module, api::TrackerReleaseProjectionSet& set,
                                    api::WorkflowRevision revision, const Time& now) {
  std::vector<api::RequiredAction> listed;
  std::optional<api::RequiredAction> shared;
  for (auto& projection : set.Projections) {
    for (auto& action : projection.RequiredActions) {
      if (!TRY(stampTrackerAction(module, action, projection.TrackerID, revision, now, shared))) continue;
      listed.push_back(action);
      if (isSharedModifiedReleaseAction(action)) shared = action;
    }
  }
  set.RequiredActions = std::move(listed);
  return Ok();
}

api::StageStatus finalizedProjectionStatus(const std::vector<api::TrackerReleaseProjection>& projections,
                                           const std::vector<api::RequiredAction>& actions) {
  if (std::any_of(projections.begin(), projections.end(), [](const auto& projection) {
        return projection.DupeReady && projection.Readiness == api::ReadinessReady;
      })) {
    return api::StageStatusReady;
  }
  if (std::any_of(actions.begin(), actions.end(), [](const auto& action) {
        return action.Status.str().empty() || action.Status == api::RequiredActionStatusPending;
      })) {
    return api::StageStatusBlocked;
  }
  return api::StageStatusFailed;
}

Result<void> validateConfirmedNameProjectionInstructions(const State& state, const InstructionMap& instructions) {
  const auto& ref = state.Workflow.ProjectionInstructions;
  for (const auto& [tracker, instruction] : instructions) {
    if (instruction.ConfirmedNameFingerprint.empty()) continue;
    if (!ref) return InvalidTransition("confirmed tracker name authority is server-owned");
    const auto* snapshot = stored(state.ProjectionInstructions, *ref);
    if (!snapshot) return InvalidTransition("retained tracker name authority is unavailable");
    auto retained = snapshot->Instructions.find(api::normalizeTrackerID(tracker.str()));
    if (retained == snapshot->Instructions.end() ||
        retained->second.ConfirmedNameFingerprint != instruction.ConfirmedNameFingerprint) {
      return InvalidTransition("confirmed tracker name authority is server-owned");
    }
  }
  return Ok();
}

Result<InstructionMap> retainConfirmedNameProjectionInstructions(const State& state,
                                                                 const std::vector<api::TrackerID>& trackers,
                                                                 const InstructionMap& instructions) {
  TRY(validateConfirmedNameProjectionInstructions(state, instructions));
  const auto& ref = state.Workflow.ProjectionInstructions;
  if (!ref) return instructions;
  const auto* snapshot = stored(state.ProjectionInstructions, *ref);
  if (!snapshot) return InvalidTransition("retained tracker name authority is unavailable");
  InstructionMap out = instructions;
  for (const api::TrackerID& tracker : trackers) {
    const api::TrackerID key = api::normalizeTrackerID(tracker.str());
    auto retained = snapshot->Instructions.find(key);
    if (retained == snapshot->Instructions.end() || retained->second.ConfirmedNameFingerprint.empty()) continue;
    auto own = out.find(key);
    api::TrackerProjectionInstructions instruction =
        own != out.end() ? own->second : api::TrackerProjectionInstructions{};
    if (instruction.UploadReleaseName.Present || !instruction.ConfirmedNameFingerprint.empty()) continue;
    instruction.ConfirmedNameFingerprint = retained->second.ConfirmedNameFingerprint;
    out[key] = std::move(instruction);
  }
  return out;
}

}  // namespace strev::releaseworkflow
