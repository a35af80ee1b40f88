#include "mediaanalyzer/internal/h264.h"

#include <fmt/format.h>

#include "mediaanalyzer/internal/matroska_values.h"
#include "mediaanalyzer/internal/mp4_codec.h"
#include "mediaanalyzer/internal/value_formatters.h"

namespace strev::mediaanalyzer {

std::string MapAVCProfile(int64_t profile_idc) {
  switch (profile_idc) {
    case 66: return "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 4:2:2";
    case 244: return "High 4:4:4 Predictive";
    default: return {};
  }
}

bool IsHighProfile(int64_t profile_idc) {
  switch (profile_idc) {
    case 44: case 83: case 86: case 100: case 110: case 118:
    case 122: case 128: case 134: case 138: case 139: case 244:
      return true;
    default:
      return false;
  }
}

bool IsValidAVCLevel(int64_t level_idc) {
  return (level_idc >= 9 && level_idc <= 13) || (level_idc >= 20 && level_idc <= 22) ||
         (level_idc >= 30 && level_idc <= 32) || (level_idc >= 40 && level_idc <= 42) ||
         (level_idc >= 50 && level_idc <= 52) || (level_idc >= 60 && level_idc <= 62);
}

std::string H264ScanType(const H264SPSInfo& sps) {
  if (sps.Progressive) return "Progressive";
  if (sps.MBAFF) return "MBAFF";
  return "Interlaced";
}

std::string MapH264VideoFormat(int64_t video_format) {
  switch (video_format) {
    case 0: return "Component";
    case 1: return "PAL";
    case 2: return "NTSC";
    case 3: return "SECAM";
    case 4: return "MAC";
    default: return {};
  }
}

std::string ChromaFormatString(int64_t chroma_format_idc) {
  switch (chroma_format_idc) {
    case 0: return "4:0:0";
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return {};
  }
}

std::optional<std::pair<uint32_t, uint32_t>> H264SARFromIDC(int64_t idc) {
  static constexpr std::pair<uint32_t, uint32_t> kTable[] = {
      {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11}, {32, 11},
      {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1},
  };
  if (idc < 1 || idc > 16) return std::nullopt;
  return kTable[idc - 1];
}

void SkipScalingList(BitReader& reader, int size) {
  int64_t last = 8;
  int64_t next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int64_t delta = reader.ReadSE();
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

H264HRD ParseH264HRD(BitReader& r) {
  const auto [cpb_cnt_minus1, cnt_ok] = r.ReadUEWithOk();
  const int64_t bit_rate_scale = r.ReadBitsValue(4);
  const int64_t cpb_size_scale = r.ReadBitsValue(4);
  if (!cnt_ok || bit_rate_scale < 0 || cpb_size_scale < 0) return {};
  int64_t bit_rate_value_minus1 = 0;
  int64_t cpb_size_value_minus1 = 0;
  int64_t cbr_flag = 0;
  for (int64_t i = 0; i <= cpb_cnt_minus1; ++i) {
    const auto [br, br_ok] = r.ReadUEWithOk();
    const auto [cs, cs_ok] = r.ReadUEWithOk();
    const int64_t cbr = r.ReadBitsValue(1);
    if (!br_ok || !cs_ok || cbr < 0) return {};
    if (i == 0) {
      bit_rate_value_minus1 = br;
      cpb_size_value_minus1 = cs;
      cbr_flag = cbr;
    }
  }
  r.Skip(5);  // initial_cpb_removal_delay_length_minus1
  const int64_t cpb_removal = r.ReadBitsValue(5);
  const int64_t dpb_output = r.ReadBitsValue(5);
  const int64_t time_offset = r.ReadBitsValue(5);
  if (cpb_removal < 0 || dpb_output < 0 || time_offset < 0) return {};
  const auto shifted = [](int64_t value, int64_t shift) -> int64_t {
    if (shift >= 64) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(value) << shift);
  };
  H264HRD hrd;
  hrd.bitRate = shifted(bit_rate_value_minus1 + 1, 6 + bit_rate_scale);
  hrd.bufferSize = shifted(cpb_size_value_minus1 + 1, 4 + cpb_size_scale);
  if (hrd.bitRate < 0 || hrd.bufferSize < 0) return {};
  hrd.cbr = cbr_flag == 1;
  hrd.cpbRemovalDelayLength = cpb_removal + 1;
  hrd.dpbOutputDelayLength = dpb_output + 1;
  hrd.timeOffsetLength = time_offset;
  hrd.ok = true;
  return hrd;
}

namespace {

void ParseVUI(BitReader& r, H264SPSInfo& s) {
  if (r.ReadFlag()) {  // aspect_ratio_info_present_flag
    const int64_t idc = r.ReadBitsValue(8);
    std::optional<std::pair<uint32_t, uint32_t>> sar;
    if (idc == 255) {
      const int64_t w = r.ReadBitsValue(16);
      const int64_t h = r.ReadBitsValue(16);
      if (w > 0 && h > 0) sar = std::pair{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    } else {
      sar = H264SARFromIDC(idc);
    }
    if (sar) {
      s.HasSAR = true;
      s.SARWidth = sar->first;
      s.SARHeight = sar->second;
    }
  }
  if (r.ReadFlag()) r.Skip(1);  // overscan_info_present_flag, overscan_appropriate_flag
  const bool video_signal = r.ReadFlag();
  s.HasVideoFmt = video_signal;
  s.HasColorRange = video_signal;
  if (video_signal) {
    s.VideoFormat = r.ReadBitsValue(3);
    s.ColorRange = r.ReadFlag() ? "Full" : "Limited";
    s.HasColorDescription = r.ReadFlag();
    if (s.HasColorDescription) {
      s.ColorPrimaries = MatroskaColorPrimariesName(r.ReadBitsValue(8));
      s.TransferCharacteristics = MatroskaTransferName(r.ReadBitsValue(8));
      s.MatrixCoefficients = MatroskaMatrixName(r.ReadBitsValue(8));
    }
  }
  s.HasChromaLoc = r.ReadFlag();
  if (s.HasChromaLoc) {
    s.ChromaSampleLoc = r.ReadUE();
    (void)r.ReadUE();
  }
  s.HasFixedFrameRate = r.ReadFlag();
  if (s.HasFixedFrameRate) {
    const auto num_units_in_tick = static_cast<uint64_t>(r.ReadBitsValue(32));
    const auto time_scale = static_cast<uint64_t>(r.ReadBitsValue(32));
    s.FixedFrameRate = r.ReadFlag();
    s.FrameRate = num_units_in_tick == 0
                      ? 0
                      : static_cast<double>(time_scale) / (2.0 * static_cast<double>(num_units_in_tick));
  }
  const bool nal_flag = r.ReadFlag();
  H264HRD nal;
  if (nal_flag) nal = ParseH264HRD(r);
  const bool vcl_flag = r.ReadFlag();
  H264HRD vcl;
  if (vcl_flag) vcl = ParseH264HRD(r);
  if (nal_flag || vcl_flag) {
    r.Skip(1);  // low_delay_hrd_flag
    s.CpbDpbDelaysPresent = true;
    const H264HRD& lengths = nal_flag ? nal : vcl;
    s.CpbRemovalDelayLength = lengths.cpbRemovalDelayLength;
    s.DpbOutputDelayLength = lengths.dpbOutputDelayLength;
    s.TimeOffsetLength = lengths.timeOffsetLength;
  }
  const auto keep = [](const H264HRD& hrd, int64_t value, int64_t& field, bool& has) {
    if (!hrd.ok || value <= 0) return;
    field = value;
    has = true;
  };
  keep(nal, nal.bitRate, s.BitRateNAL, s.HasBitRateNAL);
  keep(nal, nal.bufferSize, s.BufferSizeNAL, s.HasBufferSizeNAL);
  keep(vcl, vcl.bitRate, s.BitRateVCL, s.HasBitRateVCL);
  keep(vcl, vcl.bufferSize, s.BufferSizeVCL, s.HasBufferSizeVCL);
  if (nal.ok && nal.bitRate > 0) {
    s.BitRate = nal.bitRate;
    s.BitRateCBR = nal.cbr;
  } else if (vcl.ok && vcl.bitRate > 0) {
    s.BitRate = vcl.bitRate;
    s.BitRateCBR = vcl.cbr;
  }
  s.HasBitRate = s.HasBitRateCBR = (nal.ok && nal.bitRate > 0) || (vcl.ok && vcl.bitRate > 0);
  if (nal.ok && nal.bufferSize > 0) {
    s.BufferSize = nal.bufferSize;
    s.HasBufferSize = true;
  } else if (vcl.ok && vcl.bufferSize > 0) {
    s.BufferSize = vcl.bufferSize;
    s.HasBufferSize = true;
  }
  s.PicStructPresent = r.ReadFlag();
}

}  // namespace

H264SPSInfo ParseH264SPS(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = NALToRBSP(nal);
  BitReader r(rbsp);
  H264SPSInfo s;
  s.SARWidth = 1;
  s.SARHeight = 1;
  s.ProfileID = static_cast<uint8_t>(r.ReadBitsValue(8));
  s.ConstraintFlags = static_cast<uint8_t>(r.ReadBitsValue(8));
  s.LevelID = static_cast<uint8_t>(r.ReadBitsValue(8));
  (void)r.ReadUE();  // seq_parameter_set_id

  int64_t chroma_format_idc = 1;
  s.BitDepth = 8;
  if (IsHighProfile(s.ProfileID)) {
    chroma_format_idc = r.ReadUE();
    if (chroma_format_idc == 3) s.SeparateColourPlane = r.ReadFlag();
    const auto [depth, depth_ok] = r.ReadUEWithOk();
    s.BitDepth = depth_ok ? depth + 8 : 8;
    (void)r.ReadUE();  // bit_depth_chroma_minus8
    r.Skip(1);         // qpprime_y_zero_transform_bypass_flag
    if (r.ReadFlag()) {
      const int lists = chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (r.ReadFlag()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  s.Log2MaxFrameNumMinus4 = r.ReadUE();
  s.PicOrderCntType = r.ReadUE();
  if (s.PicOrderCntType == 0) {
    s.Log2MaxPicOrderCntMinus4 = r.ReadUE();
  } else if (s.PicOrderCntType == 1) {
    r.Skip(1);
    (void)r.ReadSE();
    (void)r.ReadSE();
    const int64_t cycle = r.ReadUE();
    for (int64_t i = 0; i < cycle && !r.Exhausted(); ++i) (void)r.ReadSE();
  }
  s.RefFrames = r.ReadUE();
  r.Skip(1);  // gaps_in_frame_num_value_allowed_flag
  const int64_t width_mbs = r.ReadUE() + 1;
  const int64_t height_map_units = r.ReadUE() + 1;
  const int64_t frame_mbs_only = r.ReadBitsValue(1);
  if (frame_mbs_only == 0) s.MBAFF = r.ReadFlag();
  r.Skip(1);  // direct_8x8_inference_flag
  int64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (r.ReadFlag()) {
    crop_left = r.ReadUE();
    crop_right = r.ReadUE();
    crop_top = r.ReadUE();
    crop_bottom = r.ReadUE();
  }
  if (r.ReadFlag()) ParseVUI(r, s);

  s.ChromaFormat = ChromaFormatString(chroma_format_idc);
  s.HasScanType = true;
  s.Progressive = s.FrameMbsOnly = frame_mbs_only == 1;

  const bool field_pairs = frame_mbs_only == 0;
  s.CodedWidth = static_cast<uint64_t>(width_mbs) * 16;
  s.CodedHeight = static_cast<uint64_t>(height_map_units) * 16 * (field_pairs ? 2 : 1);
  const uint64_t unit_x = (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
  const uint64_t unit_y = (chroma_format_idc == 1 ? 2 : 1) * (field_pairs ? 2 : 1);
  const uint64_t crop_x = unit_x * static_cast<uint64_t>(crop_left + crop_right);
  const uint64_t crop_y = unit_y * static_cast<uint64_t>(crop_top + crop_bottom);
  s.Width = crop_x < s.CodedWidth ? s.CodedWidth - crop_x : s.CodedWidth;
  s.Height = crop_y < s.CodedHeight ? s.CodedHeight - crop_y : s.CodedHeight;
  return s;
}

std::pair<bool, bool> ParseH264PPSCabac(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = NALToRBSP(nal);
  BitReader r(rbsp);
  (void)r.ReadUE();  // pic_parameter_set_id
  (void)r.ReadUE();  // seq_parameter_set_id
  return {r.ReadFlag(), true};
}

std::vector<Field> BuildH264Fields(const std::string& profile, const std::string& level, std::optional<bool> cabac,
                                   bool wantColour, bool scanEarly, const H264SPSInfo& sps) {
  std::vector<Field> fields;
  if (!profile.empty()) {
    const std::string shown = profile == "High" && (sps.ConstraintFlags & 0x08) ? "Progressive High" : profile;
    fields.push_back({"Format profile", level.empty() ? shown : shown + "@" + level});
  }
  if (!sps.ChromaFormat.empty()) {
    fields.push_back({"Color space", "YUV"});
    fields.push_back({"Chroma subsampling", sps.ChromaFormat});
    if (sps.HasChromaLoc) fields.push_back({"Chroma subsampling position", fmt::format("Type {}", sps.ChromaSampleLoc)});
  }
  if (sps.BitDepth > 0) fields.push_back({"Bit depth", FormatBitDepth(static_cast<uint8_t>(sps.BitDepth))});
  const auto scan = [&] {
    if (!sps.HasScanType) return;
    fields.push_back({"Scan type", H264ScanType(sps)});
    if (sps.MBAFF) fields.push_back({"Scan order", "TFF"});
  };
  if (scanEarly) scan();
  if (sps.HasVideoFmt) {
    if (std::string standard = MapH264VideoFormat(sps.VideoFormat); !standard.empty()) {
      fields.push_back({"Standard", std::move(standard)});
    }
  }
  if (sps.HasColorRange) fields.push_back({"Color range", sps.ColorRange});
  if (wantColour && sps.HasColorDescription) {
    if (!sps.ColorPrimaries.empty()) fields.push_back({"Color primaries", sps.ColorPrimaries});
    if (!sps.TransferCharacteristics.empty()) fields.push_back({"Transfer characteristics", sps.TransferCharacteristics});
    if (!sps.MatrixCoefficients.empty()) fields.push_back({"Matrix coefficients", sps.MatrixCoefficients});
  }
  if (!scanEarly) scan();
  if (sps.RefFrames > 0) fields.push_back({"Format settings, Reference frames", fmt::format("{} frames", sps.RefFrames)});
  if (cabac) {
    fields.push_back({"Format settings, CABAC", *cabac ? "Yes" : "No"});
    // With neither CABAC nor reference frames there is nothing to name, and an empty value
    // is never written.
    if (*cabac && sps.RefFrames > 0) {
      fields.push_back({"Format settings", fmt::format("CABAC / {} Ref Frames", sps.RefFrames)});
    } else if (sps.RefFrames > 0) {
      fields.push_back({"Format settings", fmt::format("{} Ref Frames", sps.RefFrames)});
    } else if (*cabac) {
      fields.push_back({"Format settings", "CABAC"});
    }
  }
  return fields;
}

AVCConfigDetails ParseAVCConfigDetails(std::span<const uint8_t> rec) {
  AVCConfigDetails out;
  if (rec.size() < 7) return out;
  AVCConfigInfo& info = out.config;
  info.containerProfile = MapAVCProfile(rec[1]);
  info.containerLevel = FormatAVCLevel(rec[3]);
  info.nalLengthSize = (rec[4] & 3) + 1;
  const int sps_count = rec[5] & 0x1F;
  size_t pos = 6;
  static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
  const auto append = [&info](std::span<const uint8_t> unit) {
    info.parameterSets.insert(info.parameterSets.end(), std::begin(kStartCode), std::end(kStartCode));
    info.parameterSets.insert(info.parameterSets.end(), unit.begin(), unit.end());
  };

  H264SPSInfo chosen;
  bool have_chosen = false;
  for (int i = 0; i < sps_count; ++i) {
    if (rec.size() - pos < 2) break;
    const size_t size = (size_t{rec[pos]} << 8) | rec[pos + 1];
    pos += 2;
    if (size == 0 || size > rec.size() - pos) break;
    const auto unit = rec.subspan(pos, size);
    H264SPSInfo sps = ParseH264SPS(unit);
    if (!have_chosen && !MapAVCProfile(sps.ProfileID).empty() && sps.Width != 0 && sps.Height != 0) {
      chosen = std::move(sps);
      have_chosen = true;
    }
    append(unit);
    pos += size;
  }
  if (pos < rec.size()) {
    const int pps_count = rec[pos];
    ++pos;
    for (int i = 0; i < pps_count; ++i) {
      if (rec.size() - pos < 2) break;
      const size_t size = (size_t{rec[pos]} << 8) | rec[pos + 1];
      pos += 2;
      if (size == 0 || size > rec.size() - pos) break;
      const auto unit = rec.subspan(pos, size);
      append(unit);
      if (!info.cabac) info.cabac = ParseH264PPSCabac(unit).first;
      pos += size;
    }
  }

  std::string profile = !info.containerProfile.empty() ? info.containerProfile : MapAVCProfile(chosen.ProfileID);
  std::string level = info.containerLevel;
  if (level.empty() && chosen.LevelID != 0) level = FormatAVCLevel(chosen.LevelID);
  if (profile == "Baseline" && (chosen.ConstraintFlags & 0x40)) profile = "Constrained Baseline";
  info.containerProfileMismatch = chosen.ProfileID != 0 && (rec[1] != chosen.ProfileID || rec[3] != chosen.LevelID);
  out.fields = BuildH264Fields(profile, level, info.cabac, true, false, chosen);
  info.profile = profile;
  info.level = level;
  out.profile = std::move(profile);
  out.sps = have_chosen ? chosen : H264SPSInfo{};
  return out;
}

}  // namespace strev::mediaanalyzer
