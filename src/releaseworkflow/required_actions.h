// "resolve_action": the one answer to a workflow's required actions. The handler finds the
// action the answer names, checks that the answer has the form the action's kind accepts,
// and either hands it to the stage that owns that kind of action or settles it here:
//
//   a projection's release-name confirmation   -> reviewTrackerReleaseName
//   the projections' modified-release question  -> authorizeModifiedRelease
//   a projection's waivable-rule authorisation  -> authorizeTrackerRules
//   workflow "reprepare"                        -> refused: prepare the release again
//   workflow "resolve_tracker_preparation"      -> the upload-plan stage
//   workflow "authorize_rules"                  -> dismissed on a bare confirmation
//   workflow "reconcile_submission"             -> settled on exactly "not_completed"
//   workflow "provide_tracker_input"            -> dismissed with any answer
//   any other workflow action                   -> refused as stale or unknown
//
// Actions that only a stage's own command can settle (a duplicate review, an upload
// approval, ...) are never dismissed here: an arbitrary answer would unblock the workflow
// without the decision it waits for. Refusals leave the working state untouched, so the
// engine saves nothing.
#pragma once

#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

Result<api::ReleaseWorkflowCurrent> resolveAction(StageCall& call, const ResolveActionCommand& command);


}  // namespace strev::releaseworkflow
