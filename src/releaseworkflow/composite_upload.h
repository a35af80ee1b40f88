// The one-shot composite upload: a single request runs the whole road of one release inside
// one durable "composite_upload" operation and pauses for user feedback.
//
// The request is normalised into a workflow intent and a composite session (kept in the
// State's Composite); the workflow is created or adopted and the operation started (Module's
// StartUpload). The operation's worker runs the driver: at most 64 passes, each reading the
// workflow again, stopping at the goal or for feedback, applying the unattended policy, or
// executing the one command the planner gives. Answers arrive through SubmitUploadFeedback,
// are applied as "apply_composite_upload_feedback" and resume the session under the key
// "<key>:composite:<n>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/continuation.h"
#include "api/failure.h"
#include "api/operation.h"
#include "api/upload_feedback.h"
#include "api/upload_request.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "releaseworkflow/command.h"
#include "releaseworkflow/composite_session.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class Module;
struct StageCall;

// ---- request and session ----

// Trimmed, upper-cased, empty ids dropped, the first of equal ids kept, sorted.
std::vector<api::TrackerID> normalizeCompositeTrackerIDs(const std::vector<api::TrackerID>& ids);
// The trimmed texts in order, empty ones dropped.
std::vector<std::string> cloneTrimmedStrings(const std::vector<std::string>& texts);
// The fact instructions of the request's facts: "IMDb ID is invalid" for an IMDb text that is
// not "tt" and digits ("tt0123456" gives 123456; empty text gives 0).
Result<api::ReleaseFactInstructions> compositeUploadFactInstructions(const std::map<api::TrackerID, std::string>* source_ids,
                                                                     const api::ReleaseWorkflowUploadFacts& facts);
std::map<api::TrackerID, api::TrackerProjectionInstructions> compositeUploadProjectionInstructions(
    const std::map<api::TrackerID, api::ReleaseWorkflowUploadTrackerProjection>& projections);
Result<api::DescriptionInstructions> compositeUploadDescriptionIntent(const api::InteractionMode& interaction,
                                                                     const api::CreateReleaseWorkflowUploadRequest& request);
struct NormalizedCompositeUpload {
  api::ReleaseFactInstructions instructions;
  CompositeUploadSession session;
};
Result<NormalizedCompositeUpload> normalizeCompositeUploadRequest(const api::CreateReleaseWorkflowUploadRequest& request);

// "<trimmed key>:composite:<revision>".
std::string compositeUploadOperationKey(std::string_view key, uint64_t revision);

// Admission of a composite operation, under the workflow's command lock with `state` loaded:
// the session must carry the command's fingerprint and be free, which it is also when the
// operation it names has settled or no longer exists. Binds the operation and saves.
Result<void> bindCompositeOperation(Module& module, Context& ctx, std::string_view owner, State& state,
                                    const CompositeUploadCommand& command, const api::WorkflowOperationID& operation_id);
// Undoes a binding whose operation never came to be ("start_failed") or failed its admission
// ("admission_failed"); errors are ignored.
void unbindCompositeOperation(Module& module, Context& ctx, std::string_view owner, const api::WorkflowID& workflow_id,
                              const api::WorkflowOperationID& operation_id, std::string_view reason);

// ---- driver ----

// The stage ids and labels of the progress table, in road order.
struct CompositeStage {
  std::string_view id;
  std::string_view label;
};
const std::vector<CompositeStage>& compositeUploadStages();
std::string_view compositeUploadStageLabel(std::string_view stage);
int compositeCompletedStageCount(const api::ReleaseWorkflowCurrent& view);
// One item per stage row and the sum of their completed units.
std::pair<std::vector<api::WorkflowOperationItem>, int64_t> compositeUploadProgressItems(
    std::string_view stage, const api::StageStatus& status, int64_t percent, const api::ReleaseWorkflowCurrent& view);
// Sets Items, Phase, Total (1,100), Completed, Progress and Message of a composite status.
void applyCompositeStageProgress(api::WorkflowOperationStatus& status, std::string_view stage,
                                 const api::StageStatus& stage_status, int64_t percent,
                                 const api::ReleaseWorkflowCurrent& view);

bool compositeUploadGoalReached(const CompositeUploadSession& session, api::WorkflowRevision start_revision,
                                const api::ReleaseWorkflowCurrent& view);
bool compositeUploadAllTrackersRemoved(const CompositeUploadSession& session, const api::ReleaseWorkflowCurrent& view);
api::OperationFailure compositeNoEligibleTrackersFailure(const api::OperationKind& kind,
                                                         const api::ReleaseWorkflowCurrent& view);
bool compositeAllTrackerLanesAuthBlocked(const api::ReleaseWorkflowCurrent& view);
std::string compositeMissingGlobalInputMessage(const std::optional<api::InputReadinessSnapshot>& readiness);
api::StageStatus compositeUploadTerminalStatus(const api::ReleaseWorkflowCurrent& view);
std::optional<api::WorkflowOperationResult> compositeUploadResult(const api::ReleaseWorkflowCurrent& view);
bool compositeUploadTerminalDuplicateResult(const api::ReleaseWorkflowCurrent& view);

// Inside `execute` of a command run by the composite operation: moves the cursor.
void checkpointCompositeStage(State& state, const api::WorkflowOperationID& operation_id, const Mutation& command,
                              api::WorkflowRevision committed);
// Raises the workflow revision by one and saves; the caller holds the command lock.
Result<void> saveCompositeMetadata(Module& module, Context& ctx, std::string_view owner, State& state);
// Ends the session's run: unbinds the operation, records the reason (and a failure on the workflow).
Result<void> checkpointCompositeTerminalSession(Module& module, Context& ctx, std::string_view owner,
                                                const api::WorkflowID& workflow_id,
                                                const api::WorkflowOperationID& operation_id, std::string_view reason,
                                                const std::optional<api::OperationFailure>& failure);

// The body of the composite operation.
Result<api::ReleaseWorkflowCurrent> runCompositeUpload(Module& module, Context& ctx, std::string_view owner,
                                                       const CompositeUploadCommand& command);

// ---- pending actions and the unattended policy ----

std::optional<api::RequiredAction> compositeUploadPendingAction(const CompositeUploadSession& session,
                                                               const api::ReleaseWorkflowCurrent& view);
std::pair<std::vector<api::TrackerID>, bool> compositeUploadTrackerRemovalUpdate(const CompositeUploadSession& session,
                                                                                 const api::ReleaseWorkflowCurrent& view);
api::TrackerProjectionInstructions mergeCompositeProjectionDefaults(
    api::TrackerProjectionInstructions instructions, const api::ReleaseWorkflowUploadTrackerProjection& defaults);
std::vector<api::PublicResourceID> compositeUploadSelectedScreenshotExcess(const std::vector<api::MediaArtifact>& artifacts,
                                                                          int64_t limit);
Result<bool> applyCompositeAutomaticPolicy(Module& module, Context& ctx, std::string_view owner,
                                           const CompositeUploadSession& session,
                                           const api::WorkflowOperationID& operation_id,
                                           const api::ReleaseWorkflowCurrent& view);

// ---- feedback ----

CompositeUploadFeedbackResponse normalizedCompositeFeedback(const api::ReleaseWorkflowUploadFeedback& feedback);
Result<void> validateCompositeFeedbackAction(const api::RequiredAction& action,
                                             const CompositeUploadFeedbackResponse& response);
// The state transition of "apply_composite_upload_feedback".
Result<api::ReleaseWorkflowCurrent> applyCompositeUploadFeedback(StageCall& call,
                                                                 const ApplyCompositeUploadFeedbackCommand& command);

}  // namespace strev::releaseworkflow
