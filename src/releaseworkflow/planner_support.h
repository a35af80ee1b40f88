// The readiness, eligibility and HDR predicates the next-command planner and the goal rules
// read from the input, tracker-assessment and analysis stages. Pure functions over the
// current view; none reads storage or a clock.
#pragma once

#include <optional>
#include <vector>

#include "api/dupes.h"
#include "api/hdr_request.h"
#include "api/hdr_result.h"
#include "api/projection.h"
#include "api/readiness.h"
#include "api/workflow.h"
#include "base/result.h"

namespace strev::releaseworkflow {

// The release ref of the view's prepared release (its source path and generation); an empty
// ref without a release.
api::ReleaseRef currentReleaseRef(const api::ReleaseWorkflowCurrent& current);

// ---- input readiness ----

// True when some field outcome that concerns every tracker (no TrackerIDs) is "missing" or
// "invalid" with a disposition that does not normalise to "advisory"; false without a snapshot.
bool inputReadinessBlocked(const std::optional<api::InputReadinessSnapshot>& readiness);
// The stored readiness answers for this release and tracker list and nothing concerning every
// tracker blocks.
bool inputReadinessMatches(const std::optional<api::InputReadinessSnapshot>& readiness,
                           const std::vector<api::TrackerID>& trackers, const api::ReleaseWorkflowCurrent& current);
// inputReadinessMatches, and no field outcome at all (tracker-specific ones included) blocks.
bool inputReadinessGoalSatisfied(const std::optional<api::InputReadinessSnapshot>& readiness,
                                 const std::vector<api::TrackerID>& trackers,
                                 const api::ReleaseWorkflowCurrent& current);

// ---- downstream eligibility ----

// "ready" with DupeReady; in a "debug" set also DiagnosticReady.
bool projectionReadyForChecks(const api::TrackerReleaseProjection& projection,
                              const api::WorkflowExecutionMode& set_mode);
// "eligible", "skipped" or "unknown" for one projection and its tracker's duplicate result.
std::string ProjectionDownstreamEligibility(const api::TrackerReleaseProjection& projection,
                                            const api::TrackerDupeAssessment* result);
bool ProjectionEligibleForPreparation(const api::TrackerReleaseProjection& projection,
                                      const api::TrackerDupeAssessment* result,
                                      const api::WorkflowExecutionMode& mode);
// A copy of the set keeping, in order, the projections eligible for preparation.
api::TrackerReleaseProjectionSet DownstreamEligibleProjections(const api::TrackerReleaseProjectionSet& set,
                                                               const api::DupeAssessment& dupes);

// ---- requested HDR analysis ----

// The instructions an intent's HDR request resolves to against the view: "resolve HDR
// request: ..." when no target can be chosen, "normalize HDR request: ..." when the
// instructions do not normalise, the invalid-transition error without a prepared release or
// when the request does not normalise.
Result<api::HDRAnalysisInstructions> requestedHDRInstructions(const api::HDRAnalysisRequest& request,
                                                              const api::ReleaseWorkflowCurrent& current);
// The stored analysis was made for exactly these instructions.
bool requestedHDRMatches(const api::ReleaseWorkflowCurrent& current, const api::HDRAnalysisInstructions& instructions);
// The stored analysis exists, was not canceled or interrupted, and has usable output.
bool requestedHDRUsable(const std::optional<api::HDRAnalysisResult>& result);
// The error a continuation reports when the planner stops at an HDR step.
Error requestedHDRFailure(std::string_view reason, const std::optional<api::HDRAnalysisRequest>& request,
                          const api::ReleaseWorkflowCurrent& current);

}  // namespace strev::releaseworkflow
