// The engine's external-effect reporter over the SQLite store, on a real database file.
#include <gtest/gtest.h>

#include "api/external_effects.h"
#include "base/strings.h"
#include "releaseworkflow/effect_reporter.h"
#include "releaseworkflow/sqlite_effects.h"
#include "services/db/workflow_fixture.h"

namespace strev::releaseworkflow {
namespace effect_reporter_test {

using db::testing::ActiveInputFor;
using db::testing::BaseTime;
using db::testing::ContentIdentity;
using db::testing::kCoordinator;
using db::testing::QueryText;
using db::testing::QueryInt;
using db::testing::TempDir;
using db::testing::WithAuthority;
using db::testing::WorkflowDB;

class ReporterTest : public ::testing::Test {
 protected:
  ReporterTest() : db_(dir_.File("db.sqlite")), clock_(BaseTime()) {
    db_.CreateState("wf-a");
    db_.SetActiveInput(ActiveInputFor("wf-a"));
  }

  std::shared_ptr<DurableExternalEffectReporter> Reporter(std::string_view operation = "op-1") {
    auto durability = std::make_shared<SQLiteEffectDurability>(db_.shared_store());
    return std::make_shared<DurableExternalEffectReporter>(
        durability, api::WorkflowScope{" cli ", api::WorkflowID("wf-a")}, api::WorkflowOperationID(operation), clock_);
  }
  Context With(std::shared_ptr<DurableExternalEffectReporter> reporter) {
    return api::WithWorkflowExternalEffectReporter(WithAuthority(Context::Background()), std::move(reporter));
  }
  static api::WorkflowExternalEffect Upload(std::string scope = "imgbox") {
    return {api::EffectKindImageHosting, std::move(scope), api::WorkflowFingerprint("fp-1"), std::nullopt};
  }

  TempDir dir_;
  WorkflowDB db_;
  FakeClock clock_;
};

TEST_F(ReporterTest, BeginThenCompleteRecordsTheEffect) {
  Context ctx = With(Reporter());
  auto receipt = api::BeginWorkflowExternalEffect(ctx, Upload("  imgbox "));
  ASSERT_TRUE(receipt) << receipt.error().message();
  EXPECT_TRUE(HasPrefix(receipt->EffectID, "effect_"));
  EXPECT_EQ(receipt->OperationID, api::WorkflowOperationID("op-1"));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT scope_id || ' ' || status FROM release_workflow_effects"), "imgbox started");
  clock_.Advance(std::chrono::seconds(2));
  ASSERT_TRUE(api::CompleteWorkflowExternalEffect(ctx, *receipt, true));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status || ' ' || completed_at FROM release_workflow_effects"),
            "succeeded 2026-03-14T12:00:02.000000000Z");
  // The same receipt completes once.
  auto again = api::CompleteWorkflowExternalEffect(ctx, *receipt, false);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(api::ErrExternalEffectConflict));
}

TEST_F(ReporterTest, AnEarlierSuccessIsReplayedNotRepeated) {
  Context first = With(Reporter("op-1"));
  auto done = api::BeginWorkflowExternalEffect(first, Upload());
  ASSERT_TRUE(done);
  ASSERT_TRUE(api::CompleteWorkflowExternalEffect(first, *done, true));

  auto second_reporter = Reporter("op-2");
  Context second = With(second_reporter);
  auto replay = api::BeginWorkflowExternalEffect(second, Upload());
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_TRUE(replay->AlreadySucceeded);
  EXPECT_EQ(replay->EffectID, done->EffectID);
  EXPECT_EQ(replay->OperationID, api::WorkflowOperationID("op-1"));
  auto complete = second_reporter->Complete(second, *replay, true);
  ASSERT_FALSE(complete);
  EXPECT_TRUE(complete.error().Is(api::ErrExternalEffectConflict));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), 1);
}

TEST_F(ReporterTest, AFencedSubmissionNeedsTheMatchingAuthority) {
  api::WorkflowExternalEffect submission{
      api::EffectKindTrackerSubmission, "PTP", api::WorkflowFingerprint("fp-1"),
      api::SubmissionFenceAuthority{ContentIdentity(1), "https://tracker.example", std::string(kCoordinator), 1}};
  Context bare = api::WithWorkflowExternalEffectReporter(Context::Background(), Reporter());
  auto without = api::BeginWorkflowExternalEffect(bare, submission);
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().Is(api::ErrActiveInputLeaseLost));
  Context other = api::WithWorkflowExternalEffectReporter(WithAuthority(Context::Background(), 2), Reporter());
  auto mismatched = api::BeginWorkflowExternalEffect(other, submission);
  ASSERT_FALSE(mismatched);
  EXPECT_TRUE(mismatched.error().Is(api::ErrActiveInputLeaseLost));
  EXPECT_EQ(QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), 0);

  auto reporter = Reporter();
  Context ctx = With(reporter);
  auto receipt = api::BeginWorkflowExternalEffect(ctx, submission);
  ASSERT_TRUE(receipt) << receipt.error().message();
  // Settled through its fence even after the command's context was cancelled.
  Context cancelled = ctx.WithCancel();
  cancelled.Cancel();
  ASSERT_TRUE(reporter->Complete(cancelled, *receipt, true));
  EXPECT_EQ(QueryText(db_.raw(), "SELECT status FROM submission_fences"), "succeeded");
}

TEST_F(ReporterTest, AnOpenAttemptIsNamedInTheRefusal) {
  Context first = With(Reporter("op-1"));
  auto open = api::BeginWorkflowExternalEffect(first, Upload());
  ASSERT_TRUE(open);
  Context second = With(Reporter("op-2"));
  auto refused = api::BeginWorkflowExternalEffect(second, Upload());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(api::ErrExternalEffectOutcomeUnknown));
  EXPECT_TRUE(HasPrefix(refused.error().message(),
                        "workflow external effect begin: release workflow fence external effect: "))
      << refused.error().message();
  auto receipt = api::OutcomeUnknownReceipt(refused.error());
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->EffectID, open->EffectID);
}

}  // namespace effect_reporter_test
}  // namespace strev::releaseworkflow
