// The release-preparation commands through the engine: the input the preparer receives, the
// snapshots published, the two stops (playlist choice, correction confirmation), the
// re-preparation commands and what carries over from the previous release.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace prepare_stage_test {

using testing::EngineTest;
using testing::kOwner;

constexpr std::string_view kPath = "/media/Film.2001.mkv";

api::PlaylistInfo Playlist(int n) {
  api::PlaylistInfo p;
  p.ID = fmt::format("{:05}", n);
  p.DiscID = "disc-1";
  p.DiscName = "FILM";
  p.File = fmt::format("{:05}.mpls", n);
  return p;
}

// A preparer that records what it is given and answers from the test's script.
class PrepareStageTest : public EngineTest {
 protected:
  void SetUp() override {
    clock_->Set(db::testing::BaseTime());
    preparer_->ResolveInputFunc = [this](Context&, const api::PrepareInput& input,
                                         const api::ReleaseCorrectionUpdate& update)
        -> Result<api::ResolvedPreparationInput> {
      std::lock_guard lock(mu_);
      resolved_inputs_.push_back(input);
      updates_.push_back(update);
      api::ResolvedPreparationInput resolved;
      resolved.Input = input;
      resolved.Corrections.Revision = corrections_revision_;
      if (resolved_corrections_) resolved.Corrections = *resolved_corrections_;
      return resolved;
    };
    preparer_->PrepareResolvedFunc = [this](Context&,
                                            const api::ResolvedPreparationInput& resolved) -> Result<api::PrepareResult> {
      std::lock_guard lock(mu_);
      ++prepares_;
      if (failure_) return *failure_;
      api::PrepareResult result;
      result.Release.Source.SourcePath = resolved.Input.SourcePath;
      result.Release.Generation = ++generation_;
      result.EffectiveInstructions = resolved.Input.Instructions;
      result.Corrections.Revision = corrections_revision_;
      if (bluray_) {
        api::BlurayMetadata bluray;
        api::BlurayReleaseCandidate candidate;
        candidate.ReleaseID = "4711";
        bluray.Candidates.push_back(candidate);
        result.Release.ProviderMetadata.Bluray = bluray;
      }
      return result;
    };
    preparer_->DisplayFunc = [this](Context&, const api::ReleaseRef&) -> Result<api::PreparedReleaseDisplay> {
      api::PreparedReleaseDisplay display;
      display.HDRTargets = hdr_targets_;
      return display;
    };
  }

  void Start(std::vector<Option> options = {}) {
    module_ = NewModule(std::move(options));
    workflow_ = CreateWorkflow(*module_).Workflow.ID;
  }

  uint64_t Revision() { return Stored(workflow_).Workflow.Revision; }

  Result<api::ReleaseWorkflowCurrent> Prepare(api::PrepareInput input, TrackerIDList trackers = std::nullopt) {
    PrepareReleaseCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.Input = std::move(input);
    command.TrackerIDs = std::move(trackers);
    return module_->Execute(ctx_, kOwner, command);
  }
  api::PrepareInput Input(std::string path = std::string(kPath)) {
    api::PrepareInput input;
    input.SourcePath = std::move(path);
    return input;
  }

  std::mutex mu_;
  std::vector<api::PrepareInput> resolved_inputs_;
  std::vector<api::ReleaseCorrectionUpdate> updates_;
  int prepares_ = 0;
  uint64_t generation_ = 0;
  uint64_t corrections_revision_ = 0;
  std::optional<api::ReleaseCorrectionsSnapshot> resolved_corrections_;
  bool bluray_ = false;
  std::optional<Error> failure_;
  std::vector<api::HDRAnalysisTarget> hdr_targets_;
  std::unique_ptr<Module> module_;
  api::WorkflowID workflow_;
};

TEST_F(PrepareStageTest, PublishesTheReleaseAndEverythingItRestsOn) {
  Start();
  api::PrepareInput input = Input();
  input.ExternalFreshness = api::ExternalFreshness("refresh");
  input.Instructions.SourceLookup = "ignored: the stage takes the workflow's instructions";
  auto got = Prepare(input);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->Release);
  ASSERT_TRUE(got->FactInstructions);
  EXPECT_EQ(got->Release->Release.Generation, 1u);
  EXPECT_EQ(got->Release->FactInstructions.ID, got->FactInstructions->ID);
  EXPECT_FALSE(got->Release->PreparationFingerprint.str().empty());
  EXPECT_EQ(updates_.at(0).Mode, api::ReleaseCorrectionUpdateInherit);
  EXPECT_TRUE(resolved_inputs_.at(0).Instructions.SourceLookup.empty());

  const State state = Stored(workflow_);
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusActive);
  ASSERT_TRUE(state.Workflow.Release);
  EXPECT_EQ(state.Workflow.Release->ID, got->Release->ID);
  EXPECT_EQ(state.Workflow.FactInstructions.ID, got->FactInstructions->ID);
  ASSERT_TRUE(state.PreparationInput);
  EXPECT_TRUE(state.PreparationInput->ExternalFreshness.str().empty());
  EXPECT_FALSE(state.TrackerScope) << "no trackers anywhere: the scope stays none";

  // A second preparation: the workflow has a release, so the correction-type values of the
  // fact snapshot are not handed to the resolver again.
  State with_values = Stored(workflow_);
  auto& facts = with_values.FactInstructions[with_values.Workflow.FactInstructions.ID];
  facts.Instructions.Category = api::CanonicalCategory("movie");
  facts.Instructions.SourceLookup = "https://example.invalid/t/1";
  with_values.Workflow.Revision += 1;
  Overwrite(with_values);
  ASSERT_TRUE(Prepare(Input()));
  EXPECT_FALSE(resolved_inputs_.at(1).Instructions.Category);
  EXPECT_EQ(resolved_inputs_.at(1).Instructions.SourceLookup, "https://example.invalid/t/1");
}

TEST_F(PrepareStageTest, AnEmptyTrackerListIsRememberedAsEmpty) {
  Start();
  ASSERT_TRUE(Prepare(Input(), std::vector<api::TrackerID>{}));
  EXPECT_FALSE(Stored(workflow_).TrackerScope);
  State with_scope = Stored(workflow_);
  with_scope.TrackerScope = std::vector<api::TrackerID>{};
  with_scope.Workflow.Revision += 1;
  Overwrite(with_scope);
  ASSERT_TRUE(Prepare(Input()));
  const State state = Stored(workflow_);
  ASSERT_TRUE(state.TrackerScope);
  EXPECT_TRUE(state.TrackerScope->empty());
  ASSERT_TRUE(Prepare(Input(), std::vector<api::TrackerID>{api::TrackerID("AAA")}));
  EXPECT_EQ(Stored(workflow_).TrackerScope, std::vector<api::TrackerID>{api::TrackerID("AAA")});
}

TEST_F(PrepareStageTest, AFactReferenceOfAnotherRevisionStopsBeforeResolving) {
  Start();
  State state = Stored(workflow_);
  state.Workflow.FactInstructions.Revision += 5;
  state.Workflow.Revision += 1;
  Overwrite(state);
  auto got = Prepare(Input());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: fact instructions unavailable");
  EXPECT_TRUE(resolved_inputs_.empty());
}

TEST_F(PrepareStageTest, APlaylistChoiceBlocksTheWorkflowWithoutTouchingTheRelease) {
  Start();
  ASSERT_TRUE(Prepare(Input()));
  const State before = Stored(workflow_);

  std::vector<api::PlaylistInfo> candidates;
  for (int i = 0; i < 12; ++i) candidates.push_back(Playlist(800 + i));
  failure_ = api::NewPlaylistSelectionRequiredError({std::string(kPath), candidates});
  auto got = Prepare(Input());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->Release);
  const State blocked = Stored(workflow_);
  EXPECT_EQ(blocked.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(blocked.Workflow.RequiredActions.size(), 1u);
  EXPECT_EQ(blocked.Workflow.RequiredActions[0].Kind.str(), "select_playlist");
  EXPECT_EQ(blocked.Workflow.RequiredActions[0].Options.size(), 10u);
  EXPECT_EQ(blocked.Workflow.Release, before.Workflow.Release);
  EXPECT_EQ(blocked.Workflow.FactInstructions, before.Workflow.FactInstructions);

  // No usable candidate: the preparation error itself.
  api::PlaylistInfo blank = Playlist(1);
  blank.File = " ";
  failure_ = api::NewPlaylistSelectionRequiredError({std::string(kPath), {blank}});
  got = Prepare(Input());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("release workflow prepare canonical release: "))
      << got.error().message();
}

TEST_F(PrepareStageTest, StaleCorrectionsBlockOnAConfirmation) {
  Start();
  ASSERT_TRUE(Prepare(Input()));
  const State before = Stored(workflow_);
  api::StaleContentCorrectionsError stale;
  stale.Corrections.Revision = 9;
  stale.Corrections.Corrections.StaleContentFields =
      std::vector<api::CorrectionField>{api::CorrectionField("metadata.title")};
  stale.CurrentBinding.SourceFingerprint = "fp-now";
  failure_ = api::NewStaleContentCorrectionsError(stale);
  auto got = Prepare(Input());
  ASSERT_TRUE(got) << got.error().message();
  const State blocked = Stored(workflow_);
  EXPECT_EQ(blocked.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(blocked.Workflow.RequiredActions.size(), 1u);
  const auto& action = blocked.Workflow.RequiredActions[0];
  EXPECT_EQ(action.Kind.str(), "confirm_corrections");
  ASSERT_TRUE(action.CorrectionConfirmation);
  EXPECT_EQ(action.CorrectionConfirmation->Revision, 9u);
  EXPECT_EQ(action.CorrectionConfirmation->CurrentBinding.SourceFingerprint, "fp-now");
  ASSERT_TRUE(blocked.Corrections);
  EXPECT_EQ(blocked.Corrections->Revision, 9u);
  EXPECT_EQ(blocked.Workflow.Release, before.Workflow.Release);

  // Other failures are the command's.
  failure_ = Error::New("disk on fire");
  got = Prepare(Input());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow prepare canonical release: disk on fire");
}

// The answer to a correction confirmation: a patch confirming the stale field, resolved into a
// new corrections revision, leaves the confirmation pending; the next preparation hands it to
// the resolver and clears it.
TEST_F(PrepareStageTest, AConfirmedCorrectionTravelsToTheNextPreparation) {
  Start();
  ASSERT_TRUE(Prepare(Input()));
  const api::CorrectionField title("metadata.title");
  const api::ContentBinding now_binding{"fp-now", api::CanonicalCategory("movie"), {}};
  api::StaleContentCorrectionsError stale;
  stale.Corrections.Revision = 9;
  stale.Corrections.Corrections.ContentBindings =
      std::map<api::CorrectionField, api::ContentBinding>{{title, api::ContentBinding{"fp-old", {}, {}}}};
  stale.Corrections.Corrections.StaleContentFields = std::vector<api::CorrectionField>{title};
  stale.CurrentBinding = now_binding;
  failure_ = api::NewStaleContentCorrectionsError(stale);
  ASSERT_TRUE(Prepare(Input()));
  failure_.reset();

  api::ReleaseCorrectionsSnapshot confirmed;
  confirmed.Revision = 10;
  confirmed.Corrections.ContentBindings = std::map<api::CorrectionField, api::ContentBinding>{{title, now_binding}};
  resolved_corrections_ = confirmed;
  ReplaceFactInstructionsCommand replace;
  replace.WorkflowID = workflow_;
  replace.ExpectedRevision = Revision();
  replace.CorrectionPatch = api::ReleaseCorrectionPatch{};
  replace.CorrectionPatch->ExpectedRevision = 9;
  replace.CorrectionPatch->ConfirmFields = std::vector<api::CorrectionFieldRef>{{title, ""}};
  auto got = module_->Execute(ctx_, kOwner, replace);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(updates_.back().Mode, api::ReleaseCorrectionUpdatePatch);
  ASSERT_TRUE(updates_.back().Confirmation);
  EXPECT_EQ(updates_.back().Confirmation->Revision, 9u);
  EXPECT_EQ(resolved_inputs_.back().SourcePath, kPath) << "the path of the current release";
  EXPECT_EQ(got->FactInstructions->CorrectionRevision, 10u);
  State state = Stored(workflow_);
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusDraft);
  ASSERT_TRUE(state.PendingCorrectionConfirmation);
  EXPECT_EQ(state.PendingCorrectionConfirmation->Revision, 10u);
  EXPECT_EQ(state.PendingCorrectionConfirmation->Fields, std::vector<api::CorrectionField>{title});

  ASSERT_TRUE(Prepare(Input()));
  EXPECT_EQ(updates_.back().Mode, api::ReleaseCorrectionUpdateInherit);
  ASSERT_TRUE(updates_.back().Confirmation);
  EXPECT_EQ(updates_.back().Confirmation->Fields, std::vector<api::CorrectionField>{title});
  state = Stored(workflow_);
  EXPECT_FALSE(state.PendingCorrectionConfirmation);
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusActive);
}

TEST_F(PrepareStageTest, ReplacingFactsWithoutASourceResolvesNothing) {
  Start();
  ReplaceFactInstructionsCommand replace;
  replace.WorkflowID = workflow_;
  replace.ExpectedRevision = Revision();
  replace.Instructions.SourceLookup = "https://example.invalid/t/2";
  auto got = module_->Execute(ctx_, kOwner, replace);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->FactInstructions);
  EXPECT_EQ(got->FactInstructions->CorrectionRevision, 0u);
  EXPECT_EQ(got->FactInstructions->Instructions.SourceLookup, "https://example.invalid/t/2");
  EXPECT_TRUE(updates_.empty());
  const State state = Stored(workflow_);
  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusDraft);
  EXPECT_FALSE(state.Corrections);

  // A patch needs a source: without confirm fields the replace refuses it; with them the
  // confirmation finds no source to match.
  struct Case {
    std::string name;
    bool confirm;
    std::string want;
  };
  for (const Case& c : {Case{"values", false, "source is required for corrections"},
                        Case{"confirm", true, "correction confirmation source does not match the current workflow"}}) {
    State with_corrections = Stored(workflow_);
    with_corrections.Corrections = api::ReleaseCorrectionsSnapshot{};
    with_corrections.Workflow.Revision += 1;
    Overwrite(with_corrections);
    replace.ExpectedRevision = Revision();
    replace.CorrectionPatch = api::ReleaseCorrectionPatch{};
    replace.IdempotencyKey = c.name;
    if (c.confirm) {
      replace.CorrectionPatch->ExpectedRevision = 0;
      replace.CorrectionPatch->ConfirmFields =
          std::vector<api::CorrectionFieldRef>{{api::CorrectionField("metadata.title"), ""}};
    }
    got = module_->Execute(ctx_, kOwner, replace);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), "release workflow invalid transition: " + c.want) << c.name;
  }
}

TEST_F(PrepareStageTest, ResetAndCandidateSelectionPrepareTheCurrentSourceAgain) {
  bluray_ = true;
  Start();
  ASSERT_TRUE(Prepare(Input()));

  ResetReleaseCommand reset;
  reset.WorkflowID = workflow_;
  reset.ExpectedRevision = Revision();
  reset.Input = Input("/media/Other.mkv");
  auto got = module_->Execute(ctx_, kOwner, reset);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "release workflow invalid transition: reset source does not match the current release");

  reset.Input = Input("  " + std::string(kPath) + "  ");
  got = module_->Execute(ctx_, kOwner, reset);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(resolved_inputs_.back().SourcePath, kPath);
  EXPECT_TRUE(resolved_inputs_.back().Force);
  EXPECT_EQ(got->Release->Release.Generation, 2u);

  SelectBlurayCandidateCommand select;
  select.WorkflowID = workflow_;
  select.ExpectedRevision = Revision();
  select.ReleaseID = "999";
  got = module_->Execute(ctx_, kOwner, select);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "release workflow invalid transition: Blu-ray candidate is not retained by this workflow");

  select.ReleaseID = " 4711 ";
  got = module_->Execute(ctx_, kOwner, select);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->FactInstructions);
  ASSERT_TRUE(got->FactInstructions->Instructions.Bluray);
  EXPECT_EQ(got->FactInstructions->Instructions.Bluray->Mode, "manual");
  EXPECT_EQ(got->FactInstructions->Instructions.Bluray->Release, "4711");
  EXPECT_EQ(resolved_inputs_.back().Intent.str(), "preview");
  // The workflow points at the prepare step's effective snapshot, not the replace step's.
  const State state = Stored(workflow_);
  EXPECT_NE(state.Workflow.FactInstructions.ID, got->FactInstructions->ID);
  EXPECT_EQ(state.Workflow.FactInstructions.ID, got->Release->FactInstructions.ID);

  bluray_ = false;
  ASSERT_TRUE(Prepare(Input()));
  select.ExpectedRevision = Revision();
  got = module_->Execute(ctx_, kOwner, select);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: retained Blu-ray candidates are unavailable");
}

struct FakeHDRBuilder : HDRAnalysisBuilder {};

TEST_F(PrepareStageTest, AutomaticHDRTargetsNeedAnHDRStage) {
  api::HDRAnalysisTarget primary;
  primary.ID = "target-1";
  primary.Supported = true;
  primary.SelectionPolicy = "primary_hevc_angle_zero";
  api::HDRAnalysisTarget other = primary;
  other.ID = "target-2";
  other.SelectionPolicy = "unique_hevc";
  api::HDRAnalysisTarget unsupported = primary;
  unsupported.ID = "target-3";
  unsupported.Supported = false;
  hdr_targets_ = {primary, other, unsupported};

  std::vector<std::vector<std::string>> analysed;
  StageOperations stages;
  stages.analyzeHDR = [&](StageCall&, const AnalyzeHDRCommand& command) -> Result<api::ReleaseWorkflowCurrent> {
    analysed.push_back(command.Instructions.TargetIDs);
    return api::ReleaseWorkflowCurrent{};
  };

  // Without an HDR analysis builder. Both modules draw ids from one generator, since the
  // second works on the first one's snapshots.
  auto ids = std::make_shared<testing::SequentialIDs>();
  Start({WithStageOperations(stages), WithIDGenerator(ids)});
  api::PrepareInput input = Input();
  ASSERT_TRUE(Prepare(input)) << "capture off: no targets";
  input.Controls.CaptureHDRMetadata = true;
  auto got = Prepare(input);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "release workflow invalid transition: HDR analysis is unavailable");
  EXPECT_TRUE(analysed.empty());

  // With one, only the supported primary-angle target is analysed.
  module_ = NewModule(
      {WithStageOperations(stages), WithIDGenerator(ids), WithHDRAnalysisBuilder(std::make_shared<FakeHDRBuilder>())});
  ASSERT_TRUE(module_->Current(ctx_, kOwner, workflow_));  // the new process epoch's repair comes first
  got = Prepare(input);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(analysed.size(), 1u);
  EXPECT_EQ(analysed[0], std::vector<std::string>{"target-1"});
}

// ---- the pending audio analysis ----

// Analyses nothing: these tests only restore.
struct PlainAudioBuilder : AudioAnalysisBuilder {
  Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>> Build(
      Context&, const api::ReleaseRef&, const api::AudioAnalysisInstructions&, std::string_view, const Time&,
      const std::optional<api::AudioAnalysisResult>&, const std::shared_ptr<RetainedAudioAnalysisResource>&) override {
    return Errorf("not analysed here");
  }
};

struct Retained : RetainedAudioAnalysisResource, ReleasablePrivateResource {
  std::shared_ptr<int> released = std::make_shared<int>(0);
  Result<void> Release() override {
    ++*released;
    return Ok();
  }
};

struct RestoringAudioBuilder : PlainAudioBuilder, CompatibleAudioAnalysisRestorer {
  std::function<Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>>()> answer;
  int calls = 0;
  Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>> RestoreCompatible(
      Context&, const api::ReleaseRef&, const api::AudioAnalysisResult&,
      const std::shared_ptr<RetainedAudioAnalysisResource>&, std::string_view) override {
    ++calls;
    return answer();
  }
};

TEST_F(PrepareStageTest, APendingAudioAnalysisIsCarriedOverOnlyWhenItCanBe) {
  auto restoring = std::make_shared<RestoringAudioBuilder>();
  auto fresh = std::make_shared<Retained>();
  restoring->answer = [&]() -> Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>> {
    return std::make_pair(api::AudioAnalysisResult{}, std::static_pointer_cast<RetainedAudioAnalysisResource>(fresh));
  };

  struct Case {
    std::string name;
    std::shared_ptr<AudioAnalysisBuilder> builder;
    std::string profile;
    std::string want_error;  // empty: skipped silently
    int want_calls;
  };
  const std::vector<Case> cases = {
      {"builder without restore support", std::make_shared<PlainAudioBuilder>(), "audio-analysis-v3", "", 0},
      {"another profile", restoring, "audio-analysis-v1", "", 0},
      {"restored result invalid", restoring, "audio-analysis-v3", "release workflow validate restored audio analysis: ",
       1},
  };
  for (const auto& c : cases) {
    restoring->calls = 0;
    Start({WithAudioAnalysisBuilder(c.builder)});
    State state = Stored(workflow_);
    api::AudioAnalysisResult earlier;
    earlier.ID = api::AudioAnalysisResultID("audio-analysis_1");
    earlier.Revision = state.Workflow.Revision;
    earlier.AttemptID = "attempt-1";
    earlier.ProfileVersion = c.profile;
    state.AudioAnalyses[earlier.ID] = earlier;
    state.PendingAudioAnalysis = api::AudioAnalysisRef{earlier.ID, earlier.Revision};
    state.PendingAudioAnalysisWorkflowID = workflow_;
    state.Workflow.Revision += 1;
    Overwrite(state);
    ASSERT_TRUE(private_->PutWithoutExpiry(kOwner, workflow_, "audio-analysis:attempt-1", std::make_shared<Retained>()));

    auto got = Prepare(Input());
    EXPECT_EQ(restoring->calls, c.want_calls) << c.name;
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().message().starts_with(c.want_error)) << c.name << ": " << got.error().message();
      EXPECT_EQ(*fresh->released, 1) << c.name << ": the restored resource is freed";
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_FALSE(got->AudioAnalysis) << c.name;
    const State after = Stored(workflow_);
    EXPECT_FALSE(after.PendingAudioAnalysis) << c.name;
    EXPECT_FALSE(after.Workflow.AudioAnalysis) << c.name;
  }
}

}  // namespace prepare_stage_test
}  // namespace strev::releaseworkflow
