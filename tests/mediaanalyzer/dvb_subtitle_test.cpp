#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"
#include "mediaanalyzer/internal/dvb_subtitle.h"

namespace strev::mediaanalyzer {
namespace dvb_subtitle_test {

using testing::Bytes;
using testing::Concat;

Bytes Segment(uint8_t type, uint16_t page, const Bytes& data) {
  Bytes out = {0x0F, type, static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page),
               static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A page composition segment: time-out, version/state, then (id, reserved, x, y) per region.
Bytes PageComposition(uint16_t page, const std::vector<std::array<uint16_t, 3>>& regions) {
  Bytes data = {10, 0x04};
  for (const auto& [id, x, y] : regions) {
    data.insert(data.end(), {static_cast<uint8_t>(id), 0xFF, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x),
                             static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y)});
  }
  return Segment(0x10, page, data);
}

// A region composition segment with the depth code in bits 2 to 4 of data byte 6.
Bytes RegionComposition(uint16_t page, uint8_t id, uint16_t w, uint16_t h, int depthCode) {
  return Segment(0x11, page,
                 {id, 0x00, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), static_cast<uint8_t>(h >> 8),
                  static_cast<uint8_t>(h), static_cast<uint8_t>(depthCode << 2 | depthCode << 5), 0x00});
}

Bytes Payload(uint8_t streamID, std::initializer_list<Bytes> segments) {
  Bytes out = {0x20, streamID};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.push_back(0xFF);  // end_of_PES_data_field_marker
  return out;
}

TEST(DVBSubtitleTest, PagesAndRegions) {
  TSStream s;
  ConsumeDVBSubtitle(&s, Payload(0, {PageComposition(7, {{1, 0xF0A0, 500}, {2, 100, 520}, {3, 200, 540}}),
                                     RegionComposition(7, 1, 720, 60, 2), RegionComposition(7, 2, 360, 40, 1),
                                     RegionComposition(7, 3, 180, 20, 3), Segment(0x80, 7, {})}));
  EXPECT_EQ(s.dvbSubStreamID, 0);
  EXPECT_EQ(s.dvbSubPageIDs, std::vector<uint16_t>{7});
  EXPECT_EQ(FormatUint16List(s.dvbSubRegionX), "160 / 100 / 200") << "addresses keep their low 12 bits";
  EXPECT_EQ(FormatUint16List(s.dvbSubRegionY), "500 / 520 / 540");
  EXPECT_EQ(FormatByteList(s.dvbSubRegionIDs), "1 / 2 / 3");
  EXPECT_EQ(FormatUint16List(s.dvbSubRegionW), "720 / 360 / 180");
  EXPECT_EQ(FormatUint16List(s.dvbSubRegionH), "60 / 40 / 20");
  EXPECT_EQ(FormatByteList(s.dvbSubRegionDepth), "4 / 2 / 8");

  // A later payload of another stream id and page: the first ones stay; more regions append.
  ConsumeDVBSubtitle(&s, Payload(9, {PageComposition(8, {}), RegionComposition(8, 4, 10, 10, 0),
                                     RegionComposition(8, 5, 10, 10, 2)}));
  EXPECT_EQ(s.dvbSubStreamID, 0);
  EXPECT_EQ(s.dvbSubPageIDs, std::vector<uint16_t>{7});
  EXPECT_EQ(FormatByteList(s.dvbSubRegionIDs), "1 / 2 / 3 / 4") << "stops once four regions and two positions are in";
  EXPECT_EQ(s.dvbSubRegionDepth.back(), 0);
}

TEST(DVBSubtitleTest, DamagedAndForeignPayloads) {
  TSStream s;
  ConsumeDVBSubtitle(&s, Bytes{0x21, 3});
  ConsumeDVBSubtitle(&s, Bytes{0x20});
  ConsumeDVBSubtitle(nullptr, Payload(1, {}));
  EXPECT_EQ(s.dvbSubStreamID, 0);

  // The region segment claims more bytes than the payload has: processing ends there.
  Bytes cut = Payload(2, {PageComposition(3, {{1, 10, 20}}), RegionComposition(3, 1, 720, 60, 2)});
  cut.resize(cut.size() - 4);
  ConsumeDVBSubtitle(&s, cut);
  EXPECT_EQ(s.dvbSubStreamID, 2);
  EXPECT_EQ(s.dvbSubRegionX.size(), 1u);
  EXPECT_TRUE(s.dvbSubRegionIDs.empty());
  // The next payload starts afresh; stuffing before a sync byte is stepped over.
  ConsumeDVBSubtitle(&s, Payload(2, {Bytes{0xFF, 0xFF}, RegionComposition(3, 1, 720, 60, 2)}));
  EXPECT_EQ(FormatByteList(s.dvbSubRegionIDs), "1");

  // Caps: 8 positions, 16 regions.
  TSStream many;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::array<uint16_t, 3>> regions(3, {1, 1, 1});
    ConsumeDVBSubtitle(&many, Payload(0, {PageComposition(1, regions)}));
    ConsumeDVBSubtitle(&many, Payload(0, {RegionComposition(1, 1, 1, 1, 1)}));
    ConsumeDVBSubtitle(&many, Payload(0, {RegionComposition(1, 2, 1, 1, 1)}));
    ConsumeDVBSubtitle(&many, Payload(0, {RegionComposition(1, 3, 1, 1, 1)}));
  }
  EXPECT_EQ(many.dvbSubRegionX.size(), 8u);
  EXPECT_EQ(many.dvbSubRegionIDs.size(), 16u);
  EXPECT_EQ(many.dvbSubRegionW.size(), 16u);
}

TEST(DVBSubtitleTest, ListTexts) {
  EXPECT_EQ(FormatRepeatByte(5, 3), "5 / 5 / 5");
  EXPECT_EQ(FormatRepeatUint16(300, 1), "300");
  EXPECT_EQ(FormatRepeatByte(5, 0), "");
  EXPECT_EQ(FormatUint16List({720, 576}), "720 / 576");
  EXPECT_EQ(FormatByteList({}), "");
}

}  // namespace dvb_subtitle_test
}  // namespace strev::mediaanalyzer
