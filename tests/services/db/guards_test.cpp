// The active-input record with its write guards, and the configuration activation record with
// its generation guard, read and written on a real database file.
#include <gtest/gtest.h>

#include "services/db/active_input_guards.h"
#include "services/db/config_activation.h"
#include "workflow_fixture.h"

namespace strev::db {
namespace guards_test {

using testing::ActiveInputFor;
using testing::kCoordinator;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;

class GuardsTest : public ::testing::Test {
 protected:
  GuardsTest() : db_(dir_.File("db.sqlite")) {}

  // Runs `guard` inside a write transaction of the repository.
  Result<void> InTx(const std::function<Result<void>(Conn&)>& guard) {
    return db_.repo().withWriteTx(Context::Background(), "guard", guard);
  }
  Result<void> Mutation(const Context& ctx, std::string_view workflow, bool pending) {
    return InTx([&](Conn& tx) { return requireWorkflowInputMutation(ctx, tx, "cli", api::WorkflowID(workflow), pending); });
  }

  TempDir dir_;
  WorkflowDB db_;
  Context held_ = WithAuthority(Context::Background());
};

TEST_F(GuardsTest, AFreshDatabaseIsEmptyAndAdmitsEveryWorkflow) {
  Context ctx = Context::Background();
  auto stored = db_.store().LoadActiveInput(ctx);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->State, api::ActiveInputEmpty);
  EXPECT_EQ(stored->Fence, 0u);
  EXPECT_TRUE(Mutation(ctx, "wf-any", false));
  // The fence guard has no exemption for a database without a lease.
  auto fenced = InTx([&](Conn& tx) {
    return requireActiveInputFence(ctx, tx, "cli", api::WorkflowID("wf-any"), kCoordinator, 0, Time::Now());
  });
  ASSERT_FALSE(fenced);
  EXPECT_TRUE(fenced.error().SameAs(api::ErrActiveInputLeaseLost));
}

TEST_F(GuardsTest, MutationGuardTable) {
  struct Row {
    std::string name;
    std::function<void(api::ActiveInputRecord&)> change;
    bool pending;
    const Error* want;  // nullptr: passes
  };
  const std::vector<Row> rows = {
      {"active and bound", [](auto&) {}, false, nullptr},
      {"other workflow", [](auto& r) { r.WorkflowID = api::WorkflowID("wf-b"); }, false, &api::ErrActiveInputChanged},
      {"other owner", [](auto& r) { r.OwnerID = "web"; }, false, &api::ErrActiveInputLeaseLost},
      {"other coordinator", [](auto& r) { r.CoordinatorID = "process_x"; }, false, &api::ErrActiveInputLeaseLost},
      {"taken over", [](auto& r) { r.Fence = 2; }, false, &api::ErrActiveInputLeaseLost},
      {"lease ran out", [](auto& r) { r.LeaseExpiresAt = Time::Now().Add(-std::chrono::seconds(1)); }, false,
       &api::ErrActiveInputLeaseLost},
      {"switch pending, strict", [](auto& r) { r.State = api::ActiveInputSwitchPending; }, false,
       &api::ErrActiveInputChanged},
      {"switch pending, lenient", [](auto& r) { r.State = api::ActiveInputSwitchPending; }, true, nullptr},
      {"recovering, lenient", [](auto& r) { r.State = api::ActiveInputRecovering; }, true, nullptr},
      {"closed input keeps its fence", [](auto& r) { r.State = api::ActiveInputEmpty; }, true,
       &api::ErrActiveInputChanged},
  };
  for (const Row& row : rows) {
    auto record = ActiveInputFor("wf-a");
    row.change(record);
    db_.SetActiveInput(record);
    auto passed = Mutation(held_, "wf-a", row.pending);
    if (row.want == nullptr) {
      EXPECT_TRUE(passed) << row.name << ": " << passed.error().message();
    } else {
      ASSERT_FALSE(passed) << row.name;
      EXPECT_TRUE(passed.error().SameAs(*row.want)) << row.name << ": " << passed.error().message();
    }
  }
}

TEST_F(GuardsTest, FenceGuardUsesTheGivenTime) {
  auto record = ActiveInputFor("wf-a");
  record.LeaseExpiresAt = testing::BaseTime(10);
  db_.SetActiveInput(record);
  auto at = [&](int64_t s) {
    return InTx([&](Conn& tx) {
      return requireActiveInputFence(held_, tx, "cli", api::WorkflowID("wf-a"), kCoordinator, 1, testing::BaseTime(s));
    });
  };
  EXPECT_TRUE(at(9));
  EXPECT_FALSE(at(10));
}

TEST_F(GuardsTest, ConfigActivationRecordAndGuard) {
  Context ctx = Context::Background();
  auto fresh = db_.store().LoadConfigActivation(ctx);
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(fresh->Status, api::ConfigActivationActive);
  EXPECT_EQ(fresh->ActiveGeneration, 0u);
  EXPECT_TRUE(fresh->Impacts.empty());
  EXPECT_TRUE(fresh->UpdatedAt.Equal(Time::FromUnix(0)));

  auto guard = [&](const Context& c) { return InTx([&](Conn& tx) { return requireConfigActivationGeneration(c, tx); }); };
  EXPECT_TRUE(guard(ctx));
  auto empty_fp = guard(api::WithConfigActivationAuthority(ctx, {0, api::WorkflowFingerprint()}));
  ASSERT_FALSE(empty_fp);
  EXPECT_TRUE(empty_fp.error().SameAs(ErrConfigActivationGenerationChanged));

  ASSERT_TRUE(db_.raw().ExecScript(ctx, R"(
    UPDATE config_activation SET generation = 4, fingerprint = 'fp4',
      impacts_json = '[{"kind":"trackers","trackerIds":[" ptp","BLU","ptp"]},{"kind":"provider"},{"kind":"trackers","trackerIds":["blu","PTP"]}]';
    INSERT INTO config_activation_pending VALUES (1, 'act1', 'cli', 'pending', 4, '[{"kind":"description"}]', '{}',
      '2026-03-14T12:00:00Z');
  )"));
  auto pending = db_.store().LoadConfigActivation(ctx);
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_EQ(pending->Status, api::ConfigActivationPending);
  EXPECT_EQ(pending->PendingGeneration, 5u);
  EXPECT_EQ(pending->Impacts, std::vector<api::ConfigImpact>{api::ConfigImpactDescription});
  EXPECT_TRUE(guard(api::WithConfigActivationAuthority(ctx, {4, api::WorkflowFingerprint("fp4")})));
  EXPECT_FALSE(guard(api::WithConfigActivationAuthority(ctx, {3, api::WorkflowFingerprint("fp4")})));

  ASSERT_TRUE(db_.raw().Exec(ctx, "UPDATE config_activation_pending SET base_generation = 3"));
  auto broken = db_.store().LoadConfigActivation(ctx);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "db: pending config activation generation is invalid");

  ASSERT_TRUE(db_.raw().ExecScript(ctx, R"(
    DELETE FROM config_activation_pending;
    UPDATE config_activation SET failed_activation_id = 'act1', failed_code = 'build', failed_at = '2026-03-14T12:00:01Z';
  )"));
  auto failed = db_.store().LoadConfigActivation(ctx);
  ASSERT_TRUE(failed) << failed.error().message();
  EXPECT_EQ(failed->Status, api::ConfigActivationFailed);
  EXPECT_EQ(failed->FailureCode, api::ConfigActivationFailureBuild);
}

TEST(ConfigImpactTest, DetailsNormalise) {
  auto decoded = decodeConfigImpactDetails(
      R"([{"kind":"trackers","trackerIds":[" ptp","BLU","ptp",""]},{"kind":"provider"},)"
      R"({"kind":"trackers","trackerIds":["blu","PTP"]}])");
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ((*decoded)[0].Kind, api::ConfigImpactProvider);
  EXPECT_EQ((*decoded)[1].TrackerIDs, (std::vector<api::TrackerID>{api::TrackerID("BLU"), api::TrackerID("PTP")}));
  EXPECT_EQ(configImpactKinds(*decoded), (std::vector<api::ConfigImpact>{api::ConfigImpactProvider,
                                                                         api::ConfigImpactTrackers}));
  auto null = decodeConfigImpactDetails("null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->empty());
  EXPECT_FALSE(decodeConfigImpactDetails("{"));
}

}  // namespace guards_test
}  // namespace strev::db
