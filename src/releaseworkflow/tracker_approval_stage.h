// The "approve_trackers" stage.
#pragma once

#include "base/result.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// Records which approval candidates the user lets go on, answering the current approval
// action only (a stale answer is a revision conflict); media, descriptions, dry run and upload
// result are dropped so that they are made for the approved trackers.
Result<api::ReleaseWorkflowCurrent> approveTrackers(StageCall& call, const ApproveTrackersCommand& command);

}  // namespace strev::releaseworkflow
