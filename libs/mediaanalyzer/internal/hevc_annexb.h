// Walks over HEVC data in the three framings the container readers meet (the NAL arrays of a
// configuration record, length-prefixed samples, Annex B streams), feeding every SEI unit to
// the caller's HEVCHDRInfo and finding the stream's SPS.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/h264.h"
#include "mediaanalyzer/internal/hevc_sei.h"

namespace strev::mediaanalyzer {

// Every SEI unit (types 39 and 40) of the record's arrays. Does nothing without a record.
void ParseHEVCConfigSEI(std::span<const uint8_t> record, HEVCHDRInfo* info);

struct HEVCSampleSPS {
  H264SPSInfo sps;  // all zero when none was found
  bool found = false;
};

// One sample: length-prefixed NAL units for a length size of 1 to 4, Annex B for any other.
// Only the length-prefixed form reports the first usable SPS (non-zero width and height).
HEVCSampleSPS ParseHEVCSampleHDR(std::span<const uint8_t> sample, int nalLengthSize, HEVCHDRInfo* info);
HEVCSampleSPS ParseHEVCNALUnitsLengthPrefixed(std::span<const uint8_t> sample, int nalLengthSize, HEVCHDRInfo& info);
void ParseHEVCNALUnitsAnnexB(std::span<const uint8_t> data, HEVCHDRInfo& info);

// Where the NAL unit after the first start code at or after `from` begins (a 00 00 01 may end
// the data); -1 when there is none. `codeStart` receives the start code's first byte.
int64_t FindAnnexBStart(std::span<const uint8_t> data, int64_t from, int64_t* codeStart = nullptr);

struct HEVCAnnexBMeta {
  std::vector<Field> fields;
  H264SPSInfo sps;
  HEVCHDRInfo hdr;  // returned in every case
  bool ok = false;  // a usable SPS was found
};
// An elementary stream's HDR facts and, from its first usable SPS, the HEVC text fields.
HEVCAnnexBMeta ParseHEVCAnnexBMeta(std::span<const uint8_t> data);

}  // namespace strev::mediaanalyzer
