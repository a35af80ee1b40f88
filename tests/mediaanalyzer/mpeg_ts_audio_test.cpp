#include <gtest/gtest.h>

#include "mediaanalyzer/audio_builders.h"
#include "mediaanalyzer/internal/mpeg_ts_audio.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace mpeg_ts_audio_test {

using testing::Bytes;

// An ADTS frame of `length` bytes (header without CRC, zero body).
Bytes ADTS(int index, int length, int channels = 2, int profile = 1, bool mpeg2 = false) {
  Bytes f(static_cast<size_t>(length), 0);
  f[0] = 0xFF;
  f[1] = static_cast<uint8_t>(0xF1 | (mpeg2 ? 0x08 : 0));
  f[2] = static_cast<uint8_t>((profile << 6) | (index << 2) | (channels >> 2));
  f[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  f[4] = static_cast<uint8_t>(length >> 3);
  f[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  f[6] = 0xFC;
  return f;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

TSStream AudioStream(const char* format, uint8_t streamType) {
  TSStream s;
  s.kind = "Audio";
  s.format = format;
  s.streamType = streamType;
  return s;
}

TEST(TSAudioADTS, FrameWalk) {
  struct Row {
    const char* name;
    std::vector<Bytes> payloads;
    uint64_t frames;
    double rate;
    uint64_t channels;
    int version;
    size_t left;  // bytes carried to the next payload
  };
  const std::vector<Row> rows = {
      {"two frames, the last without a following sync", {Join({ADTS(3, 20), ADTS(3, 20), Bytes{0x00}})}, 2, 48000, 2, 4,
       0},
      {"an index without a rate counts, the next frame gives the facts",
       {Join({ADTS(13, 20), ADTS(4, 30, 6), ADTS(3, 20)})}, 3, 44100, 6, 4, 0},
      {"a candidate not followed by a sync is no frame", {Join({ADTS(3, 20), Bytes{0x12, 0x34, 0x56}})}, 0, 0, 0, 0,
       0},
      {"a frame cut by the payload end waits for the next one",
       {Head(Join({ADTS(3, 20), ADTS(3, 40)}), 30), Bytes(30, 0)}, 2, 48000, 2, 4, 0},
      {"the ID bit gives MPEG-2", {ADTS(3, 20, 2, 1, true)}, 1, 48000, 2, 2, 0},
      {"garbage before the first frame", {Join({Bytes{0xFF, 0xF1, 0x3C}, ADTS(3, 20)})}, 1, 48000, 2, 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSStream s = AudioStream("AAC", 0x0F);
    for (const Bytes& p : row.payloads) ConsumeAudio(s, p);
    EXPECT_EQ(s.audioFrames, row.frames);
    EXPECT_EQ(s.audioRate, row.rate);
    EXPECT_EQ(s.audioChannels, row.channels);
    EXPECT_EQ(s.audioMPEGVersion, row.version);
    EXPECT_EQ(s.audioBitRateMode, "Variable");
    EXPECT_EQ(s.audioSpf, 1024);
    if (row.frames > 0) {
      EXPECT_EQ(s.audioProfile, "LC");
      EXPECT_EQ(s.audioObject, 2);
    }
  }
}

TEST(TSAudioADTS, LATMStreamTypeNeverReachesTheADTSReader) {
  TSStream s = AudioStream("AAC", 0x11);
  ConsumeAudio(s, Join({ADTS(3, 20), ADTS(3, 20)}));
  EXPECT_EQ(s.audioFrames, 0u);
  EXPECT_EQ(s.audioBitRateMode, "Variable");
  EXPECT_EQ(s.audioSpf, 1024);
}

TEST(TSAudioDTS, CoreAndExtensionSubstream) {
  // 1,006 bytes of 512 samples at 48 kHz: 754.5 kb/s, the nominal 768 kb/s.
  const Bytes core = testing::DTSCoreFrame({.fsize = 1005}, 1006);
  {
    TSStream s = AudioStream("DTS", 0x82);
    ConsumeAudio(s, Join({Bytes{1, 2, 3}, core}));
    EXPECT_EQ(s.audioFrames, 1u);
    EXPECT_EQ(s.audioBitRateKbps, 768);
    EXPECT_EQ(s.audioBitRateMode, "Constant");
    EXPECT_EQ(s.audioRate, 48000);
    EXPECT_EQ(s.audioChannels, 2u);
    EXPECT_EQ(s.audioSpf, 512);
    EXPECT_FALSE(s.dtsHD);
    ConsumeAudio(s, core);
    EXPECT_EQ(s.audioFrames, 1u) << "only the first core frame counts";
    EXPECT_LE(s.audioBuffer.size(), 4096u);

    // The extension substream shows up payloads later: the stream becomes DTS-HD with the
    // asset's channels, depth and mask.
    ConsumeAudio(s, Join({core, testing::ExSSHeader(24, 12, 8, 0x084F)}));
    EXPECT_TRUE(s.dtsHD);
    EXPECT_EQ(s.audioBitRateKbps, 0);
    EXPECT_EQ(s.audioBitRateMode, "Variable");
    EXPECT_EQ(s.audioChannels, 8u);
    EXPECT_EQ(s.audioBitDepth, 24);
    EXPECT_TRUE(s.hasDTSSpeakerMask);
    EXPECT_EQ(s.dtsSpeakerMask, 0x084F);
  }
  {
    TSStream s = AudioStream("DTS", 0x82);
    ConsumeAudio(s, Bytes(10000, 0x55));
    EXPECT_EQ(s.audioBuffer.size(), 8192u) << "the search keeps only the last 8 KiB";
    EXPECT_FALSE(s.hasAudioInfo);
  }
}

TEST(TSAudioDTS, SignatureWindowAfterTheLosslessSync) {
  const Bytes xll = {0x41, 0xA2, 0x95, 0x47};
  const Bytes dtsx = {0x02, 0x00, 0x08, 0x50};
  const Bytes imax = {0xF1, 0x40, 0x00, 0xD7};
  struct Row {
    const char* name;
    Bytes bytes;
    bool xll, x, imax, xbr;
  };
  const std::vector<Row> rows = {
      {"DTS:X ending 508 bytes after the sync", Join({xll, Bytes(504, 0), dtsx}), true, true, false, false},
      {"DTS:X one byte later", Join({xll, Bytes(505, 0), dtsx}), true, false, false, false},
      {"IMAX in the window", Join({xll, Bytes(10, 0), imax}), true, true, true, false},
      {"no lossless sync, no window", Join({Bytes(10, 0), dtsx}), false, false, false, false},
      {"high resolution sync", Bytes{0x65, 0x5E, 0x31, 0x5E}, false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSStream s;
    // Fed in two pieces: the scan keeps its word and window across calls.
    const size_t half = row.bytes.size() / 2;
    UpdateDTSHDExtensionFlags(s, std::span(row.bytes).first(half));
    UpdateDTSHDExtensionFlags(s, std::span(row.bytes).subspan(half));
    EXPECT_EQ(s.dtsHDXLL, row.xll);
    EXPECT_EQ(s.dtsHDX, row.x);
    EXPECT_EQ(s.dtsHDIMAX, row.imax);
    EXPECT_EQ(s.dtsHDXBR, row.xbr);
  }
}

Bytes FFmpegFrames(const std::vector<std::string>& args, const std::string& suffix, int rate = 48000) {
  return testing::FFmpegAudio(2, "stereo", rate, 0.2, args, suffix);
}

TEST(TSAudioAC3, FramesExtensionsAndTrueHD) {
  const Bytes ac3 = FFmpegFrames({"-c:a", "ac3", "-b:a", "192k"}, "ac3");
  const Bytes ac3At44 = FFmpegFrames({"-c:a", "ac3", "-b:a", "192k"}, "ac3", 44100);
  const Bytes eac3 = FFmpegFrames({"-c:a", "eac3", "-b:a", "96k"}, "eac3");
  ASSERT_FALSE(ac3.empty());
  ASSERT_FALSE(eac3.empty());
  const size_t ac3Frame = 768;  // 192 kb/s × 1536 / 48 kHz / 8
  const size_t ac3Frames = ac3.size() / ac3Frame;
  {
    // Split at odd places: frames cut by a payload end are completed by the next.
    TSStream s = AudioStream("AC-3", 0x81);
    for (size_t at = 0; at < ac3.size(); at += 184) {
      ConsumeAudio(s, std::span(ac3).subspan(at, std::min<size_t>(184, ac3.size() - at)));
    }
    EXPECT_EQ(s.audioFrames, ac3Frames);
    EXPECT_EQ(s.audioBitRateKbps, 192);
    EXPECT_EQ(s.audioBitRateMode, "Constant");
    EXPECT_EQ(s.audioRate, 48000);
    EXPECT_EQ(s.audioChannels, 2u);
    EXPECT_EQ(s.audioSpf, 1536);
    EXPECT_TRUE(s.hasAC3);
    EXPECT_TRUE(s.audioBuffer.empty());

    // Frames at another sampling rate do not belong to the stream.
    ConsumeAudio(s, ac3At44);
    EXPECT_EQ(s.audioFrames, ac3Frames);
    EXPECT_EQ(s.ac3Info.sampleRate, 48000);
  }
  {
    // A Blu-ray AC-3 stream whose payload also holds E-AC-3 frames: core plus extension.
    TSStream s = AudioStream("AC-3", 0x81);
    ConsumeAudio(s, Join({ac3, eac3}));
    EXPECT_EQ(s.format, "E-AC-3");
    EXPECT_EQ(s.streamType, 0x84);
    EXPECT_TRUE(s.eac3Extension);
    EXPECT_EQ(s.eac3ExtensionKbps, 96);
    EXPECT_EQ(s.audioBitRateKbps, 192 + 96);
    EXPECT_EQ(s.audioBitRateMode, "Constant");
    EXPECT_EQ(s.audioFrames, ac3Frames) << "extension frames are not counted";
    // Once an extension, both frame kinds keep being read.
    ConsumeAudio(s, ac3);
    EXPECT_EQ(s.audioFrames, 2 * ac3Frames);
  }
  {
    TSStream s = AudioStream("E-AC-3", 0x84);
    ConsumeAudio(s, eac3);
    EXPECT_GT(s.audioFrames, 0u);
    EXPECT_EQ(s.audioBitRateKbps, 96);
    EXPECT_EQ(s.audioBitRateMode, "Variable");
    EXPECT_EQ(s.audioSpf, 1536);
  }
  {
    // A TrueHD major sync in the buffer marks the stream.
    TSStream s = AudioStream("AC-3", 0x81);
    ConsumeAudio(s, Join({Bytes{0xF8, 0x72, 0x6F, 0xBA, 0, 0, 0, 0}, ac3}));
    EXPECT_TRUE(s.hasTrueHD);
    EXPECT_EQ(s.streamType, 0x83);
    EXPECT_EQ(s.audioFrames, ac3Frames);

    const Bytes truehd = testing::FFmpegAudio(6, "5.1", 48000, 0.2, {"-c:a", "truehd", "-strict", "-2"}, "thd");
    ASSERT_FALSE(truehd.empty());
    TSStream t = AudioStream("AC-3", 0x81);
    ConsumeAudio(t, truehd);
    EXPECT_TRUE(t.hasTrueHDInfo);
    EXPECT_EQ(t.trueHDInfo.channelMap, 0x0F);
  }
}

TEST(TSAudioPCM, BluRayHeaderOnce) {
  TSStream s = AudioStream("PCM", 0x80);
  ConsumeAudio(s, Bytes{0x00, 0x00, 0x00, 0x00});  // no channel assignment
  EXPECT_FALSE(s.hasAudioInfo);
  // 5.1 (assignment 9), 48 kHz, 24 bits.
  ConsumeAudio(s, Bytes{0x05, 0xA0, 0x91, 0xC0, 1, 2, 3});
  ASSERT_TRUE(s.hasAudioInfo);
  EXPECT_EQ(s.audioChannels, 6u);
  EXPECT_EQ(s.audioRate, 48000);
  EXPECT_EQ(s.audioBitDepth, 24);
  EXPECT_EQ(s.pcmChanAssign, 9);
  EXPECT_EQ(s.audioBitRateKbps, 6912);
  EXPECT_EQ(s.audioBitRateMode, "Constant");
  ConsumeAudio(s, Bytes{0x05, 0xA0, 0x31, 0x40});
  EXPECT_EQ(s.audioChannels, 6u) << "the first header stays";
}

TEST(TSAudioInference, UndeclaredBluRayPIDs) {
  const Bytes ac3 = FFmpegFrames({"-c:a", "ac3", "-b:a", "192k"}, "ac3");
  const Bytes eac3 = FFmpegFrames({"-c:a", "eac3", "-b:a", "96k"}, "eac3");
  const Bytes dtsSync = {0x7F, 0xFE, 0x80, 0x01};
  struct Row {
    const char* name;
    uint16_t pid;
    Bytes payload;
    BDAVStreamGuess want;
  };
  const std::vector<Row> rows = {
      {"PGS range", 0x1200, {}, {"Text", "PGS", 0x90, true}},
      {"outside the Blu-ray ranges", 0x1011, ac3, {}},
      {"empty payload", 0x1100, {}, {"Audio", "Private", 0x06, true}},
      {"TrueHD major sync", 0x1101, Join({Bytes(50, 0), Bytes{0xF8, 0x72, 0x6F, 0xBB}}), {"Audio", "AC-3", 0x83, true}},
      {"AC-3 frame", 0x1100, ac3, {"Audio", "AC-3", 0x81, true}},
      {"E-AC-3 frame", 0x1100, eac3, {"Audio", "E-AC-3", 0x84, true}},
      {"AC-3 sync too late, DTS sync", 0x1100, Join({Bytes(100, 0), Bytes(ac3.begin(), ac3.begin() + 200), dtsSync}),
       {"Audio", "DTS", 0x82, true}},
      {"ADTS", 0x1100, ADTS(3, 20), {"Audio", "AAC", 0x0F, true}},
      {"anything else", 0x1100, Bytes(20, 0x11), {"Audio", "Private", 0x06, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BDAVStreamGuess got = InferBDAVStream(row.pid, row.payload);
    EXPECT_EQ(got.ok, row.want.ok);
    EXPECT_EQ(got.kind, row.want.kind);
    EXPECT_EQ(got.format, row.want.format);
    EXPECT_EQ(got.streamType, row.want.streamType);
  }
}

}  // namespace mpeg_ts_audio_test
}  // namespace strev::mediaanalyzer
