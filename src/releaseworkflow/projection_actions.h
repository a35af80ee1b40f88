// Finding a tracker projection's own actions among the required actions: the rule
// authorisation of its waivable rules and the confirmation of its release name.
#pragma once

#include <optional>

#include "api/projection.h"

namespace strev::releaseworkflow {

struct ProjectionAction {
  api::TrackerReleaseProjection Projection;
  api::RequiredAction Action;
};

// The "authorize_rules" action `id` of the projection whose waivable rules it governs: pending
// while the rules are unauthorised, resolved once the authorisation matches them. A projection
// whose authorisation is for other rules has none. Nothing without a set or an id.
std::optional<ProjectionAction> projectionRuleAuthorizationAction(const std::optional<api::TrackerReleaseProjectionSet>& set,
                                                                  const api::RequiredActionID& id);

// The release-name confirmation action `id`: a "provide_tracker_input" action of the tracker of
// the first projection that carries a "release_name_confirmation" decision ("confirmation_required"
// or "confirmed") and has it.
std::optional<api::RequiredAction> releaseNameConfirmationAction(const std::optional<api::TrackerReleaseProjectionSet>& set,
                                                                 const api::RequiredActionID& id);

}  // namespace strev::releaseworkflow
