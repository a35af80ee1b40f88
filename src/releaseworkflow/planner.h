// The next-command planner: the one place that decides which engine command moves a workflow
// closer to a requested goal. Given the time, a continuation request (goal and intent) and the
// current view it returns exactly one command, or none with a step label saying why nothing
// can be planned now (empty: the goal's stages are done). It reads no clock and changes
// nothing; the caller runs the command. Every planned command targets the view's workflow at
// its revision and carries the key "<trimmed request key>:<label>:<revision>", so a command
// planned from a stale view fails the engine's revision check and planning again at the same
// revision reproduces the same key.
//
// The step labels with a command are also the stage ids of the composite upload's progress
// table ("prepare", "project-trackers", ... "execute-uploads"), plus "reprepare" and
// "evaluate-input-readiness"; the labels without one are "preparation-required", "prepare",
// "input-not-ready", "no-eligible-trackers", "decide-duplicates", "capture-media",
// "hdr-selection-required", "hdr-analysis-failed" and "generate-descriptions".
#pragma once

#include <optional>
#include <string>

#include "api/continuation.h"
#include "api/workflow.h"
#include "base/time.h"
#include "releaseworkflow/command.h"

namespace strev::releaseworkflow {

struct PlannedCommand {
  std::optional<Command> command;
  std::string label;
};

// `enforce_readiness`: input readiness gates the road. A dry run whose revision is below
// `minimum_dry_run_revision` counts as absent.
PlannedCommand planContinuationCommandWithReadiness(const Time& now, bool enforce_readiness,
                                                    api::WorkflowRevision minimum_dry_run_revision,
                                                    const api::ContinueReleaseWorkflowRequest& request,
                                                    const api::ReleaseWorkflowCurrent& current);

// Without the readiness gate and with no minimum dry-run revision.
PlannedCommand planContinuationCommand(const Time& now, const api::ContinueReleaseWorkflowRequest& request,
                                       const api::ReleaseWorkflowCurrent& current);

}  // namespace strev::releaseworkflow
