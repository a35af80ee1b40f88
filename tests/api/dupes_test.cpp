#include "api/dupes.h"

#include <gtest/gtest.h>

#include <functional>

#include "json/codec.h"

namespace strev::api {
namespace dupes_test {

const WorkflowFingerprint kFP(std::string(64, 'f'));
const Time kCreated = Time::FromCivil(2024, 5, 6, 7, 8, 9);

TrackerDupeAssessment noMatch(std::string id) {
  TrackerDupeAssessment r;
  r.TrackerID = TrackerID(id);
  r.UploadReleaseName = "Film 2020 1080p BluRay x264-GRP";
  r.ProjectionFingerprint = kFP;
  r.CriteriaFingerprint = kFP;
  r.Search.Complete = true;
  r.Decision = DupeDecisionNoMatch;
  r.Status = StageStatusCompleted;
  r.CheckedAt = kCreated;
  r.FreshUntil = kCreated.Add(std::chrono::hours(6));
  return r;
}

WorkflowFailure failure() {
  return WorkflowFailure{OperationFailure{FailureInternal, OperationKindDuplicateCheck, {}, {},
                                          "The operation could not be completed.", RecoveryRetry},
                         TrackerID("BHD"), ""};
}

RequiredAction reviewAction() {
  RequiredAction a;
  a.ID = RequiredActionID("action_1");
  a.Kind = RequiredActionReviewDuplicates;
  a.Status = RequiredActionStatusPending;
  a.WorkflowRevision = 5;
  a.CreatedAt = kCreated;
  return a;
}

DupeAssessment assessment() {
  DupeAssessment a;
  a.ID = DupeAssessmentID("dupes_1");
  a.WorkflowID = WorkflowID("workflow_1");
  a.Revision = 5;
  a.Release = {ReleaseSnapshotID("release_1"), 2};
  a.ReleaseRef = {"/media/Film.2020.mkv", 1};
  a.Selection = {TrackerSelectionID("selection_1"), 1};
  a.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 3};
  a.InputFingerprint = kFP;
  a.Results = {noMatch("BHD")};
  a.Status = StageStatusCompleted;
  a.CreatedAt = kCreated;
  a.ExpiresAt = kCreated.Add(std::chrono::hours(1));
  return a;
}

void setLineage(TrackerDupeAssessment& r) {
  r.PolicyID = "unit3d/v2";
  r.TargetFingerprint = r.SearchFingerprint = r.PolicyFingerprint = r.EvidenceFingerprint = kFP;
}

TEST(DupeAssessmentTest, RuleOrder) {
  auto first = [](std::function<void(TrackerDupeAssessment&)> change) {
    return [change](DupeAssessment& a) { change(a.Results[0]); };
  };
  struct Case {
    std::string name;
    std::function<void(DupeAssessment&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"no id", [](auto& a) { a.ID = {}; }, "dupe assessment: snapshot id is required"},
      {"no workflow", [](auto& a) { a.WorkflowID = {}; }, "dupe assessment: workflow id is required"},
      {"no release", [](auto& a) { a.Release.ID = {}; }, "dupe assessment: release id is required"},
      {"no selection", [](auto& a) { a.Selection.Revision = 0; },
       "dupe assessment: tracker selection revision must be positive"},
      {"no projections", [](auto& a) { a.ProjectionSet.ID = {}; }, "dupe assessment: tracker projections id is required"},
      {"inexact release", [](auto& a) { a.ReleaseRef.SourcePath = " "; }, "dupe assessment requires an exact release ref"},
      {"bad input", [](auto& a) { a.InputFingerprint = {}; },
       "dupe assessment input: workflow fingerprint must be a SHA-256 hex value"},
      {"expiry equals creation", [](auto& a) { a.ExpiresAt = a.CreatedAt; }, "dupe assessment expiry must follow creation"},
      {"no results", [](auto& a) { a.Results.clear(); }, "dupe assessment requires results"},
      {"blank tracker", first([](auto& r) { r.TrackerID = {}; }), "dupe result requires tracker id"},
      {"no upload name", first([](auto& r) { r.UploadReleaseName = "  "; }),
       "dupe result BHD requires upload release name unless skipped or an accepted duplicate"},
      {"accepted needs no upload name",
       first([](auto& r) {
         r.UploadReleaseName = "";
         r.Decision = DupeDecisionAccepted;
         r.Matches = {DupeMatchProjection{}};
       }),
       ""},
      {"skipped needs no upload name",
       first([](auto& r) {
         r.UploadReleaseName = "";
         r.Decision = DupeDecisionSkipped;
         r.Status = StageStatusSkipped;
       }),
       ""},
      {"duplicate tracker", [](auto& a) { a.Results.push_back(noMatch("bhd ")); },
       "dupe assessment contains duplicate tracker BHD"},
      {"freshness equals check time", first([](auto& r) { r.FreshUntil = r.CheckedAt; }),
       "dupe result BHD has invalid freshness"},
      {"bad projection fingerprint", first([](auto& r) { r.ProjectionFingerprint = {}; }),
       "dupe result BHD projection: workflow fingerprint must be a SHA-256 hex value"},
      {"bad criteria fingerprint", first([](auto& r) { r.CriteriaFingerprint = {}; }),
       "dupe result BHD criteria: workflow fingerprint must be a SHA-256 hex value"},
      {"lineage without policy id",
       first([](auto& r) {
         setLineage(r);
         r.PolicyID = " ";
       }),
       "dupe result BHD extended lineage requires policy id"},
      {"lineage needs the evidence fingerprint",
       first([](auto& r) {
         setLineage(r);
         r.EvidenceFingerprint = {};
       }),
       "dupe result BHD evidence: workflow fingerprint must be a SHA-256 hex value"},
      {"accepted but blocked",
       first([](auto& r) {
         r.Decision = DupeDecisionAccepted;
         r.Status = StageStatusBlocked;
         r.Matches = {DupeMatchProjection{}};
       }),
       "reviewed dupe result BHD requires matches or complete-search policy review reasons and completed status"},
      {"ignored with review reason on a complete search",
       first([](auto& r) {
         r.Decision = DupeDecisionIgnored;
         r.ReviewReasons = {DupeReason{"policy_review", ""}};
       }),
       ""},
      {"ignored with a blank review reason",
       first([](auto& r) {
         r.Decision = DupeDecisionIgnored;
         r.ReviewReasons = {DupeReason{" ", "x"}};
       }),
       "reviewed dupe result BHD requires matches or complete-search policy review reasons and completed status"},
      {"ignored on an incomplete search",
       first([](auto& r) {
         r.Decision = DupeDecisionIgnored;
         r.Search.Complete = false;
         r.ReviewReasons = {DupeReason{"policy_review", ""}};
       }),
       "reviewed dupe result BHD requires matches or complete-search policy review reasons and completed status"},
      {"pending without action",
       [](auto& a) {
         a.Results[0].Decision = DupeDecisionPending;
         a.Results[0].Status = StageStatusBlocked;
         a.Status = StageStatusBlocked;
       },
       "pending dupe result BHD requires blocked status and an action"},
      {"pending in a blocked assessment",
       [](auto& a) {
         a.Results[0].Decision = DupeDecisionPending;
         a.Results[0].Status = StageStatusBlocked;
         a.Results[0].RequiredActions = {reviewAction()};
         a.Status = StageStatusBlocked;
       },
       ""},
      {"pending in a completed assessment",
       [](auto& a) {
         a.Results[0].Decision = DupeDecisionPending;
         a.Results[0].Status = StageStatusBlocked;
         a.Results[0].RequiredActions = {reviewAction()};
       },
       "completed dupe assessment contains pending results"},
      {"skipped with running status",
       first([](auto& r) {
         r.Decision = DupeDecisionSkipped;
         r.Status = StageStatusRunning;
       }),
       "skipped dupe result BHD has invalid status running"},
      {"skipped and failed without failure",
       first([](auto& r) {
         r.Decision = DupeDecisionSkipped;
         r.Status = StageStatusFailed;
       }),
       "failed dupe result BHD requires a failure"},
      {"skipped and failed make a failed assessment",
       [](auto& a) {
         a.Results[0].Decision = DupeDecisionSkipped;
         a.Results[0].Status = StageStatusFailed;
         a.Results[0].Failures = {failure()};
         a.Status = StageStatusFailed;
       },
       ""},
      {"bypassed with matches",
       first([](auto& r) {
         r.Decision = DupeDecisionBypassed;
         r.Matches = {DupeMatchProjection{}};
       }),
       "bypassed dupe result BHD must be completed without matches, actions, or failures"},
      {"no match with failed status", first([](auto& r) { r.Status = StageStatusFailed; }),
       "resolved dupe result BHD has invalid status failed"},
      {"incomplete search without lineage", first([](auto& r) { r.Search.Complete = false; }), ""},
      {"incomplete search with lineage",
       first([](auto& r) {
         r.Search.Complete = false;
         setLineage(r);
       }),
       "no-match dupe result BHD requires complete search"},
      {"unknown decision", first([](auto& r) { r.Decision = DupeDecision("maybe"); }),
       "dupe result BHD has invalid decision \"maybe\""},
      {"empty decision", first([](auto& r) { r.Decision = {}; }), "dupe result BHD has invalid decision \"\""},
      {"blocked without pending", [](auto& a) { a.Status = StageStatusBlocked; },
       "blocked dupe assessment requires a pending result"},
      {"failed without failed result", [](auto& a) { a.Status = StageStatusFailed; },
       "failed dupe assessment requires a failed result"},
      {"running passes whatever the results hold",
       [](auto& a) {
         a.Results[0].Decision = DupeDecisionPending;
         a.Results[0].Status = StageStatusBlocked;
         a.Results[0].RequiredActions = {reviewAction()};
         a.Status = StageStatusRunning;
       },
       ""},
  };
  for (const auto& c : cases) {
    DupeAssessment a = assessment();
    c.change(a);
    auto got = a.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

TEST(DupeAssessmentTest, CloneAndJsonForms) {
  DupeAssessment a = assessment();
  a.CheckOrdinal = 2;
  a.Results[0].Matches = {DupeMatchProjection{}};
  a.Results[0].Matches[0].Name = "Film.2020.1080p";
  auto copy = a.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, a);
  const std::string encoded = *json::Marshal(a);
  EXPECT_NE(encoded.find(R"("checkOrdinal":2)"), std::string::npos);
  EXPECT_EQ(encoded.find(R"("skipRemote")"), std::string::npos);
  EXPECT_EQ(encoded.find(R"("evidenceFingerprint")"), std::string::npos) << "empty lineage is left out";
}

TEST(DupeCandidateEvaluationTest, AlwaysWritesRelationReasonsAndEvidenceStatus) {
  DupeCandidateEvaluation e;
  e.Name = "Film";
  EXPECT_EQ(*json::Marshal(e),
            R"({"name":"Film","relation":"","reasons":[],"hdr":)" + *json::Marshal(HDRFacts{}) +
                R"(,"pack":false,"internal":false,"trumpable":false,"evidenceStatus":""})");
  DupeMatchProjection m;
  m.Name = "Film";
  EXPECT_EQ(*json::Marshal(m), R"({"name":"Film","hdr":)" + *json::Marshal(HDRFacts{}) +
                                   R"(,"pack":false,"internal":false,"trumpable":false})");
}

}  // namespace dupes_test
}  // namespace strev::api
