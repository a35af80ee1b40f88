// "invalidate_trackers" through the engine over a real workflow database: which trackers it
// takes out, the stale snapshots it leaves, what it drops downstream, and the invalidations
// it refuses without writing a byte. Also the shared header rules the stages publish with.
#include "releaseworkflow/tracker_invalidation.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace tracker_invalidation_test {

using testing::kOwner;

api::RequiredAction Action(std::string id, api::RequiredActionKind kind, std::string status) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(std::move(id));
  a.Kind = std::move(kind);
  a.Status = api::RequiredActionStatus(std::move(status));
  return a;
}

class InvalidateTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    module_ = NewModule();
    id_ = CreateWorkflow(*module_).Workflow.ID;
    State state = Stored(id_);
    api::ReleaseWorkflow& h = state.Workflow;
    testing::SetRoadRefs(h);
    h.TrackerPreflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("preflight_1"), 1};
    h.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("approval_1"), 1};
    h.Revision = 2;

    api::TrackerReleaseProjectionSet set;
    set.ID = api::TrackerReleaseProjectionSetID("projections_1");
    set.Revision = 1;
    set.Status = api::StageStatusReady;
    set.Preflight = h.TrackerPreflight;
    for (std::string t : {"AITHER", "BLU", "LST"}) {
      api::TrackerReleaseProjection p;
      p.TrackerID = api::TrackerID(t);
      set.Projections.push_back(p);
    }
    state.Projections[set.ID] = set;
    api::TrackerPreflightAssessment preflight;
    preflight.ID = api::TrackerPreflightAssessmentID("preflight_1");
    preflight.Revision = 1;
    api::DupeAssessment dupes = testing::Dupes("dupes_1");
    for (std::string t : {"aither", "BLU"}) {
      api::TrackerPreflightResult r;
      r.TrackerID = api::TrackerID(t);
      preflight.Results.push_back(r);
      api::TrackerDupeAssessment d;
      d.TrackerID = api::TrackerID(t);
      dupes.Results.push_back(d);
    }
    dupes.InputFingerprint = api::WorkflowFingerprint(std::string(64, 'f'));
    state.Preflights[preflight.ID] = preflight;
    state.Dupes[dupes.ID] = dupes;
    state_ = state;
    for (std::string id : {"media:media_1", "dupe:dupes_1", "upload-plan:dry_1"}) {
      ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, id, MakePrivateRecord(1)));
    }
  }

  InvalidateTrackersCommand Command(std::vector<std::string> ids, std::string reason = "") {
    InvalidateTrackersCommand c;
    c.WorkflowID = id_;
    c.ExpectedRevision = 2;
    c.TrackerIDs = std::vector<api::TrackerID>{};
    for (auto& id : ids) c.TrackerIDs->push_back(api::TrackerID(std::move(id)));
    c.Reason = std::move(reason);
    c.IdempotencyKey = "invalidate";
    return c;
  }

  std::string Row() {
    return db::testing::QueryText(db_.raw(), "SELECT revision || '|' || status || '|' || updated_at || '|' || "
                                             "hex(state_json) FROM release_workflow_states");
  }

  bool Retained(std::string_view id) { return static_cast<bool>(private_->Get(kOwner, id_, id, clock_->Now())); }

  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
  State state_;
};

TEST_F(InvalidateTest, NamedTrackerLeavesStaleSnapshotsAndBlocksTheWorkflow) {
  Overwrite(state_);
  auto done = module_->Execute(ctx_, kOwner, Command({" aither", "AITHER", "", "  "}, "  "));
  ASSERT_TRUE(done) << done.error().message();
  const State stored = Stored(id_);
  const api::ReleaseWorkflow& h = stored.Workflow;
  EXPECT_EQ(h.Revision, 3u);
  EXPECT_EQ(h.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(h.RequiredActions.size(), 1u);
  const api::RequiredAction& action = h.RequiredActions[0];
  EXPECT_EQ(action.Kind, api::RequiredActionProvideTrackerInput);
  EXPECT_EQ(action.Status, api::RequiredActionStatusPending);
  EXPECT_EQ(action.Prompt, "tracker projection invalidated");
  EXPECT_EQ(action.WorkflowRevision, 3u);
  EXPECT_TRUE(action.TrackerID.empty() && action.Options.empty());

  ASSERT_TRUE(h.TrackerProjections);
  EXPECT_NE(h.TrackerProjections->ID.str(), "projections_1");
  EXPECT_EQ(h.TrackerProjections->Revision, 3u);
  const api::TrackerReleaseProjectionSet& set = stored.Projections.at(h.TrackerProjections->ID);
  ASSERT_EQ(set.Projections.size(), 2u);
  EXPECT_EQ(set.Projections[0].TrackerID.str(), "BLU");
  EXPECT_EQ(set.Projections[1].TrackerID.str(), "LST");
  EXPECT_EQ(set.Status, api::StageStatusStale);
  EXPECT_FALSE(set.Preflight);
  ASSERT_EQ(set.RequiredActions.size(), 1u);
  EXPECT_EQ(set.RequiredActions[0].ID, action.ID);
  ASSERT_TRUE(done->Projections);
  EXPECT_EQ(done->Projections->ID, set.ID);

  ASSERT_TRUE(h.TrackerPreflight);
  const api::TrackerPreflightAssessment& preflight = stored.Preflights.at(h.TrackerPreflight->ID);
  ASSERT_EQ(preflight.Results.size(), 1u);
  EXPECT_EQ(preflight.Results[0].TrackerID.str(), "BLU");
  EXPECT_EQ(preflight.Status, api::StageStatusStale);
  EXPECT_EQ(preflight.ProjectionSet, *h.TrackerProjections);
  EXPECT_EQ(preflight.ExpiresAt, preflight.CreatedAt.Add(Duration(1)));
  ASSERT_TRUE(h.Dupes);
  const api::DupeAssessment& dupes = stored.Dupes.at(h.Dupes->ID);
  ASSERT_EQ(dupes.Results.size(), 1u);
  EXPECT_EQ(dupes.Results[0].TrackerID.str(), "BLU");
  EXPECT_EQ(dupes.Status, api::StageStatusStale);
  EXPECT_EQ(dupes.Preflight, h.TrackerPreflight);
  EXPECT_EQ(dupes.InputFingerprint.str(), std::string(64, 'f'));

  EXPECT_FALSE(h.TrackerApproval || h.Media || h.Descriptions || h.DryRun || h.UploadResult);
  EXPECT_TRUE(h.Release && h.Selection && h.TrackerCatalog && h.TrackerRuntime);
  EXPECT_FALSE(Retained("media:media_1"));
  EXPECT_FALSE(Retained("dupe:dupes_1"));
}

TEST_F(InvalidateTest, EveryTrackerLeavesNoTrackerStagesButStillBlocks) {
  Overwrite(state_);
  auto done = module_->Execute(ctx_, kOwner, Command({"AITHER", "blu", "LST"}, "  Revisit the input  "));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_FALSE(done->Projections);
  const api::ReleaseWorkflow& h = Stored(id_).Workflow;
  EXPECT_FALSE(h.TrackerProjections || h.TrackerPreflight || h.Dupes || h.Media);
  EXPECT_EQ(h.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(h.RequiredActions.size(), 1u);
  EXPECT_EQ(h.RequiredActions[0].Prompt, "Revisit the input");
}

TEST_F(InvalidateTest, RefusalsWriteNothing) {
  auto with_upload = [](State& s) {
    s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 2};
    s.Workflow.Status = api::WorkflowStatusCompleted;
  };
  auto with_reconcile = [](State& s) {
    s.Workflow.RequiredActions = {Action("reconcile_1", api::RequiredActionReconcileSubmission, "pending")};
    s.Workflow.Status = api::WorkflowStatusBlocked;
  };
  struct Case {
    std::string what;
    std::function<void(State&)> change;
    std::vector<std::string> ids;
    std::string want;
    bool transition;
  } cases[] = {
      {"no projections", [](State& s) {
         s.Workflow.TrackerProjections.reset();
         s.Workflow.TrackerPreflight.reset();
         s.Workflow.Dupes.reset();
         s.Workflow.TrackerApproval.reset();
         s.Workflow.Media.reset();
         s.Workflow.Descriptions.reset();
       },
       {"AITHER"}, "release workflow invalid transition: tracker projections are unavailable", true},
      {"only blank ids", [](State&) {}, {" ", ""}, "release workflow tracker invalidation requires tracker ids", false},
      {"an id without projection", [](State&) {}, {"PTP"},
       "release workflow invalid transition: tracker PTP has no tracker projection", true},
      {"a misspelt id beside a known one", [](State&) {}, {"AITHER", "BLUU"},
       "release workflow invalid transition: tracker BLUU has no tracker projection", true},
      {"an upload result", with_upload, {"AITHER"},
       "release workflow invalid transition: trackers cannot be invalidated after an upload result", true},
      {"a pending reconciliation", with_reconcile, {"AITHER"},
       "release workflow invalid transition: trackers cannot be invalidated while an external effect awaits "
       "reconciliation",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    State state = Stored(id_);
    State changed = state_;
    changed.Workflow.Revision = state.Workflow.Revision + 1;
    c.change(changed);
    Overwrite(changed);
    const std::string before = Row();
    InvalidateTrackersCommand command = Command(c.ids);
    command.ExpectedRevision = changed.Workflow.Revision;
    auto refused = module_->Execute(ctx_, kOwner, command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.want);
    EXPECT_EQ(refused.error().Is(ErrInvalidTransition), c.transition);
    EXPECT_EQ(Row(), before);
    EXPECT_TRUE(Retained("media:media_1"));
  }
}

TEST(HeaderRulesTest, StageStatusPublication) {
  struct Case {
    std::string what;
    api::WorkflowStatus before;
    std::string stage;
    std::vector<std::string> statuses;
    api::WorkflowStatus want;
  } cases[] = {
      {"resolved action, completed stage", api::WorkflowStatusBlocked, "completed", {"resolved"}, api::WorkflowStatusActive},
      {"failed stage", api::WorkflowStatusCompleted, "failed", {}, api::WorkflowStatusActive},
      {"unknown stage word", api::WorkflowStatusCompleted, "done", {"resolved"}, api::WorkflowStatusCompleted},
      {"action without status", api::WorkflowStatusActive, "done", {"resolved", ""}, api::WorkflowStatusBlocked},
      {"pending action", api::WorkflowStatusCompleted, "completed", {"pending"}, api::WorkflowStatusBlocked},
  };
  for (const auto& c : cases) {
    api::ReleaseWorkflow h;
    h.Status = c.before;
    std::vector<api::RequiredAction> actions;
    for (const auto& s : c.statuses) actions.push_back(Action("a" + s, api::RequiredActionReviewDuplicates, s));
    api::WorkflowFailure failure;
    failure.Failure.Code = api::FailureInternal;
    setWorkflowStageStatus(h, api::StageStatus(c.stage), actions, {failure});
    EXPECT_EQ(h.Status, c.want) << c.what;
    EXPECT_EQ(h.RequiredActions.size(), actions.size()) << c.what;
    EXPECT_EQ(h.Failures.size(), 1u) << c.what;
  }

  api::ReleaseWorkflow failed;
  testing::SetRoadRefs(failed);
  failed.Status = api::WorkflowStatusFailed;
  failed.HDRAnalysisEnabled = true;
  failed.HDRImages = api::HDRImageSelection{};
  InvalidatePreparedAndDownstream(failed);
  EXPECT_EQ(failed.Status, api::WorkflowStatusFailed);
  EXPECT_FALSE(failed.Release || failed.TrackerProjections || failed.Media || failed.HDRAnalysisEnabled);
  EXPECT_TRUE(failed.HDRImages);
}

}  // namespace tracker_invalidation_test
}  // namespace strev::releaseworkflow
