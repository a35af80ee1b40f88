// Upload retries on a real database file: a failed tracker is submitted again through a fresh
// plan and merged into the earlier list, a client injection is retried from the retained
// authority without touching the submission, an older result or an unconfirmed outcome is
// refused, and every refusal leaves the stored row as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "api/external_effects.h"
#include "api/failure.h"
#include "releaseworkflow/upload_retry_stage.h"
#include "upload_stage_fixture.h"

namespace strev::releaseworkflow {
namespace upload_retry_stage_test {

using namespace upload_stage_testing;

std::vector<std::string> IDs(const std::vector<api::TrackerID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

api::WorkflowFailure InjectionFailure(const std::string& tracker, const api::OperationFailureCode& code) {
  api::WorkflowFailure f;
  f.Failure.Code = code;
  f.Failure.Operation = api::OperationKindClientInjection;
  f.Failure.Message = "qBittorrent refused the torrent.";
  f.Failure.Recovery = code == api::FailureUnknownSubmissionOutcome ? api::RecoveryConfirm : api::RecoveryRetry;
  f.TrackerID = api::TrackerID(tracker);
  f.Resource = "upload:" + tracker;
  return f;
}

// Submitted, but the torrent client refused the torrent (or, with `code` unknown, may have).
api::UploadTrackerResult InjectionFailed(const std::string& tracker,
                                         const api::OperationFailureCode& code = api::FailureClientInjectionFailed) {
  api::UploadTrackerResult r = FakeExecution::Completed(api::TrackerID(tracker));
  r.ClientInjectionStatus = api::StageStatusFailed;
  r.ClientInjected = false;
  r.ClientFailureCode = code;
  r.ClientInjectionMessage = "qBittorrent refused the torrent.";
  r.RemoteID = "remote-" + tracker;
  r.Failures.push_back(InjectionFailure(tracker, code));
  r.Status = r.DerivedStatus();
  return r;
}

// A submission that began and whose outcome was never recorded.
api::UploadTrackerResult SubmissionUnknown(const std::string& tracker) {
  api::UploadTrackerResult r;
  r.TrackerID = api::TrackerID(tracker);
  r.Status = api::StageStatusFailed;
  r.SubmissionStatus = api::StageStatusFailed;
  r.ClientInjectionStatus = api::StageStatusPending;
  r.SubmissionReceiptID = "effect_" + tracker;
  r.SubmissionOperationID = api::WorkflowOperationID("operation_" + tracker);
  api::WorkflowFailure f;
  f.Failure.Code = api::FailureUnknownSubmissionOutcome;
  f.Failure.Operation = api::OperationKindUploadExecute;
  f.Failure.Message = "Outcome unknown.";
  f.Failure.Recovery = api::RecoveryConfirm;
  f.TrackerID = r.TrackerID;
  r.Failures.push_back(f);
  return r;
}

std::vector<api::TrackerID> Trackers(std::vector<std::string> ids) {
  std::vector<api::TrackerID> out;
  for (auto& id : ids) out.emplace_back(std::move(id));
  return out;
}

using Retrier = std::function<Result<std::vector<api::UploadTrackerResult>>(const std::vector<api::TrackerID>&)>;

TEST(UploadRetryRuleTest, OnlyAPlainInjectionFailureIsAnInjectionRetryTarget) {
  api::UploadTrackerResult unknown_besides = InjectionFailed("AAA");
  unknown_besides.Failures.push_back(InjectionFailure("AAA", api::FailureUnknownSubmissionOutcome));
  api::UploadTrackerResult lost_receipt = InjectionFailed("AAA");
  lost_receipt.Failures.push_back(InjectionFailure("AAA", api::FailureReceiptRetention));
  struct Case {
    std::string what;
    api::UploadTrackerResult entry;
    bool want;
  } cases[] = {
      {"a refused torrent", InjectionFailed("AAA"), true},
      {"an unknown injection outcome", InjectionFailed("AAA", api::FailureUnknownSubmissionOutcome), false},
      {"a refused torrent beside an unknown outcome", unknown_besides, false},
      {"a lost receipt", lost_receipt, false},
      {"a completed injection", FakeExecution::Completed(api::TrackerID("AAA")), false},
  };
  for (const Case& c : cases) EXPECT_EQ(injectionRetryTarget(c.entry), c.want) << c.what;
}

class UploadRetryTest : public UploadStageTest {
 protected:
  // Executes the current plan with the execution answering `returned` (trackers without an
  // entry return no outcome and so fail retryably); the builder then forgets the script.
  api::UploadResult Executed(std::vector<api::UploadTrackerResult> returned) {
    builder_->tweak = [returned](BuiltUploadPlan& built) {
      dynamic_cast<FakeExecution&>(*built.Execution).on_execute = [returned](const std::vector<api::TrackerID>&) {
        UploadExecutionOutcome outcome;
        outcome.Results = returned;
        return outcome;
      };
    };
    auto executed = ExecuteUpload(*module_);
    builder_->tweak = nullptr;
    EXPECT_TRUE(executed) << executed.error().message();
    return executed ? *executed->UploadResult : api::UploadResult{};
  }

  static api::UploadResultRef Ref(const api::UploadResult& result) { return {result.ID, result.Revision}; }

  Result<api::ReleaseWorkflowCurrent> RetryFailed(const api::UploadResultRef& result, std::vector<std::string> ids) {
    RetryFailedUploadsCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.Retry.Result = result;
    command.Retry.TrackerIDs = Trackers(std::move(ids));
    command.IdempotencyKey = "retry-" + std::to_string(++commands_);
    return module_->Execute(ctx_, kOwner, command);
  }

  Result<api::ReleaseWorkflowCurrent> RetryInjections(const api::UploadResultRef& result,
                                                      std::vector<std::string> ids) {
    RetryClientInjectionsCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Stored(id_).Workflow.Revision;
    command.Retry.Result = result;
    command.Retry.TrackerIDs = Trackers(std::move(ids));
    command.IdempotencyKey = "inject-" + std::to_string(++commands_);
    return module_->Execute(ctx_, kOwner, command);
  }

  void Authority(std::vector<std::string> trackers) {
    builder_->authority = RegisteredArtifactAuthority{};
    builder_->authority.ClientSubject.SourcePath = kReleaseRef.SourcePath;
    for (const auto& t : trackers) builder_->authority.Torrents[t] = Torrent(t);
  }
};

TEST_F(UploadRetryTest, AFailedTrackerIsSubmittedAgainAndMergedIntoTheEarlierList) {
  Authority({"AAA"});
  const api::UploadResult earlier = Executed({InjectionFailed("AAA")});
  ASSERT_EQ(earlier.Results.size(), 2u);
  ASSERT_TRUE(earlier.Results[1].SubmissionRetryable());

  Authority({"BBB"});
  auto retried = RetryFailed(Ref(earlier), {" bbb", "BBB "});
  ASSERT_TRUE(retried) << retried.error().message();
  ASSERT_EQ(builder_->builds, 2);
  EXPECT_FALSE(builder_->seen_options->DryRun);
  EXPECT_EQ(IDs(builder_->seen_options->TrackerIDs), (std::vector<std::string>{"BBB"}));
  const FakeExecution& execution = *builder_->executions[1];
  ASSERT_EQ(execution.executions.size(), 1u);
  EXPECT_EQ(IDs(execution.executions[0]), (std::vector<std::string>{"BBB"}));
  EXPECT_EQ(execution.released, 1);

  const api::UploadResult& result = *retried->UploadResult;
  EXPECT_NE(result.ID, earlier.ID);
  ASSERT_EQ(result.Results.size(), 2u);
  EXPECT_EQ(result.Results[0], earlier.Results[0]);
  EXPECT_EQ(result.Results[1], FakeExecution::Completed(api::TrackerID("BBB")));
  EXPECT_EQ(result.Status, api::StageStatusPartial);
  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.UploadResult, Ref(result));
  EXPECT_EQ(s.UploadResults.at(earlier.ID), earlier) << "the earlier result stays as it was";
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusCompleted);

  // AAA's injection may still be retried: the new result carries both registered torrents.
  auto authority = registeredArtifactAuthority(*vault_, kOwner, id_, result.ID, clock_->Now());
  ASSERT_TRUE(authority);
  EXPECT_EQ(authority->Torrents.size(), 2u);
  EXPECT_TRUE(authority->Torrents.contains("AAA"));
  EXPECT_TRUE(authority->Torrents.contains("BBB"));

  // The earlier result listed BBB as failed: retrying from it would submit BBB a second time.
  const std::string before = Row(id_);
  for (bool injection : {false, true}) {
    auto older = injection ? RetryInjections(Ref(earlier), {"AAA"}) : RetryFailed(Ref(earlier), {"BBB"});
    ASSERT_FALSE(older);
    EXPECT_TRUE(older.error().Is(ErrRevisionConflict)) << older.error().message();
    EXPECT_EQ(Row(id_), before);
  }
  EXPECT_EQ(builder_->builds, 2);
  EXPECT_TRUE(builder_->retried.empty());
}

TEST_F(UploadRetryTest, AClientInjectionRetryChangesOnlyTheInjectionFields) {
  Authority({"AAA", "BBB"});
  const api::UploadResult earlier =
      Executed({InjectionFailed("AAA"), FakeExecution::Completed(api::TrackerID("BBB"))});
  builder_->on_retry = [](const std::vector<api::TrackerID>& ids) {
    api::UploadTrackerResult r;
    r.TrackerID = ids.at(0);
    r.ClientInjectionStatus = api::StageStatusCompleted;
    r.ClientInjected = true;
    // Submission fields of the answer are not the injection's to change.
    r.SubmissionStatus = api::StageStatusFailed;
    r.RemoteID = "other";
    return Result<std::vector<api::UploadTrackerResult>>(std::vector<api::UploadTrackerResult>{r});
  };
  auto retried = RetryInjections(Ref(earlier), {"aaa"});
  ASSERT_TRUE(retried) << retried.error().message();
  EXPECT_EQ(builder_->builds, 1) << "nothing is submitted again";
  ASSERT_EQ(builder_->retried.size(), 1u);
  EXPECT_EQ(IDs(builder_->retried[0]), (std::vector<std::string>{"AAA"}));
  EXPECT_EQ(builder_->retry_authority->Torrents.size(), 2u);

  api::UploadTrackerResult want = earlier.Results[0];
  want.ClientInjectionStatus = api::StageStatusCompleted;
  want.ClientInjected = true;
  want.ClientFailureCode = api::OperationFailureCode();
  want.ClientInjectionMessage.clear();
  want.Failures.clear();
  want.Status = api::StageStatusCompleted;
  const api::UploadResult& result = *retried->UploadResult;
  ASSERT_EQ(result.Results.size(), 2u);
  EXPECT_EQ(result.Results[0], want);
  EXPECT_EQ(result.Results[1], earlier.Results[1]);
  EXPECT_EQ(result.Status, api::StageStatusCompleted);
  EXPECT_EQ(result.InputFingerprint, earlier.InputFingerprint);
  EXPECT_EQ(result.Dupes, earlier.Dupes);
  const State s = Stored(id_);
  EXPECT_EQ(s.Workflow.UploadResult, Ref(result));
  EXPECT_EQ(s.UploadResults.at(earlier.ID), earlier);
}

TEST_F(UploadRetryTest, RefusalsLeaveTheStoredRowAsItWas) {
  struct Case {
    std::string what;
    std::function<void(State&)> arrange;  // applied to the stored state first
    bool injection;
    std::vector<std::string> trackers;
    std::string want;  // the message, or the failure code of an OperationError
    Retrier on_retry = nullptr;
    int hours_later = 0;
  } cases[] = {
      {"a completed tracker", nullptr, false, {"AAA"},
       "release workflow invalid transition: tracker AAA did not fail in the referenced upload result"},
      {"no tracker", nullptr, false, {},
       "release workflow invalid transition: failed upload retry targets are required"},
      {"a submission failure", nullptr, true, {"BBB"},
       "release workflow invalid transition: tracker BBB has no retryable client injection in the referenced upload "
       "result"},
      {"no injection", nullptr, true, {},
       "release workflow invalid transition: client injection retry targets are required"},
      {"another duplicate assessment",
       [](State& s) { s.UploadResults.begin()->second.Dupes.Revision += 1; }, false, {"BBB"},
       "release workflow invalid transition: prior upload result is stale"},
      {"a release-wide unknown outcome",
       [](State& s) {
         api::RequiredAction action;
         action.ID = api::RequiredActionID("action_unknown");
         action.Kind = api::RequiredActionReconcileSubmission;
         action.Status = api::RequiredActionStatusPending;
         action.WorkflowRevision = s.Workflow.Revision;
         action.Prompt = "Verify.";
         s.Workflow.RequiredActions = {action};
         s.Workflow.Status = api::WorkflowStatusBlocked;
       },
       true, {"AAA"}, "unknown_submission_outcome"},
      {"an unrelated tracker in the answer", nullptr, true, {"AAA"},
       "release workflow client injection retry returned an unrelated tracker",
       [](const std::vector<api::TrackerID>&) -> Result<std::vector<api::UploadTrackerResult>> {
         api::UploadTrackerResult r;
         r.TrackerID = api::TrackerID("ZZZ");
         return std::vector<api::UploadTrackerResult>{r};
       }},
      {"a failing torrent client", nullptr, true, {"AAA"}, "release workflow retry client injections: client down",
       [](const std::vector<api::TrackerID>&) -> Result<std::vector<api::UploadTrackerResult>> {
         return Error::New("client down");
       }},
      {"an authority past its day", nullptr, true, {"AAA"}, "stale_result", nullptr, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    builder_ = std::make_shared<FakeUploadBuilder>();
    SetUp();
    Authority({"AAA"});
    const api::UploadResult earlier = Executed({InjectionFailed("AAA")});
    if (c.arrange) {
      State s = Stored(id_);
      c.arrange(s);
      s.Workflow.Revision += 1;
      Overwrite(s);
    }
    builder_->on_retry = c.on_retry;
    clock_->Advance(std::chrono::hours(c.hours_later));
    const std::string before = Row(id_);
    auto got = c.injection ? RetryInjections(Ref(earlier), c.trackers) : RetryFailed(Ref(earlier), c.trackers);
    ASSERT_FALSE(got);
    if (auto failure = api::AsOperationFailure(got.error())) {
      EXPECT_EQ(failure->Code.str(), c.want) << got.error().message();
      if (c.want == "stale_result") {
        EXPECT_EQ(failure->Recovery, api::RecoveryNone);
        EXPECT_EQ(failure->Operation, api::OperationKindClientInjection);
        EXPECT_EQ(failure->Message,
                  "Registered tracker artifact authority is unavailable. The tracker upload will not be resubmitted.");
        EXPECT_TRUE(got.error().Is(ErrPrivateResourceUnavailable));
      } else {
        EXPECT_EQ(failure->Recovery, api::RecoveryConfirm);
        EXPECT_EQ(failure->Operation, api::OperationKindClientInjection);
      }
    } else {
      EXPECT_EQ(got.error().message(), c.want);
    }
    EXPECT_EQ(Row(id_), before);
    EXPECT_EQ(builder_->builds, 1) << "no plan is built for a refused retry";
  }
}

TEST_F(UploadRetryTest, AnUnknownSubmissionIsNeverSubmittedAgainByARetry) {
  const api::UploadResult earlier = Executed({SubmissionUnknown("BBB")});
  State s = Stored(id_);
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  ASSERT_EQ(s.Workflow.RequiredActions[0].TrackerID, api::TrackerID("BBB"));

  const std::string before = Row(id_);
  auto pending = RetryFailed(Ref(earlier), {"BBB"});
  ASSERT_FALSE(pending);
  auto failure = api::AsOperationFailure(pending.error());
  ASSERT_TRUE(failure) << pending.error().message();
  EXPECT_EQ(failure->Code, api::FailureUnknownSubmissionOutcome);
  EXPECT_EQ(failure->Recovery, api::RecoveryConfirm);
  EXPECT_TRUE(pending.error().Is(ErrInvalidTransition));
  EXPECT_EQ(Row(id_), before);

  // Without the action the entry still does not qualify: its outcome is unknown.
  s.Workflow.RequiredActions.clear();
  s.Workflow.Status = api::WorkflowStatusCompleted;
  s.Workflow.Revision += 1;
  Overwrite(s);
  const std::string cleared = Row(id_);
  auto unqualified = RetryFailed(Ref(earlier), {"BBB"});
  ASSERT_FALSE(unqualified);
  EXPECT_EQ(unqualified.error().message(),
            "release workflow invalid transition: tracker BBB did not fail in the referenced upload result");
  EXPECT_EQ(Row(id_), cleared);
  EXPECT_EQ(builder_->builds, 1);

  // The pending action of BBB does not hold back AAA, which failed plainly.
  builder_ = std::make_shared<FakeUploadBuilder>();
  SetUp();
  const api::UploadResult again = Executed({SubmissionUnknown("BBB")});
  auto other = RetryFailed(Ref(again), {"AAA"});
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_EQ(other->UploadResult->Results.at(0), FakeExecution::Completed(api::TrackerID("AAA")));
  EXPECT_EQ(other->UploadResult->Results.at(1), again.Results.at(1));
}

TEST_F(UploadRetryTest, AnUnknownInjectionIsRetriedOnlyOnceConfirmedIncomplete) {
  Authority({"AAA"});
  const api::UploadResult earlier = Executed(
      {InjectionFailed("AAA", api::FailureUnknownSubmissionOutcome), FakeExecution::Completed(api::TrackerID("BBB"))});
  const State s = Stored(id_);
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction action = s.Workflow.RequiredActions[0];
  ASSERT_EQ(action.EffectKind, api::EffectKindClientInjection);

  const std::string before = Row(id_);
  auto pending = RetryInjections(Ref(earlier), {"AAA"});
  ASSERT_FALSE(pending);
  auto failure = api::AsOperationFailure(pending.error());
  ASSERT_TRUE(failure) << pending.error().message();
  EXPECT_EQ(failure->Code, api::FailureUnknownSubmissionOutcome);
  EXPECT_EQ(Row(id_), before);
  EXPECT_TRUE(builder_->retried.empty());

  // The user confirms the injection did not complete: the result is rewritten as a plain
  // injection failure, which the retry then injects.
  api::ReleaseWorkflowEffectRecord effect;
  effect.OwnerID = std::string(kOwner);
  effect.WorkflowID = id_;
  effect.OperationID = api::WorkflowOperationID("operation_00000000000000000000000000000043");
  effect.EffectID = "effect_00000000000000000000000000000043";
  effect.Kind = api::EffectKindClientInjection;
  effect.ScopeID = action.EffectScopeID;
  effect.SemanticFingerprint = Print('6');
  effect.StartedAt = clock_->Now();
  effect.UpdatedAt = clock_->Now();
  auto begun = repo_->BeginEffect(ctx_, effect);
  ASSERT_TRUE(begun) << begun.error().message();
  ResolveActionCommand answer;
  answer.WorkflowID = id_;
  answer.ExpectedRevision = s.Workflow.Revision;
  answer.Answer.ActionID = action.ID;
  answer.Answer.WorkflowRevision = s.Workflow.Revision;
  answer.Answer.SelectedValues = {"not_completed"};
  answer.IdempotencyKey = "answer-1";
  auto answered = module_->Execute(ctx_, kOwner, answer);
  ASSERT_TRUE(answered) << answered.error().message();
  ASSERT_TRUE(answered->UploadResult);

  auto retried = RetryInjections(Ref(*answered->UploadResult), {"AAA"});
  ASSERT_TRUE(retried) << retried.error().message();
  ASSERT_EQ(builder_->retried.size(), 1u);
  EXPECT_TRUE(retried->UploadResult->Results.at(0).ClientInjected);
  EXPECT_EQ(retried->UploadResult->Status, api::StageStatusCompleted);
}

}  // namespace upload_retry_stage_test
}  // namespace strev::releaseworkflow
