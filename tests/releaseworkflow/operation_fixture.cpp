#include "operation_fixture.h"

namespace strev::releaseworkflow::testing {

Result<api::ReleaseWorkflowCurrent> ProduceDupes(StageCall& call, api::StageStatus status) {
  api::ReleaseWorkflowCurrent result;
  SetRoadRefs(call.state.Workflow);
  call.state.Workflow.Media.reset();
  call.state.Workflow.Descriptions.reset();
  api::DupeAssessment dupes = Dupes("dupes_" + std::to_string(call.revision));
  dupes.Revision = call.revision;
  dupes.Status = std::move(status);
  call.state.Workflow.Dupes = api::DupeAssessmentRef{dupes.ID, dupes.Revision};
  call.state.Dupes[dupes.ID] = dupes;
  result.Dupes = dupes;
  return result;
}

void OperationTest::SetUp() {
  faulty_ = std::make_shared<FaultyRepository>(repo_);
  stage_ = [](StageCall& call) { return ProduceDupes(call); };
  timings_.LeaseRenewal = std::chrono::milliseconds(200);
  timings_.LeaseLength = std::chrono::seconds(2);
  timings_.StartupRecoveryBound = std::chrono::seconds(3);
  module_ = NewOperationModule();
  ASSERT_TRUE(module_);
  id_ = CreateWorkflow(*module_).Workflow.ID;
}

void OperationTest::TearDown() {
  if (module_) {
    EXPECT_TRUE(module_->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10))));
  }
}

std::unique_ptr<Module> OperationTest::NewOperationModule(std::vector<Option> options) {
  StageOperations stages;
  stages.checkDuplicates = [this](StageCall& call, const CheckDuplicatesCommand&) {
    ++runs_;
    return stage_(call);
  };
  options.insert(options.begin(), {WithClock(clock_), WithIDGenerator(std::make_shared<SequentialIDs>()),
                                   WithStageOperations(stages), WithOperationTimings(timings_)});
  auto module = Module::New(faulty_, private_, preparer_, std::move(options));
  EXPECT_TRUE(module) << module.error().message();
  return module ? std::move(*module) : nullptr;
}

CheckDuplicatesCommand OperationTest::Check(std::string key, bool skip_remote) {
  CheckDuplicatesCommand c;
  c.WorkflowID = id_;
  c.ExpectedRevision = 1;
  c.SkipRemote = skip_remote;
  c.IdempotencyKey = std::move(key);
  return c;
}

api::WorkflowOperationStatus OperationTest::WaitSettled(Module& module, const api::WorkflowOperationID& id) {
  const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(5));
  for (;;) {
    auto record = repo_->LoadOperation(ctx_, kOwner, id_, id);
    if (record && isTerminalProgressStatus(record->Status.Status)) {
      EXPECT_TRUE(module.Operation(ctx_, kOwner, id_, id));  // waits for the worker's clean-up
      return record->Status;
    }
    if (!deadline.Sleep(std::chrono::milliseconds(5))) {
      ADD_FAILURE() << "operation " << id.str() << " did not settle";
      return record ? record->Status : api::WorkflowOperationStatus{};
    }
  }
}

api::ReleaseWorkflowOperationRecord OperationTest::StoredOperation(const api::WorkflowOperationID& id) {
  auto record = repo_->LoadOperation(ctx_, kOwner, id_, id);
  EXPECT_TRUE(record) << record.error().message();
  return record ? *record : api::ReleaseWorkflowOperationRecord{};
}

}  // namespace strev::releaseworkflow::testing
