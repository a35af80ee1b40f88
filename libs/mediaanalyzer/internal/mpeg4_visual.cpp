#include "mediaanalyzer/internal/mpeg4_visual.h"

#include <fmt/format.h>

#include <bit>

namespace strev::mediaanalyzer {

namespace {

// Fields most significant bit first; a read the data cannot complete gives 0 and leaves the
// reader at the end, so a cut-short header reads zeros for its remaining fields.
class MPEG4BitReader {
 public:
  explicit MPEG4BitReader(std::span<const uint8_t> data) : data_(data) {}

  uint32_t Read(int n) {
    if (n <= 0) return 0;
    if (static_cast<uint64_t>(n) > Remaining()) {
      pos_ = data_.size() * 8;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++pos_) value = (value << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
    return value;
  }
  void Skip(int n) { (void)Read(n); }
  bool AtEnd() const { return Remaining() == 0; }

 private:
  uint64_t Remaining() const { return data_.size() * 8 - pos_; }

  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
};

// The width of vop_time_increment: the bits of (resolution − 1), at least 1.
int TimeIncrementBits(uint16_t resolution) {
  if (resolution <= 1) return 1;
  return std::bit_width(static_cast<unsigned>(resolution - 1));
}

std::string ReadQuantMatrix(MPEG4BitReader& r);

std::string MapMPEG4Profile(uint8_t value) {
  switch (value) {
    case 0x01: return "Simple@L1";
    case 0x02: return "Simple@L2";
    case 0x03: return "Simple@L3";
    case 0x04: return "Simple@L4a";
    case 0x05: return "Simple@L5";
    case 0x06: return "Simple@L6";
    case 0x08: return "Simple@L0";
    case 0x09: return "Simple@L0b";
    case 0xF0: return "Advanced Simple@L0";
    case 0xF1: return "Advanced Simple@L1";
    case 0xF2: return "Advanced Simple@L2";
    case 0xF3: return "Advanced Simple@L3";
    case 0xF5: return "Advanced Simple@L5";
    case 0xF7: return "Advanced Simple@L3b";
    default: return {};
  }
}

std::string MapMPEG4Chroma(uint32_t chroma_format) {
  switch (chroma_format) {
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return {};
  }
}

std::string ReadQuantMatrix(MPEG4BitReader& r) {
  std::string text;
  text.reserve(128);
  uint32_t previous = 8;
  for (int i = 0; i < 64; ++i) {
    const uint32_t value = r.Read(8);
    if (value == 0) {
      for (int k = i; k < 64; ++k) text += fmt::format("{:02X}", previous);
      break;
    }
    text += fmt::format("{:02X}", value);
    previous = value;
  }
  return text;
}

}  // namespace

std::vector<MPEG4StartCode> FindMPEG4StartCodes(std::span<const uint8_t> data) {
  std::vector<MPEG4StartCode> codes;
  for (size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) codes.push_back({static_cast<int64_t>(i), data[i + 3]});
  }
  return codes;
}

MPEG4VOLInfo ParseMPEG4VOL(std::span<const uint8_t> payload) {
  MPEG4BitReader r(payload);
  r.Skip(1);  // random_accessible_vol
  r.Skip(8);  // video_object_type_indication
  uint32_t verid = 1;
  if (r.Read(1) == 1) {
    verid = r.Read(4);
    r.Skip(3);
  }
  if (r.Read(4) == 15) {
    r.Skip(8);
    r.Skip(8);
  }
  uint32_t chroma_format = 1;
  MPEG4VOLInfo v;
  if (r.Read(1) == 1) {  // vol_control_parameters
    chroma_format = r.Read(2);
    r.Skip(1);             // low_delay
    if (r.Read(1) == 1) {  // vbv_parameters
      const uint64_t first_half_bit_rate = r.Read(15);
      r.Skip(1);
      const uint64_t latter_half_bit_rate = r.Read(15);
      r.Skip(1);
      const uint64_t first_half_vbv_buffer_size = r.Read(15);
      r.Skip(1);
      const uint64_t latter_half_vbv_buffer_size = r.Read(3);
      r.Skip(11);
      r.Skip(1);
      r.Skip(15);
      r.Skip(1);
      v.bitRateNominal = static_cast<int64_t>((first_half_bit_rate * 32768 + latter_half_bit_rate) * 400);
      v.bufferSize = static_cast<int64_t>((first_half_vbv_buffer_size * 8 + latter_half_vbv_buffer_size) * 2048);
    }
  }
  if (r.Read(2) == 3) r.Skip(4);  // video_object_layer_shape
  r.Skip(1);
  v.timeIncrementResolution = static_cast<uint16_t>(r.Read(16));
  r.Skip(1);
  if (r.Read(1) == 1) r.Skip(TimeIncrementBits(v.timeIncrementResolution));  // fixed_vop_rate
  r.Skip(1);
  r.Skip(13);
  r.Skip(1);
  r.Skip(13);
  r.Skip(1);
  v.interlaced = r.Read(1) == 1;
  r.Skip(1);  // obmc_disable
  const uint32_t sprite_enable = r.Read(verid == 1 ? 1 : 2);
  const auto skip_sprite_coordinates = [&r] {
    for (int i = 0; i < 4; ++i) {
      r.Skip(13);
      r.Skip(1);
    }
  };
  if (sprite_enable == 1) {
    skip_sprite_coordinates();
    r.Skip(6);
    r.Skip(2);
    r.Skip(1);
    r.Skip(1);
  } else if (sprite_enable == 2) {
    r.Skip(6);
    r.Skip(2);
    r.Skip(1);
  } else if (sprite_enable == 3) {
    skip_sprite_coordinates();
  }
  if (r.Read(1) == 1) {  // not_8_bit
    r.Skip(4);
    r.Skip(4);
  }
  const uint32_t quant_type = r.Read(1);
  std::string intra, non_intra;
  if (quant_type == 1) {
    if (r.Read(1) == 1) intra = ReadQuantMatrix(r);
    if (r.Read(1) == 1) non_intra = ReadQuantMatrix(r);
  }
  const uint32_t quarter_sample = verid != 1 ? r.Read(1) : 0;

  v.chromaSubsampling = MapMPEG4Chroma(chroma_format);
  v.bitDepth = "8 bits";
  v.scanType = v.interlaced ? "Interlaced" : "Progressive";
  v.gmc = sprite_enable != 0 ? "1 warppoint" : "No warppoints";
  if (!intra.empty() || !non_intra.empty()) {
    v.matrix = "Custom";
  } else {
    v.matrix = quant_type == 1 ? "Default (MPEG)" : "Default (H.263)";
  }
  if (!intra.empty()) v.matrixData = non_intra.empty() ? intra : intra + " / " + non_intra;
  v.qpel = quarter_sample == 1;
  return v;
}

std::optional<bool> ParseMPEG4VOPTopFieldFirst(std::span<const uint8_t> payload, uint16_t resolution) {
  if (payload.empty() || resolution == 0) return std::nullopt;
  MPEG4BitReader r(payload);
  const uint32_t coding_type = r.Read(2);
  while (!r.AtEnd() && r.Read(1) == 1) {
  }
  r.Skip(1);
  r.Skip(TimeIncrementBits(resolution));
  r.Skip(1);
  if (r.Read(1) == 0) return std::nullopt;  // vop_coded
  if (coding_type == 1) r.Skip(1);           // vop_rounding_type
  r.Skip(3);                                 // intra_dc_vlc_thr
  const bool top_field_first = r.Read(1) == 1;
  r.Skip(1);
  return top_field_first;
}

MPEG4VisualInfo ParseMPEG4Visual(std::span<const uint8_t> data) {
  MPEG4VisualInfo info;
  const std::vector<MPEG4StartCode> codes = FindMPEG4StartCodes(data);
  bool vol_seen = false;
  bool interlaced = false;
  uint16_t resolution = 0;
  int64_t run = 0;
  const auto n = static_cast<int64_t>(data.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    const int64_t start = codes[i].pos + 4;
    if (start >= n) continue;
    const uint8_t code = codes[i].code;
    const auto rest = data.subspan(static_cast<size_t>(start));
    if (code == 0xB0) {
      if (info.Profile.empty()) info.Profile = MapMPEG4Profile(data[static_cast<size_t>(start)]);
    } else if (code == 0xB2) {
      const int64_t end = i + 1 < codes.size() ? codes[i + 1].pos : n;
      if (end <= start) continue;
      std::string_view text(reinterpret_cast<const char*>(data.data()) + start, static_cast<size_t>(end - start));
      constexpr std::string_view kTrim("\0\r\n\t ", 5);
      const size_t first = text.find_first_not_of(kTrim);
      if (first == std::string_view::npos) continue;
      text = text.substr(first, text.find_last_not_of(kTrim) - first + 1);
      info.WritingLibrary = std::string(text);
      if (text.starts_with("DivX") && text.back() == 'p') info.PackedBitstream = true;
    } else if (code >= 0x20 && code <= 0x2F) {
      if (vol_seen) continue;
      vol_seen = true;
      const MPEG4VOLInfo vol = ParseMPEG4VOL(rest);
      if (!vol.chromaSubsampling.empty()) {
        info.ChromaSubsampling = vol.chromaSubsampling;
        info.ColorSpace = "YUV";
      }
      if (!vol.bitDepth.empty()) info.BitDepth = vol.bitDepth;
      if (!vol.scanType.empty()) info.ScanType = vol.scanType;
      if (!vol.matrix.empty()) info.Matrix = vol.matrix;
      if (!vol.matrixData.empty()) info.MatrixData = vol.matrixData;
      if (vol.bitRateNominal > 0 && info.BitRateNominal == 0) info.BitRateNominal = vol.bitRateNominal;
      if (vol.bufferSize > 0 && info.BufferSize == 0) info.BufferSize = vol.bufferSize;
      info.QPel = vol.qpel;
      info.GMC = vol.gmc;
      interlaced = vol.interlaced;
      resolution = vol.timeIncrementResolution;
    } else if (code == 0xB6) {
      if (interlaced && resolution != 0 && info.ScanOrder.empty()) {
        if (const auto tff = ParseMPEG4VOPTopFieldFirst(rest, resolution)) info.ScanOrder = *tff ? "TFF" : "BFF";
      }
      if ((data[static_cast<size_t>(start)] >> 6) == 2) {
        ++run;
        if (run > info.BVOPCount) info.BVOPCount = run;
      } else {
        run = 0;
      }
    }
  }
  info.BVOP = info.BVOPCount > 0;
  if (!info.QPel) info.QPel = false;
  if (info.GMC.empty()) info.GMC = "No warppoints";
  if (info.Matrix.empty()) info.Matrix = "Default (H.263)";
  if (info.ChromaSubsampling.empty()) {
    info.ChromaSubsampling = "4:2:0";
    info.ColorSpace = "YUV";
  }
  if (info.BitDepth.empty()) info.BitDepth = "8 bits";
  if (info.ScanType.empty()) info.ScanType = "Progressive";
  return info;
}

}  // namespace strev::mediaanalyzer
