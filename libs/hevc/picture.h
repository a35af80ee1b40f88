// Presentation pictures and their times, as both extractors hand them out.
#pragma once

#include <cstdint>

#include "hevc/errors.h"

namespace strev::hevc {

// A time of Value / Timescale seconds. Times are exact fractions: they are compared by
// compareTime, never converted to floating point.
struct Timestamp {
  int64_t Value = 0;
  uint64_t Timescale = 0;
  bool Valid = false;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// One presentation picture of a stream.
struct Picture {
  StreamKey Stream;
  uint64_t OccurrenceOrdinal = 0;  // the playlist occurrence that presents it; 0 outside playlists
  uint64_t AUOrdinal = 0;          // its access unit within its clip
  uint64_t DecodeOrdinal = 0;      // its position in decoding order
  int64_t POC = 0;
  bool POCKnown = false;
  Timestamp PTS;
  uint32_t RPUIndex = 0;  // its record when HasRPU is set, else 0
  bool HasRPU = false;
  friend bool operator==(const Picture&, const Picture&) = default;
};

// -1, 0 or +1 as a.Value / a.Timescale is below, equal to or above b.Value / b.Timescale,
// exactly (the Valid flags are not consulted). Both cross products fit a signed 128-bit
// integer (|int64| x uint64 < 2^127), so they are compared, never subtracted.
int compareTime(const Timestamp& a, const Timestamp& b);

}  // namespace strev::hevc
