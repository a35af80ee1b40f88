// Reviewing a tracker's generated release name through "resolve_action": confirming the
// displayed name, confirming an edited one, withdrawing a confirmation; what is rebuilt, what is
// kept, how the duplicate assessment follows the new names, and what is refused.
#include <gtest/gtest.h>

#include "api/failure.h"
#include "api/fingerprint.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/release_name_review.h"
#include "tracker_answers_fixture.h"

namespace strev::releaseworkflow {
namespace name_review_test {

using tracker_answers::FP;
using tracker_answers::ReadyProjection;

struct Evidence : PrivateResource {};

api::TrackerPolicyDecision Decision(std::string code, std::string decision) {
  api::TrackerPolicyDecision d;
  d.Code = std::move(code);
  d.Decision = std::move(decision);
  return d;
}

// Projects AAA with a non-scene name that waits for confirmation and BBB plainly; knobs
// change what the rebuild yields.
class NameProjector final : public TrackerProjectionBuilder {
 public:
  Result<TrackerProjectionBuild> Build(Context& ctx, const api::ReleaseSnapshot&, const api::UploadSubject&,
                                       const std::vector<api::TrackerID>& trackers,
                                       const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions,
                                       const std::optional<RuleAuthorizations>&,
                                       const api::WorkflowExecutionMode&) const override {
    builds.push_back(instructions);
    // Whether the context carries a logger of its own that writes nothing.
    static const std::shared_ptr<api::Logger> fallback = std::make_shared<api::NopLogger>();
    auto logger = logging::FromContext(ctx, fallback);
    silenced.push_back(logger != fallback && !logger->Enabled(api::LogLevel::kError));
    if (fail_build == static_cast<int>(builds.size())) return Errorf("projector offline");
    TrackerProjectionBuild b;
    b.Catalog.Fingerprint = catalog_changed ? FP('0') : FP('c');
    b.Selection.TrackerIDs = trackers;
    b.Projections.InputFingerprint = FP('e');
    b.Projections.PolicyFingerprint = FP('f');
    for (const auto& tracker : trackers) {
      auto found = instructions.find(tracker);
      if (tracker.str() == "AAA") {
        auto p = Name(found == instructions.end() ? api::TrackerProjectionInstructions{} : found->second);
        if (aaa_criteria_changed) p.CriteriaFingerprint = FP('0');
        b.Projections.Projections.push_back(std::move(p));
        continue;
      }
      auto p = ReadyProjection(tracker.str());
      if (bbb_input_changed) p.InputFingerprint = FP('0');
      if (bbb_projector_changed) p.ProjectorFingerprint = FP('0');
      b.Projections.Projections.push_back(std::move(p));
    }
    return b;
  }

  // AAA as the projector sees it under `instructions`: confirmed when its override stands as
  // the upload name or its confirmed fingerprint equals the naming fingerprint.
  api::TrackerReleaseProjection Name(const api::TrackerProjectionInstructions& instructions) const {
    auto p = ReadyProjection("AAA");
    p.UploadReleaseName = generated;
    bool confirmed = instructions.ConfirmedNameFingerprint == p.NamingFingerprint;
    if (instructions.UploadReleaseName.Present && !instructions.UploadReleaseName.Reset) {
      p.UploadReleaseName = enforced.value_or(instructions.UploadReleaseName.Value);
      confirmed = p.UploadReleaseName == instructions.UploadReleaseName.Value;
    }
    p.UploadReady = confirmed;
    p.PolicyDecisions = {Decision("release_name_confirmation", confirmed ? "confirmed" : "confirmation_required")};
    if (!confirmed) {
      api::RequiredAction a;
      a.Kind = api::RequiredActionProvideTrackerInput;
      a.TrackerID = api::TrackerID("AAA");
      a.Prompt = "Confirm or edit the non-scene release name for Tracker AAA.";
      a.Options = {api::RequiredActionOption{p.UploadReleaseName, p.UploadReleaseName, std::nullopt}};
      a.AllowsFreeText = true;
      p.RequiredActions = {a};
    }
    return p;
  }

  std::string generated = "Film.2001.1080p-AAA";
  std::optional<std::string> enforced;
  bool catalog_changed = false, aaa_criteria_changed = false, bbb_input_changed = false, bbb_projector_changed = false;
  int fail_build = 0;
  mutable std::vector<std::map<api::TrackerID, api::TrackerProjectionInstructions>> builds;
  mutable std::vector<bool> silenced;
};

class NameReviewTest : public tracker_answers::TrackerAnswerTest {
 protected:
  void SetUp() override {
    preparer_->SubjectFunc = [this](Context&, const api::UploadSubjectInput& input) -> Result<api::UploadSubject> {
      subjects_.push_back(input);
      return api::UploadSubject{};
    };
    module_ = NewModule({WithStageOperations(Stages()), WithTrackerProjectionBuilder(projector_)});
    ASSERT_TRUE(module_);
  }

  // AAA waits for its name ("act-name" pending) beside a note the review must keep; BBB's
  // duplicate result is an ignored match confirmed with a staff token.
  api::WorkflowID SeedWaiting(const std::function<void(State&)>& edit = nullptr) {
    return Seed(*module_, [&](const api::WorkflowID& id) {
      auto aaa = projector_->Name({});
      aaa.RequiredActions[0].ID = api::RequiredActionID("act-name");
      aaa.RequiredActions[0].Status = api::RequiredActionStatusPending;
      aaa.RequiredActions[0].WorkflowRevision = 3;
      aaa.PolicyDecisions.push_back(Decision("audio_language", "advisory"));
      aaa.PolicyDecisions.push_back(Decision("release_name_structure", "advisory"));
      aaa.PolicyDecisions.push_back(Decision(" release_name_override_applied", "advisory"));
      State s = Assessed(id, {aaa, ReadyProjection("BBB")});
      auto& bbb = s.Dupes.begin()->second.Results[1];
      bbb.RequiresStaffToken = true;
      bbb.StaffTokenConfirmed = true;
      bbb.Decision = api::DupeDecisionIgnored;
      api::DupeMatchProjection match;
      match.ID = "m1";
      match.Name = "Film.2001.720p-OLD";
      match.Reason = "coexists";
      bbb.Matches = {match};
      if (edit) edit(s);
      return s;
    });
  }
  void KeepEvidence(const api::WorkflowID& id) {
    ASSERT_TRUE(private_->Put(testing::kOwner, id, "dupe:dupe", evidence_, Now().Add(std::chrono::hours(1))));
  }
  static const api::TrackerReleaseProjection& Projection(const State& s, const std::string& tracker) {
    for (const auto& p : s.Projections.at(s.Workflow.TrackerProjections->ID).Projections) {
      if (p.TrackerID.str() == tracker) return p;
    }
    ADD_FAILURE() << "no projection " << tracker;
    static const api::TrackerReleaseProjection none;
    return none;
  }
  static const api::TrackerProjectionInstructions& Instructions(const State& s, const std::string& tracker) {
    return s.ProjectionInstructions.at(s.Workflow.ProjectionInstructions->ID).Instructions.at(api::TrackerID(tracker));
  }
  static const api::DupeAssessment& CurrentDupes(const State& s) { return s.Dupes.at(s.Workflow.Dupes->ID); }

  std::shared_ptr<NameProjector> projector_ = std::make_shared<NameProjector>();
  std::shared_ptr<Evidence> evidence_ = std::make_shared<Evidence>();
  std::vector<api::UploadSubjectInput> subjects_;
  std::unique_ptr<Module> module_;
};

TEST_F(NameReviewTest, ConfirmingTheGeneratedNameRebuildsAndRebasesWithoutSearching) {
  projector_->bbb_input_changed = true;  // another tracker's input fingerprint alone may move
  const auto id = SeedWaiting([](State& s) {
    s.TrackerInputAnswers[api::TrackerID("BBB")]["source"] = std::string("WEB");
  });
  KeepEvidence(id);
  auto answered = Answer(*module_, id, "act-name", true);
  ASSERT_TRUE(answered) << answered.error().message();

  // Rebuilt twice: once to check the displayed name, once with the confirmation bound to it.
  ASSERT_EQ(projector_->builds.size(), 2u);
  EXPECT_TRUE(projector_->builds[0].at(api::TrackerID("AAA")).ConfirmedNameFingerprint.empty());
  EXPECT_EQ(projector_->builds[1].at(api::TrackerID("AAA")).ConfirmedNameFingerprint, FP('1'));
  EXPECT_EQ(projector_->builds[1].at(api::TrackerID("BBB")).ScreenshotCount, 4);
  EXPECT_EQ(projector_->silenced, (std::vector<bool>{true, true}));  // the projector's log lines are not written
  ASSERT_EQ(subjects_.size(), 1u);
  EXPECT_EQ(subjects_[0].Release, (api::ReleaseRef{"/media/Film.2001.mkv", 1}));
  EXPECT_EQ(subjects_[0].Trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(subjects_[0].QuestionnaireAnswers.at("BBB").at("source"), "WEB");

  const State s = Stored(id);
  EXPECT_NE(s.Workflow.ProjectionInstructions->ID.str(), "ins");
  EXPECT_EQ(Instructions(s, "AAA").ConfirmedNameFingerprint, FP('1'));
  EXPECT_FALSE(Instructions(s, "AAA").UploadReleaseName.Present);
  EXPECT_EQ(Instructions(s, "BBB").ScreenshotCount, 4);

  const auto& set = s.Projections.at(s.Workflow.TrackerProjections->ID);
  EXPECT_NE(set.ID.str(), "proj");
  EXPECT_EQ(set.Revision, 6u);
  EXPECT_EQ(set.Instructions, s.Workflow.ProjectionInstructions);
  EXPECT_EQ(set.Preflight, s.Workflow.TrackerPreflight);
  EXPECT_EQ(set.InputFingerprint, FP('e'));
  const auto& aaa = Projection(s, "AAA");
  EXPECT_TRUE(aaa.UploadReady);
  ASSERT_EQ(aaa.RequiredActions.size(), 1u);
  EXPECT_EQ(aaa.RequiredActions[0].ID.str(), "act-name");
  EXPECT_EQ(aaa.RequiredActions[0].Status, api::RequiredActionStatusResolved);
  EXPECT_EQ(aaa.RequiredActions[0].Options[0].Value, "Film.2001.1080p-AAA");
  // The note survives, the naming structure and override decisions are the rebuild's to make.
  std::vector<std::string> codes;
  for (const auto& d : aaa.PolicyDecisions) codes.push_back(d.Code + "=" + d.Decision);
  EXPECT_EQ(codes, (std::vector<std::string>{"release_name_confirmation=confirmed", "audio_language=advisory"}));
  EXPECT_EQ(Projection(s, "BBB").InputFingerprint, FP('0'));

  // The assessment follows the new set; BBB's staff token must be confirmed again.
  const auto& dupes = CurrentDupes(s);
  EXPECT_NE(dupes.ID.str(), "dupe");
  EXPECT_EQ(dupes.ProjectionSet, *s.Workflow.TrackerProjections);
  EXPECT_EQ(dupes.ExpiresAt, s.Dupes.at(api::DupeAssessmentID("dupe")).ExpiresAt);
  EXPECT_EQ(dupes.Results[0].ProjectionFingerprint, *api::CanonicalWorkflowFingerprint(aaa));
  const auto& staff = dupes.Results[1];
  EXPECT_FALSE(staff.StaffTokenConfirmed);
  EXPECT_EQ(staff.Decision, api::DupeDecisionPending);
  EXPECT_EQ(staff.Status, api::StageStatusBlocked);
  EXPECT_EQ(staff.Matches.size(), 1u);
  ASSERT_EQ(staff.RequiredActions.size(), 1u);
  EXPECT_EQ(staff.RequiredActions[0].Kind, api::RequiredActionReviewDuplicates);
  EXPECT_EQ(staff.RequiredActions[0].Options.size(), 2u);
  EXPECT_EQ(dupes.Status, api::StageStatusBlocked);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);
  std::vector<std::string> open;
  for (const auto& a : s.Workflow.RequiredActions) {
    if (a.Status == api::RequiredActionStatusPending) open.push_back(a.Kind.str());
  }
  EXPECT_EQ(open, std::vector<std::string>{"review_duplicates"});

  // The evidence is retained under the new assessment.
  auto kept = private_->Get(testing::kOwner, id, "dupe:" + dupes.ID.str(), Now());
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->get(), evidence_.get());
  ASSERT_TRUE(answered->Dupes);
  EXPECT_EQ(answered->Dupes->ID, dupes.ID);
}

TEST_F(NameReviewTest, EditedNamesBecomeTheTrackersOverride) {
  const auto id = SeedWaiting();
  auto answered = Answer(*module_, id, "act-name", true, "  Film.2001.Custom-AAA \n");
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(projector_->builds.size(), 1u);
  const State s = Stored(id);
  EXPECT_EQ(Instructions(s, "AAA").UploadReleaseName, api::WorkflowPatch<std::string>::Set("Film.2001.Custom-AAA"));
  EXPECT_TRUE(Instructions(s, "AAA").ConfirmedNameFingerprint.empty());
  EXPECT_EQ(Projection(s, "AAA").UploadReleaseName, "Film.2001.Custom-AAA");
  EXPECT_EQ(Projection(s, "AAA").RequiredActions[0].Options[0].Label, "Film.2001.Custom-AAA");
  EXPECT_EQ(CurrentDupes(s).Results[0].UploadReleaseName, "Film.2001.Custom-AAA");
  // Without retained evidence the review still goes through, with none under the new id.
  EXPECT_FALSE(private_->Get(testing::kOwner, id, "dupe:" + CurrentDupes(s).ID.str(), Now()));
}

TEST_F(NameReviewTest, SendingBackTheDisplayedNameConfirmsTheGeneratedOne) {
  const auto id = SeedWaiting([](State& s) {
    s.ProjectionInstructions.begin()->second.Instructions[api::TrackerID("AAA")].UploadReleaseName =
        api::WorkflowPatch<std::string>::Set("Film.2001.Old-AAA");
  });
  auto answered = Answer(*module_, id, "act-name", true, " Film.2001.1080p-AAA ");
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(projector_->builds.size(), 2u);
  const State s = Stored(id);
  EXPECT_FALSE(Instructions(s, "AAA").UploadReleaseName.Present);
  EXPECT_EQ(Instructions(s, "AAA").ConfirmedNameFingerprint, FP('1'));
}

TEST_F(NameReviewTest, WithdrawingAsksAgainUnderTheSameActionAndClearsDownstream) {
  const auto id = SeedWaiting();
  ASSERT_TRUE(Answer(*module_, id, "act-name", true));
  State confirmed = Stored(id);
  confirmed.Workflow.Revision += 1;
  confirmed.Workflow.TrackerApproval = api::TrackerApprovalSnapshotRef{api::TrackerApprovalSnapshotID("appr"), 6};
  confirmed.Workflow.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media"), 6};
  Overwrite(confirmed);

  auto withdrawn = Answer(*module_, id, "act-name", false);
  ASSERT_TRUE(withdrawn) << withdrawn.error().message();
  State s = Stored(id);
  EXPECT_FALSE(s.Workflow.TrackerApproval);
  EXPECT_FALSE(s.Workflow.Media);
  EXPECT_TRUE(Instructions(s, "AAA").ConfirmedNameFingerprint.empty());
  const auto& aaa = Projection(s, "AAA");
  EXPECT_FALSE(aaa.UploadReady);
  ASSERT_EQ(aaa.RequiredActions.size(), 1u);
  EXPECT_EQ(aaa.RequiredActions[0].ID.str(), "act-name");
  EXPECT_EQ(aaa.RequiredActions[0].Status, api::RequiredActionStatusPending);

  auto again = Answer(*module_, id, "act-name", true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(Projection(Stored(id), "AAA").UploadReady);
}

TEST_F(NameReviewTest, ConfirmingWithDownstreamResultsIsRefused) {
  const auto id = SeedWaiting([](State& s) {
    s.Workflow.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("desc"), 5};
  });
  const std::string before = Row(id);
  auto answered = Answer(*module_, id, "act-name", true);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().message(),
            "release workflow invalid transition: tracker name must be reviewed before downstream preparation");
  EXPECT_EQ(Row(id), before);
}

// Names the naming policy does not keep are refused as input to edit, naming the name that
// would be used; nothing is published.
TEST_F(NameReviewTest, NamesThePolicyWouldChangeAreRefusedAsInputToEdit) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::function<void(NameProjector&)> knob;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"edited name enforced otherwise", "Film.2001.Custom-AAA",
       [](NameProjector& p) { p.enforced = "Film.2001.Enforced-AAA"; },
       "Tracker AAA cannot use the requested release name \"Film.2001.Custom-AAA\"; the enforced name is "
       "\"Film.2001.Enforced-AAA\". Edit the name or clear the override and confirm the generated name."},
      {"generated name no longer the displayed one", std::nullopt,
       [](NameProjector& p) { p.generated = "Film.2001.Other-AAA"; },
       "Tracker AAA cannot confirm the displayed release name \"Film.2001.1080p-AAA\"; the generated name is "
       "\"Film.2001.Other-AAA\". Clear the override and review the generated name again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *projector_ = NameProjector{};
    const auto id = SeedWaiting();
    c.knob(*projector_);
    const std::string before = Row(id);
    auto answered = Answer(*module_, id, "act-name", true, c.text);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().message(), c.want);
    EXPECT_TRUE(answered.error().Is(ErrInvalidTransition));
    const auto* payload = answered.error().As<api::OperationErrorPayload>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->failure.Code, api::FailureInvalidInput);
    EXPECT_EQ(payload->failure.Operation, api::OperationKindPreparation);
    EXPECT_EQ(payload->failure.Recovery, api::RecoveryEditInput);
    EXPECT_EQ(Row(id), before);
  }
}

TEST_F(NameReviewTest, RefusalsLeaveTheStoredWorkflowUntouched) {
  struct Case {
    const char* name;
    std::optional<bool> confirmed;
    std::optional<std::string> text;
    std::vector<std::string> values;
    std::function<void(State&)> edit;
    std::function<void(NameProjector&)> knob;
    std::string want;
  };
  const std::string stale = "tracker name review dependencies are stale";
  const std::string control = "reviewed tracker name is empty or contains control characters";
  const auto resolveName = [](State& s) {
    s.Projections.begin()->second.Projections[0].RequiredActions[0].Status = api::RequiredActionStatusResolved;
  };
  const std::vector<Case> cases = {
      {"no confirmed member", std::nullopt, std::nullopt, {}, nullptr, nullptr,
       "tracker name review requires an exact confirmation state"},
      {"selected values", true, std::nullopt, {"Film"}, nullptr, nullptr,
       "tracker name review requires an exact confirmation state"},
      {"tab inside the name", true, "Film.2001\t1080p", {}, nullptr, nullptr, control},
      {"spaces only", true, "   ", {}, nullptr, nullptr, control},
      {"C1 control inside the name", true, "Film\xC2\x85" "2001", {}, nullptr, nullptr, control},
      {"withdrawing a waiting name", false, std::nullopt, {}, nullptr, nullptr,
       "only a resolved tracker name can be unconfirmed"},
      {"confirming a name already confirmed", true, std::nullopt, {}, resolveName, nullptr,
       "tracker name review requires pending confirmation"},
      {"withdrawing with a name", false, "Film.2001.1080p-AAA", {}, resolveName, nullptr,
       "only a resolved tracker name can be unconfirmed"},
      {"no preflight", true, std::nullopt, {}, [](State& s) { s.Workflow.TrackerPreflight.reset(); }, nullptr,
       "tracker name review dependencies are incomplete"},
      {"assessment expired at the command time", true, std::nullopt, {},
       [](State& s) { s.Dupes.begin()->second.ExpiresAt = s.Dupes.begin()->second.CreatedAt.Add(std::chrono::minutes(2)); },
       nullptr, stale},
      {"assessment of another set", true, std::nullopt, {},
       [](State& s) { s.Dupes.begin()->second.ProjectionSet.Revision = 2; }, nullptr, stale},
      {"set of another preflight", true, std::nullopt, {},
       [](State& s) { s.Projections.begin()->second.Preflight->Revision = 3; }, nullptr, stale},
      {"no naming fingerprint to confirm", true, std::nullopt, {},
       [](State& s) { s.Projections.begin()->second.Projections[0].NamingFingerprint = api::WorkflowFingerprint(); },
       nullptr, "generated release-name confirmation authority is unavailable"},
      {"catalog changed", true, std::nullopt, {}, nullptr, [](NameProjector& p) { p.catalog_changed = true; },
       "tracker catalog or selection changed during name review"},
      {"another tracker's projector changed", true, std::nullopt, {}, nullptr,
       [](NameProjector& p) { p.bbb_projector_changed = true; }, "unrelated tracker BBB changed during name review"},
      {"duplicate criteria changed", true, std::nullopt, {}, nullptr,
       [](NameProjector& p) { p.aaa_criteria_changed = true; },
       "duplicate semantics changed for tracker AAA during name review"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *projector_ = NameProjector{};
    const auto id = SeedWaiting(c.edit);
    if (c.knob) c.knob(*projector_);
    const std::string before = Row(id);
    auto answered = Answer(*module_, id, "act-name", c.confirmed, c.text, c.values);
    ASSERT_FALSE(answered);
    EXPECT_TRUE(answered.error().Is(ErrInvalidTransition)) << answered.error().message();
    EXPECT_EQ(answered.error().message(), "release workflow invalid transition: " + c.want);
    EXPECT_EQ(Row(id), before);
  }
}

TEST_F(NameReviewTest, BuildFailuresAreWrappedByStep) {
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    *projector_ = NameProjector{};
    projector_->fail_build = failing;
    const auto id = SeedWaiting();
    const std::string before = Row(id);
    auto answered = Answer(*module_, id, "act-name", true);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().message(), failing == 1 ? "release workflow rebuild reviewed tracker name: projector offline"
                                                       : "release workflow confirm generated tracker name: projector offline");
    EXPECT_EQ(Row(id), before);
  }
}

TEST_F(NameReviewTest, EvidenceThatCannotBeReadFailsTheReview) {
  const auto id = SeedWaiting();
  KeepEvidence(id);
  ASSERT_TRUE(private_->Consume(testing::kOwner, id, "dupe:dupe", Now()));
  const std::string before = Row(id);
  auto answered = Answer(*module_, id, "act-name", true);
  ASSERT_FALSE(answered);
  EXPECT_TRUE(answered.error().Is(ErrPrivateResourceConsumed)) << answered.error().message();
  EXPECT_TRUE(HasPrefix(answered.error().message(), "release workflow load duplicate evidence for name review: "));
  EXPECT_EQ(Row(id), before);
}

TEST_F(NameReviewTest, WithoutAProjectorTheReviewIsIncomplete) {
  auto module = NewModule({WithStageOperations(Stages())});
  const auto id = Seed(*module, [&](const api::WorkflowID& wf) {
    auto aaa = projector_->Name({});
    aaa.RequiredActions[0].ID = api::RequiredActionID("act-name");
    aaa.RequiredActions[0].Status = api::RequiredActionStatusPending;
    return Assessed(wf, {aaa, ReadyProjection("BBB")});
  });
  auto answered = Answer(*module, id, "act-name", true);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().message(),
            "release workflow invalid transition: tracker name review dependencies are incomplete");
}

// The merge on its own: the reviewed tracker must be eligible and move the way the answer says.
TEST(MergeReviewedNames, ChecksTheReviewedTrackersState) {
  auto waiting = ReadyProjection("AAA");
  waiting.UploadReady = false;
  waiting.PolicyDecisions = {Decision("release_name_confirmation", "confirmation_required")};
  api::RequiredAction action;
  action.ID = api::RequiredActionID("act-name");
  action.Kind = api::RequiredActionProvideTrackerInput;
  action.Status = api::RequiredActionStatusPending;
  action.TrackerID = api::TrackerID("AAA");
  waiting.RequiredActions = {action};
  auto confirmed = ReadyProjection("AAA");
  confirmed.PolicyDecisions = {Decision("release_name_confirmation", "confirmed")};

  auto set = [](std::vector<api::TrackerReleaseProjection> p) {
    api::TrackerReleaseProjectionSet s;
    s.Projections = std::move(p);
    return s;
  };
  const auto bbb = ReadyProjection("BBB");
  auto failing = confirmed;
  failing.Failures = {api::WorkflowFailure{}};
  struct Case {
    const char* name;
    bool confirm;
    api::TrackerReleaseProjectionSet current, rebuilt;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"confirm", true, set({waiting, bbb}), set({confirmed, bbb}), ""},
      {"another tracker count", true, set({waiting, bbb}), set({confirmed}),
       "tracker projections changed during name review"},
      {"tracker gone", true, set({waiting, bbb}), set({confirmed, ReadyProjection("CCC")}),
       "tracker BBB disappeared during name review"},
      {"rebuild still waiting", true, set({waiting, bbb}), set({waiting, bbb}),
       "tracker AAA release-name confirmation state is stale"},
      {"rebuild failing", true, set({waiting, bbb}), set({failing, bbb}),
       "tracker AAA is not eligible for release-name review"},
      {"withdraw without a restored question", false,
       set({[&] {
             auto c = confirmed;
             auto resolved = action;
             resolved.Status = api::RequiredActionStatusResolved;
             c.RequiredActions = {resolved};
             return c;
           }(),
            bbb}),
       set({[&] {
             auto w = waiting;
             w.RequiredActions.clear();
             return w;
           }(),
            bbb}),
       "tracker AAA did not restore release-name confirmation"},
      {"target absent", true, set({bbb}), set({bbb}), "tracker name review target is absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = mergeReviewedReleaseNameProjections(api::TrackerID("AAA"), c.confirm, c.current, c.rebuilt);
    if (c.want.empty()) {
      ASSERT_TRUE(merged) << merged.error().message();
      EXPECT_EQ(merged->RequiredActions.size(), 1u);
      continue;
    }
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(), "release workflow invalid transition: " + c.want);
  }
}

}  // namespace name_review_test
}  // namespace strev::releaseworkflow
