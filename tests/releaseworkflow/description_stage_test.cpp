// The "generate_descriptions" stage through the engine on a real database file: what it hands
// the builder, what it publishes and retains, the repeat that keeps the current set, restored
// reusable descriptions and the record kept for the source path, and refusals that leave the
// stored row as it was. Also the build validation and the tracker-input merge on their own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "description_fixture.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow {
namespace description_stage_test {

using namespace description_testing;

api::DescriptionInstructions WithTemplate(std::string version) {
  api::DescriptionInstructions in;
  in.TemplateVersion = std::move(version);
  return in;
}

class DescriptionStageTest : public DescriptionTest {
 protected:
  void StartScripted() {
    // Screenshots chosen automatically: no tracker's imported references are suppressed.
    seed = [](State& s) { s.Media.at(kMediaID).AutomaticScreenshotSelection = true; };
    StartWith(builder_);
  }

  std::string ReusableRow() {
    return db::testing::QueryText(
        db_.raw(), fmt::format("SELECT COALESCE((SELECT CAST(data_json AS TEXT) FROM description_reusable "
                               "WHERE source_path = '{}'), '')",
                               kReleaseRef.SourcePath));
  }

  std::shared_ptr<ScriptedDescriptionBuilder> builder_ = std::make_shared<ScriptedDescriptionBuilder>();
};

TEST_F(DescriptionStageTest, PublishesTheBuiltSetForTheDownstreamTrackersAndRetainsItsInputs) {
  StartScripted();
  Change([](State& s) {
    s.Workflow.Status = api::WorkflowStatusCompleted;
    s.Workflow.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_old"), 1};
    s.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_old"), 1};
  });
  const State before = Stored(id_);
  auto got = Generate(WithTemplate("v2"));
  ASSERT_TRUE(got) << got.error().message();

  // Fingerprints, then the build, each with the same inputs.
  ASSERT_EQ(builder_->calls.size(), 2u);
  for (const auto& call : builder_->calls) {
    EXPECT_EQ(call.release, kReleaseRef);
    EXPECT_EQ(call.projections.Projections.size(), 3u);
    EXPECT_EQ(call.media.ID, kMediaID);
    EXPECT_EQ(call.resources.get(), media_value_.get());  // nothing beyond the media is needed
    EXPECT_EQ(call.instructions.TemplateVersion, "v2");
  }
  EXPECT_TRUE(builder_->calls[1].build);

  ASSERT_TRUE(got->Descriptions);
  const api::DescriptionSet& set = *got->Descriptions;
  EXPECT_TRUE(set.ID.str().starts_with("descriptions_")) << set.ID.str();
  EXPECT_EQ(set.WorkflowID, id_);
  EXPECT_EQ(set.Revision, before.Workflow.Revision + 1);
  EXPECT_EQ(set.Release, *before.Workflow.Release);
  EXPECT_EQ(set.ReleaseRef, kReleaseRef);
  EXPECT_EQ(set.ProjectionSet, *before.Workflow.TrackerProjections);
  EXPECT_EQ(set.Media, before.Workflow.Media);
  EXPECT_FALSE(set.TrackerApproval);
  EXPECT_TRUE(set.CreatedAt.Equal(Now()));
  ASSERT_EQ(set.Descriptions.size(), 2u);
  EXPECT_EQ(set.Descriptions[0].GroupKey, "Main");
  EXPECT_EQ(set.Descriptions[1].GroupKey, "Alt");

  const State after = Stored(id_);
  EXPECT_EQ(after.Workflow.Descriptions, (api::DescriptionSetRef{set.ID, set.Revision}));
  ASSERT_TRUE(after.Descriptions.contains(set.ID));
  EXPECT_EQ(after.Descriptions.at(set.ID), set);
  EXPECT_FALSE(after.Workflow.DryRun);
  EXPECT_FALSE(after.Workflow.UploadResult);
  EXPECT_EQ(after.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_EQ(after.Workflow.Media, before.Workflow.Media);

  auto inputs = RetainedInputs(set.ID);
  ASSERT_TRUE(inputs) << inputs.error().message();
  EXPECT_EQ(inputs->TemplateVersion, "v2");
  // Kept for a day.
  clock_->Advance(std::chrono::hours(24) + std::chrono::seconds(1));
  EXPECT_FALSE(RetainedInputs(set.ID));
}

TEST_F(DescriptionStageTest, AFailedTrackerBlocksTheWorkflowWithTheSetsFailures) {
  builder_->failing = {"BBB"};
  StartScripted();
  auto got = Generate();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Descriptions->Status, api::StageStatusBlocked);
  const State after = Stored(id_);
  EXPECT_EQ(after.Workflow.Status, api::WorkflowStatusActive);
  ASSERT_EQ(after.Workflow.Failures.size(), 1u);
  EXPECT_EQ(after.Workflow.Failures[0].TrackerID.str(), "BBB");
}

TEST_F(DescriptionStageTest, ARepeatWithNothingChangedReturnsTheCurrentSet) {
  StartScripted();
  auto first = Generate(WithTemplate("v1"));
  ASSERT_TRUE(first) << first.error().message();
  const State after_first = Stored(id_);

  auto again = Generate(WithTemplate("v1"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(builder_->builds, 1);
  ASSERT_TRUE(again->Descriptions);
  EXPECT_EQ(*again->Descriptions, *first->Descriptions);
  const State after_again = Stored(id_);
  EXPECT_EQ(after_again.Workflow.Descriptions, after_first.Workflow.Descriptions);
  EXPECT_EQ(after_again.Descriptions, after_first.Descriptions);
  EXPECT_TRUE(RetainedInputs(first->Descriptions->ID));

  // Other instructions render again under a new set.
  auto changed = Generate(WithTemplate("v2"));
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(builder_->builds, 2);
  EXPECT_NE(changed->Descriptions->ID, first->Descriptions->ID);
  EXPECT_EQ(Stored(id_).Descriptions.size(), 2u);
}

TEST_F(DescriptionStageTest, TheBuilderGetsTheWorkflowsAnswersInPlaceOfTheCommandsForAskedQuestions) {
  seed = [](State& s) {
    s.Media.at(kMediaID).AutomaticScreenshotSelection = true;
    api::InputReadinessSnapshot readiness;
    readiness.ID = api::InputReadinessSnapshotID("readiness_1");
    readiness.Revision = s.Workflow.Revision;
    api::TrackerQuestionnaire questionnaire;
    questionnaire.Tracker = " aaa ";
    questionnaire.Fields.resize(2);
    questionnaire.Fields[0].Key = "source";
    questionnaire.Fields[1].Key = "unanswered";
    readiness.Schemas = {questionnaire};
    s.InputReadiness[readiness.ID] = readiness;
    s.Workflow.InputReadiness = api::InputReadinessSnapshotRef{readiness.ID, readiness.Revision};
    s.TrackerInputAnswers[api::TrackerID("AAA")]["source"] = "from the workflow";
    s.TrackerInputAnswers[api::TrackerID("CCC")]["region"] = "B";
  };
  StartWith(builder_);
  api::DescriptionInstructions in;
  in.QuestionnaireAnswers[api::TrackerID("AAA")] = {
      {"source", "from the command"}, {"unanswered", "dropped"}, {"notes", "kept"}};
  in.QuestionnaireAnswers[api::TrackerID("BBB")] = {{"source", "another tracker's"}};
  auto got = Generate(in);
  ASSERT_TRUE(got) << got.error().message();

  const std::map<api::TrackerID, std::map<std::string, std::string>> want = {
      {api::TrackerID("AAA"), {{"source", "from the workflow"}, {"notes", "kept"}}},
      {api::TrackerID("BBB"), {{"source", "another tracker's"}}},
      {api::TrackerID("CCC"), {{"region", "B"}}},
  };
  for (const auto& call : builder_->calls) EXPECT_EQ(call.instructions.QuestionnaireAnswers, want);
  EXPECT_EQ(RetainedInputs(got->Descriptions->ID)->QuestionnaireAnswers, want);
}

TEST_F(DescriptionStageTest, RefusalsLeaveTheStoredRowAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<void(GenerateDescriptionsCommand&)> command;
    std::string want;
    bool invalid_transition;
  };
  auto change = [this](std::function<void(State&)> f) { return [this, f] { Change(f); }; };
  const std::vector<Case> cases = {
      {"invalid instructions", nullptr,
       [](GenerateDescriptionsCommand& c) { c.Instructions.Overrides.push_back({" ", "text", false, {}}); },
       "release workflow invalid transition: ", true},
      {"no media", change([](State& s) { s.Workflow.Media.reset(); }), nullptr,
       "release workflow invalid transition: description dependencies are incomplete", true},
      {"media not ready", change([](State& s) { s.Media.at(kMediaID).Status = api::StageStatusReady; }), nullptr,
       "release workflow invalid transition: description dependencies are stale or not ready", true},
      {"media of an earlier projection set",
       change([](State& s) { s.Media.at(kMediaID).ProjectionSet.Revision -= 1; }), nullptr,
       "release workflow invalid transition: description dependencies are stale or not ready", true},
      {"assessment of an earlier projection set",
       change([](State& s) { s.Dupes.at(s.Workflow.Dupes->ID).ProjectionSet.Revision -= 1; }), nullptr,
       "release workflow invalid transition: description dependencies are stale or not ready", true},
      {"retained media gone",
       [this] { private_->Delete(kOwner, id_, "media:" + kMediaID.str()); }, nullptr,
       "release workflow load media artifacts for descriptions: release workflow private resource unavailable",
       false},
      {"fingerprints fail", [this] { builder_->fingerprint_fails = true; }, nullptr,
       "release workflow fingerprint descriptions: templates unreadable", false},
      {"build fails", [this] { builder_->build_fails = true; }, nullptr,
       "release workflow build descriptions: renderer crashed", false},
      {"built for other inputs",
       [this] {
         builder_->tweak = [](api::DescriptionSet& set) { set.TemplateFingerprint = DescriptionFP('8'); };
       },
       nullptr, "release workflow build descriptions: dependency fingerprint mismatch", false},
      {"built for an unprojected tracker",
       [this] {
         builder_->tweak = [](api::DescriptionSet& set) {
           set.Descriptions[0].TrackerIDs.push_back(api::TrackerID("ZZZ"));
         };
       },
       nullptr, "release workflow build descriptions: description group Main references unprojected tracker ZZZ",
       false},
      {"built set that does not validate",
       [this] {
         builder_->tweak = [](api::DescriptionSet& set) { set.Status = api::StageStatus("partial"); };
       },
       nullptr, "release workflow publish descriptions: description set has invalid status \"partial\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder_ = std::make_shared<ScriptedDescriptionBuilder>();
    StartScripted();
    if (c.arrange) c.arrange();
    const std::string row = Row(id_);
    GenerateDescriptionsCommand command = GenerateCommand();
    if (c.command) c.command(command);
    auto got = module_->Execute(ctx_, kOwner, command);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message().starts_with(c.want)) << got.error().message();
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.invalid_transition) << got.error().message();
    EXPECT_EQ(Row(id_), row);
  }
}

TEST_F(DescriptionStageTest, WithoutABuilderTheStageIsRefused) {
  StartWith(nullptr);
  const std::string row = Row(id_);
  auto got = Generate();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrInvalidTransition));
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: description builder is unavailable");
  EXPECT_EQ(Row(id_), row);
}

class DescriptionReuseTest : public DescriptionStageTest {
 protected:
  void StartReusing() {
    builder_ = reusing_;
    StartScripted();
  }
  std::shared_ptr<ReusingDescriptionBuilder> reusing_ = std::make_shared<ReusingDescriptionBuilder>();
};

TEST_F(DescriptionReuseTest, ARestoredSetIsPublishedWithTheInstructionsItCameWith) {
  api::DescriptionInstructions restored_inputs = WithTemplate("stored");
  restored_inputs.Overrides.push_back({"Main", "[i]kept text[/i]", true, {api::TrackerID("AAA")}});
  api::DescriptionSet restored;
  restored.InputFingerprint = *api::CanonicalWorkflowFingerprint(restored_inputs);
  restored.TemplateFingerprint = DescriptionFP('7');
  restored.Descriptions.push_back({"Main", {api::TrackerID("AAA")}, "[i]kept text[/i]", "<i>kept text</i>", {},
                                   DescriptionFP('d')});
  restored.Descriptions.push_back({"Alt", {api::TrackerID("BBB")}, "alt", "alt", {}, DescriptionFP('d')});
  restored.Status = api::StageStatusCompleted;
  reusing_->restorable = RestoredDescriptions{restored, restored_inputs};
  StartReusing();

  auto got = Generate(WithTemplate("asked"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(reusing_->builds, 0);
  EXPECT_EQ(reusing_->restores, 1);
  // The restored instructions were fingerprinted again.
  ASSERT_EQ(reusing_->calls.size(), 2u);
  EXPECT_EQ(reusing_->calls[1].instructions, restored_inputs);
  EXPECT_EQ(got->Descriptions->Descriptions, restored.Descriptions);
  EXPECT_EQ(RetainedInputs(got->Descriptions->ID)->TemplateVersion, "stored");
}

TEST_F(DescriptionReuseTest, ARestoredSetMustMatchItsOwnInstructions) {
  api::DescriptionSet restored;
  restored.InputFingerprint = DescriptionFP('0');  // not the fingerprint of the returned instructions
  restored.TemplateFingerprint = DescriptionFP('7');
  restored.Status = api::StageStatusSkipped;
  reusing_->restorable = RestoredDescriptions{restored, WithTemplate("stored")};
  StartReusing();
  const std::string row = Row(id_);
  auto got = Generate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow build descriptions: dependency fingerprint mismatch");
  EXPECT_EQ(Row(id_), row);

  reusing_->restorable.reset();
  reusing_->restore_fails = true;
  got = Generate();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow restore descriptions: reuse store offline");
  EXPECT_EQ(Row(id_), row);
}

TEST_F(DescriptionReuseTest, APublishedSetIsKeptForItsSourceUnlessAudioAnalysisMayBeInIt) {
  StartReusing();
  auto got = Generate(WithTemplate("v1"));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(reusing_->prepared.size(), 1u);
  EXPECT_EQ(reusing_->prepared[0].set, *got->Descriptions);
  EXPECT_EQ(reusing_->prepared[0].media.ID, kMediaID);
  EXPECT_EQ(reusing_->prepared[0].instructions.TemplateVersion, "v1");
  const std::string kept = ReusableRow();
  EXPECT_NE(kept.find(got->Descriptions->InputFingerprint.str()), std::string::npos) << kept;

  // With an audio analysis on and referenced nothing new is kept and the stored record stays.
  Change([](State& s) {
    s.Workflow.AudioAnalysisEnabled = true;
    api::AudioAnalysisResult analysis;
    analysis.ID = api::AudioAnalysisResultID("audio_1");
    analysis.Revision = s.Workflow.Revision;
    analysis.Release = kReleaseRef;
    s.AudioAnalyses[analysis.ID] = analysis;
    s.Workflow.AudioAnalysis = api::AudioAnalysisRef{analysis.ID, analysis.Revision};
  });
  auto again = Generate(WithTemplate("v2"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(reusing_->prepared.size(), 1u);
  EXPECT_EQ(ReusableRow(), kept);
}

// ---- build validation ----

api::TrackerReleaseProjection Consumer(std::string tracker, std::string group = "", bool description = true) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(std::move(tracker));
  p.DescriptionGroup = std::move(group);
  p.Artifacts.Description = description;
  return p;
}

api::RenderedDescription Group(std::string key, std::vector<std::string> trackers) {
  api::RenderedDescription d;
  d.GroupKey = std::move(key);
  for (auto& t : trackers) d.TrackerIDs.emplace_back(std::move(t));
  return d;
}

api::WorkflowFailure FailureOf(std::string tracker) {
  api::WorkflowFailure f;
  f.TrackerID = api::TrackerID(std::move(tracker));
  return f;
}

TEST(DescriptionBuildValidationTest, GroupsAndResultsMustAgreeWithTheProjections) {
  api::TrackerReleaseProjectionSet projections;
  projections.Projections = {Consumer("AAA", "Main"), Consumer("BBB"), Consumer("NOD", "", false)};
  using R = api::DescriptionTrackerResult;
  struct Case {
    std::string name;
    std::vector<api::RenderedDescription> groups;
    std::vector<R> results;
    std::vector<api::WorkflowFailure> failures;
    std::string status;
    std::string want;  // empty: passes
  };
  const R aaa_done{api::TrackerID("AAA"), api::StageStatusCompleted, ""};
  const R bbb_done{api::TrackerID("BBB"), api::StageStatusCompleted, ""};
  const std::vector<Case> cases = {
      {"suffixed key in another case", {Group("main | 1080p", {"AAA"}), Group("x", {"BBB"})}, {}, {}, "completed", ""},
      {"empty group", {Group("Main", {})}, {}, {}, "completed", "description group Main has no projected trackers"},
      {"unprojected", {Group("Main", {"AAA", "ZZZ"})}, {}, {}, "", "description group Main references unprojected tracker ZZZ"},
      {"not a consumer", {Group("x", {"NOD"})}, {}, {}, "", "description group x references tracker NOD that does not consume descriptions"},
      {"other group", {Group("Extra|a", {"AAA"})}, {}, {}, "", "description group Extra|a mismatches projected group Main for tracker AAA"},
      {"twice", {Group("Main", {"AAA"}), Group("Main|2", {"BBB", "AAA"})}, {}, {}, "", "tracker AAA appears in more than one description group"},
      {"completed omits", {Group("Main", {"AAA"})}, {}, {}, "completed", "completed descriptions omit tracker BBB"},
      {"completed with the rest failed", {Group("Main", {"AAA"})}, {}, {FailureOf("BBB")}, "completed", ""},
      {"partial is not checked for coverage", {Group("Main", {"AAA"})}, {}, {}, "partial", ""},
      {"result for a non-consumer", {Group("Main", {"AAA"})}, {aaa_done, {api::TrackerID("NOD"), api::StageStatusSkipped, ""}}, {}, "", "description result references unprojected tracker NOD"},
      {"two results", {Group("Main", {"AAA"}), Group("x", {"BBB"})}, {aaa_done, bbb_done, aaa_done}, {}, "", "tracker AAA has more than one description result"},
      {"result missing", {Group("Main", {"AAA"})}, {aaa_done}, {}, "", "descriptions omit tracker result BBB"},
      {"completed but failed too", {Group("Main", {"AAA"}), Group("x", {"BBB"})}, {aaa_done, bbb_done}, {FailureOf("AAA")}, "", "completed description result is inconsistent for tracker AAA"},
      {"failed without failure", {Group("Main", {"AAA"})}, {aaa_done, {api::TrackerID("BBB"), api::StageStatusFailed, ""}}, {}, "", "failed description result is inconsistent for tracker BBB"},
      {"skipped but grouped", {Group("Main", {"AAA"}), Group("x", {"BBB"})}, {aaa_done, {api::TrackerID("BBB"), api::StageStatusSkipped, ""}}, {}, "", "skipped description result is inconsistent for tracker BBB"},
      {"pending", {Group("Main", {"AAA"})}, {aaa_done, {api::TrackerID("BBB"), api::StageStatus("pending"), ""}}, {}, "", "tracker BBB has invalid description result status \"pending\""},
      {"every outcome consistent", {Group("Main", {"AAA"})}, {aaa_done, {api::TrackerID("BBB"), api::StageStatusFailed, "x"}}, {FailureOf("BBB"), FailureOf("")}, "blocked", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::DescriptionSet set;
    set.Descriptions = c.groups;
    set.TrackerResults = c.results;
    set.Failures = c.failures;
    set.Status = api::StageStatus(c.status);
    auto got = validateDescriptionBuild(projections, set);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << got.error().message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
}

}  // namespace description_stage_test
}  // namespace strev::releaseworkflow
