#include "discscanner/internal/buffer/bitreader.h"

namespace strev::discscanner::buffer {

std::optional<uint8_t> BitReader::ReadBit() {
  if (pos_ >= data_.size()) return std::nullopt;
  const uint8_t bit = (data_[pos_] >> (7 - bit_)) & 1;
  if (++bit_ == 8) {
    bit_ = 0;
    ++pos_;
  }
  return bit;
}

std::optional<uint64_t> BitReader::ReadBits(int n) {
  if (n < 1) return 0;
  if (n > 64) n = 64;
  uint64_t value = 0;
  while (n > 0) {
    if (pos_ >= data_.size()) return std::nullopt;
    if (bit_ == 0 && n >= 8) {
      value = value << 8 | data_[pos_++];
      n -= 8;
      continue;
    }
    // The rest of the current byte, or as much of it as is wanted.
    const int avail = 8 - bit_;
    const int take = n < avail ? n : avail;
    const uint8_t bits = static_cast<uint8_t>((data_[pos_] >> (avail - take)) & ((1u << take) - 1));
    value = value << take | bits;
    n -= take;
    bit_ += take;
    if (bit_ == 8) {
      bit_ = 0;
      ++pos_;
    }
  }
  return value;
}

std::optional<uint8_t> BitReader::ReadByteValue() {
  if (bit_ == 0) {
    if (pos_ >= data_.size()) return std::nullopt;
    return data_[pos_++];
  }
  auto v = ReadBits(8);
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

std::optional<uint16_t> BitReader::ReadUInt16() {
  auto hi = ReadByteValue();
  if (!hi) return std::nullopt;
  auto lo = ReadByteValue();
  if (!lo) return std::nullopt;
  return static_cast<uint16_t>(*hi << 8 | *lo);
}

std::optional<uint64_t> BitReader::ReadUE() {
  int zeros = 0;
  for (;;) {
    auto bit = ReadBit();
    if (!bit) return std::nullopt;
    if (*bit == 1) break;
    if (++zeros == 64) return std::nullopt;
  }
  if (zeros == 0) return 0;
  auto bits = ReadBits(zeros);
  if (!bits) return std::nullopt;
  return ((uint64_t{1} << zeros) - 1) + *bits;
}

std::optional<int64_t> BitReader::ReadExpGolomb() {
  auto code = ReadUE();
  if (!code) return std::nullopt;
  const uint64_t k = *code;
  const int64_t magnitude = static_cast<int64_t>((k + 1) / 2);
  return (k & 1) ? magnitude : -magnitude;
}

bool BitReader::SkipBits(uint64_t n) {
  if (n > BitsRemaining()) {
    pos_ = data_.size();
    bit_ = 0;
    return false;
  }
  const uint64_t p = BitPosition() + n;
  pos_ = static_cast<size_t>(p / 8);
  bit_ = static_cast<int>(p % 8);
  return true;
}

bool BitReader::Skip(uint64_t bytes) {
  if (bytes > BitsRemaining() / 8) {
    pos_ = data_.size();
    bit_ = 0;
    return false;
  }
  return SkipBits(bytes * 8);
}

void BitReader::SetBitPosition(uint64_t p) {
  if (p > data_.size() * 8) return;
  pos_ = static_cast<size_t>(p / 8);
  bit_ = static_cast<int>(p % 8);
}

}  // namespace strev::discscanner::buffer
