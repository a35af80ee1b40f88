// Builders for hand-made bitstreams: a most-significant-bit-first writer with Exp-Golomb
// codes, emulation prevention, NAL units, Annex B and length-prefixed framing, and SEI messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace strev::mediaanalyzer::testing {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  // Writes the low n bits of value, most significant first.
  BitWriter& Bits(uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
    return *this;
  }
  BitWriter& Bit(uint64_t bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (bit & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
    ++used_;
    return *this;
  }
  BitWriter& Flag(bool set) { return Bit(set ? 1 : 0); }
  // Unsigned Exp-Golomb.
  BitWriter& UE(uint64_t value) {
    const uint64_t code = value + 1;
    int bits = 0;
    while ((code >> bits) > 1) ++bits;
    Bits(0, bits);
    return Bits(code, bits + 1);
  }
  // Signed Exp-Golomb: positive k as 2k - 1, zero and negative k as -2k.
  BitWriter& SE(int64_t value) { return UE(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value)); }
  BitWriter& Byte(uint8_t b) { return Bits(b, 8); }
  BitWriter& Text(std::string_view text) {
    for (const char c : text) Byte(static_cast<uint8_t>(c));
    return *this;
  }
  BitWriter& Append(std::span<const uint8_t> data) {
    for (const uint8_t b : data) Byte(b);
    return *this;
  }
  // rbsp_trailing_bits: a 1 and zeros to the byte boundary.
  BitWriter& Trailing() {
    Bit(1);
    return Align();
  }
  BitWriter& Align() {
    while (used_ % 8 != 0) Bit(0);
    return *this;
  }
  size_t BitCount() const { return used_; }
  const Bytes& bytes() const { return bytes_; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  size_t used_ = 0;
};

// Inserts 0x03 after every two zero bytes that a byte of 0 to 3 follows.
inline Bytes Escape(std::span<const uint8_t> rbsp) {
  Bytes out;
  int zeros = 0;
  for (const uint8_t b : rbsp) {
    if (zeros == 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// An H.264 NAL unit: header byte (nal_ref_idc, type) and the escaped RBSP.
inline Bytes H264NAL(int type, std::span<const uint8_t> rbsp, int refIdc = 3) {
  Bytes nal{static_cast<uint8_t>((refIdc << 5) | type)};
  const Bytes body = Escape(rbsp);
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

// An HEVC NAL unit: two header bytes (type, layer 0, temporal id 1) and the escaped RBSP.
inline Bytes HEVCNAL(int type, std::span<const uint8_t> rbsp) {
  Bytes nal{static_cast<uint8_t>(type << 1), 1};
  const Bytes body = Escape(rbsp);
  nal.insert(nal.end(), body.begin(), body.end());
  return nal;
}

// NAL units behind 4-byte start codes.
inline Bytes AnnexB(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& unit : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

// NAL units behind big-endian length prefixes of `size` bytes.
inline Bytes LengthPrefixed(std::initializer_list<Bytes> units, int size = 4) {
  Bytes out;
  for (const Bytes& unit : units) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(unit.size() >> (8 * i)));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

// One SEI message: payloadType and payloadSize as 0xFF runs, then the payload.
inline Bytes SEIMessage(uint64_t type, std::span<const uint8_t> payload) {
  Bytes out;
  const auto value = [&out](uint64_t v) {
    for (; v >= 255; v -= 255) out.push_back(0xFF);
    out.push_back(static_cast<uint8_t>(v));
  };
  value(type);
  value(payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// SEI messages followed by rbsp_trailing_bits.
inline Bytes SEIRBSP(std::initializer_list<Bytes> messages) {
  Bytes out;
  for (const Bytes& m : messages) out.insert(out.end(), m.begin(), m.end());
  out.push_back(0x80);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace strev::mediaanalyzer::testing
