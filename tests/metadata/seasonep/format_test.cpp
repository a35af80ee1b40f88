#include <gtest/gtest.h>

#include "base/sentinels.h"
#include "metadata/seasonep/seasonep.h"

namespace strev::seasonep {
namespace format_test {

TEST(FormatTest, SeasonAndEpisodeLabels) {
  EXPECT_EQ(FormatSeason(5), "S05");
  EXPECT_EQ(FormatSeason(99), "S99");
  EXPECT_EQ(FormatSeason(100), "S0100");
  EXPECT_EQ(FormatSeason(2019), "S2019");
  EXPECT_EQ(FormatSeason(0), "");
  EXPECT_EQ(FormatSeason(-1), "");
  EXPECT_EQ(FormatEpisode(7), "E07");
  EXPECT_EQ(FormatEpisode(123), "E123");
  EXPECT_EQ(FormatEpisode(0), "");
}

TEST(InstructionTest, AcceptedTokens) {
  struct Case {
    bool season;
    std::string text;
    int64_t want;
  } cases[] = {
      {true, "5", 5},      {true, "S05", 5},   {true, "s05", 5},  {true, "  S05  ", 5}, {true, "S0", 0},
      {true, "0", 0},      {true, "S2019", 2019}, {true, "", 0},  {true, "   ", 0},     {false, "E07", 7},
      {false, "e7", 7},    {false, "123", 123}, {false, "", 0},
  };
  for (const auto& c : cases) {
    auto got = c.season ? ParseSeasonInstruction(c.text) : ParseEpisodeInstruction(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(InstructionTest, RefusedTokens) {
  struct Case {
    bool season;
    std::string text;
    std::string want;
  } cases[] = {
      {true, "S", R"(season instruction "S": expected a single valid token such as "5" or "S05": invalid input)"},
      {true, "S00005", R"(season instruction "S00005": expected a single valid token such as "5" or "S05": invalid input)"},
      {true, " S5a ", R"(season instruction " S5a ": expected a single valid token such as "5" or "S05": invalid input)"},
      {true, "-5", R"(season instruction "-5": expected a single valid token such as "5" or "S05": invalid input)"},
      {true, "SS5", R"(season instruction "SS5": expected a single valid token such as "5" or "S05": invalid input)"},
      {false, "0", R"(episode instruction "0": expected a single valid token such as "5" or "E05": invalid input)"},
      {false, "E00", R"(episode instruction "E00": expected a single valid token such as "5" or "E05": invalid input)"},
      {false, "E1234", R"(episode instruction "E1234": expected a single valid token such as "5" or "E05": invalid input)"},
      {false, "S05", R"(episode instruction "S05": expected a single valid token such as "5" or "E05": invalid input)"},
      {false, "E\t7x", "episode instruction \"E\\t7x\": expected a single valid token such as \"5\" or \"E05\": invalid input"},
  };
  for (const auto& c : cases) {
    auto got = c.season ? ParseSeasonInstruction(c.text) : ParseEpisodeInstruction(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.want);
    EXPECT_TRUE(got.error().Is(ErrInvalidInput));
  }
}

TEST(IsVideoFileTest, ExtensionOfTheLastElement) {
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {"Show.S01E01.MKV", true},   {"/a/b/movie.m2ts", true}, {"C:\\rips\\disc.ISO", true},
      {"episode.mpeg", true},      {"clip.3gp", true},        {"/media/show.mkv/readme", false},
      {"C:\\dir.mkv\\readme", false}, {"notes.txt", false},   {"mkv", false},
      {"archive.mkv.rar", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsVideoFile(c.path), c.want) << c.path;
}

}  // namespace format_test
}  // namespace strev::seasonep
