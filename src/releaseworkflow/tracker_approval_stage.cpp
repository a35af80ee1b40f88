// The "approve_trackers" stage: in the "post_dupe_gate" mode the user chooses which trackers
// that passed the duplicate gate go on to media, descriptions and upload.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/legacy_recovery.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/tracker_approval_stage.h"

namespace strev::releaseworkflow {

namespace {

bool pendingReconcileAction(const api::RequiredAction& action) {
  return action.Kind == api::RequiredActionReconcileSubmission &&
         (action.Status.str().empty() || action.Status == api::RequiredActionStatusPending);
}

}  // namespace

Result<api::ReleaseWorkflowCurrent> approveTrackers(StageCall& call, const ApproveTrackersCommand& command) {
  State& state = call.state;
  if (NormalizeTrackerDecisionMode(state.TrackerDecisionMode) != TrackerDecisionPostDupeGate) {
    return InvalidTransition("tracker approval is unavailable for this workflow");
  }
  const ProjectedTrackerApproval projected = TRY(projectedTrackerApprovalAction(state, call.now));
  const TrackerApprovalCandidates candidates = TRY(trackerApprovalCandidates(state, call.now));
  const api::TrackerApproval& approval = command.Approval;
  if (!projected.Action || projected.Action->ID != approval.ActionID || !state.Workflow.Dupes ||
      *state.Workflow.Dupes != approval.Dupes || approval.InputFingerprint != candidates.Dupes.InputFingerprint) {
    return Error::Wrapping(fmt::format("{}: tracker approval action is stale", ErrRevisionConflict.message()),
                           {ErrRevisionConflict});
  }

  std::set<std::string> approved;
  for (const auto& raw : approval.TrackerIDs) {
    const std::string id = normalizeDownstreamTrackerID(raw.str());
    if (id.empty()) return InvalidTransition("tracker approval ID is required");
    if (!approved.insert(id).second) {
      return InvalidTransition(fmt::format("tracker approval contains duplicate tracker {}", id));
    }
    if (std::find(candidates.TrackerIDs.begin(), candidates.TrackerIDs.end(), api::TrackerID(id)) ==
        candidates.TrackerIDs.end()) {
      return InvalidTransition(fmt::format("tracker {} is not an approval candidate", id));
    }
  }
  if (approved.empty()) return InvalidTransition("tracker approval requires at least one tracker");
  std::vector<api::TrackerID> approved_in_order;
  for (const auto& projection : candidates.Eligible.Projections) {
    if (approved.contains(projection.TrackerID.str())) approved_in_order.push_back(projection.TrackerID);
  }

  api::TrackerApprovalSnapshot snapshot;
  snapshot.ID = api::TrackerApprovalSnapshotID(TRY(call.module.NewID("tracker_approval")));
  snapshot.InputFingerprint =
      TRY(trackerApprovalFingerprint(projected.ActionInput, candidates.TrackerIDs, approved_in_order));
  const auto& header = state.Workflow;
  snapshot.WorkflowID = header.ID;
  snapshot.Revision = call.revision;
  snapshot.Release = *header.Release;
  snapshot.Selection = *header.Selection;
  snapshot.ProjectionSet = *header.TrackerProjections;
  snapshot.Preflight = *header.TrackerPreflight;
  snapshot.Dupes = api::DupeAssessmentRef{candidates.Dupes.ID, candidates.Dupes.Revision};
  snapshot.CandidateTrackerIDs = candidates.TrackerIDs;
  snapshot.ApprovedTrackerIDs = std::move(approved_in_order);
  snapshot.CreatedAt = call.now;
  if (auto valid = snapshot.Validate(); !valid) return Wrap(valid.error(), "release workflow approve trackers");

  state.TrackerApprovals[snapshot.ID] = snapshot;
  auto& w = state.Workflow;
  w.TrackerApproval = api::TrackerApprovalSnapshotRef{snapshot.ID, snapshot.Revision};
  w.Media.reset();
  w.Descriptions.reset();
  w.DryRun.reset();
  w.UploadResult.reset();
  // The approval answers every question of the duplicate gate, but not an external effect
  // whose outcome is still unknown: its reconcile action and the failures that stand for it
  // stay until the user settles them.
  std::erase_if(w.RequiredActions, [](const api::RequiredAction& action) { return !pendingReconcileAction(action); });
  std::erase_if(w.Failures, [&](const api::WorkflowFailure& failure) {
    return std::none_of(w.RequiredActions.begin(), w.RequiredActions.end(),
                        [&](const api::RequiredAction& action) { return reconcileActionFailure(failure, action); });
  });
  w.Status = w.RequiredActions.empty() ? api::WorkflowStatusActive : api::WorkflowStatusBlocked;

  api::ReleaseWorkflowCurrent result;
  result.TrackerApproval = std::move(snapshot);
  return result;
}

}  // namespace strev::releaseworkflow
