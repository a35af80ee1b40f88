#include "hevc/bitreader.h"

#include <algorithm>

#include "hevc/errors.h"

namespace strev::hevc {

uint64_t bitReader::read(int n) {
  if (err_) return 0;
  if (n < 0 || n > 64 || n > bitsLeft()) {
    err_ = ErrUnexpectedEOF;
    return 0;
  }
  uint64_t value = 0;
  while (n > 0) {
    const uint8_t byte = data_[static_cast<size_t>(pos_ >> 3)];
    const int offset = static_cast<int>(pos_ & 7);
    const int take = std::min(n, 8 - offset);
    const uint64_t bits = (static_cast<uint64_t>(byte) >> (8 - offset - take)) & ((1u << take) - 1);
    value = (value << take) | bits;
    pos_ += take;
    n -= take;
  }
  return value;
}

void bitReader::skip(int64_t n) {
  if (err_) return;
  if (n < 0 || n > bitsLeft()) {
    err_ = ErrUnexpectedEOF;
    return;
  }
  pos_ += n;
}

uint64_t bitReader::ue() {
  if (err_) return 0;
  int zeros = 0;
  while (true) {
    const uint64_t bit = read(1);
    if (err_) return 0;
    if (bit == 1) break;
    if (++zeros == 32) {
      err_ = flavour_->invalidBitstream;
      return 0;
    }
  }
  const uint64_t suffix = read(zeros);
  if (err_) return 0;
  return (uint64_t{1} << zeros) - 1 + suffix;
}

int64_t bitReader::se() {
  const uint64_t k = ue();
  if (k % 2 == 1) return static_cast<int64_t>((k + 1) / 2);
  return -static_cast<int64_t>(k / 2);
}

uint64_t bitReader::boundedUE(uint64_t max) {
  const uint64_t value = ue();
  if (value > max) {
    invalid(true);
    return 0;
  }
  return value;
}

int64_t bitReader::boundedSE(int64_t min, int64_t max) {
  const int64_t value = se();
  invalid(value < min || value > max);
  return value;
}

void bitReader::expect(int n, uint64_t want) {
  const uint64_t value = read(n);
  invalid(value != want);
}

void bitReader::trailing() {
  const uint64_t stop = read(1);
  if (err_) return;
  if (stop != 1) {
    invalid(true);
    return;
  }
  const int64_t left = bitsLeft();
  if (left > 7) {
    invalid(true);
    return;
  }
  invalid(read(static_cast<int>(left)) != 0);
}

void bitReader::invalid(bool condition) {
  if (condition && !err_) err_ = flavour_->invalidBitstream;
}

void bitReader::truncated() {
  if (!err_) err_ = ErrUnexpectedEOF;
}

Result<void> syntaxError(const bitReader& reader, std::string_view field) {
  if (reader.ok()) return Ok();
  const Flavour& flavour = reader.flavour();
  if (reader.err()->SameAs(ErrUnexpectedEOF)) return fieldError(flavour, field, truncation(flavour));
  return fieldError(flavour, field, joinCauses(flavour.invalidBitstream, *reader.err()));
}

}  // namespace strev::hevc
