// A paused composite upload, stored in a real database, answered through
// "apply_composite_upload_feedback" with the engine's own "resolve_action" dispatch: a tracker's waivable-rule question
// reaches the rule authorisation, a name given for a release-name confirmation reaches the name
// review, and neither is answered for a tracker whose duplicate is already in the client.
#include <gtest/gtest.h>

#include "releaseworkflow/composite_upload.h"
#include "releaseworkflow/errors.h"
#include "tracker_answers_fixture.h"

namespace strev::releaseworkflow {
namespace composite_answer_dispatch_test {

using tracker_answers::FP;
using tracker_answers::ReadyProjection;

api::TrackerPolicyDecision Decision(std::string code, std::string decision) {
  api::TrackerPolicyDecision d;
  d.Code = std::move(code);
  d.Decision = std::move(decision);
  return d;
}

api::RequiredAction PendingAction(const std::string& id, const api::RequiredActionKind& kind, const std::string& tracker) {
  api::RequiredAction a;
  a.ID = api::RequiredActionID(id);
  a.Kind = kind;
  a.Status = api::RequiredActionStatusPending;
  a.WorkflowRevision = 3;
  a.TrackerID = api::TrackerID(tracker);
  return a;
}

// AAA's name waits for confirmation unless its instructions override it; BBB is plainly ready.
class ReviewProjector final : public TrackerProjectionBuilder {
 public:
  Result<TrackerProjectionBuild> Build(Context&, const api::ReleaseSnapshot&, const api::UploadSubject&,
                                       const std::vector<api::TrackerID>& trackers,
                                       const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions,
                                       const std::optional<RuleAuthorizations>&,
                                       const api::WorkflowExecutionMode&) const override {
    builds.push_back(instructions);
    TrackerProjectionBuild b;
    b.Catalog.Fingerprint = FP('c');
    b.Selection.TrackerIDs = trackers;
    b.Projections.InputFingerprint = FP('e');
    b.Projections.PolicyFingerprint = FP('f');
    for (const auto& tracker : trackers) {
      auto found = instructions.find(tracker);
      b.Projections.Projections.push_back(
          tracker.str() == "AAA" ? Name(found == instructions.end() ? api::TrackerProjectionInstructions{} : found->second)
                                 : ReadyProjection(tracker.str()));
    }
    return b;
  }

  static api::TrackerReleaseProjection Name(const api::TrackerProjectionInstructions& instructions) {
    auto p = ReadyProjection("AAA");
    const bool overridden = instructions.UploadReleaseName.Present && !instructions.UploadReleaseName.Reset;
    if (overridden) p.UploadReleaseName = instructions.UploadReleaseName.Value;
    p.UploadReady = overridden;
    p.PolicyDecisions = {Decision("release_name_confirmation", overridden ? "confirmed" : "confirmation_required")};
    if (!overridden) {
      api::RequiredAction a = PendingAction("", api::RequiredActionProvideTrackerInput, "AAA");
      a.Status = api::RequiredActionStatus();
      a.Prompt = "Confirm or edit the release name for Tracker AAA.";
      a.Options = {api::RequiredActionOption{p.UploadReleaseName, p.UploadReleaseName, std::nullopt}};
      a.AllowsFreeText = true;
      p.RequiredActions = {a};
    }
    return p;
  }

  mutable std::vector<std::map<api::TrackerID, api::TrackerProjectionInstructions>> builds;
};

class CompositeAnswerDispatchTest : public tracker_answers::TrackerAnswerTest {
 protected:
  void SetUp() override {
    preparer_->SubjectFunc = [](Context&, const api::UploadSubjectInput&) -> Result<api::UploadSubject> {
      return api::UploadSubject{};
    };
    StageOperations stages = Stages();
    stages.resolveAction = nullptr;  // the engine's own dispatch
    module_ = NewModule({WithStageOperations(std::move(stages)), WithTrackerProjectionBuilder(projector_)});
    ASSERT_TRUE(module_);
  }

  // A composite upload paused on AAA's name ("act-name") and BBB's waivable rules ("act-rules").
  // With `bbb_in_client` (or `aaa_in_client`) that tracker's duplicate is accepted although a
  // copy is already in the torrent client.
  api::WorkflowID SeedPaused(bool bbb_in_client = false, bool aaa_in_client = false) {
    return Seed(*module_, [&](const api::WorkflowID& id) {
      auto aaa = ReviewProjector::Name({});
      aaa.RequiredActions[0].ID = api::RequiredActionID("act-name");
      aaa.RequiredActions[0].Status = api::RequiredActionStatusPending;
      auto bbb = ReadyProjection("BBB");
      api::TrackerPolicyDecision rule = Decision("max_bitrate", "authorization_required");
      rule.Disposition = api::RuleDispositionWaivable;
      bbb.PolicyDecisions = {rule};
      bbb.WaivableRuleFingerprint = FP('7');
      bbb.UploadReady = false;
      bbb.RequiredActions = {PendingAction("act-rules", api::RequiredActionAuthorizeRules, "BBB")};
      State s = Assessed(id, {aaa, bbb});
      auto& results = s.Dupes.begin()->second.Results;
      for (size_t i = 0; i < results.size(); ++i) {
        if ((i == 0 && !aaa_in_client) || (i == 1 && !bbb_in_client)) continue;
        api::DupeMatchProjection match;
        match.ID = "m1";
        match.Name = results[i].UploadReleaseName;
        match.Reason = "in_client";
        results[i].Matches = {match};
        results[i].Decision = api::DupeDecisionAccepted;
      }
      s.Composite = CompositeUploadSession{};
      return s;
    });
  }

  // Applies the feedback to `state` as the engine's command execution would, one revision on.
  Result<api::ReleaseWorkflowCurrent> Feedback(State& state, ApplyCompositeUploadFeedbackCommand command) {
    command.WorkflowID = state.Workflow.ID;
    command.ExpectedRevision = state.Workflow.Revision;
    command.IdempotencyKey = "feedback-" + command.ActionID.str();
    StageCall call{*module_, ctx_, testing::kOwner, state, state.Workflow.Revision + 1, Now()};
    return applyCompositeUploadFeedback(call, command);
  }

  static ApplyCompositeUploadFeedbackCommand AuthorizeRules() {
    ApplyCompositeUploadFeedbackCommand command;
    command.ActionID = api::RequiredActionID("act-rules");
    command.Response.Kind = api::FeedbackKindRuleAuthorization;
    command.Response.Confirmed = true;
    return command;
  }

  static ApplyCompositeUploadFeedbackCommand NameAAA(const std::string& name) {
    ApplyCompositeUploadFeedbackCommand command;
    command.ActionID = api::RequiredActionID("act-name");
    command.Response.Kind = api::ReleaseWorkflowUploadFeedbackKind("trackerInput");
    command.Response.TrackerID = api::TrackerID("AAA");
    api::ReleaseWorkflowUploadTrackerProjection projection;
    projection.UploadReleaseName = api::WorkflowPatch<std::string>::Set(name);
    command.Response.Projection = projection;
    return command;
  }

  std::shared_ptr<ReviewProjector> projector_ = std::make_shared<ReviewProjector>();
  std::unique_ptr<Module> module_;
};

TEST_F(CompositeAnswerDispatchTest, ARuleAuthorizationReachesTheRuleStage) {
  State s = Stored(SeedPaused());
  auto applied = Feedback(s, AuthorizeRules());
  ASSERT_TRUE(applied) << applied.error().message();

  // The rule stage authorised exactly BBB's waivable failures and projected again with them.
  ASSERT_EQ(reprojections_.size(), 1u);
  ASSERT_TRUE(reprojections_[0].authorizations);
  EXPECT_EQ(*reprojections_[0].authorizations, (RuleAuthorizations{{api::TrackerID("BBB"), FP('7')}}));
  EXPECT_EQ(reprojections_[0].command.TrackerIDs,
            (std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB")}));
  EXPECT_TRUE(projector_->builds.empty()) << "a rule answer is no name review";

  ASSERT_TRUE(s.Composite);
  EXPECT_TRUE(s.Composite->FeedbackReceipts.contains("feedback-act-rules"));
}

TEST_F(CompositeAnswerDispatchTest, ANameForANameConfirmationReachesTheNameReview) {
  State s = Stored(SeedPaused());
  auto applied = Feedback(s, NameAAA(" Film.2001.Custom-AAA "));
  ASSERT_TRUE(applied) << applied.error().message();

  // The review rebuilt the projections once with the edited name as AAA's override.
  ASSERT_EQ(projector_->builds.size(), 1u);
  EXPECT_EQ(projector_->builds[0].at(api::TrackerID("AAA")).UploadReleaseName.Value, "Film.2001.Custom-AAA");
  EXPECT_TRUE(reprojections_.empty()) << "a name review is no re-projection";

  const auto& instructions = s.ProjectionInstructions.at(s.Workflow.ProjectionInstructions->ID);
  EXPECT_NE(instructions.ID.str(), "ins");
  EXPECT_EQ(instructions.Instructions.at(api::TrackerID("AAA")).UploadReleaseName,
            api::WorkflowPatch<std::string>::Set("Film.2001.Custom-AAA"));
  const auto& set = s.Projections.at(s.Workflow.TrackerProjections->ID);
  EXPECT_NE(set.ID.str(), "proj");
  EXPECT_EQ(set.Projections[0].UploadReleaseName, "Film.2001.Custom-AAA");
  // The composite session keeps what the review wrote.
  ASSERT_TRUE(s.Composite);
  EXPECT_EQ(s.Composite->Intent.ProjectionInstructions.at(api::TrackerID("AAA")).UploadReleaseName,
            api::WorkflowPatch<std::string>::Set("Film.2001.Custom-AAA"));
}

TEST_F(CompositeAnswerDispatchTest, AnAnswerForATrackerAlreadyInTheClientIsStale) {
  struct Case {
    std::string what;
    bool aaa_in_client, bbb_in_client;
    ApplyCompositeUploadFeedbackCommand command;
  } cases[] = {
      {"rules of BBB", false, true, AuthorizeRules()},
      {"name of AAA", true, false, NameAAA("Film.2001.Custom-AAA")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reprojections_.clear();
    projector_->builds.clear();
    State s = Stored(SeedPaused(c.bbb_in_client, c.aaa_in_client));
    auto refused = Feedback(s, c.command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "release workflow invalid transition: required action is stale or unknown");
    EXPECT_TRUE(reprojections_.empty());
    EXPECT_TRUE(projector_->builds.empty());
  }
}

}  // namespace composite_answer_dispatch_test
}  // namespace strev::releaseworkflow
