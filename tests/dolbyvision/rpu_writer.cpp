#include "dolbyvision/rpu_writer.h"

#include "hevc/writer.h"

namespace dvtest {

using hevctest::BitWriter;

BlockSpec level1(uint64_t min, uint64_t max, uint64_t avg) { return {5, 1, {{12, min}, {12, max}, {12, avg}}}; }

BlockSpec level2(uint64_t target, int64_t weight) {
  BlockSpec b{11, 2, {{12, target}}};
  for (int i = 0; i < 5; ++i) b.fields.emplace_back(12, 2048);
  b.fields.emplace_back(13, static_cast<uint64_t>(weight) & 0x1FFF);
  return b;
}

BlockSpec level3(uint64_t a, uint64_t b, uint64_t c) { return {5, 3, {{12, a}, {12, b}, {12, c}}}; }
BlockSpec level4(uint64_t a, uint64_t b) { return {3, 4, {{12, a}, {12, b}}}; }

BlockSpec level5(uint64_t left, uint64_t right, uint64_t top, uint64_t bottom) {
  return {7, 5, {{13, left}, {13, right}, {13, top}, {13, bottom}}};
}

BlockSpec level6(uint64_t maxMastering, uint64_t minMastering, uint64_t maxCLL, uint64_t maxFALL) {
  return {8, 6, {{16, maxMastering}, {16, minMastering}, {16, maxCLL}, {16, maxFALL}}};
}

BlockSpec level8(uint64_t length, uint64_t target) {
  BlockSpec b{length, 8, {{8, target}}};
  uint64_t next = 1;
  for (int i = 0; i < 6; ++i) b.fields.emplace_back(12, next++);
  if (length >= 12) b.fields.emplace_back(12, next++);
  if (length >= 13) b.fields.emplace_back(12, next++);
  if (length >= 19) {
    for (int i = 0; i < 6; ++i) b.fields.emplace_back(8, next++);
  }
  if (length >= 25) {
    for (int i = 0; i < 6; ++i) b.fields.emplace_back(8, next++);
  }
  return b;
}

namespace {

void coordinates(BlockSpec& b) {
  for (uint64_t i = 1; i <= 8; ++i) b.fields.emplace_back(16, 1000 * i);
}

}  // namespace

BlockSpec level9(uint64_t index, bool custom) {
  BlockSpec b{custom ? 17u : 1u, 9, {{8, index}}};
  if (custom) coordinates(b);
  return b;
}

BlockSpec level10(uint64_t target, uint64_t index, bool custom) {
  BlockSpec b{custom ? 21u : 5u, 10, {{8, target}, {12, 100}, {12, 200}, {8, index}}};
  if (custom) coordinates(b);
  return b;
}

BlockSpec level11(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return {4, 11, {{8, a}, {8, b}, {8, c}, {8, d}}}; }

BlockSpec level253(uint64_t length, uint8_t filler) {
  BlockSpec b{length, 253, {}};
  for (uint64_t i = 0; i < length; ++i) b.fields.emplace_back(8, filler);
  return b;
}

BlockSpec level254(uint64_t a, uint64_t b) { return {2, 254, {{8, a}, {8, b}}}; }

BlockSpec level255() {
  BlockSpec b{6, 255, {}};
  for (uint64_t i = 1; i <= 6; ++i) b.fields.emplace_back(8, i);
  return b;
}

RPUSpec profile8(uint64_t currentID) {
  RPUSpec spec;
  spec.currentID = currentID;
  spec.cm29 = {level1(100, 2000, 900), level6(1000, 1, 1000, 400)};
  return spec;
}

namespace {

void coefficient(BitWriter& w, const RPUSpec& s, uint64_t integer, uint64_t fraction) {
  if (s.coefficientType == 0) {
    w.ue(integer);
    w.u(static_cast<int>(s.denominator), fraction);
  } else {
    w.u(32, fraction);
  }
}

void container(BitWriter& w, const std::vector<BlockSpec>& blocks) {
  w.ue(blocks.size());
  while (w.bits() % 8 != 0) w.u(1, 0);
  for (const BlockSpec& b : blocks) {
    w.ue(b.length);
    w.u(8, b.level);
    const int64_t start = w.bits();
    for (const auto& [bits, value] : b.fields) w.u(bits, value);
    if (b.padding) {
      w.u(b.padding->first, b.padding->second);
    } else {
      while (w.bits() < start + 8 * static_cast<int64_t>(b.length)) w.u(1, 0);
    }
  }
}

}  // namespace

std::vector<uint8_t> writeRPU(const RPUSpec& s) {
  BitWriter w;
  w.u(6, s.type);
  w.u(11, s.format);
  w.u(4, s.profile);
  w.u(4, s.level);
  w.flag(s.sequenceInfo);
  if (s.sequenceInfo) {
    w.flag(false);  // chroma filter
    w.u(2, s.coefficientType);
    if (s.coefficientType == 0) w.ue(s.denominator);
    w.u(2, 0);  // normalized idc
    w.flag(s.fullRange);
    w.ue(s.blCode);
    w.ue(s.elCode);
    w.ue(s.vdrCode);
    w.flag(false);  // spatial filter
    w.u(3, s.reserved);
    w.flag(s.elSpatialFilter);
    w.flag(s.disableResidual);
    w.flag(s.dmPresent);
    w.flag(s.reuseMapping);
    if (s.reuseMapping) w.ue(s.previousID);
    const int bl = static_cast<int>(s.blCode + 8);
    if (!s.reuseMapping) {
      w.ue(s.mappingID);
      w.ue(s.colorSpace);
      w.ue(0);  // chroma format
      for (uint64_t c : s.pivotCodes) {
        w.ue(c);
        for (uint64_t i = 0; i < c + 2; ++i) w.u(bl, i == 0 ? 0 : 1023);
      }
      if (!s.disableResidual) {
        w.u(3, s.nlqMethod);
        w.u(bl, s.nlqLow);
        w.u(bl, s.nlqHigh);
      }
      w.ue(0);
      w.ue(0);
      for (uint64_t c : s.pivotCodes) {
        for (uint64_t piece = 0; piece < c + 1; ++piece) {
          w.ue(s.method);
          if (s.method == 0) {
            w.ue(s.polynomialOrder);
            if (s.polynomialOrder == 0) w.flag(s.interpolation);
            for (uint64_t k = 0; k < s.polynomialOrder + 2; ++k) coefficient(w, s, 0, 1);
          } else if (s.method == 1) {
            w.u(2, s.mmrOrder);
            coefficient(w, s, 0, 1);
            for (uint64_t k = 0; k < 7 * (s.mmrOrder + 1); ++k) coefficient(w, s, 0, 1);
          }
        }
      }
      if (!s.disableResidual) {
        const int el = static_cast<int>((s.elCode + 8) % 256);
        for (size_t c = 0; c < 3; ++c) {
          w.u(el, s.offsets[c]);
          for (const auto& [integer, fraction] : s.residual[c]) coefficient(w, s, integer, fraction);
        }
      }
    }
    if (s.dmPresent) {
      w.ue(s.affectedID);
      w.ue(s.currentID);
      w.ue(s.sceneRefresh);
      if (s.reserved != 1) {
        for (int i = 0; i < 9; ++i) w.u(16, i % 4 == 0 ? 8192 : 0);  // YCCToRGB
        for (int i = 0; i < 3; ++i) w.u(32, 1u << 28);               // YCCOffsets
        for (int i = 0; i < 9; ++i) w.u(16, i % 4 == 0 ? 0x4000 : static_cast<uint64_t>(0x10000 - 100));
        w.u(16, s.base.eotf);
        w.u(16, s.base.eotfParam0);
        w.u(16, 0);
        w.u(32, 0);
        w.u(5, s.base.bitDepth);
        w.u(2, 0);
        w.u(2, 0);
        w.u(2, 1);
        w.u(12, s.base.sourceMinPQ);
        w.u(12, s.base.sourceMaxPQ);
        w.u(10, 42);
      }
      container(w, s.cm29);
      if (s.cm40) container(w, *s.cm40);
    }
  }
  for (const auto& [bits, value] : s.tail) w.u(bits, value);
  std::vector<uint8_t> body = w.take();
  body.insert(body.end(), s.remaining.begin(), s.remaining.end());
  uint32_t crc = crcOf(body);
  if (s.badCRC) crc ^= 1;
  std::vector<uint8_t> out;
  out.reserve(body.size() + 6 + s.trailingZeros);
  out.push_back(0x19);
  out.insert(out.end(), body.begin(), body.end());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
  out.push_back(0x80);
  out.insert(out.end(), s.trailingZeros, 0);
  return out;
}

std::vector<uint8_t> rpuNAL(const RPUSpec& spec, unsigned temporal) {
  return hevctest::nalUnit(62, writeRPU(spec), temporal);
}

uint32_t crcOf(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((b >> bit) & 1) != 0;
      const bool top = (crc & 0x80000000u) != 0;
      crc <<= 1;
      if (in != top) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

}  // namespace dvtest
