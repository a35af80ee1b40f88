// How the outcome of a durable operation's command becomes its terminal status and the
// descriptor of the snapshot it produced.
#pragma once

#include <optional>
#include <vector>

#include "api/media_artifacts.h"
#include "api/operation.h"
#include "api/workflow.h"
#include "base/result.h"
#include "releaseworkflow/command.h"

namespace strev::releaseworkflow {

// "failed", "blocked", "partial", "canceled", "executed" or "interrupted" as the command's
// snapshot says, every other word "completed".
api::StageStatus terminalOperationStatus(const Command& command, const api::ReleaseWorkflowCurrent& current);

// The snapshot the command produced; none when the command has none or its snapshot is
// absent; "release workflow <name> terminal result lineage is invalid" when the snapshot is
// newer than the workflow.
Result<std::optional<api::WorkflowOperationResult>> operationResultForCommand(const Command& command,
                                                                              const api::ReleaseWorkflowCurrent& current);

// The attempts made at the latest attempt time; all of them when none has a time.
std::vector<api::HostedImageAttempt> latestHostedImageAttempts(const std::vector<api::HostedImageAttempt>& attempts);

}  // namespace strev::releaseworkflow
