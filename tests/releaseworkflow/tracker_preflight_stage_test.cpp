// The "preflight_trackers" stage through the engine on a real database: the assessment and the
// finalized projection set it publishes, the merging and stamping of the trackers' actions, the
// unattended policy, refusals that leave the stored row as it was, and the guidance history.
#include <gtest/gtest.h>

#include "releaseworkflow/tracker_preflight.h"
#include "tracker_stage_fixture.h"

namespace strev::releaseworkflow {
namespace tracker_preflight_stage_test {

using tracker_stage_fixture::Action;
using tracker_stage_fixture::FakePreflight;
using tracker_stage_fixture::FakeProjector;
using tracker_stage_fixture::FP;
using tracker_stage_fixture::ModifiedReleaseAction;
using tracker_stage_fixture::ReadyProjection;

const api::TrackerID kA("AAA");
const api::TrackerID kB("BBB");

// BBB waits for the authorization of its waivable rules.
void WaitForAuthorization(TrackerPreflightBuild& build) {
  auto& result = build.Assessment.Results[1];
  result.State = api::TrackerPreflightActionRequired;
  result.RequiredActions = {Action(api::RequiredActionAuthorizeRules)};
  auto& projection = build.Projections[1];
  projection.Readiness = api::ReadinessStatus("blocked");
  projection.DupeReady = projection.UploadReady = false;
  // The same action again (merged away) and one with an expiry of its own.
  api::RequiredAction same = Action(api::RequiredActionAuthorizeRules);
  api::RequiredAction expiring = Action(api::RequiredActionProvideTrackerInput);
  expiring.ExpiresAt = Time::FromUnix(4'000'000'000);
  projection.RequiredActions = {same, expiring};
  for (const char* message : {"Release group is on the watch list.", " token=abc123secret ", ""}) {
    api::TrackerPolicyDecision decision;
    decision.Code = "rule";
    decision.Decision = "authorization_required";
    decision.Blocking = true;
    decision.Message = message;
    projection.PolicyDecisions.push_back(decision);
  }
  api::TrackerPolicyDecision advisory;
  advisory.Code = "advice";
  advisory.Decision = "advisory";
  advisory.Message = "Not a reason.";
  projection.PolicyDecisions.push_back(advisory);
}

class PreflightStageTest : public tracker_stage_fixture::TrackerStageTest {
 public:
  // A workflow whose trackers AAA and BBB are projected.
  void StartProjected(bool with_preflight = true) {
    std::vector<Option> options = {WithTrackerProjectionBuilder(projector_)};
    if (with_preflight) options.push_back(WithTrackerPreflightBuilder(preflight_));
    Start(std::move(options));
    auto projected = Project();
    ASSERT_TRUE(projected) << projected.error().message();
    projected_ = *projected->Projections;
  }

  std::shared_ptr<FakeProjector> projector_ = std::make_shared<FakeProjector>();
  std::shared_ptr<FakePreflight> preflight_ = std::make_shared<FakePreflight>();
  api::TrackerReleaseProjectionSet projected_;
};

TEST_F(PreflightStageTest, PublishesTheAssessmentAndTheFinalizedProjections) {
  StartProjected();
  preflight_->tweak = WaitForAuthorization;
  State s = Stored(workflow_);
  s.Workflow.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_1"), 1};
  s.Workflow.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_1"), 1};
  s.Workflow.Revision += 1;
  Overwrite(s);
  const uint64_t revision = s.Workflow.Revision + 1;
  const Time now = clock_->Now().UTC();

  auto got = Preflight(PreflightCommand());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->Preflight && got->Projections);
  EXPECT_FALSE(got->Dupes);
  const auto& assessment = *got->Preflight;
  const auto& set = *got->Projections;
  EXPECT_TRUE(assessment.ID.str().starts_with("preflight_"));
  EXPECT_EQ(assessment.Revision, revision);
  EXPECT_EQ(assessment.WorkflowID, workflow_);
  EXPECT_EQ(assessment.ProjectionSet, (api::TrackerReleaseProjectionSetRef{projected_.ID, projected_.Revision}));
  EXPECT_EQ(assessment.Runtime, projected_.Runtime);
  EXPECT_EQ(assessment.ExecutionMode, api::WorkflowExecutionNormal);
  EXPECT_EQ(assessment.InputFingerprint, FP('c'));
  EXPECT_EQ(assessment.CreatedAt, now);
  EXPECT_EQ(assessment.Status, api::StageStatusReady);

  // BBB's actions: its own, then its projection's less the repeat, all bound to BBB.
  const auto& waiting = assessment.Results[1];
  ASSERT_EQ(waiting.RequiredActions.size(), 2u);
  for (const auto& action : waiting.RequiredActions) {
    EXPECT_FALSE(action.ID.str().empty());
    EXPECT_EQ(action.TrackerID, kB);
    EXPECT_EQ(action.Status, api::RequiredActionStatusPending);
    EXPECT_EQ(action.WorkflowRevision, revision);
    EXPECT_EQ(action.CreatedAt, now);
  }
  EXPECT_EQ(waiting.RequiredActions[0].ExpiresAt, waiting.FreshUntil);
  EXPECT_EQ(waiting.RequiredActions[1].ExpiresAt, Time::FromUnix(4'000'000'000));
  EXPECT_EQ(waiting.State, api::TrackerPreflightActionRequired);

  // The new set: a copy of the assessed one with the finalized projections.
  EXPECT_NE(set.ID, projected_.ID);
  EXPECT_EQ(set.Revision, revision);
  EXPECT_EQ(set.Preflight, (api::TrackerPreflightAssessmentRef{assessment.ID, revision}));
  EXPECT_EQ(set.Selection, projected_.Selection);
  EXPECT_EQ(set.Instructions, projected_.Instructions);
  EXPECT_EQ(set.InputFingerprint, projected_.InputFingerprint);
  EXPECT_EQ(set.Projections[1].RequiredActions, waiting.RequiredActions);
  EXPECT_TRUE(set.Projections[0].RequiredActions.empty());
  EXPECT_EQ(set.RequiredActions, waiting.RequiredActions);
  EXPECT_EQ(set.Status, api::StageStatusReady);

  ASSERT_EQ(preflight_->subjects.size(), 1u);
  EXPECT_EQ(subject_inputs_.back().Trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(subject_inputs_.back().Release, projected_.ReleaseRef);

  const State stored = Stored(workflow_);
  const auto& header = stored.Workflow;
  EXPECT_EQ(header.TrackerPreflight, set.Preflight);
  EXPECT_EQ(header.TrackerProjections, (api::TrackerReleaseProjectionSetRef{set.ID, revision}));
  EXPECT_FALSE(header.Dupes);
  EXPECT_FALSE(header.Media);
  EXPECT_EQ(header.Status, api::WorkflowStatusBlocked);
  EXPECT_EQ(header.RequiredActions, set.RequiredActions);
  EXPECT_EQ(stored.Projections.at(projected_.ID), projected_);  // the assessed set stays as it was
  EXPECT_EQ(stored.Preflights.at(assessment.ID), assessment);

  // Preflighting again publishes a new assessment and a new set over the finalized one.
  preflight_->tweak = nullptr;
  auto again = Preflight(PreflightCommand());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_NE(again->Preflight->ID, assessment.ID);
  EXPECT_EQ(again->Preflight->ProjectionSet.ID, set.ID);
  // The finalized projection's actions come back with their ids and are not stamped anew.
  ASSERT_EQ(again->Preflight->Results[1].RequiredActions.size(), 2u);
  EXPECT_EQ(again->Preflight->Results[1].RequiredActions[0].ID, waiting.RequiredActions[0].ID);
  EXPECT_EQ(again->Preflight->Results[1].RequiredActions[1].ID, waiting.RequiredActions[1].ID);
}

TEST_F(PreflightStageTest, InteractionDecidesWhatBecomesOfWaitingTrackers) {
  struct Row {
    std::string interaction;
    bool both_wait;
    api::StageStatus assessment, set;
  };
  for (const auto& row : std::vector<Row>{{"", false, api::StageStatusReady, api::StageStatusReady},
                                          {"interactive", true, api::StageStatusBlocked, api::StageStatusBlocked},
                                          {"unattended_confirm", true, api::StageStatusBlocked, api::StageStatusBlocked},
                                          {"unattended", false, api::StageStatusReady, api::StageStatusReady},
                                          {"unattended", true, api::StageStatusFailed, api::StageStatusFailed}}) {
    SCOPED_TRACE(row.interaction + (row.both_wait ? " both waiting" : ""));
    StartProjected();
    preflight_->tweak = [&](TrackerPreflightBuild& build) {
      WaitForAuthorization(build);
      if (!row.both_wait) return;
      auto& result = build.Assessment.Results[0];
      result.State = api::TrackerPreflightActionRequired;
      result.RequiredActions = {Action(api::RequiredActionProvideTwoFactor, "pending")};
      build.Projections[0].Readiness = api::ReadinessStatus("blocked");
      build.Projections[0].DupeReady = false;
    };
    PreflightTrackersCommand command = PreflightCommand();
    command.Interaction = api::InteractionMode(row.interaction);
    auto got = Preflight(command);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Preflight->Status, row.assessment);
    EXPECT_EQ(got->Projections->Status, row.set);
    const auto& result = got->Preflight->Results[1];
    const auto& projection = got->Projections->Projections[1];
    if (row.interaction != "unattended") {
      EXPECT_EQ(result.State, api::TrackerPreflightActionRequired);
      EXPECT_EQ(result.RequiredActions.size(), 2u);
      EXPECT_TRUE(result.Failures.empty());
      continue;
    }
    EXPECT_EQ(result.State, api::TrackerPreflightFailed);
    EXPECT_TRUE(result.RequiredActions.empty());
    ASSERT_EQ(result.Failures.size(), 1u);
    const auto& failure = result.Failures[0];
    EXPECT_EQ(failure.Failure.Code, api::FailureMissingPrerequisite);
    EXPECT_EQ(failure.Failure.Operation, api::OperationKindDuplicateCheck);
    EXPECT_EQ(failure.Failure.Recovery, api::RecoveryCompletePrerequisite);
    EXPECT_EQ(failure.TrackerID, kB);
    EXPECT_EQ(failure.Failure.Message,
              "Tracker requires manual input and was skipped in unattended mode. Release group is on the watch list.; "
              "token=[REDACTED]");
    EXPECT_EQ(projection.Readiness, api::ReadinessIneligible);
    EXPECT_FALSE(projection.DupeReady || projection.UploadReady);
    EXPECT_TRUE(projection.RequiredActions.empty());
    EXPECT_EQ(projection.Failures, result.Failures);
    const auto& decision = projection.PolicyDecisions.back();
    EXPECT_EQ(decision.Code, "missing_prerequisite");
    EXPECT_EQ(decision.Decision, "ineligible");
    EXPECT_TRUE(decision.Blocking);
    EXPECT_EQ(decision.Message, failure.Failure.Message);
    if (row.both_wait) {
      // A tracker waiting for anything but an authorization gets the bare message.
      EXPECT_EQ(got->Preflight->Results[0].Failures[0].Failure.Message,
                "Tracker requires manual input and was skipped in unattended mode.");
    }
    EXPECT_EQ(Stored(workflow_).Workflow.Status, api::WorkflowStatusActive);
  }
}

TEST_F(PreflightStageTest, AnUnattendedTrackerThatAlreadyFailedKeepsItsFailure) {
  StartProjected();
  preflight_->tweak = [](TrackerPreflightBuild& build) {
    WaitForAuthorization(build);
    api::WorkflowFailure failure;
    failure.Failure.Code = api::FailureTrackerAuthRequired;
    failure.Failure.Message = "  Log in to BBB.  ";
    failure.TrackerID = kB;
    build.Assessment.Results[1].Failures = {failure};
    // A decision of the same code, in another case, keeps the failure from adding one.
    api::TrackerPolicyDecision known;
    known.Code = " TRACKER_AUTH_REQUIRED ";
    known.Decision = "blocked";
    build.Projections[1].PolicyDecisions.push_back(known);
  };
  PreflightTrackersCommand command = PreflightCommand();
  command.Interaction = api::InteractionUnattended;
  command.InputFingerprint = FP('e');
  auto got = Preflight(command);
  ASSERT_TRUE(got) << got.error().message();
  const auto& result = got->Preflight->Results[1];
  ASSERT_EQ(result.Failures.size(), 1u);
  EXPECT_EQ(result.Failures[0].Failure.Code, api::FailureTrackerAuthRequired);
  EXPECT_EQ(got->Projections->Projections[1].Failures, result.Failures);
  EXPECT_EQ(got->Projections->Projections[1].PolicyDecisions.back().Code, " TRACKER_AUTH_REQUIRED ");
  EXPECT_EQ(got->Projections->Failures, result.Failures);
  EXPECT_EQ(got->Preflight->InputFingerprint, FP('e'));

  // Without a matching decision, the first failure with a code and message is recorded trimmed.
  api::TrackerReleaseProjection projection = ReadyProjection(kB);
  api::WorkflowFailure blank;
  blank.Failure.Code = api::OperationFailureCode(" ");
  blank.Failure.Message = "ignored";
  appendPreflightFailureDecision(projection, {blank, result.Failures[0]});
  ASSERT_EQ(projection.PolicyDecisions.size(), 1u);
  EXPECT_EQ(projection.PolicyDecisions[0].Code, "tracker_auth_required");
  EXPECT_EQ(projection.PolicyDecisions[0].Message, "Log in to BBB.");
  appendPreflightFailureDecision(projection, {blank});
  EXPECT_EQ(projection.PolicyDecisions.size(), 1u);
}

TEST_F(PreflightStageTest, TheReleaseWideActionIsOneActionThatNeverExpires) {
  StartProjected();
  preflight_->tweak = [](TrackerPreflightBuild& build) {
    for (auto& result : build.Assessment.Results) {
      result.State = api::TrackerPreflightActionRequired;
      api::RequiredAction shared = ModifiedReleaseAction();
      shared.ExpiresAt = Time::FromUnix(4'000'000'000);
      result.RequiredActions = {shared};
    }
    for (auto& projection : build.Projections) projection.DupeReady = false;
  };
  auto got = Preflight(PreflightCommand());
  ASSERT_TRUE(got) << got.error().message();
  const auto& a = got->Preflight->Results[0].RequiredActions;
  const auto& b = got->Preflight->Results[1].RequiredActions;
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_TRUE(a[0].TrackerID.empty());
  EXPECT_FALSE(a[0].ExpiresAt);
  ASSERT_EQ(got->Projections->RequiredActions.size(), 1u);
  EXPECT_EQ(got->Projections->RequiredActions[0], a[0]);
  EXPECT_EQ(got->Projections->Status, api::StageStatusBlocked);
}

TEST_F(PreflightStageTest, RefusalsLeaveTheStoredWorkflowAsItWas) {
  struct Case {
    std::string name;
    std::function<void(PreflightStageTest&, PreflightTrackersCommand&)> arrange;
    std::string message;
    bool invalid_transition = false;
    bool builder_runs = true;
  };
  auto tweak = [](std::function<void(TrackerPreflightBuild&)> f) {
    return [f](PreflightStageTest& t, PreflightTrackersCommand&) { t.preflight_->tweak = f; };
  };
  const std::vector<Case> cases = {
      {"execution mode", [](auto&, PreflightTrackersCommand& c) { c.ExecutionMode = api::WorkflowExecutionDebug; },
       "release workflow invalid transition: tracker preflight execution mode does not match projections", true, false},
      {"builder fails", [](PreflightStageTest& t, auto&) { t.preflight_->fail = true; },
       "release workflow build tracker preflight: preflight offline"},
      {"subject unresolved", [](PreflightStageTest& t, auto&) { t.subject_fails_ = true; },
       "release workflow resolve tracker preflight subject: prepared release is gone", false, false},
      {"omitted tracker", tweak([](TrackerPreflightBuild& b) {
         b.Assessment.Results.pop_back();
         b.Projections.pop_back();
       }),
       "release workflow build tracker preflight: preflight must return one result and finalized projection per "
       "selected tracker"},
      {"tracker swapped", tweak([](TrackerPreflightBuild& b) {
         b.Assessment.Results[1].TrackerID = api::TrackerID("CCC");
         b.Projections[1].TrackerID = api::TrackerID("CCC");
       }),
       "release workflow build tracker preflight: preflight omitted tracker BBB"},
      {"stale projection", tweak([](TrackerPreflightBuild& b) {
         api::TrackerReleaseProjection other = b.Projections[1];
         other.UploadReleaseName = "Another.Name-GRP";
         b.Assessment.Results[1].ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(other);
       }),
       "release workflow build tracker preflight: preflight fingerprint mismatch for tracker BBB"},
      {"finalized on other input", tweak([](TrackerPreflightBuild& b) { b.Projections[0].CatalogFingerprint = FP('9'); }),
       "release workflow build tracker preflight: finalized projection dependency mismatch for tracker AAA"},
      {"assessment mode", tweak([](TrackerPreflightBuild& b) { b.Assessment.ExecutionMode = api::WorkflowExecutionDebug; }),
       "release workflow build tracker preflight: preflight execution mode does not match projections"},
      {"invalid assessment", tweak([](TrackerPreflightBuild& b) { b.Assessment.ExpiresAt = Time(); }),
       "release workflow finalize tracker preflight: tracker preflight expiry must follow creation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preflight_ = std::make_shared<FakePreflight>();
    subject_fails_ = false;
    StartProjected();
    PreflightTrackersCommand command = PreflightCommand();
    c.arrange(*this, command);
    const std::string row = RowBytes();
    auto got = Preflight(command);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.invalid_transition);
    EXPECT_EQ(preflight_->calls, c.builder_runs ? 1 : 0);
    EXPECT_EQ(RowBytes(), row);
  }

  // Without the builder, or before the trackers are projected.
  StartProjected(false);
  std::string row = RowBytes();
  auto unavailable = Preflight(PreflightCommand());
  ASSERT_FALSE(unavailable);
  EXPECT_TRUE(unavailable.error().Is(ErrInvalidTransition));
  EXPECT_EQ(unavailable.error().message(), "release workflow invalid transition: tracker preflight builder is unavailable");
  EXPECT_EQ(RowBytes(), row);

  Start({WithTrackerPreflightBuilder(preflight_)});
  row = RowBytes();
  auto early = Preflight(PreflightCommand());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "release workflow invalid transition: tracker projection dependencies are incomplete");
  EXPECT_EQ(RowBytes(), row);

  StartProjected();
  State s = Stored(workflow_);
  s.Runtimes.clear();
  s.Workflow.Revision += 1;
  Overwrite(s);
  row = RowBytes();
  auto dangling = Preflight(PreflightCommand());
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().message(), "release workflow invalid transition: tracker preflight dependencies are unavailable");
  EXPECT_EQ(RowBytes(), row);
}

// The whole road from projection to preflight: what the projector raises reaches the preflight
// through the finalized projections, where the interaction decides its fate.
TEST_F(PreflightStageTest, ProjectedActionsWaitInteractivelyAndFailUnattended) {
  struct Row {
    std::string name;
    api::InteractionMode interaction;
    bool modified_release;  // the release-wide confirmation instead of BBB's rule authorization
    bool authorized;        // BBB's rules were authorized before: its action is resolved
    size_t header_actions;
    api::StageStatus assessment, set;
    api::WorkflowStatus header;
  };
  const std::vector<Row> rows = {
      {"rules, interactive", api::InteractionInteractive, false, false, 1, api::StageStatusReady, api::StageStatusReady,
       api::WorkflowStatusBlocked},
      {"rules, unattended", api::InteractionUnattended, false, false, 0, api::StageStatusReady, api::StageStatusReady,
       api::WorkflowStatusActive},
      {"authorized rules, unattended", api::InteractionUnattended, false, true, 1, api::StageStatusReady,
       api::StageStatusReady, api::WorkflowStatusActive},
      {"modified release, interactive", api::InteractionInteractive, true, false, 1, api::StageStatusReady,
       api::StageStatusReady, api::WorkflowStatusBlocked},
      {"modified release, unattended", api::InteractionUnattended, true, false, 0, api::StageStatusFailed,
       api::StageStatusFailed, api::WorkflowStatusActive},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    projector_ = std::make_shared<FakeProjector>();
    preflight_ = std::make_shared<FakePreflight>();
    if (row.modified_release) {
      projector_->tweak = [](TrackerProjectionBuild& build) {
        for (auto& projection : build.Projections.Projections) projection.RequiredActions = {ModifiedReleaseAction()};
      };
    } else {
      projector_->waivable = {"BBB"};
      projector_->authorize_all = row.authorized;
    }
    StartProjected();
    State s = Stored(workflow_);
    ASSERT_EQ(s.Workflow.Status, row.authorized ? api::WorkflowStatusActive : api::WorkflowStatusBlocked);
    ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
    const api::RequiredAction raised = s.Workflow.RequiredActions[0];
    s.TrackerInputAnswers[kB]["source"] = "Own rip";
    s.Workflow.Revision += 1;
    Overwrite(s);
    const uint64_t revision = s.Workflow.Revision + 1;

    PreflightTrackersCommand command = PreflightCommand();
    command.Interaction = row.interaction;
    auto got = Preflight(command);
    ASSERT_TRUE(got) << got.error().message();
    const auto& assessment = *got->Preflight;
    const auto& set = *got->Projections;
    EXPECT_EQ(assessment.Status, row.assessment);
    EXPECT_EQ(set.Status, row.set);

    // The preflight subject: the projected trackers, the answers, and the stage's own suppression.
    EXPECT_EQ(subject_inputs_.back().Trackers, (std::vector<std::string>{"AAA", "BBB"}));
    EXPECT_EQ(subject_inputs_.back().QuestionnaireAnswers.at("BBB").at("source"), "Own rip");
    EXPECT_TRUE(preflight_->subjects.back().SuppressImportedScreenshotReferences.empty());

    const State stored = Stored(workflow_);
    EXPECT_EQ(stored.Workflow.Status, row.header);
    ASSERT_EQ(stored.Workflow.RequiredActions.size(), row.header_actions);
    EXPECT_EQ(stored.Workflow.RequiredActions, set.RequiredActions);
    EXPECT_EQ(stored.Workflow.Failures, set.Failures);

    if (row.interaction == api::InteractionInteractive || row.authorized) {
      // The projection's action is the same action, stamped for this revision and the
      // preflight's freshness, on the result, its finalized projection and the set; a resolved
      // one leaves its tracker as the builder made it, whatever the interaction.
      EXPECT_EQ(assessment.Results[1].State, api::TrackerPreflightReady);
      const api::RequiredAction& kept = set.RequiredActions[0];
      EXPECT_EQ(kept.ID, raised.ID);
      EXPECT_EQ(kept.TrackerID, raised.TrackerID);
      EXPECT_EQ(kept.Status, row.authorized ? api::RequiredActionStatusResolved : api::RequiredActionStatusPending);
      EXPECT_EQ(kept.WorkflowRevision, revision);
      EXPECT_EQ(kept.ExpiresAt.has_value(), !row.modified_release);
      if (!row.modified_release) {
        EXPECT_EQ(kept.ExpiresAt, assessment.Results[1].FreshUntil);
      }
      EXPECT_EQ(set.Projections[1].RequiredActions, std::vector<api::RequiredAction>{kept});
      EXPECT_EQ(set.Projections[0].RequiredActions.size(), row.modified_release ? 1u : 0u);
      EXPECT_TRUE(set.Failures.empty());
      continue;
    }

    // Unattended: every waiting tracker is skipped with its reasons and made ineligible.
    const std::vector<size_t> waiting = row.modified_release ? std::vector<size_t>{0, 1} : std::vector<size_t>{1};
    ASSERT_EQ(set.Failures.size(), waiting.size());
    for (size_t i : waiting) {
      const auto& result = assessment.Results[i];
      const auto& projection = set.Projections[i];
      EXPECT_EQ(result.State, api::TrackerPreflightFailed);
      EXPECT_TRUE(result.RequiredActions.empty());
      ASSERT_EQ(result.Failures.size(), 1u);
      EXPECT_EQ(result.Failures[0].Failure.Message,
                row.modified_release
                    ? "Tracker requires manual input and was skipped in unattended mode."
                    : "Tracker requires manual input and was skipped in unattended mode. Authorize BBB.");
      EXPECT_EQ(projection.Readiness, api::ReadinessIneligible);
      EXPECT_TRUE(projection.RequiredActions.empty());
      EXPECT_EQ(projection.PolicyDecisions.back().Decision, "ineligible");
    }
    if (!row.modified_release) {
      EXPECT_EQ(assessment.Results[0].State, api::TrackerPreflightReady);
      EXPECT_TRUE(set.Projections[0].DupeReady);
    }
  }
}

TEST_F(PreflightStageTest, TheGuidanceHistoryHoldsPreflightedProjectionsSinceTheLastUpload) {
  StartProjected();
  preflight_->tweak = [](TrackerPreflightBuild& build) {
    api::TrackerPolicyDecision notice;
    notice.Code = "guidance_notice";
    notice.Decision = "advisory";
    notice.Message = "Shown once.";
    build.Projections[0].PolicyDecisions.push_back(notice);
  };
  ASSERT_TRUE(Preflight(PreflightCommand()));
  EXPECT_FALSE(preflight_->guidance_seen);  // only the projections preflighted earlier count
  ASSERT_TRUE(Preflight(PreflightCommand()));
  EXPECT_TRUE(preflight_->guidance_seen);

  const State state = Stored(workflow_);
  // The projection at hand shows the notice too; it counts only when no history is given.
  api::TrackerReleaseProjection current = Stored(workflow_).Projections.at(state.Workflow.TrackerProjections->ID).Projections[0];
  ASSERT_TRUE(api::TrackerGuidanceWasPresented(Context::Background(), kA, "guidance_notice", "Shown once.", current));
  auto presented = [&](const State& s) {
    return api::TrackerGuidanceWasPresented(withTrackerGuidanceHistory(Context::Background(), s), kA,
                                            "guidance_notice", "Shown once.", current);
  };
  EXPECT_TRUE(presented(state));

  // An upload after the preflight resets the history: the list is there, but empty.
  State uploaded = state;
  api::UploadResult upload = testing::Upload("upload_1");
  upload.Revision = state.Workflow.Revision;
  uploaded.UploadResults[upload.ID] = upload;
  EXPECT_FALSE(presented(uploaded));

  // Sets of another release snapshot do not count, unless a composite upload started before them.
  State other = state;
  other.Workflow.Release->Revision += 1;
  EXPECT_FALSE(presented(other));
  other.Composite = CompositeUploadSession{};
  other.Composite->StartedRevision = 1;
  EXPECT_TRUE(presented(other));
  other.Composite->StartedRevision = state.Workflow.Revision + 1;
  EXPECT_FALSE(presented(other));
}

}  // namespace tracker_preflight_stage_test
}  // namespace strev::releaseworkflow
