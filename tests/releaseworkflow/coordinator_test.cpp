// The per-process coordinator: its epoch, shared locks and the shutdown of registered work.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "engine_fixture.h"
#include "releaseworkflow/coordinator.h"

namespace strev::releaseworkflow {
namespace coordinator_test {

std::shared_ptr<Coordinator> NewCoordinator() {
  auto coordinator = Coordinator::New();
  EXPECT_TRUE(coordinator) << coordinator.error().message();
  return *coordinator;
}

Context Ended() {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  return ctx;
}

TEST(CoordinatorTest, EachCoordinatorHasItsOwnEpoch) {
  auto a = NewCoordinator();
  auto b = NewCoordinator();
  EXPECT_TRUE(std::regex_match(a->ProcessEpoch(), std::regex("process_[0-9a-f]{32}"))) << a->ProcessEpoch();
  EXPECT_NE(a->ProcessEpoch(), b->ProcessEpoch());
}

TEST(CoordinatorTest, ShutdownWithNothingRegisteredSucceedsEvenWithAnEndedContext) {
  auto coordinator = NewCoordinator();
  EXPECT_TRUE(coordinator->Shutdown(Ended()));
  EXPECT_TRUE(coordinator->ShuttingDown());
  EXPECT_FALSE(coordinator->RegisterOperationWorker(api::WorkflowOperationID("operation_1"), {}));
}

// A second worker for one operation (a resumed operation racing its admission's dispatch)
// is refused, so the operation never runs twice and the first worker's entry stays.
TEST(CoordinatorTest, AnOperationHasOneWorker) {
  auto coordinator = NewCoordinator();
  const api::WorkflowOperationID id("operation_1");
  auto first = std::make_shared<DoneSignal>();
  ASSERT_TRUE(coordinator->RegisterOperationWorker(id, {"cli", api::WorkflowID("w"), [] {}, first}));
  EXPECT_FALSE(coordinator->RegisterOperationWorker(id, {"cli", api::WorkflowID("w"), [] {}, std::make_shared<DoneSignal>()}));
  EXPECT_EQ(coordinator->FindOperationWorker(id)->Done, first);
  coordinator->FinishOperationWorker(id);
  EXPECT_TRUE(first->Closed());
}

TEST(CoordinatorTest, FailedShutdownCancelsEverythingAndCanBeRepeated) {
  auto coordinator = NewCoordinator();
  int canceled = 0;
  auto worker_done = std::make_shared<DoneSignal>();
  auto recovery_done = std::make_shared<DoneSignal>();
  ASSERT_TRUE(coordinator->RegisterOperationWorker(api::WorkflowOperationID("operation_1"),
                                                   {"cli", api::WorkflowID("workflow_1"), [&] { ++canceled; }, worker_done}));
  ASSERT_TRUE(coordinator->RegisterRecoveryWorker({"", api::WorkflowID(), [&] { ++canceled; }, recovery_done}));

  auto first = coordinator->Shutdown(Ended());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "release workflow coordinator shutdown: context canceled");
  EXPECT_EQ(canceled, 2);
  // Refused once shutting down: never started and forgotten.
  EXPECT_FALSE(coordinator->RegisterRecoveryWorker({"", api::WorkflowID(), nullptr, std::make_shared<DoneSignal>()}));

  coordinator->FinishOperationWorker(api::WorkflowOperationID("operation_1"));
  EXPECT_TRUE(worker_done->Closed());
  EXPECT_FALSE(coordinator->FindOperationWorker(api::WorkflowOperationID("operation_1")));
  std::thread finisher([&] { coordinator->FinishRecoveryWorker(recovery_done); });
  auto second = coordinator->Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10)));
  finisher.join();
  EXPECT_TRUE(second) << second.error().message();
}

TEST(CoordinatorTest, AHeartbeatReplacedDuringShutdownIsNotCleared) {
  auto coordinator = NewCoordinator();
  auto old_done = std::make_shared<DoneSignal>();
  auto new_done = std::make_shared<DoneSignal>();
  {
    std::lock_guard lock(coordinator->ActiveMutex());
    // Cancelling the old heartbeat lets a newer one register before the old one ends.
    coordinator->ActiveStateLocked().HeartbeatCancel = [&] {
      std::lock_guard inner(coordinator->ActiveMutex());
      coordinator->ActiveStateLocked().HeartbeatCancel = [] {};
      coordinator->ActiveStateLocked().HeartbeatDone = new_done;
      old_done->Close();
    };
    coordinator->ActiveStateLocked().HeartbeatDone = old_done;
  }
  ASSERT_TRUE(coordinator->Shutdown(Context::Background()));
  std::lock_guard lock(coordinator->ActiveMutex());
  EXPECT_EQ(coordinator->ActiveStateLocked().HeartbeatDone, new_done);
}

TEST(CoordinatorTest, LocksAreCreatedOnceAndKeyedExactly) {
  auto coordinator = NewCoordinator();
  std::mutex& a = coordinator->CommandLock(std::string("cli\0workflow_1", 14));
  EXPECT_EQ(&a, &coordinator->CommandLock(std::string("cli\0workflow_1", 14)));
  EXPECT_NE(&a, &coordinator->CommandLock(std::string("cli\0create\0workflow_1", 21)));
  EXPECT_EQ(&coordinator->OperationLock(api::WorkflowOperationID("operation_1")),
            &coordinator->OperationLock(api::WorkflowOperationID("operation_1")));
}

class SharedCoordinatorTest : public testing::EngineTest {};

TEST_F(SharedCoordinatorTest, TwoModulesOverOneCoordinatorShareTheCommandLock) {
  auto coordinator = NewCoordinator();
  bool lock_was_free = true;
  // Only one entry: every other one is completed from the defaults.
  StageOperations stages;
  auto b = NewModule({WithCoordinator(coordinator)});
  stages.invalidateTrackers = [&](StageCall& call, const InvalidateTrackersCommand&) -> Result<api::ReleaseWorkflowCurrent> {
    std::string key(testing::kOwner);
    key.push_back('\0');
    key += call.state.Workflow.ID.str();
    // The command runs under module a's lock: module b, over the same coordinator, waits.
    std::mutex& lock = b->coordinator().CommandLock(key);
    lock_was_free = lock.try_lock();
    if (lock_was_free) lock.unlock();
    return api::ReleaseWorkflowCurrent{};
  };
  auto a = NewModule({WithCoordinator(coordinator), WithStageOperations(stages)});
  const api::WorkflowID id = CreateWorkflow(*a).Workflow.ID;
  InvalidateTrackersCommand command;
  command.WorkflowID = id;
  command.ExpectedRevision = 1;
  command.IdempotencyKey = "k";
  ASSERT_TRUE(a->Execute(ctx_, testing::kOwner, command));
  EXPECT_FALSE(lock_was_free);
}

}  // namespace coordinator_test
}  // namespace strev::releaseworkflow
