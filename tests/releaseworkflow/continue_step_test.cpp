// Continue on a real database with scripted stages: one transition per call up to the goal,
// replays of a resent request, and the refusals before anything is planned.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/continuation_goals.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/operation_events.h"
#include "road_stages.h"

namespace strev::releaseworkflow::testing {
namespace continue_step_test {

class ContinueTest : public EngineTest {
 protected:
  void SetUp() override {
    preparer_->CorrectionsCurrentFunc = [](Context&, std::string_view, uint64_t) -> Result<bool> { return true; };
    preparer_->PrepareFunc = [this](Context&, const api::PrepareInput& input) -> Result<api::PrepareResult> {
      ++hydrations_;
      api::PrepareResult r;
      r.Release.Source.SourcePath = input.SourcePath;
      r.Release.Generation = 1;
      r.Release.Compatibility.ContractVersion = std::string(api::kPreparedReleaseContractVersion);
      return r;
    };
    OperationTimings timings;
    timings.LeaseRenewal = std::chrono::milliseconds(200);
    timings.LeaseLength = std::chrono::seconds(2);
    timings.StartupRecoveryBound = std::chrono::seconds(3);
    module_ = NewModule({WithStageOperations(road_.Operations()), WithOperationTimings(timings)});
    ASSERT_TRUE(module_);
  }
  void TearDown() override {
    if (module_) {
      EXPECT_TRUE(module_->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10))));
    }
  }

  static api::ContinueReleaseWorkflowRequest Begin(std::string key = "c1") {
    api::ContinueReleaseWorkflowRequest r;
    r.IdempotencyKey = std::move(key);
    r.Goal = api::WorkflowGoalDryRun;
    r.Intent.Preparation = api::PrepareInput{};
    r.Intent.Preparation->SourcePath = "/media/Film.2024.mkv";
    r.Intent.Preparation->Intent = api::PreparationIntent("upload");
    r.Intent.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
    r.Intent.Media = api::MediaCaptureInstructions{};
    r.Intent.Media->Purpose = api::ScreenshotPurpose("final");
    r.Intent.Descriptions = api::DescriptionInstructions{};
    r.Intent.NoSeed = true;
    return r;
  }

  api::ReleaseWorkflowCurrent AfterSettling(const api::ReleaseWorkflowCurrent& view) {
    return SettledView(*module_, view);
  }

  RoadStages road_;
  std::atomic<int> hydrations_{0};
  std::unique_ptr<Module> module_;
};

TEST_F(ContinueTest, RepeatedCallsReachTheDryRunOneTransitionAtATime) {
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  // The begin request sent again replays the creation.
  auto again = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Workflow.ID, begun->Workflow.ID);
  EXPECT_EQ(StateRows(), 1);

  api::ReleaseWorkflowCurrent view = *begun;
  for (int call = 0; call < 20; ++call) {
    auto request = Begin();
    request.Authority = api::WorkflowAuthority{view.Workflow.ID, view.Workflow.Revision};
    const int before = road_.commands;
    auto continued = module_->Continue(ctx_, kOwner, request);
    ASSERT_TRUE(continued) << continued.error().message();
    auto settled = AfterSettling(*continued);
    EXPECT_LE(road_.commands - before, 1) << "call " << call;
    EXPECT_LE(settled.Workflow.Revision, view.Workflow.Revision + 1) << "call " << call;
    if (road_.commands == before) {
      EXPECT_TRUE(continuationGoalReached(request, settled));
      // Sent again at the same revision: nothing new happens.
      auto resent = module_->Continue(ctx_, kOwner, request);
      ASSERT_TRUE(resent) << resent.error().message();
      EXPECT_EQ(resent->Workflow.Revision, settled.Workflow.Revision);
      EXPECT_EQ(road_.commands, before);
      ASSERT_TRUE(settled.DryRun);
      EXPECT_TRUE(settled.DryRun->NoSeed);
      EXPECT_EQ(call, 8);  // prepare, readiness, projection, preflight, duplicates, media, descriptions, dry run
      // Every command after the preparation first had the retained release established again.
      EXPECT_GE(hydrations_, 7);
      return;
    }
    view = settled;
  }
  ADD_FAILURE() << "the goal was not reached";
}

TEST_F(ContinueTest, RefusalsBeforeAnythingIsPlanned) {
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun);

  // Another request under a used key.
  auto other = Begin();
  other.Intent.Preparation->SourcePath = "/media/Other.mkv";
  auto conflict = module_->Continue(ctx_, kOwner, other);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrIdempotencyConflict)) << conflict.error().message();

  // A stale authority.
  auto stale = Begin("c2");
  stale.Authority = api::WorkflowAuthority{begun->Workflow.ID, begun->Workflow.Revision + 1};
  auto refused = module_->Continue(ctx_, kOwner, stale);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().SameAs(ErrRevisionConflict)) << refused.error().message();

  // A begin request may not carry a confirmed-name fingerprint.
  auto named = Begin("c3");
  named.Intent.ProjectionInstructions[api::TrackerID("AAA")].ConfirmedNameFingerprint =
      api::WorkflowFingerprint(std::string(64, 'b'));
  auto server_owned = module_->Continue(ctx_, kOwner, named);
  ASSERT_FALSE(server_owned);
  EXPECT_TRUE(server_owned.error().Is(ErrInvalidTransition)) << server_owned.error().message();
  EXPECT_EQ(StateRows(), 1);

  // The projection goal needs a release of the request's preparation.
  auto projected = Begin("c5");
  projected.Goal = api::WorkflowGoalTrackersProjected;
  projected.Authority = api::WorkflowAuthority{begun->Workflow.ID, begun->Workflow.Revision};
  auto unprepared = module_->Continue(ctx_, kOwner, projected);
  ASSERT_FALSE(unprepared);
  auto failure = api::AsOperationFailure(unprepared.error());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code, api::FailureMissingPrerequisite);
  EXPECT_EQ(failure->Operation, api::OperationKindDuplicateCheck);

  // The final upload approval is no longer accepted, after the intent was recorded.
  auto approval = Begin("c4");
  approval.Authority = api::WorkflowAuthority{begun->Workflow.ID, begun->Workflow.Revision};
  approval.Approval = api::UploadApproval{};
  approval.Approval->ActionID = api::RequiredActionID("action_1");
  approval.Approval->DryRun = {api::UploadDryRunResultID("dryrun_1"), 1};
  approval.Approval->InputFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
  auto no_approval = module_->Continue(ctx_, kOwner, approval);
  ASSERT_FALSE(no_approval);
  EXPECT_TRUE(no_approval.error().Is(ErrInvalidTransition)) << no_approval.error().message();
  EXPECT_EQ(no_approval.error().message(),
            "release workflow invalid transition: final upload approval is no longer accepted");
}

TEST_F(ContinueTest, AnAppliedCorrectionPatchIsNotAppliedAgain) {
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  auto request = Begin("patch-1");
  request.Goal = api::WorkflowGoalPrepared;
  request.Intent.CorrectionPatch = api::ReleaseCorrectionPatch{};
  request.Intent.CorrectionPatch->Values.Identity.TMDBID = 603;
  request.Intent.CorrectionPatch->ExpectedRevision = 1;
  request.Authority = api::WorkflowAuthority{begun->Workflow.ID, begun->Workflow.Revision};
  auto patched = module_->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(patched) << patched.error().message();
  EXPECT_EQ(road_.replacements, 1);
  EXPECT_EQ(patched->Workflow.Revision, begun->Workflow.Revision + 1);

  // The same request at the new revision: the patch is recognised as applied and the call
  // goes on to plan (the preparation) instead of patching again.
  request.Authority->ExpectedRevision = patched->Workflow.Revision;
  auto again = module_->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(road_.replacements, 1);
  AfterSettling(*again);
  EXPECT_EQ(road_.commands, 1);

  // Another patch under the same key is refused.
  auto current = module_->Current(ctx_, kOwner, begun->Workflow.ID);
  ASSERT_TRUE(current);
  request.Authority->ExpectedRevision = current->Workflow.Revision;
  request.Intent.CorrectionPatch->Values.Identity.TMDBID = 604;
  auto conflict = module_->Continue(ctx_, kOwner, request);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrIdempotencyConflict)) << conflict.error().message();
}

TEST_F(ContinueTest, ANameConfirmationIsAnsweredWhileAnotherActionBlocks) {
  road_.name_confirmation_tracker = "AAA";
  road_.metadata_choice_pending = true;
  auto begun = module_->Continue(ctx_, kOwner, Begin());
  ASSERT_TRUE(begun) << begun.error().message();
  // Go on until the step stops at the pending metadata choice, which blocks every lane.
  api::ReleaseWorkflowCurrent view = *begun;
  for (int call = 0; call < 10; ++call) {
    auto request = Begin();
    request.Authority = api::WorkflowAuthority{view.Workflow.ID, view.Workflow.Revision};
    const int before = road_.commands;
    auto continued = module_->Continue(ctx_, kOwner, request);
    ASSERT_TRUE(continued) << continued.error().message();
    view = AfterSettling(*continued);
    if (road_.commands == before) break;
  }
  ASSERT_TRUE(view.Projections);
  ASSERT_TRUE(road_.answered.empty());

  // Answering the confirmation goes through at once, ahead of the blocking choice; an answer
  // to an action that is neither a confirmation nor pending changes nothing.
  auto request = Begin("c2");
  request.Authority = api::WorkflowAuthority{view.Workflow.ID, view.Workflow.Revision};
  request.Answers = {api::RequiredActionAnswer{api::RequiredActionID("unknown"), view.Workflow.Revision, {}, {}, true},
                     api::RequiredActionAnswer{api::RequiredActionID("confirm-name"), view.Workflow.Revision, {},
                                               std::string("Film.2024.1080p-GRP"), true}};
  auto answered = module_->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(road_.answered, (std::vector<std::string>{"confirm-name"}));
  EXPECT_EQ(answered->Workflow.Revision, view.Workflow.Revision + 1);
}

}  // namespace continue_step_test
}  // namespace strev::releaseworkflow::testing
