// The RPU parser against payloads written by the test writer from the RPU syntax.
#include <gtest/gtest.h>

#include "dolbyvision/errors.h"
#include "dolbyvision/rpu.h"
#include "dolbyvision/rpu_writer.h"

namespace rpu_test {

using namespace strev::dolbyvision;
using dvtest::RPUSpec;

strev::Result<RPU> parse(const RPUSpec& spec, int64_t maxBytes = 0, int64_t maxBlocks = 0) {
  return ParseRPU(dvtest::writeRPU(spec), maxBytes, maxBlocks);
}

// The failure is a ParseError with this word, matching the sentinel.
::testing::AssertionResult ParseFails(const strev::Result<RPU>& result, const std::string& word,
                                      const strev::Error& sentinel) {
  if (result.has_value()) return ::testing::AssertionFailure() << "parsed, want " << word;
  const auto* record = result.error().As<ParseError>();
  if (record == nullptr) return ::testing::AssertionFailure() << "not a ParseError: " << result.error().message();
  if (record->Field != word) {
    return ::testing::AssertionFailure() << "failed with " << result.error().message() << ", want " << word;
  }
  if (!result.error().Is(sentinel)) {
    return ::testing::AssertionFailure() << result.error().message() << " does not match " << sentinel.message();
  }
  return ::testing::AssertionSuccess();
}

TEST(ParseRPU, Profile8WithDisplayManagement) {
  RPUSpec spec = dvtest::profile8(77);
  spec.sceneRefresh = 1;
  const auto rpu = parse(spec);
  ASSERT_TRUE(rpu.has_value()) << rpu.error().message();
  EXPECT_EQ(rpu->Profile, 8);
  EXPECT_EQ(rpu->EnhancementLayer, "");
  EXPECT_EQ(rpu->Header.BLBitDepth, 10);
  EXPECT_EQ(rpu->Header.ELBitDepth, 10);
  EXPECT_EQ(rpu->Header.VDRBitDepth, 12);
  EXPECT_EQ(rpu->Header.CoefficientDenominator, 23);
  ASSERT_TRUE(rpu->DM.has_value());
  const DM& dm = *rpu->DM;
  EXPECT_EQ(dm.CurrentID, 77u);
  EXPECT_EQ(dm.SceneRefresh, 1u);
  EXPECT_TRUE(dm.CM29);
  EXPECT_FALSE(dm.CM40);
  ASSERT_TRUE(dm.Base.has_value());
  EXPECT_EQ(dm.Base->SourceMaxPQ, 3079);
  EXPECT_EQ(dm.Base->RGBToLMS[1], -100);
  ASSERT_EQ(dm.Blocks.size(), 2u);
  EXPECT_EQ(dm.Blocks[0].Values, (std::vector<int64_t>{100, 2000, 900}));
  EXPECT_EQ(dm.L1, (L1{.MinPQ = 100, .MaxPQ = 2000, .AvgPQ = 900}));
  EXPECT_EQ(dm.L6, (L6{.MaxMastering = 1000, .MinMastering = 1, .MaxCLL = 1000, .MaxFALL = 400}));
  EXPECT_FALSE(dm.L5.has_value());
  EXPECT_TRUE(rpu->Remaining.empty());
  const auto bytes = dvtest::writeRPU(spec);
  EXPECT_EQ(rpu->CRC, dvtest::crcOf({bytes.begin() + 1, bytes.end() - 5}));
}

TEST(ParseRPU, Framing) {
  const auto valid = dvtest::writeRPU(dvtest::profile8());
  // Trailing zeros after the terminator are ignored, but count against the byte limit.
  RPUSpec padded = dvtest::profile8();
  padded.trailingZeros = 3;
  EXPECT_TRUE(parse(padded).has_value());
  const auto limit = parse(padded, static_cast<int64_t>(valid.size()) + 2);
  ASSERT_FALSE(limit.has_value());
  EXPECT_TRUE(limit.error().Is(ErrResourceLimit));
  EXPECT_EQ(limit.error().message(),
            "RPU bytes limit " + std::to_string(valid.size() + 2) + ": resource limit exceeded");
  EXPECT_TRUE(parse(padded, static_cast<int64_t>(valid.size()) + 3).has_value());

  // Prefix, four CRC bytes and the terminator: six bytes are too few.
  const auto shortest = ParseRPU(std::vector<uint8_t>{0x19, 0, 0, 0, 0, 0x80, 0, 0}, 0, 0);
  ASSERT_FALSE(shortest.has_value());
  EXPECT_TRUE(shortest.error().SameAs(ErrIncompleteInput));

  RPUSpec bad = dvtest::profile8();
  bad.badCRC = true;
  const auto crc = parse(bad);
  ASSERT_FALSE(crc.has_value());
  EXPECT_TRUE(crc.error().Is(ErrInvalidBitstream));
  EXPECT_EQ(crc.error().message(), "CRC: invalid Dolby Vision bitstream");

  auto prefix = valid;
  prefix[0] = 0x18;
  const auto framed = ParseRPU(prefix, 0, 0);
  ASSERT_FALSE(framed.has_value());
  EXPECT_EQ(framed.error().message(), "prefix/terminator: invalid Dolby Vision bitstream");

  for (auto [bytes, blocks] : {std::pair{-1, 0}, std::pair{0, -1}}) {
    const auto refused = ParseRPU(valid, bytes, blocks);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().SameAs(ErrInvalidOptions));
  }
}

TEST(ParseRPU, RPUTypeFaultIsPositioned) {
  RPUSpec spec = dvtest::profile8();
  spec.type = 3;
  const auto rpu = parse(spec);
  ASSERT_TRUE(ParseFails(rpu, "RPU type", ErrInvalidBitstream));
  const auto* record = rpu.error().As<ParseError>();
  EXPECT_EQ(record->BitOffset, 14);
  EXPECT_TRUE(record->OffsetKnown);
  EXPECT_EQ(rpu.error().message(), "RPU type at bit 14 (known=true): invalid Dolby Vision bitstream");
}

struct HeaderCase {
  const char* name;
  void (*edit)(RPUSpec&);
  const char* word;
  bool unsupported;
};

TEST(ParseRPU, HeaderFaults) {
  const HeaderCase cases[] = {
      {"no sequence info", [](RPUSpec& s) { s.sequenceInfo = false; }, "absent sequence info", true},
      {"coefficient type 2", [](RPUSpec& s) { s.coefficientType = 2; }, "coefficient type", true},
      {"denominator 24", [](RPUSpec& s) { s.denominator = 24; }, "coefficient denominator", false},
      {"format 0x100", [](RPUSpec& s) { s.format = 0x100; }, "RPU format", true},
      {"BL code 9", [](RPUSpec& s) { s.blCode = 9; }, "BL bit depth", false},
      {"EL code 65536", [](RPUSpec& s) { s.elCode = 65536; }, "EL bit depth and mapping", false},
      {"VDR code 7", [](RPUSpec& s) { s.vdrCode = 7; }, "VDR bit depth", false},
      {"previous id 16", [](RPUSpec& s) { s.reuseMapping = true; s.previousID = 16; }, "previous mapping ID", false},
      {"level 1", [](RPUSpec& s) { s.level = 1; }, "header depths/level", false},
      {"8-bit base layer", [](RPUSpec& s) { s.blCode = 0; }, "header depths/level", false},
      {"EL code 3", [](RPUSpec& s) { s.elCode = 3; }, "header depths/level", false},
      {"reserved 2", [](RPUSpec& s) { s.reserved = 2; }, "reserved header flags", true},
      {"profile number 2", [](RPUSpec& s) { s.profile = 2; }, "profile", true},
      {"profile 0 limited range", [](RPUSpec& s) { s.profile = 0; }, "profile", true},
      {"profile 4", [](RPUSpec& s) { s.elSpatialFilter = true; s.disableResidual = false; s.vdrCode = 2; },
       "profile 4", true},
  };
  for (const HeaderCase& c : cases) {
    RPUSpec spec = dvtest::profile8();
    c.edit(spec);
    EXPECT_TRUE(ParseFails(parse(spec), c.word, c.unsupported ? ErrUnsupported : ErrInvalidBitstream)) << c.name;
  }
}

TEST(ParseRPU, Profiles) {
  RPUSpec five = dvtest::profile8();
  five.profile = 0;
  five.fullRange = true;
  const auto p5 = parse(five);
  ASSERT_TRUE(p5.has_value()) << p5.error().message();
  EXPECT_EQ(p5->Profile, 5);

  RPUSpec seven = dvtest::profile8();
  seven.elSpatialFilter = true;
  seven.disableResidual = false;
  const auto mel = parse(seven);
  ASSERT_TRUE(mel.has_value()) << mel.error().message();
  EXPECT_EQ(mel->Profile, 7);
  EXPECT_EQ(mel->EnhancementLayer, "MEL");

  seven.offsets[2] = 5;
  const auto fel = parse(seven);
  ASSERT_TRUE(fel.has_value()) << fel.error().message();
  EXPECT_EQ(fel->EnhancementLayer, "FEL");

  // 32-bit coefficients have no integer part: it counts as 0, so never MEL.
  seven.offsets[2] = 0;
  seven.coefficientType = 1;
  const auto wide = parse(seven);
  ASSERT_TRUE(wide.has_value()) << wide.error().message();
  EXPECT_EQ(wide->EnhancementLayer, "FEL");
  EXPECT_EQ(wide->Header.CoefficientDenominator, 0);
}

TEST(ParseRPU, MappingFaults) {
  const HeaderCase cases[] = {
      {"mapping id 16", [](RPUSpec& s) { s.mappingID = 16; }, "mapping ID", false},
      {"colour space", [](RPUSpec& s) { s.colorSpace = 1; }, "mapping color space", false},
      {"pivots", [](RPUSpec& s) { s.pivotCodes[1] = 8; }, "pivot count", false},
      {"residual in profile 8", [](RPUSpec& s) { s.disableResidual = false; }, "profile residual", false},
      {"NLQ method",
       [](RPUSpec& s) { s.elSpatialFilter = true; s.disableResidual = false; s.nlqMethod = 1; }, "NLQ method", false},
      {"NLQ pivots",
       [](RPUSpec& s) { s.elSpatialFilter = true; s.disableResidual = false; s.nlqHigh = 1000; }, "NLQ pivots", false},
      {"polynomial order 2", [](RPUSpec& s) { s.polynomialOrder = 2; }, "polynomial order", false},
      {"interpolation", [](RPUSpec& s) { s.polynomialOrder = 0; s.interpolation = true; }, "polynomial interpolation",
       true},
      {"MMR order 3", [](RPUSpec& s) { s.method = 1; s.mmrOrder = 3; }, "MMR order", false},
      {"method 2", [](RPUSpec& s) { s.method = 2; }, "mapping method", true},
  };
  for (const HeaderCase& c : cases) {
    RPUSpec spec = dvtest::profile8();
    c.edit(spec);
    EXPECT_TRUE(ParseFails(parse(spec), c.word, c.unsupported ? ErrUnsupported : ErrInvalidBitstream)) << c.name;
  }
  RPUSpec mmr = dvtest::profile8();
  mmr.method = 1;
  mmr.mmrOrder = 2;
  mmr.pivotCodes = {2, 0, 1};
  EXPECT_TRUE(parse(mmr).has_value());
}

TEST(ParseRPU, ReusedMappingAndAbsentDM) {
  RPUSpec spec = dvtest::profile8();
  spec.reuseMapping = true;
  spec.previousID = 9;
  spec.mappingID = 5;  // not written: the mapping is reused
  spec.dmPresent = false;
  spec.remaining = {0xAB, 0xCD};
  const auto rpu = parse(spec);
  ASSERT_TRUE(rpu.has_value()) << rpu.error().message();
  EXPECT_EQ(rpu->MappingID, 0u);
  EXPECT_EQ(rpu->Header.PreviousID, 9u);
  EXPECT_EQ(rpu->EnhancementLayer, "");
  EXPECT_FALSE(rpu->DM.has_value());
  EXPECT_EQ(rpu->Remaining, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(ParseRPU, DisplayManagementBase) {
  RPUSpec compressed = dvtest::profile8();
  compressed.reserved = 1;
  const auto rpu = parse(compressed);
  ASSERT_TRUE(rpu.has_value()) << rpu.error().message();
  EXPECT_TRUE(rpu->DM->Compressed);
  EXPECT_FALSE(rpu->DM->Base.has_value());

  const HeaderCase cases[] = {
      {"affected id", [](RPUSpec& s) { s.affectedID = 16; }, "affected DM ID", false},
      {"bit depth 7", [](RPUSpec& s) { s.base.bitDepth = 7; }, "signal bit depth", false},
      {"EOTF without parameters", [](RPUSpec& s) { s.base.eotfParam0 = 0; }, "signal EOTF", false},
  };
  for (const HeaderCase& c : cases) {
    RPUSpec spec = dvtest::profile8();
    c.edit(spec);
    EXPECT_TRUE(ParseFails(parse(spec), c.word, ErrInvalidBitstream)) << c.name;
  }
  RPUSpec pq = dvtest::profile8();
  pq.base.eotf = 0xFFFF;
  pq.base.eotfParam0 = 0;
  EXPECT_TRUE(parse(pq).has_value());
}

TEST(ParseRPU, SecondContainerNeedsSixteenBits) {
  // An empty CM v2.9 container ends on a byte boundary: two more bytes start a CM v4.0
  // container, which then lacks its level 254 block.
  RPUSpec sixteen = dvtest::profile8();
  sixteen.cm29.clear();
  sixteen.tail = {{16, 0x8000}};
  EXPECT_TRUE(ParseFails(parse(sixteen), "CM4 L254 required", ErrInvalidBitstream));

  // Blocks of 79 + 71 + 5 x 103 bits end one bit into a byte: 15 bits are left, too few
  // for a container, and they go to alignment and Remaining.
  RPUSpec fifteen = dvtest::profile8();
  fifteen.cm29 = {dvtest::level6(1000, 1, 1000, 400), dvtest::level5(0, 0, 0, 0)};
  for (int i = 0; i < 5; ++i) fifteen.cm29.push_back(dvtest::level2(100 * i, 0));
  fifteen.tail = {{7, 0}, {8, 0xEE}};
  const auto rpu = parse(fifteen);
  ASSERT_TRUE(rpu.has_value()) << rpu.error().message();
  EXPECT_FALSE(rpu->DM->CM40);
  EXPECT_EQ(rpu->Remaining, (std::vector<uint8_t>{0xEE}));

  RPUSpec both = dvtest::profile8();
  both.cm40 = std::vector{dvtest::level254()};
  const auto cm40 = parse(both);
  ASSERT_TRUE(cm40.has_value()) << cm40.error().message();
  EXPECT_TRUE(cm40->DM->CM40);
  EXPECT_EQ(cm40->DM->Blocks.back().Level, 254);
}

TEST(ParseRPU, AlignmentBitsMustBeZero) {
  // A level 1 block of 53 bits leaves the reader 5 bits into a byte.
  RPUSpec spec = dvtest::profile8();
  spec.cm29 = {dvtest::level1(1, 2, 3)};
  spec.tail = {{1, 1}};
  EXPECT_TRUE(ParseFails(parse(spec), "alignment", ErrInvalidBitstream));
}

}  // namespace rpu_test
