// MPEG presentation timestamps: the 5-byte PES field and a tracker that turns a run of 33-bit
// 90 kHz timestamps into a duration across backward jumps, wrap-around and forced breaks.
#pragma once

#include <cstdint>
#include <span>

namespace strev::mediaanalyzer {

inline constexpr uint64_t kPTSWrap = uint64_t{1} << 33;  // 8589934592 ticks
inline constexpr uint64_t kPTSBackwardJump = 180000;     // 2 s at 90 kHz

// All arithmetic is unsigned: a timestamp near the wrap followed by a small one must never go
// through a signed difference.
struct PTSTracker {
  uint64_t first = 0;
  uint64_t min = 0;
  uint64_t max = 0;
  uint64_t last = 0;          // end of the current segment so far
  uint64_t segmentStart = 0;  // first timestamp of the current segment
  uint64_t segmentTotal = 0;  // summed ticks of the closed segments
  uint64_t lastNonZero = 0;   // ticks of the most recent non-empty closed segment
  int64_t resets = 0;         // segments closed
  bool ok = false;

  // A backward step of at most two seconds (B-frame reordering) leaves `last`; a longer one,
  // the wrap included, closes the segment.
  void Add(uint64_t t);
  // As Add, but text timestamps always move `last`, also on a short backward step.
  void AddTextPTS(uint64_t t);
  // Closes the current segment whatever t is (a far forward jump).
  void BreakSegment(uint64_t t);

  double DurationTotal() const;
  uint64_t DurationTotalTicks() const;

 private:
  bool Start(uint64_t t);
  uint64_t Span() const;
  void CloseSegment(uint64_t t);
  void UpdateBounds(uint64_t t);
};

struct PTSParse {
  uint64_t value = 0;
  bool ok = false;
};

// Decodes a PES PTS/DTS field (ISO/IEC 13818-1): at least 5 bytes, a '0010' or '0011' prefix
// and the three marker bits set; anything else is (0, false).
PTSParse ParsePTS(std::span<const uint8_t> bytes);

}  // namespace strev::mediaanalyzer
