// The bit reader with its sticky error, the named failures it turns into, emulation-prevention
// removal and the SEI layout check.
#include <gtest/gtest.h>

#include "hevc/bitreader.h"
#include "hevc/rbsp.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace bitreader_test {

using namespace strev::hevc;
using hevctest::BitWriter;
using hevctest::DV;
using hevctest::HDR;

std::vector<uint8_t> bits(std::initializer_list<std::pair<int, uint64_t>> fields) {
  BitWriter w;
  for (auto [n, v] : fields) w.u(n, v);
  return w.take();
}

TEST(BitReader, ReadsMostSignificantBitFirst) {
  const std::vector<uint8_t> data{0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  bitReader r(DV(), data);
  EXPECT_EQ(r.read(1), 1u);
  EXPECT_EQ(r.read(3), 0x2u);
  EXPECT_EQ(r.read(8), 0x50u);
  EXPECT_EQ(r.read(0), 0u);
  EXPECT_TRUE(r.flag());
  r.skip(3);
  EXPECT_EQ(r.read(64), 0xF0123456789ABCDEull);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.bitsLeft(), 0);
}

TEST(BitReader, FirstErrorStaysAndLaterReadsYieldZero) {
  const std::vector<uint8_t> data{0xFF, 0xFF};
  bitReader r(DV(), data);
  EXPECT_EQ(r.read(12), 0xFFFu);
  EXPECT_EQ(r.read(5), 0u);  // only 4 bits left
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.err()->SameAs(ErrUnexpectedEOF));
  const int64_t pos = r.pos();
  EXPECT_EQ(r.read(1), 0u);
  r.invalid(true);
  r.expect(1, 0);
  EXPECT_EQ(r.ue(), 0u);
  EXPECT_EQ(r.pos(), pos);
  EXPECT_TRUE(r.err()->SameAs(ErrUnexpectedEOF));

  bitReader wide(DV(), data);
  EXPECT_EQ(wide.read(65), 0u);
  EXPECT_FALSE(wide.ok());
}

TEST(BitReader, ExpGolombCodes) {
  BitWriter w;
  for (uint64_t v : {0ull, 1ull, 2ull, 7ull, 255ull, 65'535ull}) w.ue(v);
  for (int64_t v : {0ll, 1ll, -1ll, 5ll, -7ll}) w.se(v);
  const auto data = w.take();
  bitReader r(DV(), data);
  for (uint64_t v : {0ull, 1ull, 2ull, 7ull, 255ull, 65'535ull}) EXPECT_EQ(r.ue(), v);
  for (int64_t v : {0ll, 1ll, -1ll, 5ll, -7ll}) EXPECT_EQ(r.se(), v);
  EXPECT_TRUE(r.ok());
}

TEST(BitReader, ThirtyOneLeadingZerosAreTheLongestCode) {
  // 31 zeros, the one bit, then 31 one bits: 2^31 - 1 + 2^31 - 1.
  const auto longest = bits({{31, 0}, {1, 1}, {31, 0x7FFFFFFF}, {1, 0}});
  bitReader r(DV(), longest);
  EXPECT_EQ(r.ue(), 4'294'967'294u);
  EXPECT_TRUE(r.ok());

  const auto tooLong = bits({{32, 0}, {1, 1}, {32, 0}});
  bitReader bad(DV(), tooLong);
  EXPECT_EQ(bad.ue(), 0u);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.err()->SameAs(dolbyvision::ErrInvalidBitstream));
}

TEST(BitReader, DataEndingInsideACodeYieldsZeroAsTruncation) {
  const auto cut = bits({{5, 0}, {1, 1}, {2, 3}});  // 5 zeros need 5 suffix bits
  bitReader r(DV(), cut);
  EXPECT_EQ(r.ue(), 0u);
  EXPECT_TRUE(r.err()->SameAs(ErrUnexpectedEOF));
  const std::vector<uint8_t> zeros{0, 0};
  bitReader onlyZeros(DV(), zeros);
  EXPECT_EQ(onlyZeros.ue(), 0u);
  EXPECT_TRUE(onlyZeros.err()->SameAs(ErrUnexpectedEOF));
}

TEST(BitReader, BoundedReads) {
  BitWriter w;
  w.ue(9);
  w.ue(3);
  const auto data = w.take();
  bitReader above(DV(), data);
  EXPECT_EQ(above.boundedUE(8), 0u);
  EXPECT_TRUE(above.err()->SameAs(dolbyvision::ErrInvalidBitstream));
  bitReader within(DV(), data);
  EXPECT_EQ(within.boundedUE(9), 9u);
  EXPECT_TRUE(within.ok());

  BitWriter s;
  s.se(-13);
  const auto signedData = s.take();
  bitReader outside(HDR(), signedData);
  EXPECT_EQ(outside.boundedSE(-12, 12), -13);  // returned unchanged
  EXPECT_TRUE(outside.err()->SameAs(hdr10plus::ErrInvalidBitstream));
}

struct TrailingCase {
  const char* name;
  std::vector<uint8_t> data;
  int skipBits;
  bool ok;
  bool truncated;
};

void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.name; }

class Trailing : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(Trailing, StopBitInTheLastByteThenZeros) {
  const TrailingCase& c = GetParam();
  bitReader r(DV(), c.data);
  r.skip(c.skipBits);
  r.trailing();
  EXPECT_EQ(r.ok(), c.ok);
  if (!c.ok) {
    EXPECT_EQ(r.err()->SameAs(ErrUnexpectedEOF), c.truncated);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Trailing,
                         ::testing::Values(TrailingCase{"Alone", {0x80}, 0, true, false},
                                           TrailingCase{"AfterBits", {0xA8}, 4, true, false},
                                           TrailingCase{"ZeroStopBit", {0x40}, 0, false, false},
                                           TrailingCase{"OneAfterStop", {0x81}, 0, false, false},
                                           TrailingCase{"ByteAfterStop", {0x80, 0x00}, 0, false, false},
                                           TrailingCase{"NothingLeft", {0xFF}, 8, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SyntaxError, NamesTheStructureAndKeepsEverySentinel) {
  const std::vector<uint8_t> data{0x00};
  bitReader clean(DV(), data);
  EXPECT_TRUE(syntaxError(clean, "VPS").has_value());

  bitReader cut(DV(), data);
  cut.read(9);
  auto truncated = syntaxError(cut, "VPS");
  EXPECT_TRUE(hevctest::Truncated(truncated, "VPS", DV()));
  EXPECT_EQ(truncated.error().message(),
            "Dolby Vision VPS (offset=0 known=false AU=0 known=false): invalid Dolby Vision bitstream: incomplete "
            "input: unexpected EOF");

  bitReader broken(HDR(), data);
  broken.invalid(true);
  auto invalid = syntaxError(broken, "PPS");
  EXPECT_TRUE(hevctest::Invalid(invalid, "PPS", HDR()));
  EXPECT_EQ(invalid.error().message(), "HDR10+ PPS: invalid bitstream: invalid bitstream");
}

struct UnescapeCase {
  const char* name;
  std::vector<uint8_t> payload;
  bool complete;
  bool vcl;
  std::vector<uint8_t> want;  // when `word` is empty
  const char* word;
};

void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }

class Unescape : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(Unescape, RemovesPreventionBytes) {
  const UnescapeCase& c = GetParam();
  auto got = unescape(DV(), c.payload, c.complete, c.vcl);
  if (std::string(c.word).empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    return;
  }
  EXPECT_TRUE(hevctest::Invalid(got, c.word, DV()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unescape,
    ::testing::Values(UnescapeCase{"Plain", {1, 2, 3}, true, false, {1, 2, 3}, ""},
                      UnescapeCase{"Prevention", {0, 0, 3, 0, 0, 3, 1}, true, false, {0, 0, 0, 0, 1}, ""},
                      UnescapeCase{"ThreeAfterPrevention", {0, 0, 3, 3}, true, false, {0, 0, 3}, ""},
                      UnescapeCase{"AboveThreeAfterPrevention", {0, 0, 3, 4}, true, false, {}, "emulation-prevention"},
                      UnescapeCase{"Unescaped", {5, 0, 0, 2}, true, false, {}, "unescaped-RBSP"},
                      UnescapeCase{"FourAfterZerosIsData", {0, 0, 4}, true, false, {0, 0, 4}, ""},
                      UnescapeCase{"TrailingInCompleteSPS", {7, 0, 0, 3}, true, false, {}, "emulation-prevention"},
                      UnescapeCase{"TrailingInSlice", {7, 0, 0, 3}, true, true, {7, 0, 0}, ""},
                      UnescapeCase{"TrailingInPrefix", {7, 0, 0, 3}, false, false, {7, 0, 0}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SEICase {
  const char* name;
  std::vector<uint8_t> rbsp;
  const char* word;  // "" = valid
  bool incomplete;
};

void PrintTo(const SEICase& c, std::ostream* os) { *os << c.name; }

class SEILayout : public ::testing::TestWithParam<SEICase> {};

TEST_P(SEILayout, ChecksMessagesAndTrailingBits) {
  const SEICase& c = GetParam();
  auto got = validateSEI(DV(), c.rbsp);
  if (std::string(c.word).empty()) {
    EXPECT_TRUE(got.has_value()) << got.error().message();
    return;
  }
  const strev::Error sentinel = c.incomplete ? DV().incomplete : DV().invalidBitstream;
  EXPECT_TRUE(hevctest::FailsWith(got, c.word, {sentinel}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SEILayout,
    ::testing::Values(SEICase{"OnlyTrailing", {0x80}, "", false}, SEICase{"Empty", {}, "SEI-trailing-bits", false},
                      SEICase{"OneMessage", {0x05, 0x02, 0xAA, 0xBB, 0x80}, "", false},
                      SEICase{"LongType", {0xFF, 0x01, 0x01, 0x00, 0x80}, "", false},
                      SEICase{"TwoMessages", {0x04, 0x01, 0x00, 0x89, 0x00, 0x80}, "", false},
                      SEICase{"TypeRunsOut", {0xFF, 0xFF}, "SEI-type", true},
                      SEICase{"SizeRunsOut", {0x05}, "SEI-size", true},
                      SEICase{"PayloadTooLong", {0x05, 0x09, 0x00, 0x80}, "SEI-extent", true},
                      SEICase{"NoTrailingByte", {0x05, 0x01, 0x00}, "SEI-trailing-bits", false},
                      SEICase{"WrongTrailingByte", {0x05, 0x00, 0x81}, "SEI-size", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace bitreader_test
