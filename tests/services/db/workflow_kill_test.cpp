// A process that holds the active input, works on an operation and has begun a tracker
// submission is killed with SIGKILL. A second process takes the input over, waits out the
// dead worker's lease, and settles what it left behind. Both are real processes (this test
// binary run again as a child) over one real database file.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "workflow_records.h"

namespace strev::db {
namespace workflow_kill_test {

using testing::ChildEnv;
using testing::ChildProcess;
using testing::ContentIdentity;
using testing::kCoordinator;
using testing::kOwner;
using testing::OperationRecord;
using testing::QueryText;
using testing::StateRecord;
using testing::TempDir;
using testing::WithAuthority;
using testing::WorkflowDB;
using testing::WorkRecord;

constexpr char kEnvDB[] = "STREV_WORKFLOW_KILL_DB";
constexpr char kEnvStart[] = "STREV_WORKFLOW_KILL_START";
constexpr std::string_view kChildWorker = "process_c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
constexpr std::string_view kParent = "process_fedcba9876543210fedcba9876543210";
constexpr std::string_view kChildEffect = "effect_child";

Time After(const Time& t, int seconds) { return t.Add(std::chrono::seconds(seconds)); }

// A tracker submission of op-N on "PTP", fenced under the given holder, begun at `at`.
api::ReleaseWorkflowEffectRecord Submission(std::string_view operation, std::string_view effect_id,
                                            std::string_view coordinator, uint64_t fence, const Time& at) {
  api::ReleaseWorkflowEffectRecord effect;
  effect.OwnerID = std::string(kOwner);
  effect.WorkflowID = api::WorkflowID("wf-a");
  effect.OperationID = api::WorkflowOperationID(operation);
  effect.EffectID = std::string(effect_id);
  effect.Kind = api::EffectKindTrackerSubmission;
  effect.ScopeID = "PTP";
  effect.SemanticFingerprint = api::WorkflowFingerprint("fp-upload");
  effect.StartedAt = at;
  effect.UpdatedAt = at;
  effect.Submission =
      api::SubmissionFenceAuthority{ContentIdentity(7), "https://tracker.example", std::string(coordinator), fence};
  return effect;
}

#define CHILD_ASSERT_OK(expr)                                                                   \
  do {                                                                                          \
    auto strev_child_result_ = (expr);                                                          \
    ASSERT_TRUE(strev_child_result_) << #expr << ": " << strev_child_result_.error().message(); \
  } while (0)

// Child: opens the input, creates the workflow and its operation, claims the work until
// t+60 s, begins the submission, and then waits for the tracker until it is killed.
TEST(DISABLED_WorkflowKillChild, HoldInputWorkAndSubmit) {
  const std::string path = ChildEnv(kEnvDB);
  if (path.empty()) GTEST_SKIP();
  const Time t = Time::FromUnixNano(std::stoll(ChildEnv(kEnvStart)));
  auto opened = OpenContext(Context::Background(), path);
  ASSERT_TRUE(opened) << opened.error().message();
  WorkflowStore store(opened->get());
  Context ctx = Context::Background();
  Context held = WithAuthority(ctx, 1, kCoordinator);

  auto empty = store.LoadActiveInput(ctx);
  ASSERT_TRUE(empty);
  api::ActiveInputRecord opening = *empty;
  opening.State = api::ActiveInputOpening;
  opening.Revision += 1;
  opening.Fence += 1;
  opening.OwnerID = std::string(kOwner);
  opening.CoordinatorID = std::string(kCoordinator);
  opening.LeaseExpiresAt = After(t, 30);
  opening.ReservationID = "reservation_1";
  opening.RequestedPath = "/media/Film.2001.mkv";
  opening.IdempotencyKey = "open-1";
  CHILD_ASSERT_OK(store.CompareAndSwapActiveInput(ctx, *empty, opening, t));
  CHILD_ASSERT_OK(store.CreateReleaseWorkflowState(held, StateRecord("wf-a", 1)));
  api::ActiveInputRecord active = opening;
  active.State = api::ActiveInputActive;
  active.Revision += 1;
  active.InputID = "input_1";
  active.SourceVersion = "v1";
  active.WorkflowID = api::WorkflowID("wf-a");
  active.ReservationID.clear();
  active.RequestedPath.clear();
  const api::InputRecord input{"input_1", "/media/Film.2001.mkv", "v1", R"({"files":1})", t};
  CHILD_ASSERT_OK(store.FinalizeActiveInput(ctx, opening, active, input, std::nullopt, t, std::nullopt));

  CHILD_ASSERT_OK(store.CreateReleaseWorkflowOperation(held, OperationRecord("wf-a", "op-1")));
  CHILD_ASSERT_OK(store.ClaimReleaseWorkflowWork(held, WorkRecord("wf-a", "op-1", kChildWorker, t, After(t, 60))));
  CHILD_ASSERT_OK(store.BeginReleaseWorkflowEffect(held, Submission("op-1", kChildEffect, kCoordinator, 1, t)));
  std::printf("\nCHILD-SUBMITTING\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::minutes(10));
}

TEST(WorkflowKillTest, AKilledWorkerIsTakenOverAndItsSubmissionStaysUnknown) {
  TempDir dir;
  WorkflowDB db(dir.File("db.sqlite"));
  const Time t = Time::FromUnixNano(Time::Now().UnixNano());
  {
    ChildProcess child("DISABLED_WorkflowKillChild.HoldInputWorkAndSubmit",
                       {{kEnvDB, dir.File("db.sqlite")}, {kEnvStart, std::to_string(t.UnixNano())}});
    ASSERT_TRUE(child.WaitForLine("CHILD-SUBMITTING", std::chrono::seconds(30)));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
  }
  WorkflowStore& store = db.store();
  Context ctx = Context::Background();
  EXPECT_EQ(QueryText(db.raw(), "SELECT status || ' ' || effect_id FROM release_workflow_effects"),
            "started effect_child");
  EXPECT_EQ(QueryText(db.raw(), "SELECT status FROM submission_fences"), "started");
  EXPECT_EQ(QueryText(db.raw(), "SELECT lease_owner || ' ' || (completed_at IS NULL) FROM release_workflow_work"),
            fmt::format("{} 1", kChildWorker));

  // The dead coordinator's input lease ran out at t+30 s: the parent takes the input over
  // through "recovering" with the next fence, then rebinds what it holds.
  auto dead = store.LoadActiveInput(ctx);
  ASSERT_TRUE(dead);
  ASSERT_EQ(dead->State, api::ActiveInputActive);
  ASSERT_EQ(dead->Fence, 1u);
  api::ActiveInputRecord recovering = *dead;
  recovering.State = api::ActiveInputRecovering;
  recovering.Revision += 1;
  recovering.Fence += 1;
  recovering.CoordinatorID = std::string(kParent);
  recovering.LeaseExpiresAt = After(Time::Now(), 3600);
  auto early = store.CompareAndSwapActiveInput(ctx, *dead, recovering, After(t, 29));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().SameAs(api::ErrActiveInputBusy));
  ASSERT_TRUE(store.CompareAndSwapActiveInput(ctx, *dead, recovering, After(t, 31)));
  api::ActiveInputRecord active = recovering;
  active.State = api::ActiveInputActive;
  active.Revision += 1;
  auto rebound = store.CompareAndSwapActiveInput(ctx, recovering, active, After(t, 31));
  ASSERT_TRUE(rebound) << rebound.error().message();
  Context parent = WithAuthority(ctx, 2, kParent);

  // The dead worker's lease runs to t+60 s; the store compares the claimer's own time.
  auto too_soon =
      store.ClaimReleaseWorkflowWork(parent, WorkRecord("wf-a", "op-1", kParent, After(t, 59), After(t, 119)));
  ASSERT_FALSE(too_soon);
  EXPECT_TRUE(too_soon.error().SameAs(api::ErrWorkflowOperationConflict));
  auto claimed =
      store.ClaimReleaseWorkflowWork(parent, WorkRecord("wf-a", "op-1", kParent, After(t, 60), After(t, 120)));
  ASSERT_TRUE(claimed) << claimed.error().message();

  // Anything written under the dead coordinator's authority is refused.
  Context stale = WithAuthority(ctx, 1, kCoordinator);
  auto stale_write =
      store.CheckpointReleaseWorkflowWork(stale, WorkRecord("wf-a", "op-1", kChildWorker, After(t, 61), After(t, 121)));
  ASSERT_FALSE(stale_write);
  EXPECT_TRUE(stale_write.error().SameAs(api::ErrActiveInputLeaseLost));
  auto stale_begin =
      store.BeginReleaseWorkflowEffect(stale, Submission("op-1", "effect_late", kCoordinator, 1, After(t, 61)));
  ASSERT_FALSE(stale_begin);
  EXPECT_TRUE(stale_begin.error().Is(api::ErrActiveInputLeaseLost)) << stale_begin.error().message();

  // Completing the work leaves the dead worker's submission "unknown": nobody knows whether
  // the tracker took it, so a new attempt in that scope is refused and told which one.
  auto done = WorkRecord("wf-a", "op-1", kParent, After(t, 61), After(t, 121));
  done.CompletedAt = After(t, 61);
  ASSERT_TRUE(store.CompleteReleaseWorkflowWork(parent, done));
  EXPECT_EQ(QueryText(db.raw(), "SELECT status FROM release_workflow_effects"), "unknown");
  EXPECT_EQ(QueryText(db.raw(), "SELECT status FROM submission_fences"), "unknown");
  auto again = store.BeginReleaseWorkflowEffect(parent, Submission("op-2", "effect_parent", kParent, 2, After(t, 62)));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(api::ErrExternalEffectOutcomeUnknown)) << again.error().message();
  auto named = api::OutcomeUnknownReceipt(again.error());
  ASSERT_TRUE(named);
  EXPECT_EQ(named->EffectID, kChildEffect);
  EXPECT_EQ(named->OperationID.str(), "op-1");
  EXPECT_EQ(QueryText(db.raw(), "SELECT COUNT(*) FROM release_workflow_effects"), "1");
}

}  // namespace workflow_kill_test
}  // namespace strev::db
