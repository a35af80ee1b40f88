#include "mediaanalyzer/internal/h264_gop.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/h264_builders.h"

namespace strev::mediaanalyzer {
namespace h264_gop_test {

using namespace testing;

std::string Repeat(std::string_view unit, int times, std::string_view tail = "") {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out + std::string(tail);
}

struct DisplayCase {
  const char* name;
  std::string types;
  std::optional<H264GOP> want;
};

// Cases print as their names in test listings.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DetectGOPTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DetectGOPTest, FromDisplayOrder) { EXPECT_EQ(DetectH264GOPEarliest(GetParam().types), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectGOPTest,
    ::testing::Values(DisplayCase{"FourCompleteGOPs", Repeat("IBBPBBPBB", 4, "I"), H264GOP{3, 9}},
                      DisplayCase{"ThreeAreNotEnough", Repeat("IBBPBBPBB", 3, "I"), std::nullopt},
                      DisplayCase{"ADifferentFirstGOPIsIgnored", "IBBPBBP" + Repeat("IBBPBBPBB", 4, "I"),
                                  H264GOP{3, 9}},
                      DisplayCase{"LastPBeforeTheNextIIsLeftOut", Repeat("IBBPBBPBBP", 4, "I"), H264GOP{3, 10}},
                      DisplayCase{"GOPsWithoutP", Repeat("IBBBB", 4, "I"), H264GOP{0, 5}},
                      DisplayCase{"UnevenAnchorsAreNotValid", Repeat("IPBBPBPBB", 4, "I"), std::nullopt},
                      DisplayCase{"NoIPictures", Repeat("PBB", 20), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DetectGOPTest, EarliestAnswersOnTheShortestPrefix) {
  // Four equal GOPs of 9 and then a different tail: the full list would drop nothing and fail,
  // the earliest prefix that ends at the fifth I succeeds.
  const std::string types = Repeat("IBBPBBPBB", 4, "I") + "PPPPPPIPI";
  EXPECT_EQ(DetectH264GOP(types), std::nullopt);
  EXPECT_EQ(DetectH264GOPEarliest(types), (H264GOP{3, 9}));
}

struct DecodeCase {
  const char* name;
  std::string types;
  std::optional<H264GOP> want;
};

// Cases print as their names in test listings.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class GOPFromPicsTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(GOPFromPicsTest, FromDecodeOrder) { EXPECT_EQ(InferH264GOPFromPics(GetParam().types), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GOPFromPicsTest,
    ::testing::Values(DecodeCase{"FifteenPicturesGiveNothing", "KPBBPBBPBBKPBBP", std::nullopt},
                      DecodeCase{"IDREveryTwelve", Repeat("KPBBPBBPBBPBB", 1) + Repeat("KBBPBBPBBPBB", 4), H264GOP{3, 12}},
                      DecodeCase{"SingleIDRUsesIPictures", "K" + Repeat("PBBPBBPBBIBB", 4) + "PBBPBBPBBI", H264GOP{3, 12}},
                      // Anchor distances 2 and 3 counted equally often: the smaller wins.
                      DecodeCase{"AnchorTieGoesToTheSmaller", Repeat("KBPBBP", 4), H264GOP{2, 6}}),
    [](const auto& info) { return info.param.name; });

TEST(GOPModeTest, SupportAndTies) {
  const std::string types = "K" + std::string(11, 'P') + "K" + std::string(23, 'P') + "K";
  const H264GOPModeSupport s = InferH264GOPNModeWithSupport(types, 'K', 64);
  EXPECT_EQ(s.mode, 24);  // 12 and 24 once each: the larger wins
  EXPECT_EQ(s.support, 1);
  EXPECT_EQ(s.total, 2);
  EXPECT_EQ(InferH264GOPNModeConfident(types, 'K', 64), 0);
  EXPECT_EQ(InferH264GOPNModeConfident(Repeat("KPP", 4), 'K', 64), 3);
  EXPECT_EQ(InferH264GOPNModeWithSupport(types, 'K', 0).total, 0);
}

// A stream of frames in decode order: an IDR, then for each group of (P, B, B) the P with the
// higher picture order count first, as encoders with two B frames send them.
Bytes IBBPStream(int gops, int gopLength, bool withSPS = true) {
  SPSParams sps;
  sps.log2MaxPocLsbMinus4 = 4;
  std::vector<Bytes> units;
  if (withSPS) units.push_back(SPSNAL(sps));
  for (int g = 0; g < gops; ++g) {
    SliceParams idr{.nalType = 5, .sliceType = 2, .log2MaxPocLsbMinus4 = 4, .pocLsb = 0};
    units.push_back(SliceNAL(idr));
    for (int i = 1; i < gopLength; i += 3) {
      const int p = (i + 2) * 2;
      units.push_back(SliceNAL({.sliceType = 0, .log2MaxPocLsbMinus4 = 4, .pocLsb = p & 255}));
      units.push_back(SliceNAL({.refIdc = 0, .sliceType = 1, .log2MaxPocLsbMinus4 = 4, .pocLsb = (i * 2) & 255}));
      units.push_back(SliceNAL({.refIdc = 0, .sliceType = 1, .log2MaxPocLsbMinus4 = 4, .pocLsb = ((i + 1) * 2) & 255}));
    }
  }
  Bytes out;
  for (const Bytes& u : units) out = Concat({out, {0, 0, 0, 1}, u});
  return out;
}

TEST(DisplayOrderTest, ReordersByPictureOrderCountPerIDR) {
  const std::string types = H264DisplayOrderPictureTypes(IBBPStream(2, 7), 512, {});
  EXPECT_EQ(types, "IBBPBBP" "IBBPBBP");
  EXPECT_EQ(InferH264GOP(IBBPStream(5, 10), {}), (H264GOP{3, 10}));
}

TEST(DisplayOrderTest, PictureOrderCountWrapsAroundTheLsb) {
  // A 4-bit pic_order_cnt_lsb wraps twice in every GOP of 13 pictures: the pictures after a
  // wrap must still sort after those before it.
  SPSParams sps;
  sps.log2MaxPocLsbMinus4 = 0;
  std::vector<Bytes> units{SPSNAL(sps)};
  for (int g = 0; g < 5; ++g) {
    units.push_back(SliceNAL({.nalType = 5, .sliceType = 2, .log2MaxPocLsbMinus4 = 0, .pocLsb = 0}));
    for (int i = 1; i < 12; i += 3) {
      units.push_back(SliceNAL({.sliceType = 0, .log2MaxPocLsbMinus4 = 0, .pocLsb = ((i + 2) * 2) & 15}));
      units.push_back(SliceNAL({.refIdc = 0, .sliceType = 1, .log2MaxPocLsbMinus4 = 0, .pocLsb = (i * 2) & 15}));
      units.push_back(SliceNAL({.refIdc = 0, .sliceType = 1, .log2MaxPocLsbMinus4 = 0, .pocLsb = ((i + 1) * 2) & 15}));
    }
  }
  Bytes data;
  for (const Bytes& u : units) data = Concat({data, {0, 0, 0, 1}, u});
  EXPECT_EQ(H264DisplayOrderPictureTypes(data, 512, {}).substr(0, 13), "IBBPBBPBBPBBP");
  EXPECT_EQ(InferH264GOP(data, {}), (H264GOP{3, 13}));
}

TEST(DisplayOrderTest, PicOrderCntType2FallsBackOnlyWithoutAnSPSList) {
  SPSParams sps;
  sps.pocType = 2;
  std::vector<Bytes> units{SPSNAL(sps)};
  for (int g = 0; g < 5; ++g) {
    units.push_back(SliceNAL({.nalType = 5, .sliceType = 2}));
    for (int i = 0; i < 4; ++i) {
      units.push_back(SliceNAL({.sliceType = 0}));
      units.push_back(SliceNAL({.refIdc = 0, .sliceType = 1}));
      units.push_back(SliceNAL({.refIdc = 0, .sliceType = 1}));
    }
  }
  Bytes data;
  for (const Bytes& u : units) data = Concat({data, {0, 0, 0, 1}, u});
  EXPECT_EQ(H264DisplayOrderPictureTypes(data, 512, {}), "");
  H264SPSInfo facts;
  facts.ProfileID = 100;
  facts.PicOrderCntType = 2;
  facts.FrameMbsOnly = true;
  EXPECT_EQ(InferH264GOP(data, {facts}), std::nullopt);
  // Decode order: an IDR every 13 pictures, anchors 3 apart.
  EXPECT_EQ(InferH264GOP(data, {}), (H264GOP{3, 13}));
}

Bytes FieldStream(bool firstBottom, bool mbaff) {
  SPSParams sps;
  sps.frameMbsOnly = false;
  sps.mbaff = mbaff;
  sps.heightMapUnitsMinus1 = 33;
  return AnnexB({SPSNAL(sps), SliceNAL({.nalType = 5, .sliceType = 2, .bottomField = firstBottom, .fieldSPS = true}),
                 SliceNAL({.sliceType = 0, .bottomField = !firstBottom, .fieldSPS = true})});
}

H264SPSInfo FieldFacts(bool mbaff) {
  SPSParams sps;
  sps.frameMbsOnly = false;
  sps.mbaff = mbaff;
  return ParseH264SPS(SPSNAL(sps));
}

TEST(FieldStructureTest, OrderAndStoreMethod) {
  EXPECT_EQ(H264FirstFieldOrder(FieldStream(true, false), FieldFacts(false)), "BFF");
  EXPECT_EQ(H264FirstFieldOrder(FieldStream(false, false), FieldFacts(false)), "TFF");
  EXPECT_EQ(H264FieldPictureStoreMethod(FieldStream(false, false), FieldFacts(false)), "SeparatedFields");
  EXPECT_EQ(H264FirstFieldOrder(FieldStream(false, true), FieldFacts(true)), "TFF");
  EXPECT_EQ(H264FieldPictureStoreMethod(FieldStream(false, true), FieldFacts(true)), "");
  const H264SPSInfo progressive = ParseH264SPS(SPSNAL({}));
  EXPECT_EQ(H264FirstFieldOrder(FieldStream(false, false), progressive), std::nullopt);
  EXPECT_EQ(H264FieldPictureStoreMethod(FieldStream(false, false), progressive), "");
}

TEST(FieldStructureTest, OnlyTopFieldsCountWithFieldSPSFacts) {
  // Field pairs: top then bottom, each a slice starting at macroblock 0.
  std::vector<Bytes> units;
  for (int i = 0; i < 8; ++i) {
    units.push_back(SliceNAL({.nalType = i == 0 ? 5 : 1, .sliceType = i == 0 ? 2 : 0, .bottomField = false, .fieldSPS = true}));
    units.push_back(SliceNAL({.sliceType = 0, .bottomField = true, .fieldSPS = true}));
  }
  Bytes data;
  for (const Bytes& u : units) data = Concat({data, {0, 0, 0, 1}, u});
  data = Concat({data, {0, 0, 0, 1, 0x09, 0xF0}});  // closes the last unit
  const H264SPSInfo facts = FieldFacts(false);
  std::string with_sps, without_sps;
  std::vector<uint8_t> carry_a, carry_b;
  AppendH264PictureTypes(with_sps, carry_a, data, 512, &facts, nullptr);
  AppendH264PictureTypes(without_sps, carry_b, data, 512, nullptr, nullptr);
  EXPECT_EQ(with_sps, "KPPPPPPP");
  EXPECT_EQ(without_sps, "KPPPPPPPPPPPPPPP");
}

TEST(AppendPictureTypesTest, PiecesThatSplitStartCodesGiveTheSameTypes) {
  const Bytes data = Concat({IBBPStream(3, 10, false), {0, 0, 0, 1, 0x09, 0xF0}});
  std::string whole;
  std::vector<uint8_t> carry;
  AppendH264PictureTypes(whole, carry, data, 512, nullptr, nullptr);
  EXPECT_EQ(whole, "KPBBPBBPBBKPBBPBBPBBKPBBPBBPBB");
  for (size_t step : {1, 2, 3, 5, 7}) {
    std::string pieces;
    std::vector<uint8_t> piece_carry;
    for (size_t at = 0; at < data.size(); at += step) {
      const size_t n = std::min(step, data.size() - at);
      AppendH264PictureTypes(pieces, piece_carry, std::span<const uint8_t>(data).subspan(at, n), 512, nullptr, nullptr);
    }
    EXPECT_EQ(pieces, whole) << "step " << step;
  }
}

TEST(AppendPictureTypesTest, DelimitersLetOnlyTheFirstPictureOfAnAccessUnitCount) {
  // Two slices that each start at macroblock 0 in one access unit (say, two views).
  Bytes data;
  for (int i = 0; i < 4; ++i) {
    data = Concat({data, {0, 0, 0, 1}, AUD(), {0, 0, 0, 1}, SliceNAL({.sliceType = 0}), {0, 0, 0, 1},
                   SliceNAL({.sliceType = 1})});
  }
  data = Concat({data, {0, 0, 0, 1}, AUD()});
  std::string types;
  std::vector<uint8_t> carry;
  H264GOPDelimiterFlags flags;
  AppendH264PictureTypes(types, carry, data, 512, nullptr, &flags);
  EXPECT_EQ(types, "PPPP");
  std::string plain;
  std::vector<uint8_t> plain_carry;
  AppendH264PictureTypes(plain, plain_carry, data, 512, nullptr, nullptr);
  EXPECT_EQ(plain, "PBPBPBPB");
}

TEST(AppendPictureTypesTest, AUnitLargerThanFourMiBIsExaminedAndOnlyATailCarried) {
  Bytes data = Concat({{0, 0, 0, 1}, SliceNAL({.nalType = 5, .sliceType = 2})});
  data.resize(4194304 + 16, 0x55);
  std::string types;
  std::vector<uint8_t> carry;
  AppendH264PictureTypes(types, carry, data, 512, nullptr, nullptr);
  EXPECT_EQ(types, "K");
  EXPECT_EQ(carry, (Bytes{0x55, 0x55, 0x55}));

  // Below the limit the unit waits for the next call.
  Bytes small = Concat({{0, 0, 0, 1}, SliceNAL({.nalType = 5, .sliceType = 2})});
  std::string none;
  std::vector<uint8_t> kept;
  AppendH264PictureTypes(none, kept, small, 512, nullptr, nullptr);
  EXPECT_EQ(none, "");
  EXPECT_EQ(kept, small);
}

TEST(AppendPictureTypesTest, StopsAtTheLimit) {
  const Bytes data = Concat({IBBPStream(3, 10, false), {0, 0, 0, 1, 0x09, 0xF0}});
  std::string types;
  std::vector<uint8_t> carry;
  AppendH264PictureTypes(types, carry, data, 4, nullptr, nullptr);
  EXPECT_EQ(types, "KPBB");
  const std::vector<uint8_t> before = carry;
  AppendH264PictureTypes(types, carry, data, 4, nullptr, nullptr);
  EXPECT_EQ(types, "KPBB");
  EXPECT_EQ(carry, before);
}

}  // namespace h264_gop_test
}  // namespace strev::mediaanalyzer
