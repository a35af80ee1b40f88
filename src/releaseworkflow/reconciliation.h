// Settling an external effect whose outcome was lost (an image upload, a tracker submission
// or a torrent-client injection interrupted between its begin and completion records), once
// the user confirmed that it did not complete. The answer checks, the tracker-submission case
// and the effect resolution handed to persistence belong to resolveAction.
#pragma once

#include "api/upload_result.h"
#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// "image_hosting": republishes the media set without the action and its unknown-outcome
// failures, with its image requirements to be prepared again, so that hosting can be tried
// again. When the media set, its revision or its retained "media:" resource is gone (or the
// stages the media rests on are stale), the workflow drops its media and everything built on
// it instead (finishUnavailableImageHostingReconciliation) and the view is empty.
Result<api::ReleaseWorkflowCurrent> resolveImageHostingAction(StageCall& call, const api::RequiredAction& action);

// Clears media, descriptions, dry run and upload result ("completed" becomes "active"),
// removes the action and the image-hosting unknown-outcome failures of its scope, and turns
// "blocked" into "active" when no action is left open.
void finishUnavailableImageHostingReconciliation(api::ReleaseWorkflow& header, const api::RequiredAction& action);

// "client_injection" of an executed upload: a new upload result in which the action's
// tracker (compared trimmed and upper-cased) has its unknown injection outcomes of the
// action's scope rewritten as a failed injection: "client_injection_failed" (retry) when the
// registered artifact authority of the current result is still retained, which then carries
// over to the new result for 24 hours, else "missing_exact_torrent" (no retry). The tracker
// submission stays completed. Refused when the result is missing or stale, or when no
// failure is rewritten: settling the effect then would leave the result reporting an unknown
// outcome that nothing can answer any more.
Result<api::UploadResult> reconcileClientInjectionResult(StageCall& call, const api::RequiredAction& action);

// "failed" when any tracker's effective submission status failed or was unavailable; else
// "partial" when any tracker result derives "partial"; else "completed".
api::StageStatus derivedUploadResultStatus(const std::vector<api::UploadTrackerResult>& results);

}  // namespace strev::releaseworkflow
