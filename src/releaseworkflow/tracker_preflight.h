// The steps of the "preflight_trackers" stage that work on the preflight builder's answer alone:
// checking it against the assessed projections, merging and stamping the trackers' actions and
// the unattended policy for trackers that wait for the user.
#pragma once

#include <vector>

#include "api/preflight.h"
#include "api/projection.h"
#include "api/workflow.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::releaseworkflow {

class Module;

// The builder's answer covers exactly the assessed projections: same execution mode, one
// result and one finalized projection per projected tracker, each result bound to its
// projection's configuration and canonical fingerprint, each finalized projection built on the
// same input, catalogue and configuration.
Result<void> validatePreflightBuild(const std::vector<api::TrackerReleaseProjection>& finalized,
                                    const api::TrackerReleaseProjectionSet& projections,
                                    const api::TrackerPreflightAssessment& assessment);

// Each result's actions become its own followed by its finalized projection's, bound to its
// tracker (the release-wide modified-release action aside), without repeats: the same id, or
// for an action without id the same content.
Result<void> mergePreflightActions(api::TrackerPreflightAssessment& assessment,
                                   const std::vector<api::TrackerReleaseProjection>& finalized);

// Under the "unattended" interaction a tracker that waits for the user fails with
// "missing_prerequisite" instead: its result loses its actions and becomes "failed", its
// projection becomes "ineligible". Any other interaction changes nothing.
void applyPreflightInteractionPolicy(const api::InteractionMode& interaction,
                                     api::TrackerPreflightAssessment& assessment,
                                     std::vector<api::TrackerReleaseProjection>& finalized);

// Records the first failure with a code and a message as an "ineligible" blocking decision of
// the projection, unless a decision of that code is already there.
void appendPreflightFailureDecision(api::TrackerReleaseProjection& projection,
                                    const std::vector<api::WorkflowFailure>& failures);

// Gives every result action an id (when it has none), "pending" unless "resolved", the
// revision, its result's tracker, `now` and, when it has none, the result's freshness as
// expiry. Later copies of the release-wide modified-release action become the first one
// stamped, which never expires.
Result<void> stampPreflightActions(const Module& module, api::TrackerPreflightAssessment& assessment,
                                   api::WorkflowRevision revision, const Time& now);

// Every action of the results in order, the first of each id kept.
std::vector<api::RequiredAction> collectPreflightActions(const std::vector<api::TrackerPreflightResult>& results);

}  // namespace strev::releaseworkflow
