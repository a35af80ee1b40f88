// Who may change a workflow: the running durable operation of the workflow, and the owner's
// active input held by this process under a live lease.
#include <gtest/gtest.h>

#include "api/active_input.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/request_context.h"

namespace strev::releaseworkflow {
namespace mutation_guard_test {

using testing::EngineTest;
using testing::kOwner;

SetAudioAnalysisEnabledCommand Toggle(const api::WorkflowID& id, api::WorkflowRevision expected, std::string key) {
  SetAudioAnalysisEnabledCommand c;
  c.WorkflowID = id;
  c.ExpectedRevision = expected;
  c.Enabled = true;
  c.IdempotencyKey = std::move(key);
  return c;
}

class OperationOwnershipTest : public EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule();
    id_ = CreateWorkflow(*module_).Workflow.ID;
    api::ReleaseWorkflowOperationRecord record;
    record.OwnerID = std::string(kOwner);
    record.WorkflowID = id_;
    record.OperationID = api::WorkflowOperationID("operation_1");
    record.ExpectedRevision = 1;
    record.IdempotencyKey = "op";
    record.CommandFingerprint = api::WorkflowFingerprint(std::string(64, 'a'));
    record.ProcessEpoch = module_->coordinator().ProcessEpoch();
    api::WorkflowOperationStatus& status = record.Status;
    status.ID = record.OperationID;
    status.WorkflowID = id_;
    status.Revision = 1;
    status.Sequence = 1;
    status.Command = "capture_media";
    status.Operation = api::OperationKindMedia;
    status.Status = api::StageStatusRunning;
    status.StartedAt = clock_->Now();
    status.UpdatedAt = clock_->Now();
    auto created = repo_->CreateOperation(ctx_, record);
    ASSERT_TRUE(created) << created.error().message();
  }
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(OperationOwnershipTest, OnlyTheRunningOperationMayChangeItsWorkflow) {
  auto refused = module_->Execute(ctx_, kOwner, Toggle(id_, 1, "outside"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(ErrOperationConflict)) << refused.error().message();

  Context other = WithExecutingOperation(ctx_, api::WorkflowOperationID("operation_2"));
  EXPECT_FALSE(module_->Execute(other, kOwner, Toggle(id_, 1, "other")));

  Context inside = WithExecutingOperation(ctx_, api::WorkflowOperationID("operation_1"));
  auto applied = module_->Execute(inside, kOwner, Toggle(id_, 1, "inside"));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(applied->Workflow.Revision, 2u);
}

class ActiveInputGuardTest : public EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule({WithActiveInputs(db_.shared_store(), [](Context&, const api::PrepareInput&) {
      return Result<api::InputRecord>(Error::New("not used"));
    })});
    // The workflow exists before any lease is taken.
    auto plain = NewModule();
    id_ = CreateWorkflow(*plain).Workflow.ID;
  }

  api::ActiveInputRecord Held() {
    api::ActiveInputRecord record = db::testing::ActiveInputFor(id_.str());
    record.CoordinatorID = module_->coordinator().ProcessEpoch();
    return record;
  }

  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(ActiveInputGuardTest, TheOwnersActiveInputUnderThisProcessMayWrite) {
  db_.SetActiveInput(Held());
  auto applied = module_->Execute(ctx_, kOwner, Toggle(id_, 1, "k"));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(Stored(id_).Workflow.Revision, 2u);
}

TEST_F(ActiveInputGuardTest, AnyOtherInputRefusesWithItsReason) {
  struct Case {
    std::string name;
    std::function<void(api::ActiveInputRecord&)> change;
    Error want;
  };
  const std::vector<Case> cases = {
      {"another owner", [](auto& r) { r.OwnerID = "web"; }, api::ErrActiveInputBusy},
      {"another workflow", [](auto& r) { r.WorkflowID = api::WorkflowID("workflow_other"); }, api::ErrActiveInputChanged},
      {"not active", [](auto& r) { r.State = api::ActiveInputSwitchPending; }, api::ErrActiveInputChanged},
      {"another process", [](auto& r) { r.CoordinatorID = std::string(db::testing::kCoordinator); },
       api::ErrActiveInputLeaseLost},
      // A caller still holding the run-out lease's authority may not write; one without an
      // authority would take the input over first (the recovery).
      {"a run-out lease", [&](auto& r) { r.LeaseExpiresAt = clock_->Now(); }, api::ErrActiveInputLeaseLost},
  };
  for (const auto& c : cases) {
    api::ActiveInputRecord record = Held();
    c.change(record);
    db_.SetActiveInput(record);
    Context held = api::WithActiveInputAuthority(ctx_, {Held().CoordinatorID, Held().Fence});
    auto refused = module_->Execute(c.name == "a run-out lease" ? held : ctx_, kOwner, Toggle(id_, 1, "k"));
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().SameAs(c.want)) << c.name << ": " << refused.error().message();
  }
  EXPECT_EQ(Stored(id_).Workflow.Revision, 1u);
}

TEST_F(ActiveInputGuardTest, ACarriedAuthorityMustBeTheInputs) {
  db_.SetActiveInput(Held());
  Context stale = api::WithActiveInputAuthority(ctx_, {module_->coordinator().ProcessEpoch(), 99});
  auto refused = module_->Execute(stale, kOwner, Toggle(id_, 1, "k"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(api::ErrActiveInputLeaseLost));
}

}  // namespace mutation_guard_test
}  // namespace strev::releaseworkflow
