// The display-management extension blocks of the CM v2.9 and CM v4.0 containers.
#include <array>

#include "dolbyvision/rpu_reader.h"

namespace strev::dolbyvision {

namespace {

bool inContainer(unsigned level, bool cm40) {
  switch (level) {
    case 1: case 2: case 4: case 5: case 6: case 255: return !cm40;
    case 3: case 8: case 9: case 10: case 11: case 253: case 254: return cm40;
    default: return false;
  }
}

uint64_t cardinality(unsigned level, int64_t maxBlocks) {
  switch (level) {
    case 2: return 8;
    case 8: return 5;
    case 10: return 4;
    case 253: return static_cast<uint64_t>(maxBlocks);
    default: return 1;
  }
}

// The failure word of a length that the level does not allow, or null when it is allowed.
const char* lengthFault(unsigned level, uint64_t length) {
  switch (level) {
    case 1: case 3: return length == 5 ? nullptr : "L1/L3 length";
    case 2: return length == 11 ? nullptr : "L2 length";
    case 4: return length == 3 ? nullptr : "L4 length";
    case 5: return length == 7 ? nullptr : "L5 length";
    case 6: return length == 8 ? nullptr : "L6 length";
    case 8:
      return length == 10 || length == 12 || length == 13 || length == 19 || length == 25 ? nullptr : "L8 length";
    case 9: return length == 1 || length == 17 ? nullptr : "display block length";
    case 10: return length == 5 || length == 21 ? nullptr : "display block length";
    case 11: return length == 4 ? nullptr : "L11 length";
    case 253: return length <= 66 ? nullptr : "L253 length";
    case 254: return length == 2 ? nullptr : "L254 length";
    default: return length == 6 ? nullptr : "L255 length";  // 255
  }
}


// The fields of one block, with their value rules.
void readFields(rpuReader& r, unsigned level, uint64_t length, std::vector<int64_t>& v) {
  auto field = [&](int bits) { v.push_back(static_cast<int64_t>(r.read(bits))); };
  auto fields = [&](int count, int bits) {
    for (int i = 0; i < count; ++i) field(bits);
  };
  // The primary index just read, then the coordinates of the long form.
  auto primaries = [&](bool custom) {
    if ((v.back() == 255) != custom) r.fail("custom primaries", ErrInvalidBitstream);
    if (!custom) return;
    for (int i = 0; i < 8; ++i) {
      field(16);
      if (v.back() == 0) r.fail("primary coordinate", ErrInvalidBitstream);
    }
  };
  switch (level) {
    case 1: case 3: fields(3, 12); break;
    case 2: {
      fields(6, 12);
      const uint64_t raw = r.read(13);
      const int64_t weight = (raw & 0x1000) != 0 ? static_cast<int64_t>(raw) - 0x2000 : static_cast<int64_t>(raw);
      v.push_back(weight);
      if (weight < -1) r.fail("L2 ms weight", ErrInvalidBitstream);
      break;
    }
    case 4: fields(2, 12); break;
    case 5: fields(4, 13); break;
    case 6:
      for (int i = 0; i < 4; ++i) {
        field(16);
        if (v.back() > 10000) r.fail("L6 luminance", ErrInvalidBitstream);
      }
      break;
    case 8:
      field(8);
      fields(6, 12);
      if (length >= 12) field(12);
      if (length >= 13) field(12);
      if (length >= 19) fields(6, 8);
      if (length >= 25) fields(6, 8);
      break;
    case 9:
      field(8);
      primaries(length > 1);
      break;
    case 10:
      field(8);
      if (presetL10(v.back())) r.fail("preset L10 target", ErrInvalidBitstream);
      fields(2, 12);
      field(8);
      primaries(length > 5);
      break;
    case 11:
      fields(4, 8);
      if (v[0] > 15 || v[3] != 0) r.fail("L11 fields", ErrInvalidBitstream);
      break;
    case 254: fields(2, 8); break;
    case 255: fields(6, 8); break;
    default: break;
  }
}

}  // namespace

void parseBlocks(rpuReader& r, DM& dm, bool cm40, int64_t maxBlocks) {
  const uint64_t n = r.ue();
  const uint64_t room = dm.Blocks.size() >= static_cast<uint64_t>(maxBlocks)
                            ? 0
                            : static_cast<uint64_t>(maxBlocks) - dm.Blocks.size();
  if (r.ok() && n > room) {
    r.fail("extension blocks", ErrResourceLimit);
    return;
  }
  r.align();
  std::array<uint64_t, 256> counts{};
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    const uint64_t length = r.ue();
    const unsigned level = static_cast<unsigned>(r.read(8));
    if (!r.ok()) return;
    const int64_t levelEnd = r.pos();
    if (!inContainer(level, cm40)) {
      r.fail("extension level/container", ErrUnsupported);
      return;
    }
    if (++counts[level] > cardinality(level, maxBlocks)) r.fail("extension cardinality", ErrInvalidBitstream);
    if (length > static_cast<uint64_t>(r.bitsLeft() / 8)) {
      r.fail("extension length", ErrIncompleteInput);
      return;
    }
    if (const char* word = lengthFault(level, length)) r.fail(word, ErrInvalidBitstream);
    Block block{.Level = static_cast<uint8_t>(level), .Length = static_cast<uint16_t>(length), .Values = {}};
    if (level == 253) {
      if (!r.ok()) return;
      for (uint64_t k = 0; k < length; ++k) {
        if (r.read(8) != 0x55) r.fail("L253 filler", ErrInvalidBitstream);
      }
    } else {
      readFields(r, level, length, block.Values);
    }
    if (!r.ok()) return;
    const int64_t end = levelEnd + 8 * static_cast<int64_t>(length);
    while (r.ok() && r.pos() < end) {
      if (r.read(1) != 0) r.fail("extension padding", ErrInvalidBitstream);
    }
    if (!r.ok()) return;
    const auto& v = block.Values;
    auto u16 = [&](size_t k) { return static_cast<uint16_t>(v[k]); };
    if (level == 1) dm.L1 = L1{.MinPQ = u16(0), .MaxPQ = u16(1), .AvgPQ = u16(2)};
    if (level == 5) dm.L5 = L5{.Left = u16(0), .Right = u16(1), .Top = u16(2), .Bottom = u16(3)};
    if (level == 6) dm.L6 = L6{.MaxMastering = u16(0), .MinMastering = u16(1), .MaxCLL = u16(2), .MaxFALL = u16(3)};
    dm.Blocks.push_back(std::move(block));
  }
  if (cm40 && r.ok() && counts[254] != 1) r.fail("CM4 L254 required", ErrInvalidBitstream);
}

}  // namespace strev::dolbyvision
