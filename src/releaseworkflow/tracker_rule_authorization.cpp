// Answers to the rule authorizations of the projections: a tracker's waivable rule failures
// authorized or revoked, and the release-wide modified-release confirmation accepted or
// declined. Both keep the current duplicate assessment for reuse and project every selected
// tracker again, so that the projection builder lifts or reinstates the block.
#include <fmt/format.h>

#include <algorithm>

#include "logging/logger.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

// Confirmed given, and nothing else: the one answer shape both operations accept.
bool ruleAnswerIsExactYesNo(const api::RequiredActionAnswer& answer) {
  return answer.Confirmed.has_value() && !answer.TextValue.has_value() && answer.SelectedValues.empty();
}

bool ruleActionPendingInHeader(const api::ReleaseWorkflow& header, const api::RequiredActionID& id,
                            const api::TrackerID* tracker) {
  return std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), [&](const api::RequiredAction& a) {
    if (a.ID != id || a.Status != api::RequiredActionStatusPending) return false;
    if (tracker == nullptr) return true;
    return a.Kind == api::RequiredActionAuthorizeRules && a.TrackerID == *tracker;
  });
}

template <class Map, class Ref>
const typename Map::mapped_type* ruleRecordAtRevision(const Map& map, const Ref& ref) {
  auto found = map.find(ref.ID);
  if (found == map.end() || found->second.Revision != ref.Revision) return nullptr;
  return &found->second;
}

// Keeps the current duplicate assessment for reuse: a fresh pending reuse naming it replaces
// any earlier one. Without an assessment an earlier pending reuse stays as it is.
void keepDupesForRuleReuse(State& state) {
  if (!state.Workflow.Dupes) return;
  PendingDuplicateReuse reuse;
  reuse.Assessment = *state.Workflow.Dupes;
  state.PendingDuplicateReuse = std::move(reuse);
}

ProjectTrackersCommand ruleReprojectionCommand(const State& state, const api::TrackerSelection& selection,
                                    const api::TrackerProjectionInstructionSnapshot& instructions,
                                    const api::TrackerReleaseProjectionSet& set) {
  ProjectTrackersCommand command;
  command.WorkflowID = state.Workflow.ID;
  command.ExpectedRevision = state.Workflow.Revision;
  command.TrackerIDs = selection.TrackerIDs;
  command.Instructions = instructions.Instructions;
  command.ExecutionMode = set.ExecutionMode;
  return command;
}

void logRuleAnswer(StageCall& call, std::string_view message) {
  logging::FromContext(call.ctx, call.module.sharedLogger())->Log(api::LogLevel::kInfo, message);
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> authorizeTrackerRules(StageCall& call,
                                                          const api::TrackerReleaseProjection& projection,
                                                          const api::RequiredAction& action,
                                                          const api::RequiredActionAnswer& answer) {
  if (!ruleAnswerIsExactYesNo(answer)) return InvalidTransition("rule authorization requires an exact confirmation state");
  const bool authorize = *answer.Confirmed;
  const api::RequiredActionStatus& expected =
      authorize ? api::RequiredActionStatusPending : api::RequiredActionStatusResolved;
  if (action.Status != expected) return InvalidTransition("rule authorization confirmation state is stale");

  State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Selection || !header.ProjectionInstructions || !header.TrackerProjections) {
    return InvalidTransition("rule authorization dependencies are incomplete");
  }
  const auto* selection = ruleRecordAtRevision(state.Selections, *header.Selection);
  const auto* instructions = ruleRecordAtRevision(state.ProjectionInstructions, *header.ProjectionInstructions);
  const auto* set = ruleRecordAtRevision(state.Projections, *header.TrackerProjections);
  const bool fresh = selection && instructions && set && set->Instructions &&
                     *set->Instructions == *header.ProjectionInstructions &&
                     (!authorize || ruleActionPendingInHeader(header, action.ID, &projection.TrackerID)) &&
                     action.TrackerID == projection.TrackerID;
  if (!fresh) return InvalidTransition("rule authorization dependencies are stale");

  RuleAuthorizations authorizations = projectionRuleAuthorizations(*set);
  if (authorize) {
    authorizations[projection.TrackerID] = projection.WaivableRuleFingerprint;
  } else {
    authorizations.erase(projection.TrackerID);
  }
  logRuleAnswer(call, fmt::format("release workflow: tracker rule acknowledgement tracker={} decision={}",
                            projection.TrackerID.str(), authorize ? "authorized" : "revoked"));

  keepDupesForRuleReuse(state);
  if (state.PendingDuplicateReuse) {
    auto& invalidated = state.PendingDuplicateReuse->InvalidatedTrackers;
    if (std::find(invalidated.begin(), invalidated.end(), projection.TrackerID) == invalidated.end()) {
      invalidated.push_back(projection.TrackerID);
    }
  }
  // Copied before the hook replaces the records the pointers reach.
  const ProjectTrackersCommand command = ruleReprojectionCommand(state, *selection, *instructions, *set);
  return call.module.stages().projectTrackersWithRuleAuthorizations(call, authorizations, command);
}

Result<api::ReleaseWorkflowCurrent> authorizeModifiedRelease(StageCall& call,
                                                             const api::TrackerReleaseProjectionSet& projections,
                                                             const api::RequiredAction& action,
                                                             const api::RequiredActionAnswer& answer) {
  if (action.Status != api::RequiredActionStatusPending || !ruleAnswerIsExactYesNo(answer)) {
    return InvalidTransition("modified-release confirmation requires a current yes/no answer");
  }
  State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  const bool current = header.Release && header.Selection && header.ProjectionInstructions &&
                       header.TrackerProjections &&
                       *header.TrackerProjections ==
                           api::TrackerReleaseProjectionSetRef{projections.ID, projections.Revision} &&
                       projections.Release == *header.Release && ruleActionPendingInHeader(header, action.ID, nullptr);
  if (!current) return InvalidTransition("modified-release confirmation dependencies are stale");
  const auto* selection = ruleRecordAtRevision(state.Selections, *header.Selection);
  const auto* instructions = ruleRecordAtRevision(state.ProjectionInstructions, *header.ProjectionInstructions);
  if (!selection || !instructions) {
    return InvalidTransition("modified-release confirmation dependencies are unavailable");
  }

  const bool accepted = *answer.Confirmed;
  state.ModifiedReleaseDecision = ModifiedReleaseDecision{projections.ReleaseRef, accepted};
  keepDupesForRuleReuse(state);
  // The decision concerns every selected tracker: none of their verdicts may be reused.
  if (state.PendingDuplicateReuse) state.PendingDuplicateReuse->InvalidatedTrackers = selection->TrackerIDs;
  logRuleAnswer(call, fmt::format("release workflow: modified-release confirmation accepted={}", accepted));

  const RuleAuthorizations authorizations = projectionRuleAuthorizations(projections);
  const ProjectTrackersCommand command = ruleReprojectionCommand(state, *selection, *instructions, projections);
  return call.module.stages().projectTrackersWithRuleAuthorizations(call, authorizations, command);
}

}  // namespace strev::releaseworkflow
