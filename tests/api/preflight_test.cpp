#include "api/preflight.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/readiness.h"

namespace strev::api {
namespace preflight_test {

const WorkflowFingerprint kFP(std::string(64, 'b'));
const Time kCreated = Time::FromCivil(2024, 5, 6, 7, 8, 9);

void expectValidation(const Result<void>& got, const std::string& want, const std::string& name) {
  if (want.empty()) {
    EXPECT_TRUE(got) << name << ": " << got.error().message();
  } else {
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), want) << name;
  }
}

TrackerPreflightResult readyResult(std::string id) {
  TrackerPreflightResult r;
  r.TrackerID = TrackerID(id);
  r.State = TrackerPreflightReady;
  r.AuthReady = r.ClaimsReady = r.BannedGroupsReady = r.RemoteMetadataReady = true;
  r.ConfigFingerprint = kFP;
  r.ProjectionFingerprint = kFP;
  r.AssessedAt = kCreated;
  r.FreshUntil = kCreated.Add(std::chrono::hours(1));
  return r;
}

WorkflowFailure failure() {
  return WorkflowFailure{OperationFailure{FailureTrackerAuthRequired, OperationKindUnknown, {}, {}, "Log in.",
                                          RecoveryAuthenticateTrackers},
                         TrackerID("BHD"), ""};
}

RequiredAction action() {
  RequiredAction a;
  a.ID = RequiredActionID("action_1");
  a.Kind = RequiredActionAuthenticateTracker;
  a.Status = RequiredActionStatusPending;
  a.WorkflowRevision = 4;
  a.CreatedAt = kCreated;
  return a;
}

TrackerPreflightAssessment preflight() {
  TrackerPreflightAssessment p;
  p.ID = TrackerPreflightAssessmentID("preflight_1");
  p.WorkflowID = WorkflowID("workflow_1");
  p.Revision = 4;
  p.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 3};
  p.Runtime = {TrackerRuntimeSnapshotID("runtime_1"), 1};
  p.InputFingerprint = kFP;
  p.Results = {readyResult("BHD")};
  p.Status = StageStatusReady;
  p.CreatedAt = kCreated;
  p.ExpiresAt = kCreated.Add(std::chrono::minutes(30));
  return p;
}

TEST(TrackerPreflightTest, RuleOrder) {
  struct Case {
    std::string name;
    std::function<void(TrackerPreflightAssessment&)> change;
    std::string want;
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"no revision", [](auto& p) { p.Revision = 0; }, "tracker preflight: snapshot revision must be positive"},
      {"no workflow", [](auto& p) { p.WorkflowID = {}; }, "tracker preflight: workflow id is required"},
      {"bad mode", [](auto& p) { p.ExecutionMode = WorkflowExecutionMode("Debug"); },
       "tracker preflight has unsupported execution mode \"Debug\""},
      {"debug mode", [](auto& p) { p.ExecutionMode = WorkflowExecutionMode("debug"); }, ""},
      {"mode before references",
       [](auto& p) {
         p.ExecutionMode = WorkflowExecutionMode("fast");
         p.ProjectionSet = {};
       },
       "tracker preflight has unsupported execution mode \"fast\""},
      {"no projection set", [](auto& p) { p.ProjectionSet.ID = {}; }, "tracker preflight: tracker projections id is required"},
      {"no runtime revision", [](auto& p) { p.Runtime.Revision = 0; },
       "tracker preflight: tracker runtime revision must be positive"},
      {"bad input", [](auto& p) { p.InputFingerprint = WorkflowFingerprint("x"); },
       "tracker preflight input: workflow fingerprint must be a SHA-256 hex value"},
      {"expiry equals creation", [](auto& p) { p.ExpiresAt = p.CreatedAt; }, "tracker preflight expiry must follow creation"},
      {"no results", [](auto& p) { p.Results.clear(); }, "tracker preflight requires results"},
      {"stale freshness", [](auto& p) { p.Results[0].FreshUntil = p.Results[0].AssessedAt; },
       "tracker preflight result requires tracker id and valid freshness"},
      {"blank tracker", [](auto& p) { p.Results[0].TrackerID = TrackerID(" "); },
       "tracker preflight result requires tracker id and valid freshness"},
      {"duplicate tracker", [](auto& p) { p.Results.push_back(readyResult(" bhd")); },
       "tracker preflight contains duplicate tracker BHD"},
      {"bad config", [](auto& p) { p.Results[0].ConfigFingerprint = {}; },
       "tracker preflight BHD config: workflow fingerprint must be a SHA-256 hex value"},
      {"bad projection", [](auto& p) { p.Results[0].ProjectionFingerprint = {}; },
       "tracker preflight BHD projection: workflow fingerprint must be a SHA-256 hex value"},
      {"ready without claims", [](auto& p) { p.Results[0].ClaimsReady = false; },
       "ready tracker preflight BHD has incomplete prerequisites"},
      {"failed without failure", [](auto& p) { p.Results[0].State = TrackerPreflightFailed; },
       "failed tracker preflight BHD requires a failure"},
      {"retryable without failure", [](auto& p) { p.Results[0].State = TrackerPreflightRetryable; },
       "retryable tracker preflight BHD requires a failure"},
      {"expired without failure", [](auto& p) { p.Results[0].State = TrackerPreflightExpired; },
       "expired tracker preflight BHD requires a failure"},
      {"action required without action", [](auto& p) { p.Results[0].State = TrackerPreflightActionRequired; },
       "action-required tracker preflight BHD requires an action"},
      {"empty state", [](auto& p) { p.Results[0].State = {}; }, "tracker preflight BHD has invalid state \"\""},
      {"ready status without ready result",
       [](auto& p) {
         p.Results[0].State = TrackerPreflightRetryable;
         p.Results[0].Failures = {failure()};
       },
       "ready tracker preflight requires at least one ready result"},
      {"failed status without failed result", [](auto& p) { p.Status = StageStatusFailed; },
       "failed tracker preflight requires a failed result"},
      {"blocked with an action result",
       [](auto& p) {
         p.Status = StageStatusBlocked;
         p.Results[0].State = TrackerPreflightActionRequired;
         p.Results[0].RequiredActions = {action()};
       },
       ""},
      {"blocked with only ready results", [](auto& p) { p.Status = StageStatusBlocked; },
       "blocked tracker preflight requires a non-ready result"},
      {"running passes the status rules", [](auto& p) { p.Status = StageStatusRunning; }, ""},
  };
  for (const auto& c : cases) {
    TrackerPreflightAssessment p = preflight();
    c.change(p);
    expectValidation(p.Validate(), c.want, c.name);
  }
}

TrackerApprovalSnapshot approval(std::vector<std::string> candidates, std::vector<std::string> approved) {
  TrackerApprovalSnapshot a;
  a.ID = TrackerApprovalSnapshotID("tracker_approval_1");
  a.WorkflowID = WorkflowID("workflow_1");
  a.Revision = 6;
  a.Release = {ReleaseSnapshotID("release_1"), 1};
  a.Selection = {TrackerSelectionID("selection_1"), 1};
  a.ProjectionSet = {TrackerReleaseProjectionSetID("projections_1"), 1};
  a.Preflight = {TrackerPreflightAssessmentID("preflight_1"), 1};
  a.Dupes = {DupeAssessmentID("dupes_1"), 1};
  for (auto& c : candidates) a.CandidateTrackerIDs.emplace_back(c);
  for (auto& c : approved) a.ApprovedTrackerIDs.emplace_back(c);
  a.InputFingerprint = kFP;
  a.CreatedAt = kCreated;
  return a;
}

TEST(TrackerApprovalTest, ApprovedIsASubsequenceOfCandidates) {
  struct Case {
    std::vector<std::string> candidates, approved;
    std::string want;
  } cases[] = {
      {{"A", "B", "C"}, {"a", "c"}, ""},
      {{"A", "B", "C"}, {"C", "A"}, "tracker approval IDs must preserve candidate order"},
      {{"A", "B", "C"}, {"A", "A"}, "tracker approval IDs must preserve candidate order"},
      {{"A", "B"}, {"D"}, "tracker approval includes non-candidate tracker D"},
      {{"A", " "}, {"A"}, "tracker approval candidate ID is required"},
      {{"A", "a"}, {"A"}, "tracker approval contains duplicate candidate A"},
      {{"A"}, {}, "tracker approval requires non-empty candidate and approved tracker IDs"},
      {{}, {"A"}, "tracker approval requires non-empty candidate and approved tracker IDs"},
  };
  for (const auto& c : cases) {
    std::string name = "candidates " + std::to_string(c.candidates.size()) + " approved " +
                       (c.approved.empty() ? std::string("none") : c.approved.front());
    expectValidation(approval(c.candidates, c.approved).Validate(), c.want, name);
  }
}

TEST(TrackerApprovalTest, ReferencesInOrder) {
  struct Case {
    std::string name;
    std::function<void(TrackerApprovalSnapshot&)> change;
    std::string want;
  } cases[] = {
      {"release", [](auto& a) { a.Release = {}; a.Dupes = {}; }, "tracker approval: release id is required"},
      {"selection", [](auto& a) { a.Selection.Revision = 0; }, "tracker approval: tracker selection revision must be positive"},
      {"projections", [](auto& a) { a.ProjectionSet.ID = {}; }, "tracker approval: tracker projections id is required"},
      {"preflight", [](auto& a) { a.Preflight.ID = {}; }, "tracker approval: tracker preflight id is required"},
      {"dupes", [](auto& a) { a.Dupes.ID = {}; }, "tracker approval: duplicate assessment id is required"},
      {"input", [](auto& a) { a.InputFingerprint = {}; },
       "tracker approval input: workflow fingerprint must be a SHA-256 hex value"},
  };
  for (const auto& c : cases) {
    TrackerApprovalSnapshot a = approval({"A"}, {"A"});
    c.change(a);
    expectValidation(a.Validate(), c.want, c.name);
  }
}

ExternalIdentity identity() {
  ExternalIdentity id;
  id.SourcePath = "/media/Film.2020.mkv";
  id.Generation = 2;
  id.TMDBID = 603;
  id.Category = CanonicalCategory("movie");
  return id;
}

TEST(TitleSearchEvidenceTest, TiedToOneIdentity) {
  const ExternalIdentity current = identity();
  TrackerTitleSearchEvidence e;
  e.Status = MetadataEvidenceComplete;
  e.TitleFingerprint = *TitleSearchIdentityFingerprint(current);
  e.ResultFingerprint = kFP;
  e.TorrentCount = 0;
  EXPECT_TRUE(e.Current(current)) << "a complete search that found nothing is current";
  EXPECT_FALSE(e.HasOtherTorrent(current));
  EXPECT_TRUE(e.NoEnglishSubtitleTorrent(current));

  e.TorrentCount = 3;
  e.SubtitleInspectedTorrentCount = 2;
  EXPECT_TRUE(e.HasOtherTorrent(current));
  EXPECT_FALSE(e.NoEnglishSubtitleTorrent(current)) << "one torrent was never inspected";
  e.EnglishSubtitleTorrentCount = 1;
  EXPECT_TRUE(e.HasEnglishSubtitleTorrent(current));

  e.Status = MetadataEvidencePartial;
  EXPECT_FALSE(e.Current(current)) << "a partial search is never current";
  EXPECT_TRUE(e.HasOtherTorrent(current));

  ExternalIdentity next = current;
  next.Generation = 3;
  EXPECT_FALSE(e.HasOtherTorrent(next)) << "evidence of another generation does not count";

  ExternalIdentity no_tmdb = current;
  no_tmdb.TMDBID = 0;
  e.Status = MetadataEvidenceComplete;
  for (bool got : {e.Current(no_tmdb), e.HasOtherTorrent(no_tmdb), e.HasEnglishSubtitleTorrent(no_tmdb),
                   e.NoEnglishSubtitleTorrent(no_tmdb)}) {
    EXPECT_FALSE(got);
  }
}

TEST(TitleSearchEvidenceTest, IdentityFingerprintErrors) {
  ExternalIdentity id = identity();
  id.SourcePath = "  ";
  EXPECT_EQ(TitleSearchIdentityFingerprint(id).error().message(),
            "title search requires prepared source and provider identity");
  id = identity();
  id.Category = CanonicalCategory("unknown");
  EXPECT_EQ(TitleSearchIdentityFingerprint(id).error().message(), "title search identity: missing canonical category");
  id.Category = CanonicalCategory("tv");
  EXPECT_NE(*TitleSearchIdentityFingerprint(id), *TitleSearchIdentityFingerprint(identity()));
}

}  // namespace preflight_test
}  // namespace strev::api
