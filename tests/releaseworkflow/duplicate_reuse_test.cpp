// When a duplicate assessment survives a metadata refresh or changed questionnaire answers:
// staging, certification by the preparation, the reuse a duplicate check may build on, and the
// questionnaire-only reuse staged before trackers are projected again.
#include <gtest/gtest.h>

#include <functional>

#include "api/fingerprint.h"
#include "engine_fixture.h"
#include "releaseworkflow/corrections_confirmation.h"
#include "releaseworkflow/duplicate_reuse.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace duplicate_reuse_test {

const Time kNow = Time::FromCivil(2026, 6, 1, 12);
const api::ReleaseRef kGen1{"/m/Film", 1};
const api::ReleaseRef kGen2{"/m/Film", 2};

// A workflow whose current release is generation 1 and whose assessment "dupe" (revision 6,
// check ordinal 0, unexpired) was made for it against projection set "proj".
State Assessed() {
  State s;
  s.Workflow.ID = api::WorkflowID("workflow_1");
  api::ReleaseSnapshot release;
  release.ID = api::ReleaseSnapshotID("rel");
  release.Revision = 2;
  release.Release.Source.SourcePath = kGen1.SourcePath;
  release.Release.Generation = kGen1.Generation;
  s.Releases[release.ID] = release;
  s.Workflow.Release = api::ReleaseSnapshotRef{release.ID, 2};
  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("proj");
  set.Revision = 4;
  set.ReleaseRef = kGen1;
  s.Projections[set.ID] = set;
  api::DupeAssessment dupes;
  dupes.ID = api::DupeAssessmentID("dupe");
  dupes.Revision = 6;
  dupes.ReleaseRef = kGen1;
  dupes.ProjectionSet = api::TrackerReleaseProjectionSetRef{set.ID, 4};
  dupes.ExpiresAt = kNow.Add(std::chrono::hours(1));
  s.Dupes[dupes.ID] = dupes;
  s.Workflow.Dupes = api::DupeAssessmentRef{dupes.ID, 6};
  return s;
}

TEST(MetadataDuplicateReuse, StagedForTheCurrentReleaseAndCertifiedOnlyForANewerEquivalent) {
  State s = Assessed();
  stageMetadataDuplicateReuse(s, kNow);
  ASSERT_TRUE(s.PendingDuplicateReuse);
  EXPECT_TRUE(s.PendingDuplicateReuse->MetadataRefresh);
  EXPECT_EQ(s.PendingDuplicateReuse->Assessment.ID.str(), "dupe");

  // An expired assessment stages nothing; a staged metadata reuse stays, any other goes.
  State expired = s;
  expired.Dupes.begin()->second.ExpiresAt = kNow;
  stageMetadataDuplicateReuse(expired, kNow);
  EXPECT_TRUE(expired.PendingDuplicateReuse);
  expired.PendingDuplicateReuse->MetadataRefresh = false;
  stageMetadataDuplicateReuse(expired, kNow);
  EXPECT_FALSE(expired.PendingDuplicateReuse);

  struct Case {
    std::string name;
    std::optional<api::ReleaseRef> equivalent;
    api::ReleaseRef fresh;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"newer equivalent generation", kGen1, kGen2, true},
      {"no equivalent", std::nullopt, kGen2, false},
      {"equivalent to another generation", kGen2, kGen2, false},
      {"same generation again", kGen1, kGen1, false},
      {"another path", kGen1, api::ReleaseRef{"/m/Other", 2}, false},
  };
  for (const auto& c : cases) {
    State certified = s;
    api::PrepareResult result;
    result.EquivalentPreviousRelease = c.equivalent;
    result.Release.Source.SourcePath = c.fresh.SourcePath;
    result.Release.Generation = c.fresh.Generation;
    certifyMetadataDuplicateReuse(certified, result);
    EXPECT_EQ(certified.PendingDuplicateReuse.has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(certified.PendingDuplicateReuse->EquivalentMetadataTo, c.fresh) << c.name;
    }
  }
}

struct Evidence : PrivateResource {};

class PendingReuseTest : public testing::EngineTest {
 protected:
  std::unique_ptr<Module> module_ = NewModule();
};

TEST_F(PendingReuseTest, OnlyAMatchingUnexpiredAssessmentWithItsEvidenceIsReused) {
  struct Case {
    std::string name;
    std::function<void(State&, api::TrackerReleaseProjectionSet&, CheckDuplicatesCommand&)> change;
    bool evidence;
    bool want;
  };
  const std::vector<Case> cases = {
      {"as staged; ordinal 0 counts as 1", [](State&, auto&, CheckDuplicatesCommand& c) { c.CheckOrdinal = 1; }, true,
       true},
      {"nothing staged", [](State& s, auto&, auto&) { s.PendingDuplicateReuse.reset(); }, true, false},
      {"expired", [](State& s, auto&, auto&) { s.Dupes.begin()->second.ExpiresAt = kNow; }, true, false},
      {"another check", [](State&, auto&, CheckDuplicatesCommand& c) { c.CheckOrdinal = 2; }, true, false},
      {"another release", [](State&, api::TrackerReleaseProjectionSet& set, auto&) { set.ReleaseRef = kGen2; }, true,
       false},
      {"the generation found equivalent",
       [](State& s, api::TrackerReleaseProjectionSet& set, auto&) {
         set.ReleaseRef = kGen2;
         s.PendingDuplicateReuse->EquivalentMetadataTo = kGen2;
       },
       true, true},
      {"another execution mode",
       [](State&, api::TrackerReleaseProjectionSet& set, auto&) { set.ExecutionMode = api::WorkflowExecutionDebug; },
       true, false},
      {"evidence gone", [](State&, auto&, auto&) {}, false, false},
  };
  for (const auto& c : cases) {
    State s = Assessed();
    s.Workflow.ID = api::WorkflowID("workflow_" + std::to_string(&c - cases.data()));
    stageMetadataDuplicateReuse(s, kNow);
    api::TrackerReleaseProjectionSet set = s.Projections.begin()->second;
    CheckDuplicatesCommand command;
    c.change(s, set, command);
    if (c.evidence) {
      ASSERT_TRUE(private_->Put(testing::kOwner, s.Workflow.ID, "dupe:dupe", std::make_shared<Evidence>(),
                                kNow.Add(std::chrono::hours(1))));
    }
    auto got = pendingDuplicateReuse(*module_, testing::kOwner, s, kNow, set, command);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->has_value(), c.want) << c.name;
    if (c.want) {
      EXPECT_EQ((*got)->Assessment.ID.str(), "dupe") << c.name;
      EXPECT_TRUE((*got)->PrivateEvidence) << c.name;
    }
  }
}

// Before re-projection: only trackers both selected and asked for, whose instructions changed
// apart from their questionnaire, are invalidated.
TEST(QuestionnaireDuplicateReuse, InvalidatesOnlyTrackersWhoseOtherInstructionsChanged) {
  State s = Assessed();
  api::TrackerSelection selection;
  selection.ID = api::TrackerSelectionID("sel");
  selection.Revision = 3;
  selection.TrackerIDs = {api::TrackerID("AAA"), api::TrackerID("BBB"), api::TrackerID("CCC")};
  s.Selections[selection.ID] = selection;
  api::TrackerProjectionInstructionSnapshot instructions;
  instructions.ID = api::TrackerProjectionInstructionSnapshotID("instr");
  instructions.Revision = 3;
  instructions.Instructions[api::TrackerID("AAA")].ScreenshotCount = 4;
  instructions.Instructions[api::TrackerID("BBB")].ScreenshotCount = 4;
  s.ProjectionInstructions[instructions.ID] = instructions;
  s.Workflow.Selection = api::TrackerSelectionRef{selection.ID, 3};
  s.Workflow.ProjectionInstructions = api::TrackerProjectionInstructionSnapshotRef{instructions.ID, 3};
  s.Workflow.TrackerProjections = api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("proj"), 4};

  ProjectTrackersCommand command;
  command.TrackerIDs = std::vector<api::TrackerID>{api::TrackerID("AAA"), api::TrackerID("BBB")};
  command.Instructions = instructions.Instructions;
  command.Instructions[api::TrackerID("AAA")].Questionnaire =
      std::map<std::string, std::optional<std::string>>{{"q", "yes"}};  // a questionnaire answer only
  command.Instructions[api::TrackerID("BBB")].ScreenshotCount = 6;     // a real change
  auto carried = stageQuestionnaireDuplicateReuse(s, command);
  ASSERT_TRUE(carried) << carried.error().message();
  EXPECT_TRUE(*carried);
  ASSERT_TRUE(s.PendingDuplicateReuse);
  EXPECT_TRUE(s.PendingDuplicateReuse->QuestionnaireOnly);
  EXPECT_EQ(s.PendingDuplicateReuse->InvalidatedTrackers, std::vector<api::TrackerID>{api::TrackerID("BBB")});

  // Another execution mode: nothing is carried forward and nothing stays staged.
  command.ExecutionMode = api::WorkflowExecutionDebug;
  carried = stageQuestionnaireDuplicateReuse(s, command);
  ASSERT_TRUE(carried);
  EXPECT_FALSE(*carried);
  EXPECT_FALSE(s.PendingDuplicateReuse);

  // A certified metadata reuse for the current release is left for the duplicate check.
  State certified = Assessed();
  PendingDuplicateReuse metadata;
  metadata.MetadataRefresh = true;
  metadata.EquivalentMetadataTo = kGen1;
  certified.PendingDuplicateReuse = metadata;
  carried = stageQuestionnaireDuplicateReuse(certified, command);
  ASSERT_TRUE(carried);
  EXPECT_FALSE(*carried);
  EXPECT_EQ(certified.PendingDuplicateReuse, metadata);
}


// A questionnaire-only reuse of "dupe" over trackers AAA, BBB and CCC, each projected in "proj"
// and answered by a fresh result with one match "m-<tracker>"; AAA's projection also compared
// candidates: one already matched, one without a fingerprint and one the matches lack.
State QuestionnaireReuse() {
  State s = Assessed();
  auto& set = s.Projections.begin()->second;
  auto& dupes = s.Dupes.begin()->second;
  for (const char* tracker : {"AAA", "BBB", "CCC"}) {
    api::TrackerReleaseProjection projection;
    projection.TrackerID = api::TrackerID(tracker);
    if (projection.TrackerID == "AAA") {
      api::DupeComparisonEvidence matched, unfingerprinted, extra;
      matched.CandidateID = "m-AAA";
      matched.CandidateFingerprint = api::WorkflowFingerprint(std::string(64, 'a'));
      unfingerprinted.CandidateID = "loose";
      extra.CandidateID = "other";
      extra.CandidateFingerprint = api::WorkflowFingerprint(std::string(64, 'b'));
      projection.DuplicateTarget.Comparisons = {matched, unfingerprinted, extra};
    }
    set.Projections.push_back(projection);
    api::TrackerDupeAssessment result;
    result.TrackerID = projection.TrackerID;
    result.ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(projection);
    result.FreshUntil = kNow.Add(std::chrono::minutes(30));
    api::DupeMatchProjection match;
    match.ID = "m-" + std::string(tracker);
    match.Name = "Film.2020.1080p";
    result.Matches = {match};
    dupes.Results.push_back(result);
  }
  PendingDuplicateReuse reuse;
  reuse.Assessment = *s.Workflow.Dupes;
  reuse.QuestionnaireOnly = true;
  s.PendingDuplicateReuse = reuse;
  return s;
}

TEST(QuestionnaireDuplicateCandidates, CarriesFreshMatchesOfUnchangedTrackersOnly) {
  const api::ReleaseSnapshot release = currentReleaseSnapshot(Assessed()).value();
  using Change = std::function<void(State&)>;
  struct Case {
    std::string name;
    Change change;
    std::optional<std::vector<std::string>> trackers;  // none: no candidates at all
  };
  const std::vector<Case> cases = {
      {"as staged", [](State&) {}, std::vector<std::string>{"AAA", "BBB", "CCC"}},
      {"invalidated tracker",
       [](State& s) { s.PendingDuplicateReuse->InvalidatedTrackers = {api::TrackerID("BBB")}; },
       std::vector<std::string>{"AAA", "CCC"}},
      {"stale result", [](State& s) { s.Dupes.begin()->second.Results[2].FreshUntil = kNow; }, std::vector<std::string>{"AAA", "BBB"}},
      {"re-projected differently",
       [](State& s) { s.Projections.begin()->second.Projections[1].UploadReleaseName = "Changed"; },
       std::vector<std::string>{"AAA", "CCC"}},
      {"every result stale",
       [](State& s) {
         for (auto& r : s.Dupes.begin()->second.Results) r.FreshUntil = kNow;
       },
       std::vector<std::string>{}},
      {"a metadata reuse",
       [](State& s) {
         s.PendingDuplicateReuse->QuestionnaireOnly = false;
         s.PendingDuplicateReuse->MetadataRefresh = true;
       },
       std::nullopt},
      {"nothing staged", [](State& s) { s.PendingDuplicateReuse.reset(); }, std::nullopt},
      {"another revision", [](State& s) { s.PendingDuplicateReuse->Assessment.Revision = 5; }, std::nullopt},
      {"expired", [](State& s) { s.Dupes.begin()->second.ExpiresAt = kNow; }, std::nullopt},
      {"another release", [](State& s) { s.Dupes.begin()->second.ReleaseRef = kGen2; }, std::nullopt},
      {"projection set replaced", [](State& s) { s.Projections.begin()->second.Revision = 5; }, std::nullopt},
  };
  for (const auto& c : cases) {
    State s = QuestionnaireReuse();
    c.change(s);
    auto got = questionnaireDuplicateCandidates(s, kNow, release);
    ASSERT_EQ(got.has_value(), c.trackers.has_value()) << c.name;
    if (!got) continue;
    std::vector<std::string> trackers;
    for (const auto& [tracker, matches] : *got) trackers.push_back(tracker);
    EXPECT_EQ(trackers, *c.trackers) << c.name;
  }

  // AAA keeps its own match and gains the one compared candidate that is fingerprinted and unmatched.
  State s = QuestionnaireReuse();
  auto got = questionnaireDuplicateCandidates(s, kNow, release);
  ASSERT_TRUE(got);
  const auto& aaa = got->at("AAA");
  ASSERT_EQ(aaa.size(), 2u);
  EXPECT_EQ(aaa[0].ID, "m-AAA");
  EXPECT_EQ(aaa[0].Name, "Film.2020.1080p");
  EXPECT_EQ(aaa[1].ID, "other");
  EXPECT_EQ(aaa[1].EvidenceFingerprint.str(), std::string(64, 'b'));
  EXPECT_EQ(aaa[1].Relation, api::DupeRelationCoexists);
  EXPECT_TRUE(aaa[1].Name.empty());
  EXPECT_EQ(got->at("BBB").size(), 1u);
}

// A tracker projection builder that fills every result's questionnaire with the subject's
// video encoder, so the test sees which subject it was given.
class QuestionnaireProjector final : public TrackerProjectionBuilder, public DuplicateQuestionnaireProjector {
 public:
  Result<TrackerProjectionBuild> Build(Context&, const api::ReleaseSnapshot&, const api::UploadSubject&,
                                       const std::vector<api::TrackerID>&,
                                       const std::map<api::TrackerID, api::TrackerProjectionInstructions>&,
                                       const std::optional<RuleAuthorizations>&,
                                       const api::WorkflowExecutionMode&) const override {
    return Errorf("not used here");
  }
  Result<api::DupeAssessment> DuplicateQuestionnaires(const api::UploadSubject& subject,
                                                      const api::TrackerReleaseProjectionSet&,
                                                      const api::DupeAssessment& assessment) override {
    if (fail) return Errorf("projector down");
    api::DupeAssessment out = assessment;
    for (auto& result : out.Results) {
      api::TrackerQuestionnaireRequirement requirement;
      requirement.Key = subject.VideoEncoder;
      result.Questionnaire = {requirement};
    }
    return out;
  }
  bool fail = false;
};
class PlainProjector final : public TrackerProjectionBuilder {
 public:
  Result<TrackerProjectionBuild> Build(Context&, const api::ReleaseSnapshot&, const api::UploadSubject&,
                                       const std::vector<api::TrackerID>&,
                                       const std::map<api::TrackerID, api::TrackerProjectionInstructions>&,
                                       const std::optional<RuleAuthorizations>&,
                                       const api::WorkflowExecutionMode&) const override {
    return Errorf("not used here");
  }
};

class ProjectQuestionnairesTest : public testing::EngineTest {};

TEST_F(ProjectQuestionnairesTest, TheBuilderFillsQuestionnairesFromTheWorkflowsAnswers) {
  State s = QuestionnaireReuse();
  s.TrackerInputAnswers[api::TrackerID("BBB")]["Q"] = "yes";
  const api::TrackerReleaseProjectionSet set = s.Projections.begin()->second;
  const api::DupeAssessment assessment = s.Dupes.begin()->second;
  std::optional<api::UploadSubjectInput> asked;
  bool resolve_fails = false;
  preparer_->SubjectFunc = [&](Context&, const api::UploadSubjectInput& input) -> Result<api::UploadSubject> {
    asked = input;
    if (resolve_fails) return Errorf("no release");
    api::UploadSubject subject;
    subject.VideoEncoder = "x264";
    return subject;
  };

  // Without the capability the assessment comes back as given and no subject is resolved.
  auto plain = NewModule({WithTrackerProjectionBuilder(std::make_shared<PlainProjector>())});
  auto got = projectDuplicateQuestionnaires(*plain, ctx_, s, set, assessment);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, assessment);
  EXPECT_FALSE(asked);

  auto projector = std::make_shared<QuestionnaireProjector>();
  auto module = NewModule({WithTrackerProjectionBuilder(projector)});
  got = projectDuplicateQuestionnaires(*module, ctx_, s, set, assessment);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->Release, kGen1);
  EXPECT_EQ(asked->Trackers, (std::vector<std::string>{"AAA", "BBB", "CCC"}));
  EXPECT_EQ(asked->QuestionnaireAnswers["BBB"]["Q"], "yes");
  ASSERT_EQ(got->Results.size(), 3u);
  EXPECT_EQ(got->Results[0].Questionnaire.at(0).Key, "x264");

  resolve_fails = true;
  got = projectDuplicateQuestionnaires(*module, ctx_, s, set, assessment);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow resolve duplicate questionnaire subject: no release");
  resolve_fails = false;
  projector->fail = true;
  got = projectDuplicateQuestionnaires(*module, ctx_, s, set, assessment);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "projector down");
}

}  // namespace duplicate_reuse_test
}  // namespace strev::releaseworkflow
