#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/aac_latm.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace aac_latm_test {

using testing::BitWriter;
using testing::Bytes;

// ADTS frames of a stream: the 13-bit frame length of each header.
size_t CountADTSFrames(std::span<const uint8_t> adts) {
  size_t frames = 0;
  for (size_t at = 0; at + 7 <= adts.size(); ++frames) {
    if (adts[at] != 0xFF || (adts[at + 1] & 0xF0) != 0xF0) return 0;
    at += ((adts[at + 3] & 3u) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
  }
  return frames;
}

TEST(LATMTest, EncodesGiveTheirConfigurationAndEveryFrameCounts) {
  struct Row {
    int channels;
    const char* layoutName;
    int sampleRate;
    int channelConfiguration;
  };
  const Row rows[] = {{1, "mono", 48000, 1}, {2, "stereo", 44100, 2}, {6, "5.1", 48000, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layoutName);
    const std::vector<std::string> args = {"-c:a", "aac", "-b:a", "128k"};
    auto latmArgs = args;
    latmArgs.insert(latmArgs.end(), {"-f", "latm"});
    auto adtsArgs = args;
    adtsArgs.insert(adtsArgs.end(), {"-f", "adts"});
    const Bytes latm = testing::FFmpegAudio(row.channels, row.layoutName, row.sampleRate, 1.0, latmArgs, "latm");
    const Bytes adts = testing::FFmpegAudio(row.channels, row.layoutName, row.sampleRate, 1.0, adtsArgs, "aac");
    // Fed in transport-packet-sized pieces, as PES payloads split them.
    TSStream s;
    for (size_t at = 0; at < latm.size(); at += 184) {
      ConsumeLATM(s, std::span(latm).subspan(at, std::min<size_t>(184, latm.size() - at)));
    }
    EXPECT_TRUE(s.hasAudioInfo);
    EXPECT_EQ(s.audioProfile, "LC");
    EXPECT_EQ(s.audioObject, 2);
    EXPECT_EQ(s.audioRate, row.sampleRate);
    EXPECT_EQ(s.audioChannels, static_cast<uint64_t>(row.channelConfiguration));
    EXPECT_EQ(s.audioSpf, 1024);
    EXPECT_EQ(s.audioFrames, CountADTSFrames(adts)) << "the same encode in ADTS has as many frames";
    EXPECT_LT(s.audioBuffer.size(), 3u);
  }
}

// An AudioMuxElement with a StreamMuxConfig around the AudioSpecificConfig bits `asc` writes.
Bytes MuxElement(const std::function<void(BitWriter&)>& asc) {
  BitWriter w;
  w.Bit(0).Bit(0).Bit(1).Bits(0, 6).Bits(0, 4).Bits(0, 3);
  asc(w);
  w.Bits(0, 3).Bits(0xFF, 8).Bit(0).Bit(0);  // frameLengthType 0, fullness, no other data, no CRC
  w.Bits(0xABCD, 16);                        // payload
  return w.Align().Take();
}

// LC, the sampling index, channelConfiguration, then GASpecificConfig with three zero flags.
std::function<void(BitWriter&)> LC(int index, int channels) {
  return [=](BitWriter& w) { w.Bits(2, 5).Bits(index, 4).Bits(channels, 4).Bits(0, 3); };
}

Bytes LOAS(const Bytes& element) {
  Bytes out = {0x56, static_cast<uint8_t>(0xE0 | (element.size() >> 8)), static_cast<uint8_t>(element.size())};
  out.insert(out.end(), element.begin(), element.end());
  return out;
}

TEST(LATMTest, HandMadeConfigurations) {
  struct Row {
    const char* name;
    std::function<void(BitWriter&)> asc;
    bool ok;
    int objectType;
    int channels;
    double rate;
  };
  const Row rows[] = {
      {"LC 7.1", LC(3, 7), true, 2, 7, 48000},
      {"explicit frequency", [](BitWriter& w) { w.Bits(2, 5).Bits(15, 4).Bits(44100, 24).Bits(2, 4).Bits(0, 3); }, true, 2, 2,
       44100},
      {"SBR over LC", [](BitWriter& w) { w.Bits(5, 5).Bits(6, 4).Bits(2, 4).Bits(15, 4).Bits(48000, 24).Bits(2, 5).Bits(0, 3); },
       true, 2, 2, 24000},
      {"PS over LC", [](BitWriter& w) { w.Bits(29, 5).Bits(6, 4).Bits(1, 4).Bits(3, 4).Bits(2, 5).Bits(0, 3); }, true, 2, 1,
       24000},
      {"escaped object type", [](BitWriter& w) { w.Bits(31, 5).Bits(10, 6).Bits(3, 4).Bits(2, 4); }, true, 42, 2, 48000},
      {"object type 0", [](BitWriter& w) { w.Bits(0, 5).Bits(3, 4).Bits(2, 4); }, false, 0, 0, 0},
      {"reserved index", LC(13, 2), true, 2, 2, 0},
  };
  for (const Row& row : rows) {
    const AACConfigResult config = ParseLATMAudioSpecificConfig(MuxElement(row.asc));
    EXPECT_EQ(config.ok, row.ok) << row.name;
    EXPECT_EQ(config.objectType, row.objectType) << row.name;
    EXPECT_EQ(config.channelConfiguration, row.channels) << row.name;
    EXPECT_EQ(config.sampleRate, row.rate) << row.name;
  }

  // A program config element for channelConfiguration 0 is passed over to frameLengthType.
  const AACConfigResult pce = ParseLATMAudioSpecificConfig(MuxElement([](BitWriter& w) {
    w.Bits(2, 5).Bits(3, 4).Bits(0, 4).Bits(0, 3);
    w.Bits(0, 4).Bits(1, 2).Bits(3, 4).Bits(1, 4).Bits(0, 4).Bits(0, 4).Bits(1, 2).Bits(0, 3).Bits(0, 4);
    w.Bit(0).Bit(0).Bit(0).Bit(1).Bits(0, 4).Bits(0, 4);
    while ((w.BitCount() - 16) % 8 != 0) w.Bit(0);  // aligned from the start of the configuration
    w.Bits(2, 8).Text("hi");
  }));
  EXPECT_TRUE(pce.ok);
  EXPECT_EQ(pce.channelConfiguration, 0);

  BitWriter reuse;
  reuse.Bit(1).Bits(0xABCD, 16);
  EXPECT_FALSE(ParseLATMAudioSpecificConfig(reuse.Align().Take()).ok);
  EXPECT_FALSE(ParseLATMAudioSpecificConfig({}).ok);
}

TEST(LATMTest, LOASScan) {
  const Bytes configured = LOAS(MuxElement(LC(4, 2)));
  BitWriter reuse;
  reuse.Bit(1).Bits(0xABCD, 16);
  const Bytes reused = LOAS(reuse.Align().Take());

  TSStream s;
  ConsumeLATM(s, testing::Concat({reused, Bytes{0x56, 0xE0, 0x00}}));
  EXPECT_EQ(s.audioFrames, 1u);
  EXPECT_FALSE(s.hasAudioInfo) << "a frame that reuses a configuration carries none";
  // A frame split across two payloads counts once its last byte arrives.
  ConsumeLATM(s, std::span(configured).first(5));
  EXPECT_EQ(s.audioFrames, 1u);
  ConsumeLATM(s, std::span(configured).subspan(5));
  EXPECT_EQ(s.audioFrames, 2u);
  EXPECT_TRUE(s.hasAudioInfo);
  EXPECT_EQ(s.audioRate, 44100);
  EXPECT_EQ(s.audioProfile, "LC");
  ConsumeLATM(s, {});
  EXPECT_EQ(s.audioFrames, 2u);
}

}  // namespace aac_latm_test
}  // namespace strev::mediaanalyzer
