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

}  // namespace strev::mediaanalyzer
