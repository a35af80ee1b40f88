// An engine whose duplicate check is a stage the test drives, over a repository that can fail
// chosen calls, with operation timings short enough for tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "engine_fixture.h"
#include "faulty_repository.h"
#include "releaseworkflow/operation_events.h"

namespace strev::releaseworkflow::testing {

// A gate the stage waits at until the test opens it (or the stage's context ends).
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Ok when opened; the context's error when it ended first.
  Result<void> Wait(const Context& ctx) {
    std::unique_lock lock(mu_);
    std::stop_callback wake(ctx.StopToken(), [this] {
      std::lock_guard inner(mu_);
      cv_.notify_all();
    });
    cv_.wait(lock, [&] { return open_ || ctx.Done(); });
    if (open_) return Ok();
    return *ctx.Err();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The duplicate check's result at the commit revision: a current assessment with `status`.
Result<api::ReleaseWorkflowCurrent> ProduceDupes(StageCall& call, api::StageStatus status = api::StageStatusReady);

class OperationTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A module over the faulty repository whose duplicate check runs `stage_`.
  std::unique_ptr<Module> NewOperationModule(std::vector<Option> options = {});
  CheckDuplicatesCommand Check(std::string key, bool skip_remote = false);
  // Polls the stored operation until it settles (or fails the test after five seconds).
  api::WorkflowOperationStatus WaitSettled(Module& module, const api::WorkflowOperationID& id);
  // The stored record, read straight from the repository.
  api::ReleaseWorkflowOperationRecord StoredOperation(const api::WorkflowOperationID& id);

  std::shared_ptr<FaultyRepository> faulty_;
  std::function<Result<api::ReleaseWorkflowCurrent>(StageCall&)> stage_;
  std::atomic<int> runs_{0};
  OperationTimings timings_;
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

}  // namespace strev::releaseworkflow::testing
