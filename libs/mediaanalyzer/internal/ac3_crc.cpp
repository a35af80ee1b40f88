#include <array>

#include "mediaanalyzer/internal/ac3.h"

namespace strev::mediaanalyzer {

namespace {

// CRC-16 with generator x^16 + x^15 + x^2 + 1, most significant bit first.
constexpr std::array<uint16_t, 256> MakeAC3CRCTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t j = 0; j < 256; ++j) {
    uint32_t crc = j << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1;
    table[j] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kAC3CRCTable = MakeAC3CRCTable();

uint16_t AC3CRCStep(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kAC3CRCTable[((crc >> 8) ^ byte) & 0xFF]);
}

}  // namespace

bool AC3FrameCRCValid(std::span<const uint8_t> frame, int bsid) {
  const size_t n = frame.size();
  if (n < 6) return false;
  // The end of the first 5/8 of the frame, which crc1 covers on its own.
  const size_t boundary = 2 * (n / 4 + n / 16);
  // crcrsv set: crc2 is stored inverted.
  const bool complemented = bsid <= 9 && (frame[n - 3] & 1) != 0;
  uint16_t crc = 0;
  for (size_t i = 2; i < n; ++i) {
    uint8_t byte = frame[i];
    if (complemented && i >= n - 2) byte = static_cast<uint8_t>(~byte);
    crc = AC3CRCStep(crc, byte);
    if (bsid <= 9 && i + 1 == boundary && crc != 0) return false;
  }
  return crc == 0;
}

bool AC3CRCValid(std::span<const uint8_t> frame, int bsid) {
  if (bsid < 0 || bsid > 16) return false;
  if (frame.size() < 2 || frame[0] != 0x0B || frame[1] != 0x77) return false;
  return AC3FrameCRCValid(frame, bsid);
}

}  // namespace strev::mediaanalyzer
