// The decoded-state cache of the persistent repository: a load takes the cached copy only
// when the stored row is byte for byte the one it was made from, and what it returns is what
// decoding the row returns.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/state_cache.h"

namespace state_cache_test {

using namespace strev;
using namespace strev::releaseworkflow;
using strev::releaseworkflow::testing::EngineTest;
using strev::releaseworkflow::testing::kOwner;

api::ReleaseWorkflowStateRecord Row(std::string owner, std::string workflow, uint64_t revision, std::string payload) {
  api::ReleaseWorkflowStateRecord r;
  r.OwnerID = std::move(owner);
  r.WorkflowID = api::WorkflowID(std::move(workflow));
  r.Revision = revision;
  r.Payload = std::move(payload);
  return r;
}

State Named(std::string source) {
  State s;
  s.SourcePath = std::move(source);
  return s;
}

TEST(StateCacheTest, OnlyTheIdenticalRowHits) {
  StateCache cache;
  cache.Put(Row("cli", "workflow_1", 3, "{\"a\":1}"), Named("/a.mkv"));
  ASSERT_TRUE(cache.Find(Row("cli", "workflow_1", 3, "{\"a\":1}")));
  EXPECT_EQ(cache.Find(Row("cli", "workflow_1", 3, "{\"a\":1}"))->SourcePath, "/a.mkv");
  struct Miss {
    const char* what;
    api::ReleaseWorkflowStateRecord row;
  } misses[] = {
      {"another owner", Row("web", "workflow_1", 3, "{\"a\":1}")},
      {"another workflow", Row("cli", "workflow_2", 3, "{\"a\":1}")},
      {"another revision", Row("cli", "workflow_1", 4, "{\"a\":1}")},
      {"a payload rewritten at the same revision", Row("cli", "workflow_1", 3, "{\"a\":2}")},
  };
  for (const auto& m : misses) EXPECT_FALSE(cache.Find(m.row)) << m.what;
}

TEST(StateCacheTest, EvictsTheLeastRecentlyUsedAndForgetsErased) {
  StateCache cache(2);
  cache.Put(Row("cli", "workflow_1", 1, "1"), Named("/1"));
  cache.Put(Row("cli", "workflow_2", 1, "2"), Named("/2"));
  ASSERT_TRUE(cache.Find(Row("cli", "workflow_1", 1, "1")));  // workflow_2 is now the oldest
  cache.Put(Row("cli", "workflow_3", 1, "3"), Named("/3"));
  EXPECT_TRUE(cache.Find(Row("cli", "workflow_1", 1, "1")));
  EXPECT_FALSE(cache.Find(Row("cli", "workflow_2", 1, "2")));
  EXPECT_TRUE(cache.Find(Row("cli", "workflow_3", 1, "3")));
  cache.Erase("cli", api::WorkflowID("workflow_3"));
  EXPECT_FALSE(cache.Find(Row("cli", "workflow_3", 1, "3")));
}

TEST(StateCacheTest, ASavedStateIsCachedAsALoadReturnsIt) {
  State saved = Named("/a.mkv");
  saved.OwnerID = "cli";
  saved.Workflow.ID = api::WorkflowID("workflow_1");
  saved.Workflow.Revision = 2;
  saved.EffectResolution = api::ReleaseWorkflowEffectResolution{};
  StateCache cache;
  cache.PutSaved(Row("cli", "workflow_1", 2, "p"), saved);
  auto hit = cache.Find(Row("cli", "workflow_1", 2, "p"));
  ASSERT_TRUE(hit);
  EXPECT_FALSE(hit->EffectResolution);  // kept in its own column, not in the payload
  EXPECT_EQ(hit->TrackerDecisionMode, TrackerDecisionWebUIControls);  // normalised

  // A payload that names another revision than its row is left to the decoder to refuse.
  cache.PutSaved(Row("cli", "workflow_1", 3, "q"), saved);
  EXPECT_FALSE(cache.Find(Row("cli", "workflow_1", 3, "q")));
  EXPECT_FALSE(cache.Find(Row("cli", "workflow_1", 2, "p")));
}

class StateCacheEngineTest : public EngineTest {};

TEST_F(StateCacheEngineTest, CachedLoadsEqualDecodedOnesAndForeignWritesWin) {
  auto module = NewModule();
  api::WorkflowID id = CreateWorkflow(*module).Workflow.ID;
  api::WorkflowRevision revision = 1;
  for (int n = 0; n < 3; ++n) {
    SetAudioAnalysisEnabledCommand toggle;
    toggle.WorkflowID = id;
    toggle.ExpectedRevision = revision;
    toggle.Enabled = n % 2 == 0;
    toggle.IdempotencyKey = "toggle-" + std::to_string(n);
    auto done = module->Execute(ctx_, kOwner, toggle);
    ASSERT_TRUE(done) << done.error().message();
    revision = done->Workflow.Revision;
    auto cached = repo_->Load(ctx_, kOwner, id);
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(*cached, Stored(id)) << "after command " << n;
  }

  // Another process (a repository with its own cache) saves a newer revision, then rewrites it
  // at the same revision: this repository's loads see each.
  auto other = PersistentRepository::New(db_.shared_store());
  ASSERT_TRUE(other);
  State foreign = Stored(id);
  foreign.Workflow.Revision = revision + 1;
  foreign.TrackerScope = std::vector<api::TrackerID>{api::TrackerID("PTP")};
  ASSERT_TRUE((*other)->Save(ctx_, kOwner, revision, foreign));
  auto seen = repo_->Load(ctx_, kOwner, id);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Workflow.Revision, revision + 1);
  EXPECT_EQ(seen->TrackerScope, foreign.TrackerScope);

  ASSERT_TRUE((*other)->CheckpointHDRMeasurements(ctx_, kOwner, id, revision + 1, {{"m", HDRMeasurementRecord{}}}));
  seen = repo_->Load(ctx_, kOwner, id);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->HDRMeasurements.count("m"), 1u);
  EXPECT_EQ(*seen, Stored(id));

  // A deleted workflow is not answered from the cache.
  ASSERT_TRUE((*other)->Delete(ctx_, kOwner, id));
  EXPECT_FALSE(repo_->Load(ctx_, kOwner, id));
}

}  // namespace state_cache_test
