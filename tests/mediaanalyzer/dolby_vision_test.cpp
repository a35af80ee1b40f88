#include "mediaanalyzer/internal/dolby_vision.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer {
namespace dolby_vision_test {

using namespace testing;

const Bytes kProfile81{0x01, 0x00, 0x10, 0x35, 0x10, 0x00};  // profile 8, level 6, RPU and BL, compatibility 1

// A record: version, then profile (7), level (6), rpu, el, bl, compatibility (4), compression (2).
Bytes Record(int profile, int level, bool rpu, bool el, bool bl, int compatibility, int compression) {
  BitWriter w;
  w.Byte(1).Byte(0).Bits(profile, 7).Bits(level, 6).Flag(rpu).Flag(el).Flag(bl).Bits(compatibility, 4).Bits(
      compression, 2);
  w.Bits(0, 26);
  return w.Take();
}

Bytes Box(const char* type, const Bytes& payload, uint32_t size = 0) {
  if (size == 0) size = static_cast<uint32_t>(payload.size() + 8);
  Bytes box{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size)};
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), payload.begin(), payload.end());
  return box;
}

// A Matroska BlockAdditionMapping body: BlockAddIDType (41 E7) holding the code, then
// BlockAddIDExtraData (41 ED) holding the record, `gap` filler bytes between them.
Bytes Mapping(const char* code, const Bytes& record, size_t gap = 0) {
  Bytes out{0x41, 0xE7, 0x84};
  out.insert(out.end(), code, code + 4);
  out.insert(out.end(), gap, 0xEC);
  out.insert(out.end(), {0x41, 0xED, static_cast<uint8_t>(0x80 | record.size())});
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

TEST(DolbyVisionTest, FormatsTheWorkedExample) {
  const DolbyVisionParse p = ParseDolbyVisionConfig(kProfile81);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.config, (DolbyVisionConfig{1, 0, 8, 6, true, false, true, 1, 0}));
  EXPECT_EQ(FormatDolbyVisionHDR(p.config),
            "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible");
  EXPECT_EQ(FormatDolbyVisionHDRWithoutCompatibility(p.config),
            "Dolby Vision, Version 1.0, Profile 8, dvhe.08.06, BL+RPU, no metadata compression");
}

struct FormatCase {
  const char* name;
  Bytes record;
  std::string want;
};

// Cases print as their names in test listings.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class DolbyVisionFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DolbyVisionFormatTest, Text) {
  const DolbyVisionParse p = ParseDolbyVisionConfig(GetParam().record);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(FormatDolbyVisionHDR(p.config), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DolbyVisionFormatTest,
    ::testing::Values(
        FormatCase{"CompressionTwoHasNoName", Record(8, 6, true, false, true, 1, 2),
                   "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, HDR10 compatible"},
        FormatCase{"CompatibilityZero", Record(8, 6, true, false, true, 0, 0),
                   "Dolby Vision, Version 1.0, Profile 8, dvhe.08.06, BL+RPU, no metadata compression"},
        FormatCase{"Profile5", Record(5, 6, true, false, true, 0, 0),
                   "Dolby Vision, Version 1.0, Profile 5, dvhe.05.06, BL+RPU, no metadata compression"},
        FormatCase{"Profile7WithEnhancementLayer", Record(7, 6, true, true, true, 6, 0),
                   "Dolby Vision, Version 1.0, Profile 7.6, dvhe.07.06, BL+EL+RPU, no metadata compression, Blu-ray "
                   "compatible"},
        FormatCase{"Profile10IsAV1", Record(10, 9, true, false, true, 4, 3),
                   "Dolby Vision, Version 1.0, Profile 10.4, dav1.10.09, BL+RPU, extended metadata compression, HLG "
                   "compatible"},
        FormatCase{"Profile12HasNoPrefix", Record(12, 6, false, false, false, 2, 1),
                   "Dolby Vision, Version 1.0, limited metadata compression, SDR compatible"}),
    [](const auto& info) { return info.param.name; });

TEST(DolbyVisionTest, RecordLimits) {
  const DolbyVisionParse four = ParseDolbyVisionConfig(Bytes{0x01, 0x00, 0x10, 0x35});
  EXPECT_TRUE(four.ok);
  EXPECT_EQ(four.config.profile, 8);
  EXPECT_EQ(four.config.level, 6);
  EXPECT_TRUE(four.config.rpuPresent);
  EXPECT_EQ(four.config.compatibilityID, 0);
  EXPECT_FALSE(ParseDolbyVisionConfig(Bytes{0x01, 0x00, 0x10}).ok);
  const DolbyVisionParse zero = ParseDolbyVisionConfig(Bytes{0x00, 0x02, 0x10, 0x35});
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.config.versionMinor, 2);
  EXPECT_FALSE(ParseDolbyVisionConfig(Bytes{0x04, 0x00, 0x10, 0x35}).ok);
}

TEST(DolbyVisionTest, FindingRecords) {
  const Bytes box = Box("dvcC", Concat({kProfile81, Bytes(18, 0)}));
  EXPECT_EQ(ParseDolbyVisionConfigFromPrivate(Concat({{9, 9, 9}, box})),
            "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible");

  // Through the extra data of a block addition mapping; too far away it is not found.
  EXPECT_TRUE(ParseDolbyVisionConfigFromPrivateRaw(Mapping("dvcC", kProfile81)).ok);
  EXPECT_FALSE(ParseDolbyVisionConfigFromPrivateRaw(Mapping("dvcC", kProfile81, 130)).ok);

  // A box of size 7 is passed over; the data's leading code then makes it a bare record.
  const Bytes seven = Concat({TextBytes("dvcC"), kProfile81, Box("dvvC", kProfile81, 7)});
  EXPECT_EQ(FindDolbyVisionConfig(seven).size(), seven.size() - 4);
  // A box of size 8 ends the search with an empty record.
  EXPECT_TRUE(FindDolbyVisionConfig(Concat({Box("dvcC", {}, 8), box})).empty());
  EXPECT_EQ(ParseDolbyVisionConfigFromPrivate(Concat({Box("dvcC", {}, 8), box})), "");

  // The same record as a box and as extra data: two entries.
  const std::vector<DolbyVisionConfig> both =
      ParseDolbyVisionConfigsFromPrivate(Concat({box, Bytes(40, 0xEC), Mapping("dvvC", Record(5, 9, true, false, true, 0, 0))}));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].profile, 8);
  EXPECT_EQ(both[1].profile, 5);
  EXPECT_TRUE(ParseDolbyVisionConfigsFromPrivate(TextBytes("no records here")).empty());
}

TEST(DolbyVisionTest, LayersAndNames) {
  EXPECT_EQ(DolbyVisionLayers(DolbyVisionConfig{}), "");
  EXPECT_EQ(DolbyVisionProfilePrefix(34), "dvh8");
  EXPECT_EQ(DolbyVisionProfilePrefix(35), "");
  EXPECT_EQ(DolbyVisionCompatibilityIndex(3), -1);
  EXPECT_EQ(DolbyVisionCompatibilityIndex(6), 6);
}

}  // namespace dolby_vision_test
}  // namespace strev::mediaanalyzer
