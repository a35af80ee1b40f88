// Video probe results written into Matroska video streams, from hand-made probes and from
// whole ffmpeg-written files (track entry, scan, results).
#include <gtest/gtest.h>

#include <random>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/ebml.h"
#include "mediaanalyzer/internal/matroska_info.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tracks.h"
#include "mediaanalyzer/internal/matroska_video_appliers.h"
#include "mediaanalyzer/internal/matroska_video_results.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/matroska_video_scan.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_video_results_test {

using namespace testing;
using FileScan = MatroskaVideoFileScan;

std::string Value(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }

TEST(MatroskaVideoResults, AFD8OnCinemaGeometry) {
  struct Case {
    const char* width;
    const char* height;
    bool cinema;
  };
  for (const Case& c : {Case{"1920", "816", true}, Case{"1920", "1080", false}}) {
    std::vector<Stream> streams = {SeededStream("Video", {{"Width", c.width}, {"Height", c.height}})};
    MatroskaVideoProbes probes;
    probes[1].codec = "AVC";
    probes[1].activeFormat = 8;
    ApplyMatroskaVideoProbes(streams, probes);
    EXPECT_EQ(Value(streams[0], "ActiveFormatDescription"), "8");
    EXPECT_EQ(Value(streams[0], "PixelAspectRatio"), c.cinema ? "0.999" : "");
    EXPECT_EQ(Value(streams[0], "DisplayAspectRatio"), c.cinema ? "2.350" : "");
  }
}

// "BT.2020 (10-bit)" alone is SDR: only the alternative-transfer SEI's HLG makes it HLG, and the
// container's range and matrix stay either way.
TEST(MatroskaVideoResults, BT2020TenBitNeedsTheHLGSignal) {
  for (const int alternative : {0, 18}) {
    std::vector<Stream> streams = {SeededStream("Video", {{"transfer_characteristics", "BT.2020 (10-bit)"},
                                                {"colour_range", "Full"},
                                                {"matrix_coefficients", "BT.2020 constant"}})};
    MatroskaVideoProbes probes;
    probes[1].codec = "HEVC";
    probes[1].hdrInfo.alternativeTransfer = alternative;
    ApplyMatroskaVideoProbes(streams, probes);
    const Stream& s = streams[0];
    EXPECT_EQ(Value(s, "transfer_characteristics_Original"), alternative == 18 ? "HLG / BT.2020 (10-bit)" : "");
    EXPECT_EQ(Value(s, "colour_range"), "Full");
    EXPECT_EQ(Value(s, "matrix_coefficients"), "BT.2020 constant");
    EXPECT_EQ(Value(s, "colour_description_present_Source"), alternative == 18 ? "Container / Stream" : "");
  }
}

TEST(MatroskaVideoResults, LightLevelsAloneCompleteTheColourLines) {
  std::vector<Stream> streams = {SeededStream("Video", {})};
  ReplaceCanonicalSeedText(&streams[0], "Format", "HEVC");
  MatroskaVideoProbes probes;
  probes[1].codec = "HEVC";
  probes[1].hdrInfo.maxCLL = 1000;
  probes[1].hdrInfo.hasMastering = true;  // a maximum of 0 is no valid luminance
  ApplyMatroskaVideoProbes(streams, probes);
  const Stream& s = streams[0];
  EXPECT_EQ(Value(s, "MaxCLL"), "1000");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_EQ(Value(s, "MasteringDisplay_Luminance"), "");
  EXPECT_FALSE(SeedText(s.canonicalSeed, "HDR format"));
  EXPECT_EQ(SeedText(s.canonicalSeed, "Transfer characteristics"), "PQ");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Color range"), "Limited");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Color space"), "YUV");
}

Stream DolbyVisionStream(uint8_t profile, uint8_t compatibility, int count) {
  Stream s = SeededStream("Video", {});
  ReplaceCanonicalSeedText(&s, "Format", "HEVC");
  auto carry = std::make_shared<MatroskaTrackCarry>();
  carry->hasDolbyVision = true;
  carry->dolbyVisionCount = count;
  carry->dolbyVision = {.versionMajor = 1, .versionMinor = 0, .profile = profile, .level = 6, .rpuPresent = true,
                        .elPresent = false, .blPresent = true, .compatibilityID = compatibility, .compressionID = 0};
  s.mkvTrack = carry;
  return s;
}

MatroskaVideoProbes HEVCProbe(const HEVCHDRInfo& hdr) {
  MatroskaVideoProbes probes;
  probes[1].codec = "HEVC";
  probes[1].hdrInfo = hdr;
  return probes;
}

HEVCHDRInfo HDR10() {
  HEVCHDRInfo h;
  h.masteringPrimaries = "BT.2020";
  h.hasMastering = true;
  h.masteringLuminanceMin = 0.005;
  h.masteringLuminanceMax = 1000;
  return h;
}

TEST(MatroskaVideoResults, DolbyVisionWithHDR10Metadata) {
  std::vector<Stream> streams = {DolbyVisionStream(8, 1, 1)};
  auto probes = HEVCProbe(HDR10());
  ApplyMatroskaVideoProbes(streams, probes);
  const Stream& s = streams[0];
  EXPECT_EQ(Value(s, "HDR_Format"), "Dolby Vision / SMPTE ST 2086");
  EXPECT_EQ(Value(s, "HDR_Format_Version"), "1.0 / ");
  EXPECT_EQ(Value(s, "HDR_Format_Profile"), "dvhe.08 / ");
  EXPECT_EQ(Value(s, "HDR_Format_Level"), "06 / ");
  EXPECT_EQ(Value(s, "HDR_Format_Settings"), "BL+RPU / ");
  EXPECT_EQ(Value(s, "HDR_Format_Compatibility"), "HDR10 / HDR10");
  EXPECT_EQ(Value(s, "HDR_Format_Compression"), "None / ");
  EXPECT_EQ(SeedText(s.canonicalSeed, "HDR format"), "SMPTE ST 2086, HDR10 compatible");
}

TEST(MatroskaVideoResults, DolbyVisionAloneRepeatsPerConfiguration) {
  std::vector<Stream> streams = {DolbyVisionStream(8, 1, 2)};
  auto probes = HEVCProbe({});
  ApplyMatroskaVideoProbes(streams, probes);
  const Stream& s = streams[0];
  EXPECT_EQ(Value(s, "HDR_Format"), "Dolby Vision / Dolby Vision");
  EXPECT_EQ(Value(s, "HDR_Format_Version"), "1.0 / 1.0");
  EXPECT_EQ(Value(s, "HDR_Format_Compression"), "None / None");
  EXPECT_EQ(Value(s, "HDR_Format_Profile"), "dvhe.08 / dvhe.08");
  EXPECT_EQ(Value(s, "HDR_Format_Compatibility"), "");
  const auto text = SeedText(s.canonicalSeed, "HDR format");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Dolby Vision, Version 1.0")) << *text;
  EXPECT_EQ(text->find("compatible"), std::string::npos) << *text;
}

TEST(MatroskaVideoResults, DolbyVisionProfile5Colour) {
  std::vector<Stream> streams = {DolbyVisionStream(5, 0, 1)};
  ReplaceCanonicalSeedFill(&streams[0], "colour_range", "Limited", "Color range", "Limited");
  auto probes = HEVCProbe({});
  ApplyMatroskaVideoProbes(streams, probes);
  const Stream& s = streams[0];
  EXPECT_EQ(Value(s, "colour_range"), "Full");
  EXPECT_EQ(Value(s, "matrix_coefficients"), "IPT-PQ-C2");
  EXPECT_EQ(Value(s, "transfer_characteristics"), "PQ");
  EXPECT_EQ(Value(s, "colour_primaries_Original_Source"), "Stream");
  EXPECT_EQ(Value(s, "HDR_Format_Compression"), "None");
  EXPECT_EQ(SeedShownInXML(s.canonicalSeed, "transfer_characteristics_Source"), true);
}

TEST(MatroskaVideoResults, HDR10PlusVersions) {
  struct Case {
    int64_t version;
    bool toneMapping;
    const char* compatibility;
  };
  for (const Case& c : {Case{0, false, ""}, Case{1, false, "HDR10+ Profile A"}, Case{1, true, "HDR10+ Profile B"}}) {
    SCOPED_TRACE(c.version);
    std::vector<Stream> streams = {SeededStream("Video", {})};
    ReplaceCanonicalSeedText(&streams[0], "Format", "HEVC");
    HEVCHDRInfo h;
    h.hdr10Plus = true;
    h.hdr10PlusVersion = c.version;
    h.hdr10PlusToneMapping = c.toneMapping;
    auto probes = HEVCProbe(h);
    ApplyMatroskaVideoProbes(streams, probes);
    EXPECT_EQ(Value(streams[0], "HDR_Format"), "SMPTE ST 2094 App 4");
    EXPECT_EQ(Value(streams[0], "HDR_Format_Version"), std::to_string(c.version));
    EXPECT_EQ(Value(streams[0], "HDR_Format_Compatibility"), c.compatibility);
  }
}

TEST(MatroskaVideoResults, RepeatValue) {
  EXPECT_EQ(RepeatMatroskaValue("None", 3), "None / None / None");
  EXPECT_EQ(RepeatMatroskaValue("None", 1), "None");
  EXPECT_EQ(RepeatMatroskaValue("None", 0), "None");
  EXPECT_EQ(RepeatMatroskaValue("None", -4), "None");
}

TEST(MatroskaVideoResults, AVCFieldCadence) {
  H264SPSInfo sps;
  sps.FrameRate = 29.97;
  {
    Stream s = SeededStream("Video", {{"FrameRate", "59.940"}});
    ApplyMatroskaAVCFieldCadence(&s, sps);
    EXPECT_EQ(Value(s, "FrameRate_Mode"), "VFR");
    EXPECT_EQ(Value(s, "FrameRate"), "59.940");
    EXPECT_EQ(SeedText(s.canonicalSeed, "Frame rate"), "59.940 FPS");
    EXPECT_EQ(Value(s, "FrameRate_Original"), "29.970");
    // The rounded container rate (59.940) is 60 ÷ 1.001001 within 2e-6: the 1000 form.
    EXPECT_EQ(Value(s, "FrameRate_Num"), "59940");
    EXPECT_EQ(Value(s, "FrameRate_Den"), "1000");
  }
  for (const char* rate : {"59.942", "", "fast"}) {
    Stream s = SeededStream("Video", {{"FrameRate", rate}});
    ApplyMatroskaAVCFieldCadence(&s, sps);
    EXPECT_EQ(Value(s, "FrameRate_Mode"), "") << rate;
  }
}

TEST(MatroskaVideoResults, ProbeOfAnotherTrackChangesNothing) {
  std::vector<Stream> streams = {SeededStream("Video", {{"Width", "1920"}, {"Height", "816"}})};
  const auto before = streams[0].canonicalSeed;
  MatroskaVideoProbes probes;
  probes[2].codec = "AVC";
  probes[2].activeFormat = 8;
  ApplyMatroskaVideoProbes(streams, probes);
  EXPECT_EQ(streams[0].canonicalSeed, before);
}

TEST(MatroskaVideoResults, TMPGEncLibrary) {
  struct Case {
    const char* probe;
    const char* library;
    const char* version;
  };
  for (const Case& c : {Case{"TMPGEnc Video Mastering Works 7 Version 7.0", "encoded by TMPGEnc TMPGEnc Video Mastering Works 7 Version 7.0",
                             "TMPGEnc Video Mastering Works 7 Version 7.0"},
                        Case{"encoded by TMPGEnc 4.0 XPress", "encoded by TMPGEnc 4.0 XPress", "4.0 XPress"},
                        Case{"Other Encoder 2", "Other Encoder 2", ""}}) {
    std::vector<Stream> streams = {SeededStream("Video", {})};
    MatroskaVideoProbes probes;
    probes[1] = NewMatroskaMPEG2VideoProbe({});
    probes[1].writingLib = c.probe;
    ApplyMatroskaVideoProbes(streams, probes);
    EXPECT_EQ(Value(streams[0], "Encoded_Library"), c.library);
    EXPECT_EQ(Value(streams[0], "Encoded_Library_Version"), c.version);
    EXPECT_EQ(Value(streams[0], "Encoded_Library_Name"), c.version[0] ? "TMPGEnc" : "");
  }
}

FileScan ScanVideoFile(const std::vector<uint8_t>& file, const std::string& codec) {
  return ScanMatroskaVideoFile(file, codec);
}

TEST(MatroskaVideoResultsFiles, X264GOPAndEncoder) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-t", "6", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-g", "24", "-bf", "2", "-x264-params",
                                  "b-adapt=0:scenecut=0", "-an"},
                                 "mkv");
  const FileScan f = ScanVideoFile(file, "AVC");
  ASSERT_EQ(f.streams.size(), 1u);
  const Stream& s = f.streams[0];
  EXPECT_EQ(Value(s, "Format_Settings_GOP"), "M=3, N=24");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format settings, GOP"), "M=3, N=24");
  EXPECT_TRUE(Value(s, "Encoded_Library").starts_with("x264 - core ")) << Value(s, "Encoded_Library");
  EXPECT_EQ(Value(s, "Encoded_Library_Name"), "x264");
  EXPECT_NE(Value(s, "Encoded_Library_Settings").find("keyint=24"), std::string::npos);
  EXPECT_EQ(Value(s, "Format_Settings_SliceCount"), "");  // one slice per picture
}

TEST(MatroskaVideoResultsFiles, X265HDR10) {
  const std::string params =
      "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(10000000,50):max-cll=1000,400:"
      "hdr10-opt=1:repeat-headers=1";
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-frames:v", "4",
                                  "-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                  params, "-an"},
                                 "mkv");
  const FileScan f = ScanVideoFile(file, "HEVC");
  ASSERT_EQ(f.streams.size(), 1u);
  const Stream& s = f.streams[0];
  EXPECT_EQ(SeedText(s.canonicalSeed, "HDR format"), "SMPTE ST 2086, HDR10 compatible");
  EXPECT_EQ(Value(s, "MaxCLL"), "1000");
  EXPECT_EQ(Value(s, "MaxFALL"), "400");
  EXPECT_EQ(Value(s, "MasteringDisplay_ColorPrimaries"), "BT.2020");
  EXPECT_EQ(Value(s, "MasteringDisplay_Luminance"), "min: 0.0050 cd/m2, max: 1000 cd/m2");
  EXPECT_EQ(Value(s, "Encoded_Library_Name"), "x265");
}


TEST(MatroskaVideoResultsFiles, X264MBAFFInBand) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "10", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-flags", "+ilme+ildct", "-top", "1",
                                  "-x264-params", "repeat-headers=1", "-an"},
                                 "mkv");
  const FileScan f = ScanVideoFile(file, "AVC");
  ASSERT_EQ(f.streams.size(), 1u);
  EXPECT_EQ(Value(f.streams[0], "ScanType"), "MBAFF");
  EXPECT_EQ(Value(f.streams[0], "ScanOrder"), "TFF");
}

TEST(MatroskaVideoResultsFiles, VP9Profiles) {
  struct Case {
    const char* pixfmt;
    const char* profile;
    const char* depth;
    const char* chroma;
  };
  for (const Case& c : {Case{"yuv420p", "0", "8", "4:2:0"}, Case{"yuv444p", "1", "8", "4:4:4"},
                        Case{"yuv420p10le", "2", "10", "4:2:0"}}) {
    SCOPED_TRACE(c.pixfmt);
    const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-frames:v", "2", "-pix_fmt",
                                    c.pixfmt, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                    "-colorspace", "bt709", "-color_range", "tv", "-an"},
                                   "mkv");
    const FileScan f = ScanVideoFile(file, "VP9");
    ASSERT_EQ(f.streams.size(), 1u);
    const Stream& s = f.streams[0];
    EXPECT_EQ(Value(s, "Format_Profile"), c.profile);
    EXPECT_EQ(Value(s, "BitDepth"), c.depth);
    EXPECT_EQ(SeedText(s.canonicalSeed, "Bit depth"), std::string(c.depth) + " bits");
    EXPECT_EQ(Value(s, "ChromaSubsampling"), c.chroma);
    EXPECT_EQ(Value(s, "ColorSpace"), "YUV");
    if (std::string(c.chroma) == "4:2:0") {
      EXPECT_EQ(Value(s, "ChromaSubsampling_Position"), "Type 1");
    }
    EXPECT_EQ(Value(s, "matrix_coefficients"), "BT.709");
    EXPECT_EQ(Value(s, "colour_range"), "Limited");
    // The container's Colour element gave the same range and matrix.
    EXPECT_EQ(Value(s, "colour_range_Source"), "Container / Stream");
    EXPECT_EQ(Value(s, "matrix_coefficients_Source"), "Container / Stream");
  }
}

TEST(MatroskaVideoResultsFiles, AV1ColourAndFilmGrain) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-frames:v", "2", "-c:v",
                                  "libaom-av1", "-cpu-used", "8", "-usage", "realtime", "-denoise-noise-level", "10",
                                  "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                  "-color_range", "tv", "-an"},
                                 "mkv");
  const FileScan f = ScanVideoFile(file, "AV1");
  ASSERT_EQ(f.streams.size(), 1u);
  const Stream& s = f.streams[0];
  EXPECT_EQ(Value(s, "colour_primaries"), "BT.709");
  EXPECT_EQ(Value(s, "transfer_characteristics"), "BT.709");
  EXPECT_EQ(Value(s, "matrix_coefficients"), "BT.709");
  EXPECT_EQ(Value(s, "colour_description_present"), "Yes");
  EXPECT_EQ(SeedText(s.canonicalSeed, "Format settings"), "Film Grain Synthesis");
}

TEST(MatroskaVideoResultsFiles, XvidWithHeadersInTheFrames) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "12", "-c:v",
                                  "libxvid", "-bf", "2", "-flags", "+qpel", "-bsf:v", "dump_extra", "-an"},
                                 "mkv");
  const FileScan f = ScanVideoFile(file, "MPEG-4 Visual");
  ASSERT_EQ(f.streams.size(), 1u);
  const Stream& s = f.streams[0];
  EXPECT_TRUE(f.probes.at(1).mpeg4Seen);
  EXPECT_EQ(Value(s, "Format"), "MPEG-4 Visual");
  EXPECT_EQ(Value(s, "Format_Settings_BVOP"), "1");
  EXPECT_EQ(Value(s, "Format_Settings_QPel"), "Yes");
  EXPECT_EQ(Value(s, "Encoded_Library_Name"), "XviD");
  EXPECT_EQ(Value(s, "Compression_Mode"), "Lossy");
}

// Random damage to the frames of real files never breaks the probes or their results: every
// codec's probe and applier runs over damaged frames (the stand-in for a fuzz target).
TEST(MatroskaVideoResultsFiles, DamagedFramesNeverBreakTheResults) {
  struct Case {
    const char* codec;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"MPEG Video", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "12", "-c:v", "mpeg2video",
                      "-g", "6", "-bf", "2", "-timecode", "01:00:00:00", "-an"}},
      {"MPEG-4 Visual", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "12", "-c:v", "libxvid",
                         "-bf", "2", "-flags", "+qpel", "-bsf:v", "dump_extra", "-an"}},
      {"VP9", {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-frames:v", "2", "-pix_fmt", "yuv420p", "-c:v",
               "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-colorspace", "bt709", "-color_range", "tv",
               "-an"}},
      {"AV1", {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-frames:v", "2", "-c:v", "libaom-av1",
               "-cpu-used", "8", "-usage", "realtime", "-denoise-noise-level", "10", "-color_primaries", "bt709",
               "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv", "-an"}},
      {"AVC", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "10", "-c:v", "libx264", "-preset",
               "ultrafast", "-flags", "+ilme+ildct", "-top", "1", "-x264-params", "repeat-headers=1", "-an"}},
      {"HEVC", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-frames:v", "4", "-c:v", "libx265", "-preset",
                "ultrafast", "-x265-params", "repeat-headers=1:max-cll=1000,400", "-an"}},
  };
  std::mt19937 rng(39);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const auto file = FFmpegOutput(c.args, "mkv");
    const FileScan intact = ScanVideoFile(file, c.codec);
    ASSERT_EQ(intact.streams.size(), 1u);
    size_t clusters = 0;
    int64_t start = 0, size = 0;
    WalkEbml(file, [&](const EbmlElement& segment) {
      if (segment.id != 0x18538067) return;
      start = static_cast<int64_t>(segment.dataOffset);
      size = static_cast<int64_t>(segment.data.size());
      WalkEbml(segment.data, [&](const EbmlElement& e) {
        if (e.id == 0x1F43B675 && clusters == 0) clusters = segment.dataOffset + e.dataOffset;
      });
    });
    ASSERT_GT(clusters, 0u);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> damaged = file;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        damaged[clusters + rng() % (damaged.size() - clusters)] = static_cast<uint8_t>(rng());
      }
      std::vector<Stream> streams = intact.streams;
      MatroskaVideoProbes probes;
      probes[1] = NewTestVideoProbe(MatroskaCarryOf(streams[0]), c.codec);
      MatroskaAudioProbes audio;
      MatroskaMemorySource source(damaged);
      MatroskaScanInput in;
      in.trackCount = 1;
      (void)ScanMatroskaClusters(source, start, size, audio, probes, in);
      ApplyMatroskaVideoProbes(streams, probes);
      ApplyMatroskaBitsPerPixelFrame(streams);
      EXPECT_EQ(streams[0].Kind, "Video");
    }
  }
}

}  // namespace matroska_video_results_test
}  // namespace strev::mediaanalyzer
