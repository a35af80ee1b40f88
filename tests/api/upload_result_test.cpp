#include "api/upload_result.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace upload_result_test {

const WorkflowFingerprint kFP(std::string(64, 'a'));
const Time kCreated = Time::FromCivil(2024, 3, 4, 5, 6, 7);

WorkflowFailure failureOf(const OperationFailureCode& code, const OperationKind& op, std::string resource = "") {
  return WorkflowFailure{OperationFailure{code, op, {}, {}, "It failed. Retry.", RecoveryRetry}, TrackerID("AITHER"),
                         std::move(resource)};
}

UploadTrackerResult entry(std::string tracker) {
  UploadTrackerResult r;
  r.TrackerID = TrackerID(std::move(tracker));
  return r;
}

// ---- Derivations ----

struct DerivationCase {
  std::string name;
  std::function<void(UploadTrackerResult&)> setup;
  std::string submission;
  std::string injection;
  std::string derived;
  bool submissionRetryable;
  bool injectionRetryable;
};

// Test listings show the case's name rather than the bytes of the record.
void PrintTo(const DerivationCase& c, std::ostream* os) { *os << c.name; }

class DerivationTest : public testing::TestWithParam<DerivationCase> {};

TEST_P(DerivationTest, EffectiveStatusesDerivedStatusAndRetries) {
  const auto& c = GetParam();
  UploadTrackerResult r = entry("AITHER");
  c.setup(r);
  EXPECT_EQ(r.EffectiveSubmissionStatus().str(), c.submission);
  EXPECT_EQ(r.EffectiveClientInjectionStatus().str(), c.injection);
  EXPECT_EQ(r.DerivedStatus().str(), c.derived);
  EXPECT_EQ(r.SubmissionRetryable(), c.submissionRetryable);
  EXPECT_EQ(r.ClientInjectionRetryable(), c.injectionRetryable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DerivationTest,
    testing::Values(
        DerivationCase{"OnlyInjectionFailureReachedTracker",
                       [](auto& r) {
                         r.Status = StageStatusFailed;
                         r.Failures = {failureOf(FailureClientInjectionFailed, OperationKindClientInjection)};
                       },
                       "completed", "failed", "partial", false, false},
        // A submission failure beside an injection failure: the submission itself failed.
        DerivationCase{"SubmissionAndInjectionFailuresStayFailed",
                       [](auto& r) {
                         r.Status = StageStatusFailed;
                         r.Failures = {failureOf(FailureClientInjectionFailed, OperationKindClientInjection),
                                       failureOf(FailureInternal, OperationKindUploadExecute)};
                       },
                       "failed", "failed", "failed", true, false},
        DerivationCase{"InjectedMarkerCompletesInjection", [](auto& r) { r.ClientInjected = true; }, "", "completed",
                       "", false, false},
        DerivationCase{"CompletedSubmissionNothingInjected",
                       [](auto& r) { r.SubmissionStatus = StageStatusCompleted; }, "completed", "skipped", "completed",
                       false, false},
        DerivationCase{"CrossSeededCompleted",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusCompleted;
                         r.CrossSeeded = true;
                       },
                       "completed", "completed", "completed", false, false},
        DerivationCase{"ReceiptRetentionIsPartial",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusCompleted;
                         r.ClientInjectionStatus = StageStatusSkipped;
                         r.Failures = {failureOf(FailureReceiptRetention, OperationKindUploadExecute)};
                       },
                       "completed", "skipped", "partial", false, false},
        DerivationCase{"FailedSubmissionRetryable",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusFailed;
                         r.Failures = {failureOf(FailureInternal, OperationKindUploadExecute)};
                       },
                       "failed", "pending", "failed", true, false},
        DerivationCase{"UnknownOutcomeNeverRetried",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusFailed;
                         r.Failures = {failureOf(FailureInternal, OperationKindUploadExecute),
                                       failureOf(FailureUnknownSubmissionOutcome, OperationKindUploadExecute)};
                       },
                       "failed", "pending", "failed", false, false},
        DerivationCase{"InterruptedSubmissionFails", [](auto& r) { r.SubmissionStatus = StageStatusInterrupted; },
                       "interrupted", "pending", "failed", false, false},
        DerivationCase{"InjectionRetryableOnlyForExactCode",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusCompleted;
                         r.ClientFailureCode = FailureClientInjectionFailed;
                         r.Failures = {failureOf(FailureClientInjectionFailed, OperationKindClientInjection)};
                       },
                       "completed", "failed", "partial", false, true},
        // The same failed injection after a receipt the store could not retain: retrying
        // stays blocked until the receipt is settled.
        DerivationCase{"InjectionNotRetryableWhileReceiptUnretained",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusCompleted;
                         r.ClientFailureCode = FailureClientInjectionFailed;
                         r.Failures = {failureOf(FailureClientInjectionFailed, OperationKindClientInjection),
                                       failureOf(FailureReceiptRetention, OperationKindUploadExecute)};
                       },
                       "completed", "failed", "partial", false, false},
        DerivationCase{"InjectionOtherCodeNotRetryable",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusCompleted;
                         r.ClientFailureCode = FailureInternal;
                         r.Failures = {failureOf(FailureInternal, OperationKindClientInjection)};
                       },
                       "completed", "failed", "partial", false, false},
        DerivationCase{"SkippedWithInjectedTorrent",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusSkipped;
                         r.ClientInjected = true;
                       },
                       "skipped", "completed", "completed", false, false},
        DerivationCase{"SkippedWithFailedInjection",
                       [](auto& r) {
                         r.SubmissionStatus = StageStatusSkipped;
                         r.ClientInjectionStatus = StageStatusUnavailable;
                       },
                       "skipped", "unavailable", "failed", false, false},
        DerivationCase{"SkippedStatus", [](auto& r) { r.Status = StageStatusSkipped; }, "skipped", "skipped",
                       "skipped", false, false},
        DerivationCase{"UnknownStatusFallsThrough", [](auto& r) { r.SubmissionStatus = StageStatus("weird"); },
                       "weird", "pending", "weird", false, false}),
    [](const auto& info) { return info.param.name; });

// ---- ConfirmsSubmission ----

ReleaseWorkflowEffectRecord submissionEffect() {
  ReleaseWorkflowEffectRecord e;
  e.WorkflowID = WorkflowID("workflow_1");
  e.OperationID = WorkflowOperationID("operation_1");
  e.EffectID = "effect_1";
  e.Kind = EffectKindTrackerSubmission;
  e.ScopeID = "AITHER";
  return e;
}

UploadResult confirmingResult() {
  UploadResult result;
  result.WorkflowID = WorkflowID("workflow_1");
  UploadTrackerResult r = entry("aither");
  r.Status = StageStatusCompleted;
  r.SubmissionStatus = StageStatusCompleted;
  r.SubmissionReceiptID = "effect_1";
  r.SubmissionOperationID = WorkflowOperationID("operation_1");
  result.Results = {r};
  return result;
}

TEST(UploadResultConfirmsSubmissionTest, MatchesExactReceipt) {
  struct Case {
    std::string name;
    std::function<void(UploadResult&, ReleaseWorkflowEffectRecord&)> change;
    bool want;
  } cases[] = {
      {"tracker id ignores case", [](auto&, auto&) {}, true},
      {"derived completion does not count",
       [](auto& r, auto&) { r.Results[0].SubmissionStatus = {}; }, false},
      {"other kind", [](auto&, auto& e) { e.Kind = EffectKindClientInjection; }, false},
      {"other workflow", [](auto&, auto& e) { e.WorkflowID = WorkflowID("workflow_2"); }, false},
      {"empty operation", [](auto& r, auto& e) {
         e.OperationID = {};
         r.Results[0].SubmissionOperationID = {};
       }, false},
      {"other receipt", [](auto&, auto& e) { e.EffectID = "effect_2"; }, false},
      {"other operation", [](auto&, auto& e) { e.OperationID = WorkflowOperationID("operation_2"); }, false},
      {"other tracker", [](auto&, auto& e) { e.ScopeID = "BLU"; }, false},
  };
  for (auto& c : cases) {
    UploadResult result = confirmingResult();
    ReleaseWorkflowEffectRecord effect = submissionEffect();
    c.change(result, effect);
    EXPECT_EQ(result.ConfirmsSubmission(effect), c.want) << c.name;
  }
}

// ---- Validate ----

UploadResult validResult() {
  UploadResult r;
  r.ID = UploadResultID("upload_result_1");
  r.WorkflowID = WorkflowID("workflow_1");
  r.Revision = 9;
  r.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 3};
  r.Dupes = {DupeAssessmentID("dupes_1"), 4};
  r.Media = {MediaArtifactSetID("media_1"), 5};
  r.Descriptions = {DescriptionSetID("descriptions_1"), 6};
  r.InputFingerprint = kFP;
  r.Status = StageStatusCompleted;
  r.CreatedAt = kCreated;
  return r;
}

UploadTrackerResult completedEntry(std::string tracker) {
  UploadTrackerResult r = entry(std::move(tracker));
  r.Status = StageStatusCompleted;
  r.SubmissionStatus = StageStatusCompleted;
  r.ClientInjectionStatus = StageStatusCompleted;
  r.ClientInjected = true;
  return r;
}

UploadTrackerResult failedSubmissionEntry(std::string tracker) {
  UploadTrackerResult r = entry(std::move(tracker));
  r.Status = StageStatusFailed;
  r.SubmissionStatus = StageStatusFailed;
  r.Failures = {failureOf(FailureInternal, OperationKindUploadExecute)};
  return r;
}

UploadTrackerResult failedInjectionEntry(std::string tracker) {
  UploadTrackerResult r = entry(std::move(tracker));
  r.Status = StageStatusPartial;
  r.SubmissionStatus = StageStatusCompleted;
  r.ClientInjectionStatus = StageStatusFailed;
  r.ClientFailureCode = FailureClientInjectionFailed;
  r.ClientInjectionMessage = "qBittorrent refused the torrent.";
  r.Failures = {failureOf(FailureClientInjectionFailed, OperationKindClientInjection)};
  return r;
}

UploadTrackerResult receiptRetentionEntry(std::string tracker) {
  UploadTrackerResult r = entry(std::move(tracker));
  r.Status = StageStatusPartial;
  r.SubmissionStatus = StageStatusCompleted;
  r.ClientInjectionStatus = StageStatusSkipped;
  r.SubmissionReceiptID = "effect_9";
  r.SubmissionOperationID = WorkflowOperationID("operation_9");
  r.Failures = {failureOf(FailureReceiptRetention, OperationKindUploadExecute, "effect_9")};
  return r;
}

TEST(UploadResultValidateTest, RuleOrderAndEntryRules) {
  struct Case {
    std::string name;
    std::function<void(UploadResult&)> change;
    std::string want;
  } cases[] = {
      {"valid empty completed", [](auto&) {}, ""},
      {"no id", [](auto& r) { r.ID = {}; }, "upload result: snapshot id is required"},
      {"no workflow", [](auto& r) { r.WorkflowID = {}; }, "upload result: workflow id is required"},
      {"projection before dupes",
       [](auto& r) {
         r.ProjectionSet.Revision = 0;
         r.Dupes.ID = {};
       },
       "upload result: tracker projections revision must be positive"},
      {"descriptions ref", [](auto& r) { r.Descriptions.ID = {}; }, "upload result: descriptions id is required"},
      {"input fingerprint", [](auto& r) { r.InputFingerprint = WorkflowFingerprint("zz"); },
       "upload result input: workflow fingerprint must be a SHA-256 hex value"},
      {"approval ref", [](auto& r) { r.TrackerApproval = TrackerApprovalSnapshotRef{TrackerApprovalSnapshotID("a"), 0}; },
       "upload result: tracker approval revision must be positive"},
      {"status", [](auto& r) { r.Status = StageStatusSkipped; },
       "upload result must have completed, partial, or failed status"},
      {"blank tracker", [](auto& r) { r.Results = {completedEntry("  ")}; }, "upload tracker result id is required"},
      {"duplicate tracker", [](auto& r) { r.Results = {completedEntry("blu"), completedEntry(" BLU ")}; },
       "upload result contains duplicate tracker BLU"},
      {"aggregate mismatch",
       [](auto& r) {
         r.Results = {completedEntry("blu")};
         r.Results[0].Status = StageStatusPartial;
       },
       "upload tracker BLU aggregate status \"partial\" does not match derived status \"completed\""},
      {"failed submission with injection outcome",
       [](auto& r) {
         r.Status = StageStatusFailed;
         r.Results = {failedSubmissionEntry("blu")};
         r.Results[0].ClientFailureCode = FailureClientInjectionFailed;
       },
       "failed upload tracker BLU cannot contain client injection outcomes"},
      {"failed submission without failures",
       [](auto& r) {
         r.Status = StageStatusFailed;
         r.Results = {failedSubmissionEntry("blu")};
         r.Results[0].Failures.clear();
       },
       "failed upload tracker BLU requires submission failures"},
      {"failed submission injected",
       [](auto& r) {
         r.Status = StageStatusFailed;
         r.Results = {failedSubmissionEntry("blu")};
         r.Results[0].ClientInjected = true;
       },
       "upload tracker BLU failed submission must leave client injection pending"},
      {"completed injection without marker",
       [](auto& r) {
         r.Results = {completedEntry("blu")};
         r.Results[0].ClientInjected = false;
       },
       "upload tracker BLU completed client injection without a success marker"},
      {"skipped injection with failures",
       [](auto& r) {
         UploadTrackerResult e = entry("blu");
         e.Status = StageStatusCompleted;
         e.SubmissionStatus = StageStatusCompleted;
         e.ClientFailureCode = FailureInternal;
         r.Results = {e};
       },
       "upload tracker BLU skipped client injection cannot contain failures"},
      {"failed injection without message",
       [](auto& r) {
         r.Status = StageStatusPartial;
         r.Results = {failedInjectionEntry("blu")};
         r.Results[0].ClientInjectionMessage = "  ";
       },
       "upload tracker BLU failed client injection requires code and message"},
      {"failed injection with submission failure",
       [](auto& r) {
         r.Status = StageStatusPartial;
         r.Results = {failedInjectionEntry("blu")};
         r.Results[0].Failures.push_back(failureOf(FailureInternal, OperationKindUploadExecute));
       },
       "upload tracker BLU completed submission cannot contain submission failures"},
      {"receipt retention valid partial", [](auto& r) {
         r.Status = StageStatusPartial;
         r.Results = {receiptRetentionEntry("blu")};
       }, ""},
      {"receipt retention on another resource",
       [](auto& r) {
         r.Status = StageStatusPartial;
         r.Results = {receiptRetentionEntry("blu")};
         r.Results[0].Failures[0].Resource = "effect_8";
       },
       "upload tracker BLU receipt retention failure requires exact submission evidence and deferred client work"},
      {"invalid injection status",
       [](auto& r) {
         UploadTrackerResult e = completedEntry("blu");
         e.ClientInjectionStatus = StageStatusRunning;
         e.Status = StageStatusCompleted;
         r.Results = {e};
       },
       "upload tracker BLU has invalid client injection status \"running\""},
      {"invalid submission status",
       [](auto& r) {
         UploadTrackerResult e = entry("blu");
         e.Status = StageStatusPending;
         r.Results = {e};
       },
       "upload tracker BLU has invalid submission status \"pending\""},
      {"skipped with failed injection is partial", [](auto& r) {
         UploadTrackerResult e = entry("blu");
         e.Status = StageStatusFailed;
         e.SubmissionStatus = StageStatusSkipped;
         e.ClientInjectionStatus = StageStatusFailed;
         r.Status = StageStatusPartial;
         r.Results = {e};
       }, ""},
      {"one failed one completed must be failed",
       [](auto& r) { r.Results = {failedSubmissionEntry("blu"), completedEntry("ant")}; },
       "completed upload result cannot contain failed trackers"},
      {"failed with a failed tracker", [](auto& r) {
         r.Status = StageStatusFailed;
         r.Results = {failedSubmissionEntry("blu"), completedEntry("ant")};
       }, ""},
      {"failed without a failed tracker",
       [](auto& r) {
         r.Status = StageStatusFailed;
         r.Results = {completedEntry("ant")};
       },
       "failed upload result requires a failed tracker submission"},
      {"partial needs unfinished work",
       [](auto& r) {
         r.Status = StageStatusPartial;
         r.Results = {completedEntry("ant")};
       },
       "partial upload result requires accepted submissions with unfinished local work"},
      {"unencodable time",
       [](auto& r) { r.CreatedAt = Time::FromCivil(10000, 1, 1); },
       "record cannot be encoded: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (auto& c : cases) {
    UploadResult r = validResult();
    c.change(r);
    auto got = r.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(UploadResultJsonTest, KeysAndOmissions) {
  UploadResult r = validResult();
  r.Results = {completedEntry("BLU")};
  auto text = json::Marshal(r);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"projectionSet\":{\"id\":\"projections_1\",\"revision\":3}"), std::string::npos) << *text;
  EXPECT_EQ(text->find("trackerApproval"), std::string::npos);
  EXPECT_NE(text->find("\"clientInjected\":true,\"crossSeeded\":false"), std::string::npos) << *text;
  EXPECT_EQ(text->find("failures"), std::string::npos);
  UploadResult back;
  ASSERT_TRUE(json::Unmarshal(*text, back));
  EXPECT_EQ(back, r);
}

}  // namespace upload_result_test
}  // namespace strev::api
