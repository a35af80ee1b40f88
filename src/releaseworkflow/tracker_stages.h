// The tracker-assessment stages: projecting the prepared release onto the selected trackers,
// checking the projections against the live trackers (preflight), the duplicate check and the
// user's duplicate decisions, and the answers to the actions these stages raise. Each handler
// changes the State in place and returns only what it published.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "api/operation.h"
#include "api/projection.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// ---- handlers ----

// "project_trackers": projects with the rule authorizations the workflow already holds.
Result<api::ReleaseWorkflowCurrent> projectTrackers(StageCall& call, const ProjectTrackersCommand& command);
// "project_trackers" with the given rule authorizations (none: the projector asks again).
Result<api::ReleaseWorkflowCurrent> projectTrackersWithRuleAuthorizations(
    StageCall& call, const std::optional<RuleAuthorizations>& authorizations, const ProjectTrackersCommand& command);

// ---- projection and preflight ----

// Publishes the builder's catalogue, runtime and selection as the workflow's tracker context
// and clears every stage built on the earlier one.
struct TrackerContext {
  api::TrackerCatalogSnapshot Catalog;
  api::TrackerRuntimeSnapshot Runtime;
  api::TrackerSelection Selection;
};
Result<TrackerContext> setTrackerContext(StageCall& call, api::TrackerCatalogSnapshot catalog,
                                         api::TrackerRuntimeSnapshot runtime, api::TrackerSelection selection);
// Publishes the builder's projection set over the current tracker context, with its actions
// stamped, and takes the set's status, actions and failures into the header.
Result<api::TrackerReleaseProjectionSet> publishProjections(StageCall& call, api::TrackerReleaseProjectionSet set);
// Gives every projection action an id (when it has none), "pending" unless "resolved", the
// revision, its projection's tracker and `now`, and lists them at set level in projection
// order. The release-wide modified-release action becomes one action: every later copy is
// replaced by the first one stamped, which the set lists once.
// Stamps one action of a tracker's projection or preflight result: a later copy of the
// release-wide modified-release action becomes `shared` (the first one stamped) and false is
// returned; otherwise the action gets an id (when it has none), "pending" unless "resolved", the
// revision, the tracker (not for the release-wide action) and `now`, and true is returned.
Result<bool> stampTrackerAction(const Module& module, api::RequiredAction& action, const api::TrackerID& tracker,
                                api::WorkflowRevision revision, const Time& now,
                                const std::optional<api::RequiredAction>& shared);
Result<void> stampProjectionActions(const Module& module, api::TrackerReleaseProjectionSet& set,
                                    api::WorkflowRevision revision, const Time& now);
// "ready" when some projection is dupe-ready with readiness "ready"; else "blocked" while an
// action is open (pending or without status); else "failed".
api::StageStatus finalizedProjectionStatus(const std::vector<api::TrackerReleaseProjection>& projections,
                                           const std::vector<api::RequiredAction>& actions);
// A confirmed-name fingerprint is the server's to set: each instruction that carries one must
// carry exactly the one the current instruction snapshot retains for that tracker.
Result<void> validateConfirmedNameProjectionInstructions(
    const State& state, const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions);
// The instructions to project with: validated as above, and each command tracker without a
// name patch or fingerprint of its own keeps the fingerprint the current snapshot retains.
Result<std::map<api::TrackerID, api::TrackerProjectionInstructions>> retainConfirmedNameProjectionInstructions(
    const State& state, const std::vector<api::TrackerID>& trackers,
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions);

// The trackers whose imported screenshot references are suppressed, as an upload subject
// carries them (each mapped to true).
std::map<std::string, bool> screenshotSuppressionFlags(const std::optional<std::set<std::string>>& suppression);

// "preflight_trackers": checks every projected tracker and publishes the assessment with a new
// projection set of the finalized projections.
Result<api::ReleaseWorkflowCurrent> preflightTrackers(StageCall& call, const PreflightTrackersCommand& command);
// The context carrying the preflighted projections whose guidance notices count as presented.
Context withTrackerGuidanceHistory(const Context& ctx, const State& state);

// ---- duplicate check and duplicate decisions ----

// "check_duplicates": asks the duplicate assessment builder about every projected tracker
// (building on an earlier assessment where a reuse is pending and the builder can) and
// publishes its answer with the builder's evidence retained as "dupe:<id>".
Result<api::ReleaseWorkflowCurrent> checkDuplicates(StageCall& call, const CheckDuplicatesCommand& command);
// "decide_duplicates": accepts or ignores the duplicates of the named trackers and republishes
// the assessment under a new id, carrying its retained evidence over.
Result<api::ReleaseWorkflowCurrent> decideDuplicates(StageCall& call, const DecideDuplicatesCommand& command);

// ---- answers to the actions of the projections ----

// Acknowledges (or revokes) the waivable rule failures of one tracker and projects again.
Result<api::ReleaseWorkflowCurrent> authorizeTrackerRules(StageCall& call,
                                                          const api::TrackerReleaseProjection& projection,
                                                          const api::RequiredAction& action,
                                                          const api::RequiredActionAnswer& answer);
// Accepts or declines a modified release for every selected tracker and projects again.
Result<api::ReleaseWorkflowCurrent> authorizeModifiedRelease(StageCall& call,
                                                             const api::TrackerReleaseProjectionSet& projections,
                                                             const api::RequiredAction& action,
                                                             const api::RequiredActionAnswer& answer);
// Confirms or edits a tracker's non-scene release name.
Result<api::ReleaseWorkflowCurrent> reviewTrackerReleaseName(StageCall& call, const api::RequiredAction& action,
                                                             const api::RequiredActionAnswer& answer);

// ---- shared helpers ----

// The user's questionnaire answers as plain texts, by tracker; unanswered fields left out.
std::map<std::string, std::map<std::string, std::string>> questionnaireAnswersInput(const State& state);
// The rule authorizations a projection set already carries: each projection whose
// authorization fingerprint is set and equals its waivable rule fingerprint.
RuleAuthorizations projectionRuleAuthorizations(const api::TrackerReleaseProjectionSet& projections);
// The release-wide modified-release confirmation ("authorize_rules" on "modified_release",
// bound to no tracker).
bool isSharedModifiedReleaseAction(const api::RequiredAction& action);

}  // namespace strev::releaseworkflow
