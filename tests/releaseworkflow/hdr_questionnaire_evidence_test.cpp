// Which HDR evidence of the current description set still holds for tracker questionnaires,
// and how it reaches an upload subject.
#include <gtest/gtest.h>

#include "releaseworkflow/hdr_questionnaire_evidence.h"
#include "tracker_stage_fixture.h"

namespace strev::releaseworkflow {
namespace hdr_questionnaire_evidence_test {

using tracker_stage_fixture::AddDescriptionHDREvidence;

const api::TrackerID kA("AAA");
const api::TrackerID kB("BBB");

State Current() {
  State s;
  s.Workflow.ID = api::WorkflowID("workflow_1");
  s.Workflow.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("rel"), 2};
  s.Workflow.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("proj"), 4};
  AddDescriptionHDREvidence(s);
  return s;
}

api::DescriptionSet& Descriptions(State& s) { return s.Descriptions.begin()->second; }
std::vector<api::HDRArtifactEvidence>& EvidenceOf(State& s, const api::TrackerID& tracker) {
  return Descriptions(s).HDRArtifacts.at(tracker);
}

TEST(HDRQuestionnaireEvidenceTest, OnlyEvidenceThatMatchesTheCurrentImagesHolds) {
  const std::set<std::string> both = {"AAA", "BBB"};
  struct Case {
    std::string name;
    std::function<void(State&)> change;
    std::optional<std::set<std::string>> want;
  };
  const std::vector<Case> cases = {
      {"current", [](State&) {}, both},
      {"HDR analysis disabled", [](State& s) { s.Workflow.HDRAnalysisEnabled = false; }, std::nullopt},
      {"failed description set", [](State& s) { Descriptions(s).Status = api::StageStatusFailed; }, std::nullopt},
      {"description set of another revision", [](State& s) { s.Workflow.Descriptions->Revision = 7; }, std::nullopt},
      {"description set for another media set", [](State& s) { Descriptions(s).Media->Revision = 2; }, std::nullopt},
      {"description set for other projections", [](State& s) { Descriptions(s).ProjectionSet.Revision = 3; },
       std::nullopt},
      {"HDR result for another generation", [](State& s) { s.HDRAnalyses.begin()->second.Release.Generation = 2; },
       std::nullopt},
      {"HDR result that cannot include images",
       [](State& s) { s.HDRAnalyses.begin()->second.Status = api::StageStatusFailed; }, std::nullopt},
      {"blocked set with one completed tracker",
       [](State& s) {
         Descriptions(s).Status = api::StageStatusBlocked;
         Descriptions(s).TrackerResults = {{kA, api::StageStatusCompleted, ""}, {kB, api::StageStatusBlocked, ""}};
       },
       std::set<std::string>{"AAA"}},
      {"completed set whose results leave a tracker out",
       [](State& s) { Descriptions(s).TrackerResults = {{kB, api::StageStatusCompleted, ""}}; },
       std::set<std::string>{"BBB"}},
      {"one image short", [](State& s) { EvidenceOf(s, kA).pop_back(); }, std::set<std::string>{"BBB"}},
      {"one image twice", [](State& s) { EvidenceOf(s, kA)[1] = EvidenceOf(s, kA)[0]; }, std::set<std::string>{"BBB"}},
      {"another analysis", [](State& s) { EvidenceOf(s, kB)[0].Analysis.Revision = 4; }, std::set<std::string>{"AAA"}},
      {"another target", [](State& s) { EvidenceOf(s, kB)[1].TargetID = "t0"; }, std::set<std::string>{"AAA"}},
      {"generation incomplete", [](State& s) { EvidenceOf(s, kB)[1].GenerationComplete = false; },
       std::set<std::string>{"AAA"}},
      {"another kind", [](State& s) { EvidenceOf(s, kB)[0].Kind = api::HDRArtifactKind("dv_plot"); },
       std::set<std::string>{"AAA"}},
      {"selection narrows the images",
       [](State& s) {
         s.Workflow.HDRImages = api::HDRImageSelection{{api::PublicResourceID("img_b")}, ""};
         EvidenceOf(s, kA).erase(EvidenceOf(s, kA).begin());
       },
       std::set<std::string>{"AAA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s = Current();
    c.change(s);
    const auto got = currentDescriptionHDRArtifacts(s);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    std::set<std::string> trackers;
    for (const auto& [tracker, evidence] : *got) {
      trackers.insert(tracker.str());
      EXPECT_EQ(evidence, EvidenceOf(s, tracker));  // a copy, image addresses included
    }
    EXPECT_EQ(trackers, *c.want);
  }
}

TEST(HDRQuestionnaireEvidenceTest, TheSubjectGetsTheEvidenceAndItsFinalGroups) {
  State s = Current();
  api::UploadSubject subject;
  applyDescriptionHDRQuestionnaireEvidence(subject, s);
  ASSERT_EQ(subject.TrackerHDRArtifacts.size(), 2u);
  EXPECT_EQ(subject.TrackerHDRArtifacts.at("AAA"), EvidenceOf(s, kA));
  ASSERT_EQ(subject.DescriptionGroups.size(), 2u);
  EXPECT_EQ(subject.DescriptionGroups[0].GroupKey, "g1");
  EXPECT_EQ(subject.DescriptionGroups[0].Trackers, (std::vector<std::string>{"AAA"}));  // CCC has no evidence
  EXPECT_EQ(subject.DescriptionGroups[0].RawDescription, "[b]one[/b]");
  EXPECT_TRUE(subject.DescriptionGroups[0].Final);
  EXPECT_EQ(subject.DescriptionGroups[1].Trackers, (std::vector<std::string>{"BBB"}));
  EXPECT_TRUE(subject.DescriptionGroupsFinal);

  // Without evidence the subject keeps what it had.
  s.Workflow.HDRAnalysisEnabled = false;
  api::UploadSubject untouched;
  untouched.DescriptionGroups = {api::DescriptionBuilderGroup{}};
  untouched.TrackerHDRArtifacts["AAA"] = {};
  applyDescriptionHDRQuestionnaireEvidence(untouched, s);
  EXPECT_EQ(untouched.DescriptionGroups.size(), 1u);
  EXPECT_EQ(untouched.TrackerHDRArtifacts.size(), 1u);
  EXPECT_FALSE(untouched.DescriptionGroupsFinal);
}

}  // namespace hdr_questionnaire_evidence_test
}  // namespace strev::releaseworkflow
