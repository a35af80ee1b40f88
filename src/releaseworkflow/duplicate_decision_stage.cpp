// The "decide_duplicates" stage: the user's answer for trackers whose duplicate result waits
// for a decision, or a change of an earlier answer. The current assessment is copied, decided
// and republished as a new snapshot that keeps the retained evidence of the decided one.
#include <set>

#include <fmt/format.h>

#include "base/strings.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow {

namespace {

bool decidable(const api::DupeDecision& decision) {
  return decision == api::DupeDecisionPending || decision == api::DupeDecisionAccepted ||
         decision == api::DupeDecisionIgnored;
}

// Applies the command's decision (if any) to one result of the copy being decided.
Result<void> decideResult(api::TrackerDupeAssessment& result, const DecideDuplicatesCommand& command,
                          const api::DupeAssessmentID& decided_id, bool debug) {
  auto given = command.Decisions.find(result.TrackerID);
  if (given == command.Decisions.end()) {
    // A result still waiting keeps its question under a new action id.
    if (result.Decision == api::DupeDecisionPending) {
      for (auto& action : result.RequiredActions) action.ID = api::RequiredActionID();
    }
    return Ok();
  }
  const api::DupeDecision& decision = given->second;
  const std::string& tracker = result.TrackerID.str();
  if (!decidable(result.Decision) ||
      (decision != api::DupeDecisionAccepted && decision != api::DupeDecisionIgnored)) {
    return InvalidTransition(fmt::format("invalid duplicate decision for tracker {}", tracker));
  }
  const bool ignored = decision == api::DupeDecisionIgnored;
  if (ignored && strictDupeResult(result)) {
    return InvalidTransition(fmt::format("tracker {} is already in client and cannot be overridden", tracker));
  }
  // Only a confirmation made for this very assessment counts: every decision publishes a new
  // one, so an earlier confirmation cannot be replayed against later evidence.
  auto confirmation = command.StaffTokenConfirmations.find(result.TrackerID);
  const bool confirmed = confirmation != command.StaffTokenConfirmations.end() && confirmation->second == decided_id;
  if (ignored && result.RequiresStaffToken && !confirmed && !debug) {
    return InvalidTransition(
        fmt::format("tracker {} requires confirmation of an appropriate staff-issued token", tracker));
  }
  result.StaffTokenConfirmed = ignored && result.RequiresStaffToken && confirmed;
  result.Decision = decision;
  result.Status = api::StageStatusCompleted;
  result.RequiredActions.clear();
  return Ok();
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> decideDuplicates(StageCall& call, const DecideDuplicatesCommand& command) {
  State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.Dupes) return InvalidTransition("duplicate assessment is required");
  auto current = state.Dupes.find(header.Dupes->ID);
  if (current == state.Dupes.end() || current->second.Revision != header.Dupes->Revision ||
      !current->second.ExpiresAt.After(call.now)) {
    return InvalidTransition("duplicate assessment is stale or unavailable");
  }
  const api::DupeAssessmentID decided_id = current->second.ID;

  PrivateValue evidence;
  auto retained = call.module.privateStore().Get(call.owner, header.ID, "dupe:" + decided_id.str(), call.now);
  if (retained) {
    evidence = std::move(*retained);
  } else if (!retained.error().Is(ErrPrivateResourceUnavailable)) {
    return Wrap(retained.error(), "release workflow load duplicate evidence");
  }

  auto copied = current->second.Clone();
  if (!copied) return Wrap(copied.error(), "release workflow clone duplicate assessment");
  api::DupeAssessment decided = std::move(*copied);

  const bool debug = workflowDebugMode(state);
  std::set<api::TrackerID> trackers;
  for (auto& result : decided.Results) {
    trackers.insert(result.TrackerID);
    TRY(decideResult(result, command, decided_id, debug));
  }
  for (const auto& [tracker, decision] : command.Decisions) {
    if (!trackers.contains(tracker)) {
      return InvalidTransition(fmt::format("duplicate decision tracker {} is absent", tracker.str()));
    }
  }

  TRY(stampDupeActions(call.module, decided, call.revision, call.now));
  decided.Status = dupeAssessmentStatus(decided);
  api::DupeAssessment published = TRY(publishDupes(call.module, state, call.revision, call.now, decided));
  if (retained) {
    if (auto kept = call.module.privateStore().Put(call.owner, state.Workflow.ID, "dupe:" + published.ID.str(),
                                                   evidence, published.ExpiresAt);
        !kept) {
      return Wrap(kept.error(), "release workflow retain decided duplicate evidence");
    }
  }
  api::ReleaseWorkflowCurrent result;
  result.Dupes = std::move(published);
  return result;
}

}  // namespace strev::releaseworkflow
