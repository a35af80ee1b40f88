#include "mediaanalyzer/internal/vc1.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer {
namespace vc1_test {

using namespace testing;

struct SequenceParams {
  int profile = 3;
  int level = 3;
  int width = 959;
  int height = 539;
  bool interlace = false;
  bool displayExt = false;
  std::optional<int> aspect;
  int aspectH = 0, aspectV = 0;
  std::optional<std::pair<int, int>> frameRate;  // FRAMERATENR, FRAMERATEDR
  std::optional<int> frameRateExp;
  std::vector<int> buckets;  // HRD_BUFFER values
  int bufferExponent = 3;
  bool stopAfterInterlace = false;
};

Bytes Sequence(const SequenceParams& p) {
  BitWriter w;
  w.Bits(p.profile, 2).Bits(p.level, 3).Bits(1, 2).Bits(7, 3).Bits(31, 5).Bit(1);
  w.Bits(p.width, 12).Bits(p.height, 12).Bit(0).Flag(p.interlace);
  if (p.stopAfterInterlace) return Concat({{0, 0, 1, 0x0F}, w.Align().Take()});
  w.Bits(0, 4).Flag(p.displayExt);
  if (p.displayExt) {
    w.Bits(1919, 14).Bits(1079, 14).Flag(p.aspect.has_value());
    if (p.aspect) {
      w.Bits(*p.aspect, 4);
      if (*p.aspect == 15) w.Bits(p.aspectH, 8).Bits(p.aspectV, 8);
    }
    w.Flag(p.frameRate || p.frameRateExp);
    if (p.frameRate) w.Bit(0).Bits(p.frameRate->first, 8).Bits(p.frameRate->second, 4);
    if (p.frameRateExp) w.Bit(1).Bits(*p.frameRateExp, 16);
    w.Bit(1).Byte(1).Byte(1).Byte(1);
  }
  w.Flag(!p.buckets.empty());
  if (!p.buckets.empty()) {
    w.Bits(p.buckets.size(), 5).Bits(4, 4).Bits(p.bufferExponent, 4);
    for (const int b : p.buckets) w.Bits(1000, 16).Bits(b, 16);
  }
  return Concat({{0, 0, 1, 0x0F}, w.Align().Take(), {0, 0, 1, 0x0E}});
}

TEST(VC1Test, AdvancedProfileHeader) {
  SequenceParams p;
  p.displayExt = true;
  p.aspect = 1;
  p.frameRate = std::pair{2, 2};
  p.buckets = {999, 1999};
  const auto info = ParseVC1AnnexBMeta(Concat({{0xAA, 0xBB}, Sequence(p)}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Profile, "Advanced");
  EXPECT_EQ(info->Level, 3);
  EXPECT_EQ(info->Width, 1920);
  EXPECT_EQ(info->Height, 1080);
  EXPECT_EQ(info->ChromaSubsampling, "4:2:0");
  EXPECT_EQ(info->ScanType, "Progressive");
  EXPECT_EQ(info->PixelAspectRatio, 1);
  EXPECT_EQ(info->FrameRateNum, 25000);
  EXPECT_EQ(info->FrameRateDen, 1001);
  EXPECT_DOUBLE_EQ(info->FrameRate, 25000.0 / 1001);
  EXPECT_EQ(info->BufferSize, 32000);
}

TEST(VC1Test, Variants) {
  SequenceParams p;
  p.profile = 1;
  EXPECT_EQ(ParseVC1AnnexBMeta(Sequence(p)), std::nullopt);
  EXPECT_EQ(ParseVC1AnnexBMeta(Bytes{0, 0, 1, 0x0F}), std::nullopt);
  EXPECT_EQ(ParseVC1AnnexBMeta(Bytes{1, 2, 3}), std::nullopt);

  p = SequenceParams{};
  p.displayExt = true;
  p.aspect = 15;
  p.aspectV = 11;
  EXPECT_EQ(ParseVC1AnnexBMeta(Sequence(p))->PixelAspectRatio, 1);
  p.aspectH = 16;
  EXPECT_DOUBLE_EQ(ParseVC1AnnexBMeta(Sequence(p))->PixelAspectRatio, 16.0 / 11);
  p.aspect = 13;
  EXPECT_DOUBLE_EQ(ParseVC1AnnexBMeta(Sequence(p))->PixelAspectRatio, 160.0 / 99);

  p = SequenceParams{};
  p.displayExt = true;
  p.frameRate = std::pair{8, 1};
  auto info = ParseVC1AnnexBMeta(Sequence(p));
  EXPECT_EQ(info->FrameRate, 0);
  EXPECT_EQ(info->FrameRateNum, 0);
  p.frameRate.reset();
  p.frameRateExp = 767;  // (767 + 1) / 32
  info = ParseVC1AnnexBMeta(Sequence(p));
  EXPECT_EQ(info->FrameRate, 24);
  EXPECT_EQ(info->FrameRateDen, 0);

  // Only the first of two headers is read.
  SequenceParams second;
  second.width = 639;
  EXPECT_EQ(ParseVC1AnnexBMeta(Concat({Sequence({}), Sequence(second)}))->Width, 1920);

  // A header ending right after INTERLACE still answers.
  p = SequenceParams{};
  p.interlace = true;
  p.stopAfterInterlace = true;
  info = ParseVC1AnnexBMeta(Sequence(p));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ScanType, "Interlaced");
  EXPECT_EQ(info->PixelAspectRatio, 0);
  EXPECT_EQ(info->FrameRate, 0);
  EXPECT_EQ(info->BufferSize, 0);
}

}  // namespace vc1_test
}  // namespace strev::mediaanalyzer
