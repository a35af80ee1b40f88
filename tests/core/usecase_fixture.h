// A core assembled around the real engine over a migrated database file, with the active
// input kept by the real store and sources checked by the real input verifier. The verifier
// records every preparation input it is given and can be held until its context ends; the
// release preparer records what it is asked to prepare and then refuses, so that a
// continuation's background preparation ends quickly.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/core_test_access.h"
#include "core/engine_adapters.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/engine_fixture.h"

namespace strev::core::usecase_fixture {

using releaseworkflow::testing::kOwner;

// What the verifier saw, and the switch that holds it.
struct VerifierGate {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;     // guarded by mu
  // After a held verification's context ended, it returns only once this is closed.
  bool linger = false;   // guarded by mu
  releaseworkflow::DoneSignal lingered;
  int entered = 0;       // guarded by mu
  std::vector<api::PrepareInput> seen;  // guarded by mu

  // Waits until `n` verifications have begun.
  bool WaitEntered(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered >= n; });
  }
};

class CoreUseCaseTest : public releaseworkflow::testing::EngineTest {
 protected:
  void SetUp() override {
    clock_->Set(Time::Now());  // the store checks leases against the wall clock
    source_ = dir_.File("Film.2001.1080p.BluRay.x264-GRP.mkv");
    std::ofstream(source_) << std::string(2048, 'v');
    preparer_->PrepareFunc = [this](Context&, const api::PrepareInput& input) -> Result<api::PrepareResult> {
      std::lock_guard lock(prepared_mu_);
      prepared_.push_back(input);
      return Error::New("scripted preparation stops here");
    };
  }
  void TearDown() override {
    if (engine_) (void)engine_->Shutdown(ctx_);
  }

  // Builds the engine (with the active inputs) and the core around it.
  // `inputs` replaces the store as the engine's active-input port.
  void Build(std::vector<releaseworkflow::Option> options = {}, config::MetadataConfig defaults = {},
             std::shared_ptr<api::ActiveInputRepository> inputs = nullptr) {
    auto gate = gate_;
    if (!inputs) inputs = db_.shared_store();
    options.push_back(releaseworkflow::WithActiveInputs(
        std::move(inputs), [gate](Context& ctx, const api::PrepareInput& input) -> Result<api::InputRecord> {
          {
            std::unique_lock lock(gate->mu);
            gate->seen.push_back(input);
            ++gate->entered;
            gate->cv.notify_all();
          }
          bool hold = false, linger = false;
          {
            std::lock_guard lock(gate->mu);
            hold = gate->hold;
            linger = gate->linger;
          }
          if (hold) {
            releaseworkflow::DoneSignal never;
            if (auto waited = never.Wait(ctx); !waited) {
              if (linger) (void)gate->lingered.Wait(Context::Background().WithTimeout(std::chrono::seconds(30)));
              return waited.error();
            }
          }
          return verifyWorkflowInput(ctx, input);
        }));
    engine_ = std::shared_ptr<releaseworkflow::Module>(NewModule(std::move(options)));
    ASSERT_TRUE(engine_);
    core_ = std::make_unique<Core>();
    coreTestAccess::workflow(*core_) = engine_;
    coreTestAccess::metadataDefaults(*core_) = defaults;
  }

  // An open request for `path` under `key`.
  api::OpenActiveInputRequest OpenRequest(std::string path, std::string key, uint64_t expected_revision = 0) {
    api::OpenActiveInputRequest open;
    open.ExpectedRevision = expected_revision;
    open.Request.IdempotencyKey = std::move(key);
    open.Request.Goal = api::WorkflowGoalPrepared;
    open.Request.Intent.Preparation.emplace();
    open.Request.Intent.Preparation->SourcePath = std::move(path);
    return open;
  }

  std::vector<api::PrepareInput> Prepared() {
    std::lock_guard lock(prepared_mu_);
    return prepared_;
  }

  std::string source_;
  std::shared_ptr<VerifierGate> gate_ = std::make_shared<VerifierGate>();
  std::shared_ptr<releaseworkflow::Module> engine_;
  std::unique_ptr<Core> core_;
  std::mutex prepared_mu_;
  std::vector<api::PrepareInput> prepared_;  // guarded by prepared_mu_
};

}  // namespace strev::core::usecase_fixture
