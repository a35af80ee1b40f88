// A small EBML writer for tests: elements with chosen size-field lengths, unknown sizes and
// deliberately wrong sizes, so the Matroska readers can be fed what muxers never write.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace strev::mediaanalyzer::testing {

using EbmlData = std::vector<uint8_t>;

// The ID's bytes as written (marker bits are part of the ID).
inline EbmlData EbmlIDBytes(uint64_t id) {
  EbmlData out;
  for (int shift = 56; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0 || shift == 0) out.push_back(static_cast<uint8_t>(id >> shift));
  }
  return out;
}

// A size field of `length` bytes (0: the shortest that holds the value).
inline EbmlData EbmlSizeBytes(uint64_t value, int length = 0) {
  if (length == 0) {
    length = 1;
    while (length < 8 && value >= (uint64_t{1} << (7 * length)) - 1) ++length;
  }
  EbmlData out(length);
  for (int i = length - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<uint8_t>(value);
  out[0] |= static_cast<uint8_t>(0x80 >> (length - 1));
  return out;
}

inline EbmlData EbmlCat(std::initializer_list<EbmlData> parts) {
  EbmlData out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An element whose size field says `declared` bytes (the payload is written as given).
inline EbmlData EbmlSized(uint64_t id, uint64_t declared, const EbmlData& payload, int sizeLength = 0) {
  return EbmlCat({EbmlIDBytes(id), EbmlSizeBytes(declared, sizeLength), payload});
}
inline EbmlData EbmlEl(uint64_t id, const EbmlData& payload, int sizeLength = 0) {
  return EbmlSized(id, payload.size(), payload, sizeLength);
}
inline EbmlData EbmlMaster(uint64_t id, std::initializer_list<EbmlData> children) {
  return EbmlEl(id, EbmlCat(children));
}
// An element of unknown size (a one-byte all-ones size field).
inline EbmlData EbmlUnknown(uint64_t id, const EbmlData& payload) {
  return EbmlCat({EbmlIDBytes(id), {0xFF}, payload});
}
// An unsigned value in `bytes` bytes (0: the fewest that hold it, at least one).
inline EbmlData EbmlUint(uint64_t id, uint64_t value, int bytes = 0) {
  if (bytes == 0) {
    bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  }
  EbmlData payload(bytes);
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) payload[i] = static_cast<uint8_t>(value);
  return EbmlEl(id, payload);
}
inline EbmlData EbmlFloat4(uint64_t id, float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  return EbmlEl(id, {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
}
inline EbmlData EbmlFloat8(uint64_t id, double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  EbmlData payload(8);
  for (int i = 0; i < 8; ++i) payload[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  return EbmlEl(id, payload);
}
inline EbmlData EbmlStr(uint64_t id, std::string_view text) { return EbmlEl(id, EbmlData(text.begin(), text.end())); }

}  // namespace strev::mediaanalyzer::testing
