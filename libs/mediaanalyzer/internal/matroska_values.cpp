#include "mediaanalyzer/internal/matroska_values.h"

namespace strev::mediaanalyzer {

std::string MatroskaColorPrimariesName(int64_t code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "BT.470M";
    case 5: return "BT.470BG";
    case 6: return "SMPTE 170M";
    case 7: return "SMPTE 240M";
    case 8: return "Film";
    case 9: return "BT.2020";
    case 10: return "SMPTE ST 428-1";
    default: return {};
  }
}

std::string MatroskaTransferName(int64_t code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "BT.470M";
    case 5: return "BT.470BG";
    case 6: return "SMPTE 170M";
    case 7: return "SMPTE 240M";
    case 8: return "Linear";
    case 9: return "Log";
    case 10: return "Log Sqrt";
    case 11: return "IEC 61966-2-4";
    case 12: return "BT.1361";
    case 13: return "IEC 61966-2-1";
    case 14: return "BT.2020 10-bit";
    case 15: return "BT.2020 12-bit";
    case 16: return "PQ";
    case 17: return "SMPTE ST 428-1";
    case 18: return "HLG";
    default: return {};
  }
}

std::string MatroskaMatrixName(int64_t code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "FCC";
    case 5: return "BT.470BG";
    case 6: return "SMPTE 170M";
    case 7: return "SMPTE 240M";
    case 8: return "YCgCo";
    case 9: return "BT.2020 non-constant";
    case 10: return "BT.2020 constant";
    default: return {};
  }
}

VintSize ReadVintSize(std::span<const uint8_t> data, int64_t position) {
  if (position < 0 || position >= static_cast<int64_t>(data.size())) return {};
  const uint8_t first = data[static_cast<size_t>(position)];
  if (first == 0) return {};
  int length = 1;
  while ((first & (0x80 >> (length - 1))) == 0) ++length;
  if (position + length > static_cast<int64_t>(data.size())) return {};
  uint64_t value = first & (0xFFu >> length);
  bool all_ones = value == (0xFFu >> length);
  for (int i = 1; i < length; ++i) {
    const uint8_t b = data[static_cast<size_t>(position + i)];
    value = (value << 8) | b;
    all_ones = all_ones && b == 0xFF;
  }
  return {all_ones ? -1 : static_cast<int64_t>(value), length, true};
}

}  // namespace strev::mediaanalyzer
