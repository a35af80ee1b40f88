// The interactive continuation: how a front end drives a workflow towards a goal in one call.
//
// The caller names the goal, gives its intent (facts or a preparation to start from,
// corrections, trackers, duplicate decisions, media, descriptions, upload trackers) and may
// answer pending required actions and approve trackers or an upload. Validate enforces every
// combination rule at the boundary, before the planner or the engine looks at the workflow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/operation.h"
#include "api/preflight.h"
#include "api/references.h"
#include "api/workflow.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

struct ContinueReleaseWorkflowRequest {
  // The existing workflow and the revision the caller saw; absent to begin a new workflow.
  std::optional<WorkflowAuthority> Authority;
  std::string IdempotencyKey;
  WorkflowGoal Goal;
  WorkflowIntent Intent;
  std::vector<RequiredActionAnswer> Answers;
  // The trackers approved after the duplicate assessment.
  std::optional<api::TrackerApproval> TrackerApproval;
  // Approval of the upload after a dry run.
  std::optional<UploadApproval> Approval;

  // The first violated rule, checked in a fixed order: the HDR request, the tracker-projection
  // goal, the combinations of tracker input answers and corrections, the correction patch,
  // key, goal, interaction and execution modes, authority, tracker lists, the duplicate check
  // count, projection instructions, media selection, description instructions, the upload
  // and tracker approvals, then the rules of the preparation mapping for the fact
  // instructions and preparation input (validatePrepareInput). A request without a canonical
  // JSON form is refused last.
  // The answers, duplicate decisions, staff-token confirmations, capture instructions and
  // flags are left to the planner and the engine. The request is not changed.
  Result<void> Validate() const;
  friend bool operator==(const ContinueReleaseWorkflowRequest&, const ContinueReleaseWorkflowRequest&) = default;
};
STREV_JSON_DECLARE(ContinueReleaseWorkflowRequest);

// True when the preparation's fact instructions carry corrections: identity, release-name or
// metadata overrides that are not all empty, or a category.
bool preparationHasFactCorrections(const PrepareInput& preparation);

}  // namespace strev::api
