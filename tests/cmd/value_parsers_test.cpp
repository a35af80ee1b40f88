#include "value_parsers.h"

#include "flag_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace strev::cli {
namespace value_parsers_test {

std::string WorkingDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

TEST(ParseTMDBIDTest, AcceptedForms) {
  struct Case {
    std::string input;
    int64_t id;
    std::string category;
  } cases[] = {
      {" 603 ", 603, ""},
      {"", 0, ""},
      {"  ", 0, ""},
      {"0", 0, ""},
      {"+7", 7, ""},
      {"TV/1399", 1399, "TV"},
      {"movie/603", 603, "MOVIE"},
      {"https://www.themoviedb.org/tv/1399/", 1399, "TV"},
      {"HTTPS://www.themoviedb.org/Movie/603", 603, "MOVIE"},
      {"https://www.themoviedb.org/collection/10", 10, ""},
  };
  for (const auto& c : cases) {
    auto got = parseTMDBID(c.input);
    ASSERT_TRUE(got) << c.input << ": " << got.error().message();
    EXPECT_EQ(*got, (TMDBReference{c.id, c.category})) << c.input;
  }
}

TEST(ParseTMDBIDTest, RefusalsQuoteTheValueAsTyped) {
  for (std::string input : {"movie/0", "tv/", "-5", "abc", " tt12 ", "https://www.themoviedb.org/movie/603-some-title",
                            "https://www.themoviedb.org/", "https://host/tv/%zz", "99999999999999999999"}) {
    auto got = parseTMDBID(input);
    ASSERT_FALSE(got) << input;
    EXPECT_EQ(got.error().message(), "invalid tmdb id \"" + input + "\"");
  }
}

// Negative IMDb numbers are refused like every other provider id: a minus sign must not slip
// through as a "no id" value.
TEST(ParseIMDbIDTest, Vectors) {
  struct Case {
    std::string input;
    bool ok;
    int64_t want;
  } cases[] = {
      {"tt0042", true, 42}, {"TT42", true, 42},   {"tt0", true, 0},   {" 1234567 ", true, 1234567},
      {"+5", true, 5},      {"tt", false, 0},     {"", false, 0},     {"tt-42", false, 0},
      {"-1", false, 0},     {"tt4x2", false, 0},  {"tt 42", false, 0},
  };
  for (const auto& c : cases) {
    auto got = parseIMDbID(c.input);
    if (!c.ok) {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error().message(), "invalid imdb id \"" + c.input + "\"");
      continue;
    }
    ASSERT_TRUE(got) << c.input << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

TEST(ParseInfoHashTest, FortyHexDigitsLowerCased) {
  const std::string upper(40, 'A');
  auto got = parseInfoHash(" " + upper + " ");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::string(40, 'a'));
  for (std::string bad : {std::string(39, 'a'), std::string(41, 'a'), std::string(39, 'a') + "g"}) {
    auto refused = parseInfoHash(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "invalid infohash \"" + bad + "\"");
  }
}

TEST(ParseImageHostTest, UploadHostsNoTrackerOwns) {
  auto got = parseImageHost(" ImgBox ");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "imgbox");
  for (std::string bad : {"nope", "", "imgbox.com"}) {
    auto refused = parseImageHost(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "invalid imghost \"" + bad + "\"");
  }
}

TEST(ParseManualFramesTest, Vectors) {
  auto got = parseManualFrames(" 10, 20,,30,10 ");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<int64_t>{10, 20, 30, 10}));
  for (std::string bad : {"10,0", ", ,", "", "1,x", "-3"}) {
    auto refused = parseManualFrames(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "invalid manual_frames \"" + bad + "\"");
  }
}

TEST(ParseComparisonPathsTest, AbsoluteAgainstTheWorkingDirectory) {
  const std::string cwd = WorkingDir();
  auto got = parseComparisonPaths("a.mkv, ,sub/../b.mkv,/abs//c.mkv");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{cwd + "/a.mkv", cwd + "/b.mkv", "/abs/c.mkv"}));
  auto refused = parseComparisonPaths(" ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid comparison \" \"");
}

TEST(NumberValidatorsTest, ComparisonIndexAndPieceSize) {
  EXPECT_TRUE(validateComparisonIndex(1));
  ASSERT_FALSE(validateComparisonIndex(0));
  EXPECT_EQ(validateComparisonIndex(-2).error().message(), "invalid comparison_index -2");
  for (int64_t ok : {1, 2, 4, 8, 16, 32, 64, 128}) EXPECT_TRUE(validateMaxPieceSize(ok)) << ok;
  for (int64_t bad : {0, 3, 256, -64}) {
    auto refused = validateMaxPieceSize(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "invalid max-piece-size " + std::to_string(bad));
  }
}

TEST(ParseTIKDiscTypeTest, Vectors) {
  struct Case {
    std::string input, want;
  } cases[] = {{"bd25", "BD25"}, {" pal dvd9 ", "PAL DVD9"}, {"3d", "3D"}, {"Custom", "CUSTOM"}};
  for (const auto& c : cases) {
    auto got = parseTIKDiscType(c.input);
    ASSERT_TRUE(got) << c.input;
    EXPECT_EQ(*got, c.want);
  }
  for (std::string bad : {"DVD5", "PAL  DVD9", ""}) {
    auto refused = parseTIKDiscType(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "invalid disctype \"" + bad + "\"");
  }
}

TEST(ParseCLIAudioTest, TrackSelectionAndVariants) {
  struct Case {
    std::string input;
    CLIAudioTrackSelection want;
  } cases[] = {
      {"Primary", {"primary", {}}},
      {" ALL ", {"all", {}}},
      {"2,1,2", {"selected", {2, 1}}},
      {" 3 , 1 ", {"selected", {3, 1}}},
  };
  for (const auto& c : cases) {
    auto got = parseCLIAudioTrackSelection(c.input);
    ASSERT_TRUE(got) << c.input;
    EXPECT_EQ(*got, c.want) << c.input;
  }
  for (std::string bad : {"0", "1,,2", "", "first", "1,"}) {
    auto refused = parseCLIAudioTrackSelection(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(),
              "audio-tracks must be primary, all, or comma-separated one-based ordinals");
  }

  auto both = parseCLIAudioVariants("BOTH");
  ASSERT_TRUE(both);
  EXPECT_EQ(*both, (std::vector{api::AudioAnalysisVariantWaveform, api::AudioAnalysisVariantSpectrogram}));
  auto one = parseCLIAudioVariants(" spectrogram ");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector{api::AudioAnalysisVariantSpectrogram}));
  for (std::string bad : {"", "stats"}) {
    auto refused = parseCLIAudioVariants(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "audio-images must be both, waveform, or spectrogram");
  }
}

TEST(ParseTrackerIDOverrideTest, IdsAndPageAddresses) {
  struct Case {
    std::string tracker, input, want;
  } cases[] = {
      {"ptp", "https://passthepopcorn.me/torrents.php?id=9&torrentid=123", "123"},
      {"hdb", "https://hdbits.org/details.php?id=77&hit=1", "77"},
      {"BTN", "https://broadcasthe.net/torrents.php?id=%2055", "55"},
      {"bhd", "https://beyond-hd.me/torrents/some.name.456", "456"},
      {"bhd", "https://beyond-hd.me/torrents/789", "789"},
      {"bhd", "https://beyond-hd.me/download/some.name.", "some.name."},
      {"bhd", "https://beyond-hd.me/details/some.name.456", "some.name.456"},
      {"blu", "https://blutopia.cc/torrents/321/", "321"},
      {"blu", " AbC ", "AbC"},
      {"aither", "HTTPS://aither.cc/torrents/12?x=1", "12"},
  };
  for (const auto& c : cases) {
    auto got = parseTrackerIDOverride(c.tracker, c.input);
    ASSERT_TRUE(got) << c.tracker << " " << c.input << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.tracker << " " << c.input;
  }
  struct Bad {
    std::string tracker, input;
  } refusals[] = {
      {"btn", "https://broadcasthe.net/torrents.php?torrentid=5"},
      {"ptp", "https://passthepopcorn.me/torrents.php?id=5"},
      {"hdb", "https://hdbits.org/details.php?id=%20"},
      {"blu", "https://blutopia.cc/"},
      {"blu", "   "},
      {"blu", "https://bad host/torrents/1"},
  };
  for (const auto& b : refusals) {
    auto got = parseTrackerIDOverride(b.tracker, b.input);
    ASSERT_FALSE(got) << b.tracker << " " << b.input;
    EXPECT_EQ(got.error().message(), "invalid " + b.tracker + " tracker id \"" + b.input + "\"");
  }
}

TEST(PathLastSegmentTest, Vectors) {
  struct Case {
    std::string input, want;
  } cases[] = {{" /a/b/ ", "b"}, {"///", ""}, {"", ""}, {"one", "one"}, {"/a/ b ", "b"}};
  for (const auto& c : cases) EXPECT_EQ(pathLastSegment(c.input), c.want) << c.input;
}

// Provider ids and integer options share the base-prefixed integer syntax.
TEST(ParseIntValueTest, BasesSignsAndSeparators) {
  struct Case {
    std::string input;
    int64_t want;
  } cases[] = {
      {"0x10", 16},   {"0X1f", 31},   {"010", 8},        {"0o17", 15},  {"0b101", 5},
      {"-0x10", -16}, {"+42", 42},    {"1_000", 1000},   {"0x_1F", 31}, {"0", 0},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto got = parseIntValue(c.input);
    ASSERT_TRUE(got) << c.input << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.input;
  }
  for (std::string bad : {"", "-", "abc", "08", "0x", "1__0", "_1", "1_", "0b2", "9223372036854775808", " 1"}) {
    EXPECT_FALSE(parseIntValue(bad)) << bad;
  }
}

}  // namespace value_parsers_test
}  // namespace strev::cli
