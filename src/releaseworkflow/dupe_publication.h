// Publishing a freshly built duplicate assessment: proving it answers the projections it was
// built from, stamping its actions, deriving its status, storing it as the workflow's
// duplicate snapshot and retaining its private evidence.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/workflow.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class Module;

// One result per projection, each with the projection's upload name and the fingerprints of
// the projection, its criteria, target, search and policy.
Result<void> validateDupeBuild(const api::TrackerReleaseProjectionSet& projections, const api::DupeAssessment& assessment);

// Gives every result action an id (when it has none), status "pending", the revision, the
// result's tracker, creation at `now` and, when it has none, the result's FreshUntil as expiry.
Result<void> stampDupeActions(Module& module, api::DupeAssessment& assessment, api::WorkflowRevision revision,
                              const Time& now);

// "blocked" when a result waits for a decision or is blocked; else "completed" when some
// result completed or was skipped, "failed" when one failed, and "completed" otherwise.
api::StageStatus dupeAssessmentStatus(const api::DupeAssessment& assessment);

// A result whose matches include one already in the torrent client ("in_client").
bool strictDupeResult(const api::TrackerDupeAssessment& result);

// The assessment (may be null) holds an "accepted" result of exactly this tracker (not empty)
// that is a strict duplicate: nothing may be uploaded to that tracker and nothing is asked.
bool strictDuplicateForTracker(const api::DupeAssessment* assessment, const api::TrackerID& tracker);

// Stores the assessment as a new snapshot of the workflow, points the header at it, drops what
// depended on the earlier one and takes over its actions and failures.
Result<api::DupeAssessment> publishDupes(Module& module, State& state, api::WorkflowRevision revision, const Time& now,
                                         const api::DupeAssessment& assessment);

// Validates, stamps with the check ordinal (0 counts as 1) and skip-remote flag, publishes and
// retains the evidence as "dupe:<id>" until the assessment expires; clears any pending reuse.
Result<api::DupeAssessment> publishBuiltDupes(Module& module, std::string_view owner, State& state,
                                              api::WorkflowRevision revision, const Time& now, uint8_t check_ordinal,
                                              const api::TrackerReleaseProjectionSet& projections,
                                              api::DupeAssessment assessment, PrivateValue evidence, bool skip_remote);

}  // namespace strev::releaseworkflow
