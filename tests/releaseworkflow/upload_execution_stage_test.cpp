// Upload execution on a real database file: the reviewed plan is executed as retained (never
// rebuilt) and released, a lost plan (a new process) is a "stale_review", the registered
// artifact authority is read back from the vault by a new process, a submission whose effect
// began and never completed is recorded as an unknown outcome with a reconcile action (and
// blocks the next execution), and the selection and refusal rules.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/failure.h"
#include "upload_stage_fixture.h"

namespace strev::releaseworkflow {
namespace upload_execution_stage_test {

using namespace upload_stage_testing;

api::UploadPlanTracker PlanTracker(const std::string& id, bool eligible, const std::string& status) {
  api::UploadPlanTracker t = ReadyTracker(ReadyProjection(id));
  t.Eligible = eligible;
  t.Status = api::StageStatus(status);
  return t;
}

std::vector<std::string> IDs(const std::vector<api::TrackerID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

TEST(UploadExecutionSelectionTest, RequestedTrackersAgainstThePlan) {
  const std::vector<api::UploadPlanTracker> plan = {PlanTracker("AAA", true, "ready"),
                                                    PlanTracker("BBB", false, "skipped"),
                                                    PlanTracker("CCC", true, "ready")};
  struct Case {
    std::vector<std::string> requested;
    std::vector<std::string> want;
    std::string error;
  } cases[] = {
      {{}, {"AAA", "CCC"}, ""},
      {{" ccc ", "aaa"}, {"AAA", "CCC"}, ""},
      {{"BBB", "CCC"}, {"CCC"}, ""},
      {{"DDD"}, {}, "release workflow invalid transition: tracker DDD is not eligible in the retained upload plan"},
      {{"aaa", "AAA "},
       {},
       "release workflow invalid transition: tracker AAA appears more than once in the upload selection"},
  };
  for (const Case& c : cases) {
    std::vector<api::TrackerID> requested;
    for (const auto& r : c.requested) requested.emplace_back(r);
    auto got = validateUploadExecutionTrackerIDs(plan, requested);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(IDs(*got), c.want);
  }
  auto none = validateUploadExecutionTrackerIDs({PlanTracker("AAA", false, "blocked")}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "release workflow invalid transition: retained upload plan has no eligible trackers");
  auto all_skipped = validateUploadExecutionTrackerIDs({PlanTracker("AAA", false, "skipped")}, {});
  ASSERT_TRUE(all_skipped);
  EXPECT_TRUE(all_skipped->empty());
}

TEST(UploadExecutionSelectionTest, ResultsAreCompletedOnePerPlanTracker) {
  const std::vector<api::UploadPlanTracker> plan = {
      PlanTracker("AAA", true, "ready"), PlanTracker("BBB", true, "ready"), PlanTracker("CCC", false, "skipped"),
      PlanTracker("DDD", false, "blocked"), PlanTracker("EEE", false, "failed")};
  const std::vector<api::UploadTrackerResult> returned = {FakeExecution::Completed(api::TrackerID("AAA")),
                                                          FakeExecution::Completed(api::TrackerID("ZZZ"))};
  struct Case {
    bool failed;
    std::vector<std::string> executed;
    std::string bbb_status;
    std::string bbb_message;
  } cases[] = {
      {false, {"AAA", "BBB"}, "failed", "Tracker upload did not return an outcome. Review the tracker result and retry."},
      {true, {"AAA", "BBB"}, "failed", "Tracker upload failed. Review the tracker result and retry."},
      {false, {"AAA"}, "skipped", ""},
  };
  for (const Case& c : cases) {
    std::vector<api::TrackerID> executed;
    for (const auto& e : c.executed) executed.emplace_back(e);
    auto results = completeUploadExecutionResults(plan, returned, c.failed, executed);
    ASSERT_EQ(results.size(), 4u);  // no entry for EEE nor the unrelated ZZZ
    EXPECT_EQ(results[0], returned[0]);
    EXPECT_EQ(results[1].Status.str(), c.bbb_status);
    if (!c.bbb_message.empty()) {
      ASSERT_EQ(results[1].Failures.size(), 1u);
      EXPECT_EQ(results[1].Failures[0].Failure.Message, c.bbb_message);
      EXPECT_EQ(results[1].Failures[0].Failure.Recovery, api::RecoveryRetry);
      EXPECT_TRUE(results[1].SubmissionRetryable());
    }
    EXPECT_EQ(results[2].Status, api::StageStatusSkipped);
    EXPECT_EQ(results[3].Status, api::StageStatusFailed);
    EXPECT_EQ(results[3].Failures[0].Failure.Message,
              "Tracker upload was not attempted because its operation could not be prepared.");
  }
}

using UploadExecutionTest = UploadStageTest;

TEST_F(UploadExecutionTest, ExecutesTheReviewedPlanWithoutRebuildingIt) {
  auto dry = DryRun(*module_);
  ASSERT_TRUE(dry) << dry.error().message();
  ASSERT_EQ(builder_->builds, 1);
  auto executed = ExecuteUpload(*module_);
  ASSERT_TRUE(executed) << executed.error().message();
  EXPECT_EQ(builder_->builds, 1);
  ASSERT_EQ(builder_->executions.size(), 1u);
  const FakeExecution& execution = *builder_->executions[0];
  ASSERT_EQ(execution.executions.size(), 1u);
  EXPECT_EQ(IDs(execution.executions[0]), (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(execution.released, 1);

  ASSERT_TRUE(executed->UploadResult);
  const api::UploadResult& result = *executed->UploadResult;
  EXPECT_EQ(result.Status, api::StageStatusCompleted);
  EXPECT_EQ(result.Results.size(), 2u);
  EXPECT_EQ(result.InputFingerprint, Print('9'));
  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusCompleted);
  ASSERT_TRUE(s.Workflow.UploadResult);
  EXPECT_EQ(s.UploadResults.at(result.ID), result);
  auto consumed = RetainedPlan(dry->DryRun->ID);
  EXPECT_FALSE(consumed);

  // One upload result per workflow: a second execution is refused and nothing changes.
  const std::string before = Row(id_);
  auto again = ExecuteUpload(*module_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "release workflow invalid transition: upload already has a retained result; retry failed trackers or "
            "change workflow inputs");
  EXPECT_EQ(Row(id_), before);
}

TEST_F(UploadExecutionTest, APlanLostWithTheProcessMemoryIsAStaleReview) {
  auto dry = DryRun(*module_);
  ASSERT_TRUE(dry) << dry.error().message();
  // The database and the vault's files stay; the process memory holding the plan is gone.
  auto reopened = PrivateArtifactVault::New(dir_.File("vault"));
  ASSERT_TRUE(reopened) << reopened.error().message();
  vault_ = std::shared_ptr<PrivateArtifactVault>(std::move(*reopened));
  auto builder = std::make_shared<FakeUploadBuilder>();
  auto restarted = NewUploadModule(builder, {WithCoordinator(module_->sharedCoordinator())});
  ASSERT_TRUE(restarted);

  const std::string before = Row(id_);
  auto executed = ExecuteUpload(*restarted);
  ASSERT_FALSE(executed);
  auto failure = api::AsOperationFailure(executed.error());
  ASSERT_TRUE(failure) << executed.error().message();
  EXPECT_EQ(failure->Code, api::FailureStaleReview);
  EXPECT_EQ(failure->Recovery, api::RecoveryReviewAgain);
  EXPECT_EQ(failure->Message,
            "The exact reviewed upload plan is no longer available. Prepare and review uploads again.");
  EXPECT_TRUE(executed.error().Is(ErrPrivateResourceUnavailable)) << executed.error().message();
  EXPECT_EQ(builder->builds, 0);
  EXPECT_EQ(Row(id_), before);
}

TEST_F(UploadExecutionTest, InputsChangedSinceTheReviewAreAStaleReviewThatReleasesThePlan) {
  auto dry = DryRun(*module_);
  ASSERT_TRUE(dry) << dry.error().message();
  State s = Stored(id_);
  s.Workflow.Descriptions->Revision += 1;
  s.Descriptions.at(s.Workflow.Descriptions->ID).Revision += 1;
  s.Workflow.Revision += 1;
  Overwrite(s);
  auto executed = ExecuteUpload(*module_);
  ASSERT_FALSE(executed);
  auto failure = api::AsOperationFailure(executed.error());
  ASSERT_TRUE(failure) << executed.error().message();
  EXPECT_EQ(failure->Code, api::FailureStaleReview);
  EXPECT_EQ(failure->Message,
            "Workflow inputs no longer match the exact reviewed upload plan. Prepare and review uploads again.");
  EXPECT_TRUE(executed.error().Is(ErrInvalidTransition));
  EXPECT_EQ(builder_->executions[0]->released, 1);
  EXPECT_TRUE(builder_->executions[0]->executions.empty());
}

TEST_F(UploadExecutionTest, TheAuthorityOfAFailedInjectionOutlivesTheProcess) {
  builder_->authority.ClientSubject.SourcePath = kReleaseRef.SourcePath;
  builder_->authority.Torrents["AAA"] = Torrent("AAA");
  builder_->authority.Torrents["BBB"] = Torrent("BBB");
  auto dry = DryRun(*module_);
  ASSERT_TRUE(dry) << dry.error().message();
  builder_->executions[0]->on_execute = [](const std::vector<api::TrackerID>& ids) {
    UploadExecutionOutcome outcome;
    for (const auto& id : ids) outcome.Results.push_back(FakeExecution::Completed(id));
    api::UploadTrackerResult& bbb = outcome.Results[1];
    bbb.Status = api::StageStatusPartial;
    bbb.ClientInjectionStatus = api::StageStatusFailed;
    bbb.ClientInjected = false;
    bbb.ClientFailureCode = api::FailureClientInjectionFailed;
    bbb.ClientInjectionMessage = "qBittorrent refused the torrent.";
    api::WorkflowFailure f;
    f.Failure.Code = api::FailureClientInjectionFailed;
    f.Failure.Operation = api::OperationKindClientInjection;
    f.Failure.Message = "qBittorrent refused the torrent.";
    f.Failure.Recovery = api::RecoveryRetry;
    f.TrackerID = bbb.TrackerID;
    bbb.Failures.push_back(f);
    return outcome;
  };
  auto executed = ExecuteUpload(*module_);
  ASSERT_TRUE(executed) << executed.error().message();
  EXPECT_EQ(executed->UploadResult->Status, api::StageStatusPartial);
  const api::UploadResultID result_id = executed->UploadResult->ID;

  auto reopened = PrivateArtifactVault::New(dir_.File("vault"));
  ASSERT_TRUE(reopened) << reopened.error().message();
  const Time later = clock_->Now().Add(std::chrono::hours(23));
  auto read = registeredArtifactAuthority(**reopened, kOwner, id_, result_id, later);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Torrents.size(), 2u);
  EXPECT_EQ(read->Torrents.at("BBB").Path, "/torrents/BBB.torrent");
  EXPECT_FALSE(registeredArtifactAuthority(**reopened, kOwner, id_, result_id, later.Add(std::chrono::hours(2))));
}

TEST_F(UploadExecutionTest, ASubmissionThatBeganAndNeverCompletedIsAnUnknownOutcome) {
  auto dry = DryRun(*module_);
  ASSERT_TRUE(dry) << dry.error().message();
  // BBB's submission effect is begun, then the execution dies without a result for it.
  api::ReleaseWorkflowEffectRecord begun;
  builder_->executions[0]->on_execute = [&](const std::vector<api::TrackerID>&) {
    api::ReleaseWorkflowEffectRecord effect;
    effect.OwnerID = std::string(kOwner);
    effect.WorkflowID = id_;
    effect.OperationID = api::WorkflowOperationID("operation_00000000000000000000000000000042");
    effect.EffectID = "effect_00000000000000000000000000000042";
    effect.Kind = api::EffectKindTrackerSubmission;
    effect.ScopeID = "BBB";
    effect.SemanticFingerprint = Print('5');
    effect.StartedAt = clock_->Now();
    effect.UpdatedAt = clock_->Now();
    auto stored = repo_->BeginEffect(ctx_, effect);
    EXPECT_TRUE(stored) << stored.error().message();
    if (stored) begun = stored->Effect;
    UploadExecutionOutcome outcome;
    outcome.Results.push_back(FakeExecution::Completed(api::TrackerID("AAA")));
    outcome.Failure = Error::New("worker lost");
    return outcome;
  };
  auto executed = ExecuteUpload(*module_);
  ASSERT_TRUE(executed) << executed.error().message();
  const api::UploadResult& result = *executed->UploadResult;
  EXPECT_EQ(result.Status, api::StageStatusFailed);
  ASSERT_EQ(result.Results.size(), 2u);
  const api::UploadTrackerResult& bbb = result.Results[1];
  EXPECT_EQ(bbb.SubmissionReceiptID, begun.EffectID);
  EXPECT_EQ(bbb.SubmissionOperationID, begun.OperationID);
  ASSERT_EQ(bbb.Failures.size(), 1u);
  EXPECT_EQ(bbb.Failures[0].Failure.Code, api::FailureUnknownSubmissionOutcome);
  EXPECT_EQ(bbb.Failures[0].Failure.Recovery, api::RecoveryConfirm);
  EXPECT_FALSE(bbb.SubmissionRetryable());

  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction& action = s.Workflow.RequiredActions[0];
  EXPECT_EQ(action.Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(action.TrackerID, api::TrackerID("BBB"));
  EXPECT_EQ(action.EffectKind, api::EffectKindTrackerSubmission);
  EXPECT_EQ(action.EffectScopeID, "BBB");
  EXPECT_EQ(action.EffectID, begun.EffectID);
  EXPECT_EQ(action.EffectOperationID, begun.OperationID);
  ASSERT_EQ(s.Workflow.Failures.size(), 1u);
  EXPECT_EQ(s.Workflow.Failures[0].Failure.Code, api::FailureUnknownSubmissionOutcome);
}

TEST_F(UploadExecutionTest, PublishedUnknownOutcomesAreFailuresAndConfirmableOnesAreActions) {
  auto unknown = [](const std::string& tracker, const api::OperationKind& operation,
                    const api::OperationRecovery& recovery, bool receipt) {
    api::UploadTrackerResult r;
    r.TrackerID = api::TrackerID(tracker);
    r.Status = api::StageStatusFailed;
    r.SubmissionStatus = api::StageStatusFailed;
    r.ClientInjectionStatus = api::StageStatusPending;
    if (receipt) {
      r.SubmissionReceiptID = "effect_" + tracker;
      r.SubmissionOperationID = api::WorkflowOperationID("operation_" + tracker);
    }
    api::WorkflowFailure f;
    f.Failure.Code = api::FailureUnknownSubmissionOutcome;
    f.Failure.Operation = operation;
    f.Failure.Message = "Outcome unknown.";
    f.Failure.Recovery = recovery;
    f.TrackerID = r.TrackerID;
    r.Failures.push_back(f);
    return r;
  };
  struct Case {
    std::string what;
    api::UploadTrackerResult result;
    std::string action_kind;  // empty: no action
    std::string scope;
  } cases[] = {
      {"a confirmable submission", unknown("AAA", api::OperationKindUploadExecute, api::RecoveryConfirm, true),
       "tracker_submission", "AAA"},
      {"a submission without its receipt", unknown("AAA", api::OperationKindUploadExecute, api::RecoveryConfirm, false),
       "", ""},
      {"a submission that is not to be confirmed",
       unknown("AAA", api::OperationKindUploadExecute, api::RecoveryRetry, true), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State s = Stored(id_);
    s.Workflow.Revision += 1;
    preparedUploads record;
    record.projections = s.Projections.at(s.Workflow.TrackerProjections->ID);
    record.dupes = s.Dupes.at(s.Workflow.Dupes->ID);
    record.media = s.Media.at(s.Workflow.Media->ID);
    record.descriptions = s.Descriptions.at(s.Workflow.Descriptions->ID);
    record.plan.InputFingerprint = Print('9');
    StageCall call{*module_, ctx_, kOwner, s, s.Workflow.Revision, clock_->Now()};
    auto published = publishUploadResult(call, record, {c.result, FakeExecution::Completed(api::TrackerID("BBB"))},
                                         RegisteredArtifactAuthority{});
    ASSERT_TRUE(published) << published.error().message();
    EXPECT_EQ(published->UploadResult->Status, api::StageStatusFailed);
    ASSERT_EQ(s.Workflow.Failures.size(), 1u);
    EXPECT_EQ(s.Workflow.Failures[0].Failure.Code, api::FailureUnknownSubmissionOutcome);
    if (c.action_kind.empty()) {
      EXPECT_TRUE(s.Workflow.RequiredActions.empty());
      EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusCompleted);
      continue;
    }
    ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
    const api::RequiredAction& action = s.Workflow.RequiredActions[0];
    EXPECT_EQ(action.EffectKind.str(), c.action_kind);
    EXPECT_EQ(action.EffectScopeID, c.scope);
    EXPECT_EQ(action.EffectID, c.result.SubmissionReceiptID);
    EXPECT_EQ(action.EffectOperationID, c.result.SubmissionOperationID);
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  }
}

TEST_F(UploadExecutionTest, PendingDecisionsAndUnknownOutcomesRefuseBeforeThePlanIsTaken) {
  struct Case {
    std::string what;
    api::RequiredActionKind kind;
    std::string tracker;
    TrackerIDList requested;
    api::InteractionMode mode;
    std::string code;  // empty: not refused by the action
  } cases[] = {
      {"rule authorization of a selected tracker", api::RequiredActionAuthorizeRules, "AAA", std::nullopt, {},
       "confirmation_required"},
      {"rule authorization of another tracker", api::RequiredActionAuthorizeRules, "BBB",
       std::vector<api::TrackerID>{api::TrackerID("AAA")}, {}, ""},
      {"release-wide rule authorization", api::RequiredActionAuthorizeRules, "",
       std::vector<api::TrackerID>{api::TrackerID("AAA")}, {}, "confirmation_required"},
      {"a tracker decision in unattended mode", api::RequiredActionResolveTrackerPreparation, "AAA", std::nullopt,
       api::InteractionUnattended, ""},
      {"an unknown outcome of a selected tracker", api::RequiredActionReconcileSubmission, "AAA", std::nullopt,
       api::InteractionUnattended, "unknown_submission_outcome"},
      {"an unknown outcome of another tracker", api::RequiredActionReconcileSubmission, "BBB",
       std::vector<api::TrackerID>{api::TrackerID("AAA")}, {}, ""},
      {"a release-wide unknown outcome", api::RequiredActionReconcileSubmission, "",
       std::vector<api::TrackerID>{api::TrackerID("AAA")}, {}, "unknown_submission_outcome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    auto dry = DryRun(*module_);
    ASSERT_TRUE(dry) << dry.error().message();
    State s = Stored(id_);
    api::RequiredAction action;
    action.ID = api::RequiredActionID("action_pending");
    action.Kind = c.kind;
    action.Status = api::RequiredActionStatusPending;
    action.TrackerID = api::TrackerID(c.tracker);
    action.WorkflowRevision = s.Workflow.Revision + 1;
    action.Prompt = "Decide.";
    action.CreatedAt = clock_->Now();
    s.Workflow.RequiredActions = {action};
    s.Workflow.Status = api::WorkflowStatusBlocked;
    s.Workflow.Revision += 1;
    Overwrite(s);

    const std::string before = Row(id_);
    auto executed = ExecuteUpload(*module_, c.requested, c.mode);
    if (c.code.empty()) {
      EXPECT_TRUE(executed) << executed.error().message();
    } else {
      ASSERT_FALSE(executed);
      auto failure = api::AsOperationFailure(executed.error());
      ASSERT_TRUE(failure) << executed.error().message();
      EXPECT_EQ(failure->Code.str(), c.code);
      EXPECT_EQ(failure->Recovery, api::RecoveryConfirm);
      EXPECT_TRUE(executed.error().Is(ErrInvalidTransition));
      EXPECT_EQ(Row(id_), before);
      EXPECT_TRUE(RetainedPlan(dry->DryRun->ID)) << "the reviewed plan stays for the next attempt";
    }
    builder_ = std::make_shared<FakeUploadBuilder>();
  }
}

TEST_F(UploadExecutionTest, UnattendedModeSkipsTheTrackerItCannotDecideFor) {
  builder_->tweak = [](BuiltUploadPlan& b) {
    api::RequiredAction question;
    question.Kind = api::RequiredActionResolveTrackerPreparation;
    question.Prompt = "Add it first?";
    b.Plan.Trackers[1].RequiredActions = {question};
  };
  auto dry = DryRun(*module_);
  ASSERT_TRUE(dry) << dry.error().message();
  auto executed = ExecuteUpload(*module_, std::nullopt, api::InteractionUnattended);
  ASSERT_TRUE(executed) << executed.error().message();
  EXPECT_EQ(IDs(builder_->executions[0]->executions.at(0)), (std::vector<std::string>{"AAA"}));
  const api::UploadTrackerResult& bbb = executed->UploadResult->Results.at(1);
  EXPECT_EQ(bbb.Status, api::StageStatusSkipped);
  EXPECT_EQ(executed->UploadResult->Status, api::StageStatusCompleted);
}

TEST_F(UploadExecutionTest, WithoutADryRunAPlanIsBuiltButADecisionNeedsAReview) {
  auto executed = ExecuteUpload(*module_);
  ASSERT_TRUE(executed) << executed.error().message();
  EXPECT_EQ(builder_->builds, 1);
  EXPECT_FALSE(builder_->seen_options->DryRun);
  EXPECT_EQ(builder_->executions[0]->released, 1);

  builder_ = std::make_shared<FakeUploadBuilder>();
  SetUp();
  builder_->tweak = [](BuiltUploadPlan& b) {
    api::RequiredAction question;
    question.Kind = api::RequiredActionResolveTrackerPreparation;
    question.Prompt = "Add it first?";
    b.Plan.Trackers[0].RequiredActions = {question};
  };
  const std::string before = Row(id_);
  auto refused = ExecuteUpload(*module_);
  ASSERT_FALSE(refused);
  auto failure = api::AsOperationFailure(refused.error());
  ASSERT_TRUE(failure) << refused.error().message();
  EXPECT_EQ(failure->Code, api::FailureConfirmationRequired);
  EXPECT_EQ(failure->Recovery, api::RecoveryReviewAgain);
  EXPECT_EQ(builder_->executions[0]->released, 1);
  EXPECT_TRUE(builder_->executions[0]->executions.empty());
  EXPECT_EQ(Row(id_), before);
}

}  // namespace upload_execution_stage_test
}  // namespace strev::releaseworkflow
