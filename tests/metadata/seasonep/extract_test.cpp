#include <gtest/gtest.h>

#include "api/naming_rules.h"
#include "metadata/seasonep/seasonep.h"
#include "pathing/temp_tree.h"

namespace strev::seasonep {

void PrintTo(const ExtractResult& r, std::ostream* os) {
  *os << "{Season " << r.Season << (r.SeasonFound ? " found" : "") << ", Episode " << r.Episode
      << (r.MultipleEpisodes ? ", multiple" : "") << (r.TVPack ? ", pack" : "") << ", date \"" << r.DailyDate
      << "\", absolute " << r.AnimeAbsolute << ", episodes [";
  for (int64_t e : r.Episodes) *os << " " << e;
  *os << " ]}";
}

namespace extract_test {

using strev::testing::TempTree;

// The members of a preparation state that extraction reads, with the parsed release of the
// fact contracts.
struct State {
  std::string DiscType;
  std::string VideoPath;
  std::vector<std::string> FileList;
  api::ReleaseInfo Release;
};

TEST(ExtractTest, NamesAlone) {
  struct Case {
    std::string name;
    ExtractResult want;
  } cases[] = {
      {"Show.S01E02E03.1080p.WEB.mkv", {1, true, 2, true, false, "", 0, {2, 3}}},
      {"Show.S01E02.1080p.WEB.mkv", {1, true, 2, false, false, "", 0, {}}},
      {"Show.s2019e101.mkv", {2019, true, 101, false, false, "", 0, {}}},
      {"Show.S00E05.mkv", {0, true, 5, false, false, "", 0, {}}},
      {"Show Season 02", {2, true, 0, false, true, "", 0, {}}},
      {"Show.S03.1080p", {3, true, 0, false, true, "", 0, {}}},
      {"Show Season 02 E05", {2, true, 5, false, false, "", 0, {}}},
      {"Show.2021.02.30.720p.mkv", {0, false, 0, false, false, "", 0, {}}},
      {"Show.2020.02.29.720p.mkv", {0, false, 0, false, false, "2020-02-29", 0, {}}},
      {"Show.1900.02.29.mkv", {0, false, 0, false, false, "", 0, {}}},
      {"Title - 1071 (1080p).mkv", {0, false, 1071, false, false, "", 1071, {}}},
      {"Title Episode 480 (BD).mkv", {0, false, 0, false, false, "", 0, {}}},
      {"Title Episode 42 (BD).mkv", {0, false, 42, false, false, "", 42, {}}},
      {"[Group] Title - 12 [1080p].mkv", {0, false, 12, false, false, "", 12, {}}},
      {"[Group] Title - 360 [1080p].mkv", {0, false, 0, false, false, "", 0, {}}},
      // The marker reads its episodes one by one; a range is not filled in.
      {"Show.S01E01-E03.mkv", {1, true, 1, true, false, "", 0, {1, 3}}},
      {"Show.E05-2020-01-02.mkv", {0, false, 0, false, false, "2020-01-02", 0, {}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Extract(c.name, State{}), c.want) << c.name;
}

TEST(ExtractTest, SpecialSeasonZeroEpisodeIsNotFilledIn) {
  State state;
  state.Release.Season = 4;
  state.Release.Episode = 9;
  const ExtractResult r = Extract("Show S00E00 - 12 (1080p).mkv", state);
  EXPECT_EQ(r.Season, 0);
  EXPECT_TRUE(r.SeasonFound);
  EXPECT_EQ(r.Episode, 0);
  EXPECT_EQ(r.AnimeAbsolute, 12);
}

TEST(ExtractTest, ParsedReleaseFillsWhatNamesLeaveOpen) {
  State state;
  state.Release.Season = 3;
  state.Release.Episode = 4;
  const ExtractResult r = Extract("Some.Programme.Name.1080p", state);
  EXPECT_EQ(r.Season, 3);
  EXPECT_FALSE(r.SeasonFound);
  EXPECT_EQ(r.Episode, 4);
}

TEST(ExtractTest, VideoPathIsTheSecondCandidate) {
  State state;
  state.VideoPath = "/media/Show Pack/Show.S03E04.720p.mkv";
  const ExtractResult r = Extract("/media/Show Pack", state);
  EXPECT_EQ(r.Season, 3);
  EXPECT_EQ(r.Episode, 4);
  EXPECT_FALSE(r.TVPack);
}

TEST(ExtractTest, FileListOfTwoVideosIsAPackWithoutDiscType) {
  State state;
  state.FileList = {"/src/Show.S01/Show.S01E01.mkv", "/src/Show.S01/Show.S01E02.mkv"};
  ExtractResult r = Extract("/src/Show.S01E01", state);
  // The source name carries a single explicit episode token: not a pack.
  EXPECT_FALSE(r.TVPack);
  EXPECT_TRUE(r.MultipleEpisodes);

  r = Extract("/src/Show.Complete", state);
  EXPECT_TRUE(r.TVPack);
  EXPECT_EQ(r.Episode, 0);
  EXPECT_TRUE(r.MultipleEpisodes);

  state.DiscType = "BDMV";
  r = Extract("/src/Show.Complete", state);
  EXPECT_FALSE(r.TVPack);
}

TEST(ExtractTest, SameEpisodeInTheFilesIsNotSeveral) {
  State state;
  state.FileList = {"C:\\src\\Show.S01E02.mkv", "C:\\src\\Show.S01E02.nfo"};
  const ExtractResult r = Extract("Show.S01E02", state);
  EXPECT_FALSE(r.MultipleEpisodes);
}

TEST(ExtractTest, DirectoryOfEmptyVideoFiles) {
  TempTree tree;
  const std::string pack = tree.MakeDir("Show.Name.1080p");
  tree.WriteFile("Show.Name.1080p/Show.Name.S02E01.mkv");
  tree.WriteFile("Show.Name.1080p/Show.Name.S02E02.mkv");
  tree.WriteFile("Show.Name.1080p/Show.Name.nfo");
  tree.MakeDir("Show.Name.1080p/Extras.mkv");

  ExtractResult r = Extract(pack, State{});
  EXPECT_TRUE(r.TVPack);
  EXPECT_EQ(r.Episode, 0);

  State disc;
  disc.DiscType = "DVD";
  EXPECT_FALSE(Extract(pack, disc).TVPack);

  // One video beside a directory named like a video is no pack.
  const std::string single = tree.MakeDir("Film.2019");
  tree.WriteFile("Film.2019/Film.2019.mkv");
  tree.MakeDir("Film.2019/Featurettes.mkv");
  EXPECT_FALSE(Extract(single, State{}).TVPack);
}

TEST(ExtractTest, DifferentEpisodeMarkersInTheFileList) {
  TempTree tree;
  State state;
  state.FileList = {tree.WriteFile("pack/Show.E01.mkv"), tree.WriteFile("pack/Show.E02.mkv")};
  EXPECT_TRUE(Extract(tree.Path("pack"), state).MultipleEpisodes);
  state.FileList = {tree.Path("pack/Show.E01.mkv")};
  EXPECT_FALSE(Extract(tree.Path("pack"), state).MultipleEpisodes);
}

}  // namespace extract_test
}  // namespace strev::seasonep
