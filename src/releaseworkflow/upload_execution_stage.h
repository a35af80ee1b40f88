// Upload execution: submits the reviewed upload plan and records its outcome as the
// workflow's UploadResult.
//
// The exact plan the dry run retained is taken out of the private resource store and executed
// as it is (it is never rebuilt); without a dry run a plan is built for this execution. Every
// planned tracker gets one result. A tracker whose submission began and never completed has
// an unknown outcome, read from the stored effect rows: it is recorded as such, with a
// reconcile action, and never offered for a retry that could submit it twice.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/upload_plan.h"
#include "api/upload_result.h"
#include "api/workflow.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/registered_artifacts.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/upload_plan_stage.h"

namespace strev::releaseworkflow {

// The message of the refusals of an execution (each an api::OperationError).
inline constexpr std::string_view kUploadPendingDecisionMessage =
    "Upload requires resolution of a pending tracker decision.";
inline constexpr std::string_view kUploadReviewFirstMessage =
    "Prepare and review the upload before confirming its tracker preparation result.";
inline constexpr std::string_view kUploadPlanUnavailableMessage =
    "The exact reviewed upload plan is no longer available. Prepare and review uploads again.";
inline constexpr std::string_view kUploadPlanMismatchMessage =
    "Workflow inputs no longer match the exact reviewed upload plan. Prepare and review uploads again.";
inline constexpr std::string_view kUploadUnknownOutcomeMessage =
    "An earlier tracker submission or client injection has an unknown outcome. Confirm its outcome before uploading.";

// "execute_uploads": refuses while a tracker decision or an unknown submission outcome is
// pending for a selected tracker (or the whole release), takes the reviewed plan, skips what
// unattended mode cannot decide, executes the selected trackers and publishes the result.
Result<api::ReleaseWorkflowCurrent> executeUploads(StageCall& call, const ExecuteUploadsCommand& command);

// Publishes `results` as a new UploadResult of `record`'s snapshots: retains the authority for
// 24 hours when a later client-injection retry may need it (a failing retention only logs a
// warning), closes the workflow as "completed" and raises a reconcile action for every
// unknown outcome that can be confirmed ("blocked" then).
Result<api::ReleaseWorkflowCurrent> publishUploadResult(StageCall& call, const preparedUploads& record,
                                                        std::vector<api::UploadTrackerResult> results,
                                                        const RegisteredArtifactAuthority& authority);

// The plan to execute: the one the referenced dry run retained (consumed, and refused as a
// "stale_review" when it is gone or no longer matches the workflow), else a fresh plan.
Result<std::shared_ptr<preparedUploads>> preparedUploadsForExecution(Module& module, Context& ctx,
                                                                     std::string_view owner_id, const State& state,
                                                                     bool no_seed,
                                                                     const std::vector<api::TrackerID>& requested,
                                                                     const Time& now);

// A required action that unattended mode may skip: in "unattended" mode, bound to a tracker,
// of a kind the user can decide later.
bool unattendedMaySkip(const api::InteractionMode& mode, const api::RequiredAction& action);

// In unattended mode every selected tracker carrying such an action is skipped in place.
void skipUnattendedUploadTrackers(api::UploadPlan& plan, const ExecuteUploadsCommand& command);

// True for an empty tracker id, an empty request, or a tracker the request names (trimmed,
// upper-cased).
bool uploadTrackerSelected(const api::TrackerID& tracker, const std::vector<api::TrackerID>& requested);

// The trackers to execute, in plan order, spelled as in the plan.
Result<std::vector<api::TrackerID>> validateUploadExecutionTrackerIDs(const std::vector<api::UploadPlanTracker>& trackers,
                                                                      const std::vector<api::TrackerID>& requested);

// What the effect rows say about an eligible tracker that returned no result: the submission
// effect that began and never completed, or none known (nullopt) when the rows could not be
// read. Trackers without an entry never began a submission.
using OpenSubmissions = std::map<api::TrackerID, std::optional<api::ReleaseWorkflowEffectRecord>>;

// The open submission effect of each executed eligible tracker that returned no result, as the
// stored effect rows show it. Without an effect reader nothing is known; a failing read makes
// the outcome unknown, since the submission may have begun.
OpenSubmissions openUploadSubmissions(StageCall& call, const std::vector<api::UploadPlanTracker>& trackers,
                                      const std::vector<api::UploadTrackerResult>& returned,
                                      const std::vector<api::TrackerID>& executed);

// An earlier submission or injection whose outcome is unknown may have happened: nothing it
// concerns is attempted again until the user has confirmed its outcome. A pending
// "reconcile_submission" action of a selected tracker, or of the whole release, is refused as
// "unknown_submission_outcome" of `operation` (recovery "confirm", wrapping
// ErrInvalidTransition); any other action passes.
Result<void> refuseUnconfirmedOutcome(const api::RequiredAction& action, const std::vector<api::TrackerID>& requested,
                                      const api::OperationKind& operation = api::OperationKindUploadExecute);

// One entry per plan tracker in plan order: the returned result, else a skipped or failed
// entry; an eligible tracker listed in `open` gets an unknown-outcome entry instead.
std::vector<api::UploadTrackerResult> completeUploadExecutionResults(
    const std::vector<api::UploadPlanTracker>& trackers, const std::vector<api::UploadTrackerResult>& returned,
    bool execution_failed, const std::vector<api::TrackerID>& executed, const OpenSubmissions& open = {});

}  // namespace strev::releaseworkflow
