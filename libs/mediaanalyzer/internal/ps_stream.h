// The program-stream reader's record of one elementary stream: the fields its MPEG-2 caption
// scanner and byte counters fill. The reader adds its own fields here.
#pragma once

#include <cstdint>
#include <vector>

#include "mediaanalyzer/internal/cc_track.h"

namespace strev::mediaanalyzer {

struct PSStream {
  // Captions.
  std::vector<uint8_t> videoCCCarry;
  int64_t videoFrameCount = 0;
  bool ccFound = false;
  bool ccHeaderFound = false;
  CCTrack ccOdd{.firstFrame = -1};
  CCTrack ccEven{.firstFrame = -1};

  // Header and frame byte counters. The reader empties both carries when a new section of the
  // file begins; the offsets go on across sections.
  uint64_t videoHeaderBytes = 0;
  uint64_t videoSeqExtBytes = 0;
  uint64_t videoGOPBytes = 0;
  std::vector<uint8_t> videoHeaderCarry;
  std::vector<uint8_t> videoFrameCarry;
  uint64_t videoFrameBytes = 0;
  int videoFrameBytesCount = 0;
  int64_t videoFramePos = 0;
  int64_t videoFrameStart = 0;
  bool videoFrameStartSet = false;
};

}  // namespace strev::mediaanalyzer
