// Republishing a duplicate assessment after a new preflight when only questionnaire answers
// changed: what must hold before the builder is asked, what it is given, and what is published.
#include <gtest/gtest.h>

#include <functional>

#include "api/fingerprint.h"
#include "engine_fixture.h"
#include "releaseworkflow/dupe_publication.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace dupe_rebind_test {

const Time kNow = Time::FromCivil(2026, 6, 1, 12);
const api::ReleaseRef kRelease{"/m/Film", 1};

struct Evidence : PrivateResource {
  explicit Evidence(std::string tag) : tag(std::move(tag)) {}
  std::string tag;
};

api::TrackerReleaseProjection Projection(const char* tracker) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(tracker);
  p.UploadReleaseName = std::string("Film.2020.1080p-") + tracker;
  p.CriteriaFingerprint = *api::CanonicalWorkflowFingerprint(api::TrackerDuplicateCriteria{});
  return p;
}

// A result that answers `projection` with no match.
api::TrackerDupeAssessment Answer(const api::TrackerReleaseProjection& projection) {
  api::TrackerDupeAssessment r;
  r.TrackerID = projection.TrackerID;
  r.UploadReleaseName = projection.UploadReleaseName;
  r.ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(projection);
  r.CriteriaFingerprint = projection.CriteriaFingerprint;
  r.Decision = api::DupeDecisionNoMatch;
  r.Status = api::StageStatusCompleted;
  r.CheckedAt = kNow;
  r.FreshUntil = kNow.Add(std::chrono::minutes(30));
  return r;
}

// A workflow whose new preflight "pre" over projection set "proj2" (AAA, BBB) is ready, with a
// questionnaire-only reuse of the earlier assessment "dupe" (ordinal 2) made against "proj".
State Preflighted() {
  State s;
  s.Workflow.ID = api::WorkflowID("workflow_1");
  s.Workflow.Revision = 9;
  api::ReleaseSnapshot release;
  release.ID = api::ReleaseSnapshotID("rel");
  release.Revision = 2;
  release.Release.Source.SourcePath = kRelease.SourcePath;
  release.Release.Generation = kRelease.Generation;
  s.Releases[release.ID] = release;
  s.Workflow.Release = api::ReleaseSnapshotRef{release.ID, 2};
  s.Workflow.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("sel"), 3};

  api::TrackerReleaseProjectionSet earlier;
  earlier.ID = api::TrackerReleaseProjectionSetID("proj");
  earlier.Revision = 4;
  earlier.ReleaseRef = kRelease;
  earlier.Status = api::StageStatusReady;
  s.Projections[earlier.ID] = earlier;
  api::TrackerReleaseProjectionSet set = earlier;
  set.ID = api::TrackerReleaseProjectionSetID("proj2");
  set.Revision = 8;
  set.Projections = {Projection("AAA"), Projection("BBB")};
  set.Preflight = api::TrackerPreflightAssessmentRef{api::TrackerPreflightAssessmentID("pre"), 8};
  s.Projections[set.ID] = set;
  s.Workflow.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, 8};

  api::TrackerPreflightAssessment preflight;
  preflight.ID = api::TrackerPreflightAssessmentID("pre");
  preflight.Revision = 8;
  preflight.Status = api::StageStatusReady;
  preflight.ExpiresAt = kNow.Add(std::chrono::hours(1));
  s.Preflights[preflight.ID] = preflight;
  s.Workflow.TrackerPreflight = api::TrackerPreflightAssessmentRef{preflight.ID, 8};

  api::DupeAssessment dupes;
  dupes.ID = api::DupeAssessmentID("dupe");
  dupes.Revision = 6;
  dupes.ReleaseRef = kRelease;
  dupes.CheckOrdinal = 2;
  dupes.ProjectionSet = api::TrackerReleaseProjectionSetRef{earlier.ID, 4};
  dupes.ExpiresAt = kNow.Add(std::chrono::hours(1));
  s.Dupes[dupes.ID] = dupes;
  s.Workflow.Dupes = api::DupeAssessmentRef{dupes.ID, 6};
  PendingDuplicateReuse reuse;
  reuse.Assessment = *s.Workflow.Dupes;
  reuse.QuestionnaireOnly = true;
  s.PendingDuplicateReuse = reuse;
  return s;
}

// Rebuilds one result per projection; the last call's reuse is kept for the test.
class Rebinder final : public DupeAssessmentBuilder, public QuestionnaireDupeAssessmentRebinder {
 public:
  Result<BuiltDupeAssessment> Build(Context&, const api::DuplicateSubject&, const api::TrackerReleaseProjectionSet&,
                                    const api::TrackerPreflightAssessment&, const Time&, bool) const override {
    return Errorf("not used here");
  }
  Result<BuiltDupeAssessment> RebindQuestionnaire(Context&, const api::DuplicateSubject&,
                                                  const api::TrackerReleaseProjectionSet& projections,
                                                  const api::TrackerPreflightAssessment&, const Time& now, bool,
                                                  const DuplicateAssessmentReuse& reuse) override {
    calls++;
    seen = reuse.Assessment.ID.str();
    if (fail) return Errorf("search evidence lost");
    BuiltDupeAssessment built;
    built.Assessment.InputFingerprint = api::WorkflowFingerprint(std::string(64, 'c'));
    built.Assessment.ExpiresAt = now.Add(std::chrono::minutes(45));
    if (!empty) {
      for (const auto& projection : projections.Projections) built.Assessment.Results.push_back(Answer(projection));
    }
    if (pending) {
      auto& r = built.Assessment.Results[0];
      r.Decision = api::DupeDecisionPending;
      r.Status = api::StageStatusBlocked;
      r.RequiredActions = {api::RequiredAction{}};
      r.RequiredActions[0].Kind = api::RequiredActionKind("review_duplicates");
    }
    if (lineage_broken) built.Assessment.Results[1].UploadReleaseName = "Other";
    built.Evidence = std::make_shared<Evidence>("rebound");
    return built;
  }
  int calls = 0;
  std::string seen;
  bool fail = false, empty = false, pending = false, lineage_broken = false;
};
class PlainBuilder final : public DupeAssessmentBuilder {
 public:
  Result<BuiltDupeAssessment> Build(Context&, const api::DuplicateSubject&, const api::TrackerReleaseProjectionSet&,
                                    const api::TrackerPreflightAssessment&, const Time&, bool) const override {
    return Errorf("not used here");
  }
};

class RebindTest : public testing::EngineTest {
 protected:
  RebindTest() {
    preparer_->DuplicateFunc = [this](Context&, const api::DuplicateCheckInput& input) -> Result<api::DuplicateSubject> {
      asked = input;
      if (subject_fails) return Errorf("release gone");
      return api::DuplicateSubject{};
    };
  }
  Result<std::optional<api::DupeAssessment>> Rebind(Module& module, State& s, PreflightTrackersCommand command = {}) {
    const api::TrackerReleaseProjectionSet set = s.Projections.at(api::TrackerReleaseProjectionSetID("proj2"));
    const api::TrackerPreflightAssessment preflight = s.Preflights.begin()->second;
    return rebindQuestionnaireDupes(module, ctx_, testing::kOwner, s, 10, kNow, command, set, preflight);
  }
  void KeepEvidence(const State& s) {
    ASSERT_TRUE(private_->Put(testing::kOwner, s.Workflow.ID, "dupe:dupe", std::make_shared<Evidence>("earlier"),
                              kNow.Add(std::chrono::hours(1))));
  }
  std::optional<api::DuplicateCheckInput> asked;
  bool subject_fails = false;
};

TEST_F(RebindTest, RepublishesTheRebuiltAssessmentWithItsEvidence) {
  auto rebinder = std::make_shared<Rebinder>();
  auto module = NewModule({WithDupeAssessmentBuilder(rebinder)});
  State s = Preflighted();
  KeepEvidence(s);
  PreflightTrackersCommand command;
  command.SkipRemoteDuplicates = true;
  command.DuplicateCheckCount = 2;
  auto got = Rebind(*module, s, command);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(*got);
  const api::DupeAssessment& published = **got;
  EXPECT_EQ(rebinder->seen, "dupe");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->Release, kRelease);
  EXPECT_EQ(asked->Trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_TRUE(asked->Skip);

  EXPECT_EQ(published.CheckOrdinal, 2);
  EXPECT_TRUE(published.SkipRemote);
  EXPECT_EQ(published.Revision, 10u);
  EXPECT_EQ(published.Status, api::StageStatusCompleted);
  EXPECT_EQ(published.ProjectionSet.ID.str(), "proj2");
  EXPECT_EQ(published.ReleaseRef, kRelease);
  EXPECT_NE(published.InputFingerprint.str(), std::string(64, 'c'));  // the ordinal fingerprint over the builder's
  ASSERT_TRUE(s.Workflow.Dupes);
  EXPECT_EQ(s.Workflow.Dupes->ID, published.ID);
  EXPECT_TRUE(s.Dupes.count(published.ID));
  EXPECT_FALSE(s.PendingDuplicateReuse);
  auto kept = private_->Get(testing::kOwner, s.Workflow.ID, "dupe:" + published.ID.str(), kNow);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(dynamic_cast<Evidence*>(kept->get())->tag, "rebound");

  // The same build at another ordinal or skip flag is another check: another fingerprint.
  State again = Preflighted();
  KeepEvidence(again);
  command.SkipRemoteDuplicates = false;
  auto other = Rebind(*module, again, command);
  ASSERT_TRUE(other && *other) << (other ? "none" : other.error().message());
  EXPECT_NE((*other)->InputFingerprint, published.InputFingerprint);
}

TEST_F(RebindTest, NothingIsRepublishedUnlessEverythingFits) {
  struct Case {
    std::string name;
    std::function<void(State&, PreflightTrackersCommand&, Rebinder&)> change;
    bool evidence = true;
    bool builder_called = false;
  };
  const std::vector<Case> cases = {
      {"nothing staged", [](State& s, auto&, auto&) { s.PendingDuplicateReuse.reset(); }},
      {"a plain metadata reuse",
       [](State& s, auto&, auto&) {
         s.PendingDuplicateReuse->QuestionnaireOnly = false;
         s.PendingDuplicateReuse->MetadataRefresh = true;
       }},
      {"projections not ready",
       [](State& s, auto&, auto&) { s.Projections.at(api::TrackerReleaseProjectionSetID("proj2")).Status = api::StageStatusBlocked; }},
      {"preflight not ready", [](State& s, auto&, auto&) { s.Preflights.begin()->second.Status = api::StageStatusBlocked; }},
      {"more checks asked than made", [](State&, PreflightTrackersCommand& c, auto&) { c.DuplicateCheckCount = 3; }},
      {"evidence gone", [](State&, auto&, auto&) {}, false},
      {"earlier assessment expired", [](State& s, auto&, auto&) { s.Dupes.begin()->second.ExpiresAt = kNow; }},
      {"rebuilt without results", [](State&, auto&, Rebinder& r) { r.empty = true; }, true, true},
  };
  for (const auto& c : cases) {
    auto rebinder = std::make_shared<Rebinder>();
    auto module = NewModule({WithDupeAssessmentBuilder(rebinder)});
    State s = Preflighted();
    s.Workflow.ID = api::WorkflowID("workflow_" + std::to_string(&c - cases.data() + 2));
    PreflightTrackersCommand command;
    c.change(s, command, *rebinder);
    if (c.evidence) KeepEvidence(s);
    const State before = s;
    auto got = Rebind(*module, s, command);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_FALSE(*got) << c.name;
    EXPECT_EQ(rebinder->calls > 0, c.builder_called) << c.name;
    EXPECT_EQ(s.Workflow.Dupes, before.Workflow.Dupes) << c.name;
  }

  // A builder without the capability is never asked.
  auto module = NewModule({WithDupeAssessmentBuilder(std::make_shared<PlainBuilder>())});
  State s = Preflighted();
  KeepEvidence(s);
  auto got = Rebind(*module, s);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

TEST_F(RebindTest, FailuresNameTheirStepAndPublishNothing) {
  struct Case {
    std::string name;
    std::function<void(Rebinder&, bool&, State&)> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"subject", [](Rebinder&, bool& subject_fails, State&) { subject_fails = true; },
       "release workflow resolve reusable duplicate subject: release gone"},
      {"rebinder", [](Rebinder& r, bool&, State&) { r.fail = true; },
       "release workflow rebind questionnaire evidence: search evidence lost"},
      {"lineage", [](Rebinder& r, bool&, State&) { r.lineage_broken = true; },
       "release workflow build duplicate assessment: duplicate assessment lineage mismatch for tracker BBB"},
      {"preflight expired at publication",
       [](Rebinder&, bool&, State& s) { s.Preflights.begin()->second.ExpiresAt = kNow; },
       "release workflow invalid transition: tracker preflight is unavailable, expired, or not ready"},
  };
  for (const auto& c : cases) {
    auto rebinder = std::make_shared<Rebinder>();
    auto module = NewModule({WithDupeAssessmentBuilder(rebinder)});
    State s = Preflighted();
    s.Workflow.ID = api::WorkflowID("workflow_" + std::to_string(&c - cases.data() + 20));
    KeepEvidence(s);
    subject_fails = false;
    c.change(*rebinder, subject_fails, s);
    auto got = Rebind(*module, s);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_EQ(s.Workflow.Dupes->ID.str(), "dupe") << c.name;
  }
}

// A pending decision blocks the workflow on the stamped action; an action of a tracker whose
// accepted match is already in the client is not asked of the user.
TEST_F(RebindTest, PublicationStampsActionsAndBlocksOnPendingDecisions) {
  auto rebinder = std::make_shared<Rebinder>();
  rebinder->pending = true;
  auto module = NewModule({WithDupeAssessmentBuilder(rebinder)});
  State s = Preflighted();
  KeepEvidence(s);
  auto got = Rebind(*module, s);
  ASSERT_TRUE(got && *got) << (got ? "none" : got.error().message());
  EXPECT_EQ((*got)->Status, api::StageStatusBlocked);
  const api::RequiredAction& action = (*got)->Results[0].RequiredActions.at(0);
  EXPECT_FALSE(action.ID.empty());
  EXPECT_EQ(action.Status, api::RequiredActionStatusPending);
  EXPECT_EQ(action.WorkflowRevision, 10u);
  EXPECT_EQ(action.TrackerID.str(), "AAA");
  EXPECT_EQ(action.ExpiresAt, kNow.Add(std::chrono::minutes(30)));
  ASSERT_EQ(s.Workflow.RequiredActions.size(), 1u);
  EXPECT_EQ(s.Workflow.Status, api::WorkflowStatusBlocked);

  struct StatusCase {
    std::vector<std::pair<const char*, const char*>> results;  // decision, status
    api::StageStatus want;
  };
  const std::vector<StatusCase> statuses = {
      {{}, api::StageStatusCompleted},
      {{{"no_match", "failed"}}, api::StageStatusFailed},
      {{{"no_match", "failed"}, {"skipped", "skipped"}}, api::StageStatusCompleted},
      {{{"no_match", "failed"}, {"pending", "blocked"}}, api::StageStatusBlocked},
      {{{"no_match", "completed"}, {"no_match", "blocked"}}, api::StageStatusBlocked},
  };
  for (const auto& c : statuses) {
    api::DupeAssessment a;
    for (const auto& [decision, status] : c.results) {
      api::TrackerDupeAssessment r;
      r.Decision = api::DupeDecision(decision);
      r.Status = api::StageStatus(status);
      a.Results.push_back(r);
    }
    EXPECT_EQ(dupeAssessmentStatus(a), c.want) << &c - statuses.data();
  }

  api::TrackerDupeAssessment strict;
  api::DupeMatchProjection match;
  match.Reason = "  In_Client ";
  strict.Matches = {match};
  EXPECT_TRUE(strictDupeResult(strict));
  strict.Matches[0].Reason = "in client";
  EXPECT_FALSE(strictDupeResult(strict));
}

}  // namespace dupe_rebind_test
}  // namespace strev::releaseworkflow
