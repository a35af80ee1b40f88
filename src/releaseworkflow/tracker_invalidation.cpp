#include "releaseworkflow/tracker_invalidation.h"

#include <algorithm>

#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kInvalidationPrompt = "tracker projection invalidated";

std::string invalidationTrackerID(std::string_view id) { return ToUpper(TrimSpace(id)); }

bool invalidatedTracker(const std::vector<std::string>& trackers, const api::TrackerID& tracker) {
  return std::find(trackers.begin(), trackers.end(), invalidationTrackerID(tracker.str())) != trackers.end();
}

// The command's ids normalised, blanks and later repeats dropped.
std::vector<std::string> invalidationTrackerIDs(const TrackerIDList& ids) {
  std::vector<std::string> out;
  if (!ids) return out;
  for (const auto& id : *ids) {
    std::string tracker = invalidationTrackerID(id.str());
    if (tracker.empty() || std::find(out.begin(), out.end(), tracker) != out.end()) continue;
    out.push_back(std::move(tracker));
  }
  return out;
}

bool awaitsReconciliation(const api::ReleaseWorkflow& header) {
  return std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), [](const api::RequiredAction& a) {
    return a.Kind == api::RequiredActionReconcileSubmission &&
           (a.Status.empty() || a.Status == api::RequiredActionStatusPending);
  });
}

}  // namespace

Result<void> filterPreflight(StageCall& call, const std::vector<std::string>& trackers,
                             const api::TrackerReleaseProjectionSetRef& projections) {
  api::ReleaseWorkflow& header = call.state.Workflow;
  if (!header.TrackerPreflight) return Ok();
  api::TrackerPreflightAssessment copy;
  if (auto found = call.state.Preflights.find(header.TrackerPreflight->ID); found != call.state.Preflights.end()) {
    copy = found->second;
  }
  std::erase_if(copy.Results, [&](const auto& result) { return invalidatedTracker(trackers, result.TrackerID); });
  if (copy.Results.empty()) {
    header.TrackerPreflight.reset();
    return Ok();
  }
  auto id = call.module.NewID("preflight");
  if (!id) return Wrap(id.error(), "release workflow invalidate preflight");
  copy.ID = api::TrackerPreflightAssessmentID(*id);
  copy.Revision = call.revision;
  copy.ProjectionSet = projections;
  copy.Status = api::StageStatusStale;
  copy.CreatedAt = call.now;
  copy.ExpiresAt = call.now.Add(Duration(1));
  header.TrackerPreflight = api::TrackerPreflightAssessmentRef{copy.ID, copy.Revision};
  call.state.Preflights[copy.ID] = std::move(copy);
  return Ok();
}

Result<void> filterDupes(StageCall& call, const std::vector<std::string>& trackers,
                         const api::TrackerReleaseProjectionSetRef& projections,
                         const std::optional<api::TrackerPreflightAssessmentRef>& preflight) {
  api::ReleaseWorkflow& header = call.state.Workflow;
  if (!header.Dupes) return Ok();
  api::DupeAssessment copy;
  if (auto found = call.state.Dupes.find(header.Dupes->ID); found != call.state.Dupes.end()) copy = found->second;
  std::erase_if(copy.Results, [&](const auto& result) { return invalidatedTracker(trackers, result.TrackerID); });
  if (copy.Results.empty()) {
    header.Dupes.reset();
    return Ok();
  }
  auto id = call.module.NewID("dupes");
  if (!id) return Wrap(id.error(), "release workflow invalidate dupes");
  copy.ID = api::DupeAssessmentID(*id);
  copy.Revision = call.revision;
  copy.ProjectionSet = projections;
  copy.Preflight = preflight;
  copy.Status = api::StageStatusStale;
  copy.CreatedAt = call.now;
  copy.ExpiresAt = call.now.Add(Duration(1));
  header.Dupes = api::DupeAssessmentRef{copy.ID, copy.Revision};
  call.state.Dupes[copy.ID] = std::move(copy);
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> invalidateTrackers(StageCall& call, const InvalidateTrackersCommand& command) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections) return InvalidTransition("tracker projections are unavailable");
  const std::vector<std::string> trackers = invalidationTrackerIDs(command.TrackerIDs);
  if (trackers.empty()) return Error::New("release workflow tracker invalidation requires tracker ids");
  if (header.UploadResult) return InvalidTransition("trackers cannot be invalidated after an upload result");
  if (awaitsReconciliation(header)) {
    return InvalidTransition("trackers cannot be invalidated while an external effect awaits reconciliation");
  }

  api::TrackerReleaseProjectionSet set;
  if (auto found = state.Projections.find(header.TrackerProjections->ID); found != state.Projections.end()) {
    set = found->second;
  }
  for (const auto& tracker : trackers) {
    const bool projected = std::any_of(set.Projections.begin(), set.Projections.end(), [&](const auto& projection) {
      return invalidationTrackerID(projection.TrackerID.str()) == tracker;
    });
    if (!projected) return InvalidTransition(fmt::format("tracker {} has no tracker projection", tracker));
  }

  api::RequiredAction action;
  action.ID = api::RequiredActionID(TRY(call.module.NewID("action")));
  action.Kind = api::RequiredActionProvideTrackerInput;
  action.Status = api::RequiredActionStatusPending;
  action.WorkflowRevision = call.revision;
  action.Prompt = std::string(TrimSpace(command.Reason));
  if (action.Prompt.empty()) action.Prompt = std::string(kInvalidationPrompt);
  action.CreatedAt = call.now;

  std::erase_if(set.Projections, [&](const auto& projection) { return invalidatedTracker(trackers, projection.TrackerID); });
  api::ReleaseWorkflowCurrent view;
  if (!set.Projections.empty()) {
    set.ID = api::TrackerReleaseProjectionSetID(TRY(call.module.NewID("projections")));
    set.Revision = call.revision;
    set.Status = api::StageStatusStale;
    set.CreatedAt = call.now;
    set.Preflight.reset();
    set.RequiredActions.push_back(action);
    header.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, set.Revision};
    state.Projections[set.ID] = set;
    view.Projections = std::move(set);
    TRY(filterPreflight(call, trackers, *header.TrackerProjections));
    TRY(filterDupes(call, trackers, *header.TrackerProjections, header.TrackerPreflight));
  } else {
    header.TrackerProjections.reset();
    header.TrackerPreflight.reset();
    header.Dupes.reset();
  }
  ClearAfterDupes(header);
  header.Status = api::WorkflowStatusBlocked;
  header.RequiredActions.push_back(std::move(action));
  TRY(call.module.invalidateWorkflowPrivateResources(call.ctx, call.owner, state));
  return view;
}

}  // namespace strev::releaseworkflow
