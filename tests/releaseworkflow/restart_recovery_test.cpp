// Restart repair of a workflow last written by another process, on a real database file:
// the state is repaired once, saved at revision + 1 under this process's epoch, and left
// alone by every later load of the same process.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace restart_recovery_test {

using testing::EngineTest;
using testing::kOwner;

api::WorkflowOperationStatus RunningOperation() {
  api::WorkflowOperationStatus op;
  op.ID = api::WorkflowOperationID("operation_1");
  op.WorkflowID = api::WorkflowID("ignored");
  op.Revision = 1;
  op.Sequence = 3;
  op.Command = "capture_media";
  op.Operation = api::OperationKindMedia;
  op.Status = api::StageStatusRunning;
  op.StartedAt = db::testing::BaseTime();
  op.UpdatedAt = db::testing::BaseTime(1);
  return op;
}

api::RequiredAction Action(std::string_view id, const api::RequiredActionKind& kind,
                           api::RequiredActionStatus status = api::RequiredActionStatusPending) {
  api::RequiredAction action;
  action.ID = api::RequiredActionID(id);
  action.Kind = kind;
  action.Status = std::move(status);
  action.WorkflowRevision = 2;
  return action;
}

api::WorkflowFailure Failure(const api::OperationFailureCode& code) {
  api::WorkflowFailure failure;
  failure.Failure.Code = code;
  failure.Failure.Message = "m";
  return failure;
}

// A command whose stage this build does not carry: restart repair runs before the stage is
// reached, so the command shows whether the load wrote anything.
SelectHDRComparisonCommand Probe(const api::WorkflowID& id, api::WorkflowRevision expected) {
  SelectHDRComparisonCommand c;
  c.WorkflowID = id;
  c.ExpectedRevision = expected;
  c.Release = api::ReleaseRef{"/media/Film.mkv", 1};
  c.SourcePath = "/media/Film.HDR.mkv";
  c.IdempotencyKey = "probe";
  return c;
}

class RestartTest : public EngineTest {
 protected:
  void SetUp() override {
    auto earlier = NewModule();
    id_ = CreateWorkflow(*earlier).Workflow.ID;
    earlier_epoch_ = earlier->coordinator().ProcessEpoch();
    module_ = NewModule();
  }

  // Writes the state as the earlier process left it (its epoch, one revision later).
  void Leave(const std::function<void(State&)>& change) {
    State state = Stored(id_);
    change(state);
    state.Workflow.Revision = 2;
    Overwrite(state);
  }

  api::WorkflowID id_;
  std::string earlier_epoch_;
  std::unique_ptr<Module> module_;
};

TEST_F(RestartTest, RunningLegacyOperationIsInterruptedOnceAtTheNextRevision) {
  Leave([](State& state) { state.Operations[api::WorkflowOperationID("operation_1")] = RunningOperation(); });
  clock_->Advance(std::chrono::hours(1));
  const Time repaired_at = clock_->Now();

  // The repair moves the revision before the caller's expected revision is checked.
  auto first = module_->Execute(ctx_, kOwner, Probe(id_, 2));
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().Is(ErrRevisionConflict)) << first.error().message();
  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Revision, 3u);
  EXPECT_EQ(stored.ProcessEpoch, module_->coordinator().ProcessEpoch());
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_TRUE(stored.Workflow.UpdatedAt.Equal(repaired_at));
  const api::WorkflowOperationStatus& op = stored.Operations.at(api::WorkflowOperationID("operation_1"));
  EXPECT_EQ(op.Status, api::StageStatusInterrupted);
  EXPECT_EQ(op.Revision, 3u);
  EXPECT_EQ(op.Sequence, 3u);
  EXPECT_EQ(op.Message, "Operation interrupted by process restart. Prepare and review the workflow again.");
  ASSERT_EQ(op.Failures.size(), 1u);
  EXPECT_EQ(op.Failures[0].Failure.Code, api::FailureStaleReview);
  EXPECT_EQ(op.Failures[0].Failure.Operation, api::OperationKindMedia);
  EXPECT_EQ(op.Failures[0].Failure.Recovery, api::RecoveryReviewAgain);
  ASSERT_TRUE(op.CompletedAt);
  EXPECT_TRUE(op.CompletedAt->Equal(repaired_at));

  clock_->Advance(std::chrono::minutes(5));
  auto second = module_->Execute(ctx_, kOwner, Probe(id_, 3));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrStageUnavailable));
  EXPECT_EQ(Stored(id_), stored);
}

TEST_F(RestartTest, AStateThisProcessWroteIsUntouched) {
  auto created = NewModule();
  State state = Stored(id_);
  state.ProcessEpoch = module_->coordinator().ProcessEpoch();
  state.Operations[api::WorkflowOperationID("operation_1")] = RunningOperation();
  state.Workflow.Revision = 2;
  Overwrite(state);
  ASSERT_FALSE(module_->Execute(ctx_, kOwner, Probe(id_, 2)));
  EXPECT_EQ(Stored(id_), state);
}

TEST_F(RestartTest, ADraftWithNothingToRepairOnlyAdoptsTheEpochInMemory) {
  ASSERT_FALSE(module_->Execute(ctx_, kOwner, Probe(id_, 1)));
  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Revision, 1u);
  EXPECT_EQ(stored.ProcessEpoch, earlier_epoch_);
}

struct RepairCase {
  std::string name;
  std::function<void(State&)> left;
  std::function<void(const State&)> check;
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }


class RepairRulesTest : public RestartTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RepairRulesTest, Repairs) {
  Leave(GetParam().left);
  ASSERT_FALSE(module_->Execute(ctx_, kOwner, Probe(id_, 2)));
  GetParam().check(Stored(id_));
}

// A current preflight assessment that asks for tracker authentication again.
void authRetry(State& state) {
  testing::SetRoadRefs(state.Workflow);
  state.Workflow.TrackerPreflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("preflight_1"), 1};
  api::TrackerPreflightAssessment preflight;
  preflight.ID = api::TrackerPreflightAssessmentID("preflight_1");
  preflight.Revision = 1;
  api::TrackerPreflightResult result;
  result.TrackerID = api::TrackerID("PTP");
  result.RequiredActions = {Action("preflight-action", api::RequiredActionProvideTrackerInput)};
  result.Failures = {Failure(api::FailureTrackerAuthRequired)};
  preflight.Results = {result};
  state.Preflights[preflight.ID] = preflight;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RepairRulesTest,
    ::testing::Values(
        RepairCase{"actions_that_lost_their_ground_are_removed",
                   [](State& s) {
                     s.Workflow.Status = api::WorkflowStatusBlocked;
                     s.Workflow.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("release_1"), 1};
                     s.Workflow.RequiredActions = {Action("a1", api::RequiredActionReprepare),
                                                   Action("a2", api::RequiredActionReviewDuplicates),
                                                   Action("a3", api::RequiredActionSelectPlaylist),
                                                   Action("a4", api::RequiredActionResolveTrackerPreparation)};
                   },
                   [](const State& s) {
                     ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
                     EXPECT_EQ(s.Workflow.RequiredActions[0].ID, api::RequiredActionID("a3"));
                     EXPECT_EQ(s.Workflow.RequiredActions[0].WorkflowRevision, 3u);
                     EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
                   }},
        RepairCase{"stale_review_always_goes_and_unknown_outcomes_stay_while_reconciling",
                   [](State& s) {
                     s.Workflow.Status = api::WorkflowStatusBlocked;
                     s.Workflow.RequiredActions = {Action("r", api::RequiredActionReconcileSubmission)};
                     s.Workflow.Failures = {Failure(api::FailureStaleReview),
                                            Failure(api::FailureUnknownSubmissionOutcome),
                                            Failure(api::FailureInternal)};
                     testing::SetRoadRefs(s.Workflow);
                   },
                   [](const State& s) {
                     ASSERT_EQ(s.Workflow.Failures.size(), 2u);
                     EXPECT_EQ(s.Workflow.Failures[0].Failure.Code, api::FailureUnknownSubmissionOutcome);
                     EXPECT_EQ(s.Workflow.Failures[1].Failure.Code, api::FailureInternal);
                   }},
        RepairCase{"without_a_reconciliation_unknown_outcomes_go",
                   [](State& s) {
                     s.Workflow.Status = api::WorkflowStatusActive;
                     s.Workflow.Failures = {Failure(api::FailureUnknownSubmissionOutcome)};
                   },
                   [](const State& s) { EXPECT_TRUE(s.Workflow.Failures.empty()); }},
        RepairCase{"completed_with_an_authentication_retry_loses_the_tracker_road",
                   [](State& s) {
                     authRetry(s);
                     s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
                     s.Workflow.Status = api::WorkflowStatusCompleted;
                     s.Workflow.RequiredActions = {Action("preflight-action", api::RequiredActionProvideTrackerInput)};
                     s.Workflow.Failures = {Failure(api::FailureNoEligibleTrackers)};
                   },
                   [](const State& s) {
                     const auto& h = s.Workflow;
                     EXPECT_TRUE(h.Release);
                     EXPECT_FALSE(h.TrackerProjections || h.TrackerPreflight || h.Dupes || h.Media || h.Descriptions ||
                                  h.UploadResult);
                     EXPECT_TRUE(h.RequiredActions.empty());
                     EXPECT_TRUE(h.Failures.empty());
                     EXPECT_EQ(h.Status, api::WorkflowStatusActive);
                   }},
        RepairCase{"failed_whose_duplicate_evidence_is_gone_is_reopened",
                   [](State& s) {
                     testing::SetRoadRefs(s.Workflow);
                     s.Workflow.Status = api::WorkflowStatusFailed;
                     s.Workflow.Failures = {Failure(api::FailureInternal)};
                   },
                   [](const State& s) {
                     EXPECT_EQ(s.Workflow.Revision, 3u);
                     EXPECT_FALSE(s.Workflow.Dupes);
                     EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
                     EXPECT_EQ(s.Workflow.Failures.size(), 1u);
                   }},
        RepairCase{"legacy_composite_session_with_removed_trackers_fails_for_good",
                   [](State& s) {
                     s.Workflow.Status = api::WorkflowStatusBlocked;
                     s.Workflow.RequiredActions = {Action("auth", api::RequiredActionAuthenticateTracker)};
                     CompositeUploadSession session;
                     session.Version = 1;
                     session.RemoveTrackers = {api::TrackerID("BHD")};
                     session.ActiveOperationID = api::WorkflowOperationID("operation_9");
                     s.Composite = session;
                   },
                   [](const State& s) {
                     EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusFailed);
                     EXPECT_TRUE(s.Workflow.RequiredActions.empty());
                     ASSERT_EQ(s.Workflow.Failures.size(), 1u);
                     EXPECT_EQ(s.Workflow.Failures[0].Failure.Message,
                               "Legacy tracker exclusions cannot be safely attributed. Start a fresh upload workflow.");
                     EXPECT_EQ(s.Workflow.Failures[0].Failure.Operation, api::OperationKindUploadExecute);
                     EXPECT_EQ(s.Composite->TerminalReason, "legacy_tracker_exclusions_require_fresh_workflow");
                     EXPECT_TRUE(s.Composite->ActiveOperationID.empty());
                   }},
        RepairCase{"a_current_session_is_never_failed_by_the_legacy_rule",
                   [](State& s) {
                     s.Workflow.Status = api::WorkflowStatusBlocked;
                     s.Workflow.RequiredActions = {Action("auth", api::RequiredActionAuthenticateTracker)};
                     CompositeUploadSession session;
                     session.Version = 2;
                     session.RemoveTrackers = {api::TrackerID("BHD")};
                     s.Composite = session;
                   },
                   [](const State& s) {
                     EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
                     EXPECT_TRUE(s.Composite->TerminalReason.empty());
                   }},
        RepairCase{"duplicates_whose_evidence_is_gone_are_cleared",
                   [](State& s) {
                     testing::SetRoadRefs(s.Workflow);
                     s.Workflow.Status = api::WorkflowStatusActive;
                   },
                   [](const State& s) {
                     EXPECT_TRUE(s.Workflow.Release);
                     EXPECT_FALSE(s.Workflow.TrackerProjections || s.Workflow.Dupes || s.Workflow.Media);
                   }}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

TEST_F(RestartTest, FailedWithRetainedDuplicateEvidenceStaysFailedWithItsRoad) {
  Leave([](State& s) {
    testing::SetRoadRefs(s.Workflow);
    s.Workflow.Status = api::WorkflowStatusFailed;
    s.Workflow.Failures = {Failure(api::FailureInternal)};
  });
  for (std::string id : {"dupe:dupes_1", "media:media_1", "description:descriptions_1"}) {
    ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, id_, id, MakePrivateRecord(1)));
  }
  ASSERT_FALSE(module_->Execute(ctx_, kOwner, Probe(id_, 2)));
  State stored = Stored(id_);
  EXPECT_EQ(stored.Workflow.Revision, 3u);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusFailed);
  EXPECT_TRUE(stored.Workflow.Dupes && stored.Workflow.Media && stored.Workflow.Descriptions);
}

}  // namespace restart_recovery_test
}  // namespace strev::releaseworkflow
