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

// Clears Descriptions, DryRun and UploadResult; "completed" becomes "active".
void ResetDescriptions(api::ReleaseWorkflow& header);

}  // namespace strev::releaseworkflow
