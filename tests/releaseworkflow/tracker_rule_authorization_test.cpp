// Answers to rule authorizations: a tracker's waivable rules authorized or revoked, the
// modified-release confirmation accepted or declined, each re-projecting every selected tracker
// with the right authorizations while the duplicate assessment stays reusable.
#include <gtest/gtest.h>

#include "releaseworkflow/errors.h"
#include "services/db/test_support.h"
#include "tracker_answers_fixture.h"

namespace strev::releaseworkflow {
namespace rule_authorization_test {

using tracker_answers::FP;
using tracker_answers::ReadyProjection;

api::RequiredAction RuleAction(const std::string& id, const std::string& tracker, const api::RequiredActionStatus& status) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(id);
  a.Kind = api::RequiredActionAuthorizeRules;
  a.Status = status;
  a.TrackerID = api::TrackerID(tracker);
  a.WorkflowRevision = 3;
  return a;
}

api::TrackerPolicyDecision WaivableRule(bool blocking) {
  api::TrackerPolicyDecision d;
  d.Code = "max_bitrate";
  d.Decision = blocking ? "blocked" : "advisory";
  d.Blocking = blocking;
  d.Disposition = api::RuleDispositionWaivable;
  return d;
}

// AAA is blocked by waivable rules it has not authorized ("act-aaa" pending); BBB's are
// authorized ("act-bbb" resolved); CCC has none. BBB also carries the release-wide
// modified-release confirmation "act-mod".
std::vector<api::TrackerReleaseProjection> RuleProjections() {
  auto aaa = ReadyProjection("AAA");
  aaa.Readiness = api::ReadinessBlocked;
  aaa.DupeReady = false;
  aaa.UploadReady = false;
  aaa.WaivableRuleFingerprint = FP('e');
  aaa.PolicyDecisions = {WaivableRule(true)};
  aaa.RequiredActions = {RuleAction("act-aaa", "AAA", api::RequiredActionStatusPending)};

  auto bbb = ReadyProjection("BBB");
  bbb.WaivableRuleFingerprint = FP('f');
  bbb.RuleAuthorizationFingerprint = FP('f');
  bbb.PolicyDecisions = {WaivableRule(false)};
  api::RequiredAction modified = RuleAction("act-mod", "", api::RequiredActionStatusPending);
  modified.ReleaseRule = "modified_release";
  bbb.RequiredActions = {RuleAction("act-bbb", "BBB", api::RequiredActionStatusResolved), modified};

  return {aaa, bbb, ReadyProjection("CCC")};
}

class RuleAuthorizationTest : public tracker_answers::TrackerAnswerTest {
 protected:
  void SetUp() override {
    module_ = NewModule({WithStageOperations(Stages()), WithLogger(logger_)});
    ASSERT_TRUE(module_);
  }
  api::WorkflowID SeedRules(const std::function<void(State&)>& edit = nullptr) {
    return Seed(*module_, [&](const api::WorkflowID& id) {
      State s = Assessed(id, RuleProjections());
      if (edit) edit(s);
      return s;
    });
  }
  // Each answer's decision line, taken from the module's logger when the context has none.
  std::vector<std::string> AnswerLines() const {
    std::vector<std::string> out;
    for (const auto& line : logger_->Texts()) {
      if (HasPrefix(line, "info: release workflow: tracker rule") ||
          HasPrefix(line, "info: release workflow: modified-release")) {
        out.push_back(line);
      }
    }
    return out;
  }
  std::shared_ptr<db::testing::RecordingLogger> logger_ = std::make_shared<db::testing::RecordingLogger>();
  std::unique_ptr<Module> module_;
};

TEST_F(RuleAuthorizationTest, AuthorizingATrackerCarriesTheOthersAndReusesTheAssessment) {
  const auto id = SeedRules([](State& s) {
    // An earlier pending reuse is replaced by one naming the current assessment.
    PendingDuplicateReuse earlier;
    earlier.Assessment = api::DupeAssessmentRef{api::DupeAssessmentID("older"), 1};
    earlier.InvalidatedTrackers = {api::TrackerID("CCC")};
    s.PendingDuplicateReuse = earlier;
  });
  auto answered = Answer(*module_, id, "act-aaa", true);
  ASSERT_TRUE(answered) << answered.error().message();

  ASSERT_EQ(reprojections_.size(), 1u);
  const auto& call = reprojections_[0];
  ASSERT_TRUE(call.authorizations);
  EXPECT_EQ(*call.authorizations, (RuleAuthorizations{{api::TrackerID("AAA"), FP('e')}, {api::TrackerID("BBB"), FP('f')}}));
  EXPECT_EQ(call.command.WorkflowID, id);
  EXPECT_EQ(call.command.ExpectedRevision, 5u);
  EXPECT_EQ(call.command.TrackerIDs,
            (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB"), api::TrackerID("CCC")}));
  EXPECT_EQ(call.command.Instructions.at(api::TrackerID("BBB")).ScreenshotCount, 4);
  EXPECT_EQ(call.command.ExecutionMode.str(), "normal");
  EXPECT_TRUE(call.command.IdempotencyKey.empty());

  const State stored = Stored(id);
  ASSERT_TRUE(stored.PendingDuplicateReuse);
  EXPECT_EQ(stored.PendingDuplicateReuse->Assessment, (api::DupeAssessmentRef{api::DupeAssessmentID("dupe"), 5}));
  EXPECT_EQ(stored.PendingDuplicateReuse->InvalidatedTrackers, std::vector<api::TrackerID>{api::TrackerID("AAA")});
  EXPECT_FALSE(stored.PendingDuplicateReuse->QuestionnaireOnly);
  EXPECT_EQ(AnswerLines(), std::vector<std::string>{
                               "info: release workflow: tracker rule acknowledgement tracker=AAA decision=authorized"});
}

TEST_F(RuleAuthorizationTest, RevokingRemovesOnlyThatTracker) {
  const auto id = SeedRules([](State& s) {
    s.Workflow.Dupes.reset();
    // Without an assessment an earlier pending reuse stays and gains the tracker once.
    PendingDuplicateReuse earlier;
    earlier.Assessment = api::DupeAssessmentRef{api::DupeAssessmentID("older"), 1};
    earlier.InvalidatedTrackers = {api::TrackerID("CCC")};
    s.PendingDuplicateReuse = earlier;
  });
  auto answered = Answer(*module_, id, "act-bbb", false);
  ASSERT_TRUE(answered) << answered.error().message();
  ASSERT_EQ(reprojections_.size(), 1u);
  ASSERT_TRUE(reprojections_[0].authorizations);
  EXPECT_TRUE(reprojections_[0].authorizations->empty());
  const State stored = Stored(id);
  ASSERT_TRUE(stored.PendingDuplicateReuse);
  EXPECT_EQ(stored.PendingDuplicateReuse->Assessment.ID.str(), "older");
  EXPECT_EQ(stored.PendingDuplicateReuse->InvalidatedTrackers,
            (std::vector<api::TrackerID>{api::TrackerID("CCC"), api::TrackerID("BBB")}));
  EXPECT_EQ(AnswerLines(), std::vector<std::string>{
                               "info: release workflow: tracker rule acknowledgement tracker=BBB decision=revoked"});
}

TEST_F(RuleAuthorizationTest, ModifiedReleaseDecisionConcernsEveryTracker) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    reprojections_.clear();
    const auto id = SeedRules();
    auto answered = Answer(*module_, id, "act-mod", accept);
    ASSERT_TRUE(answered) << answered.error().message();
    ASSERT_EQ(reprojections_.size(), 1u);
    // The authorizations the set holds go on unchanged.
    EXPECT_EQ(*reprojections_[0].authorizations, (RuleAuthorizations{{api::TrackerID("BBB"), FP('f')}}));
    const State stored = Stored(id);
    ASSERT_TRUE(stored.ModifiedReleaseDecision);
    EXPECT_EQ(stored.ModifiedReleaseDecision->Release, (api::ReleaseRef{"/media/Film.2001.mkv", 1}));
    EXPECT_EQ(stored.ModifiedReleaseDecision->Confirmed, accept);
    ASSERT_TRUE(stored.PendingDuplicateReuse);
    EXPECT_EQ(stored.PendingDuplicateReuse->Assessment.ID.str(), "dupe");
    EXPECT_EQ(stored.PendingDuplicateReuse->InvalidatedTrackers,
              (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB"), api::TrackerID("CCC")}));
    EXPECT_EQ(AnswerLines().back(),
              std::string("info: release workflow: modified-release confirmation accepted=") + (accept ? "true" : "false"));
  }
}

TEST_F(RuleAuthorizationTest, ReprojectionErrorsReturnUnchangedAndNothingIsSaved) {
  const auto id = SeedRules();
  const std::string before = Row(id);
  reprojection_error_ = InvalidTransition("tracker projection builder is unavailable");
  auto answered = Answer(*module_, id, "act-aaa", true);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().message(), "release workflow invalid transition: tracker projection builder is unavailable");
  EXPECT_EQ(Row(id), before);
}

// Every refusal wraps the invalid-transition sentinel, projects nothing and leaves the stored
// row exactly as it was.
TEST_F(RuleAuthorizationTest, RefusalsLeaveTheStoredWorkflowUntouched) {
  struct Case {
    const char* name;
    std::string action;
    std::optional<bool> confirmed;
    std::optional<std::string> text;
    std::vector<std::string> values;
    std::function<void(State&)> edit;
    std::string want;
  };
  const std::string not_exact = "rule authorization requires an exact confirmation state";
  const std::string stale_state = "rule authorization confirmation state is stale";
  const std::string incomplete = "rule authorization dependencies are incomplete";
  const std::string stale = "rule authorization dependencies are stale";
  const std::string modified_answer = "modified-release confirmation requires a current yes/no answer";
  const std::string modified_stale = "modified-release confirmation dependencies are stale";
  const std::string modified_missing = "modified-release confirmation dependencies are unavailable";
  auto projections = [](State& s) -> api::TrackerReleaseProjectionSet& { return s.Projections.begin()->second; };
  const std::vector<Case> rows = {
      {"no confirmed member", "act-aaa", std::nullopt, std::nullopt, {}, nullptr, not_exact},
      {"yes with a text", "act-aaa", true, "sure", {}, nullptr, not_exact},
      {"yes with selected values", "act-aaa", true, std::nullopt, {"yes"}, nullptr, not_exact},
      {"no to a pending authorization", "act-aaa", false, std::nullopt, {}, nullptr, stale_state},
      {"yes to a resolved authorization", "act-bbb", true, std::nullopt, {}, nullptr, stale_state},
      {"no instruction snapshot", "act-aaa", true, std::nullopt, {},
       [](State& s) { s.Workflow.ProjectionInstructions.reset(); }, incomplete},
      {"selection of another revision", "act-aaa", true, std::nullopt, {},
       [](State& s) { s.Workflow.Selection->Revision = 2; }, stale},
      {"set made from other instructions", "act-aaa", true, std::nullopt, {},
       [&](State& s) { projections(s).Instructions.reset(); }, stale},
      {"yes whose action left the header", "act-aaa", true, std::nullopt, {},
       [](State& s) { s.Workflow.RequiredActions.clear(); }, stale},
      {"modified release with a text", "act-mod", false, "no", {}, nullptr, modified_answer},
      {"modified release already answered", "act-mod", true, std::nullopt, {},
       [&](State& s) {
         for (auto& p : projections(s).Projections) {
           for (auto& a : p.RequiredActions) {
             if (a.ID.str() == "act-mod") a.Status = api::RequiredActionStatusResolved;
           }
         }
         for (auto& a : projections(s).RequiredActions) {
           if (a.ID.str() == "act-mod") a.Status = api::RequiredActionStatusResolved;
         }
       },
       modified_answer},
      {"modified release for another release snapshot", "act-mod", true, std::nullopt, {},
       [&](State& s) { projections(s).Release.Revision = 1; }, modified_stale},
      {"modified release no longer asked", "act-mod", true, std::nullopt, {},
       [](State& s) { s.Workflow.RequiredActions.clear(); }, modified_stale},
      {"modified release without its instructions", "act-mod", true, std::nullopt, {},
       [](State& s) { s.ProjectionInstructions.clear(); }, modified_missing},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reprojections_.clear();
    const auto id = SeedRules(row.edit);
    const std::string before = Row(id);
    auto answered = Answer(*module_, id, row.action, row.confirmed, row.text, row.values);
    ASSERT_FALSE(answered);
    EXPECT_TRUE(answered.error().Is(ErrInvalidTransition)) << answered.error().message();
    EXPECT_EQ(answered.error().message(), "release workflow invalid transition: " + row.want);
    EXPECT_TRUE(reprojections_.empty());
    EXPECT_EQ(Row(id), before);
  }
}

}  // namespace rule_authorization_test
}  // namespace strev::releaseworkflow
