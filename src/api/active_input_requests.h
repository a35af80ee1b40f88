// The web requests that open, cancel, release, reconcile and recover the active input, and
// the view of the active input that front ends receive. The web server validates each request
// before it calls the application core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/active_input.h"
#include "api/continuation.h"
#include "api/operation.h"
#include "api/references.h"
#include "api/workflow.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// What front ends receive about the active input.
struct ActiveInputSnapshot {
  ActiveInputState State;
  // Requests that change the input present it back.
  uint64_t Revision = 0;
  std::string InputID;
  // The input's canonical path.
  std::string SourcePath;
  // A public version token (ActiveInputPublicSourceVersion).
  std::string SourceVersion;
  std::optional<ReleaseWorkflowCurrent> Current;
  // Workflows of an earlier version that await recovery.
  std::vector<WorkflowID> RecoveryWorkflowIDs;
  friend bool operator==(const ActiveInputSnapshot&, const ActiveInputSnapshot&) = default;
};
STREV_JSON_DECLARE(ActiveInputSnapshot);

// The public version token of an input: the lower-case hexadecimal SHA-256 of the input id,
// one zero byte and the record's source version.
std::string ActiveInputPublicSourceVersion(std::string_view input_id, std::string_view source_version);

struct OpenActiveInputRequest {
  // The active-input revision the caller saw.
  uint64_t ExpectedRevision = 0;
  // The continue request that prepares the new source.
  ContinueReleaseWorkflowRequest Request;
  // A preparation without workflow authority, a source path, then the continue request.
  Result<void> Validate() const;
  friend bool operator==(const OpenActiveInputRequest&, const OpenActiveInputRequest&) = default;
};
STREV_JSON_DECLARE(OpenActiveInputRequest);

struct CancelActiveInputOpenRequest {
  // The key of the open to cancel.
  std::string IdempotencyKey;
  Result<void> Validate() const;
  friend bool operator==(const CancelActiveInputOpenRequest&, const CancelActiveInputOpenRequest&) = default;
};
STREV_JSON_DECLARE(CancelActiveInputOpenRequest);

struct ReleaseActiveInputRequest {
  uint64_t ExpectedRevision = 0;
  Result<void> Validate() const { return Ok(); }
  friend bool operator==(const ReleaseActiveInputRequest&, const ReleaseActiveInputRequest&) = default;
};
STREV_JSON_DECLARE(ReleaseActiveInputRequest);

struct RecoverLegacyActiveInputRequest {
  api::WorkflowID WorkflowID;
  Result<void> Validate() const;
  friend bool operator==(const RecoverLegacyActiveInputRequest&, const RecoverLegacyActiveInputRequest&) = default;
};
STREV_JSON_DECLARE(RecoverLegacyActiveInputRequest);

struct ReconcileActiveInputRequest {
  WorkflowAuthority Authority;
  RequiredActionAnswer Answer;
  std::string IdempotencyKey;
  Result<void> Validate() const;
  friend bool operator==(const ReconcileActiveInputRequest&, const ReconcileActiveInputRequest&) = default;
};
STREV_JSON_DECLARE(ReconcileActiveInputRequest);

}  // namespace strev::api
