#include "validate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace strev::cli {
namespace validate_test {

// The option checks in the order the run applies them; each row is refused by its own rule
// (the error text names the rule), or passes when `error` is empty.
TEST(NormalizeCLIOptionsTest, RulesInOrder) {
  const std::string hash(40, 'a');
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--ui="}, ""},
      {{"--ui", "TUI"}, "--ui must be auto, plain or tui"},
      {{"--infohash", "xyz"}, "invalid infohash \"xyz\""},
      {{"--infohash", hash}, ""},
      {{"--imghost", "nope"}, "invalid imghost \"nope\""},
      {{"--disctype", "DVD5"}, "invalid disctype \"DVD5\""},
      {{"--mps", "3"}, "invalid max-piece-size 3"},
      {{"--max-piece-size", "64"}, ""},
      {{"--nohash=false", "--rehash"}, "nohash and rehash cannot be used together"},
      {{"--mf", "10,0"}, "invalid manual_frames \"10,0\""},
      {{"--comparison", " "}, "invalid comparison \" \""},
      {{"--comparison_index", "0"}, "invalid comparison_index 0"},
      {{"--hdr-pictures"}, "--hdr-pictures requires --hdr-analysis or --hdr-analysis-only"},
      {{"--audio-tracks", "all"}, "--audio-tracks and --audio-images require --audio-analysis or --audio-analysis-only"},
      {{"--audio-images", "waveform", "--audio-analysis"}, ""},
      {{"--audio-analysis", "--audio-tracks", "0"},
       "audio-tracks must be primary, all, or comma-separated one-based ordinals"},
      {{"--audio-analysis-only", "--audio-images", "none"}, "audio-images must be both, waveform, or spectrogram"},
      {{"--audio-output", "out"}, "--audio-output requires --audio-analysis-only"},
      {{"--log-level", "loud"}, "strev: logging: unknown level \"loud\""},
      {{"--cll", "loud"}, "strev: logging: unknown level \"loud\""},
      {{"--su", "  "}, "site-upload requires a tracker"},
      {{"--lq", "-1"}, "limit-queue must be >= 0"},
      {{"--lq", "0"}, ""},
      {{"--queue", " "}, "--queue requires a non-empty queue name"},
      {{"--retry-queue"}, "--refresh-queue and --retry-queue require --queue"},
      {{"--queue", "q", "--cleanup"},
       "saved queues cannot be combined with --cleanup or --delete-tmp; manage stored releases separately"},
      {{"--queue", "q", "--dtmp"},
       "saved queues cannot be combined with --cleanup or --delete-tmp; manage stored releases separately"},
      {{"--export-config-plaintext"}, "--export-config-plaintext requires --export-config"},
      {{"--export-config=", "--export-config-plaintext"},
       "--export-config must have a non-empty value when --export-config-plaintext is used"},
      {{"--btn", "https://broadcasthe.net/torrents.php"},
       "invalid btn tracker id \"https://broadcasthe.net/torrents.php\""},
      {{"--tvdb", "-3"}, "invalid tvdb id \"-3\""},
      {{"--imdb", "tt-1"}, "invalid imdb id \"tt-1\""},
      {{"--tracker-input", "aither"}, "invalid tracker-input \"aither\""},
      {{"--track-audio-origin", "a1=dub"}, "track-audio-origin requires track-id=original|dubbed|unresolved: \"a1=dub\""},
      {{"--track-languages", "a2"}, "invalid track-languages \"a2\""},
      {{"--track-languages", "a2=eng"}, ""},
      {{"--release-features", "nonsense"}, "invalid input correction: "},
      {{"--presentation", "IMAX", "--release-features", "remaster"}, ""},
      {{"--presentation=", "--release-features="}, ""},
      {{"--presentation", "Widescreen"}, "invalid input correction: "},
      {{"--reset-input", "identity.tmdb", "--confirm-input", "identity.tmdb"},
       "duplicate input correction target identity.tmdb"},
      {{"--tracker-input", "AITHER:anon=yes", "--tmdb", "603"},
       "tracker-input cannot be combined with release corrections"},
      {{"--tracker-input", "AITHER:anon=yes", "--trackers", "aither"}, ""},
  };
  for (const auto& c : cases) {
    auto got = parseCLIOptions(c.args);
    const std::string label = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    if (c.error.empty()) {
      EXPECT_TRUE(got) << label << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << label;
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << label << ": " << got.error().message();
  }
}

TEST(NormalizeCLIOptionsTest, CanonicalValuesAndGivenNames) {
  auto got = parseCLIOptions({"--uac", "--log-level", "WARNING", "--su", " blu ", "--queue", " q ", "--disctype",
                              "bd25", "--imghost", " ImgBox ", "movie.mkv"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->options.Unattended);
  EXPECT_TRUE(got->given.contains("unattended"));
  EXPECT_TRUE(got->given.contains("unattended_confirm"));
  EXPECT_EQ(got->options.LogLevel, "warn");
  EXPECT_EQ(got->options.SiteUpload, "BLU");
  EXPECT_EQ(got->options.QueueName, "q");
  EXPECT_EQ(got->options.DiscType, "BD25");
  EXPECT_EQ(got->options.ImageHost, "imgbox");
  EXPECT_EQ(got->inputPaths, std::vector<std::string>{"movie.mkv"});

  auto empty = parseCLIOptions({"--log-level="});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->options.LogLevel, "info");
}

TEST(NormalizeCLIOptionsTest, EarlierChangesStayOnFailure) {
  cliOptions o;
  o.QueueName = " q ";
  o.SiteUpload = " blu ";
  o.Cleanup = true;
  givenFlags given = {"queue", "site-upload", "cleanup"};
  auto got = normalizeCLIOptions(o, given);
  ASSERT_FALSE(got);
  EXPECT_EQ(o.QueueName, "q");
  EXPECT_EQ(o.SiteUpload, "BLU");
}

TEST(ParseCLIOptionsTest, RepeatedSingleValuedCorrections) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--tmdb", "1", "--tmdb", "2"}, "duplicate input correction flag --tmdb"},
      {{"--c", "TV", "--category=MOVIE"}, "duplicate input correction flag --category"},
      {{"-no-year", "--no-year=false"}, "duplicate input correction flag --no-year"},
      {{"--reset-input", "identity.tmdb", "--reset-input", "identity.imdb"}, ""},
      {{"--trackers", "a", "--trackers", "b"}, ""},
  };
  for (const auto& c : cases) {
    auto got = parseCLIOptions(c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.args.front() << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << c.args.front();
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(MergeCLIInputEditArgsTest, EditReplacesWhatItGives) {
  struct Case {
    std::vector<std::string> base, edit, want;
  } cases[] = {
      {{"--tmdb", "603", "--screens", "4", "movie.mkv"},
       {"--tmdb", "604"},
       {"--screens", "4", "--tmdb", "604", "--", "movie.mkv"}},
      {{"--tmdb=603", "movie.mkv"},
       {"--reset-input", "identity.tmdb"},
       {"--reset-input", "identity.tmdb", "--", "movie.mkv"}},
      {{"--reset-input", "release_name.category", "--s=2", "a.mkv"},
       {"--category", "TV"},
       {"--s=2", "--category", "TV", "--", "a.mkv"}},
      {{"--c", "MOVIE", "--ua", "a.mkv", "b.mkv"},
       {"--category=TV"},
       {"--ua", "--category=TV", "--", "a.mkv", "b.mkv"}},
  };
  for (const auto& c : cases) {
    auto got = mergeCLIInputEditArgs(c.base, c.edit);
    ASSERT_TRUE(got) << c.edit.front() << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.edit.front();
  }
  auto bad = mergeCLIInputEditArgs({"a.mkv"}, {"--tmdb", "tv/"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid tmdb id \"tv/\"");
}

}  // namespace validate_test
}  // namespace strev::cli
