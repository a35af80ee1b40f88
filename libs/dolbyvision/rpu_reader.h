// The RPU parser's bit reader (internal). Its first error is kept: every later read yields
// 0 without moving and every later check leaves it in place, so a parser reads on to its
// next checkpoint and reports the first fault. Errors are ParseErrors positioned at the
// reader position plus 8 (the prefix byte that the reader does not cover).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dolbyvision/errors.h"
#include "dolbyvision/rpu.h"

namespace strev::dolbyvision {

// The preset target displays an L10 block may name.
inline bool presetL10(int64_t target) {
  for (int64_t preset : {1, 16, 18, 21, 27, 28, 37, 38, 42, 48, 49}) {
    if (target == preset) return true;
  }
  return false;
}

class rpuReader {
 public:
  explicit rpuReader(std::span<const uint8_t> data) : data_(data) {}

  uint64_t read(int n);
  bool flag() { return read(1) != 0; }
  uint64_t ue();
  uint64_t boundedUE(uint64_t max, std::string_view field);
  void align();
  // Records a failure at the current position unless one is kept already.
  void fail(std::string_view field, const Error& sentinel);

  bool ok() const { return !err_.has_value(); }
  const std::optional<ParseError>& err() const { return err_; }
  int64_t pos() const { return pos_; }
  int64_t bitsLeft() const { return static_cast<int64_t>(data_.size()) * 8 - pos_; }
  std::span<const uint8_t> data() const { return data_; }

 private:
  std::span<const uint8_t> data_;
  int64_t pos_ = 0;
  std::optional<ParseError> err_;
};

// Reads one extension-block container into dm (CM v2.9 when cm40 is clear).
void parseBlocks(rpuReader& r, DM& dm, bool cm40, int64_t maxBlocks);

}  // namespace strev::dolbyvision
