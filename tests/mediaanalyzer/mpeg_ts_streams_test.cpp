#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mediaanalyzer/internal/mpeg_ts.h"
#include "mediaanalyzer/internal/mpeg_ts_pes.h"
#include "mediaanalyzer/internal/mpeg_ts_video.h"
#include "media_fixtures.h"
#include "ts_builders.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_streams_test {

using testing::Bytes;

std::vector<std::string> Sources(int seconds, int channels) {
  std::string tones;
  for (int c = 0; c < channels; ++c) tones += (c > 0 ? "|" : "") + fmt::format("sin({}*2*PI*t)", 440 + 110 * c);
  return {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
          "aevalsrc=" + tones + ":s=48000:c=" + (channels == 6 ? "5.1" : "stereo"), "-t", std::to_string(seconds),
          "-map", "0:v", "-map", "1:a"};
}

// Real ffmpeg files through the packet passes and the steps after them: what each payload
// consumer gathers comes from the encode settings.
TEST(TSStreamsFromFiles, PayloadConsumersFillTheRecords) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* suffix;
    int packetSize;
    uint16_t videoPID, audioPID;
    const char* videoFormat;
    const char* audioFormat;
    int channels;
  };
  const std::vector<Row> rows = {
      {"H.264 and ADTS AAC",
       {"-c:v", "libx264", "-bf", "2", "-g", "25", "-c:a", "aac", "-b:a", "128k", "-mpegts_start_pid", "0x100"},
       "ts", 188, 0x100, 0x101, "AVC", "AAC", 2},
      {"H.264 and LATM AAC",
       {"-c:v", "libx264", "-c:a", "aac", "-mpegts_flags", "latm", "-mpegts_start_pid", "0x100"},
       "ts", 188, 0x100, 0x101, "AVC", "AAC", 2},
      {"MPEG-2 video and AC-3",
       {"-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "384k", "-mpegts_start_pid", "0x100"},
       "ts", 188, 0x100, 0x101, "MPEG Video", "AC-3", 6},
      {"HEVC and AC-3", {"-c:v", "libx265", "-x265-params", "log-level=error", "-c:a", "ac3", "-mpegts_start_pid", "0x100"},
       "ts", 188, 0x100, 0x101, "HEVC", "AC-3", 2},
      {"Blu-ray H.264 and E-AC-3", {"-c:v", "libx264", "-c:a", "eac3", "-b:a", "640k", "-mpegts_m2ts_mode", "1"},
       "m2ts", 192, 0x1011, 0x1100, "AVC", "E-AC-3", 6},
      {"Blu-ray H.264 and LPCM",
       {"-c:v", "libx264", "-c:a", "pcm_bluray", "-sample_fmt", "s32", "-mpegts_m2ts_mode", "1"},
       "m2ts", 192, 0x1011, 0x1100, "AVC", "PCM", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first row runs long enough for the GOP to show in the picture types.
    std::vector<std::string> args = Sources(&row == &rows.front() ? 6 : 2, row.channels);
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Bytes file = testing::FFmpegOutput(args, row.suffix);
    ASSERT_FALSE(file.empty());
    for (const double speed : {0.5, 1.0}) {
      MatroskaMemorySource source(file);
      const auto s = ScanTSPackets(source, static_cast<int64_t>(file.size()), row.packetSize, speed);
      ASSERT_TRUE(s.has_value());
      ASSERT_TRUE(s->streams.contains(row.videoPID));
      ASSERT_TRUE(s->streams.contains(row.audioPID));
      const TSStream& v = s->streams.at(row.videoPID);
      const TSStream& a = s->streams.at(row.audioPID);
      EXPECT_EQ(v.format, row.videoFormat);
      EXPECT_EQ(v.width, 320u);
      EXPECT_EQ(v.height, 240u);
      EXPECT_DOUBLE_EQ(v.videoFrameRate, 25.0);
      EXPECT_TRUE(v.pesData.empty()) << "every PES is decoded by the end";
      if (v.format == "AVC") {
        EXPECT_TRUE(v.hasVideoFields);
        EXPECT_TRUE(v.hasH264SPS);
        EXPECT_EQ(v.h264SPS.ProfileID, 100);
        EXPECT_EQ(v.writingLibrary.rfind("x264", 0), 0u) << v.writingLibrary;
        EXPECT_NE(v.encoding.find("cabac=1"), std::string::npos);
      }
      if (std::string(row.name) == "H.264 and ADTS AAC") {
        // The settings text sniffed from the first PES is replaced by the picture types once
        // the SPS is known: keyint 25 and two B-frames.
        EXPECT_TRUE(v.h264GOPUsedSPS);
        EXPECT_EQ(v.h264GOPN, 25) << v.h264GOPPics;
        EXPECT_EQ(v.h264GOPM, 3);
      }
      if (v.format == "HEVC") {
        EXPECT_TRUE(v.hasHEVCSPS);
        EXPECT_TRUE(v.hasVideoFields);
        EXPECT_EQ(v.writingLibrary.rfind("x265", 0), 0u) << v.writingLibrary;
      }
      if (v.format == "MPEG Video") {
        EXPECT_TRUE(v.hasMPEG2Info);
        EXPECT_EQ(v.mpeg2Info.Width, 320u);
        EXPECT_EQ(v.mpeg2Info.FrameRateNumer, 25u);
      }

      EXPECT_EQ(a.format, row.audioFormat);
      EXPECT_TRUE(a.hasAudioInfo);
      EXPECT_EQ(a.audioRate, 48000);
      EXPECT_EQ(a.audioChannels, static_cast<uint64_t>(row.channels));
      EXPECT_GT(a.audioFrames + (a.format == "PCM" ? 1u : 0u), 0u);
      if (a.format == "AAC") {
        EXPECT_EQ(a.audioBitRateMode, "Variable");
        EXPECT_EQ(a.audioProfile, "LC");
        EXPECT_EQ(a.audioSpf, 1024);
        if (std::string(row.name) == "H.264 and LATM AAC") {
          EXPECT_EQ(a.streamType, 0x11);
        } else {
          EXPECT_EQ(a.audioMPEGVersion, 4);
        }
      }
      if (a.format == "AC-3") {
        EXPECT_EQ(a.audioSpf, 1536);
        EXPECT_EQ(a.audioBitRateMode, "Constant");
        if (row.channels == 6) {
          EXPECT_EQ(a.audioBitRateKbps, 384);
        }
      }
      if (a.format == "E-AC-3") {
        EXPECT_EQ(a.streamType, 0x84);
        EXPECT_EQ(a.audioBitRateKbps, 640);
      }
      if (a.format == "PCM") {
        EXPECT_EQ(a.audioBitDepth, 24);
        EXPECT_EQ(a.audioBitRateKbps, 48 * 6 * 24);
      }
    }
  }
}

// One PES in 192-byte Blu-ray packets on `pid`.
Bytes BDAVPES(uint16_t pid, uint8_t streamID, const Bytes& payload, uint64_t pts) {
  Bytes pes = testing::TSPESHeader(streamID, static_cast<uint16_t>(std::min<size_t>(payload.size() + 8, 0xFFFF)), pts);
  pes.insert(pes.end(), payload.begin(), payload.end());
  Bytes out;
  bool first = true;
  for (const Bytes& part : testing::TSPayloads(pes)) {
    const Bytes packet = testing::TSPacket(pid, first, part);
    out.insert(out.end(), 4, 0x00);
    out.insert(out.end(), packet.begin(), packet.end());
    first = false;
  }
  return out;
}

// A Blu-ray file whose PMT declares only the video: the audio and subtitle PIDs are named by
// their number and first payload.
TEST(TSStreamsFromFiles, UndeclaredBluRayStreams) {
  const Bytes ac3 = testing::FFmpegAudio(2, "stereo", 48000, 0.2, {"-c:a", "ac3", "-b:a", "192k"}, "ac3");
  ASSERT_FALSE(ac3.empty());
  Bytes file;
  auto add = [&](const Bytes& b) { file.insert(file.end(), b.begin(), b.end()); };
  auto packet = [&](uint16_t pid, const Bytes& section) {
    file.insert(file.end(), 4, 0x00);
    add(testing::TSPacket(pid, true, testing::TSPointed(section)));
  };
  packet(0x00, testing::TSPATSection(1, {{1, 0x100}}));
  packet(0x100, testing::TSPMTSection(1, 0x1011, {}, {{0x1B, 0x1011, {}}}));
  for (int i = 0; i < 4; ++i) {
    add(BDAVPES(0x1100, 0xBD, ac3, 90000 + static_cast<uint64_t>(i) * 2880));
    add(BDAVPES(0x1200, 0xBD, Bytes{0x16, 0x00, 0x13}, 90000));
  }
  MatroskaMemorySource source(file);
  const auto s = ScanTSPackets(source, static_cast<int64_t>(file.size()), 192, 1.0);
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->streams.contains(0x1100));
  ASSERT_TRUE(s->streams.contains(0x1200));
  const TSStream& a = s->streams.at(0x1100);
  EXPECT_EQ(a.kind, "Audio");
  EXPECT_EQ(a.format, "AC-3");
  EXPECT_EQ(a.streamType, 0x81);
  EXPECT_EQ(a.programNumber, 1);
  EXPECT_TRUE(a.hasAudioInfo) << "the discovering packet is read as the stream's first PES";
  EXPECT_EQ(a.audioFrames, 4 * (ac3.size() / 768));
  EXPECT_EQ(s->streams.at(0x1200).format, "PGS");
  // Blu-ray order: by kind, then PID.
  EXPECT_EQ(s->streamOrder, (std::vector<uint16_t>{0x1011, 0x1100, 0x1200}));
}

}  // namespace mpeg_ts_streams_test
}  // namespace strev::mediaanalyzer
