#include "mediaanalyzer/internal/hevc_sps.h"

#include <algorithm>

#include "mediaanalyzer/internal/hevc.h"
#include "mediaanalyzer/internal/matroska_values.h"

namespace strev::mediaanalyzer {

namespace {

// Reads that must succeed: each returns false when the payload ended or a code was invalid.
bool Bits(BitReader& r, int n, int64_t& out) {
  out = r.ReadBitsValue(n);
  return out != kBitsPastEnd;
}
bool Skip(BitReader& r, int n) { return r.ReadBitsValue(n) != kBitsPastEnd; }
bool UE(BitReader& r, int64_t& out) {
  bool ok = false;
  std::tie(out, ok) = r.ReadUEWithOk();
  return ok;
}
bool SE(BitReader& r) { return r.ReadSEWithOk().second; }

}  // namespace

std::optional<HEVCProfileTierLevel> ReadHEVCProfileTierLevel(BitReader& r, int64_t maxSubLayersMinus1) {
  int64_t space = 0, tier = 0, profile = 0, level = 0;
  if (!Bits(r, 2, space) || !Bits(r, 1, tier) || !Bits(r, 5, profile)) return std::nullopt;
  if (!Skip(r, 32) || !Skip(r, 48) || !Bits(r, 8, level)) return std::nullopt;
  std::vector<std::pair<int64_t, int64_t>> sub(static_cast<size_t>(std::clamp<int64_t>(maxSubLayersMinus1, 0, 7)));
  for (auto& [profile_present, level_present] : sub) {
    if (!Bits(r, 1, profile_present) || !Bits(r, 1, level_present)) return std::nullopt;
  }
  if (maxSubLayersMinus1 > 0) {
    for (int64_t i = maxSubLayersMinus1; i < 8; ++i) {
      if (!Skip(r, 2)) return std::nullopt;
    }
  }
  for (const auto& [profile_present, level_present] : sub) {
    if (profile_present == 1 && (!Skip(r, 44) || !Skip(r, 44))) return std::nullopt;
    if (level_present == 1 && !Skip(r, 8)) return std::nullopt;
  }
  return HEVCProfileTierLevel{static_cast<uint8_t>(profile), HEVCTierName(tier == 1), static_cast<uint8_t>(level)};
}

bool SkipHEVCScalingListData(BitReader& r) {
  for (int size_id = 0; size_id < 4; ++size_id) {
    for (int matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
      int64_t pred_mode = 0;
      if (!Bits(r, 1, pred_mode)) return false;
      int64_t ignored = 0;
      if (pred_mode == 0) {
        if (!UE(r, ignored)) return false;
        continue;
      }
      const int coef_num = std::min(64, 1 << (4 + 2 * size_id));
      if (size_id > 1 && !SE(r)) return false;
      for (int i = 0; i < coef_num; ++i) {
        if (!SE(r)) return false;
      }
    }
  }
  return true;
}

std::optional<int64_t> SkipHEVCShortTermRefPicSet(BitReader& r, int64_t index,
                                                  const std::vector<HEVCShortTermRPS>& sets) {
  int64_t inter = 0;
  if (index != 0 && !Bits(r, 1, inter)) return std::nullopt;
  if (inter == 1) {
    int64_t ignored = 0;
    if (!Bits(r, 1, ignored) || !UE(r, ignored)) return std::nullopt;  // delta_rps_sign, abs_delta_rps_minus1
    const int64_t ref = index - 1;
    const int64_t n = ref >= 0 && ref < static_cast<int64_t>(sets.size()) ? sets[static_cast<size_t>(ref)].numDeltaPocs : 0;
    int64_t count = 0;
    for (int64_t j = 0; j <= n; ++j) {
      int64_t used = 0;
      if (!Bits(r, 1, used)) return std::nullopt;
      if (used == 1) {
        ++count;
        continue;
      }
      int64_t use_delta = 0;
      if (!Bits(r, 1, use_delta)) return std::nullopt;
      if (use_delta == 1) ++count;
    }
    return count;
  }
  int64_t negative = 0, positive = 0;
  if (!UE(r, negative) || !UE(r, positive)) return std::nullopt;
  for (int64_t i = 0; i < negative + positive; ++i) {
    int64_t ignored = 0;
    if (!UE(r, ignored) || !Skip(r, 1)) return std::nullopt;
  }
  return negative + positive;
}

HEVCVUIFacts ParseHEVCVUI(BitReader& r) {
  HEVCVUIFacts v;
  if (r.ReadFlag()) {  // aspect_ratio_info_present_flag
    if (r.ReadBitsValue(8) == 255) {
      r.Skip(16);
      r.Skip(16);
    }
  }
  if (r.ReadFlag()) r.Skip(1);  // overscan
  if (r.ReadFlag()) {           // video_signal_type_present_flag
    v.videoFormat = r.ReadBitsValue(3);
    v.hasVideoFormat = v.videoFormat != kBitsPastEnd;
    v.colorRange = r.ReadFlag() ? "Full" : "Limited";
    v.hasColorRange = true;
    if (r.ReadFlag()) {
      v.colorPrimaries = MatroskaColorPrimariesName(r.ReadBitsValue(8));
      v.transferCharacteristics = MatroskaTransferName(r.ReadBitsValue(8));
      v.matrixCoefficients = MatroskaMatrixName(r.ReadBitsValue(8));
      v.hasColorDescription = true;
    }
  }
  if (r.ReadFlag()) {  // chroma_loc_info_present_flag
    const auto [top, ok] = r.ReadUEWithOk();
    v.chromaSampleLoc = ok ? top : -1;
    (void)r.ReadUE();
  }
  r.Skip(3);           // neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag
  if (r.ReadFlag()) {  // default_display_window_flag
    for (int i = 0; i < 4; ++i) (void)r.ReadUE();
  }
  if (r.ReadFlag()) {  // vui_timing_info_present_flag
    const int64_t units = r.ReadBitsValue(32);
    const int64_t scale = r.ReadBitsValue(32);
    if (units > 0 && scale > 0) v.frameRate = static_cast<double>(scale) / static_cast<double>(units);
    if (r.ReadFlag()) (void)r.ReadUE();
    r.Skip(1);  // vui_hrd_parameters_present_flag
  }
  return v;
}

H264SPSInfo ParseHEVCSPS(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = NALToRBSPWithHeader(nal);
  if (rbsp.empty()) return {};
  BitReader r(rbsp);
  int64_t ignored = 0, max_sub_layers_minus1 = 0;
  if (!Skip(r, 4) || !Bits(r, 3, max_sub_layers_minus1) || !Skip(r, 1)) return {};
  const auto ptl = ReadHEVCProfileTierLevel(r, max_sub_layers_minus1);
  if (!ptl) return {};
  int64_t chroma_format_idc = 0;
  if (!UE(r, ignored) || !UE(r, chroma_format_idc)) return {};
  if (chroma_format_idc == 3) r.Skip(1);
  int64_t width = 0, height = 0;
  if (!UE(r, width) || !UE(r, height)) return {};
  const bool conformance_window = r.ReadFlag();
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (conformance_window && (!UE(r, left) || !UE(r, right) || !UE(r, top) || !UE(r, bottom))) return {};
  const int64_t bit_depth_luma_minus8 = r.ReadUE();
  (void)r.ReadUE();
  int64_t log2_max_poc_lsb_minus4 = 0;
  if (!UE(r, log2_max_poc_lsb_minus4) || log2_max_poc_lsb_minus4 > 12) return {};
  const bool ordering_info = r.ReadFlag();
  for (int64_t i = ordering_info ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
    if (!UE(r, ignored) || !UE(r, ignored) || !UE(r, ignored)) return {};
  }
  for (int i = 0; i < 6; ++i) {
    if (!UE(r, ignored)) return {};
  }
  if (r.ReadFlag() && r.ReadFlag() && !SkipHEVCScalingListData(r)) return {};
  if (!Skip(r, 1) || !Skip(r, 1)) return {};  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (r.ReadFlag()) {                          // pcm_enabled_flag
    if (!Skip(r, 4) || !Skip(r, 4) || !UE(r, ignored) || !UE(r, ignored) || !Skip(r, 1)) return {};
  }
  int64_t num_sets = 0;
  if (!UE(r, num_sets) || num_sets > 64) return {};
  std::vector<HEVCShortTermRPS> sets;
  for (int64_t i = 0; i < num_sets; ++i) {
    const auto count = SkipHEVCShortTermRefPicSet(r, i, sets);
    if (!count) return {};
    sets.push_back({*count});
  }
  if (r.ReadFlag()) {  // long_term_ref_pics_present_flag
    int64_t num_long_term = 0;
    if (!UE(r, num_long_term) || num_long_term < 0) return {};
    for (int64_t i = 0; i < num_long_term; ++i) {
      if (!Skip(r, static_cast<int>(log2_max_poc_lsb_minus4) + 4) || !Skip(r, 1)) return {};
    }
  }
  if (!Skip(r, 1) || !Skip(r, 1)) return {};  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  HEVCVUIFacts vui;
  if (r.ReadFlag()) vui = ParseHEVCVUI(r);

  H264SPSInfo s;
  s.ChromaFormat = HEVCChromaFormatName(static_cast<uint8_t>(chroma_format_idc));
  s.BitDepth = bit_depth_luma_minus8 + 8;
  s.ColorRange = vui.colorRange;
  s.HasColorRange = vui.hasColorRange;
  s.ColorPrimaries = vui.colorPrimaries;
  s.TransferCharacteristics = vui.transferCharacteristics;
  s.MatrixCoefficients = vui.matrixCoefficients;
  s.HasColorDescription = vui.hasColorDescription;
  s.HasChromaLoc = vui.chromaSampleLoc >= 0;
  s.ChromaSampleLoc = vui.chromaSampleLoc;
  s.ProfileID = ptl->profileIDC;
  s.LevelID = ptl->levelIDC;
  s.HEVCTier = ptl->tier;
  s.CodedWidth = static_cast<uint64_t>(width);
  s.CodedHeight = static_cast<uint64_t>(height);
  s.Width = s.CodedWidth;
  s.Height = s.CodedHeight;
  if (conformance_window) {
    const uint64_t unit_x = chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1;
    const uint64_t unit_y = chroma_format_idc == 1 ? 2 : 1;
    const uint64_t crop_x = unit_x * static_cast<uint64_t>(left + right);
    const uint64_t crop_y = unit_y * static_cast<uint64_t>(top + bottom);
    if (crop_x < s.CodedWidth) s.Width = s.CodedWidth - crop_x;
    if (crop_y < s.CodedHeight) s.Height = s.CodedHeight - crop_y;
  }
  s.FrameRate = vui.frameRate;
  s.VideoFormat = vui.videoFormat;
  s.HasVideoFmt = vui.hasVideoFormat;
  return s;
}

}  // namespace strev::mediaanalyzer
