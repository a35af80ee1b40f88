#include "mediaanalyzer/internal/bit_reader.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/bit_writer.h"

namespace strev::mediaanalyzer {
namespace bit_reader_test {

using testing::BitWriter;
using testing::Bytes;

struct RBSPCase {
  const char* name;
  Bytes nal;
  Bytes want;
};

// Cases print as their names in test listings.
void PrintTo(const RBSPCase& c, std::ostream* os) { *os << c.name; }

class RBSPTest : public ::testing::TestWithParam<RBSPCase> {};

TEST_P(RBSPTest, DropsTheHeaderAndEmulationPrevention) { EXPECT_EQ(NALToRBSP(GetParam().nal), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RBSPTest,
    ::testing::Values(RBSPCase{"AfterTwoZeros", {0x67, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
                      RBSPCase{"AfterThreeZeros", {0x67, 0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
                      RBSPCase{"CountRestartsAfterDrop", {0x67, 0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
                      RBSPCase{"AfterOneZero", {0x67, 0x00, 0x03}, {0x00, 0x03}},
                      RBSPCase{"HeaderOnly", {0x67}, {}}, RBSPCase{"Empty", {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(RBSPTest, HEVCDropsTwoHeaderBytes) {
  EXPECT_EQ(NALToRBSPWithHeader(Bytes{0x42, 0x01, 0x00, 0x00, 0x03, 0x02}), (Bytes{0x00, 0x00, 0x02}));
  EXPECT_TRUE(NALToRBSPWithHeader(Bytes{0x42, 0x01}).empty());
}

TEST(BitReaderTest, ReadPastTheEndGivesAllOnesAndKeepsEarlierBitsConsumed) {
  const Bytes data{0xA5};
  BitReader r(data);
  EXPECT_EQ(r.ReadBitsValue(4), 0xA);
  EXPECT_EQ(r.ReadBitsValue(8), kBitsPastEnd);  // four bits were there
  EXPECT_TRUE(r.Exhausted());
  EXPECT_EQ(static_cast<uint8_t>(r.ReadBitsValue(8)), 255);
  EXPECT_EQ(static_cast<uint64_t>(r.ReadBitsValue(32)), UINT64_MAX);
  EXPECT_FALSE(r.ReadFlag());
}

TEST(BitReaderTest, ExpGolombAcceptsThirtyOneLeadingZerosAndNoMore) {
  BitWriter ok;
  ok.Bits(0, 31).Bit(1).Bits(5, 31);
  BitReader r31(ok.bytes());
  EXPECT_EQ(r31.ReadUEWithOk(), std::make_pair(int64_t{(int64_t{1} << 31) - 1 + 5}, true));

  BitWriter bad;
  bad.Bits(0, 32).Bit(1).Bits(0, 32);
  BitReader r32(bad.bytes());
  EXPECT_EQ(r32.ReadUEWithOk(), std::make_pair(int64_t{0}, false));

  const Bytes cut{0x00, 0x01};  // fifteen zeros, the marker, and no room for the suffix
  BitReader rc(cut);
  EXPECT_EQ(rc.ReadUEWithOk(), std::make_pair(int64_t{0}, false));
}

TEST(BitReaderTest, SignedExpGolombMapsOddCodesPositive) {
  BitWriter w;
  for (int k = 0; k <= 4; ++k) w.UE(k);
  BitReader r(w.bytes());
  for (const int64_t want : {0, 1, -1, 2, -2}) EXPECT_EQ(r.ReadSE(), want);
  EXPECT_EQ(r.ReadSEWithOk(), std::make_pair(int64_t{0}, false));
}

}  // namespace bit_reader_test
}  // namespace strev::mediaanalyzer
