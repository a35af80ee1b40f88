// The tracker-assessment road through the engine's command path with the real stage table, on
// a real database file with the private store: projection, the answer to a waivable rule,
// preflight, the duplicate check, the user's duplicate decision and the tracker approval, also
// as durable operations; the unattended preflight; refusals along the road that leave the
// stored row as it was; and what sends the road back (changed decisions, stages run again,
// tracker invalidation).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/fingerprint.h"
#include "duplicate_stage_fixture.h"
#include "releaseworkflow/errors.h"
#include "tracker_stage_fixture.h"

namespace strev::releaseworkflow {
namespace tracker_assessment_road_test {

using dupe_stage_testing::EvidenceTag;
using dupe_stage_testing::ScriptedDupeBuilder;
using testing::kOwner;
using tracker_stage_fixture::FP;

const api::TrackerID kA("AAA");
const api::TrackerID kB("BBB");

std::vector<api::RequiredAction> PendingOf(const std::vector<api::RequiredAction>& actions) {
  std::vector<api::RequiredAction> pending;
  for (const auto& a : actions) {
    if (a.Status.str().empty() || a.Status == api::RequiredActionStatusPending) pending.push_back(a);
  }
  return pending;
}

std::vector<std::string> Names(const std::vector<api::TrackerID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.str());
  return out;
}

// A "post_dupe_gate" workflow with a prepared release. The projector holds BBB back behind a
// waivable rule until the user authorizes it; the duplicate builder answers every dupe-ready
// projection with no match except `possible_duplicate_`, which waits for the user's review,
// and skips the projections that cannot be checked.
class TrackerAssessmentRoadTest : public tracker_stage_fixture::TrackerStageTest {
 protected:
  TrackerAssessmentRoadTest() {
    decision_mode_ = TrackerDecisionPostDupeGate;
    projector_->waivable = {"BBB"};
    projector_->tweak = [](TrackerProjectionBuild& build) {
      // The criteria fingerprint a projection declares is that of its duplicate criteria.
      for (auto& p : build.Projections.Projections) {
        p.CriteriaFingerprint = *api::CanonicalWorkflowFingerprint(p.DuplicateCriteria);
      }
    };
    preparer_->DuplicateFunc = [](Context&, const api::DuplicateCheckInput&) {
      return Result<api::DuplicateSubject>(api::DuplicateSubject{});
    };
    dupes_->script = [this](const api::TrackerReleaseProjectionSet& set, const Time& now,
                            const DuplicateAssessmentReuse*) {
      BuiltDupeAssessment built = ScriptedDupeBuilder::DefaultBuild(set, now);
      for (size_t i = 0; i < set.Projections.size(); ++i) {
        const auto& projection = set.Projections[i];
        auto& result = built.Assessment.Results[i];
        result.Criteria = projection.DuplicateCriteria;
        if (!projection.DupeReady) {
          result.Decision = api::DupeDecisionSkipped;
          result.Status = api::StageStatusSkipped;
        } else if (projection.TrackerID.str() == possible_duplicate_) {
          dupe_stage_testing::MakePending(result, staff_token_);
        }
      }
      return Result<BuiltDupeAssessment>(std::move(built));
    };
  }

  void StartRoad() {
    Start({WithTrackerProjectionBuilder(projector_), WithTrackerPreflightBuilder(preflight_),
           WithDupeAssessmentBuilder(dupes_)});
  }

  Result<api::ReleaseWorkflowCurrent> Run(const Command& command) { return module_->Execute(ctx_, kOwner, command); }

  Result<api::ReleaseWorkflowCurrent> AnswerRule(const api::RequiredActionID& action) {
    ResolveActionCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.Answer.ActionID = action;
    command.Answer.WorkflowRevision = command.ExpectedRevision;
    command.Answer.Confirmed = true;
    return Run(command);
  }
  CheckDuplicatesCommand CheckCommand() {
    CheckDuplicatesCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.CheckOrdinal = 1;
    return command;
  }
  DecideDuplicatesCommand DecideCommand(std::map<api::TrackerID, api::DupeDecision> decisions) {
    DecideDuplicatesCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.Decisions = std::move(decisions);
    return command;
  }
  // Answers the approval action the workflow's view offers, naming the current assessment.
  ApproveTrackersCommand ApproveCommand(std::vector<std::string> trackers) {
    ApproveTrackersCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    const State s = Stored(workflow_);
    if (auto action = ApprovalAction()) command.Approval.ActionID = action->ID;
    if (s.Workflow.Dupes) {
      command.Approval.Dupes = *s.Workflow.Dupes;
      command.Approval.InputFingerprint = s.Dupes.at(s.Workflow.Dupes->ID).InputFingerprint;
    }
    for (auto& t : trackers) command.Approval.TrackerIDs.emplace_back(t);
    return command;
  }

  // The "approve_trackers" action of the workflow's view, if it offers one.
  std::optional<api::RequiredAction> ApprovalAction() {
    auto view = module_->Current(ctx_, kOwner, workflow_);
    EXPECT_TRUE(view) << view.error().message();
    if (!view) return std::nullopt;
    std::optional<api::RequiredAction> found;
    for (const auto& a : view->Continuation.RequiredActions) {
      if (a.Kind != api::RequiredActionApproveTrackers) continue;
      EXPECT_FALSE(found) << "two approval actions";
      found = a;
    }
    return found;
  }

  // Projects AAA and BBB, authorizes BBB's rule, preflights and checks: BBB's duplicate review
  // is open.
  void RoadToReview() {
    ASSERT_TRUE(Project());
    auto pending = PendingOf(Stored(workflow_).Workflow.RequiredActions);
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(AnswerRule(pending[0].ID));
    ASSERT_TRUE(Preflight(PreflightCommand()));
    ASSERT_TRUE(Run(CheckCommand()));
  }

  // Starts `command` as a durable operation and waits until a worker has settled it.
  api::WorkflowOperationStatus RunDurable(const Command& command) {
    auto started = module_->Start(ctx_, kOwner, command);
    EXPECT_TRUE(started) << started.error().message();
    if (!started) return {};
    api::ReleaseWorkflowCurrent view;
    view.Workflow.ID = workflow_;
    view.Operation = *started;
    SettledView(*module_, view);
    auto settled = module_->Operation(ctx_, kOwner, workflow_, started->ID);
    EXPECT_TRUE(settled) << settled.error().message();
    return settled ? *settled : api::WorkflowOperationStatus{};
  }

  std::string Evidence(const api::DupeAssessmentID& id) {
    return EvidenceTag(private_->Get(kOwner, workflow_, "dupe:" + id.str(), clock_->Now()));
  }

  std::shared_ptr<tracker_stage_fixture::FakeProjector> projector_ =
      std::make_shared<tracker_stage_fixture::FakeProjector>();
  std::shared_ptr<tracker_stage_fixture::FakePreflight> preflight_ =
      std::make_shared<tracker_stage_fixture::FakePreflight>();
  std::shared_ptr<ScriptedDupeBuilder> dupes_ = std::make_shared<ScriptedDupeBuilder>();
  std::string possible_duplicate_ = "BBB";
  // Whether ignoring the possible duplicate needs a staff-issued token.
  bool staff_token_ = false;
};

TEST_F(TrackerAssessmentRoadTest, InteractiveRoadFromProjectionToApproval) {
  struct Row {
    api::DupeDecision decision;
    std::vector<std::string> answer;      // as the user sends it
    std::vector<std::string> candidates;  // = the approved trackers, in projection order
  };
  for (const Row& row : {Row{api::DupeDecisionIgnored, {" bbb", "AAA"}, {"AAA", "BBB"}},
                         Row{api::DupeDecisionAccepted, {"aaa"}, {"AAA"}}}) {
    SCOPED_TRACE(row.decision.str());
    StartRoad();

    // Projection: AAA is ready, BBB waits for its waivable rule; the workflow waits for the user.
    auto projected = Project();
    ASSERT_TRUE(projected) << projected.error().message();
    const api::WorkflowRevision r1 = Revision();
    State s = Stored(workflow_);
    const api::TrackerReleaseProjectionSet first = s.Projections.at(s.Workflow.TrackerProjections->ID);
    EXPECT_EQ(first.Revision, r1);
    ASSERT_TRUE(s.Workflow.TrackerCatalog && s.Workflow.TrackerRuntime && s.Workflow.Selection &&
                s.Workflow.ProjectionInstructions);
    EXPECT_EQ(first.Catalog, *s.Workflow.TrackerCatalog);
    EXPECT_EQ(first.Runtime, *s.Workflow.TrackerRuntime);
    EXPECT_EQ(first.Selection, *s.Workflow.Selection);
    EXPECT_EQ(first.Instructions, s.Workflow.ProjectionInstructions);
    EXPECT_EQ(first.Release, *s.Workflow.Release);
    EXPECT_EQ(s.Workflow.Selection->Revision, r1);
    EXPECT_FALSE(s.Workflow.TrackerPreflight);
    EXPECT_EQ(first.Status, api::StageStatusReady);
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
    auto pending = PendingOf(s.Workflow.RequiredActions);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].Kind, api::RequiredActionAuthorizeRules);
    EXPECT_EQ(pending[0].TrackerID, kB);
    EXPECT_EQ(pending[0].WorkflowRevision, r1);
    ASSERT_EQ(first.Projections[1].RequiredActions.size(), 1u);
    EXPECT_EQ(first.Projections[1].RequiredActions[0].ID, pending[0].ID);

    // The user authorizes BBB's rule: the trackers are projected again with that authorization.
    auto authorized = AnswerRule(pending[0].ID);
    ASSERT_TRUE(authorized) << authorized.error().message();
    const api::WorkflowRevision r2 = Revision();
    EXPECT_EQ(r2, r1 + 1);
    EXPECT_EQ(projector_->calls.back().authorizations, (RuleAuthorizations{{kB, FP('7')}}));
    s = Stored(workflow_);
    const api::TrackerReleaseProjectionSet second = s.Projections.at(s.Workflow.TrackerProjections->ID);
    EXPECT_NE(second.ID, first.ID);
    EXPECT_EQ(second.Revision, r2);
    EXPECT_EQ(second.Projections[1].RuleAuthorizationFingerprint, FP('7'));
    EXPECT_TRUE(second.Projections[1].DupeReady);
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
    EXPECT_TRUE(PendingOf(s.Workflow.RequiredActions).empty());
    const api::TrackerSelectionRef selection = *s.Workflow.Selection;

    // Preflight: a new assessment of that set and a new set bound to it.
    auto preflighted = Preflight(PreflightCommand());
    ASSERT_TRUE(preflighted) << preflighted.error().message();
    const api::WorkflowRevision r3 = Revision();
    s = Stored(workflow_);
    ASSERT_TRUE(s.Workflow.TrackerPreflight);
    const api::TrackerPreflightAssessment preflight = s.Preflights.at(s.Workflow.TrackerPreflight->ID);
    const api::TrackerReleaseProjectionSet finalized = s.Projections.at(s.Workflow.TrackerProjections->ID);
    EXPECT_EQ(preflight.Revision, r3);
    EXPECT_EQ(preflight.ProjectionSet, (api::TrackerReleaseProjectionSetRef{second.ID, r2}));
    EXPECT_EQ(preflight.Status, api::StageStatusReady);
    EXPECT_NE(finalized.ID, second.ID);
    EXPECT_EQ(finalized.Revision, r3);
    EXPECT_EQ(finalized.Preflight, s.Workflow.TrackerPreflight);
    EXPECT_EQ(finalized.Status, api::StageStatusReady);
    EXPECT_EQ(*s.Workflow.Selection, selection);
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
    EXPECT_TRUE(PendingOf(s.Workflow.RequiredActions).empty());

    // Duplicate check: BBB may already be on its tracker; the assessment waits for a review.
    auto checked = Run(CheckCommand());
    ASSERT_TRUE(checked) << checked.error().message();
    const api::WorkflowRevision r4 = Revision();
    s = Stored(workflow_);
    ASSERT_TRUE(s.Workflow.Dupes);
    const api::DupeAssessment blocked = s.Dupes.at(s.Workflow.Dupes->ID);
    EXPECT_EQ(blocked.Revision, r4);
    EXPECT_EQ(blocked.ProjectionSet, *s.Workflow.TrackerProjections);
    EXPECT_EQ(blocked.ProjectionSet.ID, finalized.ID);
    EXPECT_EQ(blocked.Preflight, s.Workflow.TrackerPreflight);
    EXPECT_EQ(blocked.Status, api::StageStatusBlocked);
    EXPECT_EQ(blocked.Results[0].Decision, api::DupeDecisionNoMatch);
    EXPECT_EQ(blocked.Results[1].Decision, api::DupeDecisionPending);
    ASSERT_EQ(blocked.Results[1].RequiredActions.size(), 1u);
    const api::RequiredAction review = blocked.Results[1].RequiredActions[0];
    EXPECT_EQ(review.Kind, api::RequiredActionReviewDuplicates);
    EXPECT_EQ(review.Status, api::RequiredActionStatusPending);
    EXPECT_EQ(review.TrackerID, kB);
    EXPECT_EQ(review.WorkflowRevision, r4);
    EXPECT_FALSE(review.ID.str().empty());
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
    pending = PendingOf(s.Workflow.RequiredActions);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].ID, review.ID);
    EXPECT_EQ(Evidence(blocked.ID), "built");
    EXPECT_FALSE(ApprovalAction()) << "approval offered while a duplicate review is open";

    // The user decides BBB: the assessment is republished with its evidence.
    auto decided = Run(DecideCommand({{kB, row.decision}}));
    ASSERT_TRUE(decided) << decided.error().message();
    const api::WorkflowRevision r5 = Revision();
    s = Stored(workflow_);
    const api::DupeAssessment settled = s.Dupes.at(s.Workflow.Dupes->ID);
    EXPECT_NE(settled.ID, blocked.ID);
    EXPECT_TRUE(s.Dupes.contains(blocked.ID));
    EXPECT_EQ(settled.Revision, r5);
    EXPECT_EQ(settled.InputFingerprint, blocked.InputFingerprint);
    EXPECT_EQ(settled.ProjectionSet, blocked.ProjectionSet);
    EXPECT_EQ(settled.Status, api::StageStatusCompleted);
    EXPECT_EQ(settled.Results[1].Decision, row.decision);
    EXPECT_EQ(settled.Results[1].Status, api::StageStatusCompleted);
    EXPECT_TRUE(settled.Results[1].RequiredActions.empty());
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
    EXPECT_TRUE(PendingOf(s.Workflow.RequiredActions).empty());
    EXPECT_EQ(Evidence(settled.ID), "built");
    EXPECT_NE(Evidence(blocked.ID), "built") << "the replaced assessment's evidence outlives it";

    // The gate now asks which trackers go on: those that passed it.
    auto action = ApprovalAction();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->Status, api::RequiredActionStatusPending);
    std::vector<std::string> offered;
    for (const auto& option : action->Options) offered.push_back(option.Value);
    EXPECT_EQ(offered, row.candidates);

    auto approved = Run(ApproveCommand(row.answer));
    ASSERT_TRUE(approved) << approved.error().message();
    const api::WorkflowRevision r6 = Revision();
    s = Stored(workflow_);
    ASSERT_TRUE(s.Workflow.TrackerApproval);
    const api::TrackerApprovalSnapshot approval = s.TrackerApprovals.at(s.Workflow.TrackerApproval->ID);
    EXPECT_EQ(approval.Revision, r6);
    EXPECT_EQ(approval.Dupes, (api::DupeAssessmentRef{settled.ID, r5}));
    EXPECT_EQ(approval.ProjectionSet, *s.Workflow.TrackerProjections);
    EXPECT_EQ(approval.Preflight, *s.Workflow.TrackerPreflight);
    EXPECT_EQ(approval.Selection, selection);
    EXPECT_EQ(approval.Release, *s.Workflow.Release);
    EXPECT_EQ(Names(approval.CandidateTrackerIDs), row.candidates);
    EXPECT_EQ(Names(approval.ApprovedTrackerIDs), row.candidates);
    EXPECT_EQ(*s.Workflow.Dupes, approval.Dupes);
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
    EXPECT_TRUE(s.Workflow.RequiredActions.empty());
    EXPECT_TRUE(s.Workflow.Failures.empty());
    EXPECT_FALSE(ApprovalAction());
  }
}

// The long stages run as durable operations on a worker publish what the direct commands do,
// and each operation names the snapshot it published and ends in that snapshot's status.
TEST_F(TrackerAssessmentRoadTest, DurableOperationsPublishTheSameRoad) {
  StartRoad();
  auto expect_result = [&](const api::WorkflowOperationStatus& op, const char* kind, const std::string& id,
                           api::WorkflowRevision revision, const api::StageStatus& status) {
    EXPECT_EQ(op.Status, status) << op.Message;
    EXPECT_EQ(op.ResultRevision, Revision());
    ASSERT_TRUE(op.Result);
    EXPECT_EQ(op.Result->Kind.str(), kind);
    EXPECT_EQ(op.Result->RefID, id);
    EXPECT_EQ(op.Result->RefRevision, revision);
  };

  auto op = RunDurable(ProjectCommand());
  State s = Stored(workflow_);
  ASSERT_TRUE(s.Workflow.TrackerProjections);
  expect_result(op, "tracker_projections", s.Workflow.TrackerProjections->ID.str(), Revision(),
                api::StageStatusCompleted);
  auto pending = PendingOf(s.Workflow.RequiredActions);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_TRUE(AnswerRule(pending[0].ID));

  op = RunDurable(PreflightCommand());
  s = Stored(workflow_);
  ASSERT_TRUE(s.Workflow.TrackerPreflight);
  expect_result(op, "tracker_preflight", s.Workflow.TrackerPreflight->ID.str(), Revision(), api::StageStatusCompleted);
  EXPECT_EQ(s.Projections.at(s.Workflow.TrackerProjections->ID).Preflight, s.Workflow.TrackerPreflight);

  op = RunDurable(CheckCommand());
  s = Stored(workflow_);
  ASSERT_TRUE(s.Workflow.Dupes);
  expect_result(op, "dupes", s.Workflow.Dupes->ID.str(), Revision(), api::StageStatusBlocked);
  const api::DupeAssessment& dupes = s.Dupes.at(s.Workflow.Dupes->ID);
  EXPECT_EQ(dupes.ProjectionSet, *s.Workflow.TrackerProjections);
  EXPECT_EQ(EvidenceTag(private_->Get(kOwner, workflow_, "dupe:" + dupes.ID.str(), clock_->Now())), "built");
  pending = PendingOf(s.Workflow.RequiredActions);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Kind, api::RequiredActionReviewDuplicates);

  ASSERT_TRUE(Run(DecideCommand({{kB, api::DupeDecisionIgnored}})));
  auto approved = Run(ApproveCommand({"AAA", "BBB"}));
  ASSERT_TRUE(approved) << approved.error().message();
  EXPECT_EQ(Stored(workflow_).Workflow.Status, api::WorkflowStatusActive);
}

// Unattended, a tracker that waits for the user is dropped with a failure instead of blocking
// the road; with no tracker left the duplicate check has nothing to run on.
TEST_F(TrackerAssessmentRoadTest, UnattendedPreflightSkipsTrackersThatWaitForTheUser) {
  struct Row {
    std::set<std::string> waiting;
    api::StageStatus set;
  };
  for (const Row& row : {Row{{"BBB"}, api::StageStatusReady}, Row{{"AAA", "BBB"}, api::StageStatusFailed}}) {
    SCOPED_TRACE(row.waiting.size());
    projector_->waivable = row.waiting;
    StartRoad();
    ASSERT_TRUE(Project());
    PreflightTrackersCommand command = PreflightCommand();
    command.Interaction = api::InteractionUnattended;
    auto got = Preflight(command);
    ASSERT_TRUE(got) << got.error().message();

    const State s = Stored(workflow_);
    const auto& preflight = s.Preflights.at(s.Workflow.TrackerPreflight->ID);
    const auto& set = s.Projections.at(s.Workflow.TrackerProjections->ID);
    EXPECT_EQ(preflight.Status, row.set);
    EXPECT_EQ(set.Status, row.set);
    std::vector<api::WorkflowFailure> failures;
    for (size_t i = 0; i < 2; ++i) {
      const auto& result = preflight.Results[i];
      const auto& projection = set.Projections[i];
      SCOPED_TRACE(result.TrackerID.str());
      if (!row.waiting.contains(result.TrackerID.str())) {
        EXPECT_EQ(result.State, api::TrackerPreflightReady);
        EXPECT_TRUE(result.Failures.empty());
        EXPECT_TRUE(projection.DupeReady);
        continue;
      }
      EXPECT_EQ(result.State, api::TrackerPreflightFailed);
      EXPECT_TRUE(result.RequiredActions.empty());
      ASSERT_EQ(result.Failures.size(), 1u);
      const auto& failure = result.Failures[0];
      EXPECT_EQ(failure.TrackerID, result.TrackerID);
      EXPECT_EQ(failure.Failure.Code, api::FailureMissingPrerequisite);
      EXPECT_EQ(failure.Failure.Operation, api::OperationKindDuplicateCheck);
      EXPECT_EQ(failure.Failure.Recovery, api::RecoveryCompletePrerequisite);
      const std::string reason = "Authorize " + result.TrackerID.str() + ".";
      EXPECT_EQ(failure.Failure.Message, "Tracker requires manual input and was skipped in unattended mode. " + reason);
      EXPECT_EQ(projection.Readiness, api::ReadinessIneligible);
      EXPECT_FALSE(projection.DupeReady || projection.UploadReady);
      EXPECT_TRUE(projection.RequiredActions.empty());
      ASSERT_FALSE(projection.PolicyDecisions.empty());
      EXPECT_EQ(projection.PolicyDecisions.back().Code, "missing_prerequisite");
      EXPECT_EQ(projection.PolicyDecisions.back().Decision, "ineligible");
      failures.push_back(failure);
    }
    // Nothing is left for the user to answer: the workflow carries the failures instead.
    EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
    EXPECT_TRUE(PendingOf(s.Workflow.RequiredActions).empty());
    EXPECT_EQ(s.Workflow.Failures, failures);

    const std::string before = RowBytes();
    auto checked = Run(CheckCommand());
    if (row.set != api::StageStatusReady) {
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().Is(ErrInvalidTransition));
      EXPECT_EQ(checked.error().message(),
                "release workflow invalid transition: duplicate assessment dependencies are stale or not ready");
      EXPECT_EQ(RowBytes(), before);
      continue;
    }
    ASSERT_TRUE(checked) << checked.error().message();
    ASSERT_TRUE(checked->Dupes);
    EXPECT_EQ(checked->Dupes->Status, api::StageStatusCompleted);
    EXPECT_EQ(checked->Dupes->Results[1].Decision, api::DupeDecisionSkipped);
    EXPECT_EQ(Stored(workflow_).Workflow.Status, api::WorkflowStatusActive);
    auto action = ApprovalAction();
    ASSERT_TRUE(action);
    ASSERT_EQ(action->Options.size(), 1u);
    EXPECT_EQ(action->Options[0].Value, "AAA");
  }
}

// A refused command in the middle of the road carries its sentinel, leaves the stored row byte
// for byte as it was, and the road goes on from there.
TEST_F(TrackerAssessmentRoadTest, RefusalsInTheMiddleLeaveTheRoadWhereItWas) {
  StartRoad();
  ASSERT_NO_FATAL_FAILURE(RoadToReview());
  const api::DupeAssessmentRef checked = *Stored(workflow_).Workflow.Dupes;

  struct Case {
    std::string name;
    std::function<Result<api::ReleaseWorkflowCurrent>()> run;
    const Error* sentinel;
    std::string want;  // empty: only the sentinel is checked
  };
  const std::string invalid = "release workflow invalid transition: ";
  auto refuse = [&](const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string before = RowBytes();
      auto got = c.run();
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(*c.sentinel)) << got.error().message();
      if (!c.want.empty()) {
        EXPECT_EQ(got.error().message(), c.want);
      }
      EXPECT_EQ(RowBytes(), before);
    }
  };

  refuse({
      {"a decision for a tracker whose result is final",
       [&] { return Run(DecideCommand({{kA, api::DupeDecisionIgnored}})); }, &ErrInvalidTransition,
       invalid + "invalid duplicate decision for tracker AAA"},
      {"a decision word in another case", [&] { return Run(DecideCommand({{kB, api::DupeDecision("Ignored")}})); },
       &ErrInvalidTransition, invalid + "invalid duplicate decision for tracker BBB"},
      {"a decision for a tracker spelled in another case",
       [&] { return Run(DecideCommand({{api::TrackerID("bbb"), api::DupeDecisionIgnored}})); }, &ErrInvalidTransition,
       invalid + "duplicate decision tracker bbb is absent"},
      {"a decision at a stale revision",
       [&] {
         DecideDuplicatesCommand command = DecideCommand({{kB, api::DupeDecisionIgnored}});
         command.ExpectedRevision -= 1;
         return Run(command);
       },
       &ErrRevisionConflict, ""},
      {"an approval while the review is open",
       [&] {
         ApproveTrackersCommand command = ApproveCommand({"AAA"});
         command.Approval.ActionID = api::RequiredActionID("approve-trackers-0000000000000000");
         return Run(command);
       },
       &ErrRevisionConflict, "release workflow revision conflict: tracker approval action is stale"},
  });

  ASSERT_TRUE(Run(DecideCommand({{kB, api::DupeDecisionAccepted}})));
  ASSERT_TRUE(ApprovalAction());
  refuse({
      {"approving the tracker that holds a duplicate", [&] { return Run(ApproveCommand({"AAA", "BBB"})); },
       &ErrInvalidTransition, invalid + "tracker BBB is not an approval candidate"},
      {"approving against the assessment before the decision",
       [&] {
         ApproveTrackersCommand command = ApproveCommand({"AAA"});
         command.Approval.Dupes = checked;
         return Run(command);
       },
       &ErrRevisionConflict, "release workflow revision conflict: tracker approval action is stale"},
  });

  auto approved = Run(ApproveCommand({"AAA"}));
  ASSERT_TRUE(approved) << approved.error().message();
  ASSERT_TRUE(approved->TrackerApproval);
  EXPECT_EQ(Names(approved->TrackerApproval->ApprovedTrackerIDs), std::vector<std::string>{"AAA"});
  // Answered once per assessment: the same answer again is stale.
  refuse({{"approving twice", [&] { return Run(ApproveCommand({"AAA"})); }, &ErrRevisionConflict, ""}});
}

// A decision changed after the approval replaces the assessment and drops the approval; a
// staff-token confirmation counts only for the assessment it names.
TEST_F(TrackerAssessmentRoadTest, AChangedDecisionAsksForTheApprovalAgain) {
  staff_token_ = true;
  StartRoad();
  ASSERT_NO_FATAL_FAILURE(RoadToReview());
  const api::DupeAssessmentID checked = Stored(workflow_).Workflow.Dupes->ID;
  auto decide = [&](const api::DupeDecision& decision, std::optional<api::DupeAssessmentID> confirmed) {
    DecideDuplicatesCommand command = DecideCommand({{kB, decision}});
    if (confirmed) command.StaffTokenConfirmations[kB] = *confirmed;
    return Run(command);
  };
  auto offered = [&] {
    std::vector<std::string> values;
    if (auto action = ApprovalAction()) {
      for (const auto& option : action->Options) values.push_back(option.Value);
    }
    return values;
  };

  auto ignored = decide(api::DupeDecisionIgnored, checked);
  ASSERT_TRUE(ignored) << ignored.error().message();
  ASSERT_TRUE(ignored->Dupes);
  EXPECT_TRUE(ignored->Dupes->Results[1].StaffTokenConfirmed);
  ASSERT_TRUE(Run(ApproveCommand({"AAA", "BBB"})));
  ASSERT_TRUE(Stored(workflow_).Workflow.TrackerApproval);

  auto accepted = decide(api::DupeDecisionAccepted, std::nullopt);
  ASSERT_TRUE(accepted) << accepted.error().message();
  State s = Stored(workflow_);
  EXPECT_FALSE(s.Workflow.TrackerApproval);
  EXPECT_EQ(s.Workflow.Dupes->ID, accepted->Dupes->ID);
  EXPECT_FALSE(accepted->Dupes->Results[1].StaffTokenConfirmed);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_EQ(Evidence(accepted->Dupes->ID), "built");
  EXPECT_EQ(offered(), std::vector<std::string>{"AAA"});

  // The confirmation given for the first assessment does not confirm the current one.
  const std::string before = RowBytes();
  auto refused = decide(api::DupeDecisionIgnored, checked);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrInvalidTransition));
  EXPECT_EQ(refused.error().message(), "release workflow invalid transition: tracker BBB requires confirmation of an "
                                       "appropriate staff-issued token");
  EXPECT_EQ(RowBytes(), before);

  auto again = decide(api::DupeDecisionIgnored, accepted->Dupes->ID);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->Dupes->Results[1].StaffTokenConfirmed);
  EXPECT_EQ(offered(), (std::vector<std::string>{"AAA", "BBB"}));
}

// The release-wide modified-release confirmation is one action along the road: the same id in
// every projection and result, listed once, answered once for all trackers.
TEST_F(TrackerAssessmentRoadTest, TheReleaseWideConfirmationIsOneActionAlongTheRoad) {
  projector_->waivable.clear();
  possible_duplicate_.clear();
  auto criteria = projector_->tweak;
  projector_->tweak = [this, criteria](TrackerProjectionBuild& build) {
    criteria(build);
    if (projector_->calls.back().subject.ModifiedReleaseDecision) return;
    for (auto& p : build.Projections.Projections) {
      p.RequiredActions.push_back(tracker_stage_fixture::ModifiedReleaseAction());
    }
  };
  StartRoad();
  auto shared = [](const std::vector<api::RequiredAction>& actions) {
    std::vector<std::string> ids;
    for (const auto& a : actions) {
      if (a.ReleaseRule == "modified_release" && a.TrackerID.str().empty()) ids.push_back(a.ID.str());
    }
    return ids;
  };

  ASSERT_TRUE(Project());
  State s = Stored(workflow_);
  auto pending = PendingOf(s.Workflow.RequiredActions);
  ASSERT_EQ(pending.size(), 1u);
  const std::string id = pending[0].ID.str();
  EXPECT_EQ(shared(pending), std::vector<std::string>{id});
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  for (const auto& p : s.Projections.at(s.Workflow.TrackerProjections->ID).Projections) {
    EXPECT_EQ(shared(p.RequiredActions), std::vector<std::string>{id}) << p.TrackerID.str();
  }

  ASSERT_TRUE(Preflight(PreflightCommand()));
  s = Stored(workflow_);
  pending = PendingOf(s.Workflow.RequiredActions);
  EXPECT_EQ(shared(pending), std::vector<std::string>{id});
  EXPECT_EQ(pending.size(), 1u);
  for (const auto& result : s.Preflights.at(s.Workflow.TrackerPreflight->ID).Results) {
    SCOPED_TRACE(result.TrackerID.str());
    ASSERT_EQ(shared(result.RequiredActions), std::vector<std::string>{id});
    EXPECT_FALSE(result.RequiredActions[0].ExpiresAt);
  }

  // One yes answers it for both trackers; they are projected again with the user's decision.
  ASSERT_TRUE(AnswerRule(api::RequiredActionID(id)));
  ASSERT_TRUE(projector_->calls.back().subject.ModifiedReleaseDecision);
  EXPECT_TRUE(*projector_->calls.back().subject.ModifiedReleaseDecision);
  s = Stored(workflow_);
  EXPECT_TRUE(PendingOf(s.Workflow.RequiredActions).empty());
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_FALSE(s.Workflow.TrackerPreflight);
  ASSERT_TRUE(Preflight(PreflightCommand()));
  auto checked = Run(CheckCommand());
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->Dupes->Status, api::StageStatusCompleted);
  auto action = ApprovalAction();
  ASSERT_TRUE(action);
  EXPECT_EQ(action->Options.size(), 2u);
}

// Running an earlier stage again after the approval drops the approval and what the new run
// replaces, the retained evidence of a dropped assessment included. A projection that leaves
// the duplicate inputs as they were keeps the assessment and its evidence for reuse by the
// next check instead.
TEST_F(TrackerAssessmentRoadTest, RunningAnEarlierStageAgainDropsTheApproval) {
  struct Row {
    std::string name;
    std::function<Result<api::ReleaseWorkflowCurrent>()> run;
    bool dupes_kept;      // the header still names an assessment (a new one)
    bool reused = false;  // the replaced assessment waits for reuse with its evidence
  };
  const std::vector<Row> rows = {
      {"the decision again", [&] { return Run(DecideCommand({{kB, api::DupeDecisionIgnored}})); }, true},
      {"a second duplicate check",
       [&] {
         CheckDuplicatesCommand command = CheckCommand();
         command.CheckOrdinal = 2;
         return Run(command);
       },
       true},
      {"the preflight again", [&] { return Preflight(PreflightCommand()); }, false},
      {"the projection again", [&] { return Project(); }, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StartRoad();
    ASSERT_NO_FATAL_FAILURE(RoadToReview());
    ASSERT_TRUE(Run(DecideCommand({{kB, api::DupeDecisionIgnored}})));
    ASSERT_TRUE(Run(ApproveCommand({"AAA", "BBB"})));
    const api::DupeAssessmentID approved_on = Stored(workflow_).Workflow.Dupes->ID;
    ASSERT_EQ(Evidence(approved_on), "built");

    auto got = row.run();
    ASSERT_TRUE(got) << got.error().message();
    State s = Stored(workflow_);
    EXPECT_FALSE(s.Workflow.TrackerApproval);
    EXPECT_EQ(s.Workflow.Dupes.has_value(), row.dupes_kept);
    if (s.Workflow.Dupes) {
      EXPECT_NE(s.Workflow.Dupes->ID, approved_on);
      EXPECT_EQ(Evidence(s.Workflow.Dupes->ID), "built");
    }
    if (!row.reused) {
      EXPECT_NE(Evidence(approved_on), "built") << "the evidence of a replaced assessment is still retained";
      continue;
    }
    ASSERT_TRUE(s.PendingDuplicateReuse);
    EXPECT_EQ(s.PendingDuplicateReuse->Assessment.ID, approved_on);
    EXPECT_EQ(Evidence(approved_on), "built");

    // The projection carried BBB's authorization; the next check consumes the reuse.
    EXPECT_TRUE(PendingOf(s.Workflow.RequiredActions).empty());
    ASSERT_TRUE(Preflight(PreflightCommand()));
    const int builds = dupes_->builds;
    auto checked = Run(CheckCommand());
    ASSERT_TRUE(checked) << checked.error().message();
    EXPECT_EQ(dupes_->builds, builds + 1);
    s = Stored(workflow_);
    EXPECT_FALSE(s.PendingDuplicateReuse);
    ASSERT_TRUE(s.Workflow.Dupes);
    EXPECT_EQ(Evidence(s.Workflow.Dupes->ID), "built");
    EXPECT_NE(Evidence(approved_on), "built") << "the consumed reuse's evidence is still retained";
  }
}

// Invalidating an approved tracker sends the road back: the tracker stages go stale, the
// approval is gone, nothing downstream runs until the user has answered and the trackers are
// assessed again.
TEST_F(TrackerAssessmentRoadTest, InvalidatingAnApprovedTrackerSendsTheRoadBack) {
  StartRoad();
  ASSERT_NO_FATAL_FAILURE(RoadToReview());
  ASSERT_TRUE(Run(DecideCommand({{kB, api::DupeDecisionIgnored}})));
  ASSERT_TRUE(Run(ApproveCommand({"AAA", "BBB"})));

  InvalidateTrackersCommand invalidate;
  invalidate.WorkflowID = workflow_;
  invalidate.ExpectedRevision = Revision();
  invalidate.TrackerIDs = std::vector<api::TrackerID>{api::TrackerID(" bbb")};
  invalidate.Reason = "BBB changed its rules.";
  auto invalidated = Run(invalidate);
  ASSERT_TRUE(invalidated) << invalidated.error().message();
  const api::WorkflowRevision revision = Revision();
  State s = Stored(workflow_);
  const auto& w = s.Workflow;
  EXPECT_FALSE(w.TrackerApproval);
  EXPECT_EQ(w.Status, api::WorkflowStatusBlocked);
  auto pending = PendingOf(w.RequiredActions);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].Kind, api::RequiredActionProvideTrackerInput);
  EXPECT_EQ(pending[0].Prompt, "BBB changed its rules.");
  EXPECT_EQ(pending[0].WorkflowRevision, revision);
  ASSERT_TRUE(w.TrackerProjections && w.TrackerPreflight && w.Dupes);
  const auto& set = s.Projections.at(w.TrackerProjections->ID);
  const auto& preflight = s.Preflights.at(w.TrackerPreflight->ID);
  const auto& dupes = s.Dupes.at(w.Dupes->ID);
  for (const auto* status : {&set.Status, &preflight.Status, &dupes.Status}) EXPECT_EQ(*status, api::StageStatusStale);
  ASSERT_EQ(set.Projections.size(), 1u);
  EXPECT_EQ(set.Projections[0].TrackerID, kA);
  EXPECT_EQ(preflight.ProjectionSet, *w.TrackerProjections);
  EXPECT_EQ(dupes.ProjectionSet, *w.TrackerProjections);
  EXPECT_EQ(dupes.Preflight, w.TrackerPreflight);
  ASSERT_EQ(dupes.Results.size(), 1u);
  EXPECT_FALSE(ApprovalAction());

  // Stale stages do not let the road go on.
  const std::string before = RowBytes();
  auto checked = Run(CheckCommand());
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().Is(ErrInvalidTransition)) << checked.error().message();
  EXPECT_EQ(RowBytes(), before);

  // The user answers, and the trackers are assessed again from their projection.
  ResolveActionCommand answer;
  answer.WorkflowID = workflow_;
  answer.ExpectedRevision = Revision();
  answer.Answer.ActionID = pending[0].ID;
  answer.Answer.WorkflowRevision = answer.ExpectedRevision;
  answer.Answer.TextValue = "Rules read.";
  auto answered = Run(answer);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_TRUE(PendingOf(Stored(workflow_).Workflow.RequiredActions).empty());
  ASSERT_NO_FATAL_FAILURE(RoadToReview());
  s = Stored(workflow_);
  EXPECT_EQ(s.Dupes.at(s.Workflow.Dupes->ID).Status, api::StageStatusBlocked);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_TRUE(Run(DecideCommand({{kB, api::DupeDecisionIgnored}})));
  auto action = ApprovalAction();
  ASSERT_TRUE(action);
  EXPECT_EQ(action->Options.size(), 2u);
}

}  // namespace tracker_assessment_road_test
}  // namespace strev::releaseworkflow
