#include "releaseworkflow/tracker_stages.h"

#include "releaseworkflow/input_readiness.h"

namespace strev::releaseworkflow {

std::map<std::string, std::map<std::string, std::string>> questionnaireAnswersInput(const State& state) {
  return cloneTrackerInputAnswers(state.TrackerInputAnswers);
}

RuleAuthorizations projectionRuleAuthorizations(const api::TrackerReleaseProjectionSet& projections) {
  RuleAuthorizations out;
  for (const auto& projection : projections.Projections) {
    if (projection.RuleAuthorizationFingerprint.empty()) continue;
    if (projection.RuleAuthorizationFingerprint != projection.WaivableRuleFingerprint) continue;
    out[projection.TrackerID] = projection.RuleAuthorizationFingerprint;
  }
  return out;
}

bool isSharedModifiedReleaseAction(const api::RequiredAction& action) {
  return action.Kind == api::RequiredActionAuthorizeRules && action.ReleaseRule == "modified_release" &&
         action.TrackerID.empty();
}

}  // namespace strev::releaseworkflow
