// The upload plan and its dry run on a real database file: the published reports and their
// reduction, the plan retained in process memory under the dry-run id (and replaced by the
// next dry run), the flags a review-only or unseeded run records, the answer to a tracker's
// preparation question, and refusals that leave the stored workflow row byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/failure.h"
#include "upload_stage_fixture.h"

namespace strev::releaseworkflow {
namespace upload_plan_stage_test {

using namespace upload_stage_testing;

api::RequiredAction PreparationQuestion() {
  api::RequiredAction a;
  a.Kind = api::RequiredActionResolveTrackerPreparation;
  a.Prompt = "Add the missing title to the tracker's database first?";
  return a;
}

TEST(UploadDryRunReportsTest, StatusAndFailureOfEachTracker) {
  struct Case {
    std::string what;
    std::function<void(api::UploadPlanTracker&)> change;
    std::string status;
    std::string failure_code;       // empty: no failure
    std::string failure_message;    // checked when not empty
    std::string failure_operation;  // checked when not empty
    std::string failure_resource;
  } cases[] = {
      {"ready", [](auto&) {}, "completed", "", "", "", ""},
      {"ready with its own failure",
       [](auto& t) {
         api::WorkflowFailure f;
         f.Failure.Code = api::FailureInternal;
         f.Failure.Message = "Tracker refused the form.";
         t.Failures.push_back(f);
       },
       "failed", "internal", "Tracker refused the form.", "", ""},
      {"a preparation question blocks whatever the status",
       [](auto& t) {
         t.Status = api::StageStatusSkipped;
         t.RequiredActions.push_back(PreparationQuestion());
       },
       "blocked", "", "", "", ""},
      {"skipped", [](auto& t) { t.Status = api::StageStatusSkipped; }, "skipped", "", "", "", ""},
      {"ready but the client injection failed: its message, redacted",
       [](auto& t) {
         t.ClientInjectionStatus = api::StageStatusFailed;
         t.ClientFailureCode = api::FailureClientInjectionFailed;
         t.ClientInjectionMessage = "  client refused token=hunter2  ";
       },
       "failed", "client_injection_failed", "client refused token=[REDACTED]", "upload_dry_run", ""},
      {"not ready: the first warning that is not blank",
       [](auto& t) {
         t.Status = api::StageStatusFailed;
         t.Eligible = false;
         t.Warnings = {"   ", "Banned group.", "Later."};
       },
       "failed", "missing_prepared_tracker_operation", "Banned group.", "upload_dry_run", ""},
      {"not ready without warnings: the advice",
       [](auto& t) {
         t.Status = api::StageStatusBlocked;
         t.Eligible = false;
       },
       "failed", "missing_prepared_tracker_operation",
       "Tracker dry run did not complete. Review the retained report and retry.", "upload_dry_run", ""},
      {"an unknown injection outcome belongs to the injection",
       [](auto& t) {
         t.Status = api::StageStatusFailed;
         t.Eligible = false;
         t.ClientFailureCode = api::FailureUnknownSubmissionOutcome;
       },
       "failed", "unknown_submission_outcome", "", "client_injection", "dry-run:AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    api::UploadPlanTracker tracker = ReadyTracker(ReadyProjection("AAA"));
    c.change(tracker);
    auto reports = uploadDryRunReports({tracker});
    ASSERT_EQ(reports.size(), 1u);
    const api::TrackerDryRunReport& report = reports[0];
    EXPECT_EQ(report.Status.str(), c.status);
    EXPECT_EQ(report.ClientInjection.Status, tracker.ClientInjectionStatus);
    if (c.failure_code.empty()) {
      EXPECT_TRUE(report.Failures.empty());
      continue;
    }
    ASSERT_EQ(report.Failures.size(), 1u);
    const api::WorkflowFailure& failure = report.Failures[0];
    EXPECT_EQ(failure.Failure.Code.str(), c.failure_code);
    if (!c.failure_message.empty()) {
      EXPECT_EQ(failure.Failure.Message, c.failure_message);
    }
    if (!c.failure_operation.empty()) {
      EXPECT_EQ(failure.Failure.Operation.str(), c.failure_operation);
      EXPECT_EQ(failure.Failure.Recovery, api::RecoveryRetry);
      EXPECT_EQ(failure.TrackerID, tracker.TrackerID);
    }
    EXPECT_EQ(failure.Resource, c.failure_resource);
  }
}

TEST(UploadDryRunReportsTest, ReductionCountsAndStatus) {
  struct Case {
    std::vector<std::string> statuses;
    int64_t succeeded, failed, skipped;
    std::string status;
  } cases[] = {
      {{"completed", "failed"}, 1, 1, 0, "partial"},
      {{"completed", "skipped"}, 1, 0, 1, "completed"},
      {{"failed", "skipped"}, 0, 1, 1, "failed"},
      {{"skipped", "skipped"}, 0, 0, 2, "skipped"},
      {{}, 0, 0, 0, "skipped"},
      {{"completed", "blocked", "failed"}, 1, 1, 0, "blocked"},
  };
  for (const Case& c : cases) {
    std::vector<api::TrackerDryRunReport> reports;
    for (const auto& status : c.statuses) {
      reports.emplace_back();
      reports.back().Status = api::StageStatus(status);
    }
    const UploadDryRunCounts counts = reduceUploadDryRunReports(reports);
    EXPECT_EQ(counts.succeeded, c.succeeded) << c.status;
    EXPECT_EQ(counts.failed, c.failed) << c.status;
    EXPECT_EQ(counts.skipped, c.skipped) << c.status;
    EXPECT_EQ(counts.status.str(), c.status);
  }
}

using UploadPlanStageTest = UploadStageTest;

TEST_F(UploadPlanStageTest, DryRunPublishesTheReportsAndRetainsThePlan) {
  builder_->tweak = [](BuiltUploadPlan& built) {
    auto& bbb = built.Plan.Trackers[1];
    bbb.Status = api::StageStatusFailed;
    bbb.Eligible = false;
    bbb.Warnings = {"Upload form rejected https://tracker.example/upload?passkey=secret"};
  };
  auto result = DryRun(*module_);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(result->DryRun);
  const api::UploadDryRunResult& dry = *result->DryRun;
  EXPECT_EQ(dry.Status, api::StageStatusPartial);
  EXPECT_EQ(dry.SucceededCount, 1);
  EXPECT_EQ(dry.FailedCount, 1);
  EXPECT_EQ(dry.SkippedCount, 0);
  EXPECT_EQ(dry.TrackerIDs, (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB")}));
  ASSERT_EQ(dry.Reports.size(), 2u);
  EXPECT_EQ(dry.Reports[0].Status, api::StageStatusCompleted);
  ASSERT_EQ(dry.Reports[1].Failures.size(), 1u);
  EXPECT_EQ(dry.Reports[1].Failures[0].Failure.Message.find("secret"), std::string::npos)
      << dry.Reports[1].Failures[0].Failure.Message;
  EXPECT_EQ(dry.InputFingerprint, Print('9'));
  EXPECT_TRUE(dry.ExplicitDryRun);
  EXPECT_TRUE(dry.ClientInjectionRequested);

  // The builder saw the downstream authority and the retained duplicate evidence.
  ASSERT_TRUE(builder_->seen_options);
  EXPECT_TRUE(builder_->seen_options->DryRun);
  EXPECT_EQ(builder_->seen_options->TrackerIDs.size(), 2u);
  EXPECT_FALSE(builder_->seen_options->AuthorityFingerprint.empty());
  EXPECT_EQ(EvidenceTag(builder_->seen_evidence), "built");

  const State stored = Stored(id_);
  ASSERT_TRUE(stored.Workflow.DryRun);
  EXPECT_EQ(stored.Workflow.DryRun->ID, dry.ID);
  EXPECT_EQ(stored.DryRuns.at(dry.ID), dry);
  EXPECT_EQ(stored.Workflow.Status, api::WorkflowStatusActive);

  auto retained = RetainedPlan(dry.ID);
  ASSERT_TRUE(retained) << retained.error().message();
  auto* record = dynamic_cast<preparedUploads*>(retained->get());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->dryRun);
  EXPECT_EQ(record->execution, builder_->executions.back());
  EXPECT_EQ(builder_->executions.back()->released, 0);
}

TEST_F(UploadPlanStageTest, ReviewOnlyAndUnseededRunsRecordTheirFlags) {
  struct Case {
    bool review_only, no_seed;
    bool explicit_run, injection, recorded_no_seed;
  } cases[] = {
      {false, false, true, true, false},
      {true, false, false, false, false},
      {false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.review_only << c.no_seed);
    auto result = DryRun(*module_, c.review_only, c.no_seed);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->DryRun->ExplicitDryRun, c.explicit_run);
    EXPECT_EQ(result->DryRun->ClientInjectionRequested, c.injection);
    EXPECT_EQ(result->DryRun->NoSeed, c.recorded_no_seed);
    EXPECT_EQ(builder_->seen_options->ReviewOnly, c.review_only);
  }
}

TEST_F(UploadPlanStageTest, ALaterDryRunReleasesThePlanOfTheEarlierOne) {
  auto first = DryRun(*module_);
  ASSERT_TRUE(first) << first.error().message();
  auto second = DryRun(*module_);
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_EQ(builder_->executions.size(), 2u);
  EXPECT_EQ(builder_->executions[0]->released, 1);
  EXPECT_EQ(builder_->executions[1]->released, 0);
  auto gone = RetainedPlan(first->DryRun->ID);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(ErrPrivateResourceUnavailable)) << gone.error().message();
  EXPECT_TRUE(RetainedPlan(second->DryRun->ID));
}

TEST_F(UploadPlanStageTest, RefusalsLeaveTheStoredRowAndReleaseWhatWasBuilt) {
  struct Case {
    std::string what;
    std::function<void(UploadPlanStageTest&)> arrange;
    std::string want;
    bool built_and_released;
  } cases[] = {
      {"no builder",
       [](UploadPlanStageTest& t) {
         t.module_ = t.NewUploadModule(nullptr, {WithCoordinator(t.module_->sharedCoordinator())});
       },
       "release workflow invalid transition: upload execution builder is unavailable", false},
      {"the duplicate assessment expires exactly now",
       [](UploadPlanStageTest& t) {
         const State s = t.StoredState();
         t.Clock().Set(s.Dupes.at(s.Workflow.Dupes->ID).ExpiresAt);
       },
       "release workflow invalid transition: upload dependencies are stale or not ready", false},
      {"descriptions built over another media set",
       [](UploadPlanStageTest& t) {
         State s = t.StoredState();
         s.Descriptions.at(s.Workflow.Descriptions->ID).Media->Revision += 7;
         s.Workflow.Revision += 1;
         t.Store(s);
       },
       "release workflow invalid transition: upload dependencies are stale or not ready", false},
      {"the fingerprint fails",
       [](UploadPlanStageTest& t) { t.builder_->fingerprint_error = "config gone"; },
       "release workflow fingerprint upload execution: config gone", false},
      {"trackers out of order",
       [](UploadPlanStageTest& t) {
         t.builder_->tweak = [](BuiltUploadPlan& b) { std::swap(b.Plan.Trackers[0], b.Plan.Trackers[1]); };
       },
       "release workflow prepare uploads: upload plan tracker order does not match downstream authority", true},
      {"another release name",
       [](UploadPlanStageTest& t) {
         t.builder_->tweak = [](BuiltUploadPlan& b) { b.Plan.Trackers[1].UploadReleaseName = "Other"; };
       },
       "release workflow prepare uploads: upload plan semantic projection mismatch for tracker BBB", true},
      {"another input fingerprint",
       [](UploadPlanStageTest& t) {
         t.builder_->tweak = [](BuiltUploadPlan& b) { b.Plan.InputFingerprint = Print('1'); };
       },
       "release workflow prepare uploads: input fingerprint mismatch", true},
      {"no execution handle",
       [](UploadPlanStageTest& t) { t.builder_->tweak = [](BuiltUploadPlan& b) { b.Execution.reset(); }; },
       "release workflow prepare uploads: retained execution is required", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange(*this);
    const std::string before = Row(id_);
    auto result = DryRun(*module_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.want);
    EXPECT_EQ(Row(id_), before);
    if (c.built_and_released) {
      ASSERT_FALSE(builder_->executions.empty());
      EXPECT_EQ(builder_->executions.back()->released, 1);
    }
    builder_ = std::make_shared<FakeUploadBuilder>();
    clock_->Set(db::testing::BaseTime());
  }
}

TEST_F(UploadPlanStageTest, AnUnknownInjectionOutcomeRaisesAReconcileActionOnTheWorkflow) {
  builder_->tweak = [](BuiltUploadPlan& b) {
    auto& aaa = b.Plan.Trackers[0];
    aaa.Status = api::StageStatusFailed;
    aaa.Eligible = false;
    aaa.ClientInjectionStatus = api::StageStatusFailed;
    aaa.ClientFailureCode = api::FailureUnknownSubmissionOutcome;
    aaa.ClientInjectionMessage = "The client did not answer.";
  };
  auto result = DryRun(*module_);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->DryRun->Status, api::StageStatusPartial);
  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction& action = s.Workflow.RequiredActions[0];
  EXPECT_EQ(action.Kind, api::RequiredActionReconcileSubmission);
  EXPECT_EQ(action.EffectKind, api::EffectKindClientInjection);
  EXPECT_EQ(action.EffectScopeID, "dry-run:AAA");
  EXPECT_EQ(action.TrackerID, api::TrackerID("AAA"));
  ASSERT_EQ(s.Workflow.Failures.size(), 1u);
  EXPECT_EQ(s.Workflow.Failures[0].Failure.Message, "The client did not answer.");
}

TEST_F(UploadPlanStageTest, UnderAnUploadResultADryRunLeavesTheWorkflowStatusAlone) {
  State s = Stored(id_);
  api::UploadResult upload = testing::Upload("upload_1");
  s.UploadResults[upload.ID] = upload;
  s.Workflow.UploadResult = api::UploadResultRef{upload.ID, upload.Revision};
  s.Workflow.Status = api::WorkflowStatusCompleted;
  s.Workflow.Revision += 1;
  Overwrite(s);
  builder_->tweak = [](BuiltUploadPlan& b) { b.Plan.Trackers[0].RequiredActions = {PreparationQuestion()}; };
  auto result = DryRun(*module_);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->DryRun->Status, api::StageStatusBlocked);
  const State after = Stored(id_);
  EXPECT_EQ(after.Workflow.DryRun->ID, result->DryRun->ID);
  EXPECT_EQ(after.Workflow.Status, api::WorkflowStatusCompleted);
  EXPECT_TRUE(after.Workflow.RequiredActions.empty());
}

class TrackerPreparationTest : public UploadStageTest {
 protected:
  // A dry run in which AAA asks a preparation question.
  api::UploadDryRunResult Blocked(bool no_seed = true) {
    builder_->tweak = [](BuiltUploadPlan& b) {
      b.Plan.Trackers[0].RequiredActions = {PreparationQuestion()};
      b.Plan.Trackers[0].Eligible = false;
      b.Plan.Trackers[0].Status = api::StageStatusBlocked;
      b.Plan.Trackers[0].ClientInjectionStatus = api::StageStatusPending;
    };
    auto result = DryRun(*module_, false, no_seed);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result->DryRun : api::UploadDryRunResult{};
  }

  Result<api::ReleaseWorkflowCurrent> Answer(api::RequiredActionAnswer answer) {
    const State s = Stored(id_);
    ResolveActionCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = s.Workflow.Revision;
    answer.ActionID = s.Workflow.RequiredActions.at(0).ID;
    answer.WorkflowRevision = s.Workflow.Revision;
    command.Answer = std::move(answer);
    command.IdempotencyKey = "answer-" + std::to_string(++commands_);
    return module_->Execute(ctx_, kOwner, command);
  }
};

TEST_F(TrackerPreparationTest, AQuestionBlocksTheWorkflowWithAStampedAction) {
  const api::UploadDryRunResult dry = Blocked();
  EXPECT_EQ(dry.Status, api::StageStatusBlocked);
  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction& action = s.Workflow.RequiredActions[0];
  EXPECT_EQ(action.TrackerID, api::TrackerID("AAA"));
  EXPECT_EQ(action.Status, api::RequiredActionStatusPending);
  EXPECT_EQ(action.WorkflowRevision, s.Workflow.Revision);
  EXPECT_FALSE(action.ID.empty());
  const auto* record = dynamic_cast<preparedUploads*>(RetainedPlan(dry.ID)->get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(action.ExpiresAt, record->plan.ExpiresAt);
  // The plan itself keeps the action as the builder made it.
  EXPECT_TRUE(record->plan.Trackers[0].RequiredActions[0].ID.empty());
}

TEST_F(TrackerPreparationTest, AnAnswerPreparesTheTrackerAgainOverTheSamePlan) {
  const api::UploadDryRunResult dry = Blocked();
  auto& execution = *builder_->executions.back();
  execution.on_resolve = [](const api::TrackerID& tracker, bool) -> Result<api::UploadPlanTracker> {
    return ReadyTracker(ReadyProjection(tracker.str()));
  };
  api::RequiredActionAnswer answer;
  answer.Confirmed = true;
  auto result = Answer(answer);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(result->DryRun);
  EXPECT_NE(result->DryRun->ID, dry.ID);
  EXPECT_EQ(result->DryRun->Status, api::StageStatusCompleted);
  EXPECT_EQ(result->DryRun->NoSeed, dry.NoSeed);
  ASSERT_EQ(execution.resolutions.size(), 1u);
  EXPECT_EQ(execution.resolutions[0].tracker, "AAA");
  EXPECT_EQ(execution.resolutions[0].kind, "resolve_tracker_preparation");
  EXPECT_TRUE(execution.resolutions[0].confirmed);
  EXPECT_EQ(builder_->builds, 1);
  EXPECT_EQ(execution.released, 0);

  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_TRUE(s.Workflow.RequiredActions.empty());
  EXPECT_TRUE(s.DryRuns.contains(dry.ID));
  EXPECT_FALSE(RetainedPlan(dry.ID));
  auto retained = RetainedPlan(result->DryRun->ID);
  ASSERT_TRUE(retained);
  EXPECT_EQ(dynamic_cast<preparedUploads*>(retained->get())->plan.Status, api::StageStatusReady);
}

TEST_F(TrackerPreparationTest, RefusedAnswersKeepThePlanForAnotherAnswer) {
  const api::UploadDryRunResult dry = Blocked();
  auto& execution = *builder_->executions.back();

  api::RequiredActionAnswer free_text;
  free_text.Confirmed = true;
  free_text.TextValue = "yes please";
  const std::string before = Row(id_);
  auto refused = Answer(free_text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "release workflow invalid transition: tracker preparation requires an explicit decision");
  EXPECT_EQ(Row(id_), before);

  // The tracker is offline: the plan goes back under its key, and the row stays.
  api::RequiredActionAnswer yes;
  yes.Confirmed = true;
  auto failed = Answer(yes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "release workflow resolve tracker preparation: tracker offline");
  EXPECT_EQ(Row(id_), before);
  EXPECT_TRUE(RetainedPlan(dry.ID));
  EXPECT_EQ(execution.released, 0);

  // A tracker answer for another tracker ends the plan.
  execution.on_resolve = [](const api::TrackerID&, bool) -> Result<api::UploadPlanTracker> {
    return ReadyTracker(ReadyProjection("BBB"));
  };
  auto mismatched = Answer(yes);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().message(),
            "release workflow invalid transition: resolved tracker preparation does not match the action");
  EXPECT_EQ(execution.released, 1);
}

TEST_F(TrackerPreparationTest, AnAnswerThatMayInjectNeedsADurableOperation) {
  const api::UploadDryRunResult dry = Blocked(false);
  ASSERT_TRUE(dry.ClientInjectionRequested);
  api::RequiredActionAnswer yes;
  yes.Confirmed = true;
  const std::string before = Row(id_);
  auto refused = Answer(yes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "release workflow invalid transition: preparation client injection requires a durable workflow operation");
  EXPECT_EQ(Row(id_), before);
  EXPECT_TRUE(builder_->executions.back()->resolutions.empty());
  EXPECT_TRUE(RetainedPlan(dry.ID));
}

}  // namespace upload_plan_stage_test
}  // namespace strev::releaseworkflow
