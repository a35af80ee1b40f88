#include "engine_fixture.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/strings.h"
#include "releaseworkflow/operation_events.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow::testing {

Result<std::string> SequentialIDs::NewID(std::string_view kind) {
  return fmt::format("{}_{:032x}", TrimSpace(kind), next_.fetch_add(1));
}

void SetRoadRefs(api::ReleaseWorkflow& header) {
  header.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("release_1"), 1};
  header.TrackerCatalog = api::TrackerCatalogSnapshotRef{api::TrackerCatalogSnapshotID("catalog_1"), 1};
  header.TrackerRuntime = api::TrackerRuntimeSnapshotRef{api::TrackerRuntimeSnapshotID("runtime_1"), 1};
  header.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("selection_1"), 1};
  header.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("projections_1"), 1};
  header.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_1"), 1};
  header.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_1"), 1};
  header.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("descriptions_1"), 1};
}

api::DupeAssessment Dupes(std::string_view id) {
  api::DupeAssessment d;
  d.ID = api::DupeAssessmentID(id);
  d.Revision = 2;
  d.Status = api::StageStatusReady;
  return d;
}

api::MediaArtifactSet Media(std::string_view id) {
  api::MediaArtifactSet m;
  m.ID = api::MediaArtifactSetID(id);
  m.Revision = 2;
  m.Status = api::StageStatusCompleted;
  return m;
}

api::UploadResult Upload(std::string_view id, api::StageStatus status) {
  api::UploadResult u;
  u.ID = api::UploadResultID(id);
  u.Revision = 2;
  u.Status = std::move(status);
  return u;
}

EngineTest::EngineTest()
    : db_(dir_.File("db.sqlite")),
      private_(std::make_shared<MemoryPrivateResourceStore>()),
      preparer_(std::make_shared<ReleasePreparerFunc>()),
      clock_(std::make_shared<FakeClock>(db::testing::BaseTime())) {
  auto repo = PersistentRepository::New(db_.shared_store());
  EXPECT_TRUE(repo) << repo.error().message();
  if (repo) repo_ = *repo;
}

std::unique_ptr<Module> EngineTest::NewModule(std::vector<Option> options) {
  options.insert(options.begin(), {WithClock(clock_), WithIDGenerator(std::make_shared<SequentialIDs>())});
  auto module = Module::New(repo_, private_, preparer_, std::move(options));
  EXPECT_TRUE(module) << module.error().message();
  return module ? std::move(*module) : nullptr;
}

api::ReleaseWorkflowCurrent EngineTest::CreateWorkflow(Module& module, std::string key, TrackerDecisionMode mode) {
  CreateWorkflowCommand create;
  create.SourcePath = "/media/Film.2001.mkv";
  create.IdempotencyKey = std::move(key);
  create.TrackerDecisionMode = std::move(mode);
  auto created = module.Execute(ctx_, kOwner, create);
  EXPECT_TRUE(created) << created.error().message();
  return created ? *created : api::ReleaseWorkflowCurrent{};
}

State EngineTest::Stored(const api::WorkflowID& workflow_id) {
  auto state = repo_->Load(ctx_, kOwner, workflow_id);
  EXPECT_TRUE(state) << state.error().message();
  return state ? *state : State{};
}

void EngineTest::Overwrite(const State& state) {
  auto saved = repo_->Save(ctx_, kOwner, state.Workflow.Revision - 1, state);
  ASSERT_TRUE(saved) << saved.error().message();
}

int64_t EngineTest::StateRows() { return db::testing::QueryInt(db_.raw(), "SELECT COUNT(*) FROM release_workflow_states"); }

api::ReleaseWorkflowCurrent EngineTest::SettledView(Module& module, const api::ReleaseWorkflowCurrent& view,
                                                    std::string_view owner) {
  if (view.Operation && !isTerminalProgressStatus(view.Operation->Status)) {
    const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(120));
    for (;;) {
      auto status = module.Operation(ctx_, owner, view.Workflow.ID, view.Operation->ID);
      if (status && isTerminalProgressStatus(status->Status)) break;
      if (deadline.Done()) {
        ADD_FAILURE() << "operation did not settle";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(module.waitForOperationCleanup(ctx_, view.Operation->ID));
  }
  auto current = module.Current(ctx_, owner, view.Workflow.ID);
  EXPECT_TRUE(current) << current.error().message();
  return current ? *current : view;
}

}  // namespace strev::releaseworkflow::testing
