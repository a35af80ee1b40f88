// NAL framing: both framings, the stored prefix of each kind, emulation prevention on every
// byte, unit completion and the callbacks' contracts.
#include <gtest/gtest.h>

#include "hevc/nal_scanner.h"
#include "hevc/support.h"
#include "hevc/writer.h"

namespace nal_scanner_test {

using namespace strev::hevc;
using hevctest::DV;
using hevctest::HDR;
using hevctest::Unit;
using Bytes = std::vector<uint8_t>;

// Runs a scanner over `stream` cut into pieces of `piece` bytes (0 = one chunk).
struct Scan {
  std::vector<Unit> units;
  std::vector<uint64_t> grows;
  std::vector<size_t> prefixes;
  strev::Result<void> result = strev::Ok();
};

struct ScanSetup {
  const Flavour* flavour = &DV();
  int64_t lengthSize = 0;
  int64_t maxParameter = 64;
  int64_t maxSlice = 32;
  int64_t maxSEI = 128;
  // Answer of the prefix callback: complete once this many bytes are stored (0 = never).
  size_t completeAt = 0;
  bool withPrefix = false;
};

Scan scan(const Bytes& stream, const ScanSetup& setup, size_t piece = 0) {
  Scan out;
  nalScanner scanner(
      *setup.flavour, setup.lengthSize, setup.maxParameter, setup.maxSlice, setup.maxSEI,
      [&](std::span<const uint8_t> stored, uint64_t offset, uint64_t size) -> strev::Result<void> {
        out.units.push_back({Bytes(stored.begin(), stored.end()), offset, size});
        return strev::Ok();
      },
      [&](uint64_t capacity) -> strev::Result<void> {
        out.grows.push_back(capacity);
        return strev::Ok();
      },
      setup.withPrefix ? nalScanner::PrefixFn([&](std::span<const uint8_t> stored) -> strev::Result<bool> {
        out.prefixes.push_back(stored.size());
        return setup.completeAt != 0 && stored.size() >= setup.completeAt;
      })
                       : nullptr);
  const size_t step = piece == 0 ? std::max<size_t>(stream.size(), 1) : piece;
  for (size_t at = 0; at < stream.size() && out.result.has_value(); at += step) {
    out.result = scanner.push(std::span(stream).subspan(at, std::min(step, stream.size() - at)));
  }
  if (out.result.has_value()) out.result = scanner.finish();
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Bytes kAUD{0x46, 0x01, 0x50};        // access unit delimiter, pic_type 2
const Bytes kSEI{0x4E, 0x01, 0x05, 0x80};  // prefix SEI

TEST(AnnexB, StartCodesOfThreeAndFourBytes) {
  const Bytes stream = concat({{0, 0, 0, 1}, kAUD, {0, 0, 1}, kSEI, {0, 0}, {0, 0, 1}, kAUD});
  const Scan got = scan(stream, {});
  ASSERT_TRUE(got.result.has_value()) << got.result.error().message();
  const std::vector<Unit> want{{kAUD, 4, 3}, {kSEI, 10, 4}, {kAUD, 19, 3}};
  EXPECT_EQ(got.units, want);
  EXPECT_EQ(scan(stream, {}, 1).units, want);
}

TEST(AnnexB, ZerosBeforeTheFirstStartCodeAreDropped) {
  const Scan got = scan(concat({{0, 0, 0, 0, 0, 1}, kAUD}), {});
  ASSERT_TRUE(got.result.has_value());
  ASSERT_EQ(got.units.size(), 1u);
  EXPECT_EQ(got.units[0].offset, 6u);
}

struct FramingFault {
  const char* name;
  int64_t lengthSize;
  Bytes stream;
  const char* word;
  bool incomplete;  // the fault matches the incomplete sentinel (and the EOF chain when truncation)
};

void PrintTo(const FramingFault& c, std::ostream* os) { *os << c.name; }

class Framing : public ::testing::TestWithParam<FramingFault> {};

TEST_P(Framing, Fails) {
  const FramingFault& c = GetParam();
  for (size_t piece : {size_t{0}, size_t{1}}) {
    ScanSetup setup;
    setup.lengthSize = c.lengthSize;
    const Scan got = scan(c.stream, setup, piece);
    const strev::Error sentinel = c.incomplete ? DV().incomplete : DV().invalidBitstream;
    EXPECT_TRUE(hevctest::FailsWith(got.result, c.word, {sentinel})) << "piece " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingFault{"StartCodeMissing", 0, {0, 1, 0x46, 0x01}, "Annex-B-start-code", false},
        FramingFault{"NoStartCodeAtAll", 0, {0, 0, 0}, "Annex-B-start-code", true},
        FramingFault{"EmptyUnit", 0, concat({{0, 0, 1}, {0, 0, 1}, kAUD}), "NAL-header", true},
        FramingFault{"OneByteUnit", 0, {0, 0, 1, 0x46}, "NAL-header", true},
        FramingFault{"ForbiddenBit", 0, {0, 0, 1, 0xC6, 0x01, 0x50}, "NAL-header", false},
        FramingFault{"TemporalIdPlusOneZero", 0, {0, 0, 1, 0x46, 0x00, 0x50}, "NAL-header", false},
        FramingFault{"PreventionThenFour", 0, {0, 0, 1, 0x4E, 0x01, 0, 0, 3, 4, 0x80}, "emulation-prevention", false},
        FramingFault{"ThreeZerosInUnit", 0, {0, 0, 1, 0x4E, 0x01, 5, 0, 0, 0, 5}, "unescaped-RBSP", false},
        FramingFault{"ZerosThenTwo", 1, {6, 0x4E, 0x01, 5, 0, 0, 2}, "unescaped-RBSP", false},
        FramingFault{"SPSEndsWithPrevention", 0, {0, 0, 1, 0x42, 0x01, 5, 0, 0, 3}, "emulation-prevention", true},
        FramingFault{"ZeroLength", 2, {0, 0}, "zero-NAL-length", false},
        FramingFault{"EndsInLength", 4, {0, 0, 0}, "NAL-length", true},
        FramingFault{"EndsInBody", 1, {5, 0x46, 0x01}, "NAL-length", true},
        FramingFault{"TerminalZero", 1, {4, 0x4E, 0x01, 0x80, 0x00}, "NAL-terminal-zero", false},
        FramingFault{"ShortLengthUnit", 1, {1, 0x46}, "NAL-header", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Framing, TruncationsCarryTheWholeChain) {
  ScanSetup setup;
  setup.lengthSize = 1;
  EXPECT_TRUE(hevctest::Truncated(scan({5, 0x46, 0x01}, setup).result, "NAL-length", DV()));
  EXPECT_TRUE(hevctest::Truncated(scan({0, 0, 1, 0x46}, {}).result, "NAL-header", DV()));
}

TEST(LengthPrefixed, EveryLengthSizeGivesTheSameUnits) {
  const std::vector<Bytes> units{kAUD, kSEI, kAUD};
  for (int size = 1; size <= 4; ++size) {
    ScanSetup setup;
    setup.lengthSize = size;
    const Bytes stream = hevctest::lengthPrefixed(units, size);
    for (size_t piece : {size_t{0}, size_t{1}, size_t{2}}) {
      const Scan got = scan(stream, setup, piece);
      ASSERT_TRUE(got.result.has_value()) << got.result.error().message();
      const uint64_t s = static_cast<uint64_t>(size);
      const std::vector<Unit> want{{kAUD, s, 3}, {kSEI, 2 * s + 3, 4}, {kAUD, 3 * s + 7, 3}};
      EXPECT_EQ(got.units, want) << "length size " << size << " piece " << piece;
    }
  }
}

TEST(AnnexB, TrailingZerosGoWithTheNextStartCode) {
  const Bytes unit{0x4E, 0x01, 0x05, 0x80};
  const Scan annexB = scan(concat({{0, 0, 1}, unit, {0, 0, 0, 0, 1}, kAUD}), {});
  ASSERT_TRUE(annexB.result.has_value());
  EXPECT_EQ(annexB.units[0].size, 4u);
}

TEST(Limits, ParameterSetOfExactlyTheLimitPassesAndOneMoreFails) {
  ScanSetup setup;
  setup.lengthSize = 2;
  setup.maxParameter = 40;
  Bytes sps{0x42, 0x01};
  sps.resize(40, 0x11);
  const Scan fits = scan(hevctest::lengthPrefixed({sps}, 2), setup);
  ASSERT_TRUE(fits.result.has_value());
  EXPECT_EQ(fits.units[0].stored, sps);
  EXPECT_EQ(fits.grows, (std::vector<uint64_t>{2, 4, 8, 16, 32, 40}));

  sps.push_back(0x11);
  const Scan over = scan(hevctest::lengthPrefixed({sps}, 2), setup);
  ASSERT_TRUE(hevctest::FailsWith(over.result, "NAL-syntax-bytes", {DV().resourceLimit}));
  EXPECT_EQ(over.result.error().message(),
            "Dolby Vision NAL-syntax-bytes (offset=0 known=false AU=0 known=false): kind=33 layer=0 bytes=41 "
            "limit=40: resource limit exceeded");
}

TEST(Limits, SlicesOfAnyLengthPassWithAStoredPrefix) {
  ScanSetup setup;
  setup.lengthSize = 4;
  setup.maxSlice = 24;
  Bytes slice{0x02, 0x01};
  for (int i = 0; i < 5000; ++i) slice.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0 : 0x20 + i % 50));
  slice.push_back(0x80);
  for (size_t piece : {size_t{0}, size_t{1}, size_t{333}}) {
    const Scan got = scan(hevctest::lengthPrefixed({slice, kAUD}, 4), setup, piece);
    ASSERT_TRUE(got.result.has_value()) << got.result.error().message();
    ASSERT_EQ(got.units.size(), 2u);
    EXPECT_EQ(got.units[0].stored, Bytes(slice.begin(), slice.begin() + 24));
    EXPECT_EQ(got.units[0].size, slice.size());
    EXPECT_EQ(got.units[1].offset, slice.size() + 8);
  }
}

TEST(Limits, SEIOverItsLimitFails) {
  ScanSetup setup;
  setup.maxSEI = 6;
  const Scan got = scan(concat({{0, 0, 1}, {0x4E, 0x01, 1, 2, 3, 4, 5, 0x80}}), setup);
  EXPECT_TRUE(hevctest::FailsWith(got.result, "NAL-syntax-bytes", {DV().resourceLimit}));
}

struct HeaderOnlyCase {
  const char* name;
  const Flavour& (*flavour)();
  Bytes header;
  bool whole;
};

void PrintTo(const HeaderOnlyCase& c, std::ostream* os) { *os << c.name; }

class Kinds : public ::testing::TestWithParam<HeaderOnlyCase> {};

TEST_P(Kinds, StoreWholeOrHeaderOnly) {
  const HeaderOnlyCase& c = GetParam();
  Bytes unit = c.header;
  for (int i = 0; i < 50; ++i) unit.push_back(static_cast<uint8_t>(0x10 + i));
  ScanSetup setup;
  setup.flavour = &c.flavour();
  setup.lengthSize = 2;
  const Scan got = scan(hevctest::lengthPrefixed({unit}, 2), setup);
  ASSERT_TRUE(got.result.has_value()) << got.result.error().message();
  ASSERT_EQ(got.units.size(), 1u);
  EXPECT_EQ(got.units[0].size, unit.size());
  EXPECT_EQ(got.units[0].stored, c.whole ? unit : c.header);

  // The bytes that are only scanned are still checked for emulation prevention.
  unit.insert(unit.begin() + 20, {0, 0, 3, 7});
  EXPECT_TRUE(hevctest::FailsWith(scan(hevctest::lengthPrefixed({unit}, 2), setup).result, "emulation-prevention",
                                  {c.flavour().invalidBitstream}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Kinds,
                         ::testing::Values(HeaderOnlyCase{"Filler", &DolbyVisionFlavour, {38 << 1, 0x01}, false},
                                           HeaderOnlyCase{"LayerOne", &DolbyVisionFlavour, {0x42, 0x09}, false},
                                           HeaderOnlyCase{"Type45", &HDR10PlusFlavour, {45 << 1, 0x01}, false},
                                           HeaderOnlyCase{"Type63", &DolbyVisionFlavour, {63 << 1, 0x01}, false},
                                           HeaderOnlyCase{"RPUKeptByDolbyVision", &DolbyVisionFlavour, {0x7C, 0x01}, true},
                                           HeaderOnlyCase{"RPUHeaderOnlyForHDR10Plus", &HDR10PlusFlavour, {0x7C, 0x01}, false},
                                           HeaderOnlyCase{"SuffixSEI", &HDR10PlusFlavour, {40 << 1, 0x01}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Prevention, SliceMayEndWithPreventionByte) {
  ScanSetup setup;
  const Scan got = scan(concat({{0, 0, 1}, {0x02, 0x01, 0xAF, 0, 0, 3}, {0, 0, 1}, kAUD}), setup);
  ASSERT_TRUE(got.result.has_value()) << got.result.error().message();
  EXPECT_EQ(got.units[0].stored, (Bytes{0x02, 0x01, 0xAF, 0, 0, 3}));
}

TEST(Prefix, AskedAtPowersOfTwoAndAtTheLimitUntilComplete) {
  Bytes slice{0x02, 0x01};
  for (int i = 0; i < 100; ++i) slice.push_back(0x55);
  ScanSetup setup;
  setup.lengthSize = 1;
  setup.maxSlice = 20;
  setup.withPrefix = true;
  const Scan never = scan(hevctest::lengthPrefixed({slice}, 1), setup);
  ASSERT_TRUE(never.result.has_value());
  EXPECT_EQ(never.prefixes, (std::vector<size_t>{2, 4, 8, 16, 20}));
  EXPECT_EQ(never.units[0].stored.size(), 20u);

  setup.completeAt = 8;
  const Scan complete = scan(hevctest::lengthPrefixed({slice}, 1), setup);
  ASSERT_TRUE(complete.result.has_value());
  EXPECT_EQ(complete.prefixes, (std::vector<size_t>{2, 4, 8}));
  EXPECT_EQ(complete.units[0].stored.size(), 8u);
  EXPECT_EQ(complete.units[0].size, slice.size());

  // A slice of another layer is never offered.
  Bytes layered = slice;
  layered[1] = 0x09;
  const Scan other = scan(hevctest::lengthPrefixed({layered}, 1), setup);
  EXPECT_TRUE(other.prefixes.empty());
  EXPECT_EQ(other.units[0].stored.size(), 2u);
}

TEST(Callbacks, FailuresPassThroughUnchanged) {
  const strev::Error refusal = strev::Error::Sentinel("refused by the owner");
  const Bytes stream = concat({{0, 0, 1}, {0x02, 0x01, 0x11, 0x22, 0x33}});
  auto run = [&](bool failEnd, bool failGrow, bool failPrefix) {
    nalScanner scanner(
        DV(), 0, 64, 64, 64,
        [&](std::span<const uint8_t>, uint64_t, uint64_t) -> strev::Result<void> {
          if (failEnd) return refusal;
          return strev::Ok();
        },
        [&](uint64_t capacity) -> strev::Result<void> {
          if (failGrow && capacity > 2) return refusal;
          return strev::Ok();
        },
        [&](std::span<const uint8_t>) -> strev::Result<bool> {
          if (failPrefix) return refusal;
          return false;
        });
    auto pushed = scanner.push(stream);
    if (!pushed.has_value()) return pushed;
    return scanner.finish();
  };
  for (auto [e, g, p] : {std::tuple{true, false, false}, {false, true, false}, {false, false, true}}) {
    auto got = run(e, g, p);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().SameAs(refusal));
  }
  EXPECT_TRUE(run(false, false, false).has_value());
}

TEST(Chunks, OneChunkAndSingleBytesGiveTheSameCallsAndFailure) {
  Bytes stream = concat({{0, 0, 0, 1}, kAUD, {0, 0, 1}, {0x02, 0x01, 1, 2, 0, 0, 3, 1, 9, 9, 9}, {0, 0, 1}, kSEI});
  for (int i = 0; i < 300; ++i) stream.push_back(static_cast<uint8_t>(i % 5 == 0 ? 0 : 0x31));
  ScanSetup setup;
  setup.withPrefix = true;
  const Scan whole = scan(stream, setup);
  const Scan bytes = scan(stream, setup, 1);
  EXPECT_EQ(whole.units, bytes.units);
  ASSERT_FALSE(whole.result.has_value());  // the trailing run overflows the SEI limit
  ASSERT_FALSE(bytes.result.has_value());
  EXPECT_EQ(whole.result.error().message(), bytes.result.error().message());
}

}  // namespace nal_scanner_test
