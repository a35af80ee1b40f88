// Which tracker projections may go on to the downstream stages (media, image hosting,
// descriptions, dry run, upload), the evidence that decision rests on, and the optional
// tracker-approval gate between the duplicate check and those stages. Every function only
// reads one workflow state; none changes it, reads storage or takes a lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/descriptions.h"
#include "api/dry_run.h"
#include "api/dupes.h"
#include "api/media_artifacts.h"
#include "api/operation.h"
#include "api/preflight.h"
#include "api/projection.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// A "debug" set with at least one projection ready for checks or diagnostic-ready.
bool diagnosticProjectionsReady(const api::TrackerReleaseProjectionSet& set);
// The workflow's current projection set exists and runs in "debug" mode.
bool workflowDebugMode(const State& state);

struct DownstreamEvidence {
  api::TrackerReleaseProjectionSet Projections;  // the whole set, not only its eligible part
  api::DupeAssessment Dupes;
};
// The projection set, preflight and duplicate assessment the workflow references, when they
// are complete, agree with each other, have not expired and leave at least one eligible
// projection. Invalid-transition errors otherwise.
Result<DownstreamEvidence> currentDownstreamEvidence(const State& state, Time now);

struct TrackerApprovalCandidates {
  std::vector<api::TrackerID> TrackerIDs;  // empty: the approval cannot be asked yet
  api::TrackerReleaseProjectionSet Eligible;
  api::DupeAssessment Dupes;
};
Result<TrackerApprovalCandidates> trackerApprovalCandidates(const State& state, Time now);

// Binds an approval action to the references, duplicate input and candidates it was raised for.
Result<api::WorkflowFingerprint> trackerApprovalActionInput(const State& state,
                                                            const std::vector<api::TrackerID>& candidates,
                                                            const api::DupeAssessment& dupes);
Result<api::WorkflowFingerprint> trackerApprovalFingerprint(const api::WorkflowFingerprint& action_input,
                                                            const std::vector<api::TrackerID>& candidates,
                                                            const std::vector<api::TrackerID>& approved);

struct ProjectedTrackerApproval {
  std::optional<api::RequiredAction> Action;
  api::WorkflowFingerprint ActionInput;
};
// The "approve_trackers" action a "post_dupe_gate" workflow waits for; none in any other mode,
// once approved, or while the candidates cannot be settled. Fails only on a fingerprint error.
Result<ProjectedTrackerApproval> projectedTrackerApprovalAction(const State& state, Time now);

// The recorded approval, while it still names the current evidence and candidates.
Result<api::TrackerApprovalSnapshot> currentTrackerApproval(const State& state, Time now,
                                                            const std::vector<api::TrackerID>& candidates,
                                                            const api::DupeAssessment& dupes);

// The exact trackers and projections a downstream stage works on.
class downstreamTrackerSet {
 public:
  downstreamTrackerSet(std::vector<api::TrackerID> ids, api::TrackerReleaseProjectionSet projections,
                       std::optional<api::TrackerApprovalSnapshotRef> approval,
                       api::WorkflowFingerprint authority)
      : ids_(std::move(ids)),
        projections_(std::move(projections)),
        approval_(std::move(approval)),
        authority_(std::move(authority)) {}

  std::vector<api::TrackerID> TrackerIDs() const { return ids_; }
  std::optional<api::TrackerApprovalSnapshotRef> TrackerApproval() const { return approval_; }
  const api::TrackerReleaseProjectionSet& Projections() const { return projections_; }
  const api::WorkflowFingerprint& AuthorityFingerprint() const { return authority_; }

 private:
  std::vector<api::TrackerID> ids_;
  api::TrackerReleaseProjectionSet projections_;
  std::optional<api::TrackerApprovalSnapshotRef> approval_;
  api::WorkflowFingerprint authority_;
};

// `requested` empty means every authorised tracker; `stage` "descriptions" and "upload" also
// drop trackers whose image hosting failed.
Result<downstreamTrackerSet> resolveDownstreamTrackerSet(const State& state,
                                                         const std::vector<api::TrackerID>& requested,
                                                         std::string_view stage, Time now);

// Trimmed and upper-cased.
std::string normalizeDownstreamTrackerID(std::string_view id);

// After the user skipped image hosting only an unknown-outcome failure still counts.
bool skippedTerminalImageHostFailure(const api::MediaArtifactSet& media, const api::WorkflowFailure& failure);
// The first image-hosting failure that counts for this tracker.
std::optional<api::WorkflowFailure> TrackerImageHostFailure(std::string_view tracker,
                                                            const api::MediaArtifactSet& media);

// Rendered descriptions, then failures, then explicit tracker results; a later one wins.
std::map<api::TrackerID, api::DescriptionTrackerResult> DescriptionResultsByTracker(const api::DescriptionSet& set);
// The trimmed message of the first blocking decision with a non-blank message; empty when none.
std::string TrackerBlockingPolicyMessage(const api::TrackerReleaseProjection& projection);

struct LaneEligibility {
  std::string Eligibility;  // "eligible", "skipped" or "unknown"
  std::string Reason;       // empty when eligible or unknown
  friend bool operator==(const LaneEligibility&, const LaneEligibility&) = default;
};
LaneEligibility TrackerDescriptionEligibility(const api::TrackerReleaseProjection& projection,
                                              const api::DescriptionTrackerResult* result);
LaneEligibility TrackerDryRunEligibility(const api::TrackerDryRunReport* report);

}  // namespace strev::releaseworkflow
