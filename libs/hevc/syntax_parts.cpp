// profile_tier_level, the level table, scaling_list_data, st_ref_pic_set, hrd_parameters and
// vui_parameters: the structures that the VPS, the SPS and the slice header share.
#include <algorithm>

#include "hevc/errors.h"
#include "hevc/parameter_sets.h"

namespace strev::hevc {

namespace {

// One general or sub-layer profile part (88 bits). Yields whether it is a Main profile.
Result<bool> profilePart(bitReader& r) {
  const uint64_t space = r.read(2);
  r.skip(1);  // tier
  const uint64_t idc = r.read(5);
  const uint64_t compatibility = r.read(32);
  r.skip(48);  // source flags, constraint and reserved bits
  TRY(syntaxError(r, "profile-tier-level"));
  const bool compatibleMain = (compatibility >> 30) & 1;    // flag 1 (the flags are MSB first)
  const bool compatibleMain10 = (compatibility >> 29) & 1;  // flag 2
  if (space != 0 || !(idc == 1 || idc == 2 || compatibleMain || compatibleMain10)) {
    return fieldError(r.flavour(), "HEVC-profile", r.flavour().unsupported);
  }
  return idc == 1 || compatibleMain;
}

}  // namespace

Result<profileInfo> profileTier(bitReader& r, unsigned maxSubLayersMinus1) {
  profileInfo info;
  if (maxSubLayersMinus1 >= kSubLayers) {
    r.invalid(true);
    TRY(syntaxError(r, "profile-tier-level"));  // the reader now holds an error: always returns
  }
  const unsigned max = maxSubLayersMinus1;
  info.main[max] = TRY(profilePart(r));
  info.level[max] = static_cast<uint8_t>(r.read(8));
  std::array<bool, kSubLayers> profilePresent{};
  std::array<bool, kSubLayers> levelPresent{};
  for (unsigned i = 0; i < max; ++i) {
    profilePresent[i] = r.flag();
    levelPresent[i] = r.flag();
  }
  if (max > 0) {
    for (unsigned i = max; i < 8; ++i) r.invalid(r.read(2) != 0);
  }
  for (unsigned i = 0; i < max; ++i) {
    if (profilePresent[i]) info.main[i] = TRY(profilePart(r));
    if (levelPresent[i]) info.level[i] = static_cast<uint8_t>(r.read(8));
  }
  for (unsigned i = max; i-- > 0;) {
    if (!profilePresent[i]) info.main[i] = info.main[i + 1];
    if (!levelPresent[i]) info.level[i] = info.level[i + 1];
  }
  TRY(syntaxError(r, "profile-tier-level"));
  return info;
}

levelLimit limitsForLevel(unsigned levelIdc) {
  switch (levelIdc) {
    case 30: return {36'864, 16, 1, 1};
    case 60: return {122'880, 16, 1, 1};
    case 63: return {245'760, 20, 1, 1};
    case 90: return {552'960, 30, 2, 2};
    case 93: return {983'040, 40, 3, 3};
    case 120:
    case 123: return {2'228'224, 75, 5, 5};
    case 150:
    case 153:
    case 156: return {8'912'896, 200, 10, 11};
    case 180:
    case 183:
    case 186: return {35'651'584, 600, 20, 22};
    case 189: return {80'216'064, 600, 20, 22};
    case 210:
    case 213:
    case 216: return {142'606'336, 1800, 40, 44};
    default: return {};
  }
}

uint64_t levelLimit::maxBuffer(uint64_t pictureSize) const {
  const uint64_t m = MaxLumaPs;
  if (pictureSize <= m / 4) return 16;
  if (pictureSize <= m / 2) return 12;
  if (pictureSize <= 3 * m / 4) return 8;
  return 6;
}

void scalingList(bitReader& r) {
  for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
    const unsigned step = sizeId == 3 ? 3 : 1;
    for (unsigned matrixId = 0; matrixId < 6; matrixId += step) {
      if (!r.flag()) {
        r.boundedUE(matrixId / step);  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const unsigned coefficients = std::min(64u, 1u << (4 + 2 * sizeId));
      int64_t next = 8;
      if (sizeId > 1) next = r.boundedSE(-7, 247) + 8;
      for (unsigned i = 0; i < coefficients; ++i) {
        const int64_t delta = r.boundedSE(-128, 127);
        next = (next + delta + 256) % 256;
        r.invalid(next == 0);
      }
    }
  }
}

referenceSet shortRPS(bitReader& r, int64_t index, int64_t number, std::span<const referenceSet> sets) {
  referenceSet set;
  auto add = [&](int64_t delta, bool used) {
    if (set.count >= 16 || delta < -32'768 || delta > 32'767) {
      r.invalid(true);
      return;
    }
    set.refs[static_cast<size_t>(set.count++)] = {static_cast<int32_t>(delta), used};
  };

  const bool predicted = index > 0 && r.flag();
  if (predicted) {
    int64_t refIndex = index - 1;
    if (index == number) refIndex = index - (static_cast<int64_t>(r.boundedUE(static_cast<uint64_t>(index - 1))) + 1);
    if (static_cast<size_t>(refIndex) >= sets.size()) {
      r.invalid(true);
      return {};
    }
    const referenceSet& from = sets[static_cast<size_t>(refIndex)];
    const bool negative = r.flag();
    const int64_t magnitude = static_cast<int64_t>(r.boundedUE(32'767)) + 1;
    const int64_t deltaRps = negative ? -magnitude : magnitude;
    for (int64_t j = 0; j <= from.count; ++j) {
      const bool used = r.flag();
      const bool useDelta = used || r.flag();
      if (!useDelta) continue;
      int64_t dPoc = deltaRps;
      if (j < from.count) dPoc = static_cast<int32_t>(dPoc + from.refs[static_cast<size_t>(j)].delta);
      if (dPoc == 0) continue;
      add(dPoc, used);
    }
  } else {
    const uint64_t negatives = r.boundedUE(16);
    const uint64_t positives = r.boundedUE(16);
    if (negatives + positives > 16) {
      r.invalid(true);
      return {};
    }
    int64_t distance = 0;
    for (uint64_t i = 0; i < negatives; ++i) {
      distance += static_cast<int64_t>(r.boundedUE(32'767)) + 1;
      add(-distance, r.flag());
    }
    distance = 0;
    for (uint64_t i = 0; i < positives; ++i) {
      distance += static_cast<int64_t>(r.boundedUE(32'767)) + 1;
      add(distance, r.flag());
    }
  }

  auto begin = set.refs.begin();
  auto end = begin + set.count;
  std::stable_sort(begin, end, [](const reference& a, const reference& b) {
    if ((a.delta < 0) != (b.delta < 0)) return a.delta < 0;
    return a.delta < 0 ? a.delta > b.delta : a.delta < b.delta;
  });
  for (auto it = begin; it != end && it + 1 != end; ++it) r.invalid(it->delta == (it + 1)->delta);
  return set;
}

void hrd(bitReader& r, unsigned maxSubLayersMinus1) {
  const bool nal = r.flag();
  const bool vcl = r.flag();
  bool subPicture = false;
  if (nal || vcl) {
    subPicture = r.flag();
    if (subPicture) r.skip(19);  // tick divisor, du removal delay length, in-pic-timing flag, du output delay length
    r.skip(8);                   // bit_rate_scale, cpb_size_scale
    if (subPicture) r.skip(4);   // cpb_size_du_scale
    r.skip(15);                  // the three delay and removal length fields
  }
  for (unsigned i = 0; i <= maxSubLayersMinus1; ++i) {
    const bool fixedGeneral = r.flag();
    const bool fixedWithinCVS = fixedGeneral || r.flag();
    uint64_t cpbCount = 0;
    if (fixedWithinCVS) {
      r.boundedUE(2047);  // elemental_duration_in_tc_minus1
      cpbCount = r.boundedUE(31);
    } else if (!r.flag()) {  // low_delay_hrd_flag
      cpbCount = r.boundedUE(31);
    }
    for (int present : {nal ? 1 : 0, vcl ? 1 : 0}) {
      if (present == 0) continue;
      for (uint64_t k = 0; k <= cpbCount && r.ok(); ++k) {
        r.ue();  // bit_rate_value_minus1
        r.ue();  // cpb_size_value_minus1
        if (subPicture) {
          r.ue();  // cpb_size_du_value_minus1
          r.ue();  // bit_rate_du_value_minus1
        }
        r.skip(1);  // cbr_flag
      }
    }
  }
}

Result<void> vui(bitReader& r, sequence& s, uint64_t croppedWidth, uint64_t croppedHeight) {
  if (r.flag() && r.read(8) == 255) r.skip(32);  // aspect ratio, extended SAR
  if (r.flag()) r.skip(1);                         // overscan
  if (r.flag()) {                                  // video signal type
    r.skip(4);
    if (r.flag()) r.skip(24);  // colour description
  }
  if (r.flag()) {  // chroma sample locations
    r.boundedUE(5);
    r.boundedUE(5);
  }
  r.skip(1);  // neutral_chroma_indication_flag
  if (r.flag()) return fieldError(r.flavour(), "field-sequence", r.flavour().unsupported);
  r.skip(1);  // frame_field_info_present_flag
  if (r.flag()) {  // default display window
    const uint64_t left = r.ue();
    const uint64_t right = r.ue();
    const uint64_t top = r.ue();
    const uint64_t bottom = r.ue();
    r.invalid(2 * (left + right) >= croppedWidth || 2 * (top + bottom) >= croppedHeight);
  }
  if (r.flag()) {  // timing
    r.invalid(r.read(32) == 0);
    r.invalid(r.read(32) == 0);
    if (r.flag()) r.ue();  // vui_num_ticks_poc_diff_one_minus1
    if (r.flag()) hrd(r, s.layers);
  }
  if (r.flag()) {  // bitstream restriction
    r.skip(2);
    s.restrictedLists = r.flag();
    s.spatial = r.boundedUE(4095);
    r.boundedUE(16);  // max_bytes_per_pic_denom
    r.boundedUE(16);  // max_bits_per_min_cu_denom
    r.boundedUE(15);  // log2_max_mv_length_horizontal
    r.boundedUE(15);  // log2_max_mv_length_vertical
  }
  return syntaxError(r, "VUI");
}

}  // namespace strev::hevc
