#include <gtest/gtest.h>

#include "mediaanalyzer/audio_builders.h"
#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/dts.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace dts_test {

using testing::BitWriter;
using testing::Bytes;

using Core = testing::DTSCore;
using testing::ExSSHeader;

Bytes CoreFrame(const Core& c, size_t bytes) { return testing::DTSCoreFrame(c, bytes); }

// FSIZE + 1 of the core frame at the start: bits 46 to 59.
size_t CoreFrameBytes(std::span<const uint8_t> at) {
  if (at.size() < 8) return 0;
  const uint64_t head = (uint64_t{at[4]} << 24) | (uint64_t{at[5]} << 16) | (uint64_t{at[6]} << 8) | at[7];
  return static_cast<size_t>(((head >> 4) & 0x3FFF) + 1);
}

TEST(DTSCoreTest, EncodesParseFrameByFrame) {
  struct Row {
    int channels;
    const char* layoutName;
    const char* bitRate;
    int64_t bps;
    int amode;
  };
  const Row rows[] = {{2, "stereo", "768k", 768000, 2}, {6, "5.1(side)", "1536k", 1536000, 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layoutName);
    const Bytes stream = testing::FFmpegAudio(row.channels, row.layoutName, 48000, 0.2,
                                              {"-c:a", "dca", "-strict", "-2", "-b:a", row.bitRate}, "dts");
    size_t at = 0;
    int frames = 0;
    while (at < stream.size()) {
      const auto rest = std::span(stream).subspan(at);
      const size_t length = CoreFrameBytes(rest);
      ASSERT_GT(length, 0u);
      const DTSParse parsed = ParseDTSCoreFrame(rest.first(std::min(length, rest.size())));
      ASSERT_TRUE(parsed.ok) << "at " << at;
      EXPECT_EQ(parsed.info.sampleRate, 48000);
      EXPECT_EQ(parsed.info.channels, row.channels);
      EXPECT_EQ(parsed.info.samplesPerFrame, 512);
      EXPECT_EQ(parsed.info.bitRateBps, row.bps);
      EXPECT_EQ(parsed.info.coreAudioMode, row.amode);
      at += length;
      ++frames;
    }
    EXPECT_EQ(at, stream.size());
    EXPECT_GE(frames, 5);
  }
}

TEST(DTSCoreTest, HeaderFields) {
  struct Row {
    const char* name;
    Core core;
    size_t bytes;
    bool ok;
    int64_t bps;
    int sampleRate;
    int channels;
  };
  const Row rows[] = {
      {"whole 2013-byte frame", {}, 2013, true, 1509750, 48000, 2},
      {"cut frame takes the table rate", {.rate = 15}, 100, true, 754500, 48000, 2},
      {"SFREQ 14", {.sfreq = 14}, 100, true, 1509750, 96000, 2},
      {"SFREQ 15", {.sfreq = 15}, 100, true, 1509750, 192000, 2},
      {"SFREQ 0", {.sfreq = 0}, 100, false, 0, 0, 0},
      {"SFREQ 4", {.sfreq = 4}, 100, false, 0, 0, 0},
      {"SFREQ 9", {.sfreq = 9}, 100, false, 0, 0, 0},
      {"RATE 29", {.rate = 29}, 100, false, 0, 0, 0},
      {"AMODE 0 with LFE", {.amode = 0, .lff = 1}, 100, true, 1509750, 48000, 2},
      {"AMODE 9 with LFE", {.amode = 9, .lff = 2}, 100, true, 1509750, 48000, 6},
      {"AMODE 16", {.amode = 16}, 100, false, 0, 0, 0},
      {"13 bytes", {}, 13, true, 1509750, 48000, 2},
      {"13 bytes with header CRC", {.cpf = 1}, 13, false, 0, 0, 0},
      {"15 bytes with header CRC", {.cpf = 1}, 15, true, 1509750, 48000, 2},
  };
  for (const Row& row : rows) {
    const DTSParse parsed = ParseDTSCoreFrame(CoreFrame(row.core, row.bytes));
    EXPECT_EQ(parsed.ok, row.ok) << row.name;
    EXPECT_EQ(parsed.info.bitRateBps, row.bps) << row.name;
    EXPECT_EQ(parsed.info.sampleRate, row.sampleRate) << row.name;
    EXPECT_EQ(parsed.info.channels, row.channels) << row.name;
  }
  const DTSParse es = ParseDTSCoreFrame(CoreFrame({.pcmr = 5}, 100));
  EXPECT_TRUE(es.info.coreES);
  EXPECT_EQ(es.info.bitDepth, 24);
  EXPECT_EQ(ParseDTSCoreFrame(CoreFrame({.pcmr = 2}, 100)).info.bitDepth, 20);
  EXPECT_FALSE(ParseDTSCoreFrame(Bytes{0x7F, 0xFE, 0x80, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}).ok);
}

TEST(DTSCoreTest, XChNeedsTheAnnouncementAndTheSyncWord) {
  struct Row {
    int extAudio;
    int extAudioID;
    bool sync;
    bool xch;
  };
  const Row rows[] = {{1, 0, true, true}, {1, 0, false, false}, {0, 0, true, false}, {1, 2, true, false}};
  for (const Row& row : rows) {
    Bytes frame = CoreFrame({.extAudioID = row.extAudioID, .extAudio = row.extAudio}, 100);
    if (row.sync) frame.insert(frame.end(), {0x5A, 0x5A, 0x5A, 0x5A});
    EXPECT_EQ(ParseDTSCoreFrame(frame).info.coreXCh, row.xch) << row.extAudio << row.extAudioID << row.sync;
  }
}

Bytes LBRHeader(uint8_t code, uint8_t mask, uint8_t flags, uint32_t original, uint32_t scaled, uint8_t version = 0x08) {
  return {0x0A,
          0x80,
          0x19,
          0x21,
          2,
          code,
          mask,
          0,
          0,
          version,
          flags,
          static_cast<uint8_t>(((scaled >> 16) & 0xF) << 4 | ((original >> 16) & 0xF)),
          static_cast<uint8_t>(original),
          static_cast<uint8_t>(original >> 8),
          static_cast<uint8_t>(scaled),
          static_cast<uint8_t>(scaled >> 8)};
}

TEST(DTSLBRTest, Headers) {
  const DTSParse full = ParseDTSLBRHeader(LBRHeader(6, 0x0F, 0x03, 0, 0x12345));
  ASSERT_TRUE(full.ok);
  EXPECT_TRUE(full.info.lbr);
  EXPECT_EQ(full.info.bitDepth, 24);
  EXPECT_EQ(full.info.sampleRate, 44100);
  EXPECT_EQ(full.info.samplesPerFrame, 4096);
  EXPECT_EQ(full.info.channels, 6);
  EXPECT_EQ(full.info.lbrLayout, "C L R Ls Rs LFE");
  EXPECT_EQ(full.info.lbrPositions, "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(full.info.bitRateBps, 0x12345);

  EXPECT_EQ(ParseDTSLBRHeader(LBRHeader(12, 0x02, 0, 96000, 0)).info.bitRateBps, 96000) << "scaled 0: the original";
  EXPECT_EQ(ParseDTSLBRHeader(LBRHeader(12, 0x02, 0, 96000, 0)).info.bitDepth, 16);
  EXPECT_FALSE(ParseDTSLBRHeader(LBRHeader(12, 0x02, 0, 0, 0)).ok);
  EXPECT_FALSE(ParseDTSLBRHeader(LBRHeader(13, 0x02, 0, 96000, 0)).ok) << "96 kHz";
  EXPECT_FALSE(ParseDTSLBRHeader(LBRHeader(12, 0x08, 0, 96000, 0)).ok) << "no low mask bit";
  EXPECT_FALSE(ParseDTSLBRHeader(LBRHeader(12, 0x02, 0, 96000, 0, 0x07)).ok) << "version";

  Bytes shifted = {0, 0};
  const Bytes header = LBRHeader(12, 0x02, 0, 96000, 0);
  shifted.insert(shifted.end(), header.begin(), header.end());
  EXPECT_FALSE(ParseDTSLBRHeader(shifted).ok) << "only offsets that are multiples of four";
  shifted.insert(shifted.begin(), {0, 0});
  EXPECT_TRUE(ParseDTSLBRHeader(shifted).ok);

  const DTSParse sync = ParseDTSLBRHeader(Bytes{0x0A, 0x80, 0x19, 0x21, 1});
  ASSERT_TRUE(sync.ok);
  EXPECT_EQ(sync.info.bitRateBps, 192000);
  EXPECT_EQ(sync.info.lbrLayout, "L R");

  EXPECT_EQ(DTSLBRChannels(5, false).positions, "Front: C, Side: L R");
  EXPECT_EQ(DTSLBRChannels(0, true).channels, 0);
}

TEST(DTSLayoutTest, SideSurroundLayoutsNameTheRearPairBack) {
  EXPECT_EQ(NormalizeDTSHDChannelLayout("L R C LFE Lss Rss Lsr Rsr"), "L R C LFE Lss Rss Lb Rb");
  EXPECT_EQ(NormalizeDTSHDChannelLayout("L R C LFE Lsr Rsr"), "L R C LFE Lsr Rsr");
}

TEST(DTSHDTest, ExtensionSubstreamHeaders) {
  const DTSExSSMeta meta = ParseDTSHDExSSMeta(ExSSHeader(24, 12, 6, 0x000F));
  ASSERT_TRUE(meta.ok);
  EXPECT_EQ(meta.bitDepth, 24);
  EXPECT_EQ(meta.sampleRate, 48000);
  EXPECT_EQ(meta.channels, 6);
  EXPECT_EQ(meta.speakerMask, 0x000F);

  const DTSExSSMeta noMap = ParseDTSHDExSSMeta(ExSSHeader(16, 15, 8, -1));
  ASSERT_TRUE(noMap.ok);
  EXPECT_EQ(noMap.sampleRate, 384000);
  EXPECT_EQ(noMap.channels, 8);
  EXPECT_EQ(noMap.speakerMask, 0);

  EXPECT_FALSE(ParseDTSHDExSSMeta(ExSSHeader(24, 12, 6, 0x000F, false)).ok) << "no static fields";
  Bytes twice = ExSSHeader(24, 12, 6, 0x000F, true, true);
  const Bytes good = ExSSHeader(20, 12, 2, 0x0002);
  twice.insert(twice.end(), good.begin(), good.end());
  const DTSExSSMeta second = ParseDTSHDExSSMeta(twice);
  ASSERT_TRUE(second.ok) << "a header with a wrong CRC is passed over";
  EXPECT_EQ(second.bitDepth, 20);
}

// An XLL channel-set header of `size` bytes: size - 1, channels - 1, the residual flags and
// the bit depth - 1, then its CRC.
Bytes XLLChannelSet(int size, int channels, int depth) {
  BitWriter w;
  w.Bits(size - 1, 10).Bits(channels - 1, 4).Bits(0, channels).Bits(depth - 1, 5);
  Bytes out = w.Align().Take();
  out.resize(static_cast<size_t>(size) - 2, 0);
  const uint16_t crc = DTSCRCCCITTCompute(out);
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc));
  return out;
}

TEST(DTSHDTest, HeaderCRCIsCCITTFalse) {
  EXPECT_EQ(DTSCRCCCITTCompute(testing::TextBytes("123456789")), 0x29B1);  // the catalogue's check value
}

TEST(DTSHDTest, LosslessBitDepthIsTheLargestChannelSet) {
  const Bytes sync = {0x41, 0xA2, 0x95, 0x47, 0x11, 0x22};
  const Bytes two = testing::Concat({sync, XLLChannelSet(12, 2, 16), XLLChannelSet(16, 6, 24)});
  const DTSXLLBitDepth depth = ParseDTSHDXLLBitDepth(two);
  ASSERT_TRUE(depth.ok);
  EXPECT_EQ(depth.bitDepth, 24);

  const Bytes far = testing::Concat({sync, Bytes(4200, 0), XLLChannelSet(12, 2, 16)});
  EXPECT_FALSE(ParseDTSHDXLLBitDepth(far).ok) << "only 4096 bytes after the sync word are searched";
  EXPECT_FALSE(ParseDTSHDXLLBitDepth(XLLChannelSet(12, 2, 16)).ok) << "no sync word";
}

TEST(DTSHDTest, SpeakerTexts) {
  struct Row {
    uint16_t mask;
    const char* positions;
    const char* layout;
  };
  const Row rows[] = {
      {0x000F, "Front: L C R, Side: L R, LFE", "C L R Ls Rs LFE"},
      {0x0001, "Front: C", "M"},
      {0x0002, "Front: L R", "L R"},
      {0x084B, "Front: L C R, Side: L R, Back: L R, LFE", "C L R LFE Lsr Rsr Lss Rss"},
      {0x00A0, ", High: L C R", "Lh Rh Ch"},
      {0xC000, ", HiRear: L C R", "Chr Lhr"},
      {0x0000, "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DTSHDSpeakerActivityMask(row.mask), row.positions) << row.mask;
    EXPECT_EQ(DTSHDSpeakerActivityMaskChannelLayout(row.mask), row.layout) << row.mask;
  }
}

TEST(DTSHDTest, BluRayLPCMHeaders) {
  struct Row {
    uint16_t v;
    bool ok;
    int channels;
    int rate;
    int depth;
  };
  const Row rows[] = {
      {0x9140, true, 6, 48000, 16},   // assignment 9, 48 kHz, 16 bits
      {0x34C0, true, 2, 96000, 24},   // assignment 3, 96 kHz, 24 bits
      {0xB580, true, 8, 192000, 20},  // assignment 11, 192 kHz, 20 bits
      {0x3240, false, 0, 0, 0},       // sampling code 2
      {0x3100, false, 0, 0, 0},       // bits code 0
      {0x2140, false, 0, 0, 0},       // assignment 2 has no channels
  };
  for (const Row& row : rows) {
    const PCMM2TSHeader h = ParsePCMM2TSHeader(Bytes{0x01, 0x00, static_cast<uint8_t>(row.v >> 8), static_cast<uint8_t>(row.v)});
    EXPECT_EQ(h.ok, row.ok) << std::hex << row.v;
    EXPECT_EQ(h.channels, row.channels) << std::hex << row.v;
    EXPECT_EQ(h.sampleRate, row.rate) << std::hex << row.v;
    EXPECT_EQ(h.bitDepth, row.depth) << std::hex << row.v;
  }
  EXPECT_FALSE(ParsePCMM2TSHeader(Bytes{0, 0, 0x91}).ok);
  EXPECT_EQ(PCMVOBChannelPositions(9), "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(PCMVOBChannelLayout(9), "L R C Ls Rs LFE");
  EXPECT_EQ(PCMVOBChannelLayout(12), "");
}

}  // namespace dts_test
}  // namespace strev::mediaanalyzer
