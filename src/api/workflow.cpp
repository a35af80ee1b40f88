#include "api/workflow.h"

#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(SubmissionExclusion,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Reason, "reason"),
                  STREV_JSON_FIELD(ConfirmedAt, "confirmedAt"))

STREV_JSON_RECORD(ReleaseWorkflow,
                  STREV_JSON_FIELD(SubmissionExclusions, "submissionExclusions", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(FactInstructions, "factInstructions"),
                  STREV_JSON_FIELD(Release, "release", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputReadiness, "inputReadiness", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerCatalog, "trackerCatalog", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerRuntime, "trackerRuntime", json::kOmitEmpty),
                  STREV_JSON_FIELD(Selection, "selection", json::kOmitEmpty),
                  STREV_JSON_FIELD(ProjectionInstructions, "projectionInstructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerProjections, "trackerProjections", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerPreflight, "trackerPreflight", json::kOmitEmpty),
                  STREV_JSON_FIELD(Dupes, "dupes", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRComparison, "hdrComparison", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRAnalysisEnabled, "hdrAnalysisEnabled", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRImages, "hdrImages", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRAnalysis, "hdrAnalysis", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioAnalysisEnabled, "audioAnalysisEnabled", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioAnalysis, "audioAnalysis", json::kOmitEmpty),
                  STREV_JSON_FIELD(Descriptions, "descriptions", json::kOmitEmpty),
                  STREV_JSON_FIELD(DryRun, "dryRun", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadResult, "uploadResult", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"),
                  STREV_JSON_FIELD(UpdatedAt, "updatedAt"))

STREV_JSON_RECORD(TrackerLaneOutcome,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(DisplayName, "displayName", json::kOmitEmpty),
                  STREV_JSON_FIELD(Goal, "goal", json::kOmitEmpty),
                  STREV_JSON_FIELD(Lifecycle, "lifecycle"),
                  STREV_JSON_FIELD(Disposition, "disposition"),
                  STREV_JSON_FIELD(UploadEligibility, "uploadEligibility", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadSkipReason, "uploadSkipReason", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadSkipDetail, "uploadSkipDetail", json::kOmitEmpty),
                  STREV_JSON_FIELD(Refs, "refs"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(Retryable, "retryable"))

STREV_JSON_RECORD(GoalAvailability,
                  STREV_JSON_FIELD(Goal, "goal"),
                  STREV_JSON_FIELD(Available, "available"),
                  STREV_JSON_FIELD(ReasonCode, "reasonCode", json::kOmitEmpty),
                  STREV_JSON_FIELD(Reason, "reason", json::kOmitEmpty))

STREV_JSON_RECORD(WorkflowContinuation,
                  STREV_JSON_FIELD(DuplicateReusePending, "duplicateReusePending", json::kOmitEmpty),
                  STREV_JSON_FIELD(Lifecycle, "lifecycle"),
                  STREV_JSON_FIELD(Disposition, "disposition"),
                  STREV_JSON_FIELD(Refs, "refs"),
                  STREV_JSON_FIELD(TrackerOutcomes, "trackerOutcomes", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(AvailableGoals, "availableGoals"),
                  STREV_JSON_FIELD(Events, "events", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowCurrent,
                  STREV_JSON_FIELD(InputReview, "inputReview", json::kOmitEmpty),
                  STREV_JSON_FIELD(PreparationOperationID, "preparationOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Workflow, "workflow"),
                  STREV_JSON_FIELD(FactInstructions, "factInstructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Release, "release", json::kOmitEmpty),
                  STREV_JSON_FIELD(Corrections, "corrections", json::kOmitEmpty),
                  STREV_JSON_FIELD(InputReadiness, "inputReadiness", json::kOmitEmpty),
                  STREV_JSON_FIELD(Catalog, "catalog", json::kOmitEmpty),
                  STREV_JSON_FIELD(Runtime, "runtime", json::kOmitEmpty),
                  STREV_JSON_FIELD(Selection, "selection", json::kOmitEmpty),
                  STREV_JSON_FIELD(ProjectionInstructions, "projectionInstructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Projections, "projections", json::kOmitEmpty),
                  STREV_JSON_FIELD(Preflight, "preflight", json::kOmitEmpty),
                  STREV_JSON_FIELD(Dupes, "dupes", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRComparison, "hdrComparison", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRAnalysis, "hdrAnalysis", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRPendingRequest, "hdrPendingRequest", json::kOmitEmpty),
                  STREV_JSON_FIELD(AudioAnalysis, "audioAnalysis", json::kOmitEmpty),
                  STREV_JSON_FIELD(Descriptions, "descriptions", json::kOmitEmpty),
                  STREV_JSON_FIELD(DryRun, "dryRun", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadResult, "uploadResult", json::kOmitEmpty),
                  STREV_JSON_FIELD(Operation, "operation", json::kOmitEmpty),
                  STREV_JSON_FIELD(Continuation, "continuation"))

STREV_JSON_RECORD(WorkflowIntent,
                  STREV_JSON_FIELD(FactInstructions, "factInstructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(CorrectionPatch, "correctionPatch", json::kOmitEmpty),
                  STREV_JSON_FIELD(Preparation, "preparation", json::kOmitEmpty),
                  STREV_JSON_FIELD(Interaction, "interaction", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExecutionMode, "executionMode", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerInputAnswers, "trackerInputAnswers", json::kOmitEmpty),
                  STREV_JSON_FIELD(ProjectionInstructions, "projectionInstructions", json::kOmitEmpty),
                  STREV_JSON_FIELD(SkipRemoteDuplicates, "skipRemoteDuplicates", json::kOmitEmpty),
                  STREV_JSON_FIELD(DuplicateCheckCount, "duplicateCheckCount", json::kOmitEmpty),
                  STREV_JSON_FIELD(DuplicateDecisions, "duplicateDecisions", json::kOmitEmpty),
                  STREV_JSON_FIELD(StaffTokenConfirmations, "staffTokenConfirmations", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRAnalysis, "hdrAnalysis", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(MediaSelection, "mediaSelection", json::kOmitEmpty),
                  STREV_JSON_FIELD(SkipImageHostUpload, "skipImageHostUpload", json::kOmitEmpty),
                  STREV_JSON_FIELD(Descriptions, "descriptions", json::kOmitEmpty),
                  STREV_JSON_FIELD(UploadTrackerIDs, "uploadTrackerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoSeed, "noSeed", json::kOmitEmpty))

bool validWorkflowGoal(const WorkflowGoal& goal) {
  for (const WorkflowGoal* g :
       {&WorkflowGoalPrepared, &WorkflowGoalInputReady, &WorkflowGoalTrackersProjected, &WorkflowGoalTrackersAssessed,
        &WorkflowGoalDuplicatesDecided, &WorkflowGoalMediaReady, &WorkflowGoalDescriptionsReady,
        &WorkflowGoalUploadReviewed, &WorkflowGoalDryRun, &WorkflowGoalUploaded}) {
    if (goal == *g) return true;
  }
  return false;
}

bool validWorkflowExecutionMode(const WorkflowExecutionMode& mode) {
  return mode.empty() || mode == WorkflowExecutionNormal || mode == WorkflowExecutionDebug;
}

WorkflowExecutionMode NormalizeWorkflowExecutionMode(const WorkflowExecutionMode& mode) {
  return mode.empty() ? WorkflowExecutionNormal : mode;
}

bool validWorkflowInteraction(const InteractionMode& mode) {
  return mode.empty() || mode == InteractionInteractive || mode == InteractionUnattended ||
         mode == InteractionUnattendedConfirm;
}

bool ReleaseWorkflow::AllSelectedTrackersAlreadyUploaded() const {
  return Status == WorkflowStatusCompleted && !TrackerProjections && !SubmissionExclusions.empty();
}

Result<void> ReleaseWorkflow::Validate() const {
  auto wrap = [](const Error& err) { return Wrap(err, "release workflow"); };
  if (auto ok = validateWorkflowIdentity(ID, Revision); !ok) return wrap(ok.error());
  if (CreatedAt.IsZero() || UpdatedAt.Before(CreatedAt)) {
    return Error::New("release workflow requires valid timestamps");
  }
  if (auto ok = validateTypedRef(FactInstructions, "fact instructions"); !ok) return wrap(ok.error());
  if (Selection && (!TrackerCatalog || !TrackerRuntime)) {
    return Error::New("tracker selection requires catalog and runtime snapshots");
  }
  if (InputReadiness) {
    if (auto ok = validateTypedRef(*InputReadiness, "input readiness"); !ok) return wrap(ok.error());
    if (!Release) return Error::New("input readiness requires a release snapshot");
  }
  if (TrackerProjections && (!Release || !Selection || !TrackerCatalog || !TrackerRuntime)) {
    return Error::New("tracker projections require release, catalog, runtime, and selection");
  }
  if (TrackerPreflight && !TrackerProjections) return Error::New("tracker preflight requires tracker projections");
  if (Dupes && (!TrackerProjections || !Selection)) {
    return Error::New("dupe assessment requires tracker projections and selection");
  }
  if (TrackerApproval && (!Release || !Selection || !TrackerProjections || !TrackerPreflight || !Dupes)) {
    return Error::New("tracker approval requires exact post-dupe dependencies");
  }
  if ((Media || Descriptions) && !TrackerProjections) {
    return Error::New("media and descriptions require tracker projections");
  }
  if (HDRAnalysis && !Release) return Error::New("HDR analysis requires a release snapshot");
  if (AudioAnalysis) {
    if (!Release) return Error::New("audio analysis requires a release snapshot");
    if (!AudioAnalysisEnabled) return Error::New("audio analysis result requires the feature to be enabled");
  }
  if ((DryRun || UploadResult) && (!Release || !TrackerProjections || !Dupes || !Media || !Descriptions)) {
    return Error::New("dry-run and upload results require exact workflow dependencies");
  }
  if (Status == WorkflowStatusCompleted && !UploadResult && !AllSelectedTrackersAlreadyUploaded()) {
    return Error::New("completed workflow requires an upload result");
  }
  if (Status == WorkflowStatusBlocked && RequiredActions.empty() && Failures.empty()) {
    return Error::New("blocked workflow requires actions or failures");
  }
  return validateWorkflowEncodable(*this);
}

namespace {

struct guidanceHistory {
  std::vector<TrackerReleaseProjection> projections;
};
const ContextKey<guidanceHistory> trackerGuidanceHistoryKey("api.trackerGuidanceHistory");

bool presentedIn(const TrackerReleaseProjection& projection, const TrackerID& tracker_id, std::string_view code,
                 std::string_view message) {
  if (projection.TrackerID != tracker_id) return false;
  for (const auto& decision : projection.PolicyDecisions) {
    if (decision.Code == code && decision.Message == message) return true;
  }
  return false;
}

}  // namespace

Context WithTrackerGuidanceHistory(const Context& ctx, std::vector<TrackerReleaseProjection> projections) {
  return ctx.WithValue(trackerGuidanceHistoryKey,
                       std::make_shared<const guidanceHistory>(guidanceHistory{std::move(projections)}));
}

bool TrackerGuidanceWasPresented(const Context& ctx, const TrackerID& tracker_id, std::string_view code,
                                 std::string_view message, const std::optional<TrackerReleaseProjection>& current) {
  if (auto history = ctx.Value(trackerGuidanceHistoryKey)) {
    for (const auto& projection : history->projections) {
      if (presentedIn(projection, tracker_id, code, message)) return true;
    }
    return false;
  }
  return current && presentedIn(*current, tracker_id, code, message);
}

}  // namespace strev::api

namespace strev::api {

ReleaseWorkflowCurrent::ReleaseWorkflowCurrent(const ReleaseWorkflowCurrent&) = default;
ReleaseWorkflowCurrent::ReleaseWorkflowCurrent(ReleaseWorkflowCurrent&&) noexcept = default;
ReleaseWorkflowCurrent& ReleaseWorkflowCurrent::operator=(const ReleaseWorkflowCurrent&) = default;
ReleaseWorkflowCurrent& ReleaseWorkflowCurrent::operator=(ReleaseWorkflowCurrent&&) noexcept = default;
ReleaseWorkflowCurrent::~ReleaseWorkflowCurrent() = default;
bool operator==(const ReleaseWorkflowCurrent&, const ReleaseWorkflowCurrent&) = default;

ReleaseWorkflow::ReleaseWorkflow(const ReleaseWorkflow&) = default;
ReleaseWorkflow::ReleaseWorkflow(ReleaseWorkflow&&) noexcept = default;
ReleaseWorkflow& ReleaseWorkflow::operator=(const ReleaseWorkflow&) = default;
ReleaseWorkflow& ReleaseWorkflow::operator=(ReleaseWorkflow&&) noexcept = default;
ReleaseWorkflow::~ReleaseWorkflow() = default;
bool operator==(const ReleaseWorkflow&, const ReleaseWorkflow&) = default;

WorkflowIntent::WorkflowIntent(const WorkflowIntent&) = default;
WorkflowIntent::WorkflowIntent(WorkflowIntent&&) noexcept = default;
WorkflowIntent& WorkflowIntent::operator=(const WorkflowIntent&) = default;
WorkflowIntent& WorkflowIntent::operator=(WorkflowIntent&&) noexcept = default;
WorkflowIntent::~WorkflowIntent() = default;
bool operator==(const WorkflowIntent&, const WorkflowIntent&) = default;

}  // namespace strev::api
