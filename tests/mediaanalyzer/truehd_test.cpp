#include <gtest/gtest.h>

#include <algorithm>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/truehd.h"
#include "mediaanalyzer/media_fixtures.h"

namespace strev::mediaanalyzer {
namespace truehd_test {

using testing::BitWriter;
using testing::Bytes;

// A major sync: format info with sampling code and 8-channel assignment, peak data rate,
// substream count and information; with `extension` the 16-channel extension (length code 3,
// then what the writer puts after its 11 skipped bits) follows from byte 26.
Bytes MajorSync(int g, int assignment, int peak, int substreams, int info,
                const std::function<void(BitWriter&)>& extension = nullptr) {
  BitWriter w;
  w.Bits(0xF8726FBA, 32).Bits(g, 4).Bits(0, 4 + 2 + 2 + 5 + 2).Bits(assignment, 13).Bits(0xB752, 16).Bits(0, 32);
  w.Bit(0).Bits(peak, 15).Bits(substreams, 4).Bits(0, 4).Bits(info, 8);
  Bytes out = w.Take();
  out.resize(26, 0);
  if (!extension) {
    out.resize(28, 0);
    return out;
  }
  out[25] |= 1;
  BitWriter ext;
  ext.Bits(3, 4).Bits(0, 11);
  extension(ext);
  Bytes tail = ext.Align().Take();
  tail.resize(30 + 2 * 3 - 26, 0);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<TrueHDInfo> EveryMajorSync(std::span<const uint8_t> stream) {
  std::vector<TrueHDInfo> out;
  const uint8_t sync[] = {0xF8, 0x72, 0x6F, 0xBA};
  for (auto it = stream.begin(); (it = std::search(it, stream.end(), sync, sync + 4)) != stream.end(); ++it) {
    const TrueHDParse parsed = ParseTrueHDFrame(stream.subspan(static_cast<size_t>(it - stream.begin())));
    EXPECT_TRUE(parsed.ok);
    out.push_back(parsed.info);
  }
  return out;
}

TEST(TrueHDTest, EncodesAnnounceTheirLayout) {
  struct Row {
    int channels;
    const char* layoutName;
    int sampleRate;
    uint16_t map;
    const char* layout;
    const char* positions;
    int samplesPerFrame;
  };
  const Row rows[] = {
      {2, "stereo", 48000, 0x01, "L R", "Front: L R", 40},
      {6, "5.1", 48000, 0x0F, "L R C LFE Ls Rs", "Front: L C R, Side: L R, LFE", 40},
      {2, "stereo", 96000, 0x01, "L R", "Front: L R", 80},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layout);
    const Bytes stream =
        testing::FFmpegAudio(row.channels, row.layoutName, row.sampleRate, 0.2, {"-c:a", "truehd", "-strict", "-2"}, "thd");
    const auto syncs = EveryMajorSync(stream);
    ASSERT_FALSE(syncs.empty());
    for (const TrueHDInfo& info : syncs) {
      EXPECT_EQ(info.sampleRate, row.sampleRate);
      EXPECT_EQ(info.samplesPerFrame, row.samplesPerFrame);
      EXPECT_EQ(info.channelMap, row.map);
      EXPECT_EQ(TrueHDChannels(info.channelMap), row.channels);
      EXPECT_EQ(TrueHDChannelLayout(info.channelMap), row.layout);
      EXPECT_EQ(TrueHDChannelPositions(info.channelMap), row.positions);
      EXPECT_FALSE(info.atmos);
      EXPECT_GT(info.maxBitRate, 0);
    }
  }
}

TEST(TrueHDTest, MajorSyncFields) {
  Bytes buffer(100, 0x55);
  const Bytes sync = MajorSync(9, 0x4F, 1000, 3, 0x80);
  buffer.insert(buffer.end(), sync.begin(), sync.end());
  const TrueHDParse parsed = ParseTrueHDFrame(buffer);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.info.sampleRate, 88200);
  EXPECT_EQ(parsed.info.samplesPerFrame, 80);
  EXPECT_EQ(parsed.info.maxBitRate, (1000 * 88200 + 8) >> 4);
  EXPECT_FALSE(parsed.info.atmos) << "three substreams are not Atmos";
  EXPECT_EQ(TrueHDChannels(0x4F), 8);
  EXPECT_EQ(TrueHDChannelLayout(0x4F), "L R C LFE Ls Rs Lb Rb");
  EXPECT_EQ(TrueHDChannelPositions(0x4F), "Front: L C R, Side: L R, Back: L R, LFE");
  EXPECT_EQ(TrueHDChannelPositions(0x02), "Front: C");
  EXPECT_FALSE(TrueHDAtmosPresentationInfo(parsed.info).ok);

  const TrueHDParse silent = ParseTrueHDFrame(MajorSync(15, 0x01, 1000, 1, 0));
  ASSERT_TRUE(silent.ok);
  EXPECT_EQ(silent.info.sampleRate, 0);
  EXPECT_EQ(silent.info.maxBitRate, 0);

  EXPECT_FALSE(ParseTrueHDFrame(std::span(sync).first(27)).ok);
  EXPECT_FALSE(ParseTrueHDFrame(Bytes(64, 0)).ok);
}

TEST(TrueHDTest, AtmosPresentation) {
  struct Row {
    const char* name;
    std::function<void(BitWriter&)> extension;
    int objects;
    uint64_t bedChannels;
    const char* bed;
  };
  const Row rows[] = {
      {"objects only with LFE", [](BitWriter& w) { w.Bits(15, 5).Bit(1).Bit(1); }, 15, 1, "LFE"},
      {"standard bed and objects",
       [](BitWriter& w) { w.Bits(9, 5).Bit(0).Bits(0b0101, 4).Bit(0).Bit(0).Bit(0).Bit(1).Bits(0b1111, 10).Bits(11, 5); }, 12,
       6, "L R C LFE Ls Rs"},
      {"escaped object count",
       [](BitWriter& w) { w.Bits(0, 5).Bit(0).Bits(0b0100, 4).Bits(31, 5).Bits(2, 7); }, 34, 0, ""},
      {"wide before heights",
       [](BitWriter& w) {
         w.Bits(0, 5).Bit(0).Bits(0b0001, 4).Bit(0).Bit(0).Bit(0).Bit(0);
         w.Bits((1u << 14) | (1u << 15) | (1u << 8) | (1u << 9) | 3u, 17);
       },
       0, 6, "L R Lw Rw Lvh Rvh"},
  };
  for (const Row& row : rows) {
    const TrueHDParse parsed = ParseTrueHDFrame(MajorSync(0, 0x0F, 2000, 4, 0x80, row.extension));
    ASSERT_TRUE(parsed.ok) << row.name;
    const TrueHDAtmosPresentation atmos = TrueHDAtmosPresentationInfo(parsed.info);
    ASSERT_TRUE(atmos.ok) << row.name;
    EXPECT_EQ(atmos.additionalFeatures, "16-ch");
    EXPECT_TRUE(atmos.hasDynamicObjects) << row.name;
    EXPECT_EQ(atmos.dynamicObjects, row.objects) << row.name;
    EXPECT_EQ(atmos.bedChannels, row.bedChannels) << row.name;
    EXPECT_EQ(atmos.bedLayout, row.bed) << row.name;
  }
  // An extension cut inside the program assignment keeps only the Atmos flag.
  const TrueHDParse cut = ParseTrueHDFrame(MajorSync(0, 0x0F, 2000, 4, 0x80, [](BitWriter& w) {
    w.Bits(3, 5).Bit(0).Bits(0b0001, 4).Bit(0).Bit(1).Bits(7, 3);  // nine beds, more than the extension holds
    for (int i = 0; i < 2; ++i) w.Bit(0).Bit(0).Bits(0x1FFFF, 17);
  }));
  ASSERT_TRUE(cut.ok);
  EXPECT_TRUE(cut.info.atmos);
  EXPECT_FALSE(cut.info.hasDynamicObjects);
  EXPECT_EQ(cut.info.atmosBedLayout, "");
}

}  // namespace truehd_test
}  // namespace strev::mediaanalyzer
