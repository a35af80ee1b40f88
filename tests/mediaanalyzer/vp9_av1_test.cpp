#include "mediaanalyzer/internal/vp9_av1.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer {
namespace vp9_av1_test {

using namespace testing;

struct VP9Params {
  int profile = 0;
  bool twelveBit = false;
  int colorSpace = 2;
  bool fullRange = false;
  int subX = 1, subY = 1;
  std::optional<std::pair<int, int>> size = std::pair{1920, 1080};
  std::optional<std::pair<int, int>> render;
  int frameType = 0;
};

Bytes VP9Frame(const VP9Params& p) {
  BitWriter w;
  w.Bits(2, 2).Bit(p.profile & 1).Bit(p.profile >> 1);
  if (p.profile == 3) w.Bit(0);
  w.Bit(0).Bits(p.frameType, 1).Bit(1).Bit(0).Bits(0x498342, 24);
  if (p.profile >= 2) w.Flag(p.twelveBit);
  w.Bits(p.colorSpace, 3);
  if (p.colorSpace == 7) {
    if (p.profile == 1 || p.profile == 3) w.Bit(0);
  } else {
    w.Flag(p.fullRange);
    if (p.profile == 1 || p.profile == 3) w.Bits(p.subX, 1).Bits(p.subY, 1).Bit(0);
  }
  if (p.size) {
    w.Bits(p.size->first - 1, 16).Bits(p.size->second - 1, 16).Flag(p.render.has_value());
    if (p.render) w.Bits(p.render->first - 1, 16).Bits(p.render->second - 1, 16);
  }
  return w.Align().Take();
}

TEST(VP9Test, KeyFrameHeaders) {
  auto info = ParseVP9FrameHeader(VP9Frame({}));
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (VP9FrameInfo{0, 8, "YUV", "4:2:0", "Limited", "BT.709", 1920, 1080, 1920, 1080}));

  info = ParseVP9FrameHeader(VP9Frame({.profile = 2, .colorSpace = 5, .render = std::pair{1280, 720}}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->bitDepth, 10);
  EXPECT_EQ(info->matrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(info->renderWidth, 1280);

  info = ParseVP9FrameHeader(VP9Frame({.profile = 3, .twelveBit = true, .colorSpace = 1, .subX = 1, .subY = 0}));
  EXPECT_EQ(info->bitDepth, 12);
  EXPECT_EQ(info->chroma, "4:2:2");
  EXPECT_EQ(info->matrixCoefficients, "BT.470BG");

  info = ParseVP9FrameHeader(VP9Frame({.profile = 1, .colorSpace = 7}));
  EXPECT_EQ(*info, (VP9FrameInfo{1, 8, "RGB", "4:4:4", "Full", "", 1920, 1080, 1920, 1080}));
  EXPECT_EQ(ParseVP9FrameHeader(VP9Frame({.profile = 0, .colorSpace = 7})), std::nullopt);
  EXPECT_EQ(ParseVP9FrameHeader(VP9Frame({.profile = 1, .subX = 0, .subY = 1})), std::nullopt);
  EXPECT_EQ(ParseVP9FrameHeader(VP9Frame({.frameType = 1})), std::nullopt);

  // Cut before the frame size: still a header, with no size.
  info = ParseVP9FrameHeader(VP9Frame({.size = std::nullopt}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 0);
  EXPECT_EQ(info->renderWidth, 0);
  // Cut inside the sync code: rejected.
  const Bytes whole = VP9Frame({});
  EXPECT_EQ(ParseVP9FrameHeader(std::span<const uint8_t>(whole).first(3)), std::nullopt);
}

struct AV1Params {
  int profile = 0;
  bool reduced = false;
  bool timing = false;
  bool decoderModel = false;
  int operatingPoints = 1;
  bool highBitdepth = true;
  bool mono = false;
  std::optional<std::array<int, 3>> colour = std::array{9, 16, 9};
  bool fullRange = false;
  bool filmGrain = true;
};

Bytes SequenceHeader(const AV1Params& p) {
  BitWriter w;
  w.Bits(p.profile, 3).Bit(0).Flag(p.reduced);
  if (p.reduced) {
    w.Bits(8, 5);
  } else {
    w.Flag(p.timing);
    if (p.timing) {
      w.Bits(1001, 32).Bits(24000, 32).Bit(1).Bits(0, 2).Bit(1).Bits(0, 2).Flag(p.decoderModel);  // uvlc "00100"
      if (p.decoderModel) w.Bits(9, 5).Bits(0, 32).Bits(0, 5).Bits(0, 5);
    }
    w.Bit(1).Bits(p.operatingPoints - 1, 5);
    for (int i = 0; i < p.operatingPoints; ++i) {
      w.Bits(0, 12).Bits(9, 5).Bit(0);  // level 9 has a tier bit
      if (p.decoderModel) w.Bit(1).Bits(0, 2 * 10 + 1);
      w.Bit(1).Bits(3, 4);
    }
  }
  w.Bits(10, 4).Bits(10, 4).Bits(1919, 11).Bits(1079, 11);
  if (!p.reduced) w.Bit(1).Bits(0, 7);
  w.Bits(0, 3);
  if (!p.reduced) w.Bits(0, 4).Bit(1).Bits(0, 2).Bit(0).Bit(1).Bit(0).Bit(1).Bits(6, 3);
  w.Bits(0, 3);
  // color_config
  w.Flag(p.highBitdepth);
  if (p.profile == 2 && p.highBitdepth) w.Bit(0);
  if (p.profile != 1) w.Flag(p.mono);
  w.Flag(p.colour.has_value());
  if (p.colour) w.Byte((*p.colour)[0]).Byte((*p.colour)[1]).Byte((*p.colour)[2]);
  w.Flag(p.fullRange);
  if (!p.mono) {
    if (p.profile == 0) w.Bits(0, 2);
    w.Bit(0);
  }
  w.Flag(p.filmGrain);
  return w.Trailing().Take();
}

Bytes OBU(int type, const Bytes& payload, bool sized = true) {
  Bytes out{static_cast<uint8_t>((type << 3) | (sized ? 2 : 0))};
  if (sized) {
    size_t n = payload.size();
    do {
      uint8_t b = n & 0x7F;
      n >>= 7;
      if (n) b |= 0x80;
      out.push_back(b);
    } while (n);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(AV1Test, SequenceHeaders) {
  auto info = ParseAV1SequenceHeaderOBU(Concat({OBU(2, {}), OBU(1, SequenceHeader({}))}));
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (AV1SequenceInfo{false, true, true, "Limited", "BT.2020", "PQ", "BT.2020 non-constant"}));

  info = ParseAV1SequenceHeaderOBU(OBU(1, SequenceHeader({.timing = true, .decoderModel = true, .operatingPoints = 3,
                                                          .colour = std::array{1, 1, 1}, .fullRange = true,
                                                          .filmGrain = false})));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->hasTiming);
  EXPECT_FALSE(info->filmGrainPresent);
  EXPECT_EQ(info->colorRange, "Full");
  EXPECT_EQ(info->colorPrimaries, "BT.709");

  info = ParseAV1SequenceHeaderOBU(OBU(1, SequenceHeader({.reduced = true, .colour = std::nullopt})));
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->descriptionPresent);
  EXPECT_EQ(info->colorPrimaries, "");

  info = ParseAV1SequenceHeaderOBU(OBU(1, SequenceHeader({.mono = true, .fullRange = true})));
  EXPECT_EQ(info->colorRange, "Full");
  info = ParseAV1SequenceHeaderOBU(OBU(1, SequenceHeader({.colour = std::array{1, 18, 9}})));
  EXPECT_EQ(info->transferCharacteristics, "HLG");
}

TEST(AV1Test, OBUFraming) {
  // Without the size flag the OBU runs to the end of the data.
  EXPECT_TRUE(ParseAV1SequenceHeaderOBU(OBU(1, SequenceHeader({}), false)));
  // An unsized OBU of another type ends the search.
  EXPECT_EQ(ParseAV1SequenceHeaderOBU(Concat({OBU(2, {}, false), OBU(1, SequenceHeader({}))})), std::nullopt);
  // The forbidden bit stops the walk; a size past the end is refused.
  Bytes forbidden = OBU(1, SequenceHeader({}));
  forbidden[0] |= 0x80;
  EXPECT_EQ(ParseAV1SequenceHeaderOBU(forbidden), std::nullopt);
  Bytes oversize = OBU(1, SequenceHeader({}));
  oversize[1] += 1;
  EXPECT_EQ(ParseAV1SequenceHeaderOBU(oversize), std::nullopt);
  EXPECT_EQ(ParseAV1SequenceHeaderOBU(Bytes{}), std::nullopt);
  // A sequence header cut before film_grain_params_present is rejected.
  const Bytes header = SequenceHeader({});
  EXPECT_EQ(ParseAV1SequenceHeader(std::span<const uint8_t>(header).first(header.size() - 1)), std::nullopt);
  // seq_profile above 2.
  EXPECT_EQ(ParseAV1SequenceHeader(SequenceHeader({.profile = 3})), std::nullopt);
}

TEST(AV1Test, UVLC) {
  BitWriter thirty_one;
  thirty_one.Bits(0, 31).Bit(1).Bits(0, 31);
  AV1BitReader ok(thirty_one.bytes());
  EXPECT_TRUE(ok.SkipUVLC());
  BitWriter thirty_two;
  thirty_two.Bits(0, 32).Bit(1).Bits(0, 40);
  AV1BitReader bad(thirty_two.bytes());
  EXPECT_FALSE(bad.SkipUVLC());
}

}  // namespace vp9_av1_test
}  // namespace strev::mediaanalyzer
