// The media-and-upload road through the engine's commands on a real database file and the
// on-disk vault: capture, selection and order, image hosting through an unknown outcome and
// its reconciliation, descriptions generated once for two requests, the dry run and the
// upload; what a process restart between the dry run and the upload leaves; and a process
// killed after its tracker submission began.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_upload_road_fixture.h"
#include "releaseworkflow/errors.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace media_upload_road_test {

using namespace media_upload_road;

const std::vector<std::string> kBoth = {"AAA", "BBB"};

std::vector<std::string> TrackerNames(const std::vector<api::TrackerID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

TEST_F(MediaUploadRoadTest, FromApprovalThroughHostingAndDescriptionsToThePublishedUpload) {
  ASSERT_NO_FATAL_FAILURE(RoadToApproval());
  const api::TrackerApprovalSnapshotRef approval = *Stored(workflow_).Workflow.TrackerApproval;

  // Capture: four screenshots for the approved trackers.
  auto captured = Run(CaptureMediaCommand{});
  ASSERT_TRUE(captured) << captured.error().message();
  EXPECT_EQ(ports_.media->captures, 1);
  api::MediaArtifactSet media = CurrentMedia();
  EXPECT_EQ(media.TrackerApproval, approval);
  EXPECT_EQ(SelectedInOrder(media, api::MediaArtifactScreenshot),
            (std::vector<std::string>{"shot_1", "shot_2", "shot_3", "shot_4"}));
  EXPECT_FALSE(media.ImageRequirementsPrepared);

  // The user drops shot_4 and puts shot_3 first.
  SetMediaSelectionCommand deselect = OnMedia<SetMediaSelectionCommand>({"shot_4"});
  deselect.Selected = false;
  auto deselected = Run(deselect);
  ASSERT_TRUE(deselected) << deselected.error().message();
  auto reordered = Run(OnMedia<ReorderMediaArtifactsCommand>({"shot_3", "shot_1", "shot_2"}));
  ASSERT_TRUE(reordered) << reordered.error().message();
  media = CurrentMedia();
  EXPECT_EQ(SelectedInOrder(media, api::MediaArtifactScreenshot),
            (std::vector<std::string>{"shot_3", "shot_1", "shot_2"}));
  EXPECT_EQ(Stored(workflow_).Workflow.Status, api::WorkflowStatusActive);

  // The image host does not answer: the set is published blocked with a reconcile action.
  ports_.media->unknown_runs = {1};
  auto unknown = Run(OnMedia<UploadMediaImagesCommand>({}));
  ASSERT_TRUE(unknown) << unknown.error().message();
  const api::MediaArtifactSet blocked = CurrentMedia();
  EXPECT_NE(blocked.ID, media.ID);
  EXPECT_EQ(blocked.Status, api::StageStatusBlocked);
  EXPECT_FALSE(blocked.ImageRequirementsPrepared);
  ASSERT_EQ(blocked.Failures.size(), 1u);
  EXPECT_EQ(blocked.Failures[0].Failure.Code, api::FailureUnknownSubmissionOutcome);
  EXPECT_EQ(blocked.Failures[0].Resource, "required:AAA,BBB");
  ASSERT_EQ(blocked.RequiredActions.size(), 1u);
  const api::RequiredAction action = blocked.RequiredActions[0];
  EXPECT_EQ(action.Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(action.EffectKind, api::EffectKindImageHosting);
  EXPECT_EQ(action.EffectScopeID, "required:AAA,BBB");
  EXPECT_EQ(Stored(workflow_).Workflow.Status, api::WorkflowStatusBlocked);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].ID, action.ID);

  // Nothing downstream runs while the hosting outcome is open.
  {
    const std::string before = RowBytes();
    auto refused = Run(GenerateDescriptionsCommand{});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().Is(ErrInvalidTransition)) << refused.error().message();
    EXPECT_EQ(RowBytes(), before);
  }

  // The user confirms the upload did not complete; the next run hosts the chosen images.
  auto answered = AnswerNotCompleted(action.ID);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_TRUE(Pending().empty());
  EXPECT_EQ(Stored(workflow_).Workflow.Status, api::WorkflowStatusActive);
  const api::MediaArtifactSet reconciled = CurrentMedia();
  EXPECT_TRUE(reconciled.RequiredActions.empty());
  EXPECT_TRUE(reconciled.Failures.empty());

  auto hosted = Run(OnMedia<UploadMediaImagesCommand>({}));
  ASSERT_TRUE(hosted) << hosted.error().message();
  ASSERT_EQ(ports_.media->hosted_ids.size(), 2u);
  EXPECT_EQ(RoadIDs(ports_.media->hosted_ids[0]), RoadIDs(ports_.media->hosted_ids[1]));
  const api::MediaArtifactSet ready = CurrentMedia();
  EXPECT_EQ(ready.Status, api::StageStatusCompleted);
  EXPECT_TRUE(ready.ImageRequirementsPrepared);
  ASSERT_EQ(ready.HostAttempts.size(), 1u);
  std::vector<std::string> hosted_sources = RoadIDs(ready.HostAttempts[0].ArtifactIDs);
  std::sort(hosted_sources.begin(), hosted_sources.end());
  EXPECT_EQ(hosted_sources, (std::vector<std::string>{"shot_1", "shot_2", "shot_3"}));
  EXPECT_EQ(ready.TrackerApproval, approval);

  // Descriptions: the second request finds the first set current and keeps it (the engine
  // still records the command itself).
  auto described = Run(GenerateDescriptionsCommand{});
  ASSERT_TRUE(described) << described.error().message();
  const api::DescriptionSetRef first = *Stored(workflow_).Workflow.Descriptions;
  auto again = Run(GenerateDescriptionsCommand{});
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(again->Descriptions);
  EXPECT_EQ(again->Descriptions->ID, first.ID);
  EXPECT_EQ(again->Descriptions->Revision, first.Revision);
  EXPECT_EQ(*Stored(workflow_).Workflow.Descriptions, first);
  EXPECT_EQ(ports_.descriptions->builds, 1);
  {
    const State s = Stored(workflow_);
    const api::DescriptionSet& set = s.Descriptions.at(first.ID);
    EXPECT_EQ(set.Media, s.Workflow.Media);
    EXPECT_EQ(set.TrackerApproval, approval);
    EXPECT_EQ(set.Status, api::StageStatusCompleted);
  }

  // The dry run keeps an exact plan; the upload executes it and publishes the result.
  auto dry = Run(DryRunUploadsCommand{});
  ASSERT_TRUE(dry) << dry.error().message();
  ASSERT_TRUE(dry->DryRun);
  EXPECT_EQ(dry->DryRun->Status, api::StageStatusCompleted);
  EXPECT_EQ(TrackerNames(dry->DryRun->TrackerIDs), kBoth);
  ASSERT_EQ(ports_.uploads->builds, 1);
  const api::UploadDryRunResultRef dry_ref = *Stored(workflow_).Workflow.DryRun;
  EXPECT_TRUE(vault_->Get(kOwner, workflow_, "upload-plan:" + dry_ref.ID.str(), clock_->Now()));

  auto executed = Run(ExecuteUploadsCommand{});
  ASSERT_TRUE(executed) << executed.error().message();
  ASSERT_TRUE(executed->UploadResult);
  const api::UploadResult& result = *executed->UploadResult;
  EXPECT_EQ(result.Status, api::StageStatusCompleted);
  ASSERT_EQ(result.Results.size(), 2u);
  EXPECT_EQ(result.Results[0].TrackerID.str(), "AAA");
  EXPECT_EQ(result.Results[1].TrackerID.str(), "BBB");
  EXPECT_EQ(result.TrackerApproval, approval);
  ASSERT_EQ(ports_.uploads->executions.size(), 1u);
  ASSERT_EQ(ports_.uploads->executions[0]->executions.size(), 1u);
  EXPECT_EQ(TrackerNames(ports_.uploads->executions[0]->executions[0]), kBoth);
  EXPECT_EQ(ports_.uploads->builds, 1) << "the upload was not executed from the reviewed plan";
  const State s = Stored(workflow_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusCompleted);
  ASSERT_TRUE(s.Workflow.UploadResult);
  EXPECT_EQ(s.Workflow.UploadResult->ID, result.ID);
  EXPECT_EQ(s.UploadResults.at(result.ID).Media, s.Workflow.Media);
  EXPECT_EQ(s.UploadResults.at(result.ID).Descriptions, s.Workflow.Descriptions);
  // The exact plan was single use.
  EXPECT_FALSE(vault_->Get(kOwner, workflow_, "upload-plan:" + dry_ref.ID.str(), clock_->Now()));
}

// A new process between the dry run and the upload: the workflow's stages and their retained
// values come back from the database and the vault, but the reviewed plan lived only in the
// earlier process. The restart repair drops the dry run that points at it, so the upload
// asked at the reviewed revision is refused without reaching a tracker; a new dry run and the
// upload then publish, and the registered-artifact authority kept for a failed injection
// reads back in the process after that.
TEST_F(MediaUploadRoadTest, ARestartBetweenTheDryRunAndTheUploadAsksForANewReview) {
  ASSERT_NO_FATAL_FAILURE(RoadToDescriptions());
  auto dry = Run(DryRunUploadsCommand{});
  ASSERT_TRUE(dry) << dry.error().message();
  const State before = Stored(workflow_);
  const api::UploadDryRunResultRef reviewed = *before.Workflow.DryRun;

  ASSERT_NO_FATAL_FAILURE(OpenProcess());
  EXPECT_FALSE(vault_->Get(kOwner, workflow_, "upload-plan:" + reviewed.ID.str(), clock_->Now()))
      << "the in-memory plan outlived its process";

  ExecuteUploadsCommand execute;
  execute.WorkflowID = workflow_;
  execute.ExpectedRevision = before.Workflow.Revision;
  execute.IdempotencyKey = "execute-reviewed";
  auto refused = module_->Execute(ctx_, kOwner, execute);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrRevisionConflict)) << refused.error().message();
  ASSERT_EQ(ports_.uploads->executions.size(), 1u);
  EXPECT_TRUE(ports_.uploads->executions[0]->executions.empty()) << "a tracker was reached";

  // The repair dropped only the dry run: the stages before it and their retained values hold.
  const State repaired = Stored(workflow_);
  EXPECT_EQ(repaired.Workflow.Revision, before.Workflow.Revision + 1);
  EXPECT_FALSE(repaired.Workflow.DryRun);
  EXPECT_FALSE(repaired.Workflow.UploadResult);
  EXPECT_EQ(repaired.Workflow.TrackerApproval, before.Workflow.TrackerApproval);
  EXPECT_EQ(repaired.Workflow.Dupes, before.Workflow.Dupes);
  EXPECT_EQ(repaired.Workflow.Media, before.Workflow.Media);
  EXPECT_EQ(repaired.Workflow.Descriptions, before.Workflow.Descriptions);
  EXPECT_EQ(repaired.Workflow.Status, api::WorkflowStatusActive);
  for (const std::string resource : {"dupe:" + repaired.Workflow.Dupes->ID.str(),
                                     "media:" + repaired.Workflow.Media->ID.str(),
                                     "description:" + repaired.Workflow.Descriptions->ID.str()}) {
    EXPECT_TRUE(vault_->Get(kOwner, workflow_, resource, clock_->Now())) << resource;
  }

  // Reviewed again, the upload goes out; BBB's injection fails, so the authority is kept.
  ports_.uploads->authority.ClientSubject.SourcePath = tracker_stage_fixture::kSource;
  ports_.uploads->authority.Torrents["AAA"] = upload_stage_testing::Torrent("AAA");
  ports_.uploads->authority.Torrents["BBB"] = upload_stage_testing::Torrent("BBB");
  auto again = Run(DryRunUploadsCommand{});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_NE(Stored(workflow_).Workflow.DryRun->ID, reviewed.ID);
  ASSERT_EQ(ports_.uploads->executions.size(), 2u);
  ports_.uploads->executions[1]->on_execute = [](const std::vector<api::TrackerID>& ids) {
    UploadExecutionOutcome outcome;
    for (const auto& id : ids) outcome.Results.push_back(upload_stage_testing::FakeExecution::Completed(id));
    api::UploadTrackerResult& bbb = outcome.Results[1];
    bbb.Status = api::StageStatusPartial;
    bbb.ClientInjectionStatus = api::StageStatusFailed;
    bbb.ClientInjected = false;
    bbb.ClientFailureCode = api::FailureClientInjectionFailed;
    bbb.ClientInjectionMessage = "The client refused the torrent.";
    api::WorkflowFailure failure;
    failure.Failure.Code = api::FailureClientInjectionFailed;
    failure.Failure.Operation = api::OperationKindClientInjection;
    failure.Failure.Message = bbb.ClientInjectionMessage;
    failure.Failure.Recovery = api::RecoveryRetry;
    failure.TrackerID = bbb.TrackerID;
    bbb.Failures.push_back(failure);
    return outcome;
  };
  auto executed = Run(ExecuteUploadsCommand{});
  ASSERT_TRUE(executed) << executed.error().message();
  ASSERT_TRUE(executed->UploadResult);
  EXPECT_EQ(executed->UploadResult->Status, api::StageStatusPartial);
  const api::UploadResultID result_id = executed->UploadResult->ID;

  ASSERT_NO_FATAL_FAILURE(OpenProcess());
  auto current = module_->Current(ctx_, kOwner, workflow_);
  ASSERT_TRUE(current) << current.error().message();
  ASSERT_TRUE(current->UploadResult);
  EXPECT_EQ(current->UploadResult->ID, result_id);
  auto authority = registeredArtifactAuthority(*vault_, kOwner, workflow_, result_id, clock_->Now());
  ASSERT_TRUE(authority) << "the registered-artifact authority did not survive the restart";
  EXPECT_EQ(authority->ClientSubject.SourcePath, tracker_stage_fixture::kSource);
  ASSERT_EQ(authority->Torrents.size(), 2u);
  EXPECT_EQ(authority->Torrents.at("BBB").Path, "/torrents/BBB.torrent");
}

}  // namespace media_upload_road_test
}  // namespace strev::releaseworkflow
