// The MSB-first bit cursor with Exp-Golomb codes on which every HEVC parser is built.
//
// Its error is sticky: the first one (the data ran out, or a value broke a rule) is kept,
// every later read yields 0 without moving, and later checks leave it in place. Parsers
// therefore read a whole structure and look at the error once, at a checkpoint, through
// syntaxError, so the first fault is the one reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "hevc/flavour.h"

namespace strev::hevc {

class bitReader {
 public:
  bitReader() = default;
  bitReader(const Flavour& flavour, std::span<const uint8_t> data) : flavour_(&flavour), data_(data) {}

  // The next n bits (0 to 64); fewer left, or n > 64, is the unexpected end and yields 0.
  uint64_t read(int n);
  bool flag() { return read(1) != 0; }
  // Moves past n bits, or records the unexpected end when fewer are left.
  void skip(int64_t n);
  // Unsigned Exp-Golomb: at most 31 leading zeros (0 to 4,294,967,294); a 32nd zero bit is
  // invalid. Data that ends inside a code yields 0 with the unexpected end recorded.
  uint64_t ue();
  int64_t se();
  // ue above max is invalid and yields 0.
  uint64_t boundedUE(uint64_t max);
  // se outside [min, max] is invalid; the value is returned unchanged.
  int64_t boundedSE(int64_t min, int64_t max);
  // Reads n bits; any value but `want` is invalid.
  void expect(int n, uint64_t want);
  // rbsp_trailing_bits: a one bit in the last byte, then only zero bits to the end.
  void trailing();
  // Records the invalid-bitstream sentinel when the condition holds and no error is set.
  void invalid(bool condition);
  // Records the unexpected end unless an error is set.
  void truncated();

  const std::optional<Error>& err() const { return err_; }
  bool ok() const { return !err_.has_value(); }
  int64_t pos() const { return pos_; }
  int64_t bitsLeft() const { return static_cast<int64_t>(data_.size()) * 8 - pos_; }
  std::span<const uint8_t> data() const { return data_; }
  const Flavour& flavour() const { return *flavour_; }

 private:
  const Flavour* flavour_ = nullptr;
  std::span<const uint8_t> data_;
  int64_t pos_ = 0;
  std::optional<Error> err_;
};

// Nothing when the reader has no error. Otherwise an ExtractError with `field`: the
// unexpected end gives the cause "%w: %w: %w" (invalid, incomplete, unexpected EOF), so a
// truncated structure matches both sentinels; any other error gives "%w: %w" (invalid and
// the reader's error).
Result<void> syntaxError(const bitReader& reader, std::string_view field);

}  // namespace strev::hevc
