// The per-stream ceilings of an extraction. A zero field selects its default; a negative
// field is refused as invalid options.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "hevc/flavour.h"

namespace strev::hevc {

struct Limits {
  int64_t MaxFrames = 0;               // pictures of one stream (2,000,000)
  int64_t MaxRetainedBytes = 0;        // retained storage of one operation (512 MiB)
  int64_t MaxContainerIndexBytes = 0;  // container index and table data (128 MiB)
  int64_t MaxBlockBytes = 0;           // one container block body (64 MiB)
  int64_t MaxParameterSetBytes = 0;    // one VPS/SPS/PPS and the other kinds 32 to 37 (65,536)
  int64_t MaxSliceHeaderBytes = 0;     // the stored prefix of one slice segment (65,536)
  // One SEI NAL unit, and for Dolby Vision one RPU NAL unit (its MaxRPUBytes) (1 MiB).
  int64_t MaxSEIBytes = 0;
  int64_t MaxReorderPictures = 0;  // ceiling on the SPS reorder depth (64)
  int64_t MaxNestingDepth = 0;     // nesting of container elements (32)

  // A copy with the defaults filled in, checked: no negative field; MaxRetainedBytes at least
  // every per-item byte limit; with the Dolby Vision flavour also every field at most
  // 2^59 - 1 and MaxFrames at most 2^32 - 1.
  Result<Limits> normalized(const Flavour& flavour) const;

  friend bool operator==(const Limits&, const Limits&) = default;
};

inline constexpr int64_t kDefaultMaxFrames = 2'000'000;
inline constexpr int64_t kDefaultMaxRetainedBytes = 536'870'912;
inline constexpr int64_t kDefaultMaxContainerIndexBytes = 134'217'728;
inline constexpr int64_t kDefaultMaxBlockBytes = 67'108'864;
inline constexpr int64_t kDefaultMaxParameterSetBytes = 65'536;
inline constexpr int64_t kDefaultMaxSliceHeaderBytes = 65'536;
inline constexpr int64_t kDefaultMaxSEIBytes = 1'048'576;
inline constexpr int64_t kDefaultMaxReorderPictures = 64;
inline constexpr int64_t kDefaultMaxNestingDepth = 32;

}  // namespace strev::hevc
