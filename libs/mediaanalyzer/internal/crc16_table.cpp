#include "mediaanalyzer/internal/crc16_table.h"

namespace strev::mediaanalyzer {

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t j = 0; j < 256; ++j) {
    uint32_t crc = j << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    crc &= 0xFFFF;
    table[j] = static_cast<uint16_t>(((crc & 0xFF) << 8) | (crc >> 8));
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

const std::array<uint16_t, 256>& CRC16Table() { return kTable; }

}  // namespace strev::mediaanalyzer
