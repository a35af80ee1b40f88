// Reviewing a tracker's generated non-scene release name: confirming it as displayed,
// confirming an edited name (kept as the tracker's name override) or withdrawing a
// confirmation. A review rebuilds the projections with the changed instructions of that one
// tracker, keeps every other tracker's projection, and carries the current duplicate
// assessment over to the new names without searching the trackers again.
#pragma once

#include <optional>
#include <string>

#include "api/dupes.h"
#include "api/operation.h"
#include "api/projection.h"
#include "base/result.h"

namespace strev::releaseworkflow {

// The name-confirmation action of one projection: its first "provide_tracker_input" action of
// its own tracker, when the projection carries the "release_name_confirmation" decision
// ("confirmation_required" or "confirmed").
std::optional<api::RequiredAction> releaseNameConfirmationActionForProjection(
    const api::TrackerReleaseProjection& projection);

// An answer reduced to what the review needs. `name` is the trimmed edited name (empty
// without a text); `edited` says a text was given.
struct ReviewedReleaseName {
  std::string name;
  bool confirm = false;
  bool edited = false;
};
// Confirmed must be given and no values selected; a confirmation needs a pending action and a
// text, when given, that is not blank and holds no control character; a withdrawal needs a
// resolved action and no text. Refusals wrap ErrInvalidTransition.
Result<ReviewedReleaseName> validatedReleaseNameConfirmation(const api::RequiredActionAnswer& answer,
                                                             const api::RequiredAction& action);

// An edited name stands only when the rebuilt projection is upload-ready under exactly that
// name; otherwise an "invalid_input" operation error that names the enforced name.
Result<void> validateEditedReleaseName(const api::TrackerID& tracker, const std::string& name,
                                       const api::TrackerReleaseProjection& rebuilt);
// The generated name the user saw (`displayed`) stands only when the rebuild generates the same
// name, is ready for the duplicate check and carries a naming fingerprint to confirm.
Result<void> validateGeneratedReleaseNameConfirmation(const api::TrackerID& tracker, const std::string& displayed,
                                                      const api::TrackerReleaseProjection& rebuilt);

// The current set with only the reviewed tracker's projection replaced by its rebuild. Every
// tracker's duplicate semantics, and every other tracker's projector fingerprint, must be
// unchanged; the reviewed tracker must move between waiting and confirmed as `confirm` says.
Result<api::TrackerReleaseProjectionSet> mergeReviewedReleaseNameProjections(
    const api::TrackerID& tracker, bool confirm, const api::TrackerReleaseProjectionSet& current,
    const api::TrackerReleaseProjectionSet& rebuilt);

// A copy of the assessment bound to the new (stamped) set: each result takes its projection's
// fingerprint and upload name, and every staff-token confirmation is asked again.
Result<api::DupeAssessment> rebaseDupesForReviewedNames(const api::DupeAssessment& assessment,
                                                        const api::TrackerReleaseProjectionSet& projections);

}  // namespace strev::releaseworkflow
