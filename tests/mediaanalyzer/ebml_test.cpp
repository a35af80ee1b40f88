#include "mediaanalyzer/internal/ebml.h"

#include <gtest/gtest.h>

#include "mediaanalyzer/ebml_writer.h"

namespace strev::mediaanalyzer {
namespace ebml_test {

using namespace testing;

struct VintCase {
  EbmlData bytes;
  bool ok;
  uint64_t value;
  int length;
};

TEST(EbmlSize, DecodesMarkerLengthsAndReservedValues) {
  const std::vector<VintCase> cases = {
      {{0x81}, true, 1, 1},
      {{0xFF}, true, kEbmlUnknownSize, 1},
      {{0x40, 0x02}, true, 2, 2},
      {{0x7F, 0xFF}, true, kEbmlUnknownSize, 2},
      {{0x7F, 0xFE}, true, 0x3FFE, 2},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, kEbmlUnknownSize, 8},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, true, 5, 8},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false, 0, 0},  // runs past the end
      {{0x00, 0x81}, false, 0, 0},
      {{}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const EbmlVint got = ReadEbmlSize(c.bytes, 0);
    EXPECT_EQ(got.ok, c.ok) << ::testing::PrintToString(c.bytes);
    if (!c.ok) continue;
    EXPECT_EQ(got.value, c.value) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << ::testing::PrintToString(c.bytes);
  }
}

TEST(EbmlID, KeepsMarkerBits) {
  const std::vector<VintCase> cases = {
      {{0x1A, 0x45, 0xDF, 0xA3}, true, 0x1A45DFA3, 4},
      {{0xBF}, true, 0xBF, 1},
      {{0x18, 0x53, 0x80}, false, 0, 0},  // a 4-byte ID cut short
      {{0x00}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const EbmlVint got = ReadEbmlID(c.bytes, 0);
    EXPECT_EQ(got.ok, c.ok) << ::testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(got.value, c.value);
    }
  }
  EXPECT_FALSE(ReadEbmlID(EbmlData{0x81}, 1).ok);  // position at the end
}

TEST(EbmlValues, PayloadLengthsDecideWhetherThereIsAValue) {
  EXPECT_EQ(ReadEbmlSigned(EbmlData{0xFF}), -1);
  EXPECT_EQ(ReadEbmlSigned(EbmlData{0x80, 0x00}), -32768);
  EXPECT_EQ(ReadEbmlSigned(EbmlData{0x7F, 0xFF}), 32767);
  EXPECT_EQ(ReadEbmlSigned(EbmlData{0x80, 0, 0, 0, 0, 0, 0, 0}), INT64_MIN);
  EXPECT_EQ(ReadEbmlUnsigned(EbmlData{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), UINT64_MAX);
  EXPECT_EQ(ReadEbmlUnsigned(EbmlData(9, 0)), std::nullopt);
  EXPECT_EQ(ReadEbmlUnsigned(EbmlData{}), std::nullopt);
  EXPECT_EQ(ReadEbmlSigned(EbmlData{}), std::nullopt);
  EXPECT_EQ(ReadEbmlFloat(EbmlData{0x3F, 0x80}), std::nullopt);
  EXPECT_EQ(ReadEbmlFloat(EbmlData{0x3F, 0xC0, 0x00, 0x00}), 1.5);
  EXPECT_EQ(ReadEbmlFloat(EbmlData{0x40, 0x04, 0, 0, 0, 0, 0, 0}), 2.5);
}

struct Seen {
  uint64_t id;
  size_t size;
  bool incomplete;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Walk(const EbmlData& buffer) {
  std::vector<Seen> seen;
  WalkEbml(buffer, [&](const EbmlElement& e) { seen.push_back({e.id, e.data.size(), e.incomplete}); });
  return seen;
}

TEST(EbmlWalk, ShortensTheLastElementAndStopsAtInvalidHeaders) {
  struct Case {
    const char* name;
    EbmlData buffer;
    std::vector<Seen> want;
  };
  const std::vector<Case> cases = {
      {"two whole elements", EbmlCat({EbmlUint(0x4489, 7), EbmlStr(0x4D80, "abc")}),
       {{0x4489, 1, false}, {0x4D80, 3, false}}},
      {"declared size past the end", EbmlCat({EbmlUint(0xD7, 1), EbmlSized(0xAE, 100, {1, 2, 3})}),
       {{0xD7, 1, false}, {0xAE, 3, true}}},
      {"unknown size runs to the end", EbmlCat({EbmlUnknown(0x18538067, EbmlUint(0xD7, 1))}),
       {{0x18538067, 3, true}}},
      {"an 8-byte size field for a small payload", EbmlEl(0x86, {'V', '_'}, 8), {{0x86, 2, false}}},
      {"zero byte where an ID should be", EbmlCat({EbmlUint(0xD7, 1), {0x00, 0x81, 0x01}, EbmlUint(0xD7, 2)}),
       {{0xD7, 1, false}}},
      {"invalid size", EbmlCat({EbmlUint(0xD7, 1), {0xAE, 0x00}, EbmlUint(0xD7, 2)}), {{0xD7, 1, false}}},
      {"ID without its size", EbmlCat({EbmlUint(0xD7, 1), {0xAE}}), {{0xD7, 1, false}}},
      {"empty element", EbmlEl(0xEC, {}), {{0xEC, 0, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.buffer), c.want) << c.name;
}

TEST(EbmlErrorDetection, Labels) {
  const std::vector<std::pair<EbmlData, std::string>> cases = {
      {{0x01}, "Per level 1"},
      {{0x00, 0x03}, "Per level 3"},
      {{0x04}, std::string("\x04", 1)},
      {{'C', 'R', 'C'}, "CRC"},
      {{}, ""},
  };
  for (const auto& [payload, want] : cases) EXPECT_EQ(MatroskaErrorDetectionLabel(payload), want);
}

TEST(EbmlCRC, SearchesOnlyKnownMasters) {
  const EbmlData crc = EbmlEl(0xBF, {0, 0, 0, 0});
  const EbmlData inCluster =
      EbmlMaster(0x18538067, {EbmlMaster(0x1F43B675, {EbmlUint(0xE7, 0), EbmlMaster(0xA0, {crc})})});
  EXPECT_TRUE(MatroskaHasCRC(inCluster));
  // The same bytes inside a Block (0xA1) are payload, not an element.
  const EbmlData inBlock = EbmlMaster(0x1F43B675, {EbmlMaster(0xA1, {crc})});
  EXPECT_FALSE(MatroskaHasCRC(inBlock));
  EXPECT_FALSE(MatroskaHasCRC(EbmlMaster(0x1F43B675, {EbmlUint(0xE7, 0)})));
  // A range that ends before the CRC element does not see it.
  const EbmlData flat = EbmlCat({EbmlUint(0xE7, 0), crc});
  EXPECT_FALSE(MatroskaScanForCRC(flat, 0, 3));
  EXPECT_TRUE(MatroskaScanForCRC(flat, 3, flat.size()));
}

// Two bytes per level (TrackEntry with an unknown size) nest 300,000 masters in 600 KB; a
// search by recursion would run out of stack long before the CRC element at the bottom.
TEST(EbmlCRC, DeepNestingDoesNotExhaustTheStack) {
  constexpr size_t kLevels = 300'000;
  EbmlData buffer;
  buffer.reserve(kLevels * 2 + 8);
  for (size_t i = 0; i < kLevels; ++i) buffer.insert(buffer.end(), {0xAE, 0xFF});
  const EbmlData crc = EbmlEl(0xBF, {0, 0, 0, 0});
  buffer.insert(buffer.end(), crc.begin(), crc.end());
  EXPECT_TRUE(MatroskaHasCRC(buffer));
  buffer.resize(kLevels * 2);
  EXPECT_FALSE(MatroskaHasCRC(buffer));
}

}  // namespace ebml_test
}  // namespace strev::mediaanalyzer
