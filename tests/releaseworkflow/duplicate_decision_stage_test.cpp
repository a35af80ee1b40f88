// The "decide_duplicates" command through the engine over a real database file: decisions
// republish the assessment under a new id with its evidence, a result left undecided asks again
// under a new action id, and every refused decision leaves the stored row as it was.
#include <gtest/gtest.h>

#include <map>

#include "duplicate_stage_fixture.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace duplicate_decision_stage_test {

using namespace dupe_stage_testing;
using testing::kOwner;

// AAA and BBB wait for a decision (BBB only with a staff-issued token), CCC found nothing and
// DDD is already in the torrent client.
Result<BuiltDupeAssessment> FourVerdicts(const api::TrackerReleaseProjectionSet& set, const Time& now,
                                         const DuplicateAssessmentReuse*) {
  BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
  MakePending(built.Assessment.Results[0]);
  MakePending(built.Assessment.Results[1], /*staff_token=*/true);
  auto& strict = built.Assessment.Results[3];
  strict.Decision = api::DupeDecisionAccepted;
  strict.Matches = {MatchBecause("in_client")};
  return built;
}

class DecideDuplicatesTest : public DupeStageTest {
 protected:
  // A workflow whose current assessment holds the four verdicts.
  api::WorkflowID Checked(Module& module, const std::function<void(State&)>& change = {}) {
    const api::WorkflowID id = Seed(module, change, {"AAA", "BBB", "CCC", "DDD"});
    auto checked = Check(module, id);
    EXPECT_TRUE(checked) << checked.error().message();
    return id;
  }

  std::unique_ptr<Module> NewDecidingModule() {
    auto builder = std::make_shared<ScriptedDupeBuilder>();
    builder->script = FourVerdicts;
    return NewModule({WithDupeAssessmentBuilder(builder)});
  }

  api::DupeAssessment Current(const api::WorkflowID& id) {
    const State s = Stored(id);
    return s.Workflow.Dupes ? s.Dupes.at(s.Workflow.Dupes->ID) : api::DupeAssessment{};
  }

  Result<api::ReleaseWorkflowCurrent> Decide(Module& module, const api::WorkflowID& id,
                                             const std::map<std::string, std::string>& decisions,
                                             const std::map<std::string, std::string>& confirmations = {}) {
    DecideDuplicatesCommand command;
    command.WorkflowID = id;
    command.ExpectedRevision = Stored(id).Workflow.Revision;
    command.IdempotencyKey = "decide-" + std::to_string(++decides_);
    for (const auto& [tracker, decision] : decisions) {
      command.Decisions[api::TrackerID(tracker)] = api::DupeDecision(decision);
    }
    for (const auto& [tracker, assessment] : confirmations) {
      command.StaffTokenConfirmations[api::TrackerID(tracker)] = api::DupeAssessmentID(assessment);
    }
    return module.Execute(ctx_, kOwner, command);
  }

  int decides_ = 0;
};

const api::TrackerDupeAssessment& ResultOf(const api::DupeAssessment& a, std::string_view tracker) {
  for (const auto& r : a.Results) {
    if (r.TrackerID.str() == tracker) return r;
  }
  throw std::runtime_error("no result");
}

TEST_F(DecideDuplicatesTest, DecisionsRepublishTheAssessmentWithItsEvidence) {
  auto module = NewDecidingModule();
  const api::WorkflowID id = Checked(*module);
  const api::DupeAssessment decided = Current(id);
  ASSERT_EQ(decided.Status, api::StageStatusBlocked);

  auto got = Decide(*module, id, {{"AAA", "accepted"}, {"BBB", "ignored"}, {"DDD", "accepted"}},
                    {{"BBB", decided.ID.str()}});
  ASSERT_TRUE(got) << got.error().message();
  const api::DupeAssessment& published = *got->Dupes;
  EXPECT_NE(published.ID, decided.ID);
  EXPECT_EQ(published.Revision, decided.Revision + 1);
  EXPECT_EQ(published.Status, api::StageStatusCompleted);
  EXPECT_EQ(published.InputFingerprint, decided.InputFingerprint);
  EXPECT_EQ(published.CheckOrdinal, decided.CheckOrdinal);
  EXPECT_EQ(published.ExpiresAt, decided.ExpiresAt);

  const auto& aaa = ResultOf(published, "AAA");
  EXPECT_EQ(aaa.Decision, api::DupeDecisionAccepted);
  EXPECT_EQ(aaa.Status, api::StageStatusCompleted);
  EXPECT_TRUE(aaa.RequiredActions.empty());
  EXPECT_FALSE(aaa.StaffTokenConfirmed);
  const auto& bbb = ResultOf(published, "BBB");
  EXPECT_EQ(bbb.Decision, api::DupeDecisionIgnored);
  EXPECT_TRUE(bbb.StaffTokenConfirmed);
  EXPECT_EQ(ResultOf(published, "CCC"), ResultOf(decided, "CCC"));
  EXPECT_EQ(ResultOf(published, "DDD").Decision, api::DupeDecisionAccepted);

  const State stored = Stored(id);
  EXPECT_EQ(stored.Workflow.Dupes->ID, published.ID);
  EXPECT_TRUE(stored.Dupes.contains(decided.ID));
  EXPECT_TRUE(stored.Workflow.RequiredActions.empty());
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_EQ(EvidenceTag(private_->Get(kOwner, id, "dupe:" + published.ID.str(), Now())), "built");

  // A later answer replaces the earlier one; a token is not needed to treat it as a duplicate.
  got = Decide(*module, id, {{"BBB", "accepted"}});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(ResultOf(*got->Dupes, "BBB").Decision, api::DupeDecisionAccepted);
  EXPECT_FALSE(ResultOf(*got->Dupes, "BBB").StaffTokenConfirmed);
}

TEST_F(DecideDuplicatesTest, UndecidedResultsAskAgainUnderNewActionIDs) {
  auto module = NewDecidingModule();
  const api::WorkflowID id = Checked(*module);
  const api::DupeAssessment decided = Current(id);

  auto got = Decide(*module, id, {});
  ASSERT_TRUE(got) << got.error().message();
  const api::DupeAssessment& published = *got->Dupes;
  EXPECT_EQ(published.Status, api::StageStatusBlocked);
  std::vector<api::RequiredActionID> listed;
  for (const char* tracker : {"AAA", "BBB"}) {
    const api::RequiredAction& before = ResultOf(decided, tracker).RequiredActions.at(0);
    const api::RequiredAction& after = ResultOf(published, tracker).RequiredActions.at(0);
    EXPECT_NE(after.ID, before.ID) << tracker;
    EXPECT_EQ(after.WorkflowRevision, published.Revision) << tracker;
    EXPECT_EQ(after.Status, api::RequiredActionStatusPending) << tracker;
    EXPECT_EQ(after.ExpiresAt, before.ExpiresAt) << tracker;
    listed.push_back(after.ID);
  }
  const State stored = Stored(id);
  std::vector<api::RequiredActionID> workflow_actions;
  for (const auto& a : stored.Workflow.RequiredActions) workflow_actions.push_back(a.ID);
  EXPECT_EQ(workflow_actions, listed);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusBlocked);
  EXPECT_EQ(EvidenceTag(private_->Get(kOwner, id, "dupe:" + published.ID.str(), Now())), "built");
}

TEST_F(DecideDuplicatesTest, RefusalsLeaveTheStoredWorkflowUntouched) {
  const std::string invalid = "release workflow invalid transition: ";
  struct Case {
    std::string name;
    std::map<std::string, std::string> decisions;
    std::string want;
    // Runs before the decision: may change the store or clock, or give the confirmations.
    std::function<void(const api::WorkflowID&, Module&, std::map<std::string, std::string>&)> before = {};
    bool transition = true;
    bool checked = true;
  };
  const std::vector<Case> cases = {
      {"nothing checked", {{"AAA", "accepted"}}, invalid + "duplicate assessment is required", {}, true, false},
      {"expired assessment", {{"AAA", "accepted"}}, invalid + "duplicate assessment is stale or unavailable",
       [this](const api::WorkflowID&, Module&, auto&) { clock_->Advance(std::chrono::minutes(45)); }},
      {"a capitalised word", {{"AAA", "Accepted"}}, invalid + "invalid duplicate decision for tracker AAA"},
      {"an unknown word", {{"AAA", "skipped"}}, invalid + "invalid duplicate decision for tracker AAA"},
      {"a final result", {{"CCC", "ignored"}}, invalid + "invalid duplicate decision for tracker CCC"},
      {"a copy already in the client", {{"DDD", "ignored"}},
       invalid + "tracker DDD is already in client and cannot be overridden"},
      {"no staff token", {{"BBB", "ignored"}},
       invalid + "tracker BBB requires confirmation of an appropriate staff-issued token"},
      {"a token confirmed for an earlier assessment", {{"BBB", "ignored"}},
       invalid + "tracker BBB requires confirmation of an appropriate staff-issued token",
       [this](const api::WorkflowID& id, Module& module, auto& confirmations) {
         const std::string earlier = Current(id).ID.str();
         ASSERT_TRUE(Decide(module, id, {}));
         confirmations["BBB"] = earlier;
       }},
      {"a preflight that expired since the check", {{"AAA", "accepted"}},
       invalid + "tracker preflight is unavailable, expired, or not ready",
       [this](const api::WorkflowID& id, Module&, auto&) {
         State s = Stored(id);
         PreflightOf(s).ExpiresAt = Now();
         s.Workflow.Revision += 1;
         Overwrite(s);
       }},
      {"a tracker spelled differently", {{"aaa", "accepted"}}, invalid + "duplicate decision tracker aaa is absent"},
      {"a result refused before an absent tracker", {{"AAA", "maybe"}, {"ZZZ", "accepted"}},
       invalid + "invalid duplicate decision for tracker AAA"},
      {"evidence already consumed", {{"AAA", "accepted"}},
       "release workflow load duplicate evidence: release workflow private resource consumed",
       [this](const api::WorkflowID& id, Module&, auto&) {
         ASSERT_TRUE(private_->Consume(kOwner, id, "dupe:" + Current(id).ID.str(), Now()));
       },
       false},
  };
  for (const auto& c : cases) {
    clock_->Set(db::testing::BaseTime());
    auto module = NewDecidingModule();
    const api::WorkflowID id = c.checked ? Checked(*module) : Seed(*module);
    std::map<std::string, std::string> confirmations;
    if (c.before) c.before(id, *module, confirmations);
    const std::string row = Row(id);
    auto got = Decide(*module, id, c.decisions, confirmations);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.transition) << c.name;
    EXPECT_EQ(Row(id), row) << c.name;
  }
}

// In "debug" mode nothing is submitted, so ignoring a duplicate needs no token, and none is
// recorded as confirmed.
TEST_F(DecideDuplicatesTest, DebugModeIgnoresWithoutAToken) {
  auto module = NewDecidingModule();
  const api::WorkflowID id =
      Checked(*module, [](State& s) { ProjectionsOf(s).ExecutionMode = api::WorkflowExecutionDebug; });
  auto got = Decide(*module, id, {{"BBB", "ignored"}});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(ResultOf(*got->Dupes, "BBB").Decision, api::DupeDecisionIgnored);
  EXPECT_FALSE(ResultOf(*got->Dupes, "BBB").StaffTokenConfirmed);
}

TEST_F(DecideDuplicatesTest, AMissingEvidenceIsNotCarriedOver) {
  auto module = NewDecidingModule();
  const api::WorkflowID id = Checked(*module);
  private_->Delete(kOwner, id, "dupe:" + Current(id).ID.str());
  auto got = Decide(*module, id, {{"AAA", "ignored"}});
  ASSERT_TRUE(got) << got.error().message();
  auto retained = private_->Get(kOwner, id, "dupe:" + got->Dupes->ID.str(), Now());
  ASSERT_FALSE(retained);
  EXPECT_TRUE(retained.error().Is(ErrPrivateResourceUnavailable));
}

}  // namespace duplicate_decision_stage_test
}  // namespace strev::releaseworkflow
