// The tracker-assessment stages: projecting the prepared release onto the selected trackers,
// checking the projections against the live trackers (preflight), the duplicate check and the
// user's duplicate decisions, and the answers to the actions these stages raise. Each handler
// changes the State in place and returns only what it published.
#pragma once

#include <map>
#include <optional>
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
