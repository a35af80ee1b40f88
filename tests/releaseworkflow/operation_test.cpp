// Durable operations in one process: admission, the worker's outcome, cancellation, the
// lease renewal and the rule that only recovery takes over another process's operation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "api/progress.h"
#include "operation_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/operation_command.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace operation_test {

using testing::Gate;
using testing::kOwner;
using testing::OperationTest;
using testing::ProduceDupes;

TEST_F(OperationTest, StartQueuesAndTheWorkerSettlesWithTheSnapshotItProduced) {
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(started->Status, api::StageStatusQueued);
  EXPECT_EQ(started->Sequence, 1u);
  EXPECT_EQ(started->Message, "Operation queued.");
  EXPECT_EQ(started->Operation, api::OperationKindDuplicateCheck);
  ASSERT_EQ(started->Events.size(), 1u);
  EXPECT_EQ(started->Events[0].State, api::StageStatusQueued);

  const auto settled = WaitSettled(*module_, started->ID);
  EXPECT_EQ(settled.Status, api::StageStatusCompleted);
  EXPECT_EQ(settled.Message, "Operation complete.");
  EXPECT_EQ(settled.Progress, 100);
  EXPECT_EQ(settled.Sequence, 3u);  // queued, running, completed
  ASSERT_TRUE(settled.Result);
  EXPECT_EQ(*settled.Result, (api::WorkflowOperationResult{api::OperationResultDupes, 2, "dupes_2", 2}));
  EXPECT_EQ(settled.ResultRevision, 2u);
  // The work row is completed and the retained command is gone.
  auto work = repo_->LoadWork(ctx_, kOwner, id_, started->ID);
  ASSERT_TRUE(work);
  EXPECT_TRUE(work->CompletedAt);
  EXPECT_FALSE(private_->Get(kOwner, id_, "operation-command:" + started->ID.str(), clock_->Now()));

  auto events = module_->OperationEvents(ctx_, kOwner, id_, started->ID, 0, 0);
  ASSERT_TRUE(events) << events.error().message();
  std::vector<std::string> states;
  for (const auto& e : *events) states.push_back(e.State.str());
  EXPECT_EQ(states, (std::vector<std::string>{"queued", "running", "completed"}));

  auto current = module_->Current(ctx_, kOwner, id_);
  ASSERT_TRUE(current) << current.error().message();
  ASSERT_TRUE(current->Operation);
  EXPECT_EQ(current->Operation->ID, started->ID);
  EXPECT_EQ(current->Continuation.AvailableGoals.size(), 10u);
  EXPECT_EQ(current->Continuation.Events.size(), 3u);
}

TEST_F(OperationTest, TheRetainedCommandIsKeptForRecoveryWhileTheOperationRuns) {
  Gate gate;
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(gate.Wait(call.ctx));
    return ProduceDupes(call);
  };
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started) << started.error().message();
  const std::string resource = "operation-command:" + started->ID.str();
  auto retained = private_->Get(kOwner, id_, resource, clock_->Now());
  ASSERT_TRUE(retained);
  auto command = std::dynamic_pointer_cast<DurableOperationCommand>(*retained);
  ASSERT_TRUE(command && command->command);
  EXPECT_EQ(command->command->name(), "check_duplicates");
  // Kept for a day, no longer.
  EXPECT_TRUE(private_->Get(kOwner, id_, resource, clock_->Now().Add(std::chrono::hours(23))));
  EXPECT_FALSE(private_->Get(kOwner, id_, resource, clock_->Now().Add(std::chrono::hours(24))));
  gate.Open();
  WaitSettled(*module_, started->ID);
}

TEST_F(OperationTest, TheSameKeyAnswersTheSameOperation) {
  Gate gate;
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(gate.Wait(call.ctx));
    return ProduceDupes(call);
  };
  auto first = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(first) << first.error().message();
  // While it runs: the same operation, without waiting for it.
  auto again = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->ID, first->ID);
  // The key reused for other arguments is a conflict.
  auto other = module_->Start(ctx_, kOwner, Check("k1", true));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Is(ErrOperationConflict)) << other.error().message();
  // Another key while the workflow has an active operation: the store's one-active rule.
  auto second = module_->Start(ctx_, kOwner, Check("k2"));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrOperationConflict)) << second.error().message();

  gate.Open();
  WaitSettled(*module_, first->ID);
  // After it settled, still the same operation (the expected revision is stale by now).
  auto replay = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(replay->ID, first->ID);
  EXPECT_EQ(replay->Status, api::StageStatusCompleted);
  EXPECT_EQ(runs_.load(), 1);
}

TEST_F(OperationTest, StartRefusesWhatCannotRunAsAnOperation) {
  SetAudioAnalysisEnabledCommand sync;
  sync.WorkflowID = id_;
  sync.ExpectedRevision = 1;
  auto refused = module_->Start(ctx_, kOwner, sync);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrInvalidTransition));
  EXPECT_EQ(refused.error().message(),
            "release workflow invalid transition: command set_audio_analysis_enabled is not long-running");

  auto no_owner = module_->Start(ctx_, "  ", Check("k"));
  ASSERT_FALSE(no_owner);
  EXPECT_EQ(no_owner.error().message(), "release workflow: owner and command are required");

  auto stale = Check("k");
  stale.ExpectedRevision = 7;
  auto conflict = module_->Start(ctx_, kOwner, stale);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrRevisionConflict));
  EXPECT_FALSE(repo_->LoadLatestOperation(ctx_, kOwner, id_));
}

TEST_F(OperationTest, AFailedQueuedEventSettlesTheAcceptedOperation) {
  faulty_->Fail("AppendEvents", Error::New("disk full"));
  auto refused = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "release workflow append queued operation event: disk full");
  faulty_->Heal("AppendEvents");
  auto latest = repo_->LoadLatestOperation(ctx_, kOwner, id_);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->Status.Status, api::StageStatusFailed);
  ASSERT_EQ(latest->Status.Failures.size(), 1u);
  EXPECT_EQ(latest->Status.Failures[0].Failure.Recovery, api::RecoveryRetry);
  EXPECT_EQ(latest->Status.Failures[0].Resource, "Operation queue could not be published. Retry the stage.");
  EXPECT_FALSE(private_->Get(kOwner, id_, "operation-command:" + latest->OperationID.str(), clock_->Now()));
  EXPECT_EQ(runs_.load(), 0);
}

// ---- how the command's outcome becomes the terminal status ----

struct OutcomeCase {
  std::string name;
  std::function<Result<api::ReleaseWorkflowCurrent>(StageCall&)> stage;
  std::string status;
  std::string message;
  std::string failure_code;  // empty: no failure
  int64_t progress;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class OutcomeTest : public OperationTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, TheOutcomeIsStored) {
  stage_ = GetParam().stage;
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started) << started.error().message();
  const auto settled = WaitSettled(*module_, started->ID);
  EXPECT_EQ(settled.Status.str(), GetParam().status);
  EXPECT_EQ(settled.Message, GetParam().message);
  EXPECT_EQ(settled.Progress, GetParam().progress);
  if (GetParam().failure_code.empty()) {
    EXPECT_TRUE(settled.Failures.empty());
  } else {
    ASSERT_EQ(settled.Failures.size(), 1u);
    EXPECT_EQ(settled.Failures[0].Failure.Code.str(), GetParam().failure_code);
  }
  // Whatever happened, the worker is gone and the work row is completed.
  EXPECT_FALSE(module_->coordinator().FindOperationWorker(started->ID));
  EXPECT_TRUE(repo_->LoadWork(ctx_, kOwner, id_, started->ID)->CompletedAt);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"ready_assessment_completes", [](StageCall& c) { return ProduceDupes(c); }, "completed",
                    "Operation complete.", "", 100},
        OutcomeCase{"blocked_assessment_needs_action_and_keeps_progress",
                    [](StageCall& c) { return ProduceDupes(c, api::StageStatusBlocked); }, "blocked",
                    "Operation requires action.", "", 0},
        OutcomeCase{"plain_error_is_an_internal_failure",
                    [](StageCall&) -> Result<api::ReleaseWorkflowCurrent> { return Error::New("tracker down"); },
                    "failed", "The operation could not be completed.", "internal", 0},
        OutcomeCase{"operation_error_keeps_its_failure",
                    [](StageCall&) -> Result<api::ReleaseWorkflowCurrent> {
                      return api::NewOperationError({api::FailureNoEligibleTrackers, api::OperationKindDuplicateCheck,
                                                     {}, {}, "No tracker can take it.", api::RecoverySelectTrackers});
                    },
                    "failed", "No tracker can take it.", "no_eligible_trackers", 0},
        OutcomeCase{"a_throwing_stage_still_settles",
                    [](StageCall&) -> Result<api::ReleaseWorkflowCurrent> { throw std::runtime_error("bad state"); },
                    "failed", "The operation could not be completed.", "internal", 0},
        OutcomeCase{"success_without_its_snapshot_is_a_failure",
                    [](StageCall&) -> Result<api::ReleaseWorkflowCurrent> { return api::ReleaseWorkflowCurrent{}; },
                    "failed", "The operation could not be completed.", "internal", 0}),
    [](const auto& info) { return info.param.name; });

// ---- cancellation ----

TEST_F(OperationTest, CancelOperationStopsTheWorkerWithoutWaitingForIt) {
  Gate gate;
  std::atomic<bool> entered{false};
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    entered = true;
    TRY(gate.Wait(call.ctx));
    return ProduceDupes(call);
  };
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started) << started.error().message();
  while (!entered) ASSERT_TRUE(ctx_.Sleep(std::chrono::milliseconds(1)));

  auto acknowledged = module_->CancelOperation(ctx_, kOwner, id_, started->ID);
  ASSERT_TRUE(acknowledged) << acknowledged.error().message();
  if (acknowledged->Status == api::StageStatusRunning) {
    EXPECT_EQ(acknowledged->Message, "Cancellation requested.");
  }
  const auto settled = WaitSettled(*module_, started->ID);
  EXPECT_EQ(settled.Status, api::StageStatusCanceled);
  EXPECT_EQ(settled.Message, "Operation canceled.");
  EXPECT_FALSE(settled.Result);
  // A settled operation is answered as it is; nothing is cancelled.
  auto again = module_->CancelOperation(ctx_, kOwner, id_, started->ID);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Status, api::StageStatusCanceled);
  EXPECT_EQ(again->Sequence, settled.Sequence);
}

TEST_F(OperationTest, ARequestThatEndsAfterAdmissionDoesNotStopTheOperation) {
  Gate gate;
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(gate.Wait(call.ctx));
    return ProduceDupes(call);
  };
  Context request = Context::Background().WithCancel();
  auto started = module_->Start(request, kOwner, Check("k1"));
  ASSERT_TRUE(started) << started.error().message();
  request.Cancel();
  gate.Open();
  EXPECT_EQ(WaitSettled(*module_, started->ID).Status, api::StageStatusCompleted);
}

// ---- the work lease ----

TEST_F(OperationTest, TheWorkerRenewsItsLeaseWhileTheCommandRuns) {
  Gate gate;
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(gate.Wait(call.ctx));
    return ProduceDupes(call);
  };
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started);
  const Time before = repo_->LoadWork(ctx_, kOwner, id_, started->ID)->LeaseExpiresAt;
  clock_->Advance(std::chrono::seconds(1));
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(5));
  while (!repo_->LoadWork(ctx_, kOwner, id_, started->ID)->LeaseExpiresAt.After(before)) {
    ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(10))) << "the lease was never renewed";
  }
  gate.Open();
  WaitSettled(*module_, started->ID);
}

// A renewal that fails keeps being retried while the lease is still good: a passing storage
// hiccup does not cancel a long command.
TEST_F(OperationTest, ATransientRenewalFailureDoesNotCancelTheCommand) {
  Gate gate;
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(gate.Wait(call.ctx));
    return ProduceDupes(call);
  };
  faulty_->Fail("RenewWork", Error::New("database is locked"));
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started);
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(5));
  while (faulty_->Calls("RenewWork") < 2) ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(5)));
  faulty_->Heal("RenewWork");
  gate.Open();
  EXPECT_EQ(WaitSettled(*module_, started->ID).Status, api::StageStatusCompleted);
}

// When renewals keep failing, the command is cancelled before its lease runs out, so that it
// never works on under a lease another process may already hold.
TEST_F(OperationTest, RenewalsFailingUntilTheLeaseEndsCancelTheCommand) {
  auto real = NewOperationModule({WithClock(std::shared_ptr<const Clock>(&SystemClock(), [](const Clock*) {}))});
  ASSERT_TRUE(real);
  Gate never;
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    TRY(never.Wait(call.ctx));
    return ProduceDupes(call);
  };
  faulty_->Fail("RenewWork", Error::New("database is locked"));
  auto started = real->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(WaitSettled(*real, started->ID).Status, api::StageStatusCanceled);
  EXPECT_GT(faulty_->Calls("RenewWork"), 1);
  EXPECT_TRUE(real->coordinator().Shutdown(ctx_));
}

// A worker whose operation another process took over (its lease had run out) must not write
// its progress or completion over the new owner's record.
TEST_F(OperationTest, AWorkerDoesNotTakeBackAnOperationAnotherProcessTookOver) {
  Gate gate;
  std::atomic<bool> entered{false};
  stage_ = [&](StageCall& call) -> Result<api::ReleaseWorkflowCurrent> {
    entered = true;
    TRY(gate.Wait(call.ctx));
    api::EmitWorkflowProgress(call.ctx, {std::nullopt, "dupes", "", "", "", api::StageStatusRunning, 1, 2, "", false});
    return ProduceDupes(call);
  };
  auto started = module_->Start(ctx_, kOwner, Check("k1"));
  ASSERT_TRUE(started);
  while (!entered) ASSERT_TRUE(ctx_.Sleep(std::chrono::milliseconds(1)));
  db::testing::Script(db_.raw(), "UPDATE release_workflow_operations SET process_epoch = 'process_other'");
  const uint64_t taken_at = StoredOperation(started->ID).Status.Sequence;
  gate.Open();
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(5));
  while (module_->coordinator().FindOperationWorker(started->ID)) ASSERT_TRUE(deadline.Sleep(std::chrono::milliseconds(5)));
  const auto stored = StoredOperation(started->ID);
  EXPECT_EQ(stored.ProcessEpoch, "process_other");
  EXPECT_EQ(stored.Status.Sequence, taken_at);
  EXPECT_EQ(stored.Status.Status, api::StageStatusRunning);
  // Recovery, in contrast, takes it over.
  auto taken = module_->mutateOperation(ctx_, kOwner, id_, started->ID, [](api::WorkflowOperationStatus&) {},
                                        EpochRule::kTakeOver);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(StoredOperation(started->ID).ProcessEpoch, module_->coordinator().ProcessEpoch());
}

}  // namespace operation_test
}  // namespace strev::releaseworkflow
