// Continue with an active-input repository, on a real database with scripted stages: a begin
// request opens the installation's input, every later call runs under the input's authority,
// and the retained prepared release is always established again from the verified source.
#include <gtest/gtest.h>

#include <mutex>

#include "api/active_input.h"
#include "engine_fixture.h"
#include "fake_input_verifier.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "road_stages.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow::testing {
namespace continue_active_input_test {

constexpr std::string_view kOtherOwner = "web:5f1c";

class ActiveContinueTest : public EngineTest {
 protected:
  void SetUp() override {
    // The store checks leases against the wall clock: the engine's clock starts there too.
    clock_->Set(Time::Now());
    preparer_->CorrectionsCurrentFunc = [](Context&, std::string_view, uint64_t) -> Result<bool> { return true; };
    preparer_->PrepareFunc = [this](Context&, const api::PrepareInput& input) -> Result<api::PrepareResult> {
      {
        std::lock_guard lock(mu_);
        hydrated_digests_.push_back(input.VerifiedSource ? input.VerifiedSource->Identity.Digest : std::string());
      }
      api::PrepareResult r;
      r.Release.Source.SourcePath = input.SourcePath;
      r.Release.Generation = 1;
      r.Release.Compatibility.ContractVersion = std::string(api::kPreparedReleaseContractVersion);
      return r;
    };
    OperationTimings timings;
    timings.LeaseRenewal = std::chrono::milliseconds(200);
    timings.LeaseLength = std::chrono::seconds(2);
    timings.StartupRecoveryBound = std::chrono::seconds(3);
    module_ = NewModule({WithStageOperations(road_.Operations()), WithOperationTimings(timings),
                         WithActiveInputs(db_.shared_store(), verifier_.Func())});
    ASSERT_TRUE(module_);
  }
  void TearDown() override {
    if (!module_) return;
    Context bounded = Context::Background().WithTimeout(std::chrono::seconds(10));
    EXPECT_TRUE(module_->Shutdown(bounded));
  }

  static api::ContinueReleaseWorkflowRequest Begin(std::string key = "c1",
                                                   std::string path = "/media/Film.2024.mkv") {
    api::ContinueReleaseWorkflowRequest r;
    r.IdempotencyKey = std::move(key);
    r.Goal = api::WorkflowGoalDryRun;
    r.Intent.Preparation = api::PrepareInput{};
    r.Intent.Preparation->SourcePath = std::move(path);
    r.Intent.Preparation->Intent = api::PreparationIntent("upload");
    r.Intent.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
    r.Intent.Media = api::MediaCaptureInstructions{};
    r.Intent.Media->Purpose = api::ScreenshotPurpose("final");
    r.Intent.Descriptions = api::DescriptionInstructions{};
    r.Intent.NoSeed = true;
    return r;
  }
  static api::ContinueReleaseWorkflowRequest At(const api::ReleaseWorkflowCurrent& view, std::string key = "c1") {
    auto r = Begin(std::move(key));
    r.Authority = api::WorkflowAuthority{view.Workflow.ID, view.Workflow.Revision};
    return r;
  }

  api::ActiveInputRecord Input() { return db_.store().LoadActiveInput(ctx_).value(); }
  int64_t IntentRows() { return db::testing::QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_intents"); }

  std::mutex mu_;
  std::vector<std::string> hydrated_digests_;
  FakeVerifier verifier_;
  RoadStages road_;
  std::unique_ptr<Module> module_;
};

TEST_F(ActiveContinueTest, ABeginOpensTheInputAndTheRoadRunsUnderItsAuthority) {
  verifier_.versions["/media/Film.2024.mkv"] = std::string(64, 'd');
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  const api::ActiveInputRecord opened = Input();
  EXPECT_EQ(opened.State, api::ActiveInputActive);
  EXPECT_EQ(opened.OwnerID, kOwner);
  EXPECT_EQ(opened.WorkflowID, begun->Workflow.ID);
  EXPECT_EQ(opened.IdempotencyKey, "c1");
  EXPECT_EQ(IntentRows(), 1);

  // The same begin request replays the open: same workflow, no second workflow or open.
  auto again = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Workflow.ID, begun->Workflow.ID);
  EXPECT_EQ(Input(), opened);
  EXPECT_EQ(StateRows(), 1);

  api::ReleaseWorkflowCurrent view = *begun;
  for (int call = 0; call < 20; ++call) {
    const int before = road_.commands;
    auto continued = module_->Continue(ctx_, kOwner, At(view));
    ASSERT_TRUE(continued) << "call " << call << ": " << continued.error().message();
    view = SettledView(*module_, *continued);
    if (road_.commands == before) break;
  }
  ASSERT_TRUE(view.DryRun) << "the goal was not reached";
  EXPECT_TRUE(continuationGoalReached(At(view), view));
  // Nothing had been prepared when the input was opened, so the preparation loaded what the
  // stores kept ("load") instead of refreshing, although the continuation named no freshness.
  ASSERT_FALSE(road_.prepare_freshness.empty());
  EXPECT_EQ(road_.prepare_freshness.front(), "load");
  // Every hydration of the retained release carried the source verified at the open.
  std::lock_guard lock(mu_);
  ASSERT_FALSE(hydrated_digests_.empty());
  for (const auto& digest : hydrated_digests_) EXPECT_EQ(digest, std::string(64, 'd'));
}

TEST_F(ActiveContinueTest, RefusalsLeaveTheInputAndTheWorkflowAsTheyWere) {
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  const api::ActiveInputRecord opened = Input();
  const int64_t intents = IntentRows();

  auto facts_only = Begin("c2");
  facts_only.Intent.FactInstructions = facts_only.Intent.Preparation->Instructions;
  facts_only.Intent.Preparation.reset();
  auto other_owner_begin = Begin("c3", "/media/Other.2025.mkv");
  struct Case {
    std::string name;
    std::string owner;
    api::ContinueReleaseWorkflowRequest request;
    Error want;
  };
  const std::vector<Case> cases = {
      {"a begin without a preparation", std::string(kOwner), facts_only, api::ErrPreparationSourcePathRequired},
      {"a begin by a second owner", std::string(kOtherOwner), other_owner_begin,
       api::ErrActiveInputBusy},
      {"a continuation by a second owner", std::string(kOtherOwner), At(*begun, "c4"), api::ErrActiveInputBusy},
  };
  for (const auto& c : cases) {
    auto refused = module_->Continue(ctx_, c.owner, c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().SameAs(c.want)) << c.name << ": " << refused.error().message();
    EXPECT_EQ(Input(), opened) << c.name;
    EXPECT_EQ(IntentRows(), intents) << c.name;
  }
  auto current = module_->Current(ctx_, kOwner, begun->Workflow.ID);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Workflow.Revision, begun->Workflow.Revision);
}

TEST_F(ActiveContinueTest, AWorkflowNoLongerOpenIsNotContinued) {
  auto first = module_->Continue(ctx_, kOwner, Begin("c1", "/media/Film.2024.mkv"));
  ASSERT_TRUE(first) << first.error().message();
  // The owner opens another source: the first workflow is no longer the active input.
  auto second = module_->Continue(ctx_, kOwner, Begin("c2", "/media/Other.2025.mkv"));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(second->Workflow.ID, first->Workflow.ID);
  const int64_t intents = IntentRows();

  auto stale = module_->Continue(ctx_, kOwner, At(*first, "c3"));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().SameAs(api::ErrActiveInputChanged)) << stale.error().message();
  EXPECT_EQ(IntentRows(), intents);
  EXPECT_EQ(road_.commands, 0);

  // The open workflow goes on.
  auto continued = module_->Continue(ctx_, kOwner, At(*second, "c4"));
  ASSERT_TRUE(continued) << continued.error().message();
  SettledView(*module_, *continued);
  EXPECT_EQ(road_.commands, 1);
}

TEST_F(ActiveContinueTest, AnExplicitRefreshIsNotReplacedByTheOpenedFreshness) {
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  auto request = At(*begun, "c2");
  request.Intent.Preparation->ExternalFreshness = api::ExternalFreshness("refresh");
  auto continued = module_->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(continued) << continued.error().message();
  SettledView(*module_, *continued);
  EXPECT_EQ(road_.prepare_freshness, (std::vector<std::string>{"refresh"}));
}

TEST_F(ActiveContinueTest, AHydrationAfterTheInputMovedOnIsRefused) {
  // A release prepared under the open input; then the stored verification of the source names
  // another version than the one the input was opened at.
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  auto prepared = module_->Continue(ctx_, kOwner, At(*begun));
  ASSERT_TRUE(prepared) << prepared.error().message();
  const api::ReleaseWorkflowCurrent view = SettledView(*module_, *prepared);
  ASSERT_TRUE(view.Release);
  db::testing::Script(db_.raw(), "UPDATE input_records SET source_version = '" + std::string(64, 'e') + "'");
  auto refused = module_->Continue(ctx_, kOwner, At(view, "c2"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputChanged)) << refused.error().message();
  EXPECT_EQ(road_.commands, 1);
}

}  // namespace continue_active_input_test
}  // namespace strev::releaseworkflow::testing
