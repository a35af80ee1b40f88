// VC-1 (SMPTE 421M) advanced-profile sequence headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace strev::mediaanalyzer {

struct VC1SequenceInfo {
  std::string Profile;  // "Advanced"
  int64_t Level = 0;
  int64_t Width = 0;  // coded size: MAX_CODED_WIDTH × 2 + 2
  int64_t Height = 0;
  std::string ChromaSubsampling;  // "4:2:0" for COLORDIFF_FORMAT 1
  double PixelAspectRatio = 0;    // 0 when not signalled
  std::string ScanType;           // "Interlaced" or "Progressive"
  int64_t BufferSize = 0;         // the largest HRD buffer, bytes
  double FrameRate = 0;
  int64_t FrameRateNum = 0;  // from the table form only
  int64_t FrameRateDen = 0;
  friend bool operator==(const VC1SequenceInfo&, const VC1SequenceInfo&) = default;
};

// The first sequence header (after 00 00 01 0F) of the buffer; nullopt without one or for a
// simple or main profile header. A header cut short still answers: its missing fields read as
// all ones.
std::optional<VC1SequenceInfo> ParseVC1AnnexBMeta(std::span<const uint8_t> data);

}  // namespace strev::mediaanalyzer
