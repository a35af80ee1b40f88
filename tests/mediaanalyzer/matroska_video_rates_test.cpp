#include "mediaanalyzer/internal/matroska_video_rates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace strev::mediaanalyzer {
namespace matroska_video_rates_test {

TEST(MatroskaRatio, ThreeDecimalsRoundedHalfUp) {
  const std::vector<std::tuple<uint64_t, uint64_t, std::string>> cases = {
      {16, 9, "1.778"}, {1, 2, "0.500"}, {4, 3, "1.333"}, {2560, 1080, "2.370"},
      {1, 2000, "0.001"},  // 0.0005 rounds up
      {1, 2001, "0.000"}, {5, 0, ""}, {7'680'000'000, 3'240'000'000, "2.370"},
  };
  for (const auto& [a, b, want] : cases) EXPECT_EQ(FormatMatroskaRatio(a, b), want) << a << "/" << b;
}

TEST(MatroskaFrameRate, RationalForms) {
  struct Case {
    double x;
    int64_t num, den;
  };
  const std::vector<Case> cases = {
      {25, 25, 1},
      {23.976023976, 24000, 1001},
      {23.976, 23976, 1000},
      {29.97, 29970, 1000},
      {29.9700279, 0, 0},  // 30 − 1.001·x is just outside the tolerance
      {59.94005994005994, 60000, 1001},
      {24.5, 0, 0},
      {0, 0, 0},
      {-25, 0, 0},
      {std::nan(""), 0, 0},
      {std::numeric_limits<double>::infinity(), 0, 0},
      {1e19, 0, 0},
  };
  for (const auto& c : cases) {
    const MatroskaRateRatio got = MatroskaFrameRateRatio(c.x);
    EXPECT_EQ(got.num, c.num) << c.x;
    EXPECT_EQ(got.den, c.den) << c.x;
  }
}

// An AVC track's default duration checked in single precision: 41,708,333 ns lands close
// enough to 24000/1001, 33,366,667 ns does not come close enough to 30000/1001.
TEST(MatroskaFrameRate, SinglePrecisionDefaultDuration) {
  const float film = MatroskaSinglePrecisionFrameRate(41'708'333, 1'000'000);
  EXPECT_NEAR(film, 23.9760246f, 1e-6f);
  EXPECT_EQ(MatroskaFrameRateRatio(film).num, 24000);
  EXPECT_EQ(MatroskaFrameRateRatio(film).den, 1001);

  const float ntsc = MatroskaSinglePrecisionFrameRate(33'366'667, 0);
  EXPECT_NEAR(ntsc, 29.9700279f, 1e-6f);
  EXPECT_EQ(MatroskaFrameRateRatio(ntsc).num, 0);
}

}  // namespace matroska_video_rates_test
}  // namespace strev::mediaanalyzer
