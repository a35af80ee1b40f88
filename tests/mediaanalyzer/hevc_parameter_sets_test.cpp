#include <gtest/gtest.h>

#include "mediaanalyzer/hevc_builders.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/hevc_sps.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace hevc_parameter_sets_test {

using namespace testing;

TEST(HEVCConfigTest, HeaderFieldsWithoutArrays) {
  EXPECT_EQ(ParseHEVCConfig(Bytes(22, 0)).fields, std::vector<Field>{});
  const HEVCConfigResult r = ParseHEVCConfig(HVCC(0x22, 153, 0xFD, 0xFA, {}, 1));
  EXPECT_EQ(r.profile, "Main 10");
  EXPECT_EQ(r.fields, (std::vector<Field>{{"Format profile", "Main 10@L5.1"},
                                          {"Format tier", "High"},
                                          {"Chroma subsampling", "4:2:0"},
                                          {"Bit depth", "10 bits"}}));
  EXPECT_EQ(r.config.nalLengthSize, 2);
  EXPECT_EQ(r.config.sps, H264SPSInfo{});

  // Profile 9 has no name: no profile line, the other lines stay.
  EXPECT_EQ(ParseHEVCConfig(HVCC(0x09, 153, 0xFD, 0xF8, {})).fields.front(), (Field{"Format tier", "Main"}));
  EXPECT_EQ(ParseHEVCConfig(HVCC(0x01, 0, 0xFD, 0xF8, {})).fields.front(), (Field{"Format profile", "Main"}));
  EXPECT_EQ(ParseHEVCConfig(HVCC(0x01, 120, 0xFD, 0xF8, {})).fields.front(), (Field{"Format profile", "Main@L4"}));
}

TEST(HEVCConfigTest, TheSPSAddsTheChromaLocationAndTheFacts) {
  HEVCSPSParams p;
  p.window = std::array{0, 0, 0, 4};
  p.vui = HEVCVUIParams{.videoFormat = 5, .colour = std::array{9, 16, 9}, .chromaLoc = 2};
  const Bytes sps = HEVCSPSNAL(p);
  const HEVCConfigResult r =
      ParseHEVCConfig(HVCC(0x02, 153, 0xFD, 0xFA, {{32, {HEVCNAL(32, Bytes{1, 2, 3})}}, {33, {sps}}}));
  EXPECT_EQ(r.fields[3], (Field{"Chroma subsampling position", "Type 2"}));
  EXPECT_EQ(r.config.sps.Height, 1080u);
  EXPECT_EQ(r.config.sps.CodedHeight, 1088u);
  EXPECT_EQ(r.config.sps.TransferCharacteristics, "PQ");
  EXPECT_EQ(FindHEVCSPSInConfig(HVCC(1, 1, 1, 1, {{33, {sps}}})).size(), sps.size());

  // An entry of length 0 before the SPS array ends the search.
  const HEVCConfigResult damaged = ParseHEVCConfig(HVCC(0x02, 153, 0xFD, 0xFA, {{32, {Bytes{}}}, {33, {sps}}}));
  EXPECT_EQ(damaged.config.sps, H264SPSInfo{});
  EXPECT_EQ(damaged.fields.size(), 4u);
}

TEST(HEVCSPSTest, SizesColourAndTiming) {
  HEVCSPSParams p;
  p.vui = HEVCVUIParams{.videoFormat = 5, .fullRange = true, .colour = std::array{12, 18, 1}, .chromaLoc = 0,
                        .timing = std::array{1001u, 24000u}};
  const H264SPSInfo s = ParseHEVCSPS(HEVCSPSNAL(p));
  EXPECT_EQ(s.ProfileID, 2);
  EXPECT_EQ(s.LevelID, 153);
  EXPECT_EQ(s.HEVCTier, "Main");
  EXPECT_EQ(s.ChromaFormat, "4:2:0");
  EXPECT_EQ(s.BitDepth, 10);
  EXPECT_EQ(s.Width, 1920u);
  EXPECT_EQ(s.Height, 1088u);
  EXPECT_EQ(s.ColorRange, "Full");
  EXPECT_TRUE(s.HasColorDescription);
  EXPECT_EQ(s.ColorPrimaries, "");  // code 12 has no name
  EXPECT_EQ(s.TransferCharacteristics, "HLG");
  EXPECT_EQ(s.MatrixCoefficients, "BT.709");
  EXPECT_TRUE(s.HasChromaLoc);
  EXPECT_DOUBLE_EQ(s.FrameRate, 23.976023976023978);
  EXPECT_FALSE(s.HasScanType);
  EXPECT_EQ(BuildHEVCFieldsFromSPS(s), (std::vector<Field>{{"Format profile", "Main 10@L5.1"},
                                                           {"Format tier", "Main"},
                                                           {"Color space", "YUV"},
                                                           {"Chroma subsampling", "4:2:0"},
                                                           {"Chroma subsampling position", "Type 0"},
                                                           {"Bit depth", "10 bits"}}));

  p.vui = HEVCVUIParams{.timing = std::array{0u, 24000u}};
  const H264SPSInfo no_rate = ParseHEVCSPS(HEVCSPSNAL(p));
  EXPECT_EQ(no_rate.FrameRate, 0);
  EXPECT_FALSE(no_rate.HasChromaLoc);
  EXPECT_EQ(BuildHEVCFieldsFromSPS(H264SPSInfo{}), std::vector<Field>{});
}

TEST(HEVCSPSTest, CropOfTheWholeHeightIsIgnored) {
  HEVCSPSParams p;
  p.window = std::array{0, 0, 0, 544};
  EXPECT_EQ(ParseHEVCSPS(HEVCSPSNAL(p)).Height, 1088u);
  p.chromaFormat = 2;  // 4:2:2: vertical unit 1
  p.window = std::array{1, 1, 0, 8};
  const H264SPSInfo s = ParseHEVCSPS(HEVCSPSNAL(p));
  EXPECT_EQ(s.Width, 1916u);
  EXPECT_EQ(s.Height, 1080u);
}

TEST(HEVCSPSTest, SyntaxThatMustBeWalkedCorrectly) {
  // Each variant changes what precedes the VUI; a wrong walk loses the colour facts or the SPS.
  HEVCSPSParams base;
  base.vui = HEVCVUIParams{.videoFormat = 5, .colour = std::array{9, 16, 9}};
  const auto check = [](const HEVCSPSParams& p, const char* what) {
    const H264SPSInfo s = ParseHEVCSPS(HEVCSPSNAL(p));
    EXPECT_EQ(s.TransferCharacteristics, "PQ") << what;
    EXPECT_EQ(s.Width, 1920u) << what;
  };
  HEVCSPSParams p = base;
  p.maxSubLayersMinus1 = 2;
  p.subLayerProfilePresent = true;
  check(p, "sub-layer profile and level");
  p = base;
  p.scalingLists = true;
  check(p, "scaling lists");
  p = base;
  p.pcm = true;
  check(p, "PCM");
  p = base;
  p.numLongTerm = 3;
  check(p, "long-term pictures");
  p = base;
  // The previous set has three delta POCs: the inter-predicted set reads four entries.
  p.rps = {{false, 2, 1, {}}, {true, 0, 0, {{true, false}, {false, true}, {false, false}, {true, false}}}};
  check(p, "inter-predicted reference picture set");
  p.rps.push_back({true, 0, 0, {{true, false}, {true, false}, {false, true}, {true, false}}});
  check(p, "a set predicted from a predicted set");
}

TEST(HEVCSPSTest, Refusals) {
  HEVCSPSParams p;
  p.log2MaxPocLsbMinus4 = 13;
  EXPECT_EQ(ParseHEVCSPS(HEVCSPSNAL(p)), H264SPSInfo{});
  p = HEVCSPSParams{};
  p.rps = std::vector<HEVCSPSParams::RPS>(65, {false, 1, 0, {}});
  EXPECT_EQ(ParseHEVCSPS(HEVCSPSNAL(p)), H264SPSInfo{});
  EXPECT_EQ(ParseHEVCSPS(Bytes{0x42, 0x01}), H264SPSInfo{});
  // Cut inside profile_tier_level.
  const Bytes whole = HEVCSPSNAL({});
  EXPECT_EQ(ParseHEVCSPS(std::span<const uint8_t>(whole).first(8)), H264SPSInfo{});
}

TEST(HEVCSPSTest, EndingRightBeforeTheVUIFlagIsAccepted) {
  // Build an SPS without VUI and cut it after strong_intra_smoothing_enabled_flag.
  HEVCSPSParams p;
  Bytes rbsp = HEVCSPSRBSP(p);
  // Find the cut by parsing prefixes: the shortest prefix that still parses must be shorter
  // than the whole SPS, and its facts equal the whole one's.
  const H264SPSInfo whole = ParseHEVCSPS(HEVCNAL(33, rbsp));
  ASSERT_NE(whole.Width, 0u);
  size_t shortest = rbsp.size();
  while (shortest > 1 && ParseHEVCSPS(HEVCNAL(33, Bytes(rbsp.begin(), rbsp.begin() + shortest - 1))).Width != 0) {
    --shortest;
  }
  EXPECT_LT(shortest, rbsp.size());
  EXPECT_EQ(ParseHEVCSPS(HEVCNAL(33, Bytes(rbsp.begin(), rbsp.begin() + shortest))), whole);
}

TEST(HEVCSPSTest, ShortTermSetCounts) {
  BitWriter w;
  w.UE(2).UE(1).UE(0).Bit(1).UE(0).Bit(1).UE(0).Bit(1);
  BitReader r(w.bytes());
  EXPECT_EQ(SkipHEVCShortTermRefPicSet(r, 0, {}), 3);

  BitWriter inter;
  inter.Bit(1).Bit(0).UE(0).Bit(1).Bit(0).Bit(1).Bit(0).Bit(0).Bit(1);
  BitReader ri(inter.bytes());
  // Previous set of two delta POCs: three entries, two of them counted.
  EXPECT_EQ(SkipHEVCShortTermRefPicSet(ri, 1, {{2}}), 2);
}

TEST(HEVCLevelTest, Names) {
  for (const auto& [idc, want] : std::vector<std::pair<int, std::string>>{
           {0, ""}, {93, "3.1"}, {120, "4"}, {153, "5.1"}, {186, "6.2"}, {100, "3.3"}}) {
    EXPECT_EQ(HEVCLevelName(static_cast<uint8_t>(idc)), want) << idc;
  }
}

}  // namespace hevc_parameter_sets_test
}  // namespace strev::mediaanalyzer
