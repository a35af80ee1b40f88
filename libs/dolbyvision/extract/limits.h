// The per-stream ceilings of a Dolby Vision extraction, and the shared memory budget.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "hevc/limits.h"
#include "hevc/memory.h"

namespace strev::dolbyvision::extract {

// Retained bytes charged for each picture of a stream, at its resolution and in its extraction.
inline constexpr int64_t kPictureCharge = 512;

// Zero fields take their defaults; a negative field, or one above 2^59 - 1, is refused.
struct Limits {
  int64_t MaxFrames = 0;               // pictures of one stream (2,000,000; at most 2^32 - 1)
  int64_t MaxRetainedBytes = 0;        // retained storage of one stream (512 MiB)
  int64_t MaxContainerIndexBytes = 0;  // 128 MiB
  int64_t MaxBlockBytes = 0;           // 64 MiB
  int64_t MaxParameterSetBytes = 0;    // one VPS/SPS/PPS NAL unit kept (65,536)
  int64_t MaxSliceHeaderBytes = 0;     // one slice-header prefix kept (65,536)
  int64_t MaxRPUBytes = 0;             // one RPU or SEI NAL unit kept and parsed (1 MiB)
  int64_t MaxReorderPictures = 0;      // ceiling on the SPS reorder depth (64)
  int64_t MaxNestingDepth = 0;         // 32

  // The copy with defaults filled in, or "%w: negative limit", "%w: inconsistent storage
  // limits" (MaxRetainedBytes below a per-item byte limit) or ErrInvalidOptions itself
  // (MaxFrames above 2^32 - 1).
  Result<Limits> normalized() const;
  // The same ceilings as the HEVC core names them.
  hevc::Limits core() const;

  friend bool operator==(const Limits&, const Limits&) = default;
};

using MemoryBudget = hevc::MemoryBudget;
using Reservation = hevc::Reservation;

// A budget of `max` bytes shared by several streams.
Result<std::shared_ptr<MemoryBudget>> NewMemoryBudget(int64_t max);

}  // namespace strev::dolbyvision::extract
