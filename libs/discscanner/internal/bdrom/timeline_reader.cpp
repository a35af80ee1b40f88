#include "discscanner/internal/bdrom/timeline_reader.h"

#include <fmt/format.h>

namespace strev::discscanner::bdrom {

std::span<const uint8_t> timelineReader::take(int64_t n) {
  if (err_) return {};
  if (n >= 0 && static_cast<uint64_t>(n) <= data_.size() - position_) {
    auto out = data_.subspan(position_, static_cast<size_t>(n));
    position_ += static_cast<size_t>(n);
    return out;
  }
  err_ = Errorf("truncated playlist/clip timing table at byte {}", position_);
  return {};
}

std::string timelineReader::text(int64_t n) {
  auto b = take(n);
  return std::string(b.begin(), b.end());
}

uint8_t timelineReader::u8() {
  auto b = take(1);
  return b.empty() ? 0 : b[0];
}

uint16_t timelineReader::u16() {
  auto b = take(2);
  return b.empty() ? 0 : static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t timelineReader::u32() {
  auto b = take(4);
  if (b.empty()) return 0;
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

timelineReader timelineReader::sectionOf(uint32_t n) {
  auto body = take(n);
  return timelineReader(body, 0, err_);
}

timelineReader timelineReader::section8() { return sectionOf(u8()); }
timelineReader timelineReader::section16() { return sectionOf(u16()); }

timelineReader timelineReader::section32() {
  const uint32_t n = u32();
  if (!err_ && n > remaining()) {
    err_ = Errorf("invalid timing section length {}", n);
    return timelineReader({}, 0, err_);
  }
  return sectionOf(n);
}

}  // namespace strev::discscanner::bdrom
