// The appliers of the Matroska video probes: HRD facts, cinema geometry, probed colour, MPEG-4
// Visual and MPEG-1/2 facts, bits per pixel and frame; from hand-made facts and from
// ffmpeg-written files whose values follow from their command lines.
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/canonical_seed.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/matroska_stats.h"
#include "mediaanalyzer/internal/matroska_tag_stats_apply.h"
#include "mediaanalyzer/internal/matroska_video_appliers.h"
#include "mediaanalyzer/internal/matroska_video_results.h"
#include "mediaanalyzer/internal/numbers.h"
#include "mediaanalyzer/matroska_video_scan.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/seed_lookup.h"

namespace strev::mediaanalyzer {
namespace matroska_video_appliers_test {

using namespace testing;

std::string Value(const Stream& s, std::string_view key) { return MatroskaStreamScalar(key, s); }
std::string Text(const Stream& s, std::string_view label) { return MatroskaStreamDisplay(label, s); }

TEST(MatroskaVideoAppliers, InBandHRD) {
  H264SPSInfo cbr;
  cbr.HasBitRateCBR = cbr.BitRateCBR = true;
  cbr.HasBitRate = true;
  cbr.BitRate = 20000000;
  {
    SCOPED_TRACE("CBR over a stored bit rate: the mode only");
    Stream s = SeededStream("Video", {{"BitRate", "15000000"}});
    ApplyMatroskaInBandH264HRD(&s, cbr);
    EXPECT_EQ(Value(s, "BitRate"), "15000000");
    EXPECT_EQ(Value(s, "BitRate_Mode"), "CBR");
    EXPECT_EQ(Text(s, "Bit rate mode"), "Constant");
  }
  {
    SCOPED_TRACE("CBR without a stored bit rate");
    Stream s = SeededStream("Video", {});
    ApplyMatroskaInBandH264HRD(&s, cbr);
    EXPECT_EQ(Value(s, "BitRate"), "20000000");
    EXPECT_EQ(Text(s, "Bit rate"), "20.0 Mb/s");
    EXPECT_EQ(Value(s, "BitRate_Maximum"), "");
  }
  {
    SCOPED_TRACE("NAL and VCL rates differ: no rate, both buffer sizes");
    H264SPSInfo sps;
    sps.HasBitRateCBR = true;
    sps.HasBitRate = sps.HasBitRateNAL = sps.HasBitRateVCL = true;
    sps.BitRate = sps.BitRateNAL = 12000000;
    sps.BitRateVCL = 10000000;
    sps.HasBufferSize = sps.HasBufferSizeNAL = sps.HasBufferSizeVCL = true;
    sps.BufferSize = sps.BufferSizeNAL = 14000000;
    sps.BufferSizeVCL = 11000000;
    Stream s = SeededStream("Video", {});
    ApplyMatroskaInBandH264HRD(&s, sps);
    EXPECT_EQ(Value(s, "BitRate_Mode"), "VBR");
    EXPECT_EQ(Text(s, "Bit rate mode"), "Variable");
    EXPECT_EQ(Value(s, "BufferSize"), "14000000 / 11000000");
    EXPECT_EQ(Value(s, "BitRate"), "");
    EXPECT_EQ(Value(s, "BitRate_Maximum"), "");
  }
  {
    SCOPED_TRACE("VBR: the maximum bit rate");
    H264SPSInfo sps;
    sps.HasBitRate = true;
    sps.BitRate = 40000000;
    Stream s = SeededStream("Video", {{"BitRate", "9000000"}});
    ApplyMatroskaInBandH264HRD(&s, sps);
    EXPECT_EQ(Value(s, "BitRate_Maximum"), "40000000");
    EXPECT_EQ(Text(s, "Maximum bit rate"), "40.0 Mb/s");
    EXPECT_EQ(Value(s, "BitRate_Mode"), "");  // the SPS said neither
  }
}

TEST(MatroskaVideoAppliers, AFD8CinemaGeometry) {
  struct Case {
    const char* dar;
    const char* width;
    const char* height;
    bool cinema;
  };
  for (const Case& c : {Case{"2.35", "", "", true}, Case{"2.36", "", "", true}, Case{"2.34", "", "", false},
                        Case{"", "1920", "816", true}, Case{"1.778", "1920", "816", true},
                        Case{"1.778", "1920", "1080", false}, Case{"", "1920", "0", false}}) {
    SCOPED_TRACE(fmt::format("{} {}x{}", c.dar, c.width, c.height));
    Stream s = SeededStream("Video", {{"DisplayAspectRatio", c.dar}, {"Width", c.width}, {"Height", c.height}});
    EXPECT_EQ(MatroskaAFD8MatchesCinemaGeometry(s), c.cinema);
  }
}

TEST(MatroskaVideoAppliers, ProbedColour) {
  {
    SCOPED_TRACE("AV1 agreeing with the container");
    Stream s = SeededStream("Video", {{"colour_primaries", "BT.709"}, {"colour_primaries_Source", "Container"}});
    ApplyMatroskaProbedColor(&s, true, "Limited", "BT.709", "BT.709", "BT.709");
    EXPECT_EQ(Value(s, "colour_primaries_Source"), "Container / Stream");
    EXPECT_EQ(Value(s, "colour_description_present"), "Yes");
    EXPECT_EQ(Value(s, "colour_description_present_Source"), "Container / Stream");
    EXPECT_EQ(SeedShownInXML(s.canonicalSeed, "colour_description_present"), true);
    EXPECT_EQ(Value(s, "colour_range"), "Limited");
    EXPECT_EQ(Value(s, "colour_range_Source"), "Stream");
    EXPECT_EQ(Value(s, "matrix_coefficients_Source"), "Container / Stream");  // the container had colour
    EXPECT_EQ(Text(s, "Transfer characteristics"), "BT.709");
  }
  {
    SCOPED_TRACE("HEVC differing from the container");
    Stream s = SeededStream("Video", {{"colour_primaries", "BT.709"}, {"colour_primaries_Source", "Container"}});
    ApplyMatroskaProbedColor(&s, true, "", "BT.2020", "", "");
    EXPECT_EQ(Value(s, "colour_primaries"), "BT.709");
    EXPECT_EQ(Value(s, "colour_primaries_Source"), "Container");
  }
  {
    SCOPED_TRACE("VP9: no description flag, range and matrix only");
    Stream s = SeededStream("Video", {});
    ApplyMatroskaProbedColor(&s, false, "Full", "", "", "BT.709");
    EXPECT_EQ(Value(s, "colour_description_present"), "");
    EXPECT_EQ(Value(s, "colour_range"), "Full");
    EXPECT_EQ(Value(s, "matrix_coefficients"), "BT.709");
    EXPECT_EQ(Value(s, "matrix_coefficients_Source"), "Stream");
    EXPECT_EQ(Value(s, "colour_primaries"), "");
  }
}

TEST(MatroskaVideoAppliers, MPEG4VisualFacts) {
  MPEG4VisualInfo info;
  info.Profile = "Advanced Simple@L5";
  info.BVOP = true;
  info.QPel = false;
  info.GMC = "No warppoints";
  info.Matrix = "Default (H.263)";
  info.BitDepth = "8 bits";
  info.WritingLibrary = "XviD0064";
  Stream s = SeededStream("Video", {});
  ApplyMatroskaMPEG4VisualProbe(&s, info);
  EXPECT_EQ(Value(s, "Format"), "MPEG-4 Visual");
  EXPECT_EQ(Value(s, "Format_Profile"), "Advanced Simple");
  EXPECT_EQ(Text(s, "Format profile"), "Advanced Simple@L5");
  EXPECT_EQ(Value(s, "Format_Level"), "5");
  EXPECT_EQ(Value(s, "Format_Settings_BVOP"), "1");
  EXPECT_EQ(Value(s, "Format_Settings_QPel"), "No");
  EXPECT_EQ(Value(s, "Format_Settings_GMC"), "No");
  EXPECT_EQ(Text(s, "Format settings, GMC"), "No warppoints");
  EXPECT_EQ(Value(s, "BitDepth"), "8");
  EXPECT_EQ(Text(s, "Bit depth"), "8 bits");
  EXPECT_EQ(Value(s, "Compression_Mode"), "Lossy");
  EXPECT_EQ(Value(s, "Encoded_Library"), "XviD0064");
  EXPECT_EQ(Value(s, "Encoded_Library_Name"), "XviD");
  EXPECT_FALSE(Value(s, "Encoded_Library_Version").empty());

  info.GMC = "1 warppoint";
  info.WritingLibrary = "Lavc59.37.100";
  Stream other = SeededStream("Video", {});
  ApplyMatroskaMPEG4VisualProbe(&other, info);
  EXPECT_EQ(Value(other, "Format_Settings_GMC"), "1 warppoint");
  EXPECT_EQ(Value(other, "Encoded_Library_Name"), "");
}

TEST(MatroskaVideoAppliers, BitsPerPixelFrame) {
  std::vector<Stream> streams = {
      SeededStream("Video", {{"Width", "1920"}, {"Height", "1080"}, {"FrameRate", "24.000"}, {"BitRate", "10000000"}}),
      SeededStream("Video", {{"Width", "1920"}, {"Height", "1080"}, {"FrameRate", "24.000"}, {"BitRate_Nominal", "10000000"}}),
      SeededStream("Video", {{"Width", "1920"}, {"Height", "1080"}, {"FrameRate", "24.000"}, {"BitRate", "10000000"}}),
      SeededStream("Video", {{"Width", "1920"}, {"Height", "1080"}, {"BitRate", "10000000"}}),
  };
  ReplaceCanonicalSeedText(&streams[2], "Bits/(Pixel*Frame)", "0.500");
  ApplyMatroskaBitsPerPixelFrame(streams);
  EXPECT_EQ(Text(streams[0], "Bits/(Pixel*Frame)"), "0.201");
  EXPECT_EQ(Text(streams[1], "Bits/(Pixel*Frame)"), "0.201");
  EXPECT_EQ(Text(streams[2], "Bits/(Pixel*Frame)"), "0.500");
  EXPECT_EQ(Text(streams[3], "Bits/(Pixel*Frame)"), "");  // no frame rate
}

TEST(MatroskaVideoAppliers, TrackNumbers) {
  struct Case {
    const char* text;
    uint64_t want;
  };
  for (const Case& c : {Case{"", 0}, Case{"12", 12}, Case{"12a", 0}, Case{"-1", 0},
                        Case{"18446744073709551615", UINT64_MAX}, Case{"18446744073709551616", UINT64_MAX},
                        Case{"99999999999999999999999", UINT64_MAX}}) {
    EXPECT_EQ(ParseMatroskaTrackID(c.text), c.want) << c.text;
  }
  EXPECT_FALSE(ParseInt(""));
  EXPECT_FALSE(ParseInt("12a"));
  EXPECT_FALSE(ParseInt("-"));
  EXPECT_FALSE(ParseInt("9223372036854775808"));
  EXPECT_EQ(ParseInt("-42"), -42);
  EXPECT_EQ(StreamTrackNumber(SeededStream("Video", {})), 1u);
  EXPECT_EQ(StreamTrackUID(SeededStream("Video", {{"UniqueID", "18446744073709551616"}})), UINT64_MAX);
}

TEST(MatroskaMPEG2Probe, TimeCodeSeconds) {
  struct Case {
    const char* code;
    double rate;
    std::optional<double> seconds;
  };
  for (const Case& c : {Case{"01:00:00:12", 25, 3600.48}, Case{"01:00:00;12", 25, 3600.48},
                        Case{"01::00:00:12", 25, 3600.48}, Case{"01:00:00:12", 0, 3600},
                        Case{"01:00:12", 25, std::nullopt}, Case{"01:00:00:1x", 25, std::nullopt},
                        Case{"01:00:00:-1", 25, std::nullopt}, Case{"", 25, std::nullopt}}) {
    SCOPED_TRACE(c.code);
    const auto got = MPEG2TimeCodeSeconds(c.code, c.rate);
    ASSERT_EQ(got.has_value(), c.seconds.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.seconds, 1e-9);
    }
  }
}

// A parser fed a real PAL elementary stream of 48 frames with a GOP of 12 and the given options.
MPEG2VideoParser ParsedStream(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-c:v", "mpeg2video", "-g", "12", "-sc_threshold", "1000000000"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-f", "mpeg2video"});
  const auto stream = FFmpegStream("720x576", 48, args, "m2v", 25);
  MPEG2VideoParser p;
  Consume(p, stream);
  return p;
}

TEST(MatroskaMPEG2Probe, OpenClosedGOPRule) {
  struct Case {
    int closed, open;
    bool firstClosed;
    const char* want;
    const char* wantFirst;
  };
  const MPEG2VideoParser base = ParsedStream({"-bf", "2"});
  for (const Case& c : {Case{3, 0, true, "", ""}, Case{4, 0, true, "Closed", ""}, Case{1, 3, true, "Open", "Closed"},
                        Case{2, 2, true, "", ""}, Case{0, 4, false, "Open", ""}}) {
    SCOPED_TRACE(fmt::format("{} closed, {} open", c.closed, c.open));
    MPEG2VideoParser p = base;
    p.closedGOPCount = c.closed;
    p.openGOPCount = c.open;
    p.firstGOPClosed = c.firstClosed;
    p.anyOpenGOP = c.open > 0;
    Stream s = SeededStream("Video", {});
    ApplyMatroskaMPEG2Probe(&s, &p);
    EXPECT_EQ(Value(s, "Gop_OpenClosed"), c.want);
    EXPECT_EQ(Value(s, "Gop_OpenClosed_FirstFrame"), c.wantFirst);
  }
}

TEST(MatroskaMPEG2Probe, MixedProgressivePicturesDropTheScanType) {
  const MPEG2VideoParser base = ParsedStream({"-bf", "0", "-flags", "+ilme+ildct", "-top", "1"});
  struct Case {
    int pictures, progressive;
    bool kept;
  };
  for (const Case& c : {Case{100, 0, true}, Case{100, 100, true}, Case{100, 101, true}, Case{100, 60, false},
                        Case{0, 5, false}}) {
    SCOPED_TRACE(fmt::format("{} of {}", c.progressive, c.pictures));
    MPEG2VideoParser p = base;
    p.pictureCount = c.pictures;
    p.progressiveFrames = c.progressive;
    Stream s = SeededStream("Video", {});
    ApplyMatroskaMPEG2Probe(&s, &p);
    EXPECT_EQ(Value(s, "ScanType").empty(), !c.kept);
    if (!c.kept) {
      EXPECT_EQ(Value(s, "ScanOrder"), "");
      EXPECT_EQ(Value(s, "Format_Settings_PictureStructure"), "");
      // Without a scan type the fixed GOP takes the "N=" form, with "M=3, " put in front.
      EXPECT_EQ(Value(s, "Format_Settings_GOP"), "M=3, N=12");
    }
  }
}

TEST(MatroskaMPEG2Probe, InterlacedPictureStructureGoesBeforeTheSourceMedium) {
  MPEG2VideoParser p = ParsedStream({"-bf", "0", "-flags", "+ilme+ildct", "-top", "1", "-aspect", "4:3"});
  Stream s = SeededStream("Video", {});
  ReplaceCanonicalSeedText(&s, "Original source medium", "DVD-Video");
  ApplyMatroskaMPEG2Probe(&s, &p);
  EXPECT_EQ(Value(s, "ScanType"), "Interlaced");
  EXPECT_EQ(Value(s, "ScanOrder"), "TFF");
  EXPECT_EQ(Value(s, "Format_Settings_PictureStructure"), "Frame");
  std::vector<std::string> labels;
  for (const FieldEntry& e : s.canonicalSeed) {
    if (e.Options.ShowText) labels.emplace_back(e.Label());
  }
  const auto at = [&](std::string_view label) { return std::find(labels.begin(), labels.end(), label) - labels.begin(); };
  EXPECT_LT(at("Format settings, Picture structure"), at("Original source medium"));
  EXPECT_EQ(Value(s, "DisplayAspectRatio"), "1.333");
  EXPECT_EQ(Value(s, "PixelAspectRatio"), "1.067");
}

TEST(MatroskaMPEG2Probe, NoSequenceHeaderWritesNothing) {
  MPEG2VideoParser p;
  Stream s = SeededStream("Video", {});
  const auto before = s.canonicalSeed;
  ApplyMatroskaMPEG2Probe(&s, &p);
  EXPECT_EQ(s.canonicalSeed, before);
}

TEST(MatroskaMPEG2ProbeFiles, PALTimeCodeAspectAndRateControl) {
  const auto file = FFmpegOutput({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v", "50", "-c:v",
                                  "mpeg2video", "-g", "12", "-bf", "2", "-sc_threshold", "1000000000",
                                  "-aspect", "16:9", "-b:v", "5M", "-maxrate", "9800k", "-bufsize", "1835008", "-timecode", "01:00:00:12", "-an"},
                                 "mkv");
  const MatroskaVideoFileScan f = ScanMatroskaVideoFile(file, "MPEG Video");
  ASSERT_EQ(f.streams.size(), 1u);
  const Stream& s = f.streams[0];
  EXPECT_EQ(Value(s, "Format"), "MPEG Video");
  EXPECT_EQ(Value(s, "Format_Version"), "2");
  EXPECT_EQ(Text(s, "Format version"), "Version 2");
  EXPECT_EQ(Value(s, "Format_Profile"), "Main");
  EXPECT_EQ(Value(s, "Format_Level"), "Main");
  EXPECT_EQ(Value(s, "Format_Settings_BVOP"), "Yes");
  EXPECT_EQ(Text(s, "Format settings"), "BVOP");
  EXPECT_EQ(Value(s, "Format_Settings_GOP"), "M=3, N=12");
  EXPECT_EQ(Value(s, "DisplayAspectRatio"), "1.778");
  EXPECT_EQ(Value(s, "PixelAspectRatio"), "1.422");
  EXPECT_EQ(Value(s, "BitRate_Mode"), "VBR");
  EXPECT_EQ(Value(s, "BitRate_Maximum"), "9800000");
  EXPECT_EQ(Value(s, "ScanType"), "Progressive");
  EXPECT_EQ(Value(s, "TimeCode_FirstFrame"), "01:00:00:12");
  EXPECT_EQ(Value(s, "Delay_Original"), "3600.480");
  EXPECT_EQ(Value(s, "Delay_Original_DropFrame"), "No");
  EXPECT_EQ(Value(s, "Delay_Original_Source"), "Stream");
  // Only the first GOP, which has nothing before it to refer to, is closed.
  EXPECT_EQ(Value(s, "Gop_OpenClosed"), "Open");
  EXPECT_EQ(Value(s, "Gop_OpenClosed_FirstFrame"), "Closed");
  EXPECT_EQ(Value(s, "Compression_Mode"), "Lossy");
}

}  // namespace matroska_video_appliers_test
}  // namespace strev::mediaanalyzer
