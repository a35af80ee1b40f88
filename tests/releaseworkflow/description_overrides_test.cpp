// Saving and resetting a description group's own text through the engine on a real database
// file: only that group is rebuilt and spliced into a new set, the edited override list is
// retained under it, and refusals leave the stored row as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "description_fixture.h"

namespace strev::releaseworkflow {
namespace description_overrides_test {

using namespace description_testing;

class DescriptionOverrideTest : public DescriptionTest {
 protected:
  // A workflow whose current set was generated once: "Main" (AAA) and "Alt" (BBB).
  void StartGenerated() {
    seed = [](State& s) { s.Media.at(kMediaID).AutomaticScreenshotSelection = true; };
    StartWith(builder_);
    GenerateDescriptionsCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Revision();
    command.Instructions.TemplateVersion = "v1";
    auto generated = module_->Execute(ctx_, kOwner, command);
    ASSERT_TRUE(generated) << generated.error().message();
    first_ = *generated->Descriptions;
    builder_->calls.clear();
  }

  api::DescriptionSetRef Current() { return *Stored(id_).Workflow.Descriptions; }

  Result<api::ReleaseWorkflowCurrent> Save(std::string key, std::string source,
                                           std::optional<api::DescriptionSetRef> ref = std::nullopt) {
    SaveDescriptionOverrideCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Revision();
    command.Descriptions = ref.value_or(Current());
    command.GroupKey = std::move(key);
    command.Source = std::move(source);
    return module_->Execute(ctx_, kOwner, command);
  }
  Result<api::ReleaseWorkflowCurrent> Reset(std::string key) {
    ResetDescriptionOverrideCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Revision();
    command.Descriptions = Current();
    command.GroupKey = std::move(key);
    return module_->Execute(ctx_, kOwner, command);
  }

  std::shared_ptr<ScriptedDescriptionBuilder> builder_ = std::make_shared<ScriptedDescriptionBuilder>();
  api::DescriptionSet first_;
};

TEST_F(DescriptionOverrideTest, ASaveRebuildsOnlyItsGroupAndRetainsTheOverrideUnderTheNewSet) {
  StartGenerated();
  auto saved = Save("  mAIN ", "[i]my own words[/i]");
  ASSERT_TRUE(saved) << saved.error().message();

  // One build with the edited inputs; no fingerprints are asked.
  ASSERT_EQ(builder_->calls.size(), 1u);
  const auto& call = builder_->calls[0];
  EXPECT_TRUE(call.build);
  const api::DescriptionOverrideInput want{"Main", "[i]my own words[/i]", true, {api::TrackerID("AAA")}};
  ASSERT_EQ(call.instructions.Overrides.size(), 1u);
  EXPECT_EQ(call.instructions.Overrides[0], want);
  EXPECT_EQ(call.instructions.TemplateVersion, "v1");
  EXPECT_EQ(call.release, kReleaseRef);
  EXPECT_EQ(call.media.ID, kMediaID);

  const api::DescriptionSet& set = *saved->Descriptions;
  EXPECT_NE(set.ID, first_.ID);
  ASSERT_EQ(set.Descriptions.size(), 2u);
  EXPECT_EQ(set.Descriptions[0].GroupKey, "Main");
  EXPECT_EQ(set.Descriptions[0].Source, "[i]my own words[/i]");
  // The other group keeps its first rendering although the builder rendered it again.
  EXPECT_EQ(set.Descriptions[1], first_.Descriptions[1]);
  EXPECT_EQ(set.InputFingerprint, *api::CanonicalWorkflowFingerprint(call.instructions));
  EXPECT_EQ(set.Status, api::StageStatusCompleted);
  EXPECT_EQ(set.TrackerResults.size(), 2u);

  const State after = Stored(id_);
  EXPECT_EQ(after.Workflow.Descriptions, (api::DescriptionSetRef{set.ID, set.Revision}));
  EXPECT_TRUE(after.Descriptions.contains(first_.ID));
  auto retained = RetainedInputs(set.ID);
  ASSERT_TRUE(retained) << retained.error().message();
  ASSERT_EQ(retained->Overrides.size(), 1u);
  EXPECT_EQ(retained->Overrides[0], want);

  // Saving again replaces the override in place; an empty text is a final override too.
  auto emptied = Save("main", "");
  ASSERT_TRUE(emptied) << emptied.error().message();
  retained = RetainedInputs(emptied->Descriptions->ID);
  ASSERT_EQ(retained->Overrides.size(), 1u);
  EXPECT_EQ(retained->Overrides[0].Source, "");
  EXPECT_TRUE(retained->Overrides[0].Final);
  EXPECT_EQ(emptied->Descriptions->Descriptions[0].Source, "");
}

TEST_F(DescriptionOverrideTest, AResetDropsTheOverrideAndStillPublishesANewSet) {
  StartGenerated();
  // A group without an override.
  auto plain = Reset("Alt");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_NE(plain->Descriptions->ID, first_.ID);
  EXPECT_TRUE(RetainedInputs(plain->Descriptions->ID)->Overrides.empty());

  ASSERT_TRUE(Save("Alt", "mine"));
  ASSERT_TRUE(Save("Main", "also mine"));
  auto reset = Reset(" alt");
  ASSERT_TRUE(reset) << reset.error().message();
  auto retained = RetainedInputs(reset->Descriptions->ID);
  ASSERT_EQ(retained->Overrides.size(), 1u);
  EXPECT_EQ(retained->Overrides[0].GroupKey, "Main");
  EXPECT_EQ(reset->Descriptions->Descriptions[0].Source, "also mine");
  EXPECT_TRUE(reset->Descriptions->Descriptions[1].Source.starts_with("[b]Alt[/b] build ")) << reset->Descriptions->Descriptions[1].Source;
}

TEST_F(DescriptionOverrideTest, ARebuiltGroupWhoseTrackerNowFailsBlocksTheSetAndKeepsTheOthers) {
  // Sets without per-tracker results, so that a grouped tracker may carry a failure.
  builder_->tweak = [](api::DescriptionSet& set) { set.TrackerResults.clear(); };
  StartGenerated();
  Change([](State& s) {
    api::WorkflowFailure unscoped;
    unscoped.Failure.Code = api::OperationFailureCode("note");
    s.Descriptions.at(s.Workflow.Descriptions->ID).Failures.push_back(unscoped);
  });
  builder_->tweak = [](api::DescriptionSet& set) {
    set.TrackerResults.clear();
    for (const char* tracker : {"AAA", "BBB"}) {
      api::WorkflowFailure failure;
      failure.TrackerID = api::TrackerID(tracker);
      failure.Failure.Code = api::OperationFailureCode("template_error");
      set.Failures.push_back(failure);
    }
    set.Status = api::StageStatusBlocked;
  };
  auto saved = Save("Main", "text");
  ASSERT_TRUE(saved) << saved.error().message();
  const api::DescriptionSet& set = *saved->Descriptions;
  EXPECT_EQ(set.Status, api::StageStatusBlocked);
  // The unscoped failure stays; of the build only the rebuilt group's tracker is taken.
  ASSERT_EQ(set.Failures.size(), 2u);
  EXPECT_EQ(set.Failures[0].Failure.Code.str(), "note");
  EXPECT_EQ(set.Failures[1].TrackerID.str(), "AAA");
  EXPECT_EQ(set.Descriptions[1], first_.Descriptions[1]);
  EXPECT_EQ(Stored(id_).Workflow.Failures, set.Failures);
}

TEST_F(DescriptionOverrideTest, WithoutCurrentHDREvidenceOnlyTheRebuiltTrackersCarryTheBuildersEvidence) {
  api::HDRArtifactEvidence evidence;
  evidence.ArtifactID = api::PublicResourceID("img_a");
  evidence.ImageURLs = {"https://img.example/a.png"};
  builder_->hdr_evidence = evidence;
  StartGenerated();
  ASSERT_EQ(first_.HDRArtifacts.size(), 2u);
  auto saved = Save("Alt", "text");
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(saved->Descriptions->HDRArtifacts.size(), 1u);
  EXPECT_TRUE(saved->Descriptions->HDRArtifacts.contains(api::TrackerID("BBB")));
}

TEST_F(DescriptionOverrideTest, CurrentHDREvidenceGoesToTheBuilderAndStaysForTheOtherGroups) {
  const api::HDRAnalysisRef analysis{api::HDRAnalysisResultID("hdr_1"), 1};
  auto evidenceOf = [&](std::string image) {
    api::HDRArtifactEvidence e;
    e.GenerationComplete = true;
    e.Analysis = analysis;
    e.ArtifactID = api::PublicResourceID(std::move(image));
    e.Kind = api::HDRArtifactHDR10PlusPlot;
    e.TargetID = "t0";
    return e;
  };
  // A completed legacy analysis whose one image every description shows.
  seed = [&](State& s) {
    s.Media.at(kMediaID).AutomaticScreenshotSelection = true;
    api::HDRAnalysisResult result;
    result.ID = analysis.ID;
    result.Revision = analysis.Revision;
    result.Release = kReleaseRef;
    result.ProfileVersion = "hdr-analysis-v1";
    result.Status = api::StageStatusCompleted;
    api::HDRAnalysisTargetResult target;
    target.TargetID = "t0";
    target.Status = api::StageStatusCompleted;
    target.Artifact = api::HDRAnalysisArtifact{api::PublicResourceID("img_a"), 1920, 1080};
    result.Targets = {target};
    s.HDRAnalyses[result.ID] = result;
    s.Workflow.HDRAnalysis = analysis;
    s.Workflow.HDRAnalysisEnabled = true;
  };
  builder_->hdr_evidence = evidenceOf("img_a");
  StartWith(builder_);
  GenerateDescriptionsCommand command;
  command.WorkflowID = id_;
  command.ExpectedRevision = Revision();
  auto generated = module_->Execute(ctx_, kOwner, command);
  ASSERT_TRUE(generated) << generated.error().message();
  builder_->calls.clear();

  builder_->hdr_evidence = evidenceOf("img_rebuilt");
  auto saved = Save("Main", "text");
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(builder_->calls.size(), 1u);
  const auto* resources = dynamic_cast<const DescriptionResources*>(builder_->calls[0].resources.get());
  ASSERT_NE(resources, nullptr);
  ASSERT_EQ(resources->HDRArtifacts.size(), 2u);
  EXPECT_EQ(resources->HDRArtifacts.at("AAA")[0].ArtifactID.str(), "img_a");
  EXPECT_EQ(resources->Media.get(), media_value_.get());

  const auto& hdr = saved->Descriptions->HDRArtifacts;
  ASSERT_EQ(hdr.size(), 2u);
  EXPECT_EQ(hdr.at(api::TrackerID("AAA"))[0].ArtifactID.str(), "img_rebuilt");
  EXPECT_EQ(hdr.at(api::TrackerID("BBB"))[0].ArtifactID.str(), "img_a");
}

TEST_F(DescriptionOverrideTest, RefusalsLeaveTheStoredRowAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<Result<api::ReleaseWorkflowCurrent>()> act;
    std::string want;
    const Error* sentinel;
  };
  const std::vector<Case> cases = {
      {"an older set", nullptr,
       [this] {
         api::DescriptionSetRef ref = Current();
         ref.Revision -= 1;
         return Save("Main", "x", ref);
       },
       "release workflow invalid transition: description revision is stale", &ErrInvalidTransition},
      {"a blank key", nullptr, [this] { return Save("  ", "x"); },
       "release workflow invalid transition: description group key is required", &ErrInvalidTransition},
      {"an unknown group", nullptr, [this] { return Reset("Other"); },
       "release workflow invalid transition: description group is unavailable", &ErrInvalidTransition},
      {"a set made for other media",
       [this] {
         Change([](State& s) { s.Descriptions.at(s.Workflow.Descriptions->ID).Media->Revision += 7; });
       },
       [this] { return Save("Main", "x"); }, "release workflow invalid transition: description dependencies are stale",
       &ErrInvalidTransition},
      {"expired inputs", [this] { clock_->Advance(std::chrono::hours(25)); }, [this] { return Reset("Main"); },
       "release workflow load description inputs: release workflow private resource unavailable",
       &ErrPrivateResourceUnavailable},
      {"a failing build", [this] { builder_->build_fails = true; }, [this] { return Save("Main", "x"); },
       "release workflow rebuild description group: renderer crashed", nullptr},
      {"a build without the group",
       [this] {
         builder_->tweak = [](api::DescriptionSet& set) { set.Descriptions.erase(set.Descriptions.begin()); };
       },
       [this] { return Save("Main", "x"); },
       "release workflow rebuild description group: release workflow private resource unavailable",
       &ErrPrivateResourceUnavailable},
      {"a rebuilt group naming another group's tracker",
       [this] {
         builder_->tweak = [](api::DescriptionSet& set) {
           set.Descriptions[0].TrackerIDs.push_back(api::TrackerID("BBB"));
         };
       },
       [this] { return Save("Main", "x"); },
       "release workflow validate description group mutation: description group Main mismatches projected group Alt "
       "for tracker BBB",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder_ = std::make_shared<ScriptedDescriptionBuilder>();
    StartGenerated();
    if (c.arrange) c.arrange();
    const std::string row = Row(id_);
    auto got = c.act();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
    if (c.sentinel) {
      EXPECT_TRUE(got.error().Is(*c.sentinel));
    }
    EXPECT_EQ(Row(id_), row);
  }
}

}  // namespace description_overrides_test
}  // namespace strev::releaseworkflow
