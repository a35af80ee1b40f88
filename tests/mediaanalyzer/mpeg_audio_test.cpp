#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/mpeg_audio.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace mpeg_audio_test {

using testing::Bytes;

TEST(MPEGAudioTest, EncodesWalkFrameByFrame) {
  struct Row {
    const char* name;
    int channels;
    const char* layoutName;
    int sampleRate;
    std::vector<std::string> args;
    const char* suffix;
    uint8_t version;
    uint8_t layer;
    int kbps;
    int samples;
  };
  const std::vector<std::string> plainMP3 = {"-write_xing", "0", "-id3v2_version", "0"};
  const auto mp3 = [&](std::vector<std::string> args) {
    args.insert(args.end(), plainMP3.begin(), plainMP3.end());
    return args;
  };
  const Row rows[] = {
      {"mp2 48k", 2, "stereo", 48000, {"-c:a", "mp2", "-b:a", "192k"}, "mp2", 3, 2, 192, 1152},
      {"mp2 24k", 1, "mono", 24000, {"-c:a", "mp2", "-b:a", "64k"}, "mp2", 2, 2, 64, 1152},
      {"mp3 44.1k", 2, "stereo", 44100, mp3({"-c:a", "libmp3lame", "-b:a", "128k"}), "mp3", 3, 1, 128, 1152},
      {"mp3 22.05k mono", 1, "mono", 22050, mp3({"-c:a", "libmp3lame", "-b:a", "32k"}), "mp3", 2, 1, 32, 576},
      {"mp3 8k", 1, "mono", 8000, mp3({"-c:a", "libmp3lame", "-b:a", "16k"}), "mp3", 0, 1, 16, 576},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes stream = testing::FFmpegAudio(row.channels, row.layoutName, row.sampleRate, 0.5, row.args, row.suffix);
    size_t at = 0;
    int frames = 0;
    while (at < stream.size()) {
      const MPEGAudioHeader h = ParseMPEGAudioHeader(std::span(stream).subspan(at));
      ASSERT_TRUE(h.ok) << "at " << at;
      EXPECT_EQ(h.versionCode, row.version);
      EXPECT_EQ(h.layerCode, row.layer);
      EXPECT_EQ(h.bitRateKbps, row.kbps);
      EXPECT_EQ(h.sampleRate, row.sampleRate);
      EXPECT_EQ(h.channels, row.channels);
      EXPECT_EQ(MPEGAudioSamplesPerFrame(h.versionCode, h.layerCode), row.samples);
      const int length = MPEGAudioFrameLengthBytes(h);
      // The frame's share of the bit rate: bytes = samples / 8 × bit rate / sampling rate.
      EXPECT_EQ(length, row.samples / 8 * row.kbps * 1000 / row.sampleRate + h.padding);
      at += static_cast<size_t>(length);
      ++frames;
    }
    EXPECT_EQ(at, stream.size()) << "the frame lengths tile the stream";
    EXPECT_GE(frames, 5);
  }
}

TEST(MPEGAudioTest, Headers) {
  struct Row {
    Bytes header;
    bool ok;
    int channels;
    int length;
  };
  const Row rows[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, true, 2, 417},  // MPEG-1 Layer III 128 kb/s 44.1 kHz joint stereo
      {{0xFF, 0xFB, 0x92, 0x64}, true, 2, 418},  // padded
      {{0xFF, 0xFB, 0x90, 0xC4}, true, 1, 417},  // single channel
      {{0xFF, 0xF5, 0x84, 0x00}, true, 2, 384},  // MPEG-2 Layer II 64 kb/s 24 kHz
      {{0xFF, 0xF3, 0x84, 0x00}, true, 2, 192},  // MPEG-2 Layer III 64 kb/s 24 kHz
      {{0xFF, 0xFF, 0xC4, 0x00}, true, 2, 384},  // MPEG-1 Layer I 384 kb/s 48 kHz
      {{0xFF, 0xEB, 0x90, 0x00}, false, 0, 0},   // version code 1
      {{0xFF, 0xF9, 0x90, 0x00}, false, 0, 0},   // layer code 0
      {{0xFF, 0xFB, 0x00, 0x00}, false, 0, 0},   // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0},   // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0},   // sampling index 3
      {{0xFF, 0xDB, 0x90, 0x00}, false, 0, 0},   // no sync
      {{0xFF, 0xFB, 0x90}, false, 0, 0},
  };
  for (const Row& row : rows) {
    const MPEGAudioHeader h = ParseMPEGAudioHeader(row.header);
    EXPECT_EQ(h.ok, row.ok) << ::testing::PrintToString(row.header);
    if (!h.ok) continue;
    EXPECT_EQ(h.channels, row.channels);
    EXPECT_EQ(MPEGAudioFrameLengthBytes(h), row.length) << ::testing::PrintToString(row.header);
  }
  EXPECT_EQ(MPEGAudioBitrateKbps(3, 1, 9), 128);
  EXPECT_EQ(MPEGAudioBitrateKbps(3, 2, 14), 384);
  EXPECT_EQ(MPEGAudioBitrateKbps(2, 1, 14), 160);
  EXPECT_EQ(MPEGAudioBitrateKbps(2, 3, 14), 256);
  EXPECT_EQ(MPEGAudioBitrateKbps(1, 1, 9), 0);
}

}  // namespace mpeg_audio_test
}  // namespace strev::mediaanalyzer
