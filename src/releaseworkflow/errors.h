// The engine's fixed errors. Each is a sentinel matched by identity anywhere in a wrap chain;
// the persistence adapter maps the store's own sentinels onto the first four and onto
// ErrNotFound, so callers never need to know which store they talk to.
#pragma once

#include <string_view>

#include "base/error.h"

namespace strev::releaseworkflow {

// A command's expected revision is not the stored one, or the store reports a revision or
// operation-sequence conflict.
inline const Error ErrRevisionConflict = Error::Sentinel("release workflow revision conflict");
// An idempotency key or creation key is reused with a different command fingerprint.
inline const Error ErrIdempotencyConflict = Error::Sentinel("release workflow idempotency conflict");
// The store refuses a second queued or running operation for a workflow, or a caller other
// than the running operation tries to change its workflow.
inline const Error ErrOperationConflict = Error::Sentinel("release workflow operation conflict");
// A command is not allowed in the workflow's current state; always wrapped with a reason
// (InvalidTransition).
inline const Error ErrInvalidTransition = Error::Sentinel("release workflow invalid transition");
// A private resource is absent or expired.
inline const Error ErrPrivateResourceUnavailable = Error::Sentinel("release workflow private resource unavailable");
// A single-use private resource was already consumed.
inline const Error ErrPrivateResourceConsumed = Error::Sentinel("release workflow private resource consumed");
// A persisted private resource does not match its recorded size or digest.
inline const Error ErrPrivateResourceIntegrity =
    Error::Sentinel("release workflow private resource integrity check failed");
// The store has no such workflow or operation.
inline const Error ErrNotFound = Error::Sentinel("release workflow not found");

// A stage operation that this build does not carry yet; wrapped with the stage's name by
// UnavailableStage. Nothing is saved when a command meets it.
inline const Error ErrStageUnavailable = Error::Sentinel("stage is not available in this build");

// "release workflow invalid transition: <reason>", matching ErrInvalidTransition.
Error InvalidTransition(std::string_view reason);

// "release workflow revision conflict: <reason>", matching ErrRevisionConflict: an answer
// names an action or snapshot that a later command replaced.
Error RevisionConflict(std::string_view reason);

// "release workflow stage <stage>: stage is not available in this build", matching
// ErrStageUnavailable.
Error UnavailableStage(std::string_view stage);

}  // namespace strev::releaseworkflow
