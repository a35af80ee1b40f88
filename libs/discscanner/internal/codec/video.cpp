// The AVC and VC-1 probes: start-code scans with a 32-bit shift register.
#include <fmt/format.h>

#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

char AVCPictureType(uint8_t byte) {
  switch (byte >> 5) {
    case 1: case 4: case 6: return 'P';
    case 2: case 7: return 'B';
    default: return 'I';  // 0, 3, 5
  }
}

std::string AVCProfileName(uint8_t profile_idc) {
  switch (profile_idc) {
    case 66: return "Baseline Profile";
    case 77: return "Main Profile";
    case 88: return "Extended Profile";
    case 100: return "High Profile";
    case 110: return "High 10 Profile";
    case 122: return "High 4:2:2 Profile";
    case 144: return "High 4:4:4 Profile";
    default: return "Unknown Profile";
  }
}

}  // namespace

void ScanAVC(stream::VideoStream& s, std::span<const uint8_t> data, std::string* tag) {
  uint32_t parse = 0;
  bool delimiter_pending = false;
  int sps_pending = 0;  // SPS bytes still wanted: profile_idc, constraints, level_idc
  uint8_t sps[3] = {};
  for (const uint8_t byte : data) {
    parse = parse << 8 | byte;
    if (parse == 0x00000109) {
      delimiter_pending = true;
    } else if (delimiter_pending) {
      delimiter_pending = false;
      if (tag != nullptr) tag->assign(1, AVCPictureType(byte));
      if (s.IsInitialized) return;
    } else if (parse == 0x00000127 || parse == 0x00000167) {
      sps_pending = 3;
    } else if (sps_pending > 0) {
      sps[3 - sps_pending] = byte;
      if (--sps_pending == 0) {
        const bool constraint_set3 = (sps[1] & 0x10) != 0;
        const int level_idc = sps[2];
        const std::string level =
            level_idc == 11 && constraint_set3 ? "1b" : fmt::format("{}.{}", level_idc / 10, level_idc % 10);
        s.EncodingProfile = AVCProfileName(sps[0]) + " " + level;
        s.IsVBR = true;
        s.IsInitialized = true;
        return;
      }
    }
  }
}

void ScanVC1(stream::VideoStream& s, std::span<const uint8_t> data) {
  if (s.IsInitialized) return;
  uint32_t parse = 0;
  bool sequence_pending = false;
  for (const uint8_t byte : data) {
    parse = parse << 8 | byte;
    if (sequence_pending) {
      sequence_pending = false;
      const int level = (byte >> 3) & 7;
      s.EncodingProfile = byte < 0xC0 ? fmt::format("Main Profile {}", level) : fmt::format("Advanced Profile {}", level);
      s.IsVBR = true;
      s.IsInitialized = true;
      continue;
    }
    if (parse == 0x0000010F) sequence_pending = true;
  }
}

}  // namespace strev::discscanner::codec
