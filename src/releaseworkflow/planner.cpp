#include "releaseworkflow/planner.h"

#include <map>

#include "releaseworkflow/continuation.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/planner_support.h"

namespace strev::releaseworkflow {

namespace {

struct Planner {
  const Time& now;
  bool enforce_readiness;
  api::WorkflowRevision minimum_dry_run_revision;
  const api::ContinueReleaseWorkflowRequest& request;
  const api::ReleaseWorkflowCurrent& current;

  const api::WorkflowIntent& intent() const { return request.Intent; }

  template <class C>
  PlannedCommand plan(C command, std::string label) const {
    command.WorkflowID = current.Workflow.ID;
    command.ExpectedRevision = current.Workflow.Revision;
    command.IdempotencyKey = continuationIdempotencyKey(request.IdempotencyKey, label, current.Workflow.Revision);
    return PlannedCommand{Command(std::move(command)), std::move(label)};
  }
  static PlannedCommand stop(std::string label) { return PlannedCommand{std::nullopt, std::move(label)}; }
  // A copied tracker list; an empty one stays absent, as the intent had none.
  static TrackerIDList listOf(const std::vector<api::TrackerID>& ids) {
    if (ids.empty()) return std::nullopt;
    return ids;
  }

  PlannedCommand run() const;
};

PlannedCommand Planner::run() const {
  const api::WorkflowIntent& in = intent();
  const int rank = workflowGoalRank(request.Goal);

  // Preparation.
  if (request.Goal == api::WorkflowGoalTrackersProjected &&
      (!current.Release || !continuationPreparationSatisfied(current.Release, in.Preparation))) {
    return stop("preparation-required");
  }
  if (!current.Release) {
    if (!in.Preparation) return stop("prepare");
    PrepareReleaseCommand command;
    command.Input = *in.Preparation;
    command.TrackerIDs = listOf(in.TrackerIDs);
    return plan(std::move(command), "prepare");
  }
  if (in.Preparation && !continuationPreparationSatisfied(current.Release, in.Preparation)) {
    ResetReleaseCommand command;
    command.Input = *in.Preparation;
    command.TrackerIDs = listOf(in.TrackerIDs);
    return plan(std::move(command), "reprepare");
  }
  if (rank <= 1) return stop("");

  std::vector<api::TrackerID> trackers = in.TrackerIDs;
  if (trackers.empty() && current.Selection) trackers = current.Selection->TrackerIDs;

  // Input readiness.
  if (enforce_readiness && request.Goal != api::WorkflowGoalTrackersProjected &&
      (!in.TrackerInputAnswers.empty() || !inputReadinessMatches(current.InputReadiness, trackers, current))) {
    if (inputReadinessBlocked(current.InputReadiness) && in.TrackerInputAnswers.empty()) {
      return stop("input-not-ready");
    }
    EvaluateInputReadinessCommand command;
    command.TrackerIDs = listOf(trackers);
    command.TrackerInputAnswers = in.TrackerInputAnswers;
    return plan(std::move(command), "evaluate-input-readiness");
  }
  if (enforce_readiness && rank <= 2) {
    return stop(inputReadinessGoalSatisfied(current.InputReadiness, trackers, current) ? "" : "input-not-ready");
  }

  // Tracker projection.
  if (!current.Projections || !trackerIntentMatches(in, current) ||
      (request.Goal == api::WorkflowGoalTrackersProjected && !trackerProjectionGoalSatisfied(current))) {
    ProjectTrackersCommand command;
    command.TrackerIDs = listOf(trackers);
    command.ExecutionMode = in.ExecutionMode;
    if (!in.ProjectionInstructions.empty()) {
      command.Instructions = in.ProjectionInstructions;
    } else if (current.ProjectionInstructions) {
      command.Instructions = current.ProjectionInstructions->Instructions;
    }
    return plan(std::move(command), "project-trackers");
  }
  if (request.Goal == api::WorkflowGoalTrackersProjected) return stop("");

  // Tracker preflight.
  const api::InteractionMode interaction = continuationInteractionMode(in);
  if (!continuationPreflightCurrent(now, current) ||
      (interaction == api::InteractionUnattended &&
       preflightRequiresManualAction(current.Preflight, current.Projections))) {
    PreflightTrackersCommand command;
    command.SkipRemoteDuplicates = in.SkipRemoteDuplicates;
    command.DuplicateCheckCount = in.DuplicateCheckCount;
    command.InputFingerprint = current.Projections->InputFingerprint;
    command.Interaction = interaction;
    command.ExecutionMode = in.ExecutionMode;
    return plan(std::move(command), "preflight-trackers");
  }
  if (rank <= 3) return stop("");

  bool eligible = false;
  for (const auto& projection : current.Projections->Projections) {
    eligible = eligible || projectionReadyForChecks(projection, current.Projections->ExecutionMode);
  }
  if (!eligible) return stop("no-eligible-trackers");

  // Duplicates.
  const uint8_t wanted = normalizedDuplicateCheckOrdinal(in.DuplicateCheckCount);
  const auto& dupes = current.Dupes;
  const bool fresh = dupes && dupes->SkipRemote == in.SkipRemoteDuplicates &&
                     dupes->ProjectionSet.ID == current.Projections->ID &&
                     dupes->ProjectionSet.Revision == current.Projections->Revision && dupes->ExpiresAt.After(now);
  if (!fresh || normalizedDuplicateCheckOrdinal(dupes->CheckOrdinal) < wanted) {
    CheckDuplicatesCommand command;
    command.SkipRemote = in.SkipRemoteDuplicates;
    command.CheckOrdinal = fresh ? static_cast<uint8_t>(normalizedDuplicateCheckOrdinal(dupes->CheckOrdinal) + 1) : 1;
    return plan(std::move(command), "check-duplicates");
  }
  std::map<api::TrackerID, api::DupeDecision> updates;
  if (!in.SkipRemoteDuplicates) {
    for (const auto& result : dupes->Results) {
      auto it = in.DuplicateDecisions.find(result.TrackerID);
      if (it == in.DuplicateDecisions.end()) continue;
      const api::DupeDecision& decision = it->second;
      if (decision.empty() || decision.str() == "pending" || decision == result.Decision) continue;
      updates[result.TrackerID] = decision;
    }
  }
  if (!updates.empty()) {
    DecideDuplicatesCommand command;
    command.Decisions = std::move(updates);
    command.StaffTokenConfirmations = in.StaffTokenConfirmations;
    return plan(std::move(command), "decide-duplicates");
  }
  const bool allow = dupesAllowContinuation(current);
  if (!duplicateDecisionsComplete(dupes) && !allow) return stop("decide-duplicates");
  if (rank <= 4 || !allow) return stop("");

  // Media.
  if (!current.Media || !continuationMediaCaptureSatisfied(in.Media, current)) {
    if (!in.Media) return stop("capture-media");
    CaptureMediaCommand command;
    command.Instructions = *in.Media;
    return plan(std::move(command), "capture-media");
  }
  if (!stageSucceeded(current.Media->Status)) return stop("capture-media");
  if (rank <= 5) return stop("");

  // HDR analysis.
  if (in.HDRAnalysis) {
    auto instructions = requestedHDRInstructions(*in.HDRAnalysis, current);
    if (!instructions) return stop("hdr-selection-required");
    if (!requestedHDRMatches(current, *instructions)) {
      AnalyzeHDRCommand command;
      command.Instructions = std::move(*instructions);
      return plan(std::move(command), "analyze-hdr");
    }
    if (!requestedHDRUsable(current.HDRAnalysis) || !current.Workflow.HDRAnalysisEnabled) {
      return stop("hdr-analysis-failed");
    }
  }

  // Image requirements and descriptions.
  if (!mediaRequirementsPreparedForImagePolicy(current.Media, in)) {
    UploadMediaImagesCommand command;
    command.Media = api::MediaArtifactSetRef{current.Media->ID, current.Media->Revision};
    if (in.MediaSelection) command.ArtifactIDs = in.MediaSelection->ArtifactIDs;
    command.SkipUpload = in.SkipImageHostUpload;
    command.PreferredHost = preferredImageHost(in);
    return plan(std::move(command), "prepare-image-requirements");
  }
  if (!descriptionsHaveViableTracker(current.Descriptions)) {
    if (!in.Descriptions) return stop("generate-descriptions");
    GenerateDescriptionsCommand command;
    command.Instructions = *in.Descriptions;
    return plan(std::move(command), "generate-descriptions");
  }
  if (rank <= 6) return stop("");

  // Dry run and upload.
  std::optional<api::UploadDryRunResult> dry = current.DryRun;
  if (dry && dry->Revision < minimum_dry_run_revision) dry.reset();
  std::vector<api::TrackerID> ready;
  if (request.Goal == api::WorkflowGoalUploaded) ready = partialDryRunReadyTrackerIDs(dry, in.NoSeed, in.UploadTrackerIDs);
  if (!dryRunGoalSatisfied(dry, request.Goal, in.NoSeed, in.UploadTrackerIDs) && ready.empty()) {
    DryRunUploadsCommand command;
    command.ReviewOnly = request.Goal != api::WorkflowGoalDryRun;
    command.NoSeed = in.NoSeed;
    command.TrackerIDs = listOf(in.UploadTrackerIDs);
    return plan(std::move(command), "review-uploads");
  }
  if (request.Goal != api::WorkflowGoalUploaded) return stop("");
  ExecuteUploadsCommand command;
  command.NoSeed = in.NoSeed;
  command.TrackerIDs = listOf(ready.empty() ? in.UploadTrackerIDs : ready);
  command.Interaction = interaction;
  return plan(std::move(command), "execute-uploads");
}

}  // namespace

PlannedCommand planContinuationCommandWithReadiness(const Time& now, bool enforce_readiness,
                                                    api::WorkflowRevision minimum_dry_run_revision,
                                                    const api::ContinueReleaseWorkflowRequest& request,
                                                    const api::ReleaseWorkflowCurrent& current) {
  return Planner{now, enforce_readiness, minimum_dry_run_revision, request, current}.run();
}

PlannedCommand planContinuationCommand(const Time& now, const api::ContinueReleaseWorkflowRequest& request,
                                       const api::ReleaseWorkflowCurrent& current) {
  return planContinuationCommandWithReadiness(now, false, 0, request, current);
}

}  // namespace strev::releaseworkflow
