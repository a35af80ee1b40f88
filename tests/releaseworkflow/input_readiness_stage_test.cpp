// The input readiness stage through the engine: the snapshot it publishes, the answer patch
// and its validation against the trackers' questionnaires, what a changed answer invalidates,
// and the review shown while a new release waits for its evaluation.
#include <gtest/gtest.h>

#include <mutex>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/input_readiness.h"

namespace strev::releaseworkflow {
namespace input_readiness_stage_test {

using testing::EngineTest;
using testing::kOwner;

const api::TrackerID kA("AAA");
const api::TrackerID kB("BBB");

api::TrackerQuestionnaireField Field(std::string key, std::string kind, std::vector<std::string> options,
                                     bool required) {
  api::TrackerQuestionnaireField f;
  f.Key = std::move(key);
  f.Kind = std::move(kind);
  f.Options = std::move(options);
  f.Required = required;
  return f;
}

// An evaluator with one questionnaire for "aaa" (matched ignoring case) and whatever actions
// and outcomes the test sets.
struct FakeEvaluator : InputReadinessEvaluator {
  std::vector<api::InputReadinessFieldOutcome> fields;
  std::vector<api::RequiredAction> actions;
  bool schema_for_b = false;
  Result<api::InputReadinessEvaluation> Evaluate(Context&, const api::UploadSubject&,
                                                 const std::vector<api::TrackerID>&) const override {
    api::InputReadinessEvaluation e;
    api::TrackerQuestionnaire q;
    q.Tracker = "aaa";
    q.Fields = {Field("edition", "select", {"Theatrical", "Director's Cut"}, true),
                Field("tags", "multiselect", {"hdr", "atmos"}, false), Field("note", "text", {}, false),
                Field("region", "select", {"", "A"}, false), Field("cut", "select", {"A"}, false)};
    e.Schemas = {q};
    if (schema_for_b) e.TrackerQuestionnaires = {api::TrackerQuestionnaire{"BBB", {Field("note", "text", {}, false)}}};
    e.RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e'));
    e.Fields = fields;
    e.RequiredActions = actions;
    return e;
  }
  Result<api::MetadataRequirementSet> Requirements(Context&, const std::vector<api::TrackerID>&) const override {
    return api::MetadataRequirementSet{};
  }
};

class ReadinessStageTest : public EngineTest {
 protected:
  void Start(std::vector<Option> options = {}) {
    preparer_->PrepareResolvedFunc = [](Context&, const api::ResolvedPreparationInput& resolved) {
      api::PrepareResult result;
      result.Release.Source.SourcePath = resolved.Input.SourcePath;
      result.Release.Generation = 1;
      result.Release.Identity.Category = decltype(result.Release.Identity.Category)("movie");
      result.Release.Media.Type = decltype(result.Release.Media.Type)("remux");
      result.Release.Media.Source = decltype(result.Release.Media.Source)("BluRay");
      result.Release.Naming.Resolution = decltype(result.Release.Naming.Resolution)("1080p");
      return Result<api::PrepareResult>(result);
    };
    preparer_->DisplayFunc = [](Context&, const api::ReleaseRef&) {
      return Result<api::PreparedReleaseDisplay>(api::PreparedReleaseDisplay{});
    };
    preparer_->SubjectFunc = [this](Context&, const api::UploadSubjectInput& input) {
      std::lock_guard lock(mu_);
      subjects_.push_back(input);
      return Result<api::UploadSubject>(api::UploadSubject{});
    };
    module_ = NewModule(std::move(options));
    workflow_ = CreateWorkflow(*module_).Workflow.ID;
    PrepareReleaseCommand prepare;
    prepare.WorkflowID = workflow_;
    prepare.ExpectedRevision = Revision();
    prepare.Input.SourcePath = "/media/Film.2001.mkv";
    auto prepared = module_->Execute(ctx_, kOwner, prepare);
    ASSERT_TRUE(prepared) << prepared.error().message();
  }
  uint64_t Revision() { return Stored(workflow_).Workflow.Revision; }

  Result<api::ReleaseWorkflowCurrent> Evaluate(TrackerInputAnswerMap answers = {},
                                               TrackerIDList trackers = std::vector<api::TrackerID>{kA, kB}) {
    EvaluateInputReadinessCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.TrackerIDs = std::move(trackers);
    command.TrackerInputAnswers = std::move(answers);
    return module_->Execute(ctx_, kOwner, command);
  }

  std::mutex mu_;
  std::vector<api::UploadSubjectInput> subjects_;
  std::unique_ptr<Module> module_;
  api::WorkflowID workflow_;
};

TEST_F(ReadinessStageTest, WithoutAnEvaluatorOnlyTheFourGlobalsAreJudged) {
  Start();
  auto got = Evaluate({}, std::vector<api::TrackerID>{api::TrackerID(" bbb "), kA});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->InputReadiness);
  const auto& snapshot = *got->InputReadiness;
  const std::vector<api::TrackerID> sorted = {kA, kB};
  EXPECT_EQ(snapshot.SelectedTrackerIDs, sorted);
  EXPECT_EQ(snapshot.RequirementsFingerprint, defaultInputReadinessEvaluation(sorted, api::PreparedRelease{}).RequirementsFingerprint);
  ASSERT_EQ(snapshot.Fields.size(), 4u);
  EXPECT_EQ(snapshot.Fields[0].Key, "category");
  EXPECT_EQ(snapshot.Fields[3].Key, "resolution");
  EXPECT_EQ(snapshot.Status, api::StageStatusCompleted);
  ASSERT_EQ(subjects_.size(), 1u);
  EXPECT_EQ(subjects_[0].Trackers, (std::vector<std::string>{"AAA", "BBB"}));
  EXPECT_EQ(subjects_[0].Release.SourcePath, "/media/Film.2001.mkv");

  const State state = Stored(workflow_);
  ASSERT_TRUE(state.Workflow.InputReadiness);
  EXPECT_EQ(state.Workflow.InputReadiness->ID, snapshot.ID);
  EXPECT_EQ(state.TrackerScope, sorted);
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusActive);

  // Without a release there is nothing to evaluate.
  State bare = Stored(workflow_);
  bare.Workflow.Release.reset();
  bare.Workflow.InputReadiness.reset();
  bare.Workflow.Revision += 1;
  Overwrite(bare);
  got = Evaluate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: current release is required");
}

TEST_F(ReadinessStageTest, AnswersAreCheckedAgainstTheTrackersQuestionnaires) {
  Start({WithInputReadinessEvaluator(std::make_shared<FakeEvaluator>())});
  ASSERT_TRUE(Evaluate({{kA, {{"note", "kept"}}}}));

  struct Case {
    std::string name;
    TrackerInputAnswerMap patch;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"option", {{kA, {{"edition", "Director's Cut"}}}}, ""},
      {"tracker key normalised", {{api::TrackerID(" aaa "), {{"edition", "Theatrical"}}}}, ""},
      {"keys meeting after normalisation",
       {{api::TrackerID("aaa"), {{"note", "x"}}}, {api::TrackerID("AAA "), {{"note", "y"}}}},
       "tracker input target conflicts after normalization"},
      {"tracker outside the evaluation", {{api::TrackerID("CCC"), {{"note", "x"}}}}, "tracker input target is not selected"},
      {"selected tracker without a schema", {{kB, {{"note", "x"}}}}, "tracker has no local input schema"},
      {"deleting an unanswered key still needs a schema", {{kB, {{"note", std::nullopt}}}},
       "tracker has no local input schema"},
      {"unknown field", {{kA, {{"colour", "red"}}}}, "unknown tracker input field"},
      {"deleting an unanswered unknown field", {{kA, {{"colour", std::nullopt}}}}, "unknown tracker input field"},
      {"value outside the options", {{kA, {{"edition", "Extended"}}}}, "invalid tracker input value"},
      {"required and blank", {{kA, {{"edition", "  "}}}}, "invalid tracker input value"},
      {"multiselect pieces trimmed, blanks dropped", {{kA, {{"tags", " hdr, ,atmos ,"}}}}, ""},
      {"multiselect piece outside the options", {{kA, {{"tags", "hdr,dts"}}}}, "invalid tracker input value"},
      {"optional multiselect left empty", {{kA, {{"tags", ""}}}}, ""},
      {"optional select whose options include the empty text", {{kA, {{"region", ""}}}}, ""},
      {"optional select without the empty text", {{kA, {{"cut", ""}}}}, "invalid tracker input value"},
      {"free text untouched", {{kA, {{"note", "  spaced  "}}}}, ""},
  };
  for (const auto& c : cases) {
    auto got = Evaluate(c.patch);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Is(ErrInvalidTransition)) << c.name;
    EXPECT_EQ(got.error().message(), "release workflow invalid transition: " + c.want) << c.name;
  }

  // Deleting an answered key needs no schema entry: the answer is simply dropped.
  State with_b = Stored(workflow_);
  with_b.TrackerInputAnswers[kB]["legacy"] = "old";
  with_b.Workflow.Revision += 1;
  Overwrite(with_b);
  ASSERT_TRUE(Evaluate({{kB, {{"legacy", std::nullopt}}}}));
  const State state = Stored(workflow_);
  EXPECT_FALSE(state.TrackerInputAnswers.at(kB).contains("legacy"));
  EXPECT_EQ(state.TrackerInputAnswers.at(kA).at("note"), "  spaced  ");
}

TEST_F(ReadinessStageTest, OnlyAChangedAnswerInvalidatesTheTrackerStages) {
  auto evaluator = std::make_shared<FakeEvaluator>();
  evaluator->schema_for_b = true;
  Start({WithInputReadinessEvaluator(evaluator)});
  ASSERT_TRUE(Evaluate({{kA, {{"note", "a"}}}}));

  // Pretend the road went on: a selection, projections and a duplicate assessment.
  State road = Stored(workflow_);
  road.TrackerInputAnswers[kB]["note"] = "b";
  road.Workflow.TrackerCatalog =
      api::TrackerCatalogSnapshotRef{api::TrackerCatalogSnapshotID("catalog_1"), road.Workflow.Revision};
  road.Workflow.TrackerRuntime =
      api::TrackerRuntimeSnapshotRef{api::TrackerRuntimeSnapshotID("runtime_1"), road.Workflow.Revision};
  road.Workflow.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("selection_1"), road.Workflow.Revision};
  road.Workflow.TrackerProjections =
      api::TrackerReleaseProjectionSetRef{api::TrackerReleaseProjectionSetID("projections_1"), road.Workflow.Revision};
  road.Workflow.Dupes = api::DupeAssessmentRef{api::DupeAssessmentID("dupes_1"), road.Workflow.Revision};
  road.Workflow.Revision += 1;
  Overwrite(road);

  // Repeating the answers (and deleting an unanswered known key) changes nothing downstream.
  auto repeated = Evaluate({{kA, {{"note", "a"}, {"tags", std::nullopt}}}});
  ASSERT_TRUE(repeated) << repeated.error().message();
  State state = Stored(workflow_);
  EXPECT_TRUE(state.Workflow.Dupes);
  EXPECT_TRUE(state.Workflow.TrackerProjections);
  EXPECT_FALSE(state.PendingDuplicateReuse);

  // A's answer changes, B's is repeated: only A is invalidated for the duplicate reuse.
  ASSERT_TRUE(Evaluate({{kA, {{"note", "changed"}}}, {kB, {{"note", "b"}}}}));
  state = Stored(workflow_);
  EXPECT_FALSE(state.Workflow.Dupes);
  EXPECT_FALSE(state.Workflow.TrackerProjections);
  EXPECT_FALSE(state.Workflow.Selection);
  ASSERT_TRUE(state.Workflow.InputReadiness) << "the new evaluation is referenced again";
  ASSERT_TRUE(state.PendingDuplicateReuse);
  EXPECT_TRUE(state.PendingDuplicateReuse->QuestionnaireOnly);
  EXPECT_EQ(state.PendingDuplicateReuse->Assessment.ID.str(), "dupes_1");
  ASSERT_TRUE(state.PendingDuplicateReuse->ProjectionContext);
  EXPECT_EQ(state.PendingDuplicateReuse->ProjectionContext->ID.str(), "projections_1");
  EXPECT_EQ(state.PendingDuplicateReuse->InvalidatedTrackers, std::vector<api::TrackerID>{kA});
}

TEST_F(ReadinessStageTest, TheEvaluatorsActionsAreStampedAndBlockTheWorkflow) {
  auto evaluator = std::make_shared<FakeEvaluator>();
  api::InputReadinessFieldOutcome missing;
  missing.Key = "metadata.imdb";
  missing.TrackerIDs = {kA};
  missing.Status = api::InputReadinessFieldMissing;
  missing.Disposition = api::RuleDisposition("blocking");
  evaluator->fields = {missing};
  api::RequiredAction action;
  action.Kind = api::RequiredActionKind("provide_tracker_input");
  action.TrackerID = kA;
  action.Prompt = "Answer the questions.";
  evaluator->actions = {action};
  Start({WithInputReadinessEvaluator(evaluator)});

  auto got = Evaluate();
  ASSERT_TRUE(got) << got.error().message();
  const auto& snapshot = *got->InputReadiness;
  ASSERT_EQ(snapshot.Fields.size(), 5u) << "the four globals first, then the evaluator's";
  EXPECT_EQ(snapshot.Fields[4].Key, "metadata.imdb");
  ASSERT_EQ(snapshot.RequiredActions.size(), 1u);
  EXPECT_FALSE(snapshot.RequiredActions[0].ID.str().empty());
  EXPECT_EQ(snapshot.RequiredActions[0].Status.str(), "pending");
  EXPECT_EQ(snapshot.RequiredActions[0].WorkflowRevision, snapshot.Revision);
  const State state = Stored(workflow_);
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(state.Workflow.RequiredActions.size(), 1u);
  EXPECT_EQ(state.Workflow.RequiredActions[0].ID, snapshot.RequiredActions[0].ID);

  // Prepared again: the review keeps the open outcomes of the last evaluation.
  PrepareReleaseCommand prepare;
  prepare.WorkflowID = workflow_;
  prepare.ExpectedRevision = Revision();
  prepare.Input.SourcePath = "/media/Film.2001.mkv";
  auto prepared = module_->Execute(ctx_, kOwner, prepare);
  ASSERT_TRUE(prepared) << prepared.error().message();
  ASSERT_TRUE(prepared->InputReview);
  ASSERT_EQ(prepared->InputReview->Fields.size(), 1u);
  EXPECT_EQ(prepared->InputReview->Fields[0].Key, "metadata.imdb");
}

// The review view on hand-made states.
TEST(InputReviewContextTest, ShowsOpenOutcomesOfTheReviewedReleaseWithinTheScope) {
  State state;
  state.Workflow.ID = api::WorkflowID("workflow_1");
  api::ReleaseSnapshot release;
  release.ID = api::ReleaseSnapshotID("release_1");
  release.WorkflowID = state.Workflow.ID;
  release.Revision = 2;
  release.Release.Source.SourcePath = "/m/F";
  release.Release.Generation = 1;
  state.Releases[release.ID] = release;
  api::InputReadinessSnapshot readiness;
  readiness.ID = api::InputReadinessSnapshotID("input_readiness_1");
  readiness.WorkflowID = state.Workflow.ID;
  readiness.Revision = 3;
  readiness.Release = api::ReleaseRef{"/m/F", 1};
  api::InputReadinessFieldOutcome outside;
  outside.Key = "outside";
  outside.TrackerIDs = {api::TrackerID("ZZZ")};
  outside.Status = api::InputReadinessFieldMissing;
  api::InputReadinessFieldOutcome mixed = outside;
  mixed.Key = "mixed";
  mixed.TrackerIDs = {kA, api::TrackerID("ZZZ")};
  api::InputReadinessFieldOutcome ready = outside;
  ready.Key = "ready";
  ready.TrackerIDs = {kA};
  ready.Status = api::InputReadinessFieldReady;
  readiness.Fields = {outside, mixed, ready};
  state.InputReadiness[readiness.ID] = readiness;
  state.TrackerScope = std::vector<api::TrackerID>{kA};
  state.InputReview = InputReviewReferences{{release.ID, 2}, api::InputReadinessSnapshotRef{readiness.ID, 3}};

  auto view = inputReviewContext(state);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->Fields.size(), 1u);
  EXPECT_EQ(view->Fields[0].Key, "mixed");
  EXPECT_EQ(view->Fields[0].TrackerIDs, std::vector<api::TrackerID>{kA});

  State evaluated = state;
  evaluated.Workflow.InputReadiness = api::InputReadinessSnapshotRef{readiness.ID, 3};
  EXPECT_FALSE(inputReviewContext(evaluated)) << "a current evaluation hides the review";
  State other_release = state;
  other_release.InputReadiness[readiness.ID].Release.Generation = 2;
  EXPECT_FALSE(inputReviewContext(other_release));
}

}  // namespace input_readiness_stage_test
}  // namespace strev::releaseworkflow
