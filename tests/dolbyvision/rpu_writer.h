// A test-only writer of Dolby Vision RPU payloads, written from the RPU syntax (header,
// mapping, display-management data and its extension blocks, CRC-32/MPEG-2 framing), so
// that tests can build every accepted form and every refusal. It writes what it is told,
// valid or not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dvtest {

// One extension block: its declared length, level and fields as (bit width, value),
// followed by zero padding up to the declared length (or `padding` bits when set).
struct BlockSpec {
  uint64_t length = 0;
  unsigned level = 0;
  std::vector<std::pair<int, uint64_t>> fields;
  std::optional<std::pair<int, uint64_t>> padding;  // written instead of the zero padding
};

BlockSpec level1(uint64_t min, uint64_t max, uint64_t avg);
BlockSpec level2(uint64_t target, int64_t weight);  // the five values between are 2048
BlockSpec level3(uint64_t a, uint64_t b, uint64_t c);
BlockSpec level4(uint64_t a, uint64_t b);
BlockSpec level5(uint64_t left, uint64_t right, uint64_t top, uint64_t bottom);
BlockSpec level6(uint64_t maxMastering, uint64_t minMastering, uint64_t maxCLL, uint64_t maxFALL);
// Level 8 of a declared length (10, 12, 13, 19 or 25): the fields of that length, values
// counting up from 1 after the target.
BlockSpec level8(uint64_t length, uint64_t target = 1);
BlockSpec level9(uint64_t index, bool custom = false);
BlockSpec level10(uint64_t target, uint64_t index, bool custom = false);
BlockSpec level11(uint64_t a, uint64_t b, uint64_t c, uint64_t d);
BlockSpec level253(uint64_t length, uint8_t filler = 0x55);
BlockSpec level254(uint64_t a = 0, uint64_t b = 2);
BlockSpec level255();

struct BaseSpec {
  uint64_t bitDepth = 12;
  uint64_t eotf = 0;
  uint64_t eotfParam0 = 1;
  uint64_t sourceMinPQ = 62;
  uint64_t sourceMaxPQ = 3079;
};

struct RPUSpec {
  // Header.
  uint64_t type = 2;
  uint64_t format = 0;
  uint64_t profile = 1;  // the header's number: 1 for profiles 7 and 8, 0 for 5
  uint64_t level = 0;
  bool sequenceInfo = true;
  uint64_t coefficientType = 0;
  uint64_t denominator = 23;
  bool fullRange = false;
  uint64_t blCode = 2;
  uint64_t elCode = 2;
  uint64_t vdrCode = 4;
  uint64_t reserved = 0;
  bool elSpatialFilter = false;
  bool disableResidual = true;
  bool dmPresent = true;
  bool reuseMapping = false;
  uint64_t previousID = 0;
  // Mapping.
  uint64_t mappingID = 0;
  uint64_t colorSpace = 0;
  std::array<uint64_t, 3> pivotCodes{0, 0, 0};
  uint64_t nlqMethod = 0;
  uint64_t nlqLow = 0;
  uint64_t nlqHigh = 1023;
  uint64_t method = 0;  // every piece: 0 polynomial, 1 MMR
  uint64_t polynomialOrder = 1;
  bool interpolation = false;
  uint64_t mmrOrder = 0;
  // Residual: per component an offset and three coefficients (integer part, fraction).
  std::array<uint64_t, 3> offsets{0, 0, 0};
  std::array<std::array<std::pair<uint64_t, uint64_t>, 3>, 3> residual{
      {{{{1, 0}, {0, 0}, {0, 0}}}, {{{1, 0}, {0, 0}, {0, 0}}}, {{{1, 0}, {0, 0}, {0, 0}}}}};
  // Display management.
  uint64_t affectedID = 0;
  uint64_t currentID = 0;
  uint64_t sceneRefresh = 0;
  BaseSpec base;
  std::vector<BlockSpec> cm29;
  std::optional<std::vector<BlockSpec>> cm40;
  // Bits after the DM data, before alignment (to test alignment and the CM v4.0 rule).
  std::vector<std::pair<int, uint64_t>> tail;
  // Whole bytes after alignment: they end up in Remaining.
  std::vector<uint8_t> remaining;
  // Framing.
  bool badCRC = false;
  std::size_t trailingZeros = 0;
};

// A profile 8.1 RPU with L1 and L6, a valid default.
RPUSpec profile8(uint64_t currentID = 0);

// The whole payload: 0x19, the body, the CRC, 0x80 and any trailing zero bytes.
std::vector<uint8_t> writeRPU(const RPUSpec& spec);
// The RPU as a NAL unit of type 62 (header, escaped payload).
std::vector<uint8_t> rpuNAL(const RPUSpec& spec, unsigned temporal = 0);
// CRC-32/MPEG-2, computed bit by bit.
uint32_t crcOf(const std::vector<uint8_t>& bytes);

}  // namespace dvtest
