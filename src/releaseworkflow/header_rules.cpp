#include "releaseworkflow/header_rules.h"

namespace strev::releaseworkflow {

void ReopenCompleted(api::ReleaseWorkflow& header) {
  if (header.Status == api::WorkflowStatusCompleted) header.Status = api::WorkflowStatusActive;
}

void InvalidatePreparedAndDownstream(api::ReleaseWorkflow& header) {
  header.Release.reset();
  header.InputReadiness.reset();
  header.TrackerCatalog.reset();
  header.TrackerRuntime.reset();
  header.Selection.reset();
  header.ProjectionInstructions.reset();
  header.TrackerProjections.reset();
  header.TrackerPreflight.reset();
  header.Dupes.reset();
  header.TrackerApproval.reset();
  header.Media.reset();
  header.HDRAnalysis.reset();
  header.AudioAnalysis.reset();
  header.Descriptions.reset();
  header.DryRun.reset();
  header.UploadResult.reset();
  header.HDRAnalysisEnabled = false;
  header.AudioAnalysisEnabled = false;
  ReopenCompleted(header);
}

void ResetDescriptions(api::ReleaseWorkflow& header) {
  header.Descriptions.reset();
  header.DryRun.reset();
  header.UploadResult.reset();
  ReopenCompleted(header);
}

}  // namespace strev::releaseworkflow
