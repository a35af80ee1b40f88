#include "metadata/metautil/release_name.h"

#include <gtest/gtest.h>

namespace strev::metautil {

void PrintTo(const ReleaseHints& h, std::ostream* os) {
  *os << "{\"" << h.Title << "\", \"" << h.Alt << "\", \"" << h.Subtitle << "\", \"" << h.Category << "\", " << h.Year
      << "}";
}

namespace release_name_test {

TEST(ParseReleaseTest, HintsFromPathsAndNames) {
  struct Case {
    std::string input;
    ReleaseHints want;
  } cases[] = {
      {"  ", {}},
      {"", {}},
      {"C:\\Downloads\\Some.Movie.2019.1080p.BluRay.x264-GRP\\", {"Some Movie", "", "", "MOVIE", 2019}},
      {"/data/Some.Movie.2019.1080p.BluRay.x264-GRP.mkv", {"Some Movie", "", "", "MOVIE", 2019}},
      {"Some.Show.S01E02.1080p.WEB.h264-GRP", {"Some Show", "", "", "TV", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRelease(c.input), c.want) << c.input;
}

TEST(ParseReleaseTokensTest, SeasonTokensThatReadAsTitleText) {
  struct Case {
    std::string name;
    int series;
  } cases[] = {
      {"Show.S01E02.1080p.WEB-GRP", 1},
      {"Show.S2019E01.1080p.WEB-GRP", 2019},
      {"Show.Season.10.1080p.WEB-GRP", 10},
      {"Show.S1.1080p.WEB-GRP", 0},
      {"Show.Season.2.1080p.WEB-GRP", 0},
      {"Show.Series.3.1080p.WEB-GRP", 0},
      {"Show.2x05.1080p.WEB-GRP", 0},
  };
  for (const auto& c : cases) {
    const releasename::Release r = ParseReleaseTokens(c.name);
    EXPECT_EQ(r.Series, c.series) << c.name;
    bool demoted = false;
    for (const auto& tag : r.Tags()) demoted = demoted || (tag.Is(releasename::TagType::Text) && tag.Was(releasename::TagType::Series));
    EXPECT_EQ(demoted, c.series == 0) << c.name;
  }
}

TEST(ReleaseCategoryTest, Words) {
  struct Case {
    std::string word, want;
  } cases[] = {
      {" tv-show ", "TV"}, {"episode", "TV"}, {"series", "TV"}, {"SeasonPack", "TV"}, {"eps", "TV"},
      {"movie", "MOVIE"},  {"music", ""},     {"", ""},         {"app", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleaseCategoryFromParser(c.word), c.want) << c.word;
}

TEST(ReduceTitleTest, DropsTrailingWords) {
  struct Case {
    std::string title;
    int n;
    std::string want;
  } cases[] = {
      {"The Movie Name mkv", 1, "The Movie"},
      {"The Movie Name", 2, "The"},
      {"Movie", 1, ""},
      {"A MKV", 1, ""},
      {"  Some   Long  Title  ", 1, "Some Long"},
      {"", 1, ""},
      {"One Two", 0, "One Two"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReduceTitle(c.title, c.n), c.want) << c.title;
}

TEST(TrimTrailingParentheticalYearTest, OnlyTheGivenYear) {
  EXPECT_EQ(TrimTrailingParentheticalYear("Title (2020) ", 2020), "Title");
  EXPECT_EQ(TrimTrailingParentheticalYear("Title (2020) ", 2019), "Title (2020)");
  EXPECT_EQ(TrimTrailingParentheticalYear("Title (2020) ", 0), "Title (2020)");
  EXPECT_EQ(TrimTrailingParentheticalYear("Title(2020)", 2020), "Title");
  EXPECT_EQ(TrimTrailingParentheticalYear("(2020)", 2020), "");
}

TEST(IMDbIDTest, Normalize) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"123", "tt0000123"}, {"tt123", "tt0000123"}, {"TT0000123", "tt0000123"}, {" tt12345678 ", "tt12345678"},
      {"tt", "tt"},         {"abc", "abc"},         {"tt0", ""},                {"-5", ""},
      {"0", ""},            {"", ""},               {"tt12a", "tt12a"},         {"+7", "tt0000007"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeIMDbID(c.text), c.want) << c.text;
}

TEST(IMDbIDTest, Numeric) {
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {
      {"tt0000123/", 123}, {"TT123", 0}, {"/42/", 42}, {"-7", -7}, {"", 0}, {"tt", 0}, {"x1", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIMDbNumeric(c.text), c.want) << c.text;
}

}  // namespace release_name_test
}  // namespace strev::metautil
