// Recognising a projection's rule authorisation and release-name confirmation actions.
#include "releaseworkflow/projection_actions.h"

#include <gtest/gtest.h>

namespace strev::releaseworkflow {
namespace projection_actions_test {

api::RequiredAction Action(std::string id, const api::RequiredActionKind& kind, std::string status,
                           std::string tracker) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(std::move(id));
  a.Kind = kind;
  a.Status = api::RequiredActionStatus(std::move(status));
  a.TrackerID = api::TrackerID(std::move(tracker));
  return a;
}

TEST(ProjectionActionsTest, RuleAuthorisationFollowsTheFingerprints) {
  const api::WorkflowFingerprint rules(std::string(64, 'a'));
  const api::WorkflowFingerprint other(std::string(64, 'b'));
  struct Case {
    std::string what;
    api::WorkflowFingerprint waivable, authorised;
    std::string status, tracker;
    bool found;
  } cases[] = {
      {"pending and unauthorised", rules, {}, "pending", "AAA", true},
      {"resolved and authorised", rules, rules, "resolved", "AAA", true},
      {"resolved but unauthorised", rules, {}, "resolved", "AAA", false},
      {"pending but authorised", rules, rules, "pending", "AAA", false},
      {"authorised for other rules", rules, other, "resolved", "AAA", false},
      {"no waivable rules", {}, {}, "pending", "AAA", false},
      {"another tracker's action", rules, {}, "pending", "BBB", false},
  };
  for (const auto& c : cases) {
    api::TrackerReleaseProjectionSet set;
    api::TrackerReleaseProjection p;
    p.TrackerID = api::TrackerID("AAA");
    p.WaivableRuleFingerprint = c.waivable;
    p.RuleAuthorizationFingerprint = c.authorised;
    p.RequiredActions = {Action("rules", api::RequiredActionAuthorizeRules, c.status, c.tracker)};
    set.Projections = {p};
    auto found = projectionRuleAuthorizationAction(set, api::RequiredActionID("rules"));
    EXPECT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      EXPECT_EQ(found->Projection.TrackerID.str(), "AAA");
    }
  }
  EXPECT_FALSE(projectionRuleAuthorizationAction(std::nullopt, api::RequiredActionID("rules")));
}

TEST(ProjectionActionsTest, NameConfirmationNeedsTheDecision) {
  auto set_with = [](std::string decision) {
    api::TrackerReleaseProjectionSet set;
    api::TrackerReleaseProjection plain;
    plain.TrackerID = api::TrackerID("AAA");
    plain.RequiredActions = {Action("name", api::RequiredActionProvideTrackerInput, "pending", "AAA")};
    api::TrackerReleaseProjection asking = plain;
    asking.TrackerID = api::TrackerID("BBB");
    asking.RequiredActions = {Action("name", api::RequiredActionProvideTrackerInput, "pending", "BBB")};
    asking.PolicyDecisions = {api::TrackerPolicyDecision{"release_name_confirmation", decision}};
    set.Projections = {plain, asking};
    return set;
  };
  for (auto [decision, found] : {std::pair{"confirmation_required", true}, std::pair{"confirmed", true},
                                 std::pair{"advisory", false}}) {
    auto got = releaseNameConfirmationAction(set_with(decision), api::RequiredActionID("name"));
    ASSERT_EQ(got.has_value(), found) << decision;
    // The first projection has an action of that id but no confirmation decision.
    if (got) {
      EXPECT_EQ(got->TrackerID.str(), "BBB");
    }
  }
  EXPECT_FALSE(releaseNameConfirmationAction(set_with("confirmed"), api::RequiredActionID("")));
}

}  // namespace projection_actions_test
}  // namespace strev::releaseworkflow
