// The tracker catalogue check: when projections count as built from a stale catalogue, and
// what a continuation plans then.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/catalog_refresh.h"
#include "road_views.h"

namespace strev::releaseworkflow::testing {
namespace catalog_refresh_test {

using namespace road_views;

class Checker final : public TrackerProjectionBuilder, public TrackerProjectionCatalogChecker {
 public:
  Result<TrackerProjectionBuild> Build(Context&, const api::ReleaseSnapshot&, const api::UploadSubject&,
                                       const std::vector<api::TrackerID>&,
                                       const std::map<api::TrackerID, api::TrackerProjectionInstructions>&,
                                       const std::optional<RuleAuthorizations>&,
                                       const api::WorkflowExecutionMode&) const override {
    return Errorf("not used here");
  }
  Result<bool> CatalogCurrent(Context&, const api::TrackerCatalogSnapshot&) override {
    if (fail) return Error::New("catalogue unreadable");
    return current;
  }
  bool current = true;
  bool fail = false;
};

class CatalogRefreshTest : public EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule({WithTrackerProjectionBuilder(checker_)});
    plain_ = NewModule();
  }
  std::shared_ptr<Checker> checker_ = std::make_shared<Checker>();
  std::unique_ptr<Module> module_;
  std::unique_ptr<Module> plain_;
};

TEST_F(CatalogRefreshTest, Staleness) {
  auto view = RoadView(5);
  view.Catalog = api::TrackerCatalogSnapshot{};
  EXPECT_FALSE(*projectionCatalogStale(*module_, ctx_, view));
  checker_->current = false;
  EXPECT_TRUE(*projectionCatalogStale(*module_, ctx_, view));
  // Without the capability nothing is ever stale.
  EXPECT_FALSE(*projectionCatalogStale(*plain_, ctx_, view));

  struct Row {
    const char* name;
    std::function<void(api::ReleaseWorkflowCurrent&)> change;
    bool stale;
  } rows[] = {
      {"no_catalogue_snapshot", [](auto& v) { v.Catalog.reset(); }, true},
      {"no_projections", [](auto& v) { v.Projections.reset(); }, false},
      {"completed", [](auto& v) {
         v.Catalog.reset();
         v.Workflow.Status = api::WorkflowStatusCompleted;
       }, false},
      {"upload_result", [](auto& v) {
         v.Catalog.reset();
         v.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
       }, false},
      {"reconciling", [](auto& v) {
         v.Catalog.reset();
         api::RequiredAction a;
         a.Kind = api::RequiredActionReconcileSubmission;
         a.Status = api::RequiredActionStatus("pending");
         v.Workflow.RequiredActions = {a};
       }, false},
  };
  for (const auto& row : rows) {
    auto v = view;
    row.change(v);
    auto stale = projectionCatalogStale(*module_, ctx_, v);
    ASSERT_TRUE(stale) << row.name;
    EXPECT_EQ(*stale, row.stale) << row.name;
  }
  checker_->fail = true;
  auto failed = projectionCatalogStale(*module_, ctx_, view);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "release workflow check projection catalog: catalogue unreadable");
}

TEST_F(CatalogRefreshTest, RefreshIsPlannedFromTheProjectionGoalOn) {
  checker_->current = false;
  auto view = RoadView(8);
  view.Catalog = api::TrackerCatalogSnapshot{};
  for (const char* goal : {"prepared", "input_ready"}) {
    auto planned = planCatalogRefresh(*module_, ctx_, Now(), RoadRequest(goal), view);
    ASSERT_TRUE(planned);
    EXPECT_FALSE(*planned) << goal;
  }
  auto planned = planCatalogRefresh(*module_, ctx_, Now(), RoadRequest("dry_run"), view);
  ASSERT_TRUE(planned);
  ASSERT_TRUE(*planned);
  EXPECT_EQ((*planned)->name(), "project_trackers");
  checker_->current = true;
  EXPECT_FALSE(*planCatalogRefresh(*module_, ctx_, Now(), RoadRequest("dry_run"), view));
}

}  // namespace catalog_refresh_test
}  // namespace strev::releaseworkflow::testing
