#include "mediaanalyzer/internal/bit_reader.h"

namespace strev::mediaanalyzer {

int64_t BitReader::ReadBitsValue(int n) {
  if (n <= 0) return 0;
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    if (Exhausted()) return kBitsPastEnd;
    const uint8_t byte = data_[static_cast<size_t>(byte_)];
    value = (value << 1) | ((byte >> (7 - bit_)) & 1u);
    if (++bit_ == 8) {
      bit_ = 0;
      ++byte_;
    }
  }
  if (n > 63) return kBitsPastEnd;
  return static_cast<int64_t>(value);
}

std::pair<int64_t, bool> BitReader::ReadUEWithOk() {
  int zeros = 0;
  for (;;) {
    const int64_t bit = ReadBitsValue(1);
    if (bit == kBitsPastEnd) return {0, false};
    if (bit == 1) break;
    if (++zeros > 31) return {0, false};
  }
  const int64_t suffix = ReadBitsValue(zeros);
  if (suffix == kBitsPastEnd) return {0, false};
  return {(int64_t{1} << zeros) - 1 + suffix, true};
}

namespace {
int64_t SignedGolomb(int64_t k) { return (k & 1) ? (k + 1) / 2 : -(k / 2); }
}  // namespace

std::pair<int64_t, bool> BitReader::ReadSEWithOk() {
  auto [k, ok] = ReadUEWithOk();
  if (!ok) return {0, false};
  return {SignedGolomb(k), true};
}

int64_t BitReader::ReadSE() { return SignedGolomb(ReadUE()); }

namespace {

std::vector<uint8_t> Unescape(std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size());
  int zeros = 0;
  for (const uint8_t b : payload) {
    if (b == 0x03 && zeros == 2) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> NALToRBSP(std::span<const uint8_t> nal) {
  if (nal.size() < 2) return {};
  return Unescape(nal.subspan(1));
}

std::vector<uint8_t> NALToRBSPWithHeader(std::span<const uint8_t> nal) {
  if (nal.size() <= 2) return {};
  return Unescape(nal.subspan(2));
}

uint32_t ReadNALSize(std::span<const uint8_t> data, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size && i < static_cast<int>(data.size()); ++i) value = (value << 8) | data[i];
  return value;
}

}  // namespace strev::mediaanalyzer
