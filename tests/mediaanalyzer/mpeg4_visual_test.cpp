#include "mediaanalyzer/internal/mpeg4_visual.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer {
namespace mpeg4_visual_test {

using namespace testing;

Bytes StartCode(uint8_t code) { return {0, 0, 1, code}; }

struct VOLParams {
  int verid = 1;  // 1 writes no object layer identifier
  std::optional<std::array<int, 4>> vbv;  // first/latter half bit rate, first/latter half buffer size
  int chromaFormat = 1;
  uint16_t resolution = 30000;
  bool interlaced = false;
  int spriteEnable = 0;
  bool quantType = false;
  std::optional<std::vector<uint8_t>> intra;     // values written up to and including a 0 when shorter
  std::optional<std::vector<uint8_t>> nonIntra;
  bool quarterSample = false;
};

Bytes VOL(const VOLParams& p) {
  BitWriter w;
  w.Bit(0).Byte(1);
  w.Flag(p.verid != 1);
  if (p.verid != 1) w.Bits(p.verid, 4).Bits(1, 3);
  w.Bits(1, 4);  // aspect_ratio_info
  w.Bit(1).Bits(p.chromaFormat, 2).Bit(1).Flag(p.vbv.has_value());
  if (p.vbv) {
    w.Bits((*p.vbv)[0], 15).Bit(1).Bits((*p.vbv)[1], 15).Bit(1).Bits((*p.vbv)[2], 15).Bit(1).Bits((*p.vbv)[3], 3);
    w.Bits(0, 11).Bit(1).Bits(0, 15).Bit(1);
  }
  w.Bits(0, 2).Bit(1).Bits(p.resolution, 16).Bit(1).Bit(0);  // rectangular, no fixed rate
  w.Bit(1).Bits(720, 13).Bit(1).Bits(576, 13).Bit(1).Flag(p.interlaced).Bit(1);
  w.Bits(p.spriteEnable, p.verid == 1 ? 1 : 2);
  if (p.spriteEnable == 2) w.Bits(1, 6).Bits(0, 2).Bit(0);
  w.Bit(0).Flag(p.quantType);
  if (p.quantType) {
    for (const auto* matrix : {&p.intra, &p.nonIntra}) {
      w.Flag(matrix->has_value());
      if (*matrix) {
        for (const uint8_t v : **matrix) w.Byte(v);
      }
    }
  }
  if (p.verid != 1) w.Flag(p.quarterSample);
  w.Bits(0x3F, 6);  // the rest of the header: complexity estimation disable, resync ...
  return Concat({StartCode(0x20), w.Align().Take()});
}

// A VOP of the given coding type; interlaced layers also get top_field_first.
Bytes VOP(int type, std::optional<bool> topFieldFirst = std::nullopt, bool coded = true) {
  BitWriter w;
  w.Bits(type, 2).Bit(0).Bit(1).Bits(7, 15).Bit(1).Flag(coded);
  if (coded) {
    if (type == 1) w.Bit(0);
    w.Bits(0, 3);
    if (topFieldFirst) w.Flag(*topFieldFirst).Bit(0);
  }
  return Concat({StartCode(0xB6), w.Align().Take(), Bytes{0x12, 0x34}});
}

Bytes UserData(std::string_view text) { return Concat({StartCode(0xB2), TextBytes(text)}); }

TEST(MPEG4VisualTest, DefaultsWithoutStartCodes) {
  const MPEG4VisualInfo info = ParseMPEG4Visual(Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(info.Profile, "");
  EXPECT_EQ(info.BVOP, false);
  EXPECT_EQ(info.QPel, false);
  EXPECT_EQ(info.GMC, "No warppoints");
  EXPECT_EQ(info.Matrix, "Default (H.263)");
  EXPECT_EQ(info.ChromaSubsampling, "4:2:0");
  EXPECT_EQ(info.ColorSpace, "YUV");
  EXPECT_EQ(info.BitDepth, "8 bits");
  EXPECT_EQ(info.ScanType, "Progressive");
}

TEST(MPEG4VisualTest, ProfileTakesTheFirstMappedValue) {
  EXPECT_EQ(ParseMPEG4Visual(Concat({StartCode(0xB0), {0xF5}, StartCode(0xB0), {0x01}})).Profile, "Advanced Simple@L5");
  EXPECT_EQ(ParseMPEG4Visual(Concat({StartCode(0xB0), {0xF4}, StartCode(0xB0), {0x01}})).Profile, "Simple@L1");
}

TEST(MPEG4VisualTest, UserDataAndPackedBitstream) {
  MPEG4VisualInfo info = ParseMPEG4Visual(Concat({UserData("DivX503b1393p"), UserData("XviD0050\r\n")}));
  EXPECT_EQ(info.WritingLibrary, "XviD0050");
  EXPECT_TRUE(info.PackedBitstream);
  info = ParseMPEG4Visual(Concat({UserData("XviD0050"), UserData(std::string_view("  \0 ", 4))}));
  EXPECT_EQ(info.WritingLibrary, "XviD0050");
  EXPECT_FALSE(info.PackedBitstream);
}

TEST(MPEG4VisualTest, BVOPRuns) {
  const MPEG4VisualInfo info =
      ParseMPEG4Visual(Concat({VOL({}), VOP(0), VOP(2), VOP(2), VOP(1), VOP(2), VOP(2), VOP(2), VOP(1)}));
  EXPECT_EQ(info.BVOPCount, 3);
  EXPECT_EQ(info.BVOP, true);
}

TEST(MPEG4VisualTest, LayerFacts) {
  VOLParams p;
  p.verid = 2;
  p.quarterSample = true;
  p.spriteEnable = 2;
  p.vbv = std::array{0, 2500, 1, 0};
  MPEG4VisualInfo info = ParseMPEG4Visual(VOL(p));
  EXPECT_EQ(info.QPel, true);
  EXPECT_EQ(info.GMC, "1 warppoint");
  EXPECT_EQ(info.BitRateNominal, 1000000);
  EXPECT_EQ(info.BufferSize, 16384);

  p = VOLParams{};
  p.quantType = true;
  EXPECT_EQ(ParseMPEG4Visual(VOL(p)).Matrix, "Default (MPEG)");
  p.intra = std::vector<uint8_t>{0};
  info = ParseMPEG4Visual(VOL(p));
  EXPECT_EQ(info.Matrix, "Custom");
  std::string eights;
  for (int i = 0; i < 64; ++i) eights += "08";
  EXPECT_EQ(info.MatrixData, eights);

  p.intra = std::vector<uint8_t>{16, 17, 0};
  p.nonIntra = std::vector<uint8_t>{0x20, 0};
  info = ParseMPEG4Visual(VOL(p));
  std::string intra = "1011";
  for (int i = 2; i < 64; ++i) intra += "11";
  std::string non_intra;
  for (int i = 0; i < 64; ++i) non_intra += "20";
  EXPECT_EQ(info.MatrixData, intra + " / " + non_intra);

  // Only a non-intra matrix: custom, without matrix data.
  p.intra.reset();
  info = ParseMPEG4Visual(VOL(p));
  EXPECT_EQ(info.Matrix, "Custom");
  EXPECT_EQ(info.MatrixData, "");

  // A second layer header is not parsed.
  VOLParams second;
  second.verid = 2;
  second.quarterSample = true;
  EXPECT_EQ(ParseMPEG4Visual(Concat({VOL({}), VOL(second)})).QPel, false);
}

TEST(MPEG4VisualTest, ScanOrderFromTheFirstCodedVOPAfterAnInterlacedLayer) {
  VOLParams p;
  p.interlaced = true;
  // A VOP before the layer header and an uncoded one set nothing.
  MPEG4VisualInfo info =
      ParseMPEG4Visual(Concat({VOP(0, true), VOL(p), VOP(1, true, false), VOP(1, false), VOP(2, true)}));
  EXPECT_EQ(info.ScanType, "Interlaced");
  EXPECT_EQ(info.ScanOrder, "BFF");
  info = ParseMPEG4Visual(Concat({VOL(p), VOP(0, true)}));
  EXPECT_EQ(info.ScanOrder, "TFF");
  EXPECT_EQ(ParseMPEG4Visual(Concat({VOL({}), VOP(0, true)})).ScanOrder, "");
}

}  // namespace mpeg4_visual_test
}  // namespace strev::mediaanalyzer
