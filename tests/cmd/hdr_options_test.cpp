#include "hdr_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace strev::cli {
namespace hdr_options_test {

std::string TargetID(char fill) { return "hdr_" + std::string(32, fill); }

TEST(ValidateCLIHDRTest, CombinationRules) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--hdr-resume-workflow", "w1", "--config", "c.yaml", "--log-level", "debug", "--ua"}, ""},
      {{"--hdr-resume-workflow", "w1", "--trackers", "blu"}, "--trackers cannot change a retained HDR resume request"},
      {{"--hdr-resume-workflow", "w1", "--hdr-analysis"}, "--hdr-resume-workflow cannot start a new HDR analysis request"},
      {{"--hdr-resume-workflow", "w1", "--hdr-retry-modes", "audio"},
       "decoded retry requires both --hdr-retry-attempt and --hdr-retry-modes"},
      {{"--hdr-resume-workflow", "w1", "--hdr-retry-modes", "audio", "--hdr-retry-attempt", "a1", "--hdr-image-ids",
        "i1"},
       "retry measurements before selecting their new artifact IDs"},
      {{"--hdr-image-ids", "i1"}, "--hdr-image-ids requires --hdr-resume-workflow"},
      {{"--hdr-analysis", "--hdr-analysis-only"}, "--hdr-analysis and --hdr-analysis-only are mutually exclusive"},
      {{"--hdr-boundary-audio=false"},
       "--hdr-boundary-audio requires --hdr-boundary-sync, including when explicitly false"},
      {{"--hdr-pictures"}, "--hdr-pictures requires --hdr-analysis or --hdr-analysis-only"},
      {{"--hdr-analysis-only", "--hdr-targets", TargetID('a'), "--hdr-output-dir", "out"},
       "--hdr-targets requires upload --hdr-analysis"},
      {{"--hdr-analysis", "--hdr-playlist", "800"}, "--hdr-playlist and --hdr-output-dir require --hdr-analysis-only"},
      {{"--hdr-analysis", "--hdr-formats", "dv"},
       "invalid --hdr-formats; choose auto, hdr10plus, dolby-vision, or both: HDR format selection is invalid"},
      {{"--hdr-analysis", "--hdr-peak-source", "max"},
       "invalid --hdr-peak-source; choose histogram, histogram99, max-scl, or max-scl-luminance: HDR peak source is "
       "invalid"},
      {{"--hdr-analysis", "--hdr-targets", TargetID('a') + ","}, "invalid --hdr-targets: "},
      {{"--hdr-analysis-only", "--hdr-playlist", "x", "--hdr-output-dir", "out"}, "invalid --hdr-playlist: "},
      {{"--hdr-analysis-only", "--config", "c.yaml", "--hdr-output-dir", "out"},
       "--config cannot be used with --hdr-analysis-only"},
      {{"--hdr-analysis-only", "--hdr-output-dir", "  "},
       "--hdr-analysis-only requires --hdr-output-dir <parent directory>"},
      {{"--hdr-analysis-only", "--hdr-output-dir", "out", "--hdr-playlist", "800"}, ""},
      {{"--hdr-analysis", "--hdr-scene-sync", "--hdr-decoder-threads", "65"},
       "HDR checks: video decoder threads must be between 0 and 64"},
      {{"--hdr-analysis", "--hdr-boundary-sync", "--hdr-pictures"},
       "--hdr-boundary-sync cannot be combined with metadata-only, audio-only, automatic picture, legacy scene or "
       "comparison options"},
      {{"--hdr-analysis", "--hdr-audio-only", "--hdr-metadata-only"},
       "--hdr-audio-only requires HDR analysis without metadata-only, picture or comparison options"},
      {{"--hdr-analysis", "--hdr-metadata-only", "--hdr-full-frames"},
       "--hdr-pictures and --hdr-full-frames require HDR analysis without metadata-only or boundary options"},
      {{"--hdr-analysis", "--hdr-grade"},
       "HDR comparison requires --hdr-compare-source, explicit --hdr-compare-offset, --hdr-compare-crop and "
       "--hdr-grade or --hdr-colour"},
      {{"--hdr-analysis", "--hdr-grade", "--hdr-compare-source", "b.mkv", "--hdr-compare-offset", " 1",
        "--hdr-compare-crop", "0,0,1920,1080"},
       "--hdr-compare-offset requires an integer"},
      {{"--hdr-analysis", "--hdr-grade", "--hdr-compare-source", "b.mkv", "--hdr-compare-offset", "0",
        "--hdr-compare-crop", "0,0,1920"},
       "--hdr-compare-crop requires left,top,width,height"},
      {{"--hdr-analysis", "--hdr-grade", "--hdr-compare-source", "b.mkv", "--hdr-compare-offset", "0",
        "--hdr-compare-crop", "0,0,x,1080"},
       "--hdr-compare-crop requires four integers"},
      {{"--hdr-analysis", "--hdr-grade", "--hdr-compare-source", "b.mkv", "--hdr-compare-offset", "-2",
        "--hdr-compare-crop", "0, 0, 1920, 1080"},
       ""},
  };
  for (const auto& c : cases) {
    auto parsed = parseUploadFlags(c.args);
    ASSERT_TRUE(parsed) << c.args.front() << ": " << parsed.error().message();
    auto got = validateCLIHDR(parsed->given, parsed->options);
    const std::string label = c.args.front() + " " + c.args.back();
    if (c.error.empty()) {
      EXPECT_TRUE(got) << label << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << label;
    EXPECT_TRUE(got.error().message().starts_with(c.error)) << label << ": " << got.error().message();
  }
}

TEST(CLIHDRDecodedTest, WhatTheOptionsAskFor) {
  cliOptions o;
  o.HDRAnalysis = true;
  auto plain = cliHDRDecoded("", o);
  ASSERT_TRUE(plain && *plain);
  api::HDRDecodedOptions audioOnly;
  audioOnly.Audio = true;
  EXPECT_EQ(**plain, audioOnly);

  o.HDRMetadataOnly = true;
  auto native = cliHDRDecoded("", o);
  ASSERT_TRUE(native);
  EXPECT_FALSE(*native);

  o.HDRMetadataOnly = false;
  o.HDRPictures = true;
  auto pictures = cliHDRDecoded("", o);
  ASSERT_TRUE(pictures && *pictures);
  EXPECT_TRUE((*pictures)->Automatic);
  EXPECT_TRUE((*pictures)->Sampled);
  o.HDRFullFrames = true;
  EXPECT_FALSE((*cliHDRDecoded("", o))->Sampled);

  cliOptions boundary;
  boundary.HDRAnalysisOnly = true;
  boundary.HDRBoundarySync = true;
  EXPECT_TRUE((*cliHDRDecoded("standalone-b", boundary))->Audio);
  boundary.HDRBoundaryAudio = false;
  EXPECT_FALSE((*cliHDRDecoded("standalone-b", boundary))->Audio);
}

TEST(ParseCLIHDRTargetsTest, Vectors) {
  auto got = parseCLIHDRTargets(TargetID('a') + ", " + TargetID('b'));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{TargetID('a'), TargetID('b')}));
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + TargetID("0123456789abcdefg"[i]);
  EXPECT_EQ(parseCLIHDRTargets(seventeen).error().message(), "too many HDR targets");
  for (std::string bad : {TargetID('A'), TargetID('a') + "," + TargetID('a'), std::string("")}) {
    auto refused = parseCLIHDRTargets(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message(), "--hdr-targets requires unique prepared HDR target IDs in source order");
  }
}

TEST(CLIHDRUploadRequestTest, OnlyWithHDRAnalysis) {
  cliOptions o;
  EXPECT_FALSE(cliHDRUploadRequest(o));
  o.HDRAnalysis = true;
  o.HDRTargets = TargetID('c');
  o.HDRFormats = "both";
  auto req = cliHDRUploadRequest(o);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->PeakSource, api::HDRPeakHistogram);
  EXPECT_EQ(req->Formats, api::HDRFormatsBoth);
  EXPECT_EQ(req->TargetIDs, std::vector<std::string>{TargetID('c')});
  o.HDRPeakSource = "unknown";
  EXPECT_EQ(cliHDRUploadRequest(o)->PeakSource, api::HDRPeakSource(""));
}

}  // namespace hdr_options_test
}  // namespace strev::cli
