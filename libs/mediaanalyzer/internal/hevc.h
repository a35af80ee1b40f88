// HEVC (H.265) decoder configuration records (hvcC) and the HEVC text fields of a video track.
// The sequence parameter set reader is in hevc_sps.h. Pure functions over byte buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"

namespace strev::mediaanalyzer {

// The facts of an HEVC configuration record.
struct HEVCConfigInfo {
  std::string profile;            // empty for unnamed general_profile_idc values
  std::string level;              // "5.1"
  std::string tier;               // "High" or "Main"
  std::string chromaSubsampling;  // one of the four names
  uint8_t bitDepth = 0;           // 8 to 15
  int64_t nalLengthSize = 0;      // 1 to 4
  H264SPSInfo sps;                // the first SPS of the record; all zero when there is none or it fails
  friend bool operator==(const HEVCConfigInfo&, const HEVCConfigInfo&) = default;
};

struct HEVCConfigResult {
  std::string profile;  // the name without level
  std::vector<Field> fields;
  HEVCConfigInfo config;
};

// A record shorter than 23 bytes gives an empty result. Level and tier come from the record
// header; the SPS adds only the chroma sample location and the facts.
HEVCConfigResult ParseHEVCConfig(std::span<const uint8_t> record);

// The first SPS NAL unit (header included) of the record's arrays; empty when there is none
// or the arrays are damaged before it.
std::span<const uint8_t> FindHEVCSPSInConfig(std::span<const uint8_t> record);

// Visits every NAL unit of the record's arrays with its array's NAL unit type, until the
// visitor returns false or the walk meets damage (an entry without room, or of length 0).
template <class Visit>
void WalkHEVCConfigArrays(std::span<const uint8_t> record, Visit&& visit) {
  if (record.size() <= 22) return;
  const int arrays = record[22];
  size_t pos = 23;
  for (int a = 0; a < arrays; ++a) {
    if (record.size() - pos < 3) return;
    const int type = record[pos] & 0x3F;
    const int count = (record[pos + 1] << 8) | record[pos + 2];
    pos += 3;
    for (int i = 0; i < count; ++i) {
      if (record.size() - pos < 2) return;
      const size_t length = (size_t{record[pos]} << 8) | record[pos + 1];
      pos += 2;
      if (length == 0 || length > record.size() - pos) return;
      if (!visit(type, record.subspan(pos, length))) return;
      pos += length;
    }
  }
}

// The fields of SPS facts filled by ParseHEVCSPS: profile with level, tier, colour space,
// chroma subsampling (with its position) and bit depth, each only when known.
std::vector<Field> BuildHEVCFieldsFromSPS(const H264SPSInfo& sps);

std::string HEVCProfileName(int64_t general_profile_idc);  // 1 "Main" ... 5 "High Throughput"
std::string HEVCTierName(bool tier_flag);                   // "High" or "Main"
std::string HEVCChromaFormatName(uint8_t chroma_format_idc);
// general_level_idc ÷ 30 as "%.0f" when whole, else "%.1f" (153 gives "5.1"); empty for 0.
std::string HEVCLevelName(uint8_t general_level_idc);

}  // namespace strev::mediaanalyzer
