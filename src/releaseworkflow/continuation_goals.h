// Goals and the satisfaction rules of the continuation: whether a stage's current result
// still serves the user's intent or must be produced again, and whether a requested goal is
// reached. The next-command planner asks them stage by stage; the continue step and the
// composite upload ask whether a goal is reached. Pure functions of the intent, the current
// view and the time handed in; a fingerprint that cannot be computed makes the answer false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/continuation.h"
#include "api/workflow.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/operation_events.h"  // stageSucceeded
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// "prepared" 1, "input_ready" 2, "trackers_projected"/"trackers_assessed" 3,
// "duplicates_decided" 4, "media_ready" 5, "descriptions_ready" 6, "dry_run"/"upload_reviewed"
// 7, "uploaded" 8, anything else 0.
int workflowGoalRank(const api::WorkflowGoal& goal);

// The intent's interaction, else its preparation's, else "interactive".
api::InteractionMode continuationInteractionMode(const api::WorkflowIntent& intent);
// The preferred host of the intent's description image-host overrides, when descriptions are given.
std::optional<std::string> preferredImageHost(const api::WorkflowIntent& intent);
// Some preflight action is still open (empty or "pending") and no projection lists it resolved.
bool preflightRequiresManualAction(const std::optional<api::TrackerPreflightAssessment>& preflight,
                                   const std::optional<api::TrackerReleaseProjectionSet>& projections);

// Trimmed, upper-cased, empty and repeated ids dropped, sorted ascending.
std::vector<api::TrackerID> normalizeContinuationTrackerIDs(const std::vector<api::TrackerID>& ids);
bool trackerListsEqual(const std::vector<api::TrackerID>& a, const std::vector<api::TrackerID>& b);
// The ids without those the workflow's submission exclusions name exactly.
std::vector<api::TrackerID> withoutConfirmedSubmissions(const std::vector<api::TrackerID>& ids,
                                                        const api::ReleaseWorkflow& workflow);

// "<trimmed key>:<label>:<revision>".
std::string continuationIdempotencyKey(std::string_view request_key, std::string_view label,
                                       api::WorkflowRevision revision);

// ---- preparation lineage ----
Result<api::WorkflowFingerprint> preparationLineageFingerprint(const api::PrepareInput& input);
bool continuationPreparationSatisfied(const std::optional<api::ReleaseSnapshot>& release,
                                      const std::optional<api::PrepareInput>& input);
// (input, true) when satisfied as is; otherwise, when the input carries no correction values,
// the input completed with the stored corrections and whether that satisfies the release.
std::pair<api::PrepareInput, bool> unchangedCorrectionPreparation(const std::optional<api::ReleaseSnapshot>& release,
                                                                  const api::PrepareInput& input,
                                                                  const api::ReleaseFactInstructions& stored);

// ---- stage rules ----
bool continuationPreflightCurrent(const Time& now, const api::ReleaseWorkflowCurrent& current);
bool trackerIntentMatches(const api::WorkflowIntent& intent, const api::ReleaseWorkflowCurrent& current);
std::map<api::TrackerID, api::TrackerProjectionInstructions> effectiveProjectionInstructions(
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions);
bool projectionInstructionIsEmpty(const api::TrackerProjectionInstructions& instructions);
bool duplicateDecisionsComplete(const std::optional<api::DupeAssessment>& dupes);
bool duplicateIntentMatches(const std::optional<api::DupeAssessment>& dupes,
                            const std::map<api::TrackerID, api::DupeDecision>& decisions);
uint8_t normalizedDuplicateCheckOrdinal(uint8_t ordinal);
// The capture fingerprint record of the media stage for these instructions and the view.
Result<api::WorkflowFingerprint> continuationCaptureFingerprint(const api::MediaCaptureInstructions& instructions,
                                                                const api::ReleaseWorkflowCurrent& current);
bool continuationMediaCaptureSatisfied(const std::optional<api::MediaCaptureInstructions>& instructions,
                                       const api::ReleaseWorkflowCurrent& current);
bool mediaHasSelectedLocalImages(const api::MediaArtifactSet& media);
bool mediaRequirementsPrepared(const std::optional<api::MediaArtifactSet>& media);
bool mediaRequirementsPreparedForIntent(const std::optional<api::MediaArtifactSet>& media, bool skip_upload);
bool mediaRequirementsPreparedForImagePolicy(const std::optional<api::MediaArtifactSet>& media,
                                             const api::WorkflowIntent& intent);
bool dryRunMatchesIntent(const std::optional<api::UploadDryRunResult>& dry, bool no_seed,
                         const std::vector<api::TrackerID>& trackers);
bool dryRunGoalSatisfied(const std::optional<api::UploadDryRunResult>& dry, const api::WorkflowGoal& goal,
                         bool no_seed, const std::vector<api::TrackerID>& trackers);
std::vector<api::TrackerID> partialDryRunReadyTrackerIDs(const std::optional<api::UploadDryRunResult>& dry,
                                                         bool no_seed, const std::vector<api::TrackerID>& trackers);
bool trackerProjectionGoalSatisfied(const api::ReleaseWorkflowCurrent& current);
// Both a projection set and a duplicate assessment exist and some projection may go on.
bool dupesAllowContinuation(const api::ReleaseWorkflowCurrent& current);

// The requested ids when there are any; else the state's tracker scope; else the trackers of
// the current selection when the stored selection is at its reference's revision; else none.
std::vector<api::TrackerID> workflowTrackerScope(const State& state, const std::vector<api::TrackerID>& requested);

// Whether a pending action holds up every tracker lane: one without a tracker always does;
// one of a tracker does unless another tracker's lane can still go on.
bool continuationActionBlocksAllLanes(const api::ReleaseWorkflowCurrent& view, const api::RequiredAction& action);
// In mode "post_dupe_gate" a projection's rule authorisation and any duplicate review hold up
// every lane; in "webui_controls" a rule authorisation never does; otherwise the lane rule.
bool continuationActionBlocksAllLanesForMode(const TrackerDecisionMode& mode, const api::ReleaseWorkflowCurrent& view,
                                             const api::RequiredAction& action);

// The request's goal is reached in the view; nothing is to be done.
bool continuationGoalReached(const api::ContinueReleaseWorkflowRequest& request,
                             const api::ReleaseWorkflowCurrent& current);

}  // namespace strev::releaseworkflow
