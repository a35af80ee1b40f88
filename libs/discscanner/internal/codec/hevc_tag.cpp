// The HEVC frame tagger: the picture type of one PES transfer, from the slice_type of its
// first slice, with the parameter sets it needs to find that field remembered per PID.
#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

// A reader over one NAL unit that can skip emulation-prevention bytes as it goes: a 0x03
// after two 0x00 bytes is passed over and the byte after it read in its place.
class hevcTagBitReader {
 public:
  explicit hevcTagBitReader(std::span<const uint8_t> data, size_t start) : data_(data), pos_(start) {}

  bool ReadBit(bool skip_emulation, uint32_t& bit) {
    if (bit_ == 0 && skip_emulation && !Unescape()) return false;
    if (pos_ >= data_.size()) return false;
    bit = (data_[pos_] >> (7 - bit_)) & 1;
    if (++bit_ == 8) {
      bit_ = 0;
      ++pos_;
    }
    return true;
  }

  bool ReadBits(int n, bool skip_emulation, uint64_t& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t bit = 0;
      if (!ReadBit(skip_emulation, bit)) return false;
      value = value << 1 | bit;
    }
    return true;
  }

  bool ReadUE(bool skip_emulation, uint64_t& value) {
    int zeros = 0;
    for (;;) {
      uint32_t bit = 0;
      if (!ReadBit(skip_emulation, bit)) return false;
      if (bit == 1) break;
      if (++zeros == 64) return false;
    }
    uint64_t bits = 0;
    if (!ReadBits(zeros, skip_emulation, bits)) return false;
    value = ((uint64_t{1} << zeros) - 1) + bits;
    return true;
  }

 private:
  bool Unescape() {
    if (pos_ < data_.size() && pos_ >= 2 && data_[pos_] == 0x03 && data_[pos_ - 1] == 0 && data_[pos_ - 2] == 0) {
      if (pos_ + 1 >= data_.size()) return false;
      ++pos_;
    }
    return true;
  }

  std::span<const uint8_t> data_;
  size_t pos_;
  int bit_ = 0;
};

// The RBSP of a NAL unit after its 2-byte header.
std::vector<uint8_t> Unescaped(std::span<const uint8_t> unit) {
  std::vector<uint8_t> out;
  out.reserve(unit.size());
  int zeros = 0;
  for (size_t i = 2; i < unit.size(); ++i) {
    const uint8_t b = unit[i];
    if (zeros >= 2 && b == 0x03) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The profile_tier_level of an SPS skipped: the general part, then the sub-layer flags,
// reserved bits and flagged sub-layer fields.
bool skipHEVCProfileTierLevel(buffer::BitReader& r, int max_sub_layers_minus1) {
  if (!r.SkipBits(96)) return false;
  const int n = std::min(max_sub_layers_minus1, 7);
  if (n == 0) return true;
  bool profile[8] = {}, level[8] = {};
  for (int i = 0; i < n; ++i) {
    auto p = r.ReadBit();
    auto l = r.ReadBit();
    if (!p || !l) return false;
    profile[i] = *p == 1;
    level[i] = *l == 1;
  }
  if (!r.SkipBits(static_cast<uint64_t>(2 * (8 - n)))) return false;
  for (int i = 0; i < n; ++i) {
    if (profile[i] && !r.SkipBits(88)) return false;
    if (level[i] && !r.SkipBits(8)) return false;
  }
  return true;
}

void parseHEVCSPS(HEVCTagState& state, std::span<const uint8_t> unit) {
  const std::vector<uint8_t> rbsp = Unescaped(unit);
  buffer::BitReader r(rbsp);
  if (!r.SkipBits(4)) return;
  auto max_sub_layers_minus1 = r.ReadBits(3);
  if (!max_sub_layers_minus1 || !r.SkipBits(1)) return;
  if (!skipHEVCProfileTierLevel(r, static_cast<int>(*max_sub_layers_minus1))) return;
  auto id = r.ReadUE();
  if (id && *id < 64) state.spsValid[*id] = true;
}

void parseHEVCPPS(HEVCTagState& state, std::span<const uint8_t> unit) {
  const std::vector<uint8_t> rbsp = Unescaped(unit);
  buffer::BitReader r(rbsp);
  auto pps_id = r.ReadUE();
  if (!pps_id || *pps_id >= 64) return;
  auto sps_id = r.ReadUE();
  if (!sps_id || *sps_id >= 16 || !state.spsValid[*sps_id]) return;
  auto dependent = r.ReadBits(1);
  auto output_flag = r.ReadBits(1);
  auto extra = r.ReadBits(3);
  if (!dependent || !output_flag || !extra) return;
  state.pps[*pps_id] = {*dependent == 1, static_cast<uint8_t>(*extra)};
  state.ppsValid[*pps_id] = true;
}

std::string parseHEVCSliceTag(const HEVCTagState& state, std::span<const uint8_t> unit, int type) {
  if (!((type >= 0 && type <= 9) || (type >= 16 && type <= 21))) return "";
  hevcTagBitReader r(unit, 2);
  uint32_t first = 0;
  if (!r.ReadBit(false, first)) return "";
  if (type >= 16 && type <= 23) {
    uint32_t no_output = 0;
    if (!r.ReadBit(false, no_output)) return "";
  }
  uint64_t pps_id = 0;
  if (!r.ReadUE(true, pps_id) || pps_id >= 64 || !state.ppsValid[pps_id]) return "";
  const HEVCTagState::PPS& pps = state.pps[pps_id];
  if (first != 1) {
    if (pps.dependentSliceSegmentsEnabled) {
      uint32_t dependent = 0;
      (void)r.ReadBit(true, dependent);
    }
    return "";
  }
  uint64_t skipped = 0;
  if (!r.ReadBits(pps.numExtraSliceHeaderBits, true, skipped)) return "";
  uint64_t slice_type = 0;
  if (!r.ReadUE(true, slice_type)) return "";
  switch (slice_type) {
    case 0: return "B";
    case 1: return "P";
    case 2: return "I";
    default: return "";
  }
}

// The next start code at or after `from`: its first byte and its length (3 or 4); false when
// there is none.
bool nextStartCode(std::span<const uint8_t> d, size_t from, size_t& at, size_t& length) {
  for (size_t p = from; p + 2 < d.size(); ++p) {
    if (d[p] != 0 || d[p + 1] != 0 || d[p + 2] != 1) continue;
    if (p >= from + 1 && d[p - 1] == 0) {
      at = p - 1;
      length = 4;
      return true;
    }
    if (p + 3 >= d.size()) return false;  // a 3-byte start code needs a byte after it
    at = p;
    length = 3;
    return true;
  }
  return false;
}

}  // namespace

bool HEVCTagState::HasSPS() const {
  for (const bool valid : spsValid) {
    if (valid) return true;
  }
  return false;
}

std::string HEVCFrameTagFromTransfer(HEVCTagState* state, std::span<const uint8_t> data, bool initialized) {
  if (state == nullptr || data.size() < 6) return "";
  std::string result;
  size_t at = 0, length = 0;
  if (!nextStartCode(data, 0, at, length)) return "";
  for (;;) {
    const size_t begin = at + length;
    size_t next_at = 0, next_length = 0;
    const bool more = nextStartCode(data, begin, next_at, next_length);
    const size_t end = more ? next_at : data.size();
    const std::span<const uint8_t> unit = data.subspan(begin, end - begin);
    if (unit.size() >= 3 && (unit[0] & 0x80) == 0 && (unit[1] & 0x07) != 0) {
      const int type = (unit[0] >> 1) & 0x3F;
      if (type == 33) {
        parseHEVCSPS(*state, unit);
      } else if (type == 34) {
        parseHEVCPPS(*state, unit);
      } else {
        std::string tag = parseHEVCSliceTag(*state, unit, type);
        if (initialized) {
          if (!tag.empty()) return tag;
        } else {
          result = std::move(tag);
        }
      }
    }
    if (!more) break;
    at = next_at;
    length = next_length;
  }
  return result;
}

}  // namespace strev::discscanner::codec
