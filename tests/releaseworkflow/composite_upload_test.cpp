// The one-shot composite upload on a real database with scripted stages: a run to the dry
// run, a stop for feedback and its resumption, the pass limit, and a session whose run
// failed taking a new start.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "releaseworkflow/composite_media_inputs.h"
#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/operation_events.h"
#include "road_stages.h"

namespace strev::releaseworkflow::testing {
namespace composite_upload_test {

class CompositeUploadTest : public EngineTest {
 protected:
  void SetUp() override {
    preparer_->PrepareFunc = [](Context&, const api::PrepareInput& input) -> Result<api::PrepareResult> {
      api::PrepareResult r;
      r.Release.Source.SourcePath = input.SourcePath;
      r.Release.Generation = 1;
      r.Release.Compatibility.ContractVersion = std::string(api::kPreparedReleaseContractVersion);
      return r;
    };
  }
  void TearDown() override {
    if (module_) {
      EXPECT_TRUE(module_->coordinator().Shutdown(Context::Background().WithTimeout(std::chrono::seconds(10))));
    }
  }

  Module& Engine() {
    if (!module_) {
      OperationTimings timings;
      timings.LeaseRenewal = std::chrono::milliseconds(200);
      timings.LeaseLength = std::chrono::seconds(2);
      timings.StartupRecoveryBound = std::chrono::seconds(3);
      module_ = NewModule({WithStageOperations(road_.Operations()), WithOperationTimings(timings)});
    }
    return *module_;
  }

  static api::CreateReleaseWorkflowUploadRequest Request(std::string key, bool confirm = false) {
    api::CreateReleaseWorkflowUploadRequest r;
    r.Source.Path = "/media/Film.2024.mkv";
    r.Unattended = api::ReleaseWorkflowUploadUnattended{};
    r.Unattended->Confirm = confirm;
    r.Execution.Mode = api::ReleaseWorkflowUploadMode("debug");
    r.Trackers.Include = {api::TrackerID(" aaa"), api::TrackerID("BBB ")};
    r.IdempotencyKey = std::move(key);
    return r;
  }

  // Waits until the operation settles and its worker has gone.
  api::WorkflowOperationStatus Settled(const api::WorkflowID& workflow, const api::WorkflowOperationID& id) {
    const Context deadline = Context::Background().WithTimeout(std::chrono::seconds(180));
    for (;;) {
      auto status = Engine().Operation(ctx_, kOwner, workflow, id);
      if (status && isTerminalProgressStatus(status->Status)) {
        EXPECT_TRUE(Engine().waitForOperationCleanup(ctx_, id));
        return *status;
      }
      if (deadline.Done()) {
        ADD_FAILURE() << "operation did not settle";
        return status ? *status : api::WorkflowOperationStatus{};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  api::ReleaseWorkflowCurrent Started(const api::CreateReleaseWorkflowUploadRequest& request) {
    auto started = Engine().StartUpload(ctx_, kOwner, request);
    EXPECT_TRUE(started) << started.error().message();
    if (!started) return {};
    EXPECT_TRUE(started->Operation);
    return *started;
  }

  RoadStages road_;
  std::unique_ptr<Module> module_;
};

TEST_F(CompositeUploadTest, ARunEndsAtTheDryRunWithEveryStageDone) {
  auto view = Started(Request("up-1"));
  ASSERT_TRUE(view.Operation);
  EXPECT_EQ(view.Operation->Command, "composite_upload");
  EXPECT_EQ(view.Operation->Operation, api::OperationKindUploadDryRun);
  EXPECT_EQ(view.Operation->Items.size(), 11u);
  EXPECT_EQ(view.Operation->Total, 1100);

  auto status = Settled(view.Workflow.ID, view.Operation->ID);
  EXPECT_EQ(status.Status, api::StageStatusCompleted) << status.Message;
  ASSERT_TRUE(status.Result);
  EXPECT_EQ(status.Result->Kind, api::OperationResultDryRun);
  ASSERT_EQ(status.Items.size(), 11u);
  for (const auto& item : status.Items) {
    EXPECT_EQ(item.Completed, 100) << item.ID;
    EXPECT_EQ(item.Status, api::StageStatusCompleted) << item.ID;
  }
  EXPECT_EQ(status.Progress, 100);

  State stored = Stored(view.Workflow.ID);
  ASSERT_TRUE(stored.Composite);
  EXPECT_EQ(stored.Composite->TerminalReason, "goal_reached");
  EXPECT_TRUE(stored.Composite->ActiveOperationID.empty());
  EXPECT_EQ(stored.Composite->LastOperationID, view.Operation->ID);
  EXPECT_EQ(stored.Composite->Cursor, "dry_run_uploads");
  ASSERT_TRUE(stored.Workflow.DryRun);
  EXPECT_EQ(stored.Selections.at(stored.Workflow.Selection->ID).TrackerIDs,
            (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB")}));

  // The same request again replays: the settled run is returned, nothing runs twice.
  const int commands = road_.commands;
  auto again = Engine().StartUpload(ctx_, kOwner, Request("up-1"));
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(again->Operation);
  EXPECT_EQ(again->Operation->ID, view.Operation->ID);
  EXPECT_EQ(road_.commands, commands);
  EXPECT_EQ(StateRows(), 1);
}

TEST_F(CompositeUploadTest, ManualImagesFromTheInputAdapterAreStagedBeforeTheRunStarts) {
  api::CreateReleaseWorkflowUploadRequest request = Request("up-media");
  request.Media.Screenshots.ComparisonPaths = {"/shots/a.png"};

  // Without the adapter's contents the start stops before any run.
  auto refused = Engine().StartUpload(ctx_, kOwner, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "release workflow start upload: comparison paths were not resolved by the input adapter");
  EXPECT_EQ(road_.commands, 0);

  CompositeUploadMediaInputs inputs;
  inputs.Comparisons = {StagedMediaContent{"a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels", "image/png"}};
  Context with = WithCompositeUploadMediaInputs(ctx_, inputs);
  auto started = Engine().StartUpload(with, kOwner, request);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->Operation);
  auto status = Settled(started->Workflow.ID, started->Operation->ID);
  EXPECT_EQ(status.Status, api::StageStatusCompleted) << status.Message;
  const State stored = Stored(started->Workflow.ID);
  ASSERT_TRUE(stored.Composite);
  ASSERT_EQ(stored.Composite->ManualMedia.Attachments.size(), 1u);
  EXPECT_EQ(stored.Composite->ManualMedia.Attachments[0].Kind, api::MediaArtifactScreenshot);
  EXPECT_EQ(stored.Composite->ManualMedia.Attachments[0].Purpose, api::ScreenshotPurposeFinal);
  // Once the capture has made a media set, the run attaches the images to it, once.
  EXPECT_TRUE(stored.Composite->ManualMedia.Attached);
  ASSERT_TRUE(stored.Workflow.Media);
  const api::MediaArtifactSet& media = stored.Media.at(stored.Workflow.Media->ID);
  EXPECT_EQ(std::count_if(media.Artifacts.begin(), media.Artifacts.end(),
                          [](const api::MediaArtifact& a) { return a.ID.str().starts_with("attached_"); }),
            1);
}

TEST_F(CompositeUploadTest, APendingDuplicateReviewStopsForFeedbackWhichResumesOnce) {
  road_.dupe_decisions["AAA"] = "accepted";
  auto view = Started(Request("up-2", /*confirm=*/true));
  auto stopped = Settled(view.Workflow.ID, view.Operation->ID);
  EXPECT_EQ(stopped.Status, api::StageStatusBlocked) << stopped.Message;
  State stored = Stored(view.Workflow.ID);
  EXPECT_EQ(stored.Composite->TerminalReason, "feedback_required");
  EXPECT_TRUE(stored.Composite->ActiveOperationID.empty());

  auto current = Engine().Current(ctx_, kOwner, view.Workflow.ID);
  ASSERT_TRUE(current);
  const api::RequiredAction* review = nullptr;
  for (const auto& a : current->Continuation.RequiredActions) {
    if (a.Kind == api::RequiredActionReviewDuplicates) review = &a;
  }
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(review->TrackerID.str(), "AAA");

  api::ReleaseWorkflowUploadFeedback feedback;
  feedback.Action.ID = review->ID;
  feedback.Action.WorkflowRevision = current->Workflow.Revision;
  feedback.Response.Kind = api::FeedbackKindDuplicateReview;
  feedback.Response.DuplicateReview = api::ReleaseWorkflowUploadDuplicateReview{};
  feedback.Response.DuplicateReview->TrackerID = api::TrackerID("aaa");
  feedback.Response.DuplicateReview->Decision = api::DupeDecision("ignored");
  feedback.IdempotencyKey = "fb-1";

  auto resumed = Engine().SubmitUploadFeedback(ctx_, kOwner, view.Workflow.ID, feedback);
  ASSERT_TRUE(resumed) << resumed.error().message();
  ASSERT_TRUE(resumed->Operation);
  auto record = repo_->LoadOperation(ctx_, kOwner, view.Workflow.ID, resumed->Operation->ID);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->IdempotencyKey, "fb-1:composite:1");
  auto done = Settled(view.Workflow.ID, resumed->Operation->ID);
  EXPECT_EQ(done.Status, api::StageStatusCompleted) << done.Message;
  ASSERT_TRUE(done.Result);
  EXPECT_EQ(done.Result->Kind, api::OperationResultDryRun);

  // Sent again: nothing applied twice, the same resumed run answers.
  auto replay = Engine().SubmitUploadFeedback(ctx_, kOwner, view.Workflow.ID, feedback);
  ASSERT_TRUE(replay) << replay.error().message();
  ASSERT_TRUE(replay->Operation);
  EXPECT_EQ(replay->Operation->ID, resumed->Operation->ID);
  stored = Stored(view.Workflow.ID);
  EXPECT_EQ(stored.Composite->FeedbackSequence, 1u);
  EXPECT_EQ(stored.Composite->FeedbackReceipts.size(), 1u);
  EXPECT_EQ(stored.Composite->Intent.DuplicateDecisions.at(api::TrackerID("AAA")).str(), "ignored");

  // The same key with another answer is refused.
  feedback.Response.DuplicateReview->Decision = api::DupeDecision("accepted");
  auto conflict = Engine().SubmitUploadFeedback(ctx_, kOwner, view.Workflow.ID, feedback);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(conflict.error().Is(ErrIdempotencyConflict) || conflict.error().Is(ErrRevisionConflict))
      << conflict.error().message();
}

TEST_F(CompositeUploadTest, AuthenticationAnswersAreRefusedOutright) {
  api::ReleaseWorkflowUploadFeedback feedback;
  feedback.Response.Kind = api::FeedbackKindTwoFactor;
  auto refused = Engine().SubmitUploadFeedback(ctx_, kOwner, api::WorkflowID("workflow_x"), feedback);
  ASSERT_FALSE(refused);
  auto failure = api::AsOperationFailure(refused.error());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code, api::FailureTrackerAuthRequired);
  EXPECT_EQ(failure->Recovery, api::RecoveryAuthenticateTrackers);
}

TEST_F(CompositeUploadTest, ARunStillExecutingAtItsPassLimitEndsWithTheInternalFailure) {
  road_.dupes_never_fresh = true;
  auto view = Started(Request("up-3"));
  auto status = Settled(view.Workflow.ID, view.Operation->ID);
  EXPECT_EQ(status.Status, api::StageStatusFailed);
  ASSERT_EQ(status.Failures.size(), 1u);
  EXPECT_EQ(status.Failures[0].Failure.Code, api::FailureInternal);
  EXPECT_EQ(status.Failures[0].Failure.Message, "The upload exceeded its defensive transition limit.");
  State stored = Stored(view.Workflow.ID);
  EXPECT_EQ(stored.Composite->TerminalReason, "transition_limit");
  // The workflow itself carries no failure.
  EXPECT_TRUE(stored.Workflow.Failures.empty());
  EXPECT_NE(stored.Workflow.Status, api::WorkflowStatusFailed);
}

TEST_F(CompositeUploadTest, ASessionBoundToAFailedRunTakesANewStart) {
  road_.fail_media = true;
  auto view = Started(Request("up-4"));
  auto status = Settled(view.Workflow.ID, view.Operation->ID);
  EXPECT_EQ(status.Status, api::StageStatusFailed);
  State stored = Stored(view.Workflow.ID);
  // The failed run never reached its terminal checkpoint: the session still names it.
  ASSERT_EQ(stored.Composite->ActiveOperationID, view.Operation->ID);

  road_.fail_media = false;
  CompositeUploadCommand retry;
  retry.WorkflowID = view.Workflow.ID;
  retry.ExpectedRevision = stored.Workflow.Revision;
  retry.SessionFingerprint = stored.Composite->RequestFingerprint;
  retry.Goal = stored.Composite->Goal;
  retry.IdempotencyKey = "retry-1";
  auto again = Engine().Start(ctx_, kOwner, retry);
  ASSERT_TRUE(again) << again.error().message();
  auto done = Settled(view.Workflow.ID, again->ID);
  EXPECT_EQ(done.Status, api::StageStatusCompleted) << done.Message;
}

TEST_F(CompositeUploadTest, ADeclinedTrackerRuleRemovesTheTrackerOnce) {
  State state;
  state.Workflow.ID = api::WorkflowID("workflow_1");
  state.Workflow.Status = api::WorkflowStatusBlocked;
  state.Composite = CompositeUploadSession{};
  auto rule = [](const char* id) {
    api::RequiredAction a;
    a.ID = api::RequiredActionID(id);
    a.Kind = api::RequiredActionAuthorizeRules;
    a.Status = api::RequiredActionStatus("pending");
    a.TrackerID = api::TrackerID("aaa");
    return a;
  };
  state.Workflow.RequiredActions = {rule("rule_1"), rule("rule_2")};
  ApplyCompositeUploadFeedbackCommand command;
  command.WorkflowID = state.Workflow.ID;
  command.ExpectedRevision = 4;
  command.ActionID = api::RequiredActionID("rule_1");
  command.Response.Kind = api::FeedbackKindRuleAuthorization;
  command.Response.Confirmed = false;
  command.IdempotencyKey = "fb-a";
  StageCall call{Engine(), ctx_, kOwner, state, 5, clock_->Now()};
  ASSERT_TRUE(applyCompositeUploadFeedback(call, command));
  EXPECT_EQ(state.Composite->RemoveTrackers, (std::vector<api::TrackerID>{api::TrackerID("AAA")}));
  // One of two answered: still blocked.
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusBlocked);
  EXPECT_EQ(state.Composite->FeedbackSequence, 1u);
  EXPECT_EQ(state.Composite->FeedbackReceipts.at("fb-a").Revision, 5u);

  command.ActionID = api::RequiredActionID("rule_2");
  command.IdempotencyKey = "fb-b";
  ASSERT_TRUE(applyCompositeUploadFeedback(call, command));
  EXPECT_EQ(state.Composite->RemoveTrackers.size(), 1u);
  EXPECT_TRUE(state.Workflow.RequiredActions.empty());
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_EQ(state.Composite->FeedbackReceipts.at("fb-b").Sequence, 2u);

  // An action no longer pending is stale.
  auto stale = applyCompositeUploadFeedback(call, command);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(ErrRevisionConflict));
}

TEST_F(CompositeUploadTest, LiveTestRefusesAnUploadAndCountsIt) {
  auto policy = api::LiveTestPolicy::New("run-1", dir_.File("journal"), 0);
  ASSERT_TRUE(policy);
  module_ = NewModule({WithStageOperations(road_.Operations()), WithLiveTestPolicy(std::shared_ptr<api::LiveTestPolicy>(*policy))});
  auto request = Request("lt-1");
  request.Execution.Mode = api::ReleaseWorkflowUploadMode("upload");
  auto refused = module_->StartUpload(ctx_, kOwner, request);
  ASSERT_FALSE(refused);
  auto failure = api::AsOperationFailure(refused.error());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code, api::FailureLiveTestMutationDisabled);
  EXPECT_EQ((*policy)->Snapshot().tracker_requests, 1u);
  EXPECT_EQ(StateRows(), 0);
}

}  // namespace composite_upload_test
}  // namespace strev::releaseworkflow::testing
