#include "mediaanalyzer/internal/vp9_av1.h"

#include "mediaanalyzer/internal/matroska_values.h"

namespace strev::mediaanalyzer {

bool AV1BitReader::Read(int n, uint64_t& out) {
  if (n < 0 || n > 64 || static_cast<uint64_t>(n) > Remaining()) return false;
  uint64_t value = 0;
  for (int i = 0; i < n; ++i, ++pos_) value = (value << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
  out = value;
  return true;
}

bool AV1BitReader::Skip(uint64_t n) {
  if (n > Remaining()) return false;
  pos_ += n;
  return true;
}

bool AV1BitReader::SkipUVLC() {
  uint64_t zeros = 0;
  for (;;) {
    uint64_t bit = 0;
    if (!Read(1, bit)) return false;
    if (bit == 1) break;
    if (++zeros > 31) return false;
  }
  return Skip(zeros);
}

namespace {

// The matrix code of a VP9 color_space (7, RGB, is handled apart).
int64_t VP9MatrixCode(uint64_t color_space) {
  static constexpr int64_t kCodes[] = {2, 5, 1, 6, 7, 9, 2, 2};
  return color_space < 8 ? kCodes[color_space] : 2;
}

}  // namespace

std::optional<VP9FrameInfo> ParseVP9FrameHeader(std::span<const uint8_t> data) {
  AV1BitReader r(data);
  uint64_t v = 0;
  if (!r.Read(2, v) || v != 2) return std::nullopt;  // frame_marker
  uint64_t low = 0, high = 0;
  if (!r.Read(1, low) || !r.Read(1, high)) return std::nullopt;
  VP9FrameInfo info;
  info.profile = static_cast<int64_t>(low + 2 * high);
  if (info.profile == 3 && (!r.Read(1, v) || v != 0)) return std::nullopt;
  if (!r.Read(1, v) || v != 0) return std::nullopt;  // show_existing_frame
  if (!r.Read(1, v) || v != 0) return std::nullopt;  // frame_type: a key frame
  if (!r.Skip(2)) return std::nullopt;               // show_frame, error_resilient_mode
  if (!r.Read(24, v) || v != 0x498342) return std::nullopt;
  info.bitDepth = 8;
  if (info.profile >= 2) {
    if (!r.Read(1, v)) return std::nullopt;
    info.bitDepth = v == 1 ? 12 : 10;
  }
  uint64_t color_space = 0;
  if (!r.Read(3, color_space)) return std::nullopt;
  const bool odd_profile = info.profile == 1 || info.profile == 3;
  if (color_space == 7) {
    if (!odd_profile) return std::nullopt;
    if (!r.Read(1, v) || v != 0) return std::nullopt;
    info.colorSpace = "RGB";
    info.chroma = "4:4:4";
    info.colorRange = "Full";
  } else {
    if (!r.Read(1, v)) return std::nullopt;
    info.colorRange = v == 1 ? "Full" : "Limited";
    info.matrixCoefficients = MatroskaMatrixName(VP9MatrixCode(color_space));
    info.chroma = "4:2:0";
    if (odd_profile) {
      uint64_t x = 0, y = 0;
      if (!r.Read(1, x) || !r.Read(1, y) || !r.Read(1, v) || v != 0) return std::nullopt;
      if (x == 1 && y == 1) {
        info.chroma = "4:2:0";
      } else if (x == 1 && y == 0) {
        info.chroma = "4:2:2";
      } else if (x == 0 && y == 0) {
        info.chroma = "4:4:4";
      } else {
        return std::nullopt;
      }
    }
    info.colorSpace = "YUV";
  }
  uint64_t w = 0, h = 0;
  if (!r.Read(16, w) || !r.Read(16, h)) return info;
  info.width = static_cast<int64_t>(w) + 1;
  info.height = static_cast<int64_t>(h) + 1;
  info.renderWidth = info.width;
  info.renderHeight = info.height;
  uint64_t different = 0, rw = 0, rh = 0;
  if (r.Read(1, different) && different == 1 && r.Read(16, rw) && r.Read(16, rh)) {
    info.renderWidth = static_cast<int64_t>(rw) + 1;
    info.renderHeight = static_cast<int64_t>(rh) + 1;
  }
  return info;
}

bool ParseAV1ColorConfig(AV1BitReader& r, uint64_t seq_profile, AV1SequenceInfo& info) {
  uint64_t high_bitdepth = 0, twelve_bit = 0;
  if (!r.Read(1, high_bitdepth)) return false;
  int bit_depth = high_bitdepth ? 10 : 8;
  if (seq_profile == 2 && high_bitdepth == 1) {
    if (!r.Read(1, twelve_bit)) return false;
    bit_depth = twelve_bit ? 12 : 10;
  }
  uint64_t mono = 0;
  if (seq_profile != 1 && !r.Read(1, mono)) return false;
  uint64_t description = 0;
  if (!r.Read(1, description)) return false;
  uint64_t primaries = 2, transfer = 2, matrix = 2;
  if (description == 1) {
    if (!r.Read(8, primaries) || !r.Read(8, transfer) || !r.Read(8, matrix)) return false;
    info.colorPrimaries = MatroskaColorPrimariesName(static_cast<int64_t>(primaries));
    info.transferCharacteristics = MatroskaTransferName(static_cast<int64_t>(transfer));
    info.matrixCoefficients = MatroskaMatrixName(static_cast<int64_t>(matrix));
  }
  info.descriptionPresent = description == 1;
  uint64_t range = 0;
  if (mono == 1) {
    if (!r.Read(1, range)) return false;
    info.colorRange = range ? "Full" : "Limited";
    return true;
  }
  if (primaries == 1 && transfer == 13 && matrix == 0) {
    info.colorRange = "Full";
  } else {
    if (!r.Read(1, range)) return false;
    info.colorRange = range ? "Full" : "Limited";
    uint64_t x = 1, y = 1;
    if (seq_profile == 1) {
      x = y = 0;
    } else if (seq_profile == 2) {
      if (bit_depth == 12) {
        if (!r.Read(1, x)) return false;
        y = 0;
        if (x == 1 && !r.Read(1, y)) return false;
      } else {
        x = 1;
        y = 0;
      }
    }
    if (x == 1 && y == 1 && !r.Skip(2)) return false;  // chroma_sample_position
  }
  return r.Skip(1);  // separate_uv_delta_q
}

std::optional<AV1SequenceInfo> ParseAV1SequenceHeader(std::span<const uint8_t> payload) {
  AV1BitReader r(payload);
  uint64_t seq_profile = 0, reduced = 0, v = 0;
  if (!r.Read(3, seq_profile) || seq_profile > 2) return std::nullopt;
  if (!r.Skip(1) || !r.Read(1, reduced)) return std::nullopt;
  AV1SequenceInfo info;
  if (reduced == 1) {
    if (!r.Skip(5)) return std::nullopt;
  } else {
    uint64_t timing = 0, decoder_model = 0, buffer_delay_length_minus1 = 0;
    if (!r.Read(1, timing)) return std::nullopt;
    info.hasTiming = timing == 1;
    if (timing == 1) {
      uint64_t equal_interval = 0;
      if (!r.Skip(64) || !r.Read(1, equal_interval)) return std::nullopt;
      if (equal_interval == 1 && !r.SkipUVLC()) return std::nullopt;
      if (!r.Read(1, decoder_model)) return std::nullopt;
      if (decoder_model == 1 && (!r.Read(5, buffer_delay_length_minus1) || !r.Skip(42))) return std::nullopt;
    }
    uint64_t initial_delay = 0, operating_points_minus1 = 0;
    if (!r.Read(1, initial_delay) || !r.Read(5, operating_points_minus1)) return std::nullopt;
    for (uint64_t i = 0; i <= operating_points_minus1; ++i) {
      uint64_t level = 0;
      if (!r.Skip(12) || !r.Read(5, level)) return std::nullopt;
      if (level > 7 && !r.Skip(1)) return std::nullopt;
      if (decoder_model == 1) {
        if (!r.Read(1, v)) return std::nullopt;
        if (v == 1 && !r.Skip(2 * (buffer_delay_length_minus1 + 1) + 1)) return std::nullopt;
      }
      if (initial_delay == 1) {
        if (!r.Read(1, v)) return std::nullopt;
        if (v == 1 && !r.Skip(4)) return std::nullopt;
      }
    }
  }
  uint64_t width_bits = 0, height_bits = 0;
  if (!r.Read(4, width_bits) || !r.Read(4, height_bits)) return std::nullopt;
  if (!r.Skip(width_bits + 1) || !r.Skip(height_bits + 1)) return std::nullopt;
  if (reduced == 0) {
    if (!r.Read(1, v)) return std::nullopt;
    if (v == 1 && !r.Skip(7)) return std::nullopt;
  }
  if (!r.Skip(3)) return std::nullopt;
  if (reduced == 0) {
    uint64_t order_hint = 0, choose_screen = 0, force_screen = 0;
    if (!r.Skip(4) || !r.Read(1, order_hint)) return std::nullopt;
    if (order_hint == 1 && !r.Skip(2)) return std::nullopt;
    if (!r.Read(1, choose_screen)) return std::nullopt;
    if (choose_screen == 1) {
      force_screen = 2;
    } else if (!r.Read(1, force_screen)) {
      return std::nullopt;
    }
    if (force_screen > 0) {
      uint64_t choose_integer_mv = 0;
      if (!r.Read(1, choose_integer_mv)) return std::nullopt;
      if (choose_integer_mv == 0 && !r.Skip(1)) return std::nullopt;
    }
    if (order_hint == 1 && !r.Skip(3)) return std::nullopt;
  }
  if (!r.Skip(3)) return std::nullopt;
  if (!ParseAV1ColorConfig(r, seq_profile, info)) return std::nullopt;
  uint64_t film_grain = 0;
  if (!r.Read(1, film_grain)) return std::nullopt;
  info.filmGrainPresent = film_grain == 1;
  return info;
}

std::optional<AV1SequenceInfo> ParseAV1SequenceHeaderOBU(std::span<const uint8_t> data) {
  size_t pos = 0;
  while (pos < data.size()) {
    const uint8_t header = data[pos];
    if (header & 0x81) return std::nullopt;  // forbidden or reserved bit
    ++pos;
    if (header & 0x04) {
      if (pos >= data.size()) return std::nullopt;
      ++pos;
    }
    const bool has_size = header & 0x02;
    size_t size = data.size() - pos;
    if (has_size) {
      uint64_t value = 0;
      bool ended = false;
      for (int i = 0; i < 8; ++i) {
        if (pos >= data.size()) return std::nullopt;
        const uint8_t b = data[pos++];
        value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
          ended = true;
          break;
        }
      }
      if (!ended || value > data.size() - pos) return std::nullopt;
      size = static_cast<size_t>(value);
    }
    const int type = (header >> 3) & 0x0F;
    if (type == 1) return ParseAV1SequenceHeader(data.subspan(pos, size));
    if (!has_size) return std::nullopt;
    pos += size;
  }
  return std::nullopt;
}

}  // namespace strev::mediaanalyzer
