#include <gtest/gtest.h>

#include "media_fixtures.h"
#include "mediaanalyzer/internal/mpeg_ts_facts.h"
#include "mediaanalyzer/internal/mpeg_ts_report.h"
#include "seed_lookup.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_report_test {

using testing::Bytes;
using testing::SeedText;
using testing::SeedValue;

TEST(TSContainerFacts, RateDurationAndOverhead) {
  TSScanState s;
  s.packetSize = 188;
  PCRSpan span;
  span.ok = true;
  span.startPCR = 0;
  span.endPCR = 270000000;  // 10 s
  span.endOffset = 10000000;
  s.pcrSpans[0x100] = span;
  s.pcr.Add(0);
  s.pcr.Add(270000000);
  s.packetCount = 1000;
  s.psiBytes = 500;

  s.size = 10000000;
  TSContainerFacts c = TSContainerFactsOf(s);
  EXPECT_DOUBLE_EQ(c.pcrRate, 8000000);
  EXPECT_DOUBLE_EQ(c.durationSeconds, 10) << "a small file keeps the PCR span";
  EXPECT_NEAR(c.bitRateMinimum, (10000000 - 1) * 8 / (270013500 / 27000000.0), 1e-6);
  EXPECT_NEAR(c.bitRateMaximum, (10000000 + 1) * 8 / (269986500 / 27000000.0), 1e-6);
  EXPECT_EQ(c.bitRateMode, "Variable");
  EXPECT_EQ(c.streamSize, 4 * (10000000 / 188) + 500);

  s.size = 100000000;
  c = TSContainerFactsOf(s);
  EXPECT_DOUBLE_EQ(c.durationSeconds, 100) << "above 64 MiB the size over the PCR rate";

  s.pcrSpans.clear();
  s.pcr = {};
  s.anyPTS.Add(90000);
  s.anyPTS.Add(90000 * 3);
  c = TSContainerFactsOf(s);
  EXPECT_DOUBLE_EQ(c.durationSeconds, 2) << "without PCR the PES timestamps";
  EXPECT_EQ(c.pcrRate, 0);
}

// A Blu-ray file read in windows scales the payload it saw to the whole file. The product of
// payload and packets passes 64 bits here; the result is exact.
TEST(TSContainerFacts, BluRayPayloadScaledWithoutOverflow) {
  TSScanState s;
  s.isBDAV = true;
  s.packetSize = 192;
  s.windowed = true;
  s.size = int64_t{192} * 400000000;
  s.packetCount = 300000000;
  TSStream video;
  video.kind = "Video";
  s.streams[0x1011] = video;
  TSStream text;
  text.kind = "Text";
  s.streams[0x1200] = text;
  s.streamOrder = {0x1011, 0x1200};
  s.pidPayloadBytes[0x1011] = 40000000001;
  s.pidPayloadBytes[0x1200] = 999;  // not audio or video
  // ceil(40,000,000,001 × 400,000,000 ÷ 300,000,000) = 53,333,333,335.
  EXPECT_EQ(TSContainerFactsOf(s).streamSize, int64_t{76800000000} - 53333333335);

  s.windowed = false;
  EXPECT_EQ(TSContainerFactsOf(s).streamSize, int64_t{76800000000} - 40000000001);
  s.pidPayloadBytes[0x1011] = s.size;
  EXPECT_EQ(TSContainerFactsOf(s).streamSize, 0) << "no overhead left";
}

TEST(TSStreamFacts, DelaysAndTimeCodes) {
  // Video 135, audio 2,970 ticks: 31.5 ms.
  EXPECT_DOUBLE_EQ(TSAudioVideoDelay(true, 2970, 135), 0.032);
  EXPECT_DOUBLE_EQ(TSAudioVideoDelay(false, 2970, 135), 0.031);
  EXPECT_DOUBLE_EQ(TSAudioVideoDelay(true, 0, 135000), -1.5);

  EXPECT_NEAR(*ParseMPEGTimecodeSeconds("01:00:00;00", 30000, 1001, 0), 3600, 1e-9);
  EXPECT_NEAR(*ParseMPEGTimecodeSeconds("00:00:01:12", 0, 0, 25), 1.48, 1e-9);
  EXPECT_FALSE(ParseMPEGTimecodeSeconds("00:00:01", 0, 0, 25));
  EXPECT_FALSE(ParseMPEGTimecodeSeconds("00:00:01:12", 0, 0, 0));
  EXPECT_FALSE(ParseMPEGTimecodeSeconds("00:0x:01:12", 0, 0, 25));
}

TEST(TSStreamFacts, BluRayVideoDurationFromTheFrameCount) {
  TSScanState scan;
  scan.isBDAV = true;
  TSStream s;
  s.kind = "Video";
  s.format = "AVC";
  s.videoFrameRate = 24000.0 / 1001;
  s.pts.Add(0);
  s.pts.Add(5391000);  // 59.9 s
  const TSVideoDuration d = TSVideoStreamDuration(s, {&scan, 0});
  EXPECT_EQ(d.frames, 1437);
  EXPECT_DOUBLE_EQ(d.seconds, 1437 * 1001 / 24000.0);
}


std::vector<std::string> Sources(int frames, const char* rate) {
  return {"-f", "lavfi", "-i", std::string("testsrc2=size=320x240:rate=") + rate, "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=48000", "-frames:v", std::to_string(frames), "-c:v", "libx264", "-bf", "0",
          "-c:a", "ac3", "-b:a", "192k", "-shortest"};
}

TEST(TSReport, FFmpegFilesGiveTheirStreams) {
  std::vector<std::string> ts = Sources(100, "25");
  ts.insert(ts.end(), {"-mpegts_start_pid", "0x100", "-metadata", "service_name=Strev", "-muxdelay", "0"});
  const Bytes tsFile = testing::FFmpegOutput(ts, "ts");
  std::vector<std::string> m2ts = Sources(240, "24000/1001");
  m2ts.insert(m2ts.end(), {"-mpegts_m2ts_mode", "1", "-muxdelay", "0"});
  const Bytes m2tsFile = testing::FFmpegOutput(m2ts, "m2ts");
  ASSERT_FALSE(tsFile.empty());
  ASSERT_FALSE(m2tsFile.empty());

  for (const double speed : {0.5, 1.0}) {
    SCOPED_TRACE(speed);
    {
      MatroskaMemorySource source(tsFile);
      const auto r = ParseMPEGTS(source, static_cast<int64_t>(tsFile.size()), speed);
      ASSERT_TRUE(r.has_value());
      ASSERT_EQ(r->streams.size(), 3u);
      const auto& v = r->streams[0].canonicalSeed;
      EXPECT_EQ(r->streams[0].Kind, "Video");
      EXPECT_EQ(SeedValue(v, "ID"), "256");
      EXPECT_EQ(SeedText(v, "ID"), "256 (0x100)");
      EXPECT_EQ(SeedValue(v, "Format"), "AVC");
      EXPECT_EQ(SeedValue(v, "CodecID"), "27");
      EXPECT_EQ(SeedValue(v, "FrameCount"), "100");
      EXPECT_EQ(SeedValue(v, "Duration"), "4000");
      EXPECT_EQ(SeedValue(v, "FrameRate"), "25.000");
      EXPECT_EQ(SeedValue(v, "Width"), "320");
      EXPECT_EQ(SeedValue(v, "Format_Profile"), "High");
      EXPECT_EQ(SeedText(v, "Frame rate"), "25.000 FPS");
      EXPECT_EQ(SeedValue(v, "MenuID"), "1");
      const auto& a = r->streams[1].canonicalSeed;
      EXPECT_EQ(SeedValue(a, "Format"), "AC-3");
      EXPECT_EQ(SeedValue(a, "CodecID"), "129");
      EXPECT_EQ(SeedValue(a, "Channels"), "1");
      EXPECT_EQ(SeedValue(a, "SamplingRate"), "48000");
      EXPECT_EQ(SeedValue(a, "BitRate"), "192000");
      EXPECT_EQ(SeedText(a, "Compression mode"), "Lossy");
      const auto& menu = r->streams[2].canonicalSeed;
      EXPECT_EQ(r->streams[2].Kind, "Menu");
      EXPECT_EQ(SeedText(menu, "List"), "256 (0x100) (AVC) / 257 (0x101) (AC-3)");
      EXPECT_EQ(SeedText(menu, "Service name"), "Strev");
      EXPECT_EQ(SeedValue(menu, "List_StreamKind"), "1 / 2");
      ASSERT_FALSE(r->general.empty());
      EXPECT_EQ(r->general[0].Name, "ID");
      EXPECT_EQ(r->general[0].Value, "1 (0x1)");
      EXPECT_NEAR(r->container.durationSeconds, 4, 0.1);
      EXPECT_GT(r->container.pcrRate, 0);
    }
    {
      MatroskaMemorySource source(m2tsFile);
      const auto r = ParseBDAV(source, static_cast<int64_t>(m2tsFile.size()), speed);
      ASSERT_TRUE(r.has_value());
      ASSERT_EQ(r->streams.size(), 2u) << "no Menu stream for Blu-ray files";
      const auto& v = r->streams[0].canonicalSeed;
      EXPECT_EQ(SeedValue(v, "ID"), "4113");
      EXPECT_EQ(SeedValue(v, "FrameCount"), "240");
      EXPECT_EQ(SeedValue(v, "Duration"), "10010");
      EXPECT_EQ(SeedText(v, "Frame rate"), "23.976 (24000/1001) FPS");
      EXPECT_EQ(SeedText(v, "Bit rate mode"), "Variable");
      const auto& a = r->streams[1].canonicalSeed;
      EXPECT_EQ(SeedValue(a, "ID"), "4352");
      EXPECT_EQ(SeedValue(a, "Format"), "AC-3");
      EXPECT_GT(r->container.streamSize, 0);
    }
  }
}

}  // namespace mpeg_ts_report_test
}  // namespace strev::mediaanalyzer
