#include <gtest/gtest.h>

#include "mediaanalyzer/h264_builders.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace h264_parameter_sets_test {

using namespace testing;

// An avcC record: header bytes, the SPS entries, then the PPS entries.
Bytes AVCC(uint8_t profile, uint8_t level, std::initializer_list<Bytes> sps, std::initializer_list<Bytes> pps) {
  Bytes rec{1, profile, 0, level, 0xFF, static_cast<uint8_t>(0xE0 | sps.size())};
  const auto entry = [&rec](const Bytes& unit) {
    rec.push_back(static_cast<uint8_t>(unit.size() >> 8));
    rec.push_back(static_cast<uint8_t>(unit.size()));
    rec.insert(rec.end(), unit.begin(), unit.end());
  };
  for (const Bytes& s : sps) entry(s);
  rec.push_back(static_cast<uint8_t>(pps.size()));
  for (const Bytes& p : pps) entry(p);
  return rec;
}

TEST(H264SPSTest, HighProfileSizesColourAndHRD) {
  SPSParams p;
  p.crop = std::array{0, 0, 0, 4};  // 1088 → 1080
  VUIParams v;
  v.aspectRatioIdc = 1;
  v.videoFormat = 5;
  v.primaries = 9;
  v.transfer = 16;
  v.matrix = 9;
  v.chromaLoc = 2;
  v.numUnitsInTick = 1001;
  v.timeScale = 60000;
  v.fixedFrameRate = true;
  v.nal = HRDParams{.bitRateScale = 2, .cpbSizeScale = 3, .bitRateValueMinus1 = 99, .cpbSizeValueMinus1 = 49};
  v.picStruct = true;
  p.vui = v;
  const H264SPSInfo s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(s.ProfileID, 100);
  EXPECT_EQ(s.LevelID, 41);
  EXPECT_EQ(s.ChromaFormat, "4:2:0");
  EXPECT_EQ(s.BitDepth, 8);
  EXPECT_EQ(s.RefFrames, 3);
  EXPECT_EQ(s.CodedWidth, 1920u);
  EXPECT_EQ(s.CodedHeight, 1088u);
  EXPECT_EQ(s.Width, 1920u);
  EXPECT_EQ(s.Height, 1080u);
  EXPECT_TRUE(s.Progressive);
  EXPECT_TRUE(s.HasSAR);
  EXPECT_EQ(s.ColorPrimaries, "BT.2020");
  EXPECT_EQ(s.TransferCharacteristics, "PQ");
  EXPECT_EQ(s.MatrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(s.ColorRange, "Limited");
  EXPECT_EQ(s.ChromaSampleLoc, 2);
  EXPECT_DOUBLE_EQ(s.FrameRate, 29.97002997002997);
  EXPECT_TRUE(s.FixedFrameRate);
  // (99 + 1) << (6 + 2) and (49 + 1) << (4 + 3).
  EXPECT_EQ(s.BitRate, 25600);
  EXPECT_EQ(s.BitRateNAL, 25600);
  EXPECT_EQ(s.BufferSize, 6400);
  EXPECT_FALSE(s.HasBitRateVCL);
  EXPECT_TRUE(s.CpbDpbDelaysPresent);
  EXPECT_EQ(s.CpbRemovalDelayLength, 24);
  EXPECT_EQ(s.TimeOffsetLength, 24);
  EXPECT_TRUE(s.PicStructPresent);
}

TEST(H264SPSTest, OnlyAVCLHRDFillsTheCommonFieldsFromIt) {
  SPSParams p;
  VUIParams v;
  v.vcl = HRDParams{.bitRateValueMinus1 = 9, .cpbSizeValueMinus1 = 19, .cbr = true, .cpbRemovalDelayLengthMinus1 = 9,
                    .dpbOutputDelayLengthMinus1 = 4, .timeOffsetLength = 0};
  p.vui = v;
  const H264SPSInfo s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(s.BitRate, 640);
  EXPECT_TRUE(s.BitRateCBR);
  EXPECT_EQ(s.BufferSize, 320);
  EXPECT_EQ(s.BitRateVCL, 640);
  EXPECT_EQ(s.BufferSizeVCL, 320);
  EXPECT_FALSE(s.HasBitRateNAL);
  EXPECT_EQ(s.CpbRemovalDelayLength, 10);
  EXPECT_EQ(s.DpbOutputDelayLength, 5);

  // With both, everything but the VCL fields comes from the NAL HRD.
  p.vui->nal = HRDParams{.bitRateValueMinus1 = 1, .cpbSizeValueMinus1 = 1, .cpbRemovalDelayLengthMinus1 = 2};
  const H264SPSInfo both = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(both.BitRate, 128);
  EXPECT_FALSE(both.BitRateCBR);
  EXPECT_EQ(both.BitRateVCL, 640);
  EXPECT_EQ(both.CpbRemovalDelayLength, 3);
}

TEST(H264SPSTest, InterlacedStreamsDoubleTheHeightAndCropInFieldUnits) {
  SPSParams p;
  p.frameMbsOnly = false;
  p.mbaff = true;
  p.heightMapUnitsMinus1 = 33;  // 34 map units of field pairs: 1088
  p.crop = std::array{0, 0, 0, 2};
  const H264SPSInfo s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(s.CodedHeight, 1088u);
  EXPECT_EQ(s.Height, 1080u);  // 2 × 2 × 2
  EXPECT_FALSE(s.Progressive);
  EXPECT_TRUE(s.MBAFF);
  EXPECT_EQ(H264ScanType(s), "MBAFF");
}

TEST(H264SPSTest, EdgeCases) {
  // An empty or one-byte unit: every 8-bit field reads 255, the rest falls back.
  const H264SPSInfo empty = ParseH264SPS(Bytes{0x67});
  EXPECT_EQ(empty.ProfileID, 255);
  EXPECT_EQ(empty.ConstraintFlags, 255);
  EXPECT_EQ(empty.LevelID, 255);
  EXPECT_EQ(empty.ChromaFormat, "4:2:0");
  EXPECT_EQ(empty.BitDepth, 8);
  EXPECT_EQ(empty.Width, 16u);
  EXPECT_EQ(empty.Height, 16u);
  EXPECT_FALSE(empty.Progressive);
  EXPECT_EQ(H264ScanType(empty), "Interlaced");

  SPSParams p;
  p.vui = VUIParams{.aspectRatioIdc = 255, .sarWidth = 4, .sarHeight = 0};
  H264SPSInfo s = ParseH264SPS(SPSNAL(p));
  EXPECT_FALSE(s.HasSAR);
  EXPECT_EQ(s.SARWidth, 1u);
  EXPECT_EQ(s.SARHeight, 1u);
  p.vui = VUIParams{.aspectRatioIdc = 17};
  EXPECT_FALSE(ParseH264SPS(SPSNAL(p)).HasSAR);
  p.vui = VUIParams{.aspectRatioIdc = 14};
  s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(std::pair(s.SARWidth, s.SARHeight), std::pair(4u, 3u));

  p.vui = VUIParams{.numUnitsInTick = 0, .timeScale = 50};
  s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(s.FrameRate, 0);
  EXPECT_TRUE(s.HasFixedFrameRate);

  p.vui.reset();
  p.crop = std::array{0, 960, 0, 0};  // at least as large as the coded width
  EXPECT_EQ(ParseH264SPS(SPSNAL(p)).Width, 1920u);

  p.crop.reset();
  p.profile = 110;
  p.bitDepthLumaMinus8 = 2;
  p.chromaFormat = 2;
  p.scalingMatrix = true;
  s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(s.BitDepth, 10);
  EXPECT_EQ(s.ChromaFormat, "4:2:2");
  EXPECT_EQ(s.RefFrames, 3);  // the scaling list was skipped at its true length

  p = SPSParams{};
  p.pocType = 1;
  s = ParseH264SPS(SPSNAL(p));
  EXPECT_EQ(s.PicOrderCntType, 1);
  EXPECT_EQ(s.Log2MaxPicOrderCntMinus4, 0);
  EXPECT_EQ(s.Width, 1920u);
}

TEST(H264PPSTest, EntropyMode) {
  EXPECT_EQ(ParseH264PPSCabac(PPSNAL(true)), std::pair(true, true));
  EXPECT_EQ(ParseH264PPSCabac(PPSNAL(false)), std::pair(false, true));
  EXPECT_EQ(ParseH264PPSCabac(Bytes{0x68, 0xC0}), std::pair(false, true));  // ends before the flag
}

TEST(H264HRDTest, ScalesShiftTheValuesAndACutShortHRDFails) {
  BitWriter w;
  w.UE(0).Bits(15, 4).Bits(15, 4).UE(0).UE(0).Bit(1).Bits(0, 20);
  BitReader r(w.bytes());
  const H264HRD hrd = ParseH264HRD(r);
  EXPECT_TRUE(hrd.ok);
  EXPECT_EQ(hrd.bitRate, 1 << 21);
  EXPECT_EQ(hrd.cpbRemovalDelayLength, 1);

  BitWriter cut;
  cut.UE(0).Bits(0, 4);
  BitReader rc(cut.bytes());
  EXPECT_FALSE(ParseH264HRD(rc).ok);
}

TEST(H264FieldsTest, OrderAndForms) {
  SPSParams p;
  p.vui = VUIParams{.videoFormat = 2, .fullRange = true, .primaries = 1, .transfer = 1, .matrix = 1, .chromaLoc = 0};
  const H264SPSInfo s = ParseH264SPS(SPSNAL(p));
  const std::vector<Field> late = BuildH264Fields("High", "L4.1", true, true, false, s);
  EXPECT_EQ(late, (std::vector<Field>{{"Format profile", "High@L4.1"},
                                      {"Color space", "YUV"},
                                      {"Chroma subsampling", "4:2:0"},
                                      {"Chroma subsampling position", "Type 0"},
                                      {"Bit depth", "8 bits"},
                                      {"Standard", "NTSC"},
                                      {"Color range", "Full"},
                                      {"Color primaries", "BT.709"},
                                      {"Transfer characteristics", "BT.709"},
                                      {"Matrix coefficients", "BT.709"},
                                      {"Scan type", "Progressive"},
                                      {"Format settings, Reference frames", "3 frames"},
                                      {"Format settings, CABAC", "Yes"},
                                      {"Format settings", "CABAC / 3 Ref Frames"}}));
  const std::vector<Field> early = BuildH264Fields("High", "L4.1", false, false, true, s);
  EXPECT_EQ(early[5], (Field{"Scan type", "Progressive"}));
  EXPECT_EQ(early.back(), (Field{"Format settings", "3 Ref Frames"}));
  EXPECT_EQ(std::count_if(early.begin(), early.end(), [](const Field& f) { return f.Name == "Color primaries"; }), 0);

  H264SPSInfo none;
  EXPECT_EQ(BuildH264Fields("", "", true, true, false, none), (std::vector<Field>{{"Format settings, CABAC", "Yes"},
                                                                                   {"Format settings", "CABAC"}}));
  // Neither CABAC nor reference frames: nothing for "Format settings" to name.
  EXPECT_EQ(BuildH264Fields("", "", false, true, false, none),
            (std::vector<Field>{{"Format settings, CABAC", "No"}}));
}

TEST(AVCConfigTest, ShortRecordGivesNothing) {
  const AVCConfigDetails d = ParseAVCConfigDetails(Bytes{1, 100, 0, 41, 0xFF, 0xE0});
  EXPECT_TRUE(d.profile.empty());
  EXPECT_TRUE(d.fields.empty());
  EXPECT_EQ(d.sps, H264SPSInfo{});
  EXPECT_EQ(d.config, AVCConfigInfo{});
}

TEST(AVCConfigTest, LevelFromTheSPSWhenTheRecordHasNone) {
  const Bytes sps = SPSNAL({});
  const Bytes pps = PPSNAL(true);
  const AVCConfigDetails d = ParseAVCConfigDetails(AVCC(100, 0, {sps}, {pps}));
  EXPECT_EQ(d.profile, "High");
  EXPECT_EQ(d.config.level, "L4.1");
  EXPECT_TRUE(d.config.containerLevel.empty());
  EXPECT_TRUE(d.config.containerProfileMismatch);
  EXPECT_EQ(d.fields.front(), (Field{"Format profile", "High@L4.1"}));
  EXPECT_EQ(d.config.cabac, true);
  EXPECT_EQ(d.config.nalLengthSize, 4);
  EXPECT_EQ(d.config.parameterSets, Concat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps}));
}

TEST(AVCConfigTest, ProgressiveHighAndConstrainedBaseline) {
  SPSParams high;
  high.constraints = 0x08;
  high.level = 40;
  const AVCConfigDetails h = ParseAVCConfigDetails(AVCC(100, 40, {SPSNAL(high)}, {PPSNAL(true)}));
  EXPECT_EQ(h.profile, "High");
  EXPECT_EQ(h.fields.front(), (Field{"Format profile", "Progressive High@L4"}));
  EXPECT_FALSE(h.config.containerProfileMismatch);

  SPSParams base;
  base.profile = 66;
  base.constraints = 0x40;
  base.level = 30;
  const AVCConfigDetails b = ParseAVCConfigDetails(AVCC(66, 30, {SPSNAL(base)}, {PPSNAL(false)}));
  EXPECT_EQ(b.profile, "Constrained Baseline");
  EXPECT_EQ(b.config.profile, "Constrained Baseline");
  EXPECT_EQ(b.fields.front(), (Field{"Format profile", "Constrained Baseline@L3"}));
}

TEST(AVCConfigTest, DamagedEntries) {
  // A first SPS entry of size 0: the PPS count is the byte right after that size field.
  Bytes rec{1, 100, 0, 41, 0xFF, 0xE1, 0, 0};
  const Bytes pps = PPSNAL(true);
  rec.push_back(1);
  rec.push_back(0);
  rec.push_back(static_cast<uint8_t>(pps.size()));
  rec.insert(rec.end(), pps.begin(), pps.end());
  const AVCConfigDetails zero = ParseAVCConfigDetails(rec);
  EXPECT_EQ(zero.config.cabac, true);
  EXPECT_EQ(zero.sps, H264SPSInfo{});

  // Two SPS entries, the first unparsable: the second is chosen, both are kept.
  const Bytes bad = H264NAL(7, Bytes{0x07});
  SPSParams p;
  p.widthMbsMinus1 = 79;
  const Bytes good = SPSNAL(p);
  const AVCConfigDetails two = ParseAVCConfigDetails(AVCC(100, 41, {bad, good}, {pps}));
  EXPECT_EQ(two.sps.Width, 1280u);
  EXPECT_EQ(two.config.parameterSets, Concat({{0, 0, 0, 1}, bad, {0, 0, 0, 1}, good, {0, 0, 0, 1}, pps}));

  // An entry running past the end keeps what came before.
  Bytes cut = AVCC(100, 41, {good}, {});
  cut[7] = 0xFF;
  EXPECT_TRUE(ParseAVCConfigDetails(cut).config.parameterSets.empty());
}

}  // namespace h264_parameter_sets_test
}  // namespace strev::mediaanalyzer
