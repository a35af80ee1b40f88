#include "mediaanalyzer/internal/pts_tracker.h"

namespace strev::mediaanalyzer {

bool PTSTracker::Start(uint64_t t) {
  if (ok) return false;
  first = min = max = last = segmentStart = t;
  ok = true;
  return true;
}

uint64_t PTSTracker::Span() const {
  if (last >= segmentStart) return last - segmentStart;
  return last + kPTSWrap - segmentStart;
}

void PTSTracker::CloseSegment(uint64_t t) {
  const uint64_t span = Span();
  segmentTotal += span;
  if (span != 0) lastNonZero = span;
  segmentStart = t;
  last = t;
  ++resets;
}

void PTSTracker::UpdateBounds(uint64_t t) {
  if (t < min) min = t;
  if (t > max) max = t;
}

void PTSTracker::Add(uint64_t t) {
  if (Start(t)) return;
  if (t >= last) {
    last = t;
  } else if (last - t > kPTSBackwardJump) {
    CloseSegment(t);
  }
  UpdateBounds(t);
}

void PTSTracker::AddTextPTS(uint64_t t) {
  if (Start(t)) return;
  if (t < last && last - t > kPTSBackwardJump) {
    CloseSegment(t);
  } else {
    last = t;
  }
  UpdateBounds(t);
}

void PTSTracker::BreakSegment(uint64_t t) {
  if (Start(t)) return;
  CloseSegment(t);
  UpdateBounds(t);
}

uint64_t PTSTracker::DurationTotalTicks() const {
  if (!ok) return 0;
  return segmentTotal + Span();
}

double PTSTracker::DurationTotal() const {
  return static_cast<double>(DurationTotalTicks()) / 90000.0;
}

PTSParse ParsePTS(std::span<const uint8_t> b) {
  if (b.size() < 5) return {};
  const uint8_t prefix = b[0] >> 4;
  if (prefix != 0x2 && prefix != 0x3) return {};
  if ((b[0] & 1) == 0 || (b[2] & 1) == 0 || (b[4] & 1) == 0) return {};
  const uint64_t value = (uint64_t{(b[0] >> 1) & 0x07u} << 30) | (uint64_t{b[1]} << 22) |
                         (uint64_t{static_cast<uint8_t>(b[2] >> 1)} << 15) | (uint64_t{b[3]} << 7) |
                         uint64_t{static_cast<uint8_t>(b[4] >> 1)};
  return {value, true};
}

}  // namespace strev::mediaanalyzer
