// Upload retries: repeat part of an executed upload for chosen trackers and publish a new
// UploadResult that merges the new outcomes into the earlier ones.
//
// A retry starts only from the upload result the workflow currently references, so that an
// older result can never bring back trackers a later result completed. Nothing is attempted
// again while its outcome is unknown: an entry with an unknown submission outcome (or a lost
// receipt) is never a target, and both retries are refused while a reconcile action is pending
// for a selected tracker or the whole release.
#pragma once

#include <vector>

#include "api/upload_result.h"
#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"
#include "releaseworkflow/upload_plan_stage.h"

namespace strev::releaseworkflow {

inline constexpr std::string_view kInjectionAuthorityUnavailableMessage =
    "Registered tracker artifact authority is unavailable. The tracker upload will not be resubmitted.";

// "retry_failed_uploads": builds, executes and releases a fresh plan for exactly the targets
// whose submission failed retryably, replaces their entries in the earlier list (order kept)
// and publishes it with the earlier authority overlaid by the new one.
Result<api::ReleaseWorkflowCurrent> retryFailedUploads(StageCall& call, const RetryFailedUploadsCommand& command);

// "retry_client_injections": injects again the torrents the targets already registered, using
// the authority the earlier result retained (refused as "stale_result" with recovery "none"
// when it is gone), and publishes the earlier entries with only their injection fields
// replaced. Nothing is submitted to a tracker.
Result<api::ReleaseWorkflowCurrent> retryClientInjections(StageCall& call, const RetryClientInjectionsCommand& command);

// The record publishUploadResult needs when no plan was built: the projection set, duplicate
// assessment, media set and description set the earlier result names, and a plan carrying
// only its TrackerApproval and InputFingerprint. A missing snapshot wraps
// ErrInvalidTransition.
Result<preparedUploads> preparedUploadsForRetriedResult(const State& state, const api::UploadResult& earlier);

// The entries a client-injection retry may target: the submission completed, the injection
// failed with "client_injection_failed", and no outcome is unknown or lost.
bool injectionRetryTarget(const api::UploadTrackerResult& entry);

}  // namespace strev::releaseworkflow
