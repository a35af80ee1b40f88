// The persistence adapter over the SQLite store: state conversion, the engine's sentinels and
// the HDR checkpoints that store one member of the state without raising its revision.
#include <gtest/gtest.h>

#include "api/external_effects.h"
#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace persistent_repository_test {

using testing::EngineTest;
using testing::kOwner;

TEST(PersistentRepositoryMappingTest, StoreSentinelsBecomeTheEngines) {
  struct Row {
    Error store;
    Error engine;
  } rows[] = {
      {api::ErrWorkflowStateNotFound, ErrNotFound},
      {api::ErrWorkflowRevisionConflict, ErrRevisionConflict},
      {api::ErrWorkflowIdempotencyConflict, ErrIdempotencyConflict},
      {api::ErrWorkflowOperationNotFound, ErrNotFound},
      {api::ErrWorkflowOperationConflict, ErrOperationConflict},
      {api::ErrWorkflowOperationSequenceConflict, ErrRevisionConflict},
  };
  for (const auto& row : rows) {
    Error mapped = mapPersistentRepositoryError(Wrap(row.store, "db save"));
    EXPECT_TRUE(mapped.SameAs(row.engine)) << row.store.message() << " -> " << mapped.message();
  }
  // The outcome-unknown error keeps the open attempt it carries.
  api::ReleaseWorkflowEffectRecord open;
  open.EffectID = "effect_1";
  open.OperationID = api::WorkflowOperationID("operation_1");
  Error unknown = api::NewExternalEffectOutcomeUnknownError(open);
  Error passed = mapPersistentRepositoryError(unknown);
  EXPECT_TRUE(passed.Is(api::ErrExternalEffectOutcomeUnknown));
  ASSERT_TRUE(api::OutcomeUnknownReceipt(passed));
  EXPECT_EQ(api::OutcomeUnknownReceipt(passed)->EffectID, "effect_1");
  const Error other = Error::New("disk full");
  EXPECT_TRUE(mapPersistentRepositoryError(other).SameAs(other));
}

TEST(PersistentRepositoryMappingTest, NewNeedsAllThreePorts) {
  auto missing = PersistentRepository::New(nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "release workflow: durable state repository is required");
}

class PersistentRepositoryTest : public EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule();
    id_ = CreateWorkflow(*module_).Workflow.ID;
  }
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

TEST_F(PersistentRepositoryTest, StatesRoundTripAndStaleSavesConflict) {
  State state = Stored(id_);
  state.Workflow.Revision = 2;
  state.TrackerScope = std::vector<api::TrackerID>{api::TrackerID("PTP")};
  ASSERT_TRUE(repo_->Save(ctx_, " cli ", 1, state));
  EXPECT_EQ(Stored(id_), state);

  auto stale = repo_->Save(ctx_, kOwner, 1, state);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().SameAs(ErrRevisionConflict)) << stale.error().message();
  auto missing = repo_->Load(ctx_, kOwner, api::WorkflowID("workflow_missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(ErrNotFound));
  EXPECT_TRUE(repo_->Load(ctx_, "web", id_).error().SameAs(ErrNotFound));
}

TEST_F(PersistentRepositoryTest, HDRCheckpointsKeepTheRevisionAndRefuseAStaleOne) {
  const std::string row_before = db::testing::QueryText(
      db_.raw(), "SELECT revision || ' ' || status || ' ' || updated_at FROM release_workflow_states");
  HDRExtractionRecord extraction;
  extraction.ID = api::HDRExtractionID("extraction_1");
  extraction.Schema = "hdr-extraction-v2";
  ASSERT_TRUE(repo_->CheckpointHDRExtractions(ctx_, kOwner, id_, 1, {{extraction.ID, extraction}}));
  HDRMeasurementRecord measurement;
  measurement.ID = "measurement_1";
  measurement.Result.Artifacts = {api::PublicResourceID("plot")};
  ASSERT_TRUE(repo_->CheckpointHDRMeasurements(ctx_, kOwner, id_, 1, {{measurement.ID, measurement}}));
  EXPECT_EQ(db::testing::QueryText(db_.raw(),
                                   "SELECT revision || ' ' || status || ' ' || updated_at FROM release_workflow_states"),
            row_before);
  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Revision, 1u);
  EXPECT_EQ(stored.HDRExtractions.at(extraction.ID), extraction);
  EXPECT_EQ(stored.HDRMeasurements.at("measurement_1"), measurement);

  auto stale = repo_->CheckpointHDRExtractions(ctx_, kOwner, id_, 0, {});
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().SameAs(ErrRevisionConflict));
  auto missing = repo_->CheckpointHDRExtractions(ctx_, kOwner, api::WorkflowID("workflow_missing"), 1, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().SameAs(ErrNotFound));
}

TEST_F(PersistentRepositoryTest, HDRRequestMustNameTheCurrentRelease) {
  State state = Stored(id_);
  api::ReleaseSnapshot release;
  release.ID = api::ReleaseSnapshotID("release_1");
  release.Revision = 2;
  release.Release.Source.SourcePath = "/media/Film.2001.mkv";
  release.Release.Generation = 4;
  state.Releases[release.ID] = release;
  state.Workflow.Release = api::ReleaseSnapshotRef{release.ID, 2};
  state.Workflow.Revision = 2;
  Overwrite(state);

  PendingHDRRequest request;
  request.Instructions.Release = api::ReleaseRef{"/media/Film.2001.mkv", 3};
  request.Instructions.TargetIDs = {"hdr_0123456789abcdef0123456789abcdef"};
  auto other_generation = repo_->CheckpointHDRRequest(ctx_, kOwner, id_, 2, request);
  ASSERT_FALSE(other_generation);
  EXPECT_TRUE(other_generation.error().Is(ErrInvalidTransition));

  request.Instructions.Release.Generation = 4;
  request.NativeRetryAfterSequence = 7;
  auto stored = repo_->CheckpointHDRRequest(ctx_, kOwner, id_, 2, request);
  ASSERT_TRUE(stored) << stored.error().message();
  const State after = Stored(id_);
  ASSERT_TRUE(after.HDRPendingRequest);
  EXPECT_EQ(after.HDRPendingRequest->NativeRetryAfterSequence, std::optional<uint64_t>(7));
  EXPECT_EQ(after.HDRPendingRequest->Instructions, *request.Instructions.Normalize());
  EXPECT_EQ(after.Workflow.Revision, 2u);
}

}  // namespace persistent_repository_test
}  // namespace strev::releaseworkflow
