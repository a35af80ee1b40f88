#include "mediaanalyzer/internal/matroska_video_seeds.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_video_seeds_test {

using namespace testing;

MatroskaVideoCanonicalInput Video(std::string format, std::string codecID, uint64_t w, uint64_t h) {
  MatroskaVideoCanonicalInput in;
  in.format = std::move(format);
  in.codecID = std::move(codecID);
  in.trackNumber = 1;
  in.video.pixelWidth = w;
  in.video.pixelHeight = h;
  return in;
}

TEST(MatroskaVideoSeed, EmptyRecordGivesTheFixedFacts) {
  const auto seed = MatroskaProbedVideoCanonicalSeed({});
  EXPECT_EQ(SeedKeys(seed), (std::vector<std::string>{"Delay", "Delay_Source", "Default", "Forced"}));
  EXPECT_EQ(SeedValue(seed, "Default"), "No");
}

TEST(MatroskaVideoSeed, HeadTailAndContainerHDR) {
  MatroskaVideoCanonicalInput in = Video("HEVC", "V_MPEGH/ISO/HEVC", 3840, 2160);
  in.compressionAlgorithm = 3;
  in.durationSeconds = 1.2345678;
  in.durationPrecision = 9;
  in.codecName = "Lavc59.37.100 libx265";
  in.video.maxCLL = 1000;
  in.video.masteringPresent = true;
  in.video.masteringPrimaries = "Display P3";
  in.video.masteringLuminanceMin = 0.005;
  in.video.masteringLuminanceMax = 1000;
  const auto seed = MatroskaHEVCCanonicalSeed(in);
  const auto keys = SeedKeys(seed);
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys[2], "MuxingMode") << "right after ID";
  EXPECT_EQ(SeedValue(seed, "Duration"), "1234.5678");
  EXPECT_EQ(SeedDecimals(seed, "Duration"), 9);
  EXPECT_EQ(SeedValue(seed, "MaxCLL"), "1000");
  EXPECT_EQ(SeedText(seed, "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_EQ(SeedValue(seed, "MaxCLL_Source"), "Container");
  EXPECT_EQ(SeedText(seed, "Mastering display luminance"), "min: 0.0050 cd/m2, max: 1000 cd/m2");
  EXPECT_EQ(SeedValue(seed, "MasteringDisplay_Luminance_Min"), "0.0050");
  EXPECT_EQ(SeedText(seed, "Writing library"), "Lavc59.37.100 libx265");
  in.durationPrecision = 3;
  in.compressionAlgorithm = 0;
  const auto rounded = MatroskaStaticVideoCanonicalSeed(in);
  EXPECT_EQ(SeedValue(rounded, "Duration"), "1235");
  EXPECT_EQ(SeedValue(rounded, "MuxingMode"), std::nullopt) << "zlib is no muxing mode for video";
}

TEST(MatroskaVideoSeed, VC1Defaults) {
  const auto seed = MatroskaVC1CanonicalSeed(Video("VC-1", "V_MS/VFW/FOURCC / WVC1", 1920, 1080));
  EXPECT_EQ(SeedValue(seed, "Format_Profile"), "Advanced");
  EXPECT_EQ(SeedValue(seed, "Format_Level"), "3");
  EXPECT_EQ(SeedValue(seed, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(SeedText(seed, "Bit depth"), "8 bits");
  EXPECT_EQ(SeedValue(seed, "ScanType"), "Progressive");
  EXPECT_EQ(SeedValue(seed, "BufferSize"), std::nullopt);
}

TEST(MatroskaVideoSeed, AVCProfileLevelAndStereoPair) {
  MatroskaVideoCanonicalInput in = Video("AVC", "V_MPEG4/ISO/AVC", 1920, 1080);
  in.avcConfig.profile = "High";
  in.avcConfig.level = "L4.1";
  in.avcConfig.cabac = true;
  in.sps.ConstraintFlags = 0x08;
  in.sps.RefFrames = 4;
  auto seed = MatroskaAVCCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "Format_Profile"), "Progressive High");
  EXPECT_EQ(SeedText(seed, "Format profile"), "Progressive High@L4.1");
  EXPECT_EQ(SeedValue(seed, "Format_Level"), "4.1");
  EXPECT_EQ(SeedText(seed, "Format settings, Reference frames"), "4 frames");
  EXPECT_EQ(SeedText(seed, "Format settings"), "CABAC / 4 Ref Frames");

  // A stereo pair states its own profile and level, not a fixed High@L4.1.
  in.sps.ConstraintFlags = 0;
  in.avcConfig.profile = "Main";
  in.avcConfig.level = "L3.1";
  in.video.stereoMode = 13;
  seed = MatroskaAVCCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "Format_Profile"), "Stereo Main@L3.1 / Main@L3.1");
  EXPECT_EQ(SeedText(seed, "Format profile"), "Stereo Main@L3.1 / Main@L3.1");
  EXPECT_EQ(SeedValue(seed, "Format_Level"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "MultiView_Count"), "2");

  in.video.stereoMode = 0;
  in.avcConfig.level = "L";
  in.sps.MBAFF = true;
  in.sps.HasScanType = true;
  EXPECT_EQ(SeedValue(MatroskaAVCCanonicalSeed(in), "Format_Level"), std::nullopt);
  EXPECT_EQ(SeedValue(MatroskaAVCCanonicalSeed(in), "ScanOrder"), "TFF");
}

TEST(MatroskaVideoSeed, HEVCProfileSpecialCaseAndTier) {
  MatroskaVideoCanonicalInput in = Video("HEVC", "V_MPEGH/ISO/HEVC", 1920, 1080);
  in.hevcConfig.profile = "Main";
  in.hevcConfig.level = "0.0";
  in.hevcConfig.chromaSubsampling = "4:0:0";
  in.hevcConfig.tier = "Main";
  auto seed = MatroskaHEVCCanonicalSeed(in);
  EXPECT_EQ(SeedText(seed, "Format profile"), "Main@L5@Main");
  EXPECT_EQ(SeedValue(seed, "Format_Level"), "5");
  EXPECT_EQ(SeedValue(seed, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(SeedText(seed, "Format tier"), std::nullopt);
  in.hevcConfig.profile.clear();
  seed = MatroskaHEVCCanonicalSeed(in);
  EXPECT_EQ(SeedText(seed, "Format tier"), "Main");
}

TEST(MatroskaVideoSeed, HRDFacts) {
  MatroskaVideoCanonicalInput in = Video("AVC", "V_MPEG4/ISO/AVC", 1920, 1080);
  in.bitRate = 5'000'000;
  in.sps.HasBitRate = in.sps.HasBitRateNAL = in.sps.HasBitRateVCL = true;
  in.sps.BitRate = in.sps.BitRateNAL = 20'000'000;
  in.sps.BitRateVCL = 16'000'000;
  in.sps.HasBitRateCBR = true;
  in.sps.BitRateCBR = true;
  in.sps.HasBufferSize = true;
  in.sps.BufferSize = 30'000'000;
  auto seed = MatroskaAVCCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "BitRate_Mode"), "CBR");
  EXPECT_EQ(SeedValue(seed, "BufferSize"), "30000000");
  EXPECT_EQ(SeedValue(seed, "BitRate"), "5000000") << "differing NAL and VCL rates state no bit rate";
  in.sps.BitRateVCL = 20'000'000;
  EXPECT_EQ(SeedValue(MatroskaAVCCanonicalSeed(in), "BitRate"), "20000000");
  in.sps.BitRateCBR = false;
  seed = MatroskaAVCCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "BitRate"), "5000000");
  EXPECT_EQ(SeedValue(seed, "BitRate_Maximum"), "20000000");
  in.hrdDiscarded = true;
  EXPECT_EQ(SeedValue(MatroskaAVCCanonicalSeed(in), "BitRate_Mode"), std::nullopt);
}

TEST(MatroskaVideoSeed, AV1AndVP9CodecFacts) {
  MatroskaVideoCanonicalInput in = Video("AV1", "V_AV1", 1280, 720);
  in.codecPrivate = {0x81, 0x08, 0x0C};
  auto seed = MatroskaStaticVideoCanonicalSeed(in);
  EXPECT_EQ(SeedText(seed, "Format profile"), "Main@L4.0");
  EXPECT_EQ(SeedValue(seed, "Format_Level"), "4.0");
  EXPECT_EQ(SeedValue(seed, "ChromaSubsampling"), "4:2:0");
  EXPECT_EQ(SeedValue(seed, "BitDepth"), "8");
  in.codecPrivate = {0x81, 0x60, 0x4C};
  seed = MatroskaStaticVideoCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "Format_Profile"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "BitDepth"), "10");
  EXPECT_EQ(SeedValue(seed, "ColorSpace"), "YUV");
  seed = MatroskaStaticVideoCanonicalSeed(Video("VP9", "V_VP9", 1280, 720));
  EXPECT_EQ(SeedValue(seed, "ChromaSubsampling_Position"), "Type 1");
}

TEST(MatroskaVideoSeed, Geometry) {
  struct Case {
    std::string name, format, codecID;
    uint64_t w, h, dw, dh;
    bool displayFlags;
    uint32_t sarW, sarH;
    uint64_t storedH;
    std::string par, dar, darText, storedHeight, parOriginal, standard;
  };
  const std::string none = "<none>";
  const Case cases[] = {
      {"AVC 1080p", "AVC", "V_MPEG4/ISO/AVC", 1920, 1080, 0, 0, false, 0, 0, 0, "1.000", "1.778", "16:9", "1088", none,
       none},
      {"VP9 wide display", "VP9", "V_VP9", 1920, 1080, 2560, 1080, true, 0, 0, 0, "1.000", "1.778", "2.39:1", none, none,
       none},
      {"HEVC anamorphic", "HEVC", "V_MPEGH/ISO/HEVC", 1440, 1080, 1920, 1080, true, 0, 0, 0, "1.333", "1.778", "16:9",
       none, none, none},
      {"AVC SAR agrees", "AVC", "V_MPEG4/ISO/AVC", 1440, 1080, 1920, 1080, true, 4, 3, 1088, "1.333", "1.778", "16:9",
       "1088", none, none},
      {"AVC display wins", "AVC", "V_MPEG4/ISO/AVC", 1440, 1080, 2560, 1080, true, 4, 3, 1088, "1.778", "2.370",
       "2.39:1", "1088", "1.333", none},
      {"PAL", "MPEG Video", "V_MPEG2", 720, 576, 0, 0, false, 0, 0, 0, "1.000", "1.250", "5:4", none, none, "PAL"},
      {"NTSC", "MPEG Video", "V_MPEG2", 720, 480, 0, 0, false, 0, 0, 0, "1.000", "1.500", "3:2", none, none, "NTSC"},
      {"704 wide", "MPEG Video", "V_MPEG2", 704, 576, 0, 0, false, 0, 0, 0, "1.000", "1.222", "1.222", none, none, none},
  };
  for (const auto& c : cases) {
    MatroskaVideoCanonicalInput in = Video(c.format, c.codecID, c.w, c.h);
    in.video.displayWidth = c.dw;
    in.video.displayHeight = c.dh;
    in.video.displayWidthPresent = in.video.displayHeightPresent = c.displayFlags;
    in.video.storedHeight = c.storedH;
    if (c.sarW != 0) {
      in.sps.HasSAR = true;
      in.sps.SARWidth = c.sarW;
      in.sps.SARHeight = c.sarH;
    }
    const auto seed = c.format == "AVC"    ? MatroskaAVCCanonicalSeed(in)
                      : c.format == "HEVC" ? MatroskaHEVCCanonicalSeed(in)
                                           : MatroskaStaticVideoCanonicalSeed(in);
    EXPECT_EQ(SeedValue(seed, "PixelAspectRatio").value_or(none), c.par) << c.name;
    EXPECT_EQ(SeedValue(seed, "DisplayAspectRatio").value_or(none), c.dar) << c.name;
    EXPECT_EQ(SeedText(seed, "Display aspect ratio").value_or(none), c.darText) << c.name;
    EXPECT_EQ(SeedValue(seed, "Stored_Height").value_or(none), c.storedHeight) << c.name;
    EXPECT_EQ(SeedValue(seed, "PixelAspectRatio_Original").value_or(none), c.parOriginal) << c.name;
    EXPECT_EQ(SeedValue(seed, "Standard").value_or(none), c.standard) << c.name;
  }
}

TEST(MatroskaVideoSeed, Timing) {
  struct Case {
    std::string name, format, codecID;
    uint64_t defaultDuration;
    double spsRate;
    bool spsFixed;
    std::string value, text, num, den;
  };
  const std::string none = "<none>";
  const Case cases[] = {
      {"VP9 film", "VP9", "V_VP9", 41'708'333, 0, false, "23.976", "23.976 (24000/1001) FPS", "24000", "1001"},
      {"AVC film", "AVC", "V_MPEG4/ISO/AVC", 41'708'333, 0, false, "23.976", "23.976 (24000/1001) FPS", "24000", "1001"},
      {"AVC NTSC video", "AVC", "V_MPEG4/ISO/AVC", 33'366'667, 0, false, "29.970", "29.970 FPS", none, none},
      {"AVC field-rate SPS", "AVC", "V_MPEG4/ISO/AVC", 20'000'000, 25, true, "50.000", "25.000 FPS", "25", "1"},
      {"AVC SPS disagrees", "AVC", "V_MPEG4/ISO/AVC", 40'000'000, 50, true, "25.000", "25.000 FPS", none, none},
      {"AVC SPS says 24", "AVC", "V_MPEG4/ISO/AVC", 41'708'333, 24, true, "23.976", "23.976 (23976/1000) FPS", "23976",
       "1000"},
      {"PAL", "MPEG Video", "V_MPEG2", 40'000'000, 0, false, "25.000", "25.000 FPS", "25", "1"},
  };
  for (const auto& c : cases) {
    MatroskaVideoCanonicalInput in = Video(c.format, c.codecID, 1920, 1080);
    in.defaultDuration = c.defaultDuration;
    in.durationSeconds = 10;
    in.sps.FrameRate = c.spsRate;
    in.sps.HasFixedFrameRate = in.sps.FixedFrameRate = c.spsFixed;
    const auto seed = c.format == "AVC" ? MatroskaAVCCanonicalSeed(in) : MatroskaStaticVideoCanonicalSeed(in);
    EXPECT_EQ(SeedValue(seed, "FrameRate").value_or(none), c.value) << c.name;
    EXPECT_EQ(SeedText(seed, "Frame rate").value_or(none), c.text) << c.name;
    EXPECT_EQ(SeedValue(seed, "FrameRate_Num").value_or(none), c.num) << c.name;
    EXPECT_EQ(SeedValue(seed, "FrameRate_Den").value_or(none), c.den) << c.name;
    EXPECT_EQ(SeedValue(seed, "FrameRate_Mode"), "Constant") << c.name;
  }
  MatroskaVideoCanonicalInput in = Video("VP9", "V_VP9", 1920, 1080);
  in.defaultDuration = 41'708'333;
  in.durationSeconds = 10;
  in.sps.HasFixedFrameRate = true;
  const auto seed = MatroskaStaticVideoCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "FrameCount"), "240");
  EXPECT_EQ(SeedValue(seed, "FrameRate_Mode_Original"), "VFR");
}

TEST(MatroskaVideoSeed, ColourDescription) {
  MatroskaVideoCanonicalInput in = Video("AVC", "V_MPEG4/ISO/AVC", 1920, 1080);
  in.sps.HasColorDescription = true;
  in.sps.ColorRange = "Limited";
  in.video.colourRange = "Limited";
  in.video.colourRangeSource = "Stream";
  auto seed = MatroskaAVCCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "colour_description_present_Source"), "Stream");
  EXPECT_EQ(SeedShownInXML(seed, "colour_description_present"), false);
  EXPECT_EQ(SeedShownInXML(seed, "colour_range"), true);
  EXPECT_EQ(SeedValue(seed, "matrix_coefficients_Source"), "Stream");
  EXPECT_EQ(SeedShownInXML(seed, "matrix_coefficients_Source"), false);
  in.sps.HasColorDescription = false;
  seed = MatroskaAVCCanonicalSeed(in);
  EXPECT_EQ(SeedValue(seed, "colour_description_present"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "colour_primaries_Source"), std::nullopt);
  EXPECT_EQ(SeedValue(seed, "colour_range_Source"), "Stream");
}

}  // namespace matroska_video_seeds_test
}  // namespace strev::mediaanalyzer
