// The bounded big-endian reader of the playlist timeline and the clip STC parsers. The first
// failure sticks: afterwards every read gives nothing (zero for numbers) and changes nothing,
// so a parser reads its fields in a row and checks once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"

namespace strev::discscanner::bdrom {

class timelineReader {
 public:
  explicit timelineReader(std::span<const uint8_t> data, size_t position = 0, std::optional<Error> err = std::nullopt)
      : data_(data), position_(position), err_(std::move(err)) {}

  // The next n bytes; on failure nothing, and the error "truncated playlist/clip timing table
  // at byte <position>" unless one is set already.
  std::span<const uint8_t> take(int64_t n);
  std::string text(int64_t n);
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  // A reader over the section that follows its 1-, 2- or 4-byte length, starting at its own
  // position 0 and carrying this reader's error. A 4-byte length beyond the data fails with
  // "invalid timing section length <n>".
  timelineReader section8();
  timelineReader section16();
  timelineReader section32();

  const std::optional<Error>& err() const { return err_; }
  void setErr(Error err) { err_ = std::move(err); }
  size_t position() const { return position_; }
  size_t length() const { return data_.size(); }
  size_t remaining() const { return data_.size() - position_; }

 private:
  timelineReader sectionOf(uint32_t n);

  std::span<const uint8_t> data_;
  size_t position_ = 0;
  std::optional<Error> err_;
};

}  // namespace strev::discscanner::bdrom
