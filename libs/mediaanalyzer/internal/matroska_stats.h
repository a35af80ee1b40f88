// Per-track statistics (from the cluster scan or the statistics tags) written into a Matroska
// stream's fields: sizes, frame counts, durations, bit rates, text frame rates, bits per pixel,
// constant-bit-rate audio sizes and track delays; and the seed look-ups the Matroska steps share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

// The stored value of the first structured entry of the key without a node; empty when none.
std::string MatroskaStreamScalar(std::string_view key, const Stream& stream);
// The value of the first text-view entry with the label; empty when none.
std::string MatroskaStreamDisplay(std::string_view label, const Stream& stream);

struct MatroskaRate {
  double value = 0;
  bool ok = false;
};
// Stored "Duration" (milliseconds) in seconds; ok when above 0.
MatroskaRate MatroskaStreamDurationSeconds(const Stream& stream);
// "FrameRate_Num" ÷ "FrameRate_Den" when both are positive, else "FrameRate".
MatroskaRate MatroskaCanonicalFrameRate(const Stream& stream);
// The leading number of a display text.
uint64_t ParsePixels(std::string_view text);
// The stored "BitRate_Mode", with "CBR"/"VBR" in any case read as "Constant"/"Variable".
std::string StreamBitRateMode(const Stream& stream);

void ApplyMatroskaStats(std::vector<Stream>& streams, const MatroskaStatsMap& stats, int64_t fileSize);
void ApplyMatroskaCounts(std::vector<Stream>& streams, const MatroskaStatsMap& stats);
// Whether a nominal rate lies strictly within 5 % of the actual one.
bool MatroskaNominalBitRateMerges(int64_t actual, int64_t nominal);
void ApplyMatroskaMeasuredVideoBitRate(Stream& stream, int64_t measured);
// The frame rate that frames over seconds give, settled to a whole or 1000/1001 rate; not ok
// when it is neither.
MatroskaRate MatroskaStatisticsFrameRate(int64_t frames, uint64_t defaultDurationNs, double seconds);
void DeriveCBRAudioStreamSizes(std::vector<Stream>& streams, int64_t fileSize);
void ApplyMatroskaTrackDelays(std::vector<Stream>& streams, const MatroskaStatsMap& stats);

}  // namespace strev::mediaanalyzer
