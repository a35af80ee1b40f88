#include <gtest/gtest.h>

#include "metadata/seasonep/seasonep.h"
#include "pathing/temp_tree.h"

namespace strev::seasonep {
namespace coverage_test {

using strev::testing::TempTree;

// Empty .mkv files named with the given episode markers in a fresh pack directory.
std::vector<std::string> MakeVideos(const TempTree& tree, std::string_view dir, std::vector<std::string> markers) {
  std::vector<std::string> files;
  for (const auto& marker : markers) files.push_back(tree.WriteFile(std::string(dir) + "/Show.Name." + marker + ".1080p.mkv"));
  return files;
}

std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t n = from; n <= to; ++n) out.push_back(n);
  return out;
}

TEST(CoverageTest, SourceNameAlone) {
  struct Case {
    std::string name;
    int64_t season;
    bool known;
    std::string part;
    std::vector<int64_t> episodes;
    std::string status;
    bool complete_season = false;
  } cases[] = {
      {"Show.S02.1080p", 1, true, "", {}, "contradictory"},
      {"Show.S01.Part.2.1080p", 1, true, "Part.2", {}, "unavailable"},
      {"Show.S01.Part.1.Pt.2.1080p", 1, true, "Part.2", {}, "contradictory"},
      {"Show_S01_Part_3", 1, true, "Part.3", {}, "unavailable"},
      {"Show.S01E01-E03.1080p", 1, true, "E01-E03", {1, 2, 3}, "complete"},
      {"Show.S01E01E03.1080p", 1, true, "E01+E03", {1, 3}, "complete"},
      {"Show.S01E01E02.1080p", 1, true, "E01-E02", {1, 2}, "complete"},
      {"Show.S01E03-E01.1080p", 1, true, "", {3}, "contradictory"},
      {"Show.S01E01.and.S01E02.1080p", 1, true, "", {1, 2}, "contradictory"},
      {"Show.S01E01.E02.1080p", 1, true, "E01-E02", {1, 2}, "complete"},
      {"Show.S01E01.S02E02.1080p", 1, true, "", {1}, "contradictory"},
      {"Show.S01E05-2020-01-02.720p", 1, true, "", {5}, "complete"},
      {"Show.S01.COMPLETE.1080p", 1, true, "", {}, "unavailable", true},
      {"Show.COMPLETE.S02.1080p", 1, true, "", {}, "contradictory", true},
      {"Show.S01.COMPLETE.Part.2", 1, true, "Part.2", {}, "contradictory", true},
      {"Show.Name.1080p", 1, true, "", {}, "unavailable"},
      {"Show.S01E00.1080p", 1, true, "", {}, "contradictory"},
  };
  for (const auto& c : cases) {
    const api::EpisodeCoverage got = Coverage(c.season, c.known, "/src/" + c.name, {}, "complete");
    EXPECT_EQ(got.Part, c.part) << c.name;
    EXPECT_EQ(got.Episodes, c.episodes) << c.name;
    EXPECT_EQ(got.Status.str(), c.status) << c.name;
    EXPECT_EQ(got.CompleteSeason, c.complete_season) << c.name;
  }
}

TEST(CoverageTest, DetectedSeasonBecomesEffectiveWhenNoneIsKnown) {
  api::EpisodeCoverage got = Coverage(0, false, "/src/Show.S02E01-E02.1080p", {}, "complete");
  EXPECT_FALSE(got.SeasonKnown);
  EXPECT_EQ(got.Episodes, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(got.Status.str(), "complete");

  got = Coverage(2, false, "/src/Show.S02E01-E02.1080p", {}, "complete");
  EXPECT_TRUE(got.SeasonKnown);
}

TEST(CoverageTest, SeasonPackOfEmptyVideos) {
  TempTree tree;
  std::vector<std::string> markers;
  for (int n = 1; n <= 10; ++n) markers.push_back(fmt::format("S01E{:02d}", n));
  std::vector<std::string> files = MakeVideos(tree, "Show.Name.S01.1080p", markers);
  files.push_back(tree.WriteFile("Show.Name.S01.1080p/Show.Name.S01.nfo"));
  const std::string source = tree.Path("Show.Name.S01.1080p");

  api::EpisodeCoverage got = Coverage(1, true, source, files, "complete");
  EXPECT_EQ(got.Episodes, Range(1, 10));
  EXPECT_EQ(got.Status.str(), "complete");
  EXPECT_TRUE(got.SeasonKnown);
  EXPECT_EQ(got.Part, "");

  got = Coverage(1, true, source, files, "partial");
  EXPECT_EQ(got.Episodes, Range(1, 10));
  EXPECT_EQ(got.Status.str(), "partial");

  // A file of another season.
  files.push_back(tree.WriteFile("Show.Name.S01.1080p/Show.Name.S02E01.1080p.mkv"));
  EXPECT_EQ(Coverage(1, true, source, files, "complete").Status.str(), "contradictory");
}

TEST(CoverageTest, FilesMustStayWithinTheNamedRange) {
  TempTree tree;
  const std::string source = tree.Path("Show.Name.S01E01-E03.1080p");
  api::EpisodeCoverage got =
      Coverage(1, true, source, MakeVideos(tree, "Show.Name.S01E01-E03.1080p", {"S01E01", "S01E02", "S01E03"}),
               "complete");
  EXPECT_EQ(got.Status.str(), "complete");
  EXPECT_EQ(got.Part, "E01-E03");

  got = Coverage(1, true, source,
                 MakeVideos(tree, "Show.Name.S01E01-E03.1080p", {"S01E01", "S01E02", "S01E04"}), "complete");
  EXPECT_EQ(got.Status.str(), "contradictory");

  // Fewer files than the name promises: complete only when the inventory is not.
  TempTree other;
  const std::string pack = other.Path("Show.Name.S01E01-E03.1080p");
  got = Coverage(1, true, pack, MakeVideos(other, "Show.Name.S01E01-E03.1080p", {"S01E01", "S01E02"}), "complete");
  EXPECT_EQ(got.Status.str(), "contradictory");
  got = Coverage(1, true, pack, MakeVideos(other, "Show.Name.S01E01-E03.1080p", {"S01E01", "S01E02"}), "partial");
  EXPECT_EQ(got.Status.str(), "partial");
  EXPECT_EQ(got.Episodes, (std::vector<int64_t>{1, 2}));
}

TEST(CoverageTest, VideosWithoutMarkersGiveNothing) {
  TempTree tree;
  const std::vector<std::string> files = {tree.WriteFile("Film/Film.2019.mkv")};
  const api::EpisodeCoverage got = Coverage(0, false, tree.Path("Film"), files, "complete");
  EXPECT_TRUE(got.Episodes.empty());
  EXPECT_EQ(got.Status.str(), "unavailable");
}

}  // namespace coverage_test
}  // namespace strev::seasonep
