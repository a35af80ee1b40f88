// An engine over a migrated database file: the persistent repository over the SQLite store,
// the in-memory private store, a fake clock and identifiers the tests can predict, plus
// builders of the states and stage results the tests need.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "releaseworkflow/memory_private_store.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/persistent_repository.h"
#include "releaseworkflow/release_preparer.h"
#include "services/db/workflow_fixture.h"

namespace strev::releaseworkflow::testing {

inline constexpr std::string_view kOwner = "cli";

// "<kind>_" and a counter written as 32 hexadecimal digits.
class SequentialIDs final : public IDGenerator {
 public:
  Result<std::string> NewID(std::string_view kind) override;

 private:
  std::atomic<uint64_t> next_{1};
};

// Sets every header ref a dry run or an upload result depends on.
void SetRoadRefs(api::ReleaseWorkflow& header);

// A stage result snapshot of each kind with the given id.
api::DupeAssessment Dupes(std::string_view id);
api::MediaArtifactSet Media(std::string_view id);
api::UploadResult Upload(std::string_view id, api::StageStatus status = api::StageStatusCompleted);

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();

  // A module over this test's database; options are applied after the test's clock and ids.
  std::unique_ptr<Module> NewModule(std::vector<Option> options = {});

  // Creates a workflow through the engine, or fails the test.
  api::ReleaseWorkflowCurrent CreateWorkflow(Module& module, std::string key = "create-1",
                                             TrackerDecisionMode mode = {});
  // The stored state, or fails the test.
  State Stored(const api::WorkflowID& workflow_id);
  // Saves `state` over the stored one (its revision must be one above the stored revision).
  void Overwrite(const State& state);
  // The number of stored workflow states.
  int64_t StateRows();
  // The workflow's view once the operation `view` shows (if any) has settled and released its
  // worker; fails the test when it does not settle within two minutes.
  api::ReleaseWorkflowCurrent SettledView(Module& module, const api::ReleaseWorkflowCurrent& view,
                                          std::string_view owner = kOwner);

  db::testing::TempDir dir_;
  db::testing::WorkflowDB db_;
  std::shared_ptr<PersistentRepository> repo_;
  std::shared_ptr<MemoryPrivateResourceStore> private_;
  std::shared_ptr<ReleasePreparerFunc> preparer_;
  std::shared_ptr<FakeClock> clock_;
  Context ctx_ = Context::Background();
};

}  // namespace strev::releaseworkflow::testing
