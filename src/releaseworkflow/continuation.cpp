#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/continuation.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/strings.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/operation_events.h"

namespace strev::releaseworkflow {

namespace {

using Lanes = std::vector<api::TrackerLaneOutcome>;
using LaneIndex = std::map<std::string, size_t>;

bool stageFailed(const api::StageStatus& s) {
  for (std::string_view w : {"stale", "failed", "blocked", "canceled", "interrupted", "unavailable"}) {
    if (s.str() == w) return true;
  }
  return false;
}

bool actionPending(const api::RequiredAction& action) {
  return action.Status.empty() || action.Status.str() == "pending";
}

bool anyPending(const std::vector<api::RequiredAction>& actions) {
  for (const auto& a : actions) {
    if (actionPending(a)) return true;
  }
  return false;
}

bool laneCanAdvance(const api::TrackerLaneOutcome& lane) {
  return lane.Disposition != api::WorkflowDispositionFailed && lane.Disposition != api::WorkflowDispositionCanceled &&
         lane.Disposition != api::WorkflowDispositionNeedsAction;
}

void advanceLane(api::TrackerLaneOutcome& lane, const api::WorkflowGoal& goal) {
  if (!laneCanAdvance(lane)) return;
  lane.Goal = goal;
  lane.Lifecycle = api::OperationLifecycleReady;
  lane.Disposition = api::WorkflowDispositionNone;
  lane.RequiredActions.clear();
}

void failLane(api::TrackerLaneOutcome& lane) {
  lane.Lifecycle = api::OperationLifecycleTerminal;
  lane.Disposition = api::WorkflowDispositionFailed;
}

void failRetryable(api::TrackerLaneOutcome& lane) {
  failLane(lane);
  lane.Retryable = true;
}

void holdLane(api::TrackerLaneOutcome& lane) {
  lane.Lifecycle = api::OperationLifecycleWaiting;
  lane.Disposition = api::WorkflowDispositionNeedsAction;
}

void applyLaneEvidence(api::TrackerLaneOutcome& lane, const std::vector<api::RequiredAction>& actions,
                       const std::vector<api::WorkflowFailure>& failures) {
  lane.RequiredActions.insert(lane.RequiredActions.end(), actions.begin(), actions.end());
  lane.Failures.insert(lane.Failures.end(), failures.begin(), failures.end());
  if (anyPending(actions)) {
    holdLane(lane);
  } else if (!failures.empty()) {
    failLane(lane);
    lane.Retryable = false;
    for (const auto& f : failures) {
      const std::string& r = f.Failure.Recovery.str();
      if (r == "retry" || r == "authenticate_trackers" || r == "refresh_release") lane.Retryable = true;
    }
  }
}

api::TrackerLaneOutcome* trackerLane(Lanes& lanes, const LaneIndex& index, const api::TrackerID& tracker) {
  auto it = index.find(tracker.str());
  return it == index.end() ? nullptr : &lanes[it->second];
}

void applyTrackerFailures(Lanes& lanes, const LaneIndex& index, const std::vector<api::WorkflowFailure>& failures) {
  for (const auto& failure : failures) {
    if (failure.TrackerID.empty()) continue;
    if (auto* lane = trackerLane(lanes, index, failure.TrackerID)) applyLaneEvidence(*lane, {}, {failure});
  }
}

api::WorkflowExactRefs exactRefs(const api::ReleaseWorkflow& w) {
  return {w.Release, w.TrackerProjections, w.TrackerPreflight, w.Dupes, w.TrackerApproval,
          w.Media,   w.Descriptions,       w.DryRun,           w.UploadResult};
}

const api::TrackerReleaseProjection* projectionOf(const api::ReleaseWorkflowCurrent& c, const api::TrackerID& tracker) {
  if (!c.Projections) return nullptr;
  for (const auto& p : c.Projections->Projections) {
    if (p.TrackerID == tracker) return &p;
  }
  return nullptr;
}

std::pair<std::string, std::string> downstreamStageEligibility(const api::ReleaseWorkflowCurrent& c,
                                                               const api::TrackerReleaseProjection& projection) {
  const api::TrackerID& tracker = projection.TrackerID;
  if (c.TrackerApproval) {
    bool approved = false;
    for (const auto& id : c.TrackerApproval->ApprovedTrackerIDs) approved = approved || id == tracker;
    if (!approved) return {"skipped", "tracker_not_approved_in_gate"};
  }
  if (c.Media && TrackerImageHostFailure(tracker.str(), *c.Media)) return {"skipped", "image_hosting_failed"};
  if (c.Descriptions) {
    const auto results = DescriptionResultsByTracker(*c.Descriptions);
    auto found = results.find(tracker);
    LaneEligibility lane = TrackerDescriptionEligibility(projection, found == results.end() ? nullptr : &found->second);
    if (lane.Eligibility != "eligible") return {lane.Eligibility, lane.Reason};
  }
  if (c.DryRun) {
    const api::TrackerDryRunReport* report = nullptr;
    for (const auto& r : c.DryRun->Reports) {
      if (r.TrackerID == tracker) report = &r;
    }
    LaneEligibility lane = TrackerDryRunEligibility(report);
    if (lane.Eligibility != "eligible") return {lane.Eligibility, lane.Reason};
  }
  return {"eligible", ""};
}

// The projection-level rule, then the downstream stages.
std::pair<std::string, std::string> uploadEligibility(const api::ReleaseWorkflowCurrent& c,
                                                      const api::TrackerReleaseProjection& projection) {
  if (!projection.UploadReady || projection.Readiness.str() != "ready") return {"skipped", "not_ready"};
  const api::TrackerDupeAssessment* dupe = nullptr;
  if (c.Dupes) {
    for (const auto& r : c.Dupes->Results) {
      if (r.TrackerID == projection.TrackerID) dupe = &r;
    }
  }
  if (dupe == nullptr || dupe->Decision.str() == "pending") return {"unknown", ""};
  if (dupe->Status == api::StageStatusFailed) return {"skipped", "duplicate_check_failed"};
  if (dupe->Decision.str() == "accepted" ||
      (dupe->RequiresStaffToken && !(dupe->Decision.str() == "ignored" && dupe->StaffTokenConfirmed))) {
    return {"skipped", "duplicate_found"};
  }
  return downstreamStageEligibility(c, projection);
}

}  // namespace

std::vector<api::TrackerLaneOutcome> projectTrackerLaneOutcomes(const api::ReleaseWorkflowCurrent& c) {
  Lanes lanes;
  if (!c.Projections) return lanes;
  LaneIndex index;
  const api::WorkflowExactRefs refs = exactRefs(c.Workflow);
  for (const auto& projection : c.Projections->Projections) {
    api::TrackerLaneOutcome lane;
    lane.TrackerID = projection.TrackerID;
    lane.DisplayName = projection.DisplayName;
    lane.Goal = api::WorkflowGoalTrackersAssessed;
    lane.Lifecycle = api::OperationLifecycleReady;
    lane.Disposition = api::WorkflowDispositionNone;
    lane.Refs = refs;
    applyLaneEvidence(lane, projection.RequiredActions, projection.Failures);
    if (projection.Readiness.str() == "ineligible" || projection.Readiness.str() == "stale") failLane(lane);
    lanes.push_back(std::move(lane));
    index[projection.TrackerID.str()] = lanes.size() - 1;
  }
  if (c.Preflight) {
    for (const auto& result : c.Preflight->Results) {
      auto* lane = trackerLane(lanes, index, result.TrackerID);
      if (lane == nullptr) continue;
      std::vector<api::RequiredAction> fresh;
      for (const auto& action : result.RequiredActions) {
        bool seen = false;
        for (const auto& have : lane->RequiredActions) seen = seen || have.ID == action.ID;
        if (!seen) fresh.push_back(action);
      }
      applyLaneEvidence(*lane, fresh, result.Failures);
      const std::string& state = result.State.str();
      if (state == "ready") {
        advanceLane(*lane, api::WorkflowGoalTrackersAssessed);
      } else if (state == "failed") {
        failLane(*lane);
      } else if (state == "expired" || state == "retryable") {
        failRetryable(*lane);
      } else if (state == "action_required") {
        holdLane(*lane);
      }
    }
  }
  if (c.Dupes) {
    for (const auto& result : c.Dupes->Results) {
      auto* lane = trackerLane(lanes, index, result.TrackerID);
      if (lane == nullptr) continue;
      applyLaneEvidence(*lane, result.RequiredActions, result.Failures);
      if (result.Decision.str() == "pending" || anyPending(result.RequiredActions)) {
        holdLane(*lane);
      } else if (result.Decision.str() == "accepted") {
        failLane(*lane);
        if (strictDupeResult(result)) lane->RequiredActions.clear();
      } else if (stageSucceeded(result.Status)) {
        advanceLane(*lane, api::WorkflowGoalDuplicatesDecided);
      } else if (stageFailed(result.Status)) {
        failRetryable(*lane);
      }
    }
  }
  if (c.Media && stageSucceeded(c.Media->Status)) {
    for (auto& lane : lanes) advanceLane(lane, api::WorkflowGoalMediaReady);
    std::vector<api::WorkflowFailure> failures;
    for (const auto& f : c.Media->Failures) {
      const bool skipped_host = c.Media->ImageHostUploadSkipped && f.Failure.Operation == api::OperationKindImageHosting &&
                                f.Failure.Code != api::FailureUnknownSubmissionOutcome;
      if (!skipped_host) failures.push_back(f);
    }
    applyTrackerFailures(lanes, index, failures);
  }
  if (c.Descriptions) {
    std::map<std::string, bool> described;
    for (const auto& result : c.Descriptions->TrackerResults) {
      described[result.TrackerID.str()] = true;
      auto* lane = trackerLane(lanes, index, result.TrackerID);
      if (lane == nullptr) continue;
      if (stageSucceeded(result.Status)) {
        advanceLane(*lane, api::WorkflowGoalDescriptionsReady);
      } else if (stageFailed(result.Status)) {
        failRetryable(*lane);
      }
    }
    for (auto& lane : lanes) {
      if (described.contains(lane.TrackerID.str()) || !laneCanAdvance(lane)) continue;
      const auto* projection = projectionOf(c, lane.TrackerID);
      if (projection == nullptr || !projection->Artifacts.Description) advanceLane(lane, api::WorkflowGoalDescriptionsReady);
    }
    applyTrackerFailures(lanes, index, c.Descriptions->Failures);
  }
  if (c.DryRun) {
    for (const auto& report : c.DryRun->Reports) {
      auto* lane = trackerLane(lanes, index, report.TrackerID);
      if (lane == nullptr) continue;
      lane->Failures.insert(lane->Failures.end(), report.Failures.begin(), report.Failures.end());
      if (report.Status == api::StageStatusBlocked) {
        holdLane(*lane);
        lane->Retryable = false;
      } else if (stageSucceeded(report.Status) && stageSucceeded(report.ClientInjection.Status)) {
        advanceLane(*lane, api::WorkflowGoalDryRun);
        lane->Disposition = api::WorkflowDispositionSucceeded;
      } else {
        failRetryable(*lane);
      }
    }
  }
  if (c.UploadResult) {
    for (const auto& result : c.UploadResult->Results) {
      auto* lane = trackerLane(lanes, index, result.TrackerID);
      if (lane == nullptr) continue;
      lane->Failures.insert(lane->Failures.end(), result.Failures.begin(), result.Failures.end());
      lane->Lifecycle = api::OperationLifecycleTerminal;
      if (stageSucceeded(result.Status)) {
        lane->Goal = api::WorkflowGoalUploaded;
        lane->Disposition = api::WorkflowDispositionSucceeded;
      } else {
        lane->Disposition = api::WorkflowDispositionFailed;
        lane->Retryable = true;
      }
    }
  }
  for (const auto& projection : c.Projections->Projections) {
    auto* lane = trackerLane(lanes, index, projection.TrackerID);
    if (lane == nullptr) continue;
    auto [eligibility, reason] = uploadEligibility(c, projection);
    lane->UploadEligibility = api::UploadEligibility(eligibility);
    lane->UploadSkipReason = api::UploadSkipReason(reason);
    if (reason == "not_ready") lane->UploadSkipDetail = TrackerBlockingPolicyMessage(projection);
  }
  if (c.Operation) {
    for (const auto& item : c.Operation->Items) {
      if (item.Kind != "tracker" && item.Kind != "description_group" && item.Kind != "upload") continue;
      auto* lane = trackerLane(lanes, index, api::TrackerID(item.ID));
      if (lane == nullptr) continue;
      const std::string& s = item.Status.str();
      if (s == "queued" || s == "pending") {
        lane->Lifecycle = api::OperationLifecycleQueued;
      } else if (s == "running") {
        lane->Lifecycle = api::OperationLifecycleRunning;
      } else if (s == "blocked") {
        holdLane(*lane);
      } else if (s == "partial" || s == "canceled") {
        lane->Lifecycle = api::OperationLifecycleTerminal;
        lane->Disposition = s == "partial" ? api::WorkflowDispositionPartial : api::WorkflowDispositionCanceled;
      } else if (s == "stale" || s == "failed" || s == "interrupted" || s == "unavailable") {
        failRetryable(*lane);
      }
    }
  }
  return lanes;
}

std::pair<api::OperationLifecycle, api::WorkflowDisposition> reduceWorkflowOutcome(const Lanes& lanes,
                                                                                   const api::ReleaseWorkflowCurrent& c) {
  if (c.Workflow.Status == api::WorkflowStatusCanceled) return {api::OperationLifecycleTerminal, api::WorkflowDispositionCanceled};
  if (c.Operation && !isTerminalProgressStatus(c.Operation->Status)) {
    const std::string& s = c.Operation->Status.str();
    if (s == "queued" || s == "pending") return {api::OperationLifecycleQueued, api::WorkflowDispositionNone};
    if (s == "running") return {api::OperationLifecycleRunning, api::WorkflowDispositionNone};
    if (s == "ready") return {api::OperationLifecycleTerminal, api::WorkflowDispositionSucceeded};
  }
  int open = 0, failed = 0, succeeded = 0, action = 0;
  for (const auto& lane : lanes) {
    const std::string& d = lane.Disposition.str();
    if (d == "none" || d == "partial") ++open;
    if (d == "failed" || d == "canceled") ++failed;
    if (d == "succeeded") ++succeeded;
    if (d == "needs_action") ++action;
  }
  if (open > 0) {
    return {api::OperationLifecycleReady,
            failed == 0 && succeeded == 0 ? api::WorkflowDispositionNone : api::WorkflowDispositionPartial};
  }
  if (action > 0 || anyPending(c.Workflow.RequiredActions)) {
    return {api::OperationLifecycleWaiting,
            failed == 0 && succeeded == 0 ? api::WorkflowDispositionNeedsAction : api::WorkflowDispositionPartial};
  }
  if (succeeded > 0 && failed > 0) return {api::OperationLifecycleTerminal, api::WorkflowDispositionPartial};
  if (succeeded > 0) return {api::OperationLifecycleTerminal, api::WorkflowDispositionSucceeded};
  if (failed > 0) return {api::OperationLifecycleTerminal, api::WorkflowDispositionFailed};
  if (c.Workflow.Status == api::WorkflowStatusFailed || !c.Workflow.Failures.empty()) {
    return {api::OperationLifecycleTerminal, api::WorkflowDispositionFailed};
  }
  if (c.Workflow.Status == api::WorkflowStatusCompleted) {
    return {api::OperationLifecycleTerminal, api::WorkflowDispositionSucceeded};
  }
  return {api::OperationLifecycleReady, api::WorkflowDispositionNone};
}

bool workflowRequiresDescriptions(const api::ReleaseWorkflowCurrent& c) {
  if (c.Projections) {
    for (const auto& p : c.Projections->Projections) {
      if (p.Artifacts.Description && p.Readiness.str() != "ineligible") return true;
    }
  }
  if (c.Catalog && c.Selection) {
    for (const auto& tracker : c.Catalog->Trackers) {
      bool selected = false;
      for (const auto& id : c.Selection->TrackerIDs) selected = selected || id == tracker.TrackerID;
      if (selected && tracker.Capabilities.Description) return true;
    }
  }
  return false;
}

bool descriptionsHaveViableTracker(const std::optional<api::DescriptionSet>& d) {
  if (!d) return false;
  if (d->TrackerResults.empty()) return !d->Descriptions.empty() || d->Status == api::StageStatusSkipped;
  for (const auto& r : d->TrackerResults) {
    if (stageSucceeded(r.Status)) return true;
  }
  return false;
}

namespace {

struct Availability {
  bool available = true;
  std::string code;
  std::string reason;
};

Availability unavailable(std::string code, std::string reason) { return {false, std::move(code), std::move(reason)}; }

// The duplicate assessment still speaks for the current projections and has not expired.
bool dupesFresh(const Time& now, const api::ReleaseWorkflowCurrent& c) {
  if (c.Preflight && !c.Preflight->ExpiresAt.After(now)) return false;
  const auto& ref = c.Dupes->ProjectionSet;
  return ref.ID == c.Projections->ID && ref.Revision == c.Projections->Revision && c.Dupes->ExpiresAt.After(now);
}

Availability mediaReady(const Time& now, const api::ReleaseWorkflowCurrent& c) {
  if (!c.Projections) return unavailable("trackers_required", "Select and assess trackers first.");
  if (!c.Dupes) return unavailable("duplicates_required", "Run duplicate checking first.");
  if (now != Time() && !dupesFresh(now, c)) {
    return unavailable("duplicates_required", "Refresh tracker assessment and duplicate checking in Dupe Checking.");
  }
  for (const auto& projection : c.Projections->Projections) {
    auto [eligibility, reason] = uploadEligibility(c, projection);
    if (reason != "not_ready" && reason != "duplicate_check_failed" && reason != "duplicate_found") return {};
  }
  for (const auto& lane : projectTrackerLaneOutcomes(c)) {
    for (const auto& action : lane.RequiredActions) {
      if (actionPending(action) && !TrimSpace(action.Prompt).empty()) {
        return unavailable("duplicates_required", std::string(TrimSpace(action.Prompt)));
      }
    }
    if (!TrimSpace(lane.UploadSkipDetail).empty()) {
      return unavailable("duplicates_required",
                         std::string(TrimSpace(lane.UploadSkipDetail)) + " Review tracker restrictions in Dupe Checking.");
    }
  }
  return unavailable("duplicates_required",
                     "No tracker can proceed. Review tracker restrictions and duplicate decisions in Dupe Checking.");
}

Availability goalAvailability(const api::WorkflowGoal& goal, const Time& now, const api::ReleaseWorkflowCurrent& c) {
  if (c.Workflow.Status == api::WorkflowStatusCanceled) return unavailable("workflow_canceled", "Workflow is canceled.");
  if (c.Workflow.Status == api::WorkflowStatusCompleted && goal != api::WorkflowGoalUploaded) {
    return unavailable("workflow_complete", "Workflow is complete.");
  }
  if (c.Operation && !isTerminalProgressStatus(c.Operation->Status)) {
    return unavailable("operation_active", "Wait for the active operation to finish.");
  }
  const std::string& g = goal.str();
  if (g == "input_ready" && !c.Release) return unavailable("preparation_required", "Prepare a release first.");
  if ((g == "trackers_projected" || g == "trackers_assessed" || g == "duplicates_decided") && !c.Release) {
    return unavailable("preparation_required", "Prepare the selected source first.");
  }
  if (g == "media_ready") return mediaReady(now, c);
  if (g == "descriptions_ready") {
    if (!c.Projections) return unavailable("trackers_required", "Select and assess trackers first.");
    if (!c.Media) return unavailable("media_required", "Capture and select the required release images first.");
    if (!stageSucceeded(c.Media->Status)) {
      for (const auto& action : c.Media->RequiredActions) {
        if (actionPending(action) && !TrimSpace(action.Prompt).empty()) {
          return unavailable("media_required", std::string(TrimSpace(action.Prompt)));
        }
      }
      return unavailable("media_required", "Required release images are not ready.");
    }
  }
  if (g == "upload_reviewed" || g == "dry_run" || g == "uploaded") {
    if (!c.Projections) return unavailable("trackers_required", "Select and assess trackers first.");
    if (workflowRequiresDescriptions(c) && !descriptionsHaveViableTracker(c.Descriptions)) {
      return unavailable("descriptions_required", "Prepare at least one eligible tracker description first.");
    }
  }
  return {};
}

}  // namespace

std::vector<api::GoalAvailability> projectAvailableGoals(const Time& now, const api::ReleaseWorkflowCurrent& c) {
  std::vector<api::GoalAvailability> goals;
  for (const api::WorkflowGoal* goal :
       {&api::WorkflowGoalPrepared, &api::WorkflowGoalInputReady, &api::WorkflowGoalTrackersProjected,
        &api::WorkflowGoalTrackersAssessed, &api::WorkflowGoalDuplicatesDecided, &api::WorkflowGoalMediaReady,
        &api::WorkflowGoalDescriptionsReady, &api::WorkflowGoalUploadReviewed, &api::WorkflowGoalDryRun,
        &api::WorkflowGoalUploaded}) {
    Availability a = goalAvailability(*goal, now, c);
    goals.push_back({*goal, a.available, a.available ? "available" : a.code, a.reason});
  }
  return goals;
}

api::WorkflowContinuation projectWorkflowContinuationForState(const State* state, const Time& now,
                                                              const api::ReleaseWorkflowCurrent& current) {
  api::WorkflowContinuation view;
  view.TrackerOutcomes = projectTrackerLaneOutcomes(current);
  std::tie(view.Lifecycle, view.Disposition) = reduceWorkflowOutcome(view.TrackerOutcomes, current);
  view.RequiredActions = current.Workflow.RequiredActions;
  // The approval gate's action is derived from the evidence rather than stored; a failure to
  // derive it leaves the stored actions alone.
  if (state != nullptr) {
    if (auto projected = projectedTrackerApprovalAction(*state, now); projected && projected->Action) {
      const bool listed = std::any_of(view.RequiredActions.begin(), view.RequiredActions.end(),
                                      [&](const auto& a) { return a.ID == projected->Action->ID; });
      if (!listed) view.RequiredActions.push_back(*projected->Action);
    }
  }
  view.DuplicateReusePending = state != nullptr && state->PendingDuplicateReuse.has_value();
  view.Refs = exactRefs(current.Workflow);
  view.AvailableGoals = projectAvailableGoals(now, current);
  view.Events = projectWorkflowEvents(current);
  return view;
}

}  // namespace strev::releaseworkflow
