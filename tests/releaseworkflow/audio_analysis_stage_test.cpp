// The "analyze_audio" stage through the engine on a real database: what it hands the builder,
// what it publishes and retains, when an earlier result is offered for reuse, and refusals
// that leave the stored row and the private store as they were.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "releaseworkflow/audio_analysis_stage.h"
#include "releaseworkflow/media_reads.h"
#include "releaseworkflow/request_context.h"
#include "releaseworkflow/stage_callbacks.h"
#include "tracker_stage_fixture.h"

namespace strev::releaseworkflow {
namespace audio_analysis_stage_test {

using tracker_stage_fixture::kSource;

struct FakeRetained : RetainedAudioAnalysisResource, ReleasablePrivateResource {
  int released = 0;
  Result<void> Release() override {
    ++released;
    return Ok();
  }
};

// Files that also name their local paths: "/attempts/<attempt>/<artifact>" for the artifacts
// of the result.
struct FakeLocalFiles final : FakeRetained, RetainedAudioAnalysisLocalPath {
  Result<std::string> LocalArtifactPath(const api::AudioAnalysisResult& result,
                                        const api::PublicResourceID& artifact_id) const override {
    for (const auto& track : result.Tracks) {
      for (const auto& artifact : track.Artifacts) {
        if (artifact.ID == artifact_id) return "/attempts/" + result.AttemptID + "/" + artifact_id.str();
      }
    }
    return Errorf("no artifact {}", artifact_id.str());
  }
  // The artifact's bytes are its path.
  Result<MediaArtifactContent> OpenArtifact(Context&, const api::AudioAnalysisResult& result,
                                            const api::PublicResourceID& artifact_id) override {
    std::string path = TRY(LocalArtifactPath(result, artifact_id));
    return MediaArtifactContent{MemoryArtifactBody(std::move(path)), "image/png", artifact_id.str() + ".png"};
  }
};

// Answers a completed analysis of exactly the instructions it is given (a statistics text or a
// 800x200 image per track and variant), leaving the times to the stage; remembers each call.
class ScriptedAudioBuilder final : public AudioAnalysisBuilder {
 public:
  struct Call {
    api::ReleaseRef release;
    api::AudioAnalysisInstructions instructions;
    std::string attempt;
    std::optional<api::AudioAnalysisResult> previous;
    std::shared_ptr<RetainedAudioAnalysisResource> previous_resource;
  };

  Result<std::pair<api::AudioAnalysisResult, std::shared_ptr<RetainedAudioAnalysisResource>>> Build(
      Context&, const api::ReleaseRef& release, const api::AudioAnalysisInstructions& instructions,
      std::string_view attempt_id, const Time&, const std::optional<api::AudioAnalysisResult>& previous,
      const std::shared_ptr<RetainedAudioAnalysisResource>& previous_resource) override {
    calls.push_back(Call{release, instructions, std::string(attempt_id), previous, previous_resource});
    if (fail) return Errorf("analyser offline");
    api::AudioAnalysisResult result;
    result.ResourceID = instructions.ResourceID;
    result.ManifestFingerprint = "manifest-1";
    result.Selection = instructions.Selection;
    result.TrackIDs = instructions.TrackIDs;
    result.Variants = instructions.Variants;
    result.ProfileVersion = instructions.ProfileVersion;
    result.ResourceLimits = instructions.ResourceLimits;
    result.Status = api::StageStatusCompleted;
    for (size_t i = 0; i < instructions.TrackIDs.size(); ++i) {
      api::AudioAnalysisTrackResult track;
      track.TrackID = instructions.TrackIDs[i];
      track.Ordinal = static_cast<int64_t>(i) + 1;
      track.Channels = 2;
      track.SampleRate = 48000;
      track.SampleFrames = 480000;
      track.Duration = 10;
      track.Status = api::StageStatusCompleted;
      for (const auto& variant : instructions.Variants) {
        api::AudioAnalysisArtifact artifact;
        artifact.ID = api::PublicResourceID(track.TrackID + "-" + variant.str() + "-" + std::to_string(calls.size()));
        artifact.Variant = variant;
        artifact.Status = api::StageStatusCompleted;
        if (variant == api::AudioAnalysisVariantStats) {
          artifact.Text = "peak -1.0 dBFS";
        } else {
          artifact.Width = 800;
          artifact.Height = 200;
        }
        track.Artifacts.push_back(std::move(artifact));
      }
      result.Tracks.push_back(std::move(track));
    }
    if (tweak) tweak(result);
    last_resource = without_resource ? nullptr
                    : local_files    ? std::make_shared<FakeLocalFiles>()
                                     : std::make_shared<FakeRetained>();
    return std::make_pair(std::move(result), std::static_pointer_cast<RetainedAudioAnalysisResource>(last_resource));
  }

  std::vector<Call> calls;
  bool fail = false;
  bool without_resource = false;
  bool local_files = true;
  std::function<void(api::AudioAnalysisResult&)> tweak;
  std::shared_ptr<FakeRetained> last_resource;
};

api::AudioAnalysisInstructions Instructions() {
  api::AudioAnalysisInstructions in;
  in.Release = api::ReleaseRef{kSource, 1};
  in.ResourceID = " media-1 ";  // normalised to "media-1"
  in.Selection = api::AudioAnalysisSelectionSelected;
  in.TrackIDs = {"a1", "a2"};
  in.Variants = {api::AudioAnalysisVariantStats, api::AudioAnalysisVariantWaveform};
  return in;
}

class AudioAnalysisStageTest : public tracker_stage_fixture::TrackerStageTest {
 protected:
  void StartWithBuilder() { Start({WithAudioAnalysisBuilder(builder_)}); }

  AnalyzeAudioCommand Command(api::AudioAnalysisInstructions instructions = Instructions()) {
    AnalyzeAudioCommand command;
    command.WorkflowID = workflow_;
    command.ExpectedRevision = Revision();
    command.Instructions = std::move(instructions);
    return command;
  }
  Result<api::ReleaseWorkflowCurrent> Analyze(api::AudioAnalysisInstructions instructions = Instructions()) {
    return module_->Execute(ctx_, testing::kOwner, Command(std::move(instructions)));
  }
  Result<PrivateValue> Retained(const std::string& attempt) {
    return private_->Get(testing::kOwner, workflow_, "audio-analysis:" + attempt, clock_->Now());
  }

  std::shared_ptr<ScriptedAudioBuilder> builder_ = std::make_shared<ScriptedAudioBuilder>();
};

TEST_F(AudioAnalysisStageTest, PublishesTheAnalysisAndRetainsItsFilesUnderTheAttempt) {
  StartWithBuilder();
  const State before = Stored(workflow_);
  auto got = Analyze();
  ASSERT_TRUE(got) << got.error().message();

  ASSERT_EQ(builder_->calls.size(), 1u);
  const auto& call = builder_->calls[0];
  EXPECT_EQ(call.release, (api::ReleaseRef{kSource, 1}));
  EXPECT_EQ(call.instructions.ResourceID, "media-1");
  EXPECT_EQ(call.instructions.ProfileVersion, api::kAudioAnalysisProfileV3);
  EXPECT_EQ(call.instructions.ResourceLimits.DecoderThreads, api::kAudioAnalysisDefaultDecoderThreads);
  EXPECT_TRUE(call.attempt.starts_with("audio-attempt_")) << call.attempt;
  EXPECT_FALSE(call.previous);
  EXPECT_FALSE(call.previous_resource);

  ASSERT_TRUE(got->AudioAnalysis);
  const api::AudioAnalysisResult& result = *got->AudioAnalysis;
  EXPECT_TRUE(result.ID.str().starts_with("audio-analysis_")) << result.ID.str();
  EXPECT_EQ(result.WorkflowID, workflow_);
  EXPECT_EQ(result.Revision, before.Workflow.Revision + 1);
  EXPECT_EQ(result.Release, (api::ReleaseRef{kSource, 1}));
  EXPECT_EQ(result.AttemptID, call.attempt);
  EXPECT_TRUE(result.CreatedAt.Equal(clock_->Now()));
  ASSERT_TRUE(result.CompletedAt);
  EXPECT_TRUE(result.CompletedAt->Equal(clock_->Now()));

  const State after = Stored(workflow_);
  ASSERT_TRUE(after.AudioAnalyses.contains(result.ID));
  EXPECT_EQ(after.AudioAnalyses.at(result.ID), result);
  EXPECT_TRUE(after.Workflow.AudioAnalysisEnabled);
  EXPECT_EQ(after.Workflow.AudioAnalysis, (api::AudioAnalysisRef{result.ID, result.Revision}));
  // Nothing else of the workflow moves.
  EXPECT_EQ(after.Workflow.Release, before.Workflow.Release);
  EXPECT_EQ(after.Workflow.Status, before.Workflow.Status);
  EXPECT_TRUE(after.Workflow.RequiredActions.empty());

  auto kept = Retained(result.AttemptID);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->get(), builder_->last_resource.get());
  EXPECT_EQ(builder_->last_resource->released, 0);
}

TEST_F(AudioAnalysisStageTest, AnAnalysisWithoutFilesIsPublishedWithNothingRetained) {
  builder_->without_resource = true;
  StartWithBuilder();
  auto got = Analyze();
  ASSERT_TRUE(got) << got.error().message();
  auto kept = Retained(got->AudioAnalysis->AttemptID);
  ASSERT_FALSE(kept);
  EXPECT_TRUE(kept.error().Is(ErrPrivateResourceUnavailable));
}

// The earlier result goes to the builder only for the very same instructions; its files go
// along while they are still retained.
TEST_F(AudioAnalysisStageTest, TheCurrentResultIsOfferedForReuseOnlyForIdenticalInstructions) {
  struct Case {
    std::string name;
    std::function<void(api::AudioAnalysisInstructions&)> change;
    bool drop_files;
    bool want_previous;
    bool want_files;
  };
  const auto nothing = [](api::AudioAnalysisInstructions&) {};
  const std::vector<Case> cases = {
      {"identical (after normalisation)", [](auto& in) { in.ResourceID = "media-1"; }, false, true, true},
      {"identical, files gone", nothing, true, true, false},
      {"tracks swapped", [](auto& in) { in.TrackIDs = {"a2", "a1"}; }, false, false, false},
      {"one more variant", [](auto& in) { in.Variants.push_back(api::AudioAnalysisVariantSpectrogram); }, false,
       false, false},
      {"another resource", [](auto& in) { in.ResourceID = "media-2"; }, false, false, false},
      {"another selection", [](auto& in) { in.Selection = api::AudioAnalysisSelectionAll; }, false, false, false},
      {"other decoder threads", [](auto& in) { in.ResourceLimits.DecoderThreads = 4; }, false, false, false},
  };
  for (const auto& c : cases) {
    builder_->calls.clear();
    StartWithBuilder();
    auto first = Analyze();
    ASSERT_TRUE(first) << c.name << ": " << first.error().message();
    const auto first_resource = builder_->last_resource;
    if (c.drop_files) private_->Delete(testing::kOwner, workflow_, "audio-analysis:" + first->AudioAnalysis->AttemptID);

    api::AudioAnalysisInstructions again = Instructions();
    c.change(again);
    auto second = Analyze(again);
    ASSERT_TRUE(second) << c.name << ": " << second.error().message();
    ASSERT_EQ(builder_->calls.size(), 2u) << c.name;
    const auto& call = builder_->calls[1];
    EXPECT_NE(call.attempt, first->AudioAnalysis->AttemptID) << c.name << ": every run has its own attempt";
    ASSERT_EQ(call.previous.has_value(), c.want_previous) << c.name;
    if (c.want_previous) {
      EXPECT_EQ(*call.previous, *first->AudioAnalysis) << c.name;
    }
    EXPECT_EQ(call.previous_resource.get(), c.want_files ? first_resource.get() : nullptr) << c.name;

    const State after = Stored(workflow_);
    EXPECT_EQ(after.Workflow.AudioAnalysis->ID, second->AudioAnalysis->ID) << c.name;
    EXPECT_TRUE(after.AudioAnalyses.contains(first->AudioAnalysis->ID)) << c.name << ": the earlier result stays";
  }
}

TEST_F(AudioAnalysisStageTest, ARefusalLeavesTheStoredWorkflowAndTheStoreAsTheyWere) {
  struct Case {
    std::string name;
    bool with_builder = true;
    std::function<void(api::AudioAnalysisInstructions&)> change;
    std::function<void(ScriptedAudioBuilder&)> script;
    std::string want;
    bool invalid_transition = false;
    int want_builds = 0;
    bool want_released = false;
  };
  const std::vector<Case> cases = {
      {"no builder", false, nullptr, nullptr,
       "release workflow invalid transition: audio analysis builder is unavailable", true},
      {"instructions do not normalise", true, [](auto& in) { in.TrackIDs.clear(); }, nullptr,
       "release workflow invalid transition: audio analysis requires at least one track", true},
      {"previous generation", true, [](auto& in) { in.Release.Generation = 2; }, nullptr,
       "release workflow invalid transition: audio analysis must target the current prepared release", true},
      {"another source", true, [](auto& in) { in.Release.SourcePath = "/media/Other.mkv"; }, nullptr,
       "release workflow invalid transition: audio analysis must target the current prepared release", true},
      {"builder fails", true, nullptr, [](auto& b) { b.fail = true; },
       "release workflow analyze audio: analyser offline", false, 1},
      {"result does not validate", true, nullptr,
       [](auto& b) { b.tweak = [](api::AudioAnalysisResult& r) { r.Tracks.pop_back(); }; },
       "release workflow publish audio analysis: audio analysis result must contain one result per selected track",
       false, 1, true},
  };
  for (const auto& c : cases) {
    builder_ = std::make_shared<ScriptedAudioBuilder>();
    if (c.script) c.script(*builder_);
    if (c.with_builder) {
      StartWithBuilder();
    } else {
      Start();
    }
    const std::string row = RowBytes();
    api::AudioAnalysisInstructions in = Instructions();
    if (c.change) c.change(in);

    auto got = Analyze(in);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_EQ(got.error().Is(ErrInvalidTransition), c.invalid_transition) << c.name;
    EXPECT_EQ(RowBytes(), row) << c.name;
    EXPECT_EQ(static_cast<int>(builder_->calls.size()), c.want_builds) << c.name;
    if (c.want_released) {
      ASSERT_TRUE(builder_->last_resource) << c.name;
      EXPECT_EQ(builder_->last_resource->released, 1) << c.name << ": the unkept files are freed";
      EXPECT_FALSE(Retained(builder_->calls[0].attempt)) << c.name;
    }
  }
}

TEST_F(AudioAnalysisStageTest, AnalysingWithoutAPreparedReleaseIsRefused) {
  StartWithBuilder();
  State state = Stored(workflow_);
  state.Workflow.Release.reset();
  StageCall call{*module_, ctx_, testing::kOwner, state, state.Workflow.Revision + 1, clock_->Now()};
  auto got = analyzeAudio(call, Command());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrInvalidTransition)) << got.error().message();
  EXPECT_TRUE(builder_->calls.empty());
}

// Inside a durable operation the attempt is the operation; publishing clears what was built on
// the earlier analysis and reopens a completed workflow.
TEST_F(AudioAnalysisStageTest, InsideAnOperationTheAttemptIsTheOperationAndACompletedWorkflowReopens) {
  StartWithBuilder();
  State state = Stored(workflow_);
  state.Workflow.Status = api::WorkflowStatusCompleted;
  state.Workflow.Media = api::MediaArtifactSetRef{api::MediaArtifactSetID("media_1"), 1};
  state.Workflow.HDRAnalysis = api::HDRAnalysisRef{api::HDRAnalysisResultID("hdr_1"), 1};
  state.Workflow.Descriptions = api::DescriptionSetRef{api::DescriptionSetID("descriptions_1"), 1};
  state.Workflow.DryRun = api::UploadDryRunResultRef{api::UploadDryRunResultID("dry_1"), 1};
  state.Workflow.UploadResult = api::UploadResultRef{api::UploadResultID("upload_1"), 1};
  const api::ReleaseWorkflow before = state.Workflow;

  Context op_ctx = WithExecutingOperation(ctx_, api::WorkflowOperationID("op_7"));
  StageCall call{*module_, op_ctx, testing::kOwner, state, before.Revision + 1, clock_->Now()};
  auto got = analyzeAudio(call, Command());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->AudioAnalysis->AttemptID, "op_7");
  EXPECT_TRUE(Retained("op_7"));

  EXPECT_EQ(state.Workflow.Status, api::WorkflowStatusActive);
  EXPECT_FALSE(state.Workflow.Descriptions);
  EXPECT_FALSE(state.Workflow.DryRun);
  EXPECT_FALSE(state.Workflow.UploadResult);
  EXPECT_EQ(state.Workflow.Media, before.Media);
  EXPECT_EQ(state.Workflow.HDRAnalysis, before.HDRAnalysis);
}

// ---- reads of the current analysis ----

TEST_F(AudioAnalysisStageTest, TheLocalPathOfAnArtifactNeedsTheCurrentAnalysisAndItsFiles) {
  StartWithBuilder();
  auto first = Analyze();
  ASSERT_TRUE(first) << first.error().message();
  const api::AudioAnalysisRef first_ref{first->AudioAnalysis->ID, first->AudioAnalysis->Revision};
  const api::PublicResourceID first_waveform = first->AudioAnalysis->Tracks[0].Artifacts[1].ID;
  ASSERT_TRUE(Analyze());  // a second analysis replaces the first
  const State state = Stored(workflow_);
  const api::AudioAnalysisResult& current = state.AudioAnalyses.at(state.Workflow.AudioAnalysis->ID);
  const api::AudioAnalysisRef ref = *state.Workflow.AudioAnalysis;
  const api::PublicResourceID waveform = current.Tracks[1].Artifacts[1].ID;

  Context cancelled = ctx_.WithCancel();
  cancelled.Cancel();
  struct Case {
    std::string name;
    std::string owner = std::string(testing::kOwner);
    api::PublicResourceID artifact;
    api::AudioAnalysisRef ref;
    Context* ctx = nullptr;
    std::string want_path;
    std::optional<Error> want_sentinel;
    std::string want_prefix;
  };
  std::vector<Case> cases = {
      {.name = "current", .owner = " cli ", .artifact = waveform, .ref = ref,
       .want_path = "/attempts/" + current.AttemptID + "/" + waveform.str()},
      {.name = "blank owner", .owner = " ", .artifact = waveform, .ref = ref, .want_sentinel = ErrNotFound},
      {.name = "blank artifact", .artifact = api::PublicResourceID(""), .ref = ref, .want_sentinel = ErrNotFound},
      {.name = "revision 0", .artifact = waveform, .ref = {ref.ID, 0}, .want_sentinel = ErrNotFound},
      {.name = "replaced analysis", .artifact = first_waveform, .ref = first_ref,
       .want_sentinel = ErrRevisionConflict},
      {.name = "other revision", .artifact = waveform, .ref = {ref.ID, ref.Revision + 1},
       .want_sentinel = ErrRevisionConflict},
      {.name = "unknown artifact", .artifact = api::PublicResourceID("nope"), .ref = ref,
       .want_prefix = "release workflow resolve audio analysis artifact path: no artifact nope"},
      {.name = "cancelled", .artifact = waveform, .ref = ref, .ctx = &cancelled,
       .want_prefix = "release workflow audio analysis resource: "},
  };
  for (auto& c : cases) {
    auto got = AudioAnalysisArtifactPath(*module_, c.ctx ? *c.ctx : ctx_, c.owner, workflow_, c.artifact, c.ref);
    if (!c.want_path.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want_path) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    if (c.want_sentinel) {
      EXPECT_TRUE(got.error().Is(*c.want_sentinel)) << c.name << ": " << got.error().message();
    }
    if (!c.want_prefix.empty()) {
      EXPECT_TRUE(got.error().message().starts_with(c.want_prefix)) << c.name << ": " << got.error().message();
    }
  }

  // Files gone, then files that cannot name local paths.
  private_->Delete(testing::kOwner, workflow_, "audio-analysis:" + current.AttemptID);
  auto gone = AudioAnalysisArtifactPath(*module_, ctx_, testing::kOwner, workflow_, waveform, ref);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(),
            "release workflow audio analysis private resource: release workflow private resource unavailable");
  ASSERT_TRUE(private_->PutWithoutExpiry(testing::kOwner, workflow_, "audio-analysis:" + current.AttemptID,
                                         std::make_shared<FakeRetained>()));
  auto plain = AudioAnalysisArtifactPath(*module_, ctx_, testing::kOwner, workflow_, waveform, ref);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "release workflow private resource unavailable");
}

TEST_F(AudioAnalysisStageTest, TheDescriptionStageGetsTheCurrentAnalysisAndItsFilesOnlyForImages) {
  const PrivateValue media = std::make_shared<FakeRetained>();
  struct Case {
    std::string name;
    std::vector<api::AudioAnalysisVariant> variants;
    std::function<void(State&)> change;
    bool drop_files = false;
    std::string want_error;
    bool want_media_itself = false;
    bool want_paths = false;
  };
  const std::vector<api::AudioAnalysisVariant> images = {api::AudioAnalysisVariantStats,
                                                         api::AudioAnalysisVariantWaveform};
  const std::vector<api::AudioAnalysisVariant> stats = {api::AudioAnalysisVariantStats};
  const std::vector<Case> cases = {
      {"analysis off", images, [](State& s) { s.Workflow.AudioAnalysisEnabled = false; }, false, "", true},
      {"nothing analysed", images, [](State& s) { s.Workflow.AudioAnalysis.reset(); }, false, "", true},
      {"images", images, nullptr, false, "", false, true},
      {"statistics only", stats, nullptr, true, "", false, false},
      {"analysis missing", images, [](State& s) { s.AudioAnalyses.clear(); }, false,
       "release workflow invalid transition: audio analysis is stale"},
      {"no current release", images, [](State& s) { s.Workflow.Release.reset(); }, false,
       "release workflow invalid transition: audio analysis is stale"},
      {"analysis of another release", images,
       [](State& s) {
         for (auto& [id, analysis] : s.AudioAnalyses) analysis.Release.Generation = 7;
       },
       false, "release workflow invalid transition: audio analysis release is stale"},
      {"image files gone", images, nullptr, true,
       "release workflow load audio analysis for descriptions: release workflow private resource unavailable"},
  };
  for (const auto& c : cases) {
    StartWithBuilder();
    api::AudioAnalysisInstructions in = Instructions();
    in.Variants = c.variants;
    auto analysed = Analyze(in);
    ASSERT_TRUE(analysed) << c.name << ": " << analysed.error().message();
    State state = Stored(workflow_);
    if (c.change) c.change(state);
    if (c.drop_files) {
      private_->Delete(testing::kOwner, workflow_, "audio-analysis:" + analysed->AudioAnalysis->AttemptID);
    }

    auto got = audioDescriptionResources(*module_, testing::kOwner, state, media, clock_->Now());
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want_error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    if (c.want_media_itself) {
      EXPECT_EQ(got->get(), media.get()) << c.name;
      continue;
    }
    auto* resources = dynamic_cast<DescriptionResources*>(got->get());
    ASSERT_NE(resources, nullptr) << c.name;
    EXPECT_EQ(resources->Media.get(), media.get()) << c.name;
    EXPECT_EQ(resources->AudioAnalysis, *analysed->AudioAnalysis) << c.name;
    EXPECT_EQ(resources->AudioPaths.get(),
              c.want_paths ? dynamic_cast<RetainedAudioAnalysisLocalPath*>(builder_->last_resource.get()) : nullptr)
        << c.name;
  }
}

TEST_F(AudioAnalysisStageTest, AnArtifactOfTheCurrentAnalysisOpensThroughItsFiles) {
  StartWithBuilder();
  auto analyzed = Analyze();
  ASSERT_TRUE(analyzed) << analyzed.error().message();
  const api::AudioAnalysisResult& result = *analyzed->AudioAnalysis;
  const api::AudioAnalysisRef ref{result.ID, result.Revision};
  const api::PublicResourceID waveform = result.Tracks[0].Artifacts[1].ID;

  auto opened = AudioAnalysisArtifact(*module_, ctx_, testing::kOwner, workflow_, waveform, ref);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->ContentType, "image/png");
  EXPECT_EQ(opened->Filename, waveform.str() + ".png");
  std::string bytes(256, '\0');
  auto n = opened->Body->Read(bytes);
  ASSERT_TRUE(n);
  bytes.resize(*n);
  EXPECT_EQ(bytes, "/attempts/" + result.AttemptID + "/" + waveform.str());
  EXPECT_TRUE(opened->Body->Close());

  struct Case {
    std::string name;
    PrivateValue files;  // none: as retained
    api::PublicResourceID artifact;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unknown artifact", nullptr, api::PublicResourceID("nope"),
       "release workflow open audio analysis artifact: no artifact nope"},
      {"files that cannot stream", std::make_shared<FakeRetained>(), waveform,
       "release workflow open audio analysis artifact: release workflow private resource unavailable"},
      {"not audio files", std::make_shared<PrivateRecord<std::string>>("x"), waveform,
       "release workflow private resource unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.files) {
      ASSERT_TRUE(private_->PutWithoutExpiry(testing::kOwner, workflow_, "audio-analysis:" + result.AttemptID, c.files));
    }
    auto got = AudioAnalysisArtifact(*module_, ctx_, testing::kOwner, workflow_, c.artifact, ref);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.want);
  }
}

}  // namespace audio_analysis_stage_test
}  // namespace strev::releaseworkflow
