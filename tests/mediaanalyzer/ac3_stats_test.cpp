#include <gtest/gtest.h>

#include <cmath>

#include "mediaanalyzer/audio_builders.h"
#include "mediaanalyzer/internal/ac3.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace ac3_stats_test {

using testing::AC3Frame;
using testing::AC3StereoBlock0;
using testing::AC3StereoBSI;
using testing::BitWriter;

// A parsed 2/0 AC-3 frame with the dialogue level code, compression word and dynamic range
// word (-1: absent).
AC3Info Frame(int dialnorm, int compr = -1, int dynrng = -1, int bsmod = 0) {
  const AC3FrameParse parsed = ParseAC3Frame(AC3Frame(8, bsmod, 2, [=](BitWriter& w) {
    AC3StereoBSI(w, dialnorm, compr);
    AC3StereoBlock0(w, dynrng);
  }));
  EXPECT_TRUE(parsed.ok);
  return parsed.info;
}

AC3Info Fold(const std::vector<AC3Info>& frames) {
  AC3Info acc;
  for (const AC3Info& f : frames) MergeFrame(acc, f);
  return acc;
}

TEST(AC3StatsTest, DialogueLevelIsThePowerMean) {
  const AC3DialnormStats mixed = DialnormStats(Fold({Frame(24), Frame(31), Frame(24), Frame(31)}));
  ASSERT_TRUE(mixed.ok);
  EXPECT_EQ(mixed.average, -26);  // 10 log10((10^-2.4 + 10^-3.1) / 2) = -26.22
  EXPECT_EQ(mixed.minimum, -31);
  EXPECT_EQ(mixed.maximum, -24);
  const AC3DialnormStats flat = DialnormStats(Fold({Frame(27), Frame(27), Frame(27)}));
  EXPECT_EQ(flat.average, -27);
  EXPECT_FALSE(DialnormStats(AC3Info{}).ok);
}

TEST(AC3StatsTest, EveryFrameOfAnEncodeFolds) {
  const auto stream =
      testing::FFmpegAudio(2, "stereo", 48000, 0.3, {"-c:a", "ac3", "-b:a", "192k", "-dialnorm", "-27"}, "ac3");
  AC3Info acc;
  size_t frames = 0;
  for (size_t at = 0; at < stream.size();) {
    const AC3FrameParse parsed = ParseAC3Frame(std::span(stream).subspan(at));
    ASSERT_TRUE(parsed.ok);
    MergeFrame(acc, parsed.info);
    at += static_cast<size_t>(parsed.length);
    ++frames;
  }
  EXPECT_EQ(acc.framesMerged, static_cast<int>(frames));
  const AC3DialnormStats stats = DialnormStats(acc);
  EXPECT_EQ(stats.average, -27);
  EXPECT_EQ(stats.minimum, -27);
  EXPECT_FALSE(ComprStats(acc).ok) << "the encoder writes no compression word";
  EXPECT_FALSE(DynrngStats(acc).ok) << "nor a dynamic range word, though every frame counts in bin 0";
  EXPECT_EQ(acc.dynrngs[0], frames);
}

TEST(AC3StatsTest, CompressionGain) {
  const AC3GainStats mixed = ComprStats(Fold({Frame(27, 0), Frame(27, 0), Frame(27, 0), Frame(27, 0xF0)}));
  ASSERT_TRUE(mixed.ok);
  EXPECT_EQ(mixed.count, 4);
  EXPECT_NEAR(mixed.minimum, -6.02, 0.005);
  EXPECT_EQ(mixed.maximum, 0.0);
  EXPECT_NEAR(mixed.average, -0.9018, 0.0005);

  const AC3GainStats zeros = ComprStats(Fold({Frame(27, 0), Frame(27, 0)}));
  EXPECT_EQ(zeros.minimum, 0.0);
  EXPECT_TRUE(std::signbit(zeros.minimum)) << "shown as -0.00";
  EXPECT_FALSE(std::signbit(zeros.maximum));
  EXPECT_EQ(zeros.average, 0.0);

  const AC3GainStats edges = ComprStats(Fold({Frame(27, 255), Frame(27, 254)}));
  EXPECT_EQ(edges.count, 1) << "code 255 is never counted";

  // Only the first frame decides comprDB; the statistics still count later words.
  const AC3Info late = Fold({Frame(27), Frame(27, 0x10), Frame(27, 0x10)});
  EXPECT_FALSE(late.hasCompr);
  EXPECT_EQ(ComprStats(late).count, 2);
}

TEST(AC3StatsTest, DynamicRangeCountsOnlyOnceAWordWasSeen) {
  EXPECT_FALSE(DynrngStats(Fold({Frame(27), Frame(27)})).ok);
  const AC3GainStats seen = DynrngStats(Fold({Frame(27), Frame(27, -1, 0x40), Frame(27)}));
  ASSERT_TRUE(seen.ok);
  EXPECT_EQ(seen.count, 3) << "frames without a word count as 0 dB once one frame had it";
  EXPECT_DOUBLE_EQ(seen.maximum, AC3DynrngDB(0x40));
  EXPECT_EQ(seen.minimum, 0.0);
  EXPECT_FALSE(std::signbit(seen.minimum));
}

TEST(AC3StatsTest, FirstFactsAndSubstreams) {
  const AC3Info acc = Fold({Frame(27, -1, -1, 0), Frame(27, -1, -1, 2)});
  EXPECT_EQ(acc.bsmod, 2) << "bsmod 0 counts as absent";
  EXPECT_EQ(acc.serviceKind, "Complete Main");
  EXPECT_TRUE(acc.hasEAC3Independent);
  EXPECT_TRUE(acc.hasLFE);

  const auto dependent = [](int acmod, int lfeon) {
    AC3Info f;
    f.eac3FrameType = 1;
    f.acmod = acmod;
    f.lfeon = lfeon;
    return f;
  };
  AC3Info mixed = Frame(27, -1, 0x20);
  AC3Info stream;
  MergeFrame(stream, mixed);
  MergeFrame(stream, dependent(6, 0));
  MergeFrame(stream, dependent(2, 1));
  EXPECT_TRUE(stream.hasEAC3Dependent);
  EXPECT_EQ(stream.dependentACMod, 6);
  EXPECT_EQ(stream.dependentLFE, 0);
  EXPECT_EQ(stream.dynrngs[0], 2u) << "each dependent frame counts one 0 dB word";
  EXPECT_EQ(stream.acmod, 2) << "the independent frame's channel facts stay";

  AC3Info base;
  MergeFrameBase(base, Frame(24, 0x10));
  MergeFrameBase(base, Frame(31));
  EXPECT_TRUE(base.hasCompr);
  EXPECT_EQ(base.dialnorm, -24);
  EXPECT_EQ(base.dialnormCount, 0) << "the descriptive fold keeps no sums";
  EXPECT_TRUE(base.comprs.empty());
}

}  // namespace ac3_stats_test
}  // namespace strev::mediaanalyzer
