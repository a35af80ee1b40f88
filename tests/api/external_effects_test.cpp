#include "api/external_effects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/effect_ledger.h"

namespace strev::api {
namespace external_effects_test {

using std::chrono::minutes;
using std::chrono::seconds;

const WorkflowFingerprint kFP1(std::string(64, '1'));
const WorkflowFingerprint kFP2(std::string(64, '2'));
const Time kStart = Time::FromCivil(2024, 6, 1, 12, 0, 0);

SubmissionContentIdentity contentIdentity(char sample = 'a') {
  auto identity = NewSubmissionContentIdentity(SubmissionContentScopeFileSet,
                                               {{"Movie/movie.mkv", 1000, std::string(64, sample)}});
  EXPECT_TRUE(identity) << identity.error().message();
  return *identity;
}

SubmissionFenceAuthority authority(char sample = 'a') {
  return SubmissionFenceAuthority{contentIdentity(sample), "aither.cc", "process_1", 7};
}

// A reporter that counts calls, to prove when none is asked.
class CountingReporter final : public WorkflowExternalEffectReporter {
 public:
  Result<WorkflowExternalEffectReceipt> Begin(Context&, const WorkflowExternalEffect&) override {
    ++begins;
    if (fail) return *fail;
    return WorkflowExternalEffectReceipt{"effect_x", WorkflowOperationID("operation_1"), false};
  }
  Result<void> Complete(Context&, const WorkflowExternalEffectReceipt&, bool) override {
    ++completes;
    return Ok();
  }
  int begins = 0;
  int completes = 0;
  std::optional<Error> fail;
};

// ---- Context functions and validation ----

TEST(ExternalEffectValidationTest, RuleOrder) {
  struct Case {
    std::string name;
    WorkflowExternalEffect effect;
    std::string want;
  } cases[] = {
      {"no kind", {{}, "BLU", kFP1, {}}, "workflow external effect kind is required"},
      {"bad kind", {WorkflowExternalEffectKind("upload"), "BLU", kFP1, {}},
       "unsupported workflow external effect kind \"upload\""},
      {"blank scope", {EffectKindImageHosting, "  ", kFP1, {}},
       "workflow external effect scope and semantic fingerprint are required"},
      {"no fingerprint", {EffectKindImageHosting, "ptpimg", {}, {}},
       "workflow external effect scope and semantic fingerprint are required"},
      {"fence on image hosting", {EffectKindImageHosting, "ptpimg", kFP1, authority()},
       "submission fence is only valid for tracker submission"},
      {"fence without lease holder is fine here",
       {EffectKindTrackerSubmission, "AITHER", kFP1, SubmissionFenceAuthority{contentIdentity(), "aither.cc", "", 0}},
       ""},
      {"site with line feed",
       {EffectKindTrackerSubmission, "AITHER", kFP1, SubmissionFenceAuthority{contentIdentity(), "aither.cc\n", "p", 1}},
       "workflow external effect submission fence: submission fence tracker site is invalid"},
      {"blank site",
       {EffectKindTrackerSubmission, "AITHER", kFP1, SubmissionFenceAuthority{contentIdentity(), "   ", "p", 1}},
       "workflow external effect submission fence: submission fence authority is incomplete"},
  };
  for (auto& c : cases) {
    auto got = validateWorkflowExternalEffect(c.effect);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(ExternalEffectValidationTest, NonCanonicalDigestAndIncompleteAuthority) {
  SubmissionFenceAuthority a = authority();
  a.ContentIdentity.Files->at(0).Size = 2000;  // digest was computed from other files
  auto got = a.ValidateSubmission();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "submission fence content identity is not canonical");

  SubmissionFenceAuthority incomplete = authority();
  incomplete.Fence = 0;
  EXPECT_TRUE(incomplete.ValidateSubmission());
  ASSERT_FALSE(incomplete.Validate());
  EXPECT_EQ(incomplete.Validate().error().message(), "submission fence authority is incomplete");
}

TEST(ExternalEffectContextTest, BeginAndCompleteWithoutAndWithReporter) {
  Context ctx = Context::Background();
  WorkflowExternalEffect image{EffectKindImageHosting, "ptpimg", kFP1, {}};
  auto receipt = BeginWorkflowExternalEffect(ctx, image);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(*receipt, WorkflowExternalEffectReceipt{});

  WorkflowExternalEffect fenced{EffectKindTrackerSubmission, "AITHER", kFP1, authority()};
  auto refused = BeginWorkflowExternalEffect(ctx, fenced);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "workflow submission fence reporter is required");

  auto reporter = std::make_shared<CountingReporter>();
  Context with = WithWorkflowExternalEffectReporter(ctx, reporter);
  EXPECT_EQ(WorkflowExternalEffectReporterFromContext(with), reporter);
  EXPECT_EQ(WorkflowExternalEffectReporterFromContext(ctx), nullptr);

  // A fence on the wrong kind is refused before any reporter is asked.
  WorkflowExternalEffect bad{EffectKindImageHosting, "ptpimg", kFP1, authority()};
  EXPECT_FALSE(BeginWorkflowExternalEffect(with, bad));
  EXPECT_EQ(reporter->begins, 0);

  ASSERT_TRUE(BeginWorkflowExternalEffect(with, image));
  EXPECT_EQ(reporter->begins, 1);

  EXPECT_TRUE(CompleteWorkflowExternalEffect(with, WorkflowExternalEffectReceipt{}, true));
  EXPECT_TRUE(CompleteWorkflowExternalEffect(with, {"effect_1", WorkflowOperationID("operation_1"), true}, true));
  EXPECT_TRUE(CompleteWorkflowExternalEffect(with, {"  ", WorkflowOperationID("operation_1"), false}, true));
  EXPECT_EQ(reporter->completes, 0);
  EXPECT_TRUE(CompleteWorkflowExternalEffect(with, {"effect_1", WorkflowOperationID("operation_1"), false}, true));
  EXPECT_EQ(reporter->completes, 1);

  reporter->fail = Error::New("disk full");
  auto wrapped = BeginWorkflowExternalEffect(with, image);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "workflow external effect begin: disk full");
  EXPECT_FALSE(OutcomeUnknownReceipt(wrapped.error()));
}

// ---- The begin decision ----

ReleaseWorkflowEffectRecord stored(std::string id, WorkflowEffectStatus status, WorkflowFingerprint fp, int minute) {
  ReleaseWorkflowEffectRecord e;
  e.OwnerID = "cli";
  e.WorkflowID = WorkflowID("workflow_1");
  e.OperationID = WorkflowOperationID("operation_1");
  e.EffectID = std::move(id);
  e.Kind = EffectKindImageHosting;
  e.ScopeID = "ptpimg";
  e.SemanticFingerprint = std::move(fp);
  e.Status = std::move(status);
  e.StartedAt = kStart.Add(minutes(minute));
  e.UpdatedAt = e.StartedAt;
  return e;
}

TEST(EffectBeginDecisionTest, FindsAnyEarlierSuccessAndAnyOpenAttempt) {
  // The succeeded upload of FP1 is older than a failed upload of other content: a retry of
  // FP1 must still be recognised as done.
  auto decision = DecideWorkflowEffectBegin(
      {stored("effect_a", EffectStatusSucceeded, kFP1, 1), stored("effect_b", EffectStatusFailed, kFP2, 2)}, kFP1);
  EXPECT_EQ(decision.Action, EffectBeginAction::kAlreadySucceeded);
  EXPECT_EQ(decision.Existing->EffectID, "effect_a");

  decision = DecideWorkflowEffectBegin({stored("effect_a", EffectStatusSucceeded, kFP2, 1)}, kFP1);
  EXPECT_EQ(decision.Action, EffectBeginAction::kStart);

  decision = DecideWorkflowEffectBegin(
      {stored("effect_a", EffectStatusUnknown, kFP2, 1), stored("effect_b", EffectStatusSucceeded, kFP1, 2)}, kFP1);
  EXPECT_EQ(decision.Action, EffectBeginAction::kOutcomeUnknown);
  EXPECT_EQ(decision.Existing->EffectID, "effect_a");

  // Ties on the start time are broken by the greater effect id, whatever the input order.
  auto first = DecideWorkflowEffectBegin(
      {stored("effect_a", EffectStatusSucceeded, kFP1, 1), stored("effect_c", EffectStatusSucceeded, kFP1, 1)}, kFP1);
  auto second = DecideWorkflowEffectBegin(
      {stored("effect_c", EffectStatusSucceeded, kFP1, 1), stored("effect_a", EffectStatusSucceeded, kFP1, 1)}, kFP1);
  EXPECT_EQ(first.Existing->EffectID, "effect_c");
  EXPECT_EQ(second.Existing->EffectID, "effect_c");
}

TEST(EffectBeginDecisionTest, CompletionTable) {
  EXPECT_TRUE(workflowEffectCompletable(EffectStatusStarted, EffectStatusSucceeded, true));
  EXPECT_TRUE(workflowEffectCompletable(EffectStatusStarted, EffectStatusFailed, false));
  EXPECT_TRUE(workflowEffectCompletable(EffectStatusUnknown, EffectStatusSucceeded, false));
  EXPECT_FALSE(workflowEffectCompletable(EffectStatusUnknown, EffectStatusSucceeded, true));
  EXPECT_FALSE(workflowEffectCompletable(EffectStatusUnknown, EffectStatusFailed, false));
  EXPECT_FALSE(workflowEffectCompletable(EffectStatusSucceeded, EffectStatusSucceeded, false));
  EXPECT_FALSE(workflowEffectCompletable(EffectStatusStarted, EffectStatusUnknown, false));
}

// ---- The in-memory ledger and reporter ----

class EffectLedgerTest : public testing::Test {
 protected:
  EffectLedgerTest() : clock_(kStart) {
    ActiveInputRecord input;
    input.State = ActiveInputActive;
    input.Revision = 3;
    input.Fence = 7;
    input.OwnerID = "cli";
    input.CoordinatorID = "process_1";
    input.LeaseExpiresAt = kStart.Add(minutes(10));
    input.InputID = "input_1";
    input.SourceVersion = "v1";
    input.WorkflowID = WorkflowID("workflow_1");
    ledger_->SetActiveInput(input);
  }

  std::shared_ptr<InMemoryWorkflowExternalEffectReporter> reporter(std::string workflow = "workflow_1",
                                                                  std::string operation = "operation_1") {
    return std::make_shared<InMemoryWorkflowExternalEffectReporter>(
        ledger_, WorkflowScope{"cli", WorkflowID(workflow)}, WorkflowOperationID(operation), clock_);
  }

  Context contextFor(std::shared_ptr<WorkflowExternalEffectReporter> r, ActiveInputAuthority a = {"process_1", 7}) {
    return WithActiveInputAuthority(WithWorkflowExternalEffectReporter(Context::Background(), std::move(r)), a);
  }

  FakeClock clock_;
  std::shared_ptr<InMemoryEffectLedger> ledger_ = std::make_shared<InMemoryEffectLedger>();
};

TEST_F(EffectLedgerTest, SucceededImageUploadIsNotRepeatedAfterLaterFailure) {
  Context ctx = contextFor(reporter());
  WorkflowExternalEffect first{EffectKindImageHosting, "ptpimg", kFP1, {}};
  WorkflowExternalEffect other{EffectKindImageHosting, "ptpimg", kFP2, {}};

  auto a = BeginWorkflowExternalEffect(ctx, first);
  ASSERT_TRUE(a);
  ASSERT_FALSE(a->EffectID.empty());
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *a, true));
  clock_.Advance(seconds(5));
  auto b = BeginWorkflowExternalEffect(ctx, other);
  ASSERT_TRUE(b);
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *b, false));
  clock_.Advance(seconds(5));

  auto again = BeginWorkflowExternalEffect(ctx, first);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->AlreadySucceeded);
  EXPECT_EQ(again->EffectID, a->EffectID);
  EXPECT_EQ(ledger_->Effects().size(), 2u);

  // The failed one may be begun again.
  auto retry = BeginWorkflowExternalEffect(ctx, other);
  ASSERT_TRUE(retry);
  EXPECT_FALSE(retry->AlreadySucceeded);
  EXPECT_NE(retry->EffectID, b->EffectID);
}

TEST_F(EffectLedgerTest, SucceededClientInjectionIsNotRepeatedAfterLaterFailure) {
  Context ctx = contextFor(reporter());
  WorkflowExternalEffect inject{EffectKindClientInjection, "AITHER", kFP1, {}};
  auto a = BeginWorkflowExternalEffect(ctx, inject);
  ASSERT_TRUE(a);
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *a, true));
  clock_.Advance(seconds(1));
  auto b = BeginWorkflowExternalEffect(ctx, {EffectKindClientInjection, "AITHER", kFP2, {}});
  ASSERT_TRUE(b);
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *b, false));
  auto again = BeginWorkflowExternalEffect(ctx, inject);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->AlreadySucceeded);
}

TEST_F(EffectLedgerTest, CrashLeavesUnknownOutcomeThatKeepsItsReceipt) {
  Context ctx = contextFor(reporter());
  WorkflowExternalEffect image{EffectKindImageHosting, "ptpimg", kFP1, {}};
  auto a = BeginWorkflowExternalEffect(ctx, image);
  ASSERT_TRUE(a);

  // Still started: a second attempt is refused with the first attempt's receipt.
  auto open = BeginWorkflowExternalEffect(ctx, {EffectKindImageHosting, "ptpimg", kFP2, {}});
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.error().Is(ErrExternalEffectOutcomeUnknown));
  EXPECT_EQ(open.error().message(),
            "workflow external effect begin: api: release workflow external effect outcome is unknown");
  auto receipt = OutcomeUnknownReceipt(open.error());
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->EffectID, a->EffectID);
  EXPECT_EQ(receipt->OperationID, WorkflowOperationID("operation_1"));

  // The operation ends without completing it.
  ASSERT_TRUE(ledger_->MarkOperationEffectsUnknown(ctx, "cli", WorkflowID("workflow_1"),
                                                   WorkflowOperationID("operation_1"), clock_.Now()));
  auto next = reporter("workflow_1", "operation_2");
  Context ctx2 = contextFor(next);
  auto refused = BeginWorkflowExternalEffect(ctx2, image);
  ASSERT_FALSE(refused);
  EXPECT_EQ(OutcomeUnknownReceipt(refused.error())->EffectID, a->EffectID);

  // Another workflow's scope is independent.
  Context other = contextFor(reporter("workflow_2"));
  EXPECT_TRUE(BeginWorkflowExternalEffect(other, image));

  // The user confirms it did not happen: the effect fails and may be begun again.
  ASSERT_TRUE(ledger_->ResolveEffectUnknown(ctx2, "cli", WorkflowID("workflow_1"), EffectKindImageHosting, "ptpimg",
                                            clock_.Now(), {*receipt}, {}));
  // Replaying the same resolution is accepted without change.
  ASSERT_TRUE(ledger_->ResolveEffectUnknown(ctx2, "cli", WorkflowID("workflow_1"), EffectKindImageHosting, "ptpimg",
                                            clock_.Now(), {*receipt}, {}));
  EXPECT_TRUE(BeginWorkflowExternalEffect(ctx2, image));
}

TEST_F(EffectLedgerTest, CompletionRules) {
  auto r = reporter();
  Context ctx = contextFor(r);
  auto a = BeginWorkflowExternalEffect(ctx, {EffectKindImageHosting, "ptpimg", kFP1, {}});
  ASSERT_TRUE(a);
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *a, true));
  // Twice: the attempt is no longer open.
  auto twice = CompleteWorkflowExternalEffect(ctx, *a, true);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().Is(ErrExternalEffectConflict));

  // A receipt never begun by this reporter.
  auto stranger = r->Complete(ctx, {"effect_zzz", WorkflowOperationID("operation_1"), false}, true);
  ASSERT_FALSE(stranger);
  EXPECT_TRUE(stranger.error().Is(ErrExternalEffectConflict));

  // A late success of an unknown effect is recorded; a late failure is not.
  auto b = BeginWorkflowExternalEffect(ctx, {EffectKindClientInjection, "BLU", kFP1, {}});
  ASSERT_TRUE(b);
  ASSERT_TRUE(ledger_->MarkOperationEffectsUnknown(ctx, "cli", WorkflowID("workflow_1"),
                                                   WorkflowOperationID("operation_1"), clock_.Now()));
  auto effects = ledger_->Effects();
  ReleaseWorkflowEffectRecord unknown = effects.back();
  ASSERT_EQ(unknown.Status, EffectStatusUnknown);
  EXPECT_FALSE(ledger_->CompleteEffect(ctx, EffectStatusFailed, unknown));
  EXPECT_FALSE(ledger_->CompleteEffect(ctx, WorkflowEffectStatus("unknown"), unknown));
  EXPECT_TRUE(ledger_->CompleteEffect(ctx, EffectStatusSucceeded, unknown));
}

TEST_F(EffectLedgerTest, SubmissionFenceAcrossWorkflows) {
  WorkflowExternalEffect submit{EffectKindTrackerSubmission, "AITHER", kFP1, authority()};
  Context ctx = contextFor(reporter());
  auto a = BeginWorkflowExternalEffect(ctx, submit);
  ASSERT_TRUE(a) << a.error().message();

  auto fence = ledger_->LoadSubmissionFence(ctx, contentIdentity(), " aither.cc ");
  ASSERT_TRUE(fence);
  EXPECT_EQ(fence->Status, EffectStatusStarted);
  EXPECT_EQ(fence->EffectID, a->EffectID);
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *a, true));
  fence = ledger_->LoadSubmissionFence(ctx, contentIdentity(), "aither.cc");
  ASSERT_TRUE(fence);
  EXPECT_EQ(fence->Status, EffectStatusSucceeded);
  EXPECT_TRUE(fence->ConfirmedAt.has_value());

  // The same content from a second workflow, now holding the input: already succeeded,
  // naming the first workflow's operation and effect.
  ActiveInputRecord input;
  input.State = ActiveInputActive;
  input.Fence = 8;
  input.OwnerID = "cli";
  input.CoordinatorID = "process_2";
  input.LeaseExpiresAt = kStart.Add(minutes(10));
  input.WorkflowID = WorkflowID("workflow_2");
  ledger_->SetActiveInput(input);
  SubmissionFenceAuthority second = authority();
  second.CoordinatorID = "process_2";
  second.Fence = 8;
  Context ctx2 = contextFor(reporter("workflow_2", "operation_9"), {"process_2", 8});
  auto again = BeginWorkflowExternalEffect(ctx2, {EffectKindTrackerSubmission, "AITHER", kFP2, second});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->AlreadySucceeded);
  EXPECT_EQ(again->EffectID, a->EffectID);
  EXPECT_EQ(again->OperationID, WorkflowOperationID("operation_1"));

  // A fence held open by another workflow refuses without handing out its receipt.
  SubmissionFenceAuthority otherContent = second;
  otherContent.ContentIdentity = contentIdentity('b');
  ASSERT_TRUE(BeginWorkflowExternalEffect(ctx2, {EffectKindTrackerSubmission, "BLU", kFP2, otherContent}));
  input.CoordinatorID = "process_1";
  input.Fence = 7;
  input.WorkflowID = WorkflowID("workflow_1");
  ledger_->SetActiveInput(input);
  SubmissionFenceAuthority mine = authority('b');
  auto blocked = BeginWorkflowExternalEffect(ctx, {EffectKindTrackerSubmission, "BLU", kFP2, mine});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Is(ErrExternalEffectOutcomeUnknown));
  ASSERT_TRUE(OutcomeUnknownReceipt(blocked.error()));
  EXPECT_EQ(OutcomeUnknownReceipt(blocked.error())->EffectID, "");
}

TEST_F(EffectLedgerTest, FailedSubmissionReleasesItsFence) {
  WorkflowExternalEffect submit{EffectKindTrackerSubmission, "AITHER", kFP1, authority()};
  Context ctx = contextFor(reporter());
  auto a = BeginWorkflowExternalEffect(ctx, submit);
  ASSERT_TRUE(a);
  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *a, false));
  auto gone = ledger_->LoadSubmissionFence(ctx, contentIdentity(), "aither.cc");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(ErrSubmissionFenceNotFound));
  auto b = BeginWorkflowExternalEffect(ctx, submit);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->AlreadySucceeded);
}

TEST_F(EffectLedgerTest, FencedBeginNeedsTheLease) {
  WorkflowExternalEffect submit{EffectKindTrackerSubmission, "AITHER", kFP1, authority()};
  // The context's authority must equal the submission's.
  Context wrong = contextFor(reporter(), {"process_1", 6});
  auto wrongAuthority = BeginWorkflowExternalEffect(wrong, submit);
  ASSERT_FALSE(wrongAuthority);
  EXPECT_TRUE(wrongAuthority.error().Is(ErrActiveInputLeaseLost));
  Context bare = WithWorkflowExternalEffectReporter(Context::Background(), reporter());
  auto noAuthority = BeginWorkflowExternalEffect(bare, submit);
  ASSERT_FALSE(noAuthority);
  EXPECT_TRUE(noAuthority.error().Is(ErrActiveInputLeaseLost));

  // The lease must still run.
  clock_.Advance(minutes(11));
  Context late = contextFor(reporter());
  auto expired = BeginWorkflowExternalEffect(late, submit);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().Is(ErrActiveInputLeaseLost));
  EXPECT_TRUE(ledger_->Effects().empty());
  EXPECT_TRUE(ledger_->Fences().empty());
}

TEST_F(EffectLedgerTest, UnknownSubmissionConfirmedByResultCannotBeResolved) {
  WorkflowExternalEffect submit{EffectKindTrackerSubmission, "AITHER", kFP1, authority()};
  Context ctx = contextFor(reporter());
  auto a = BeginWorkflowExternalEffect(ctx, submit);
  ASSERT_TRUE(a);
  ASSERT_TRUE(ledger_->MarkOperationEffectsUnknown(ctx, "cli", WorkflowID("workflow_1"),
                                                   WorkflowOperationID("operation_1"), clock_.Now()));
  EXPECT_EQ(ledger_->Fences().at(0).Status, EffectStatusUnknown);

  UploadResult result;
  result.WorkflowID = WorkflowID("workflow_1");
  UploadTrackerResult entry;
  entry.TrackerID = TrackerID("aither");
  entry.Status = StageStatusCompleted;
  entry.SubmissionStatus = StageStatusCompleted;
  entry.SubmissionReceiptID = a->EffectID;
  entry.SubmissionOperationID = a->OperationID;
  result.Results = {entry};

  auto refused = ledger_->ResolveEffectUnknown(ctx, "cli", WorkflowID("workflow_1"), EffectKindTrackerSubmission,
                                               "AITHER", clock_.Now(), {*a}, {result});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrExternalEffectConflict));
  EXPECT_EQ(ledger_->Fences().at(0).Status, EffectStatusUnknown);
  EXPECT_EQ(ledger_->Effects().at(0).Status, EffectStatusUnknown);

  // Receipts must name exactly the unknown effects.
  EXPECT_FALSE(ledger_->ResolveEffectUnknown(ctx, "cli", WorkflowID("workflow_1"), EffectKindTrackerSubmission,
                                             "AITHER", clock_.Now(), {}, {}));
  ASSERT_TRUE(ledger_->ResolveEffectUnknown(ctx, "cli", WorkflowID("workflow_1"), EffectKindTrackerSubmission,
                                            "AITHER", clock_.Now(), {*a}, {}));
  EXPECT_TRUE(ledger_->Fences().empty());
  EXPECT_EQ(ledger_->Effects().at(0).Status, EffectStatusFailed);
}

TEST_F(EffectLedgerTest, PurgeKeepsFencesAndRefusesOpenEffects) {
  Context ctx = contextFor(reporter());
  auto submitted = BeginWorkflowExternalEffect(ctx, {EffectKindTrackerSubmission, "AITHER", kFP1, authority()});
  ASSERT_TRUE(submitted);
  auto refused = ledger_->PurgeWorkflow("cli", WorkflowID("workflow_1"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrExternalEffectOutcomeUnknown));
  EXPECT_EQ(ledger_->Effects().size(), 1u);

  ASSERT_TRUE(CompleteWorkflowExternalEffect(ctx, *submitted, true));
  ASSERT_TRUE(ledger_->PurgeWorkflow("cli", WorkflowID("workflow_1")));
  EXPECT_TRUE(ledger_->Effects().empty());
  ASSERT_EQ(ledger_->Fences().size(), 1u);

  // The content is still known to be on the site after the workflow is gone.
  auto again = BeginWorkflowExternalEffect(ctx, {EffectKindTrackerSubmission, "AITHER", kFP1, authority()});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->AlreadySucceeded);
}

TEST_F(EffectLedgerTest, ConcurrentBeginsOfOneContentStartOnce) {
  // Many tasks race to submit the same content: exactly one obtains the fence.
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      Context ctx = contextFor(reporter("workflow_1", "operation_" + std::to_string(i)));
      auto r = BeginWorkflowExternalEffect(ctx, {EffectKindTrackerSubmission, "AITHER", kFP1, authority()});
      if (r && !r->AlreadySucceeded) ++started;
      if (!r && r.error().Is(ErrExternalEffectOutcomeUnknown)) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(refused.load(), 7);
}

}  // namespace external_effects_test
}  // namespace strev::api
