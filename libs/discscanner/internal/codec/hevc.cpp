// The HEVC probe: sequence parameter sets up to the colour description of their VUI, and the
// SEI messages that carry HDR metadata (mastering display, content light level, HDR10+).
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "discscanner/internal/codec/codec.h"

namespace strev::discscanner::codec {

namespace {

using buffer::BitReader;
using buffer::Bits;
using buffer::UE;

// The NAL units of an Annex B byte stream, without their start codes. The last three bytes of
// the data never join a unit.
std::vector<std::span<const uint8_t>> findNALUnits(std::span<const uint8_t> d) {
  std::vector<std::span<const uint8_t>> units;
  const size_t n = d.size();
  if (n < 4) return units;
  size_t start = 0;
  bool started = false;
  size_t i = 0;
  while (i + 4 <= n) {
    size_t code = 0;
    if (i + 5 <= n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) {
      code = 4;
    } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      code = 3;
    }
    if (code == 0) {
      ++i;
      continue;
    }
    if (started && i > start) units.push_back(d.subspan(start, i - start));
    start = i + code;
    started = true;
    i += code;
  }
  if (started && start < n - 3) units.push_back(d.subspan(start, n - 3 - start));
  return units;
}

// The payload without emulation-prevention bytes (a 0x03 after two 0x00 bytes).
std::vector<uint8_t> unescape(std::span<const uint8_t> payload) {
  if (payload.size() < 3) return {payload.begin(), payload.end()};
  std::vector<uint8_t> out;
  out.reserve(payload.size());
  int zeros = 0;
  for (const uint8_t b : payload) {
    if (zeros >= 2 && b == 0x03) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

const char* ColourPrimariesName(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "BT.470 System M";
    case 5: return "BT.601 PAL";
    case 6: return "BT.601 NTSC";
    case 7: return "SMPTE 240M";
    case 8: return "Generic film";
    case 9: return "BT.2020";
    case 10: return "XYZ";
    case 11: return "DCI P3";
    case 12: return "Display P3";
    case 22: return "EBU Tech 3213";
    default: return nullptr;
  }
}

const char* TransferName(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 4: return "BT.470 System M";
    case 5: return "BT.470 System B/G";
    case 6: return "BT.601";
    case 7: return "SMPTE 240M";
    case 8: return "Linear";
    case 9: return "Logarithmic (100:1)";
    case 10: return "Logarithmic (316.22777:1)";
    case 11: return "xvYCC";
    case 12: return "BT.1361";
    case 13: return "sRGB/sYCC";
    case 14: return "BT.2020 (10-bit)";
    case 15: return "BT.2020 (12-bit)";
    case 16: return "PQ";
    case 17: return "SMPTE 428M";
    case 18: return "HLG";
    default: return nullptr;
  }
}

const char* MatrixName(int code) {
  switch (code) {
    case 0: return "Identity";
    case 1: return "BT.709";
    case 4: return "FCC 73.682";
    case 5: return "BT.470 System B/G";
    case 6: return "BT.601";
    case 7: return "SMPTE 240M";
    case 8: return "YCgCo";
    case 9: return "BT.2020 non-constant";
    case 10: return "BT.2020 constant";
    case 11: return "Y'D'zD'x";
    case 12: return "Chromaticity-derived non-constant";
    case 13: return "Chromaticity-derived constant";
    case 14: return "ICtCp";
    default: return nullptr;
  }
}

// What the SPS and SEI units of one probe gather.
struct hevcFacts {
  bool spsSeen = false;
  std::string chroma;  // "4:2:0", "4:2:2", "4:4:4"; kept over SPSs with other values
  int bitDepth = 0;
  bool sameDepth = false;
  bool vuiPresent = false;
  bool videoSignalTypePresent = false;
  bool fullRange = false;
  bool colourDescriptionPresent = false;
  int colourPrimaries = 0;
  int transfer = 0;
  int matrix = 0;
  bool masteringSeen = false;
  std::string masteringPrimaries;
  std::string masteringLuminance;
  bool lightLevelSeen = false;
  int maxCLL = 0;
  int maxFALL = 0;
  bool hdr10Plus = false;
};

void skipHEVCScalingListData(BitReader& r) {
  for (int size_id = 0; size_id < 4; ++size_id) {
    const int matrices = size_id == 3 ? 2 : 6;
    for (int m = 0; m < matrices; ++m) {
      if (Bits(r, 1) == 0) {
        (void)UE(r);  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const int coefficients = std::min(64, 1 << (4 + 2 * size_id));
      if (size_id > 1) (void)UE(r);  // scaling_list_dc_coef_minus8, same length as a ue code
      for (int k = 0; k < coefficients; ++k) (void)UE(r);
    }
  }
}

void skipHEVCShortTermRefPicSets(BitReader& r, uint64_t count) {
  constexpr uint64_t kMaxDeltas = 512;
  uint64_t previous = 0;  // delta count of the previous set
  const uint64_t sets = std::min<uint64_t>(count, 64);
  for (uint64_t i = 0; i < sets; ++i) {
    const bool predicted = i > 0 && Bits(r, 1) == 1;
    uint64_t deltas = 0;
    if (predicted) {
      (void)Bits(r, 1);  // delta_rps_sign
      (void)UE(r);       // abs_delta_rps_minus1
      for (uint64_t j = 0; j <= previous; ++j) {
        const bool used = Bits(r, 1) == 1;
        const bool use_delta = used || Bits(r, 1) == 1;
        if (use_delta && deltas < kMaxDeltas) ++deltas;
      }
    } else {
      const uint64_t negative = std::min(UE(r), kMaxDeltas);
      const uint64_t positive = std::min(UE(r), kMaxDeltas);
      for (uint64_t k = 0; k < negative + positive; ++k) {
        (void)UE(r);
        (void)Bits(r, 1);
      }
      deltas = std::min(negative + positive, kMaxDeltas);
    }
    previous = deltas;
  }
}

void parseHEVCVUI(BitReader& r, hevcFacts& f) {
  f.vuiPresent = false;
  f.videoSignalTypePresent = f.fullRange = f.colourDescriptionPresent = false;
  f.colourPrimaries = f.transfer = f.matrix = 0;
  if (Bits(r, 1) != 1) return;
  f.vuiPresent = true;
  if (Bits(r, 1) == 1) {              // aspect_ratio_info_present_flag
    if (Bits(r, 8) == 255) (void)Bits(r, 32);  // sar_width, sar_height
  }
  if (Bits(r, 1) == 1) (void)Bits(r, 1);  // overscan_appropriate_flag
  f.videoSignalTypePresent = Bits(r, 1) == 1;
  if (!f.videoSignalTypePresent) return;
  (void)Bits(r, 3);  // video_format
  f.fullRange = Bits(r, 1) == 1;
  f.colourDescriptionPresent = Bits(r, 1) == 1;
  if (!f.colourDescriptionPresent) return;
  f.colourPrimaries = static_cast<int>(Bits(r, 8));
  f.transfer = static_cast<int>(Bits(r, 8));
  f.matrix = static_cast<int>(Bits(r, 8));
}

// From sps_sub_layer_ordering_info_present_flag to the VUI.
void parseHEVCSPSVUI(BitReader& r, int max_sub_layers_minus1, uint64_t log2_max_poc_lsb_minus4, hevcFacts& f) {
  const bool ordering_all = Bits(r, 1) == 1;
  for (int i = ordering_all ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
    (void)UE(r);
    (void)UE(r);
    (void)UE(r);
  }
  for (int i = 0; i < 6; ++i) (void)UE(r);
  if (Bits(r, 1) == 1 && Bits(r, 1) == 1) skipHEVCScalingListData(r);
  (void)Bits(r, 2);  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (Bits(r, 1) == 1) {  // pcm_enabled_flag
    (void)Bits(r, 8);
    (void)UE(r);
    (void)UE(r);
    (void)Bits(r, 1);
  }
  skipHEVCShortTermRefPicSets(r, UE(r));
  if (Bits(r, 1) == 1) {  // long_term_ref_pics_present_flag
    const uint64_t count = std::min<uint64_t>(UE(r), 64);
    const int lsb_bits = static_cast<int>(std::min<uint64_t>(log2_max_poc_lsb_minus4 + 4, 64));
    for (uint64_t i = 0; i < count; ++i) {
      (void)Bits(r, lsb_bits);
      (void)Bits(r, 1);
    }
  }
  (void)Bits(r, 2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  parseHEVCVUI(r, f);
}

void parseHEVCSPS(std::span<const uint8_t> rbsp, stream::VideoStream& s, hevcFacts& f) {
  BitReader r(rbsp);
  (void)Bits(r, 4);  // sps_video_parameter_set_id
  const int max_sub_layers_minus1 = static_cast<int>(Bits(r, 3));
  (void)Bits(r, 1);
  const std::string profile = parseHEVCProfileTierLevel(r, max_sub_layers_minus1);
  if (!profile.empty()) s.EncodingProfile = profile;
  (void)UE(r);  // sps_seq_parameter_set_id
  const uint64_t chroma_format_idc = UE(r);
  if (chroma_format_idc == 3) (void)Bits(r, 1);
  int64_t width = static_cast<int64_t>(UE(r));
  int64_t height = static_cast<int64_t>(UE(r));
  if (Bits(r, 1) == 1) {  // conformance_window_flag
    const int64_t left = static_cast<int64_t>(UE(r)), right = static_cast<int64_t>(UE(r));
    const int64_t top = static_cast<int64_t>(UE(r)), bottom = static_cast<int64_t>(UE(r));
    const int64_t sub_width = chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1;
    const int64_t sub_height = chroma_format_idc == 1 ? 2 : 1;
    width -= sub_width * (left + right);
    height -= sub_height * (top + bottom);
  }
  const uint64_t luma_minus8 = UE(r);
  const uint64_t chroma_minus8 = UE(r);
  const uint64_t log2_max_poc_lsb_minus4 = UE(r);
  parseHEVCSPSVUI(r, max_sub_layers_minus1, log2_max_poc_lsb_minus4, f);

  if (width > 0 && width <= INT32_MAX) s.Width = static_cast<int>(width);
  if (height > 0 && height <= INT32_MAX) s.Height = static_cast<int>(height);
  switch (chroma_format_idc) {
    case 1: f.chroma = "4:2:0"; break;
    case 2: f.chroma = "4:2:2"; break;
    case 3: f.chroma = "4:4:4"; break;
    default: break;
  }
  f.bitDepth = static_cast<int>(std::min<uint64_t>(luma_minus8, 1000)) + 8;
  f.sameDepth = luma_minus8 == chroma_minus8;
  f.spsSeen = true;
}

void parseUserDataRegisteredITUT35(BitReader& r, hevcFacts& f) {
  if (Bits(r, 8) != 0xB5) return;
  if (Bits(r, 16) != 0x003C) return;
  if (Bits(r, 16) != 0x0001) return;
  if (Bits(r, 8) != 4) return;
  const uint64_t version = Bits(r, 8);
  if (version != 0 && version != 1) return;
  if (Bits(r, 2) != 1) return;
  (void)Bits(r, 6);
  f.hdr10Plus = true;
}

void parseMasteringDisplayColorVolume(BitReader& r, hevcFacts& f) {
  std::array<uint16_t, 8> values{};
  for (auto& v : values) v = static_cast<uint16_t>(Bits(r, 16));
  const uint64_t max_luminance = Bits(r, 32);
  const uint64_t min_luminance = Bits(r, 32);
  f.masteringPrimaries = formatMasteringDisplay(values);
  f.masteringLuminance = fmt::format("min: {:.4f} cd/m2, max: {:.4f} cd/m2", static_cast<double>(min_luminance) / 10000,
                                     static_cast<double>(max_luminance) / 10000);
  f.masteringSeen = true;
}

void parseContentLightLevel(BitReader& r, hevcFacts& f) {
  f.maxCLL = static_cast<int>(Bits(r, 16));
  f.maxFALL = static_cast<int>(Bits(r, 16));
  f.lightLevelSeen = true;
}

void parseHEVCSEI(std::span<const uint8_t> rbsp, hevcFacts& f) {
  BitReader r(rbsp);
  const uint64_t length = r.Length();
  while (length >= 2 && r.Position() < length - 2) {
    uint64_t type = 0, size = 0;
    bool ok = true;
    for (;;) {
      auto b = r.ReadByteValue();
      if (!b) { ok = false; break; }
      type += *b;
      if (*b != 255) break;
    }
    if (!ok) return;
    for (;;) {
      auto b = r.ReadByteValue();
      if (!b) { ok = false; break; }
      size += *b;
      if (*b != 255) break;
    }
    if (!ok) return;
    const uint64_t start = r.BitPosition();
    switch (type) {
      case 4:
        if (size >= 8) parseUserDataRegisteredITUT35(r, f);
        break;
      case 137: parseMasteringDisplayColorVolume(r, f); break;
      case 144: parseContentLightLevel(r, f); break;
      default: break;
    }
    const uint64_t end = start + size * 8;
    if (r.BitPosition() < end) {
      if (end > length * 8) return;
      r.SetBitPosition(end);
    }
  }
}

}  // namespace

std::string parseHEVCProfileTierLevel(BitReader& r, int n) {
  (void)Bits(r, 2);  // general_profile_space
  const uint64_t tier = Bits(r, 1);
  const uint64_t profile_idc = Bits(r, 5);
  (void)Bits(r, 32);  // compatibility flags
  (void)Bits(r, 48);  // source and constraint flags
  const uint64_t level_idc = Bits(r, 8);
  std::string profile;
  switch (profile_idc) {
    case 1: profile = "Main"; break;
    case 2: profile = "Main 10"; break;
    case 3: profile = "Main Still"; break;
    default: break;
  }
  std::string text = profile;
  if (level_idc != 0) {
    const double level = static_cast<double>(level_idc) / 30;
    const std::string level_text =
        std::fmod(level, 1.0) != 0 ? fmt::format("{:.1f}", level) : fmt::format("{:.0f}", level);
    text = fmt::format("{} @ Level {} @ {}", profile, level_text, tier == 1 ? "High" : "Main");
  }
  if (n > 0) {
    std::vector<std::pair<bool, bool>> flags;
    for (int i = 0; i < n; ++i) {
      const bool p = Bits(r, 1) == 1;
      const bool l = Bits(r, 1) == 1;
      flags.emplace_back(p, l);
    }
    if (n < 8) (void)Bits(r, 2 * (8 - n));
    for (const auto& [p, l] : flags) {
      if (p) (void)r.SkipBits(88);
      if (l) (void)Bits(r, 8);
    }
  }
  return text;
}

std::string formatMasteringDisplay(const std::array<uint16_t, 8>& v) {
  struct Reference {
    const char* name;
    std::array<int, 8> values;  // G, B, R, W
  };
  static constexpr Reference kReferences[] = {
      {"BT.2020", {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450}},
      {"DCI P3", {13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550}},
      {"Display P3", {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}},
  };
  for (const Reference& ref : kReferences) {
    bool match = true;
    for (size_t i = 0; i < 8 && match; ++i) match = std::abs(static_cast<int>(v[i]) - ref.values[i]) <= 25;
    if (match) return ref.name;
  }
  auto c = [&](size_t i) { return static_cast<double>(v[i]) / 50000; };
  return fmt::format("G({:.6f},{:.6f}) B({:.6f},{:.6f}) R({:.6f},{:.6f}) W({:.6f},{:.6f})", c(0), c(1), c(2), c(3),
                     c(4), c(5), c(6), c(7));
}

void ScanHEVC(stream::VideoStream& s, std::span<const uint8_t> data, const settings::Settings& settings) {
  if (s.IsInitialized || data.size() < 4) return;
  auto holder = std::make_shared<std::any>(stream::HEVCExtendedData{});
  s.ExtendedData = holder;
  std::vector<std::string>& out = std::any_cast<stream::HEVCExtendedData&>(*holder).ExtendedFormatInfo;

  hevcFacts f;
  for (const auto unit : findNALUnits(data)) {
    if (unit.size() <= 2) continue;
    const int type = (unit[0] >> 1) & 0x3F;
    if (type != 33 && type != 39 && type != 40) continue;
    const std::vector<uint8_t> rbsp = unescape(unit.subspan(2));
    if (type == 33) {
      parseHEVCSPS(rbsp, s, f);
    } else {
      parseHEVCSEI(rbsp, f);
    }
  }

  const bool extended = settings.ExtendedStreamDiagnostics;
  if (extended && !f.chroma.empty()) out.push_back(f.chroma);
  if (f.spsSeen && f.sameDepth) out.push_back(fmt::format("{} bits", f.bitDepth));
  const bool colour = f.vuiPresent && f.videoSignalTypePresent && f.colourDescriptionPresent;
  if (f.bitDepth == 10 && f.chroma == "4:2:0" && colour && f.colourPrimaries == 9 && f.transfer == 16 &&
      (f.matrix == 9 || f.matrix == 10) && f.masteringSeen) {
    if (s.PID >= 0x1015) {
      out.push_back("Dolby Vision");
    } else {
      out.push_back(f.hdr10Plus ? "HDR10+" : "HDR10");
    }
  }
  if (extended && f.vuiPresent && f.videoSignalTypePresent) out.push_back(f.fullRange ? "Full Range" : "Limited Range");
  if (colour) {
    if (const char* name = ColourPrimariesName(f.colourPrimaries)) out.push_back(name);
    if (const char* name = TransferName(f.transfer); name != nullptr && extended) out.push_back(name);
    if (const char* name = MatrixName(f.matrix); name != nullptr && extended) out.push_back(name);
  }
  if (extended && f.masteringSeen) {
    out.push_back("Mastering display color primaries: " + f.masteringPrimaries);
    out.push_back("Mastering display luminance: " + f.masteringLuminance);
  }
  if (extended && f.lightLevelSeen && f.maxCLL != 0) {
    out.push_back(fmt::format("Maximum Content Light Level: {} cd / m2", f.maxCLL));
    out.push_back(fmt::format("Maximum Frame-Average Light Level: {} cd/m2", f.maxFALL));
  }
  if (f.spsSeen) {
    s.IsVBR = true;
    s.IsInitialized = true;
  }
}

}  // namespace strev::discscanner::codec
