// Track statistics written into Matroska streams: durations, counts, bit rates, text frame
// rates, constant-bit-rate sizes and delays.
#include <gtest/gtest.h>

#include <cmath>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/value_formatters.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_stats_test {

using namespace testing;

Stream MakeStream(std::string kind, uint64_t track, std::initializer_list<std::pair<const char*, const char*>> values) {
  Stream s;
  s.Kind = std::move(kind);
  ReplaceCanonicalSeedFill(&s, "ID", std::to_string(track), "ID", std::to_string(track));
  for (const auto& [k, v] : values) ReplaceCanonicalSeedFill(&s, k, v, "", "");
  return s;
}

MatroskaTrackStats Timed(int64_t minNs, int64_t maxNs, int64_t blocks, int64_t bytes = 0) {
  MatroskaTrackStats st;
  st.minTimeNs = minNs;
  st.maxTimeNs = maxNs;
  st.hasTime = true;
  st.blockCount = blocks;
  st.dataBytes = bytes;
  return st;
}

std::string Value(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }

TEST(MatroskaStats, VideoDurations) {
  std::vector<Stream> streams = {MakeStream("Video", 1, {{"FrameRate", "24"}}),
                                 MakeStream("Video", 2, {{"FrameRate", "25"}, {"Duration", "1"}})};
  MatroskaStatsMap stats;
  stats[1] = Timed(0, 958300000, 24);  // 0.9583 s lies within 0.002 s of 23 / 24
  stats[2].blockCount = 240;           // no timestamps: 240 frames at 25
  ApplyMatroskaStats(streams, stats, 1000);
  EXPECT_EQ(Value(streams[0], "Duration"), "1000");
  EXPECT_EQ(SeedDecimals(streams[0].canonicalSeed, "Duration"), 9);
  EXPECT_EQ(Value(streams[0], "FrameCount"), "24");
  EXPECT_EQ(Value(streams[1], "Duration"), "9600");  // replaces the declared one
}

TEST(MatroskaStats, AudioKeepsItsDurationAndMeasuresItsRate) {
  std::vector<Stream> streams = {MakeStream("Audio", 1, {{"Format", "AC-3"}}),
                                 MakeStream("Audio", 2, {{"Format", "Opus"}})};
  ReplaceCanonicalSeedFill(&streams[0], "Duration", "5000", "Duration", "5 s 0 ms");
  MatroskaStatsMap stats;
  stats[1] = Timed(0, 2000000000, 63, 240000);
  stats[2] = Timed(0, 2000000000, 100, 32000);
  ApplyMatroskaStats(streams, stats, 1 << 20);
  EXPECT_EQ(Value(streams[0], "Duration"), "5000");
  EXPECT_EQ(Value(streams[0], "FrameCount"), "63");
  EXPECT_EQ(Value(streams[0], "BitRate"), "384000");  // 240000 bytes over the declared 5 s
  EXPECT_EQ(Value(streams[0], "StreamSize"), "240000");
  EXPECT_EQ(Value(streams[1], "Duration"), "2000");
  EXPECT_EQ(Value(streams[1], "BitRate"), "128000");
  EXPECT_EQ(Value(streams[1], "FrameCount"), "");  // only AC-3 and E-AC-3 audio gets one
}

TEST(MatroskaStats, TextTrackRates) {
  std::vector<Stream> streams = {MakeStream("Text", 3, {{"FrameRate_Num", "7"}})};
  ReplaceCanonicalSeedText(&streams[0], "Format", "UTF-8");
  MatroskaStatsMap stats;
  stats[3] = Timed(0, 60000000000, 120, 6000);
  ApplyMatroskaStats(streams, stats, 0);
  const Stream& s = streams[0];
  EXPECT_EQ(Value(s, "FrameRate"), "2.000");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Frame rate"), FormatFrameRateRatio(2, 1));
  EXPECT_EQ(Value(s, "FrameRate_Num"), "2");
  EXPECT_EQ(Value(s, "FrameRate_Den"), "1");
  EXPECT_EQ(Value(s, "FrameCount"), "120");
  EXPECT_EQ(Value(s, "ElementCount"), "120");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Count of elements"), "120");
  EXPECT_EQ(Value(s, "BitRate"), "800");
}

TEST(MatroskaStats, MeasuredVideoBitRateAndBitsPerPixel) {
  struct Case {
    int64_t measured;
    const char* nominal;
    const char* bitRate;
    const char* nominalAfter;
  };
  for (const Case& c : {Case{5100000, "5000000", "5000000", ""}, Case{6000000, "5000000", "6000000", "5000000"},
                        Case{6000000, "", "6000000", ""}}) {
    Stream s = MakeStream("Video", 1, {});
    if (*c.nominal) ReplaceCanonicalSeedFill(&s, "BitRate_Nominal", c.nominal, "Nominal bit rate", "5 000 kb/s");
    ApplyMatroskaMeasuredVideoBitRate(s, c.measured);
    EXPECT_EQ(Value(s, "BitRate"), c.bitRate) << c.measured;
    EXPECT_EQ(Value(s, "BitRate_Nominal"), c.nominalAfter) << c.measured;
  }

  std::vector<Stream> streams = {
      MakeStream("Video", 1, {{"Width", "1920"}, {"Height", "1080"}, {"FrameRate", "24"}})};
  MatroskaStatsMap stats;
  stats[1] = Timed(0, 9958333333, 240, 12500000);  // 10 s at 10 Mb/s
  ApplyMatroskaStats(streams, stats, 0);
  EXPECT_EQ(Value(streams[0], "BitRate"), "10000000");
  EXPECT_EQ(SeedText(streams[0].canonicalSeed, "Bits/(Pixel*Frame)"), "0.201");
}

TEST(MatroskaStats, NominalMergeBounds) {
  EXPECT_FALSE(MatroskaNominalBitRateMerges(1000, 950));
  EXPECT_TRUE(MatroskaNominalBitRateMerges(1000, 951));
  EXPECT_FALSE(MatroskaNominalBitRateMerges(1000, 1050));
  EXPECT_FALSE(MatroskaNominalBitRateMerges(0, 1000));
}

TEST(MatroskaStats, StatisticsFrameRate) {
  struct Case {
    int64_t frames;
    uint64_t defaultNs;
    double seconds;
    double want;
    bool ok;
  };
  const Case cases[] = {
      {1500, 0, 60, 25, true},
      {172800, 0, 7207.2, 24 / 1.001, true},
      {172800, 0, 7207.207, 24 / 1.001001, true},
      {1000, 0, 41.7, 1000 / 41.7, false},
      {0, 0, 10, 0, false},
      {10, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const MatroskaRate r = MatroskaStatisticsFrameRate(c.frames, c.defaultNs, c.seconds);
    EXPECT_EQ(r.ok, c.ok) << c.frames << " over " << c.seconds;
    EXPECT_NEAR(r.value, c.want, 1e-9) << c.frames << " over " << c.seconds;
  }
}

TEST(MatroskaStats, CBRAudioStreamSizes) {
  std::vector<Stream> streams = {
      MakeStream("Audio", 1, {{"BitRate_Mode", "CBR"}, {"BitRate", "192000"}, {"Duration", "10000.5"}}),
      MakeStream("Audio", 2, {{"BitRate_Mode", "cbr"}, {"BitRate", "192000"}, {"Duration", "10000.5"}}),
      MakeStream("Audio", 3, {{"BitRate_Mode", "VBR"}, {"BitRate", "192000"}, {"Duration", "10000.5"}}),
      MakeStream("Audio", 4, {{"BitRate_Mode", "CBR"}, {"BitRate", "192000"}, {"StreamSize", "5"}}),
  };
  DeriveCBRAudioStreamSizes(streams, 1 << 20);
  EXPECT_EQ(Value(streams[0], "StreamSize"), "240024");
  EXPECT_EQ(Value(streams[1], "StreamSize"), "240024");
  EXPECT_EQ(Value(streams[2], "StreamSize"), "");
  EXPECT_EQ(Value(streams[3], "StreamSize"), "5");
}

TEST(MatroskaStats, TrackDelays) {
  std::vector<Stream> streams = {MakeStream("Video", 1, {}), MakeStream("Audio", 2, {}), MakeStream("Audio", 3, {}),
                                 MakeStream("Text", 4, {})};
  MatroskaStatsMap stats;
  stats[1] = Timed(1000000000, 2000000000, 10);
  stats[2] = Timed(1000400000, 2000000000, 10);
  stats[3] = Timed(1042000000, 2000000000, 10);
  stats[4] = Timed(0, 2000000000, 10);
  ApplyMatroskaTrackDelays(streams, stats);
  EXPECT_EQ(Value(streams[0], "Delay"), "1.000");
  EXPECT_EQ(Value(streams[0], "Delay_Source"), "Container");
  EXPECT_EQ(Value(streams[1], "Video_Delay"), "0.000");
  EXPECT_FALSE(SeedText(streams[1].canonicalSeed, "Delay relative to video"));
  EXPECT_EQ(Value(streams[2], "Video_Delay"), "0.042");
  EXPECT_EQ(SeedText(streams[2].canonicalSeed, "Delay relative to video"), "42 ms");
  EXPECT_EQ(Value(streams[3], "Delay"), "");

  // Without a timed video track no delay is written at all.
  std::vector<Stream> audioOnly = {MakeStream("Video", 1, {}), MakeStream("Audio", 2, {})};
  MatroskaStatsMap untimed;
  untimed[1].blockCount = 3;
  untimed[2] = Timed(5, 6, 1);
  ApplyMatroskaTrackDelays(audioOnly, untimed);
  EXPECT_EQ(Value(audioOnly[1], "Delay"), "");
}

}  // namespace matroska_stats_test
}  // namespace strev::mediaanalyzer
