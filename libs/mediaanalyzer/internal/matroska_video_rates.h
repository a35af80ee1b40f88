// Ratio and frame-rate arithmetic of Matroska video tracks, shared by the video seed, the
// track reader and the cluster statistics.
#pragma once

#include <cstdint>
#include <string>

namespace strev::mediaanalyzer {

// a/b with three decimals, rounded half up in integer arithmetic (16, 9 → "1.778"); empty
// when b is 0.
std::string FormatMatroskaRatio(uint64_t a, uint64_t b);

struct MatroskaRateRatio {
  int64_t num = 0;
  int64_t den = 0;
};
// The rational form of a frame rate: (x, 1) for a whole rate, (1001·x, 1001) or (1000·x, 1000)
// when x is within 2e-6 of a whole rate scaled by 1000/1001 or 1000/1001.001; (0, 0) otherwise
// and for rates that are not positive and finite below 2^63.
MatroskaRateRatio MatroskaFrameRateRatio(double x);

// The frame rate of an AVC track's DefaultDuration computed the way the rate is checked
// against the ratio table: every operand and quotient in single precision, with the timestamp
// scale (1,000,000 when 0) divided out and back in. 41,708,333 ns gives 23.9760246.
float MatroskaSinglePrecisionFrameRate(uint64_t defaultDuration, uint64_t timestampScale);

}  // namespace strev::mediaanalyzer
