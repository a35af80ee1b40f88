// Streams made by ffmpeg's encoders parse to the settings they were made with. Expected values
// come from the command lines and the standards' rules for what those settings signal.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/strings.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/h264_annexb.h"
#include "mediaanalyzer/internal/h264_gop.h"
#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/hevc_annexb.h"
#include "mediaanalyzer/internal/mpeg4_visual.h"
#include "mediaanalyzer/internal/vp9_av1.h"
#include "mediaanalyzer/internal/x264.h"
#include "mediaanalyzer/media_fixtures.h"
#include "mediaanalyzer/test_support.h"

namespace strev::mediaanalyzer {
namespace encoded_streams_test {

using testing::FFmpegStream;
using testing::FindBoxPayload;

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> X264(std::vector<std::string> args, std::string preset = "ultrafast") {
  args.insert(args.begin(), {"-c:v", "libx264", "-preset", preset});
  return args;
}

std::string FieldValue(const std::vector<Field>& fields, std::string_view name) {
  const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.Name == name; });
  return it == fields.end() ? std::string("<none>") : it->Value;
}

struct ProfileCase {
  const char* profile;
  std::string want;        // Annex B profile name
  std::string wantConfig;  // avcC profile text
  bool cabac;
};

// Cases print as their names in test listings.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.profile; }

class X264ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(X264ProfileTest, ProfileLevelSizeAndEntropyMode) {
  const ProfileCase& c = GetParam();
  // 320 × 180 is 11.25 macroblock rows: coded 192 lines, cropped to 180.
  // The profile is a ceiling: x264 signals the lowest profile its tools fit, and veryfast uses
  // CABAC and 8x8 transforms (ultrafast would fit Baseline whatever the ceiling).
  const std::vector<std::string> args =
      X264({"-profile:v", c.profile, "-level:v", "3.1", "-x264-params", "ref=2:bframes=0"}, "veryfast");
  const auto annexb = FFmpegStream("320x180", 3, Concat(args, {"-f", "h264"}), "h264");
  const H264AnnexBDetails d = ParseH264AnnexBDetails(annexb);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.config.profile, c.want);
  EXPECT_EQ(d.config.level, "L3.1");
  EXPECT_EQ(d.config.cabac, c.cabac);
  EXPECT_EQ(d.sps.Width, 320u);
  EXPECT_EQ(d.sps.Height, 180u);
  EXPECT_EQ(d.sps.CodedHeight, 192u);
  EXPECT_EQ(d.sps.RefFrames, 2);
  EXPECT_EQ(FieldValue(d.fields, "Scan type"), "Progressive");
  EXPECT_EQ(H264SliceCountAnnexB(annexb), 1);

  const auto mp4 = FFmpegStream("320x180", 3, Concat(args, {"-f", "mp4"}), "mp4");
  const AVCConfigDetails config = ParseAVCConfigDetails(FindBoxPayload(mp4, "avcC"));
  EXPECT_EQ(config.profile, c.wantConfig);
  EXPECT_EQ(FieldValue(config.fields, "Format profile"), c.wantConfig + "@L3.1");
  EXPECT_FALSE(config.config.containerProfileMismatch);
  EXPECT_EQ(config.config.nalLengthSize, 4);
  EXPECT_EQ(FieldValue(config.fields, "Format settings"), c.cabac ? "CABAC / 2 Ref Frames" : "2 Ref Frames");
}

// x264 marks baseline streams with constraint_set1_flag (they obey the Main profile's
// constraints), which the configuration record's text reports as Constrained Baseline.
INSTANTIATE_TEST_SUITE_P(Profiles, X264ProfileTest,
                         ::testing::Values(ProfileCase{"baseline", "Baseline", "Constrained Baseline", false},
                                           ProfileCase{"main", "Main", "Main", true},
                                           ProfileCase{"high", "High", "High", true}),
                         [](const auto& info) { return std::string(info.param.profile); });

TEST(X264StreamTest, HRDFromVBVSettings) {
  const auto annexb = FFmpegStream(
      "160x96", 3, X264({"-x264-params", "nal-hrd=vbr:vbv-maxrate=800:vbv-bufsize=1000", "-f", "h264"}), "h264");
  const H264AnnexBDetails d = ParseH264AnnexBDetails(annexb);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.sps.HasBitRateNAL);
  EXPECT_EQ(d.sps.BitRate, 800000);  // kb/s × 1000
  EXPECT_EQ(d.sps.BufferSize, 1000000);
  EXPECT_FALSE(d.sps.BitRateCBR);
  EXPECT_TRUE(d.sps.CpbDpbDelaysPresent);

  const X264Info info = FindX264InfoAnnexB(annexb);
  EXPECT_TRUE(HasPrefix(info.library, "x264 core ")) << info.library;
  EXPECT_EQ(FindX264VbvMaxrate(info.settings), 800);
  EXPECT_EQ(FindX264VbvBufsize(info.settings), 1000);
  EXPECT_EQ(FindX264Info(annexb), info);
}

TEST(X264StreamTest, ColourDescriptionFromTheCommandLine) {
  const auto mp4 = FFmpegStream("160x96", 2,
                                X264({"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
                                      "bt2020nc", "-color_range", "pc", "-f", "mp4"}),
                                "mp4");
  const AVCConfigDetails config = ParseAVCConfigDetails(FindBoxPayload(mp4, "avcC"));
  EXPECT_EQ(FieldValue(config.fields, "Color range"), "Full");
  EXPECT_EQ(FieldValue(config.fields, "Color primaries"), "BT.2020");
  EXPECT_EQ(FieldValue(config.fields, "Transfer characteristics"), "PQ");
  EXPECT_EQ(FieldValue(config.fields, "Matrix coefficients"), "BT.2020 non-constant");
}

TEST(X264StreamTest, InterlacedMBAFF) {
  const auto annexb =
      FFmpegStream("320x240", 3, X264({"-flags", "+ildct+ilme", "-top", "1", "-f", "h264"}), "h264");
  const H264AnnexBDetails d = ParseH264AnnexBDetails(annexb);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.sps.MBAFF);
  EXPECT_FALSE(d.sps.FrameMbsOnly);
  EXPECT_EQ(d.sps.Height, 240u);
  EXPECT_EQ(FieldValue(d.fields, "Scan type"), "MBAFF");
  EXPECT_EQ(FieldValue(d.fields, "Scan order"), "TFF");
  // MBAFF codes frames, never field pictures: no separate fields to report.
  EXPECT_EQ(H264FieldPictureStoreMethod(annexb, d.sps), "");
}

TEST(X264StreamTest, GOPFromAFixedPattern) {
  // Five IDR pictures 24 apart with two B pictures between anchors.
  const auto annexb = FFmpegStream(
      "64x64", 100, X264({"-g", "24", "-bf", "2", "-x264-params", "b-adapt=0:scenecut=0", "-f", "h264"}), "h264");
  const H264AnnexBDetails d = ParseH264AnnexBDetails(annexb);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(InferH264GOP(annexb, {d.sps}), (H264GOP{3, 24}));
  EXPECT_EQ(InferH264GOP(annexb, {}), (H264GOP{3, 24}));

  // The transport-stream road: decode-order types collected payload by payload.
  std::string types;
  std::vector<uint8_t> carry;
  H264GOPDelimiterFlags flags;
  for (size_t at = 0; at < annexb.size(); at += 188) {
    const size_t n = std::min<size_t>(188, annexb.size() - at);
    AppendH264PictureTypes(types, carry, std::span<const uint8_t>(annexb).subspan(at, n), 512, &d.sps, &flags);
  }
  EXPECT_EQ(InferH264GOPFromPics(types), (H264GOP{3, 24}));
}

TEST(X265StreamTest, Main10WithStaticHDRMetadata) {
  const std::string params =
      "log-level=error:level-idc=5.1:high-tier=0:ctu=32:min-cu-size=8:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
      "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(10000000,50):max-cll=1000,400";
  const std::vector<std::string> args = {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast",
                                         "-x265-params", params};
  // 320 × 180 is coded as 320 × 184 (a multiple of the 8-pixel minimum coding block) and cropped.
  const auto annexb = FFmpegStream("320x180", 2, Concat(args, {"-f", "hevc"}), "hevc");
  const HEVCAnnexBMeta meta = ParseHEVCAnnexBMeta(annexb);
  ASSERT_TRUE(meta.ok);
  EXPECT_EQ(FieldValue(meta.fields, "Format profile"), "Main 10@L5.1");
  EXPECT_EQ(FieldValue(meta.fields, "Bit depth"), "10 bits");
  EXPECT_EQ(FieldValue(meta.fields, "Chroma subsampling"), "4:2:0");
  EXPECT_EQ(meta.sps.Width, 320u);
  EXPECT_EQ(meta.sps.Height, 180u);
  EXPECT_EQ(meta.sps.CodedHeight, 184u);
  EXPECT_EQ(meta.sps.ColorPrimaries, "BT.2020");
  EXPECT_EQ(meta.sps.TransferCharacteristics, "PQ");
  EXPECT_EQ(meta.sps.MatrixCoefficients, "BT.2020 non-constant");
  EXPECT_DOUBLE_EQ(meta.sps.FrameRate, 25);
  EXPECT_TRUE(meta.hdr.hasMastering);
  EXPECT_EQ(meta.hdr.masteringPrimaries, "BT.2020");
  EXPECT_DOUBLE_EQ(meta.hdr.masteringLuminanceMax, 1000);
  EXPECT_DOUBLE_EQ(meta.hdr.masteringLuminanceMin, 0.005);
  EXPECT_EQ(meta.hdr.maxCLL, 1000u);
  EXPECT_EQ(meta.hdr.maxFALL, 400u);
  EXPECT_TRUE(meta.hdr.x265Seen);
  EXPECT_TRUE(HasPrefix(meta.hdr.x265Library, "x265 ")) << meta.hdr.x265Library;
  // x265 lists max-cll as "cll".
  EXPECT_NE(meta.hdr.x265Settings.find(" / cll=1000,400 / "), std::string::npos) << meta.hdr.x265Settings;

  const auto mp4 = FFmpegStream("320x180", 2, Concat(args, {"-tag:v", "hvc1", "-f", "mp4"}), "mp4");
  const HEVCConfigResult config = ParseHEVCConfig(FindBoxPayload(mp4, "hvcC"));
  EXPECT_EQ(config.profile, "Main 10");
  EXPECT_EQ(FieldValue(config.fields, "Format profile"), "Main 10@L5.1");
  EXPECT_EQ(FieldValue(config.fields, "Format tier"), "Main");
  EXPECT_EQ(FieldValue(config.fields, "Bit depth"), "10 bits");
  EXPECT_EQ(config.config.sps.Height, 180u);
  EXPECT_EQ(config.config.sps.TransferCharacteristics, "PQ");

  // The samples of the MP4 file carry the same SEI messages behind 4-byte length prefixes.
  HEVCHDRInfo sample;
  const auto mdat = FindBoxPayload(mp4, "mdat");
  ParseHEVCSampleHDR(mdat, static_cast<int>(config.config.nalLengthSize), &sample);
  EXPECT_EQ(sample.maxCLL, 1000u);
  EXPECT_TRUE(sample.hasMastering);
}

TEST(MPEG4StreamTest, QuarterPelMPEGQuantAndBFrames) {
  const auto m4v = FFmpegStream(
      "176x144", 10, {"-c:v", "mpeg4", "-flags", "+qpel", "-mpeg_quant", "1", "-bf", "2", "-f", "m4v"}, "m4v");
  const MPEG4VisualInfo info = ParseMPEG4Visual(m4v);
  EXPECT_EQ(info.QPel, true);
  EXPECT_EQ(info.Matrix, "Default (MPEG)");
  EXPECT_EQ(info.BVOP, true);
  EXPECT_EQ(info.BVOPCount, 2);
  EXPECT_EQ(info.ScanType, "Progressive");
  EXPECT_TRUE(HasPrefix(info.WritingLibrary, "Lavc")) << info.WritingLibrary;

  const MPEG4VisualInfo plain = ParseMPEG4Visual(FFmpegStream("176x144", 3, {"-c:v", "mpeg4", "-f", "m4v"}, "m4v"));
  EXPECT_EQ(plain.QPel, false);
  EXPECT_EQ(plain.Matrix, "Default (H.263)");
  EXPECT_EQ(plain.BVOP, false);
}

TEST(MPEG4StreamTest, XvidGlobalMotionCompensation) {
  const MPEG4VisualInfo info =
      ParseMPEG4Visual(FFmpegStream("176x144", 5, {"-c:v", "libxvid", "-gmc", "1", "-f", "m4v"}, "m4v"));
  EXPECT_EQ(info.GMC, "1 warppoint");
  EXPECT_TRUE(HasPrefix(info.WritingLibrary, "XviD")) << info.WritingLibrary;
}

TEST(VP9StreamTest, TenBitKeyFrame) {
  const auto ivf = FFmpegStream("96x64", 2,
                                {"-pix_fmt", "yuv420p10le", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                                 "-colorspace", "bt2020nc", "-color_range", "pc", "-f", "ivf"},
                                "ivf");
  const auto frames = testing::IVFFrames(ivf);
  ASSERT_FALSE(frames.empty());
  const auto info = ParseVP9FrameHeader(frames.front());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->profile, 2);
  EXPECT_EQ(info->bitDepth, 10);
  EXPECT_EQ(info->chroma, "4:2:0");
  EXPECT_EQ(info->colorRange, "Full");
  EXPECT_EQ(info->matrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(info->width, 96);
  EXPECT_EQ(info->height, 64);
}

TEST(AV1StreamTest, SequenceHeaderColour) {
  const auto obu = FFmpegStream("64x64", 2,
                                {"-c:v", "libaom-av1", "-cpu-used", "8", "-color_primaries", "bt2020", "-color_trc",
                                 "smpte2084", "-colorspace", "bt2020nc", "-f", "obu"},
                                "obu");
  const auto info = ParseAV1SequenceHeaderOBU(obu);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->descriptionPresent);
  EXPECT_EQ(info->colorPrimaries, "BT.2020");
  EXPECT_EQ(info->transferCharacteristics, "PQ");
  EXPECT_EQ(info->matrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(info->colorRange, "Limited");
  EXPECT_FALSE(info->filmGrainPresent);
}

}  // namespace encoded_streams_test
}  // namespace strev::mediaanalyzer
