// The HEVC sequence parameter set reader (profile_tier_level, scaling lists, short-term
// reference picture sets, VUI), filling the shared H264SPSInfo record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mediaanalyzer/internal/bit_reader.h"
#include "mediaanalyzer/internal/h264.h"

namespace strev::mediaanalyzer {

// One SPS NAL unit (two header bytes included). On success ChromaFormat, BitDepth, the colour
// fields, the chroma location, ProfileID, LevelID, HEVCTier, the sizes, FrameRate and the video
// format are set and every other field is zero; any required read that fails gives the
// all-zero record (callers test Width and Height).
H264SPSInfo ParseHEVCSPS(std::span<const uint8_t> nal);

struct HEVCProfileTierLevel {
  uint8_t profileIDC = 0;
  std::string tier;
  uint8_t levelIDC = 0;
};
// profile_tier_level(1, maxSubLayersMinus1); nullopt when any read fails.
std::optional<HEVCProfileTierLevel> ReadHEVCProfileTierLevel(BitReader& reader, int64_t maxSubLayersMinus1);

// scaling_list_data(); false when any read fails.
bool SkipHEVCScalingListData(BitReader& reader);

struct HEVCShortTermRPS {
  int64_t numDeltaPocs = 0;
};
// st_ref_pic_set(index) as it occurs in an SPS; the number of delta POCs of the set, nullopt
// when a read fails. `sets` holds the sets read before it.
std::optional<int64_t> SkipHEVCShortTermRefPicSet(BitReader& reader, int64_t index,
                                                  const std::vector<HEVCShortTermRPS>& sets);

struct HEVCVUIFacts {
  std::string colorRange;
  bool hasColorRange = false;
  std::string colorPrimaries;
  std::string transferCharacteristics;
  std::string matrixCoefficients;
  bool hasColorDescription = false;
  double frameRate = 0;
  int64_t chromaSampleLoc = -1;  // -1 when absent or unreadable
  int64_t videoFormat = 0;
  bool hasVideoFormat = false;
};
// vui_parameters() up to the HRD flag. Never fails: an unreadable flag counts as 0.
HEVCVUIFacts ParseHEVCVUI(BitReader& reader);

}  // namespace strev::mediaanalyzer
