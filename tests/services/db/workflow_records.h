// Builders of the operation, work, event and effect records that the tests of the workflow
// store pass around, all at fixed instants of BaseTime.
#pragma once

#include <string>
#include <string_view>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "api/workflow_repository.h"
#include "workflow_fixture.h"

namespace strev::db::testing {

// An operation of `workflow` created at revision 1: "prepare" under `key` (none when empty),
// with status `status` at `sequence`, updated `sequence` seconds after BaseTime, completed
// then when the status is terminal.
api::ReleaseWorkflowOperationRecord OperationRecord(std::string_view workflow, std::string_view operation,
                                                    std::string_view status = "running", uint64_t sequence = 1,
                                                    std::string_view key = "", std::string_view fingerprint = "fp-1");

// The same record moved to `status` at the next sequence, saved by `epoch`.
api::ReleaseWorkflowOperationRecord Advanced(api::ReleaseWorkflowOperationRecord record, std::string_view status,
                                             std::string_view epoch = kCoordinator);

// A work lease of `lease_owner` over (kOwner, workflow, operation), written at `at` and
// leased until `expires`.
api::ReleaseWorkflowWorkRecord WorkRecord(std::string_view workflow, std::string_view operation,
                                          std::string_view lease_owner, const Time& at, const Time& expires);

// An event of `operation` with source sequence `sequence`.
api::WorkflowEvent Event(std::string_view workflow, std::string_view operation, uint64_t sequence,
                         std::string_view message = "");

// A tracker submission effect of (kOwner, workflow, operation) on scope "PTP", fenced under
// `coordinator` and `fence` when `fenced`.
api::ReleaseWorkflowEffectRecord SubmissionEffect(std::string_view workflow, std::string_view operation,
                                                  std::string_view effect_id, bool fenced,
                                                  std::string_view coordinator = kCoordinator, uint64_t fence = 1);

}  // namespace strev::db::testing
