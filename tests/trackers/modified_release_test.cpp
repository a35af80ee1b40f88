#include "trackers/modified_release.h"

#include <gtest/gtest.h>

namespace modified_release_test {

using namespace strev;
using namespace strev::trackers::releasepolicy;

const std::string kDefault(kDefaultModifiedReason);

ModifiedReleaseInput input(std::vector<std::string> files, std::string group = "GRP") {
  ModifiedReleaseInput in;
  in.SourcePath = "/media/Some.Movie.2020.1080p.BluRay.x264-GRP";
  in.FileList = std::move(files);
  in.Release.Group = std::move(group);
  return in;
}

TEST(ModifiedRelease, Detection) {
  struct Case {
    std::string name;
    ModifiedReleaseInput in;
    bool modified;
    std::string reason;
  };
  auto personal = input({"Some Movie (2020) {tmdb-123}.mkv"});
  personal.PersonalRelease = true;
  auto disc = input({"BDMV/index.bdmv"});
  disc.DiscType = "BDMV";
  disc.SceneRenamed = true;
  auto scene = input({"x.mkv"});
  scene.SceneRenamed = true;
  scene.SceneRenamedReason = "  renamed from abc-grp.mkv ";
  auto sceneBlank = scene;
  sceneBlank.SceneRenamedReason = "   ";
  auto skipTokens = input({"Some Movie (2020) {tmdb-123}.mkv"}, " hidt ");
  auto skipScene = skipTokens;
  skipScene.SceneRenamed = true;
  auto keepFolder = input({"Some.Movie.2020.1080p.BluRay.x264-GRP.mkv"});
  keepFolder.SourcePath = "/media/Some Movie 2020 1080p-GRP";
  keepFolder.KeepFolder = true;
  auto sourceOnly = input({});
  sourceOnly.SourcePath = "C:\\media\\Some Movie 2020-GRP.mkv";
  auto videoOnly = input({});
  videoOnly.VideoPath = "/media/x/Some Movie 2020-GRP.MKV";
  videoOnly.SourcePath = "/media/x";

  Case cases[] = {
      {"personal release with a token", personal, false, ""},
      {"disc source even when scene-renamed", disc, false, ""},
      {"scene rename keeps its reason", scene, true, "renamed from abc-grp.mkv"},
      {"scene rename with a blank reason", sceneBlank, true, kDefault},
      {"skipped group: no token check", skipTokens, false, ""},
      {"skipped group: scene rename still counts", skipScene, true, kDefault},
      {"token in braces", input({"Some Movie (2020) {tmdb-603}.mkv"}), true, kDefault},
      {"token in any case", input({"Some Movie [IMDB-tt1].mkv"}), true, kDefault},
      {"spaced name ending in the group, extension removed", input({"Some Movie 2020 1080p-GRP.mkv"}), true, kDefault},
      {"group compared without case", input({"some movie 2020-grp.mp4"}), true, kDefault},
      {"dotted scene form", input({"Some.Movie.2020.1080p-GRP.mkv"}), false, ""},
      {"spaced name with brackets", input({"Some Movie [2020]-GRP.mkv"}), false, ""},
      {"unknown extension stays", input({"Some Movie 2020-GRP.webm"}), false, ""},
      {"blank group: no name rule", input({"Some Movie 2020-GRP.mkv"}, "  "), false, ""},
      {"blank group: tokens still count", input({"Some Movie (tvdb-1).mkv"}, ""), true, kDefault},
      {"kept folder with spaces", keepFolder, true, kDefault},
      {"source path alone, Windows separators", sourceOnly, true, kDefault},
      {"video path when no files", videoOnly, true, kDefault},
  };
  for (const auto& c : cases) {
    auto got = DetectModifiedRelease(c.in);
    EXPECT_EQ(got.Modified, c.modified) << c.name;
    EXPECT_EQ(got.Reason, c.reason) << c.name;
  }
}

TEST(ModifiedRelease, CandidateNames) {
  ModifiedReleaseInput in;
  in.SourcePath = "/media/Pack";
  in.FileList = {" /media/Pack/a.mkv ", "/media/Pack/sub\\a.MKV", ".", "/media/Pack/b.nfo", "\\", "  "};
  in.KeepFolder = true;
  EXPECT_EQ(candidateReleaseNames(in), (std::vector<std::string>{"a", "b.nfo", "Pack"}));
  EXPECT_EQ(kDefault.size(), 109u);
}

}  // namespace modified_release_test
