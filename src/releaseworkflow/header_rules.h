// Changes of the workflow header that several stages share.
#pragma once

#include "api/workflow.h"

namespace strev::releaseworkflow {

// A "completed" workflow whose results were invalidated is "active" again.
void ReopenCompleted(api::ReleaseWorkflow& header);

// Clears the prepared release and everything downstream of it (every stage ref from Release
// to UploadResult, both analysis refs) and turns both analysis switches off; "completed"
// becomes "active". The HDR comparison and the HDR image selection stay.
void InvalidatePreparedAndDownstream(api::ReleaseWorkflow& header);

// Clears every reference from InputReadiness to UploadResult except the analyses (HDR
// comparison, HDR images, HDR and audio analysis and their switches stay); "completed"
// becomes "active".
void InvalidateTrackerStages(api::ReleaseWorkflow& header);

// Clears the stages after the duplicate check: tracker approval, media, descriptions, dry run
// and upload result. The status is left as it is.
void ClearAfterDupes(api::ReleaseWorkflow& header);

// Clears the tracker projections and every stage after them (preflight, duplicate check and
// ClearAfterDupes). The status is left as it is.
void ClearFromProjections(api::ReleaseWorkflow& header);

// Copies a stage's actions and failures into the header: "blocked" when an action is open
// (pending or without a status), else "active" for a known stage status; an unknown stage
// status leaves the header status as it is.
void setWorkflowStageStatus(api::ReleaseWorkflow& header, const api::StageStatus& stage,
                            std::vector<api::RequiredAction> actions, std::vector<api::WorkflowFailure> failures);

// Clears Descriptions, DryRun and UploadResult; "completed" becomes "active".
void ResetDescriptions(api::ReleaseWorkflow& header);

}  // namespace strev::releaseworkflow
