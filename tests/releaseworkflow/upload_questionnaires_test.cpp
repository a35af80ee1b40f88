// Which upload questionnaires of the current dry run are open for answers: only those of a dry
// run that still heads one consistent chain of snapshots, for its target trackers, while a
// pending "answer_questionnaire" action of this revision asks for them.
#include <gtest/gtest.h>

#include <functional>

#include "releaseworkflow/input_readiness.h"

namespace strev::releaseworkflow {
namespace upload_questionnaires_test {

const Time kNow = Time::FromCivil(2026, 6, 1, 12);
const api::ReleaseRef kRelease{"/media/Film.2001.mkv", 3};

api::TrackerDryRunReport Report(const std::string& tracker, std::vector<api::TrackerQuestionnaireRequirement> asks) {
  api::TrackerDryRunReport r;
  r.TrackerID = api::TrackerID(tracker);
  r.Questionnaire = std::move(asks);
  return r;
}

api::RequiredAction Ask(const std::string& tracker) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID("ask-" + tracker);
  a.Kind = api::RequiredActionKind("answer_questionnaire");
  a.Status = api::RequiredActionStatusPending;
  a.TrackerID = api::TrackerID(tracker);
  a.WorkflowRevision = 9;
  a.ExpiresAt = kNow.Add(std::chrono::minutes(10));
  return a;
}

api::TrackerQuestionnaireRequirement Requirement() {
  api::TrackerQuestionnaireRequirement q;
  q.Key = "hdr_grade";
  q.Label = "HDR grade";
  q.Kind = "select";
  q.Value = "suggested";
  q.Help = "Compare the grades.";
  q.Required = true;
  q.NeedsReview = true;
  q.HDRGradeComparison = true;
  q.Options = {"same", "different"};
  return q;
}

// A dry run for AAA and BBB over the current release, projections, media and descriptions,
// with a report (and an open question) for CCC too, which is not one of its targets.
State Chain() {
  State s;
  auto& w = s.Workflow;
  w.ID = api::WorkflowID("wf-1");
  w.Revision = 9;
  w.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("rel"), 2};
  w.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("proj"), 4};
  w.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupe"), 5};
  w.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media"), 6};
  w.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("desc"), 7};
  w.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry"), 8};
  w.RequiredActions = {Ask("AAA"), Ask("BBB"), Ask("CCC")};

  api::ReleaseSnapshot release;
  release.ID = w.Release->ID;
  release.Revision = 2;
  release.Release.Source.SourcePath = kRelease.SourcePath;
  release.Release.Generation = kRelease.Generation;
  s.Releases[release.ID] = release;

  api::TrackerReleaseProjectionSet set;
  set.ID = w.TrackerProjections->ID;
  set.Revision = 4;
  set.Release = *w.Release;
  set.ReleaseRef = kRelease;
  s.Projections[set.ID] = set;

  api::MediaArtifactSet media;
  media.ID = w.Media->ID;
  media.Revision = 6;
  media.Release = *w.Release;
  media.ReleaseRef = kRelease;
  media.ProjectionSet = *w.TrackerProjections;
  s.Media[media.ID] = media;

  api::DescriptionSet descriptions;
  descriptions.ID = w.Descriptions->ID;
  descriptions.Revision = 7;
  descriptions.Release = *w.Release;
  descriptions.ReleaseRef = kRelease;
  descriptions.ProjectionSet = *w.TrackerProjections;
  descriptions.Media = w.Media;
  s.Descriptions[descriptions.ID] = descriptions;

  api::UploadDryRunResult dry;
  dry.ID = w.DryRun->ID;
  dry.WorkflowID = w.ID;
  dry.Revision = 8;
  dry.ProjectionSet = *w.TrackerProjections;
  dry.Dupes = *w.Dupes;
  dry.Media = *w.Media;
  dry.Descriptions = *w.Descriptions;
  dry.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB")};
  dry.Reports = {Report("AAA", {Requirement()}), Report("BBB", {}), Report("CCC", {Requirement()})};
  s.DryRuns[dry.ID] = dry;
  return s;
}

api::UploadDryRunResult& DryRunOf(State& s) { return s.DryRuns.begin()->second; }

std::vector<std::string> Trackers(const std::vector<api::TrackerQuestionnaire>& got) {
  std::vector<std::string> out;
  for (const auto& q : got) out.push_back(q.Tracker);
  return out;
}

TEST(UploadQuestionnaires, OpenForTheDryRunTargetsThatAreAsked) {
  const auto got = currentUploadQuestionnaires(Chain(), kNow);
  ASSERT_EQ(Trackers(got), (std::vector<std::string>{"AAA", "BBB"}));
  api::TrackerQuestionnaireField want;
  want.Key = "hdr_grade";
  want.Label = "HDR grade";
  want.Kind = "select";
  want.Help = "Compare the grades.";
  want.Required = true;
  want.NeedsReview = true;
  want.HDRGradeComparison = true;
  want.Options = {"same", "different"};
  ASSERT_EQ(got[0].Fields.size(), 1u);
  EXPECT_EQ(got[0].Fields[0], want);  // the tracker's suggested value is no answer
  EXPECT_TRUE(got[1].Fields.empty());
}

TEST(UploadQuestionnaires, NoneUnlessTheDryRunHeadsTheCurrentChain) {
  const std::vector<std::pair<std::string, std::function<void(State&)>>> cases = {
      {"no dry run", [](State& s) { s.Workflow.DryRun.reset(); }},
      {"no descriptions ref", [](State& s) { s.Workflow.Descriptions.reset(); }},
      {"dry run missing", [](State& s) { s.DryRuns.clear(); }},
      {"dry run of another revision", [](State& s) { s.Workflow.DryRun->Revision = 9; }},
      {"dry run of another workflow", [](State& s) { DryRunOf(s).WorkflowID = api::WorkflowID("wf-2"); }},
      {"media rebuilt after the dry run", [](State& s) { DryRunOf(s).Media.Revision = 5; }},
      {"descriptions rebuilt after the dry run", [](State& s) { DryRunOf(s).Descriptions.ID = api::DescriptionSetID("old"); }},
      {"approved after the dry run",
       [](State& s) { s.Workflow.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("a"), 8}; }},
      {"release snapshot missing", [](State& s) { s.Releases.clear(); }},
      {"projections of another generation", [](State& s) { s.Projections.begin()->second.ReleaseRef.Generation = 2; }},
      {"projections of another release snapshot", [](State& s) { s.Projections.begin()->second.Release.Revision = 1; }},
      {"media missing", [](State& s) { s.Media.clear(); }},
      {"media of other projections", [](State& s) { s.Media.begin()->second.ProjectionSet.Revision = 3; }},
      {"media of another source", [](State& s) { s.Media.begin()->second.ReleaseRef.SourcePath = "/media/Other.mkv"; }},
      {"descriptions without media", [](State& s) { s.Descriptions.begin()->second.Media.reset(); }},
      {"descriptions of other media", [](State& s) { s.Descriptions.begin()->second.Media->Revision = 5; }},
      {"descriptions of another release", [](State& s) { s.Descriptions.begin()->second.Release.Revision = 1; }},
  };
  for (const auto& [name, change] : cases) {
    State s = Chain();
    change(s);
    EXPECT_TRUE(currentUploadQuestionnaires(s, kNow).empty()) << name;
  }
  // Matching approvals on both sides keep the chain.
  State approved = Chain();
  approved.Workflow.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("a"), 8};
  DryRunOf(approved).TrackerApproval = approved.Workflow.TrackerApproval;
  EXPECT_EQ(currentUploadQuestionnaires(approved, kNow).size(), 2u);
}

TEST(UploadQuestionnaires, OnlyAPendingCurrentUnexpiredQuestionOpensOne) {
  const std::vector<std::pair<std::string, std::function<void(api::RequiredAction&)>>> cases = {
      {"asked at another revision", [](api::RequiredAction& a) { a.WorkflowRevision = 8; }},
      {"expiring now", [](api::RequiredAction& a) { a.ExpiresAt = kNow; }},
      {"without expiry", [](api::RequiredAction& a) { a.ExpiresAt.reset(); }},
      {"already answered", [](api::RequiredAction& a) { a.Status = api::RequiredActionStatus("resolved"); }},
      {"without status", [](api::RequiredAction& a) { a.Status = api::RequiredActionStatus(""); }},
      {"another kind", [](api::RequiredAction& a) { a.Kind = api::RequiredActionKind("review_duplicates"); }},
      {"another spelling of the tracker", [](api::RequiredAction& a) { a.TrackerID = api::TrackerID("aaa"); }},
  };
  for (const auto& [name, change] : cases) {
    State s = Chain();
    change(s.Workflow.RequiredActions[0]);  // AAA's question
    EXPECT_EQ(Trackers(currentUploadQuestionnaires(s, kNow)), (std::vector<std::string>{"BBB"})) << name;
  }
}

}  // namespace upload_questionnaires_test
}  // namespace strev::releaseworkflow
