#include "releaseworkflow/planner_support.h"

#include <map>
#include <string>

#include "api/hdr_failure.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/tracker_ids.h"

namespace strev::releaseworkflow {

namespace {

bool fieldBlocks(const api::InputReadinessFieldOutcome& field) {
  const std::string& status = field.Status.str();
  if (status != "missing" && status != "invalid") return false;
  return api::NormalizeRuleDisposition(field.Disposition).str() != "advisory";
}

}  // namespace

api::ReleaseRef currentReleaseRef(const api::ReleaseWorkflowCurrent& current) {
  if (!current.Release) return {};
  return api::ReleaseRef{current.Release->Release.Source.SourcePath, current.Release->Release.Generation};
}

bool inputReadinessBlocked(const std::optional<api::InputReadinessSnapshot>& readiness) {
  if (!readiness) return false;
  for (const auto& field : readiness->Fields) {
    if (field.TrackerIDs.empty() && fieldBlocks(field)) return true;
  }
  return false;
}

bool inputReadinessMatches(const std::optional<api::InputReadinessSnapshot>& readiness,
                           const std::vector<api::TrackerID>& trackers, const api::ReleaseWorkflowCurrent& current) {
  if (!readiness || readiness->Status != api::StageStatusCompleted) return false;
  if (!current.Release || !current.Release->Release.MissingRequiredUploadFacts().empty()) return false;
  if (!(readiness->Release == currentReleaseRef(current))) return false;
  if (NormalizeTrackerIDList(readiness->SelectedTrackerIDs) != NormalizeTrackerIDList(trackers)) return false;
  return !inputReadinessBlocked(readiness);
}

bool inputReadinessGoalSatisfied(const std::optional<api::InputReadinessSnapshot>& readiness,
                                 const std::vector<api::TrackerID>& trackers,
                                 const api::ReleaseWorkflowCurrent& current) {
  if (!inputReadinessMatches(readiness, trackers, current)) return false;
  for (const auto& field : readiness->Fields) {
    if (fieldBlocks(field)) return false;
  }
  return true;
}

bool projectionReadyForChecks(const api::TrackerReleaseProjection& projection,
                              const api::WorkflowExecutionMode& set_mode) {
  if (projection.Readiness.str() == "ready" && projection.DupeReady) return true;
  return set_mode == api::WorkflowExecutionDebug && projection.DiagnosticReady;
}

std::string ProjectionDownstreamEligibility(const api::TrackerReleaseProjection& projection,
                                            const api::TrackerDupeAssessment* result) {
  if (!projection.UploadReady || projection.Readiness.str() != "ready") return "skipped";
  if (result == nullptr) return "unknown";
  if (result->Decision.str() == "pending") return "unknown";
  if (result->Status == api::StageStatusFailed) return "skipped";
  if (result->Decision.str() == "accepted") return "skipped";
  if (result->RequiresStaffToken && (result->Decision.str() != "ignored" || !result->StaffTokenConfirmed)) {
    return "skipped";
  }
  return "eligible";
}

bool ProjectionEligibleForPreparation(const api::TrackerReleaseProjection& projection,
                                      const api::TrackerDupeAssessment* result,
                                      const api::WorkflowExecutionMode& mode) {
  if (mode == api::WorkflowExecutionDebug) {
    bool ready = projection.DiagnosticReady || (projection.Readiness.str() == "ready" && projection.UploadReady);
    return ready && result != nullptr &&
           (result->Decision.str() != "pending" || result->Status == api::StageStatusFailed);
  }
  return ProjectionDownstreamEligibility(projection, result) == "eligible";
}

api::TrackerReleaseProjectionSet DownstreamEligibleProjections(const api::TrackerReleaseProjectionSet& set,
                                                               const api::DupeAssessment& dupes) {
  std::map<std::string, const api::TrackerDupeAssessment*> results;
  for (const auto& result : dupes.Results) results[result.TrackerID.str()] = &result;
  api::TrackerReleaseProjectionSet out = set;
  out.Projections.clear();
  for (const auto& projection : set.Projections) {
    auto it = results.find(projection.TrackerID.str());
    const api::TrackerDupeAssessment* result = it == results.end() ? nullptr : it->second;
    if (ProjectionEligibleForPreparation(projection, result, set.ExecutionMode)) out.Projections.push_back(projection);
  }
  return out;
}

// The prepared release of this build lists no HDR targets of its own, so a request must name
// its targets; one that names none has nothing to choose from.
Result<api::HDRAnalysisInstructions> requestedHDRInstructions(const api::HDRAnalysisRequest& request,
                                                              const api::ReleaseWorkflowCurrent& current) {
  auto normalized = request.Normalize();
  if (!normalized) return InvalidTransition(normalized.error().message());
  if (!current.Release) return InvalidTransition("HDR analysis requires a prepared release");
  if (normalized->TargetIDs.empty()) {
    return Wrap(api::NewHDRAnalysisError(api::HDRFailureInvalidSelection, "no prepared HDR targets are eligible"),
                "resolve HDR request");
  }
  api::HDRAnalysisInstructions instructions;
  instructions.Decoded = normalized->Decoded;
  instructions.Formats = normalized->Formats;
  instructions.Release = currentReleaseRef(current);
  instructions.TargetIDs = normalized->TargetIDs;
  instructions.PeakSource = normalized->PeakSource;
  auto built = instructions.Normalize();
  if (!built) return Wrap(built.error(), "normalize HDR request");
  return *built;
}

bool requestedHDRMatches(const api::ReleaseWorkflowCurrent& current, const api::HDRAnalysisInstructions& instructions) {
  if (!current.HDRAnalysis) return false;
  const auto& stored = *current.HDRAnalysis;
  return stored.Release == instructions.Release && stored.Formats == instructions.Formats &&
         stored.TargetIDs == instructions.TargetIDs && stored.PeakSource == instructions.PeakSource &&
         stored.ProfileVersion == instructions.ProfileVersion && stored.Decoded == instructions.Decoded;
}

bool requestedHDRUsable(const std::optional<api::HDRAnalysisResult>& result) {
  if (!result) return false;
  if (result->Status == api::StageStatusCanceled || result->Status == api::StageStatusInterrupted) return false;
  if (result->ProfileVersion == api::kHDRAnalysisProfileV2 || result->ProfileVersion == api::kHDRAnalysisProfileV3) {
    if (result->Status != api::StageStatusCompleted && result->Status != api::StageStatusPartial) return false;
    return result->CanIncludeImages();
  }
  return true;
}

Error requestedHDRFailure(std::string_view reason, const std::optional<api::HDRAnalysisRequest>& request,
                          const api::ReleaseWorkflowCurrent& current) {
  if (reason == "hdr-selection-required") {
    auto resolved = requestedHDRInstructions(request.value_or(api::HDRAnalysisRequest{}), current);
    if (!resolved) return resolved.error();
  }
  return Wrap(api::NewHDRAnalysisError(api::HDRFailureIncompleteExtraction,
                                       "requested HDR targets need usable native metadata or requested primary-audio "
                                       "outputs; retry, select fewer targets, or disable HDR inclusion"),
              "requested HDR stage");
}

}  // namespace strev::releaseworkflow
