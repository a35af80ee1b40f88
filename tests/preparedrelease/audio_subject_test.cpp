// The audio-analysis subject and its selection rules.
#include <gtest/gtest.h>

#include "api/audio_analysis.h"
#include "pathing/temp_tree.h"
#include "preparedrelease/reuse.h"
#include "run_fixture.h"

namespace audio_subject_test {

using namespace strev;
using namespace strev::preparedrelease;

api::MediaTrackFacts Track(std::string id, std::string resource = "media_a", std::string manifest = "m1") {
  api::MediaTrackFacts t;
  t.ID = std::move(id);
  t.Kind = api::MediaTrackKindAudio;
  t.ResourceID = std::move(resource);
  t.ManifestFingerprint = std::move(manifest);
  return t;
}

TEST(AudioSelectionTest, Rules) {
  const std::vector<api::MediaTrackFacts> tracks = {Track("a1"), Track("a2"), Track("a3")};
  struct Case {
    const char* name;
    api::AudioAnalysisSelectionMode mode;
    std::vector<std::string> ids;
    std::string primary;
    std::string want;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"all in order", api::AudioAnalysisSelectionAll, {"a1", "a2", "a3"}, "", ""},
      {"all with a subset", api::AudioAnalysisSelectionAll, {"a1", "a3"}, "", "all audio tracks must be selected"},
      {"unknown", api::AudioAnalysisSelectionSelected, {"a9"}, "", "audio analysis selection contains an unknown track"},
      {"reverse order", api::AudioAnalysisSelectionSelected, {"a3", "a1"}, "",
       "audio analysis tracks must use prepared source order"},
      {"selected subset", api::AudioAnalysisSelectionSelected, {"a2"}, "", ""},
      {"primary", api::AudioAnalysisSelectionPrimary, {"a2"}, "a2", ""},
      {"primary unknown", api::AudioAnalysisSelectionPrimary, {"a2"}, " ", "primary audio track is ambiguous"},
      {"primary other", api::AudioAnalysisSelectionPrimary, {"a1"}, "a2", "primary audio track is ambiguous"},
  };
  for (const auto& c : cases) {
    api::AudioAnalysisInstructions in;
    in.Selection = c.mode;
    in.TrackIDs = c.ids;
    auto got = validateAudioAnalysisSelection(tracks, c.primary, in);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
    }
  }
}

class AudioSubjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = tree_.MakeDir("Film");
    video_ = tree_.WriteFile("Film/film.mkv", "video");
    repo_ = db::OpenContext(Context::Background(), tree_.Path("db.sqlite")).value();
    ASSERT_TRUE(repo_->MigrateContext(Context::Background()));
  }
  // Prepares the source with these media facts; a fresh source path per call keeps the
  // generations apart.
  std::unique_ptr<strev::preparedrelease::testing::RunModule> Prepared(std::function<void(preparationstate::State&)> shape) {
    auto run = std::make_unique<strev::preparedrelease::testing::RunModule>(*repo_);
    run->pipeline->shape = std::move(shape);
    api::PrepareInput input;
    input.SourcePath = source_;
    input.Force = true;
    auto got = run->module->Prepare(Context::Background(), input);
    EXPECT_TRUE(got) << got.error().message();
    generation_ = got ? got->Release.Generation : 0;
    return run;
  }
  Result<api::AudioAnalysisSubject> Resolve(strev::preparedrelease::testing::RunModule& run, std::vector<std::string> ids,
                                            api::AudioAnalysisSelectionMode mode = api::AudioAnalysisSelectionSelected) {
    api::AudioAnalysisInstructions in;
    in.Release = api::ReleaseRef{source_, generation_};
    in.ResourceID = "media_a";
    in.Selection = mode;
    in.TrackIDs = std::move(ids);
    in.Variants = {api::AudioAnalysisVariantStats};
    return run.module->ResolveAudioAnalysisSubject(Context::Background(), in);
  }
  static std::string Code(const Result<api::AudioAnalysisSubject>& got) {
    if (got) return "ok";
    const auto* audio = got.error().As<api::AudioAnalysisError>();
    return audio ? audio->Failure().Code.str() : "other: " + got.error().message();
  }

  strev::testing::TempTree tree_;
  std::string source_;
  std::string video_;
  std::unique_ptr<db::SQLiteRepository> repo_;
  api::PreparedGeneration generation_ = 0;
};

TEST_F(AudioSubjectTest, ListsEveryTrackOfTheResourceAndRefusesWhatCannotBeAnalysed) {
  auto run = Prepared([](preparationstate::State& s) {
    s.TrackCoverageComplete = true;
    s.MediaTracks = {Track("a1"), Track("a2"), Track("x", "media_b")};
    s.PrimaryAudioTrackID = "a1";
  });
  auto got = Resolve(*run, {"a2"});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->Tracks.size(), 2u) << "every audio track of the resource, not only the selected one";
  EXPECT_EQ(got->PrimaryTrackID, "a1");
  EXPECT_EQ(got->ManifestFingerprint, "m1");
  EXPECT_EQ(got->VideoPath, video_);
  EXPECT_EQ(Code(Resolve(*run, {"a1"}, api::AudioAnalysisSelectionAll)), "invalid_selection");

  struct Case {
    const char* name;
    std::function<void(preparationstate::State&)> shape;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"incomplete coverage",
       [](preparationstate::State& s) {
         s.TrackCoverageComplete = false;
         s.MediaTracks = {Track("a1")};
       },
       "ambiguous_binding"},
      {"two manifests",
       [](preparationstate::State& s) {
         s.TrackCoverageComplete = true;
         s.MediaTracks = {Track("a1"), Track("a2", "media_a", "m2")};
       },
       "stale_source"},
      {"no audio of the resource",
       [](preparationstate::State& s) {
         s.TrackCoverageComplete = true;
         s.MediaTracks = {Track("x", "media_b")};
       },
       "no_audio"},
      {"no media path",
       [](preparationstate::State& s) {
         s.TrackCoverageComplete = true;
         s.MediaTracks = {Track("a1")};
         s.VideoPath = " ";
       },
       "unsupported_source"},
  };
  for (const auto& c : cases) {
    auto refused = Prepared(c.shape);
    EXPECT_EQ(Code(Resolve(*refused, {"a1"})), c.code) << c.name;
  }
  // A generation this process did not publish is a stale source.
  generation_ = 99;
  EXPECT_EQ(Code(Resolve(*run, {"a1"})), "stale_source");
}

}  // namespace audio_subject_test
