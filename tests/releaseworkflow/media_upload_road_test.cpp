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
#include "services/db/repository.h"
#include "services/db/test_support.h"
#include "services/db/workflow_store.h"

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

// After the restart has dropped the dry run, an upload asked at the repaired revision is one
// without a dry run: the stage builds a fresh plan and executes it, as it does for any upload
// asked without a review when no tracker waits for a decision.
TEST_F(MediaUploadRoadTest, AfterTheRestartAnUploadWithoutAReviewBuildsAFreshPlan) {
  ASSERT_NO_FATAL_FAILURE(RoadToDescriptions());
  ASSERT_TRUE(Run(DryRunUploadsCommand{}));
  ASSERT_NO_FATAL_FAILURE(OpenProcess());
  auto current = module_->Current(ctx_, kOwner, workflow_);
  ASSERT_TRUE(current) << current.error().message();
  EXPECT_FALSE(Stored(workflow_).Workflow.DryRun);

  auto executed = Run(ExecuteUploadsCommand{});
  ASSERT_TRUE(executed) << executed.error().message();
  ASSERT_TRUE(executed->UploadResult);
  EXPECT_EQ(executed->UploadResult->Status, api::StageStatusCompleted);
  ASSERT_EQ(ports_.uploads->builds, 2);
  EXPECT_TRUE(ports_.uploads->executions[0]->executions.empty());
  ASSERT_EQ(ports_.uploads->executions[1]->executions.size(), 1u);
  EXPECT_EQ(TrackerNames(ports_.uploads->executions[1]->executions[0]), kBoth);
}

constexpr char kEnvKillDB[] = "STREV_ROAD_KILL_DB";
constexpr char kEnvKillVault[] = "STREV_ROAD_KILL_VAULT";

OperationTimings RoadShortLeases() {
  OperationTimings t;
  t.LeaseRenewal = std::chrono::milliseconds(300);
  t.LeaseLength = std::chrono::seconds(2);
  t.StartupRecoveryBound = std::chrono::seconds(15);
  return t;
}

// Begins AAA's submission through the context's effect reporter, says so and hangs there: the
// process is killed inside the submission.
class HangingSubmission final : public RetainedUploadExecution {
 public:
  UploadExecutionOutcome Execute(Context& ctx, const std::vector<api::TrackerID>&) override {
    api::WorkflowExternalEffect effect;
    effect.Kind = api::EffectKindTrackerSubmission;
    effect.ScopeID = "AAA";
    effect.SemanticFingerprint = upload_stage_testing::Print('5');
    auto receipt = api::BeginWorkflowExternalEffect(ctx, effect);
    if (receipt && !receipt->EffectID.empty()) {
      std::printf("\nCHILD-SUBMITTING\n");
    } else {
      std::printf("\nCHILD-NO-EFFECT %s\n", receipt ? "no reporter" : receipt.error().message().c_str());
    }
    std::fflush(stdout);
    (void)Context::Background().Sleep(std::chrono::minutes(10));
    return {};
  }
  Result<api::UploadPlanTracker> ResolveAction(Context&, const api::TrackerID&, const api::RequiredActionKind&,
                                               bool) override {
    return Error::New("not part of this road");
  }
  releaseworkflow::RegisteredArtifactAuthority RegisteredArtifactAuthority() override { return {}; }
  Result<void> Release() override { return Ok(); }
};

// The child: the road up to its dry run over the parent's database file and vault, then the
// upload as a durable operation whose submission hangs.
class MediaUploadRoadKillChild : public MediaUploadRoadTest {
 protected:
  void SetUp() override {
    const std::string path = db::testing::ChildEnv(kEnvKillDB);
    if (path.empty()) GTEST_SKIP();
    auto opened = db::OpenContext(Context::Background(), path);
    ASSERT_TRUE(opened) << opened.error().message();
    sqlite_ = std::move(*opened);
    auto repo = PersistentRepository::New(std::make_shared<db::WorkflowStore>(sqlite_.get()));
    ASSERT_TRUE(repo) << repo.error().message();
    repo_ = *repo;
    vault_dir_ = db::testing::ChildEnv(kEnvKillVault);
    timings_ = RoadShortLeases();
    // The database judges the active input's lease by the wall clock: both processes run near it.
    clock_->Set(Time::Now());
    MediaUploadRoadTest::SetUp();
  }

  std::unique_ptr<db::SQLiteRepository> sqlite_;
};

TEST_F(MediaUploadRoadKillChild, DISABLED_SubmitAndHang) {
  ports_.uploads->tweak = [](BuiltUploadPlan& built) { built.Execution = std::make_shared<HangingSubmission>(); };
  ASSERT_NO_FATAL_FAILURE(RoadToDescriptions());
  auto dry = Run(DryRunUploadsCommand{});
  ASSERT_TRUE(dry) << dry.error().message();
  ExecuteUploadsCommand execute;
  execute.WorkflowID = workflow_;
  execute.ExpectedRevision = Revision();
  execute.IdempotencyKey = "execute-child";
  auto started = module_->Start(ctx_, kOwner, execute);
  ASSERT_TRUE(started) << started.error().message();
  (void)Context::Background().Sleep(std::chrono::minutes(10));
}

class LedgerSubmission;

// The parent opens nothing until the child has been killed.
class MediaUploadRoadKillTest : public MediaUploadRoadTest {
 protected:
  void SetUp() override {}

  // Runs `command` as a durable operation (its worker carries the effect reporter) and waits
  // until it has settled.
  api::WorkflowOperationStatus RunDurably(ExecuteUploadsCommand command) {
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.IdempotencyKey = "durable-" + std::to_string(++keys_);
    auto started = module_->Start(ctx_, kOwner, command);
    EXPECT_TRUE(started) << started.error().message();
    if (!started) return {};
    api::ReleaseWorkflowCurrent view;
    view.Workflow.ID = workflow_;
    view.Operation = *started;
    SettledView(*module_, view);
    auto settled = module_->Operation(ctx_, kOwner, workflow_, started->ID);
    EXPECT_TRUE(settled) << settled.error().message();
    return settled ? *settled : api::WorkflowOperationStatus{};
  }

  // Runs the child until AAA's submission began and kills it, then opens the next process (its
  // own ids, a clock past the child's lease) whose upload executions land in `executions`, and
  // recovers the child's operation there.
  void KillInsideSubmissionAndReopen(std::vector<std::shared_ptr<LedgerSubmission>>& executions);

  std::vector<std::string> Effects() {
    return db::testing::QueryTexts(db_.raw(),
                                   "SELECT kind || '|' || scope_id || '|' || status FROM release_workflow_effects "
                                   "WHERE workflow_id = 'workflow_road' ORDER BY 1");
  }
};

// Submits each tracker inside its own "tracker_submission" effect; a tracker whose effect the
// reporter refuses (an earlier attempt's outcome is unknown) is not submitted and gets no
// result, one whose same submission already succeeded is answered without submitting.
class LedgerSubmission final : public RetainedUploadExecution {
 public:
  UploadExecutionOutcome Execute(Context& ctx, const std::vector<api::TrackerID>& trackers) override {
    executed.push_back(trackers);
    UploadExecutionOutcome outcome;
    for (const auto& tracker : trackers) {
      api::WorkflowExternalEffect effect;
      effect.Kind = api::EffectKindTrackerSubmission;
      effect.ScopeID = tracker.str();
      effect.SemanticFingerprint = upload_stage_testing::Print('5');
      auto receipt = api::BeginWorkflowExternalEffect(ctx, effect);
      if (!receipt) {
        refused.push_back(tracker.str());
        continue;
      }
      if (receipt->AlreadySucceeded) {
        repeated.push_back(tracker.str());
      } else {
        submitted.push_back(tracker.str());
        EXPECT_TRUE(api::CompleteWorkflowExternalEffect(ctx, *receipt, true));
      }
      api::UploadTrackerResult r = upload_stage_testing::FakeExecution::Completed(tracker);
      r.SubmissionReceiptID = receipt->EffectID;
      r.SubmissionOperationID = receipt->OperationID;
      outcome.Results.push_back(r);
    }
    return outcome;
  }
  Result<api::UploadPlanTracker> ResolveAction(Context&, const api::TrackerID&, const api::RequiredActionKind&,
                                               bool) override {
    return Error::New("not part of this road");
  }
  releaseworkflow::RegisteredArtifactAuthority RegisteredArtifactAuthority() override { return {}; }
  Result<void> Release() override { return Ok(); }

  std::vector<std::vector<api::TrackerID>> executed;
  std::vector<std::string> submitted;
  std::vector<std::string> refused;
  // Trackers whose same submission had already succeeded: not submitted again.
  std::vector<std::string> repeated;
};

void MediaUploadRoadKillTest::KillInsideSubmissionAndReopen(std::vector<std::shared_ptr<LedgerSubmission>>& executions) {
  {
    db::testing::ChildProcess child("MediaUploadRoadKillChild.DISABLED_SubmitAndHang",
                                    {{kEnvKillDB, dir_.File("db.sqlite")}, {kEnvKillVault, vault_dir_}});
    ASSERT_TRUE(child.WaitForLine("CHILD-SUBMITTING", std::chrono::seconds(60)));
    child.Kill();
    EXPECT_EQ(child.Wait(), -1);
  }
  workflow_ = api::WorkflowID("workflow_road");
  ASSERT_FALSE(Stored(workflow_).Workflow.UploadResult);
  EXPECT_EQ(Effects(), std::vector<std::string>{"tracker_submission|AAA|started"});

  // The next process: its own ids and a clock past the child's lease.
  road_ids_ = std::make_shared<RoadIDGenerator>(0x100000);
  timings_ = RoadShortLeases();
  clock_->Set(Time::Now());
  clock_->Advance(std::chrono::minutes(5));
  ports_.uploads->tweak = [&](BuiltUploadPlan& built) {
    executions.push_back(std::make_shared<LedgerSubmission>());
    built.Execution = executions.back();
  };
  ASSERT_NO_FATAL_FAILURE(OpenProcess());
  auto recovered = module_->recoverOperationsOnce(ctx_, true, Duration::zero());
  ASSERT_TRUE(recovered) << recovered.error().message();
}

// A process killed after AAA's submission began: the next process finds the submission's
// effect "unknown". The workflow itself holds no trace of it (the restart repair only drops
// the dry run whose plan died with the process); the effect ledger is what keeps AAA from
// being submitted again: the next upload meets the open effect, publishes AAA as an unknown
// outcome with a reconcile action, and nothing is executed while that action is pending.
// Answering "not_completed" settles the effect and lets AAA be submitted afresh.
TEST_F(MediaUploadRoadKillTest, AProcessKilledInsideItsSubmissionLeavesTheOutcomeToTheUser) {
  std::vector<std::shared_ptr<LedgerSubmission>> executions;
  ASSERT_NO_FATAL_FAILURE(KillInsideSubmissionAndReopen(executions));
  auto view = module_->Current(ctx_, kOwner, workflow_);
  ASSERT_TRUE(view) << view.error().message();
  ASSERT_TRUE(view->Operation);
  {
    const api::ReleaseWorkflowCurrent settled = SettledView(*module_, *view);
    ASSERT_TRUE(settled.Operation);
    EXPECT_EQ(settled.Operation->Status, api::StageStatusInterrupted) << settled.Operation->Message;
    EXPECT_EQ(settled.Operation->Command, "execute_uploads");
  }
  EXPECT_EQ(Effects(), std::vector<std::string>{"tracker_submission|AAA|unknown"});
  State s = Stored(workflow_);
  EXPECT_FALSE(s.Workflow.DryRun);
  EXPECT_FALSE(s.Workflow.UploadResult);
  EXPECT_TRUE(Pending().empty());

  // Reviewed again and executed: AAA is held back by its unknown submission.
  auto dry = Run(DryRunUploadsCommand{});
  ASSERT_TRUE(dry) << dry.error().message();
  ExecuteUploadsCommand execute;
  api::WorkflowOperationStatus settled = RunDurably(execute);
  EXPECT_EQ(settled.Status, api::StageStatusExecuted) << settled.Message;
  ASSERT_EQ(executions.size(), 1u);
  EXPECT_EQ(executions[0]->refused, std::vector<std::string>{"AAA"});
  EXPECT_EQ(executions[0]->submitted, std::vector<std::string>{"BBB"});
  s = Stored(workflow_);
  ASSERT_TRUE(s.Workflow.UploadResult);
  const api::UploadResult& result = s.UploadResults.at(s.Workflow.UploadResult->ID);
  ASSERT_EQ(result.Results.size(), 2u);
  const api::UploadTrackerResult& aaa = result.Results[0];
  EXPECT_EQ(aaa.TrackerID.str(), "AAA");
  ASSERT_EQ(aaa.Failures.size(), 1u);
  EXPECT_EQ(aaa.Failures[0].Failure.Code, api::FailureUnknownSubmissionOutcome);
  EXPECT_EQ(aaa.Failures[0].Failure.Recovery, api::RecoveryConfirm);
  EXPECT_EQ(result.Results[1].Status, api::StageStatusCompleted);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  const api::RequiredAction action = pending[0];
  EXPECT_EQ(action.Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(action.TrackerID.str(), "AAA");
  EXPECT_EQ(action.EffectKind, api::EffectKindTrackerSubmission);
  EXPECT_EQ(action.EffectScopeID, "AAA");
  EXPECT_EQ(action.EffectID, aaa.SubmissionReceiptID);
  EXPECT_FALSE(action.EffectID.empty());

  // Nothing is executed while the action is pending.
  {
    const std::string before = RowBytes();
    for (const TrackerIDList& trackers : {TrackerIDList{}, TrackerIDList{std::vector{api::TrackerID("AAA")}}}) {
      ExecuteUploadsCommand again;
      again.TrackerIDs = trackers;
      auto refused = Run(again);
      ASSERT_FALSE(refused);
      EXPECT_TRUE(refused.error().Is(ErrInvalidTransition)) << refused.error().message();
    }
    // Nor is AAA retried: its outcome is unknown, not failed.
    RetryFailedUploadsCommand retry;
    retry.Retry.Result = *s.Workflow.UploadResult;
    retry.Retry.TrackerIDs = {api::TrackerID("AAA")};
    auto retried = Run(retry);
    ASSERT_FALSE(retried);
    EXPECT_TRUE(retried.error().Is(ErrInvalidTransition)) << retried.error().message();
    EXPECT_EQ(RowBytes(), before);
    EXPECT_EQ(executions.size(), 1u);
  }

  // The user confirms AAA's submission did not go through: the effect is settled and the
  // refusal lifted; AAA is submitted afresh, BBB's earlier submission is not repeated.
  auto answered = AnswerNotCompleted(action.ID);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(Effects(), (std::vector<std::string>{"tracker_submission|AAA|failed", "tracker_submission|BBB|succeeded"}));
  s = Stored(workflow_);
  EXPECT_TRUE(Pending().empty());
  EXPECT_FALSE(s.Workflow.UploadResult);
  EXPECT_FALSE(s.Workflow.DryRun);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);

  ASSERT_TRUE(Run(DryRunUploadsCommand{}));
  settled = RunDurably(ExecuteUploadsCommand{});
  EXPECT_EQ(settled.Status, api::StageStatusExecuted) << settled.Message;
  ASSERT_EQ(executions.size(), 2u);
  EXPECT_EQ(executions[1]->refused, std::vector<std::string>{});
  EXPECT_EQ(executions[1]->submitted, std::vector<std::string>{"AAA"});
  EXPECT_EQ(executions[1]->repeated, std::vector<std::string>{"BBB"});
  s = Stored(workflow_);
  ASSERT_TRUE(s.Workflow.UploadResult);
  EXPECT_EQ(s.UploadResults.at(s.Workflow.UploadResult->ID).Status, api::StageStatusCompleted);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusCompleted);
}

// At start-up the legacy effect recovery shows the killed submission at once: one pending
// "reconcile_submission" action for AAA that blocks the workflow, nothing is reviewed or
// uploaded while it is pending, and answering "not_completed" settles the effect and ends the
// recovery (the next upload then goes through the input as usual).
TEST_F(MediaUploadRoadKillTest, TheLegacyEffectRecoveryShowsAKilledSubmissionAtOnce) {
  std::vector<std::shared_ptr<LedgerSubmission>> executions;
  with_active_inputs_ = true;
  ASSERT_NO_FATAL_FAILURE(KillInsideSubmissionAndReopen(executions));
  auto ids = module_->LegacyRecoveryWorkflowIDs(ctx_, kOwner);
  ASSERT_TRUE(ids) << ids.error().message();
  ASSERT_EQ(*ids, std::vector<api::WorkflowID>{workflow_});
  auto slot = module_->RecoverLegacyInput(ctx_, kOwner, workflow_);
  ASSERT_TRUE(slot) << slot.error().message();

  State s = Stored(workflow_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  auto pending = Pending();
  ASSERT_EQ(pending.size(), 1u);
  const api::RequiredAction action = pending[0];
  EXPECT_EQ(action.Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(action.TrackerID.str(), "AAA");

  const std::string before = RowBytes();
  ASSERT_FALSE(Run(DryRunUploadsCommand{}));
  ASSERT_FALSE(Run(ExecuteUploadsCommand{}));
  EXPECT_EQ(RowBytes(), before);
  EXPECT_TRUE(executions.empty());

  auto answered = AnswerNotCompleted(action.ID);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(Effects(), std::vector<std::string>{"tracker_submission|AAA|failed"});
  EXPECT_TRUE(Pending().empty());
  EXPECT_NE(Stored(workflow_).Workflow.Status, api::WorkflowStatusBlocked);
  auto left = module_->LegacyRecoveryWorkflowIDs(ctx_, kOwner);
  ASSERT_TRUE(left) << left.error().message();
  EXPECT_TRUE(left->empty());
}

}  // namespace media_upload_road_test
}  // namespace strev::releaseworkflow
