// Composite upload answers that reach the projection handlers: a tracker input that names the
// release for a name confirmation is a name review, and other tracker inputs project again
// without losing the rule authorizations already given.
#include <gtest/gtest.h>

#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "tracker_answers_fixture.h"

namespace strev::releaseworkflow {
namespace composite_tracker_answers_test {

using tracker_answers::FP;
using tracker_answers::ReadyProjection;

api::RequiredAction InputAction(const std::string& id, const std::string& tracker) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(id);
  a.Kind = api::RequiredActionProvideTrackerInput;
  a.Status = api::RequiredActionStatusPending;
  a.TrackerID = api::TrackerID(tracker);
  return a;
}

class CompositeTrackerAnswersTest : public tracker_answers::TrackerAnswerTest {
 protected:
  void SetUp() override {
    StageOperations stages = Stages();
    stages.resolveAction = [this](StageCall&, const ResolveActionCommand& command) -> Result<api::ReleaseWorkflowCurrent> {
      resolved_.push_back(command);
      return review_view_;
    };
    stages.projectTrackers = [this](StageCall&, const ProjectTrackersCommand&) -> Result<api::ReleaseWorkflowCurrent> {
      ADD_FAILURE() << "answers project with the authorizations they carry";
      return api::ReleaseWorkflowCurrent{};
    };
    module_ = NewModule({WithStageOperations(std::move(stages))});
    ASSERT_TRUE(module_);
  }

  // AAA waits for its name ("act-name"); BBB has authorized waivable rules and asks for other
  // input ("act-input"). The workflow runs a composite upload.
  State Paused() {
    auto aaa = ReadyProjection("AAA");
    aaa.UploadReady = false;
    api::TrackerPolicyDecision decision;
    decision.Code = "release_name_confirmation";
    decision.Decision = "confirmation_required";
    aaa.PolicyDecisions = {decision};
    aaa.RequiredActions = {InputAction("act-name", "AAA")};
    auto bbb = ReadyProjection("BBB");
    api::TrackerPolicyDecision rule;
    rule.Code = "max_bitrate";
    rule.Decision = "advisory";
    rule.Disposition = api::RuleDispositionWaivable;
    bbb.PolicyDecisions = {rule};
    bbb.WaivableRuleFingerprint = FP('f');
    bbb.RuleAuthorizationFingerprint = FP('f');
    bbb.RequiredActions = {InputAction("act-input", "BBB")};
    State s = Assessed(CreateWorkflow(*module_).Workflow.ID, {aaa, bbb});
    s.Composite = CompositeUploadSession{};
    return s;
  }

  Result<api::ReleaseWorkflowCurrent> Apply(State& state, const std::string& action, const std::string& tracker,
                                            const std::string& name) {
    ApplyCompositeUploadFeedbackCommand command;
    command.WorkflowID = state.Workflow.ID;
    command.ExpectedRevision = state.Workflow.Revision;
    command.ActionID = api::RequiredActionID(action);
    command.Response.Kind = api::ReleaseWorkflowUploadFeedbackKind("trackerInput");
    command.Response.TrackerID = api::TrackerID(tracker);
    api::ReleaseWorkflowUploadTrackerProjection projection;
    projection.UploadReleaseName = api::WorkflowPatch<std::string>::Set(name);
    command.Response.Projection = projection;
    command.IdempotencyKey = "feedback-1";
    StageCall call{*module_, ctx_, testing::kOwner, state, state.Workflow.Revision + 1, Now()};
    return applyCompositeUploadFeedback(call, command);
  }

  std::unique_ptr<Module> module_;
  std::vector<ResolveActionCommand> resolved_;
  api::ReleaseWorkflowCurrent review_view_;
};

TEST_F(CompositeTrackerAnswersTest, ANameForANameConfirmationIsReviewed) {
  State s = Paused();
  api::TrackerProjectionInstructionSnapshot reviewed;
  reviewed.Instructions[api::TrackerID("AAA")].UploadReleaseName = api::WorkflowPatch<std::string>::Set("Film.Custom");
  reviewed.Instructions[api::TrackerID("AAA")].ConfirmedNameFingerprint = FP('9');
  review_view_.ProjectionInstructions = reviewed;

  auto applied = Apply(s, "act-name", "AAA", " Film.Custom ");
  ASSERT_TRUE(applied) << applied.error().message();
  ASSERT_EQ(resolved_.size(), 1u);
  const auto& answer = resolved_[0].Answer;
  EXPECT_EQ(answer.ActionID.str(), "act-name");
  EXPECT_EQ(answer.WorkflowRevision, s.Workflow.Revision);
  EXPECT_EQ(answer.Confirmed, std::optional<bool>(true));
  EXPECT_EQ(answer.TextValue, std::optional<std::string>(" Film.Custom "));
  EXPECT_TRUE(answer.SelectedValues.empty());
  EXPECT_TRUE(reprojections_.empty());
  // The session keeps what the review wrote, and the review settles the action itself.
  const auto& kept = s.Composite->Intent.ProjectionInstructions.at(api::TrackerID("AAA"));
  EXPECT_EQ(kept.UploadReleaseName, api::WorkflowPatch<std::string>::Set("Film.Custom"));
  EXPECT_EQ(kept.ConfirmedNameFingerprint, FP('9'));
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 2u);
  EXPECT_EQ(s.Workflow.RequiredActions[0].ID.str(), "act-name");
}

TEST_F(CompositeTrackerAnswersTest, AReviewWithoutTheTrackersInstructionsIsRefused) {
  State s = Paused();
  review_view_.ProjectionInstructions = api::TrackerProjectionInstructionSnapshot{};
  auto applied = Apply(s, "act-name", "AAA", "Film.Custom");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(),
            "release workflow invalid transition: reviewed tracker name instructions are unavailable");
}

TEST_F(CompositeTrackerAnswersTest, OtherTrackerInputProjectsAgainWithTheGivenAuthorizations) {
  State s = Paused();
  auto applied = Apply(s, "act-input", "BBB", "Film.Other");
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(resolved_.empty());
  ASSERT_EQ(reprojections_.size(), 1u);
  ASSERT_TRUE(reprojections_[0].authorizations);
  EXPECT_EQ(*reprojections_[0].authorizations, (RuleAuthorizations{{api::TrackerID("BBB"), FP('f')}}));
  EXPECT_EQ(reprojections_[0].command.Instructions.at(api::TrackerID("BBB")).UploadReleaseName.Value, "Film.Other");
  EXPECT_EQ(reprojections_[0].command.ExecutionMode.str(), "normal");
  // The answered action goes; the name confirmation stays.
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  EXPECT_EQ(s.Workflow.RequiredActions[0].ID.str(), "act-name");
}

}  // namespace composite_tracker_answers_test
}  // namespace strev::releaseworkflow
