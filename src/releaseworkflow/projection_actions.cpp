#include "releaseworkflow/projection_actions.h"

namespace strev::releaseworkflow {

namespace {

bool carriesNameConfirmation(const api::TrackerReleaseProjection& p) {
  for (const auto& d : p.PolicyDecisions) {
    if (d.Code == "release_name_confirmation" && (d.Decision == "confirmation_required" || d.Decision == "confirmed")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<ProjectionAction> projectionRuleAuthorizationAction(const std::optional<api::TrackerReleaseProjectionSet>& set,
                                                                  const api::RequiredActionID& id) {
  if (!set || id.empty()) return std::nullopt;
  for (const auto& p : set->Projections) {
    if (p.WaivableRuleFingerprint.empty()) continue;
    if (!p.RuleAuthorizationFingerprint.empty() && p.RuleAuthorizationFingerprint != p.WaivableRuleFingerprint) continue;
    const std::string_view expected = p.RuleAuthorizationFingerprint.empty() ? "pending" : "resolved";
    for (const auto& a : p.RequiredActions) {
      if (a.ID == id && a.Kind == api::RequiredActionAuthorizeRules && a.TrackerID == p.TrackerID &&
          a.Status.str() == expected) {
        return ProjectionAction{p, a};
      }
    }
  }
  return std::nullopt;
}

std::optional<api::RequiredAction> releaseNameConfirmationAction(const std::optional<api::TrackerReleaseProjectionSet>& set,
                                                                 const api::RequiredActionID& id) {
  if (!set || id.empty()) return std::nullopt;
  for (const auto& p : set->Projections) {
    if (!carriesNameConfirmation(p)) continue;
    for (const auto& a : p.RequiredActions) {
      if (a.ID == id && a.Kind == api::RequiredActionProvideTrackerInput && a.TrackerID == p.TrackerID) return a;
    }
  }
  return std::nullopt;
}

}  // namespace strev::releaseworkflow
