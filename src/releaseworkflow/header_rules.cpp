#include "releaseworkflow/header_rules.h"

#include <algorithm>
#include <set>
#include <string>

namespace strev::releaseworkflow {

void ReopenCompleted(api::ReleaseWorkflow& header) {
  if (header.Status == api::WorkflowStatusCompleted) header.Status = api::WorkflowStatusActive;
}

void InvalidatePreparedAndDownstream(api::ReleaseWorkflow& header) {
  header.Release.reset();
  header.HDRAnalysis.reset();
  header.AudioAnalysis.reset();
  header.HDRAnalysisEnabled = false;
  header.AudioAnalysisEnabled = false;
  InvalidateTrackerStages(header);
}

void ClearAfterDupes(api::ReleaseWorkflow& header) {
  header.TrackerApproval.reset();
  header.Media.reset();
  header.Descriptions.reset();
  header.DryRun.reset();
  header.UploadResult.reset();
}

void ClearFromProjections(api::ReleaseWorkflow& header) {
  header.TrackerProjections.reset();
  header.TrackerPreflight.reset();
  header.Dupes.reset();
  ClearAfterDupes(header);
}

void InvalidateTrackerStages(api::ReleaseWorkflow& header) {
  header.InputReadiness.reset();
  header.TrackerCatalog.reset();
  header.TrackerRuntime.reset();
  header.Selection.reset();
  header.ProjectionInstructions.reset();
  ClearFromProjections(header);
  ReopenCompleted(header);
}

void setWorkflowStageStatus(api::ReleaseWorkflow& header, const api::StageStatus& stage,
                            std::vector<api::RequiredAction> actions, std::vector<api::WorkflowFailure> failures) {
  static const std::set<std::string, std::less<>> kKnown = {
      "ready",   "stale",   "failed",   "queued",   "running",     "skipped",    "blocked", "partial",
      "pending", "canceled", "executed", "completed", "interrupted", "unavailable"};
  header.RequiredActions = std::move(actions);
  header.Failures = std::move(failures);
  const bool open = std::any_of(header.RequiredActions.begin(), header.RequiredActions.end(), [](const auto& action) {
    return action.Status.str().empty() || action.Status.str() == "pending";
  });
  if (open) {
    header.Status = api::WorkflowStatusBlocked;
  } else if (kKnown.contains(stage.str())) {
    header.Status = api::WorkflowStatusActive;
  }
}

void ResetDescriptions(api::ReleaseWorkflow& header) {
  header.Descriptions.reset();
  header.DryRun.reset();
  header.UploadResult.reset();
  ReopenCompleted(header);
}

}  // namespace strev::releaseworkflow
