#include "releaseworkflow/screenshot_suppression.h"

#include "api/fingerprint.h"

namespace strev::releaseworkflow {

std::optional<ScreenshotSuppression> screenshotReferenceSuppression(
    const State& state, const std::vector<api::TrackerID>& trackers,
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions) {
  const api::ReleaseWorkflow& header = state.Workflow;
  bool suppress_all = false;
  if (header.Media) {
    suppress_all = true;
    auto media = state.Media.find(header.Media->ID);
    if (media != state.Media.end() && media->second.Revision == header.Media->Revision && header.Release &&
        media->second.Release == *header.Release) {
      suppress_all = !media->second.AutomaticScreenshotSelection;
    }
  }
  ScreenshotSuppression out;
  for (const api::TrackerID& tracker : trackers) {
    auto found = instructions.find(tracker);
    const api::TrackerProjectionInstructions own =
        found != instructions.end() ? found->second : api::TrackerProjectionInstructions{};
    if (suppress_all || (own.ScreenshotCount && !own.ScreenshotCountIsDefault)) {
      out.insert(api::normalizeTrackerID(tracker.str()).str());
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<ScreenshotSuppression> currentScreenshotReferenceSuppression(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections) return std::nullopt;
  auto found = state.Projections.find(header.TrackerProjections->ID);
  const api::TrackerReleaseProjectionSet set =
      found != state.Projections.end() ? found->second : api::TrackerReleaseProjectionSet{};
  std::vector<api::TrackerID> trackers;
  for (const auto& projection : set.Projections) trackers.push_back(projection.TrackerID);

  bool current = found != state.Projections.end() && set.Revision == header.TrackerProjections->Revision &&
                 header.Release && set.Release == *header.Release;
  std::map<api::TrackerID, api::TrackerProjectionInstructions> instructions;
  if (header.ProjectionInstructions) {
    auto snapshot = state.ProjectionInstructions.find(header.ProjectionInstructions->ID);
    current = current && snapshot != state.ProjectionInstructions.end() &&
              snapshot->second.Revision == header.ProjectionInstructions->Revision &&
              snapshot->second.WorkflowID == header.ID && set.Instructions == header.ProjectionInstructions;
    if (current) instructions = snapshot->second.Instructions;
  } else {
    current = current && !set.Instructions;
  }
  if (current) return screenshotReferenceSuppression(state, trackers, instructions);
  ScreenshotSuppression all;
  for (const api::TrackerID& tracker : trackers) all.insert(api::normalizeTrackerID(tracker.str()).str());
  return all;
}

}  // namespace strev::releaseworkflow
