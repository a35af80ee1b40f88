#include "mediaanalyzer/internal/vc1.h"

#include <algorithm>

#include "mediaanalyzer/internal/bit_reader.h"

namespace strev::mediaanalyzer {

namespace {

double AspectRatio(int64_t code) {
  static constexpr double kRatios[] = {1,          1,          12.0 / 11, 10.0 / 11, 16.0 / 11, 40.0 / 33,
                                       24.0 / 11,  20.0 / 11,  32.0 / 11, 80.0 / 33, 18.0 / 11, 15.0 / 11,
                                       64.0 / 33,  160.0 / 99, 1,         1};
  return code >= 0 && code < 16 ? kRatios[code] : 1;
}

}  // namespace

std::optional<VC1SequenceInfo> ParseVC1AnnexBMeta(std::span<const uint8_t> data) {
  static constexpr uint8_t kStart[] = {0x00, 0x00, 0x01, 0x0F};
  const auto at = std::search(data.begin(), data.end(), std::begin(kStart), std::end(kStart));
  if (at == data.end() || at + 4 == data.end()) return std::nullopt;
  BitReader r(std::span<const uint8_t>(at + 4, data.end()));
  if (r.ReadBitsValue(2) != 3) return std::nullopt;
  VC1SequenceInfo info;
  info.Profile = "Advanced";
  info.Level = r.ReadBitsValue(3);
  if (r.ReadBitsValue(2) == 1) info.ChromaSubsampling = "4:2:0";
  r.Skip(3);  // FRMRTQ_POSTPROC
  r.Skip(5);  // BITRTQ_POSTPROC
  r.Skip(1);  // POSTPROCFLAG
  info.Width = r.ReadBitsValue(12) * 2 + 2;
  info.Height = r.ReadBitsValue(12) * 2 + 2;
  r.Skip(1);  // PULLDOWN
  info.ScanType = r.ReadBitsValue(1) == 1 ? "Interlaced" : "Progressive";
  r.Skip(4);  // TFCNTRFLAG, FINTERPFLAG, reserved, PSF
  if (r.ReadFlag()) {  // DISPLAY_EXT
    r.Skip(14);
    r.Skip(14);
    if (r.ReadFlag()) {  // ASPECT_RATIO_FLAG
      const int64_t code = r.ReadBitsValue(4);
      info.PixelAspectRatio = AspectRatio(code);
      if (code == 15) {
        const int64_t horizontal = r.ReadBitsValue(8);
        const int64_t vertical = r.ReadBitsValue(8);
        if (horizontal > 0 && vertical > 0) info.PixelAspectRatio = static_cast<double>(horizontal) / vertical;
      }
    }
    if (r.ReadFlag()) {  // FRAMERATE_FLAG
      if (r.ReadBitsValue(1) == 0) {
        const int64_t nr = r.ReadBitsValue(8);
        const int64_t dr = r.ReadBitsValue(4);
        static constexpr int64_t kNumerators[] = {24000, 25000, 30000, 50000, 60000, 48000, 72000};
        const int64_t num = nr >= 1 && nr <= 7 ? kNumerators[nr - 1] : 0;
        const int64_t den = dr == 1 ? 1000 : dr == 2 ? 1001 : 0;
        if (num != 0 && den != 0) {
          info.FrameRateNum = num;
          info.FrameRateDen = den;
          info.FrameRate = static_cast<double>(num) / static_cast<double>(den);
        }
      } else {
        // FRAMERATEEXP counts frames per second in units of 1/32: (E + 1) / 32.
        const int64_t exp = r.ReadBitsValue(16);
        if (exp != kBitsPastEnd) info.FrameRate = static_cast<double>(exp + 1) / 32.0;
      }
    }
    if (r.ReadFlag()) {  // COLOR_FORMAT_FLAG
      r.Skip(8);
      r.Skip(8);
      r.Skip(8);
    }
  }
  if (r.ReadFlag()) {  // HRD_PARAM_FLAG
    const int64_t buckets = r.ReadBitsValue(5);
    r.Skip(4);  // BIT_RATE_EXPONENT
    const int64_t exponent = r.ReadBitsValue(4);
    for (int64_t i = 0; i < buckets; ++i) {
      r.Skip(16);  // HRD_RATE
      const int64_t buffer = r.ReadBitsValue(16);
      const int64_t size = (buffer + 1) << (exponent + 1);
      info.BufferSize = std::max(info.BufferSize, size);
    }
  }
  return info;
}

}  // namespace strev::mediaanalyzer
