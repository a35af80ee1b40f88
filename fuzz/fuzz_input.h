// The input of one fuzz run: the first byte picks options (length sizes, split points), the
// rest is the bitstream handed to the parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace strev_fuzz {

struct Input {
  uint8_t options = 0;
  std::span<const uint8_t> data;
};

inline Input Split(const uint8_t* bytes, size_t size) {
  if (size == 0) return {};
  return {bytes[0], std::span<const uint8_t>(bytes + 1, size - 1)};
}

}  // namespace strev_fuzz
