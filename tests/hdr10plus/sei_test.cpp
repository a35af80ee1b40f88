// decodeSEI: the HDR10+ message among the others of one SEI unit, and the rules of the
// unit as a whole.
#include <gtest/gtest.h>

#include "hdr10plus/extract/errors.h"
#include "hdr10plus/extract/payload.h"
#include "hdr10plus/t35_writer.h"
#include "hevc/support.h"

namespace sei_test {

using namespace hdrtest;
namespace hx = strev::hdr10plus::extract;
using hevctest::FailsWith;

Bytes message(uint32_t average, unsigned fraction = 0) {
  T35 t;
  t.average = average;
  t.fraction = fraction;
  return writeT35(t);
}

TEST(DecodeSEI, FindsThePayload) {
  const Bytes other{0xB5, 0x00, 0x31, 0x00, 0x01};  // another provider of the same country
  const struct {
    const char* name;
    Bytes rbsp;
    int64_t average;  // -1: none found
  } cases[] = {
      {"stop byte alone", {0x80}, -1},
      {"one HDR10+ message", seiRBSP({{4, message(70)}}), 70},
      {"after a picture timing message", seiRBSP({{1, {0x12, 0x34}}, {4, message(71)}}), 71},
      {"B5 00 31 is skipped", seiRBSP({{4, other}}), -1},
      {"two equal messages", seiRBSP({{4, message(72)}, {4, message(72)}}), 72},
      {"a type above 255", seiRBSP({{300, {1, 2, 3}}, {4, message(73)}}), 73},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = hx::decodeSEI(c.rbsp, false);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(*found ? static_cast<int64_t>((*found)->AverageRGB) : -1, c.average);
  }
}

TEST(DecodeSEI, Refusals) {
  Bytes cutSize = seiRBSP({{4, message(1)}});
  cutSize.resize(1);
  Bytes cutPayload = seiRBSP({{4, message(1)}});
  cutPayload.resize(cutPayload.size() - 3);
  const struct {
    const char* name;
    Bytes rbsp;
    bool suffix;
    const char* field;
    std::vector<strev::Error> kinds;
  } cases[] = {
      {"empty", {}, false, "SEI-trailing-bits", {hx::ErrInvalidBitstream}},
      {"no stop byte", {0x05, 0x00}, false, "SEI-trailing-bits", {hx::ErrInvalidBitstream}},
      {"size cut", cutSize, false, "SEI-header", {hx::ErrInvalidBitstream, hx::ErrIncompleteExtraction}},
      {"payload cut", cutPayload, false, "SEI-payload", {hx::ErrInvalidBitstream, hx::ErrIncompleteExtraction}},
      {"B5 00 goes to the decoder", seiRBSP({{4, {0xB5, 0x00}}}), false, "registered-identity", {hx::ErrInvalidMetadata}},
      {"suffix", seiRBSP({{4, message(5)}}), true, "HDR10+-suffix-placement", {hx::ErrUnsupportedInput}},
      {"a broken message in a suffix unit", seiRBSP({{4, {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x02}}}), true,
       "application-version", {hx::ErrUnsupportedMetadata}},
      {"two different", seiRBSP({{4, message(5)}, {4, message(6)}}), false, "conflicting-AU-metadata", {hx::ErrInvalidMetadata}},
      {"differ in fraction only", seiRBSP({{4, message(5, 1)}, {4, message(5, 2)}}), false, "conflicting-AU-metadata",
       {hx::ErrInvalidMetadata}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = hx::decodeSEI(c.rbsp, c.suffix);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(FailsWith(found, c.field, {}));
    for (const auto& kind : c.kinds) EXPECT_TRUE(found.error().Is(kind)) << found.error().message();
  }
}

}  // namespace sei_test
