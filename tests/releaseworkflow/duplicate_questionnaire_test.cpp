// When a questionnaire answer may settle a tracker's duplicate review.
#include "releaseworkflow/duplicate_questionnaire.h"

#include <gtest/gtest.h>

#include <functional>

namespace strev::releaseworkflow {
namespace duplicate_questionnaire_test {

struct Scene {
  api::ReleaseWorkflowCurrent view;
  api::RequiredAction action;
  CompositeUploadFeedbackResponse response;
  Scene() {
    view.Workflow.ID = api::WorkflowID("wf_1");
    api::TrackerReleaseProjectionSet set;
    set.ID = api::TrackerReleaseProjectionSetID("projections_4");
    set.Revision = 4;
    view.Projections = set;
    api::DupeAssessment dupes;
    dupes.WorkflowID = view.Workflow.ID;
    dupes.ProjectionSet = api::TrackerReleaseProjectionSetRef{set.ID, set.Revision};
    api::TrackerDupeAssessment result;
    result.TrackerID = api::TrackerID("BLU");
    result.Questionnaire = {api::TrackerQuestionnaireRequirement{}};
    api::DupeMatchProjection match;
    match.Reason = "same_slot";
    result.Matches = {match};
    dupes.Results = {result};
    view.Dupes = dupes;
    action.Kind = api::RequiredActionReviewDuplicates;
    action.TrackerID = api::TrackerID("BLU");
    response.Kind = api::ReleaseWorkflowUploadFeedbackKind("questionnaire");
    response.TrackerID = api::TrackerID("BLU");
  }
};

TEST(DuplicateQuestionnaireTest, OnlyForTheTrackersOwnCurrentAssessment) {
  struct Case {
    std::string what;
    std::function<void(Scene&)> change;
    bool allowed;
  } cases[] = {
      {"the tracker's questionnaire without a strict match", [](Scene&) {}, true},
      {"another feedback kind",
       [](Scene& s) { s.response.Kind = api::ReleaseWorkflowUploadFeedbackKind("trackerInput"); }, false},
      {"another action kind", [](Scene& s) { s.action.Kind = api::RequiredActionAnswerQuestionnaire; }, false},
      {"another tracker's answer", [](Scene& s) { s.response.TrackerID = api::TrackerID("PTP"); }, false},
      {"an action without tracker",
       [](Scene& s) { s.action.TrackerID = s.response.TrackerID = api::TrackerID(""); }, false},
      {"an assessment of another workflow", [](Scene& s) { s.view.Dupes->WorkflowID = api::WorkflowID("wf_2"); },
       false},
      {"an assessment of an older projection set", [](Scene& s) { s.view.Dupes->ProjectionSet.Revision = 3; }, false},
      {"no projection set", [](Scene& s) { s.view.Projections.reset(); }, false},
      {"no questionnaire", [](Scene& s) { s.view.Dupes->Results[0].Questionnaire.clear(); }, false},
      {"the torrent is already in the client",
       [](Scene& s) { s.view.Dupes->Results[0].Matches[0].Reason = " In_Client "; }, false},
  };
  for (const auto& c : cases) {
    Scene s;
    c.change(s);
    EXPECT_EQ(duplicateQuestionnaireFeedbackAllowed(s.view, s.action, s.response), c.allowed) << c.what;
  }
}

}  // namespace duplicate_questionnaire_test
}  // namespace strev::releaseworkflow
