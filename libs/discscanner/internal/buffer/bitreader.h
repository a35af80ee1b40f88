// A most-significant-bit-first reader over a byte range, with exp-Golomb codes, for the
// elementary-stream probes.
//
// A read that runs past the end fails (an empty optional or false); the bits it took before
// reaching the end stay consumed. The reader never looks outside its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace strev::discscanner::buffer {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

  std::optional<uint8_t> ReadBit();
  // n bits, first bit most significant; n < 1 gives 0, n above 64 reads 64.
  std::optional<uint64_t> ReadBits(int n);
  std::optional<uint8_t> ReadByteValue();
  std::optional<uint16_t> ReadUInt16();
  // Unsigned exp-Golomb: fails at the end of the data or after 64 leading zero bits.
  std::optional<uint64_t> ReadUE();
  // Signed exp-Golomb (0, 1, -1, 2, -2, ...).
  std::optional<int64_t> ReadExpGolomb();
  // Moves on by bits or bytes; false (and at the end of the data) when fewer remain.
  bool SkipBits(uint64_t n);
  bool Skip(uint64_t bytes);

  uint64_t BitPosition() const { return pos_ * 8 + bit_; }
  uint64_t BitsRemaining() const { return Length() * 8 - BitPosition(); }
  // Moves to bit p when 0 <= p <= 8 × length; otherwise nothing.
  void SetBitPosition(uint64_t p);
  size_t Position() const { return pos_; }
  size_t Length() const { return data_.size(); }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  int bit_ = 0;  // 0..7, most significant first
};

// Reads whose failure counts as 0, for parsers that go on with what they could read.
inline uint64_t Bits(BitReader& r, int n) { return r.ReadBits(n).value_or(0); }
inline uint64_t UE(BitReader& r) { return r.ReadUE().value_or(0); }

}  // namespace strev::discscanner::buffer
