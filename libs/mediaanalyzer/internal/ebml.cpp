#include "mediaanalyzer/internal/ebml.h"

#include <bit>
#include <cstring>
#include <vector>

namespace strev::mediaanalyzer {

int EbmlVintLength(uint8_t first) { return first == 0 ? 0 : std::countl_zero(first) + 1; }

EbmlVint ReadEbmlID(EbmlBytes buffer, size_t position) {
  EbmlVint out;
  if (position >= buffer.size()) return out;
  const int length = EbmlVintLength(buffer[position]);
  if (length == 0 || buffer.size() - position < static_cast<size_t>(length)) return out;
  uint64_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | buffer[position + i];
  return {value, length, true};
}

EbmlVint ReadEbmlSize(EbmlBytes buffer, size_t position) {
  EbmlVint out;
  if (position >= buffer.size()) return out;
  const int length = EbmlVintLength(buffer[position]);
  if (length == 0 || buffer.size() - position < static_cast<size_t>(length)) return out;
  // The marker bit is the only set bit at or above its position in the first byte.
  uint64_t value = length == 8 ? 0 : (buffer[position] & ((0x100u >> length) - 1));
  for (int i = 1; i < length; ++i) value = (value << 8) | buffer[position + i];
  const uint64_t reserved = (uint64_t{1} << (7 * length)) - 1;
  return {value == reserved ? kEbmlUnknownSize : value, length, true};
}

std::optional<uint64_t> ReadEbmlUnsigned(EbmlBytes payload) {
  if (payload.empty() || payload.size() > 8) return std::nullopt;
  uint64_t value = 0;
  for (const uint8_t b : payload) value = (value << 8) | b;
  return value;
}

std::optional<int64_t> ReadEbmlSigned(EbmlBytes payload) {
  const auto raw = ReadEbmlUnsigned(payload);
  if (!raw) return std::nullopt;
  uint64_t value = *raw;
  const size_t bits = payload.size() * 8;
  if (bits < 64 && (payload[0] & 0x80) != 0) value |= ~uint64_t{0} << bits;  // sign-extend
  return static_cast<int64_t>(value);
}

std::optional<double> ReadEbmlFloat(EbmlBytes payload) {
  if (payload.size() == 4) {
    const auto raw = static_cast<uint32_t>(*ReadEbmlUnsigned(payload));
    return static_cast<double>(std::bit_cast<float>(raw));
  }
  if (payload.size() == 8) return std::bit_cast<double>(*ReadEbmlUnsigned(payload));
  return std::nullopt;
}

bool EbmlWalker::Next(EbmlElement& element) {
  if (done_ || position_ >= buffer_.size()) return false;
  const EbmlVint id = ReadEbmlID(buffer_, position_);
  if (!id.ok) return done_ = true, false;
  const EbmlVint size = ReadEbmlSize(buffer_, position_ + id.length);
  if (!size.ok) return done_ = true, false;
  element.id = id.value;
  element.headerOffset = position_;
  element.dataOffset = position_ + id.length + size.length;
  const size_t left = buffer_.size() - element.dataOffset;
  element.incomplete = size.value == kEbmlUnknownSize || size.value > left;
  const size_t length = element.incomplete ? left : static_cast<size_t>(size.value);
  element.data = buffer_.subspan(element.dataOffset, length);
  position_ = element.dataOffset + length;
  if (element.incomplete) done_ = true;
  return true;
}

std::string MatroskaErrorDetectionLabel(EbmlBytes payload) {
  if (payload.empty()) return {};
  if (const auto value = ReadEbmlUnsigned(payload); value && *value >= 1 && *value <= 3) {
    return "Per level " + std::to_string(*value);
  }
  return EbmlText(payload);
}

bool MatroskaIsMasterID(uint64_t id) {
  switch (id) {
    case 0x80: case 0xA0: case 0xAE: case 0xB6: case 0xE0: case 0xE1:
    case 0x45B9: case 0x4DBB: case 0x55B0: case 0x55D0: case 0x61A7: case 0x63C0: case 0x67C8: case 0x7373:
    case 0x1043A770: case 0x114D9B74: case 0x1254C367: case 0x1549A966: case 0x1654AE6B:
    case 0x18538067: case 0x1941A469: case 0x1A45DFA3: case 0x1F43B675:
      return true;
    default:
      return false;
  }
}

bool MatroskaScanForCRC(EbmlBytes buffer, size_t from, size_t to) {
  // Each level is a range [position, end) of the whole buffer; element data still clamps to
  // the whole buffer's end, as the element walk does. A level ends after an incomplete element.
  struct Level {
    size_t position;
    size_t end;
  };
  std::vector<Level> stack{{from, to}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.position >= level.end || level.position >= buffer.size()) {
      stack.pop_back();
      continue;
    }
    const EbmlVint id = ReadEbmlID(buffer, level.position);
    const EbmlVint size = id.ok ? ReadEbmlSize(buffer, level.position + id.length) : EbmlVint{};
    if (!size.ok) {
      stack.pop_back();
      continue;
    }
    if (id.value == 0xBF) return true;
    const size_t dataStart = level.position + id.length + size.length;
    const size_t left = buffer.size() - dataStart;
    const bool incomplete = size.value == kEbmlUnknownSize || size.value > left;
    const size_t dataEnd = incomplete ? buffer.size() : dataStart + static_cast<size_t>(size.value);
    level.position = incomplete ? SIZE_MAX : dataEnd;
    if (MatroskaIsMasterID(id.value)) stack.push_back({dataStart, dataEnd});
  }
  return false;
}

}  // namespace strev::mediaanalyzer
